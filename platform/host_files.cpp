// The player's files outside the game directory.
#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

std::string config_file_path(const char* name) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An unset, empty or relative value falls through to HOME. Only the string is built: nothing
    // checks that the file or its directory exists.
    if (config != nullptr && config[0] == '/') return std::string(config) + "/" + name;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/" + name;
    return {};
}

SmallFile read_small_file(const std::string& path, size_t limit) {
    SmallFile file{SmallFile::Result::MISSING, {}, 0};
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so the type check below
    // is reached.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        file.error = errno;
        // ENOTDIR means a parent in the path is no directory, so the file counts as missing too.
        if (errno != ENOENT && errno != ENOTDIR) file.result = SmallFile::Result::UNREADABLE;
        return file;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        file.result =
            S_ISDIR(st.st_mode) ? SmallFile::Result::DIRECTORY : SmallFile::Result::NOT_REGULAR;
        return file;
    }
    // One byte past the limit tells a file of just `limit` bytes from a larger one.
    file.text.resize(limit + 1);
    size_t got = 0;
    // A read may return fewer bytes than asked, so it repeats until end of file or a full buffer.
    while (got < file.text.size()) {
        const ssize_t n = read(fd, &file.text[got], file.text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            file.error = errno;
            close(fd);
            file.result = SmallFile::Result::UNREADABLE;
            file.text.clear();
            return file;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    // With limit 4, a 9-byte file stops at got 5 and is cut to 4; a 4-byte file ends at got 4 and
    // is READ.
    file.result = got > limit ? SmallFile::Result::TOO_LARGE : SmallFile::Result::READ;
    file.text.resize(got > limit ? limit : got);
    return file;
}

bool enter_run_dir(const char* prefix, std::string& dir, int& error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr) {
        error = errno;
        return false;
    }
    if (chdir(pattern.c_str()) != 0) {
        // Saved before rmdir, which may change errno.
        error = errno;
        rmdir(pattern.c_str());
        return false;
    }
    dir = pattern;
    return true;
}

void remove_run_dir(const std::string& dir) {
    // With ec passed, a failed removal is dropped instead of thrown.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
