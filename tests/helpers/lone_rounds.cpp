// Games' ends in one directory, for the tests and measurements of copies that play side
// by side without a usable lock file: each round draws a status line (the scratch file's
// round trip) and then the result screen (the record read and, when beaten, replaced),
// on the scripted device.
//
//   lone_rounds DIR SEED FIRST COUNT locks|no-locks
//
// Rounds FIRST to FIRST + COUNT - 1; the scores rise with the round, with some chance in
// them, so copies often beat each other's records. Before a round it prints "try SCORE",
// after it "SCORE RECORD", RECORD being the record that the result screen read, so that a
// copy killed mid-round still tells what it may have written. With "no-locks" every
// flock of the program fails as on a file system without locks. Exits with the status of
// the first round that did not end normally, 0 when none.
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "game/game_state.h"
#include "game/result.h"
#include "game/status.h"
#include "platform/console.h"
#include "platform/devices/scripted/scripted_device.h"
#include "tests/support/test_support.h"

namespace {

bool no_locks = false;

void round_body() {
    start_graphics();
    draw_status();
    show_result();
}

}  // namespace

// Takes the place of the C library's flock for the whole program.
extern "C" int flock(int fd, int operation) noexcept {
    if (no_locks) {
        errno = ENOLCK;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: lone_rounds DIR SEED FIRST COUNT locks|no-locks\n");
        return 64;
    }
    install_console();
    if (chdir(argv[1]) != 0) return 65;
    std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    const long first = std::strtol(argv[3], nullptr, 10);
    const long count = std::strtol(argv[4], nullptr, 10);
    no_locks = std::strcmp(argv[5], "no-locks") == 0;

    for (long r = first; r < first + count; ++r) {
        ScriptedDevice dev;
        dev.key_at(1000, ' ');
        reset_program_state();
        game.lives = 3;
        game.hits = static_cast<int32_t>(r);
        game.score = static_cast<int32_t>(r * 5 + static_cast<long>(rng() % 40));
        std::printf("try %d\n", static_cast<int>(game.score));
        std::fflush(stdout);
        const int status = run_scripted(dev, round_body);
        std::fflush(stdout);
        if (status != -1) {
            std::fprintf(stderr, "round %ld ended with status %d\n", r, status);
            return status;
        }
        std::printf("%d %d\n", static_cast<int>(game.score), static_cast<int>(game.record));
        std::fflush(stdout);
    }
    return 0;
}
