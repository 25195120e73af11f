// One record update as the result screen does it, for the crash and durability tests: in
// the directory given, under the record's lock, "score.dat" replaced by a new number. With a count
// above 1 it goes on, taking turns between the new and the old number, until the count is spent or
// it is killed.
//
//   record_update DIR NEW OLD COUNT
//
// Writes one byte to standard output when it is about to start, so that the test can time
// its kill from there rather than from the program's start.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "game/result.h"
#include "platform/textfile.h"

namespace {

TextFile file;

int update(int32_t value) {
    DirLock lock;
    int code = dir_lock(lock, RECORD_FILE);
    if (code != 0) return code;
    code = text_rewrite_replace(file, RECORD_FILE, lock);
    if (code == 0) code = text_write_int(file, value);
    int closed = text_close(file);
    return code != 0 ? code : closed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: record_update DIR NEW OLD COUNT\n");
        return 64;
    }
    if (chdir(argv[1]) != 0) return 65;
    const auto new_value = static_cast<int32_t>(std::strtol(argv[2], nullptr, 10));
    const auto old_value = static_cast<int32_t>(std::strtol(argv[3], nullptr, 10));
    const long count = std::strtol(argv[4], nullptr, 10);

    if (write(STDOUT_FILENO, "!", 1) != 1) return 66;
    for (long i = 0; i < count; ++i) {
        int code = update(i % 2 == 0 ? new_value : old_value);
        if (code != 0) return code;
    }
    return 0;
}
