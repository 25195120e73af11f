#include "platform/textfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/machine/service_loop.h"
#include "platform/runtime.h"

namespace {

constexpr uint8_t CR = 13;
constexpr uint8_t LF = 10;
constexpr uint8_t EOF_MARK = 26;

constexpr const char TEMP_SUFFIX[] = ".tmp";
// A lone copy's temporary file: NAME, a dot, this many letters and digits, TEMP_SUFFIX.
constexpr int LONE_TEMP_LETTERS = 8;
constexpr const char LONE_TEMP_ALPHABET[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Names a lone copy tries before it gives up: each taken one is another copy's, live or
// dead, and there are 62^8 of them.
constexpr int LONE_TEMP_TRIES = 64;

int read_error_code(int err) {
    return err == EBADF ? IO_FILE_NOT_OPEN : IO_DISK_READ;
}
int write_error_code(int err) {
    return err == EBADF ? IO_FILE_NOT_OPEN : IO_DISK_WRITE;
}

bool is_blank(uint8_t b) {
    return b <= 32 && b != EOF_MARK;
}

// The code an operation gets for the file's mode, 0 when it may go on.
int check_readable(const TextFile& f) {
    if (f.mode == TextFile::Mode::CLOSED) return IO_FILE_NOT_OPEN;
    if (f.mode != TextFile::Mode::READ) return IO_NOT_FOR_INPUT;
    return 0;
}

int check_writable(const TextFile& f) {
    if (f.mode == TextFile::Mode::CLOSED) return IO_FILE_NOT_OPEN;
    if (f.mode == TextFile::Mode::READ) return IO_NOT_FOR_OUTPUT;
    return 0;
}

bool copy_name(char* dst, size_t room, const char* src) {
    size_t n = std::strlen(src);
    if (n >= room) return false;
    std::memcpy(dst, src, n + 1);
    return true;
}

void reset_state(TextFile& f) {
    f.mode = TextFile::Mode::CLOSED;
    f.fd = -1;
    f.buffer_pos = 0;
    f.buffer_len = 0;
    f.read_since_service = 0;
    f.at_end = false;
    f.under_lock = false;
}

// Makes sure a byte is waiting in the buffer unless the data has ended. Returns the I/O code.
int fill(TextFile& f) {
    if (f.buffer_pos < f.buffer_len || f.at_end) return 0;
    // A huge file takes long to go through; a window close or a signal must not wait.
    if (f.read_since_service >= TextFile::SERVICE_EVERY_BYTES) {
        f.read_since_service = 0;
        service_stop_requests();
    }
    f.buffer_pos = 0;
    f.buffer_len = 0;
    for (;;) {
        ssize_t n = ::read(f.fd, f.buffer, TextFile::BUFFER_BYTES);
        if (n > 0) {
            f.buffer_len = static_cast<int>(n);
            f.read_since_service += static_cast<int>(n);
            return 0;
        }
        if (n == 0) {
            f.at_end = true;
            return 0;
        }
        if (errno != EINTR) return read_error_code(errno);
    }
}

// The next byte without taking it, -1 at the end of the data.
int peek(TextFile& f, int& byte) {
    int code = fill(f);
    if (code != 0) return code;
    byte = f.buffer_pos < f.buffer_len ? f.buffer[f.buffer_pos] : -1;
    return 0;
}

int write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t done = ::write(fd, p, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return write_error_code(errno);
        }
        p += done;
        n -= static_cast<size_t>(done);
    }
    return 0;
}

// Drops a replacement that can no longer succeed: the temporary file goes at once, and an
// empty temp_name tells text_close that there is nothing to rename.
void abandon_replacement(TextFile& f) {
    if (f.mode == TextFile::Mode::REPLACE && f.temp_name[0] != '\0') {
        ::unlink(f.temp_name);
        f.temp_name[0] = '\0';
    }
}

int flush(TextFile& f) {
    if (f.buffer_len == 0) return 0;
    int code = write_all(f.fd, f.buffer, static_cast<size_t>(f.buffer_len));
    f.buffer_len = 0;
    if (code != 0) abandon_replacement(f);
    return code;
}

int put(TextFile& f, const uint8_t* p, int n) {
    int code = check_writable(f);
    if (code != 0) return code;
    if (f.mode == TextFile::Mode::REPLACE && f.temp_name[0] == '\0') return IO_DISK_WRITE;
    for (int i = 0; i < n; ++i) {
        if (f.buffer_len == TextFile::BUFFER_BYTES) {
            code = flush(f);
            if (code != 0) return code;
        }
        f.buffer[f.buffer_len++] = p[i];
    }
    return 0;
}

// A file still open from an earlier use is let go before the handle is opened again.
void discard(TextFile& f) {
    if (f.mode == TextFile::Mode::CLOSED) return;
    abandon_replacement(f);
    ::close(f.fd);
    reset_state(f);
}

// Removes whatever entry has this name; a missing one is fine.
int remove_entry(const char* name) {
    if (::unlink(name) == 0 || errno == ENOENT) return 0;
    return io_code_from_errno(errno);
}

int open_for_writing(TextFile& f, const char* name, mode_t perms) {
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perms);
    if (fd < 0) return io_code_from_errno(errno);
    f.fd = fd;
    f.buffer_pos = 0;
    f.buffer_len = 0;
    f.at_end = false;
    return 0;
}

// Whether `entry` is the name a lone copy's replacement of `name` gives its temporary file.
bool is_lone_temp(const char* entry, const char* name) {
    const size_t n = std::strlen(name);
    if (std::strncmp(entry, name, n) != 0 || entry[n] != '.') return false;
    const char* letters = entry + n + 1;
    for (int i = 0; i < LONE_TEMP_LETTERS; ++i) {
        const char c = letters[i];
        const bool fits =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!fits) return false;
    }
    return std::strcmp(letters + LONE_TEMP_LETTERS, TEMP_SUFFIX) == 0;
}

// Removes what copies that had no lock and died mid-update left in the directory `dir`
// (its descriptor, which stays open). Only a copy under the lock calls it: a lone copy
// cannot tell a dead one's file from a live one's. A directory that cannot be read keeps
// them, which costs nothing but the room.
void remove_lone_leftovers(int dir, const char* name) {
    const int again = ::dup(dir);
    if (again < 0) return;
    DIR* entries = ::fdopendir(again);
    if (entries == nullptr) {
        ::close(again);
        return;
    }
    while (const dirent* e = ::readdir(entries)) {
        if (is_lone_temp(e->d_name, name)) ::unlinkat(dir, e->d_name, 0);
    }
    ::closedir(entries);
}

// Flushes the directory entry of a rename to disk, with the leftovers removed first when
// `f` was replaced under the lock. Filesystems that cannot sync a directory say EINVAL;
// the rename itself has happened then, so that is no failure.
int sync_current_directory(const TextFile& f) {
    int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    if (f.under_lock) remove_lone_leftovers(dir, f.name);
    int code = 0;
    if (::fsync(dir) != 0 && errno != EINVAL && errno != EROFS) code = IO_DISK_WRITE;
    ::close(dir);
    return code;
}

int close_replacement(TextFile& f) {
    int code = flush(f);
    if (code == 0 && f.temp_name[0] == '\0') code = IO_DISK_WRITE;
    if (code == 0 && ::fsync(f.fd) != 0) code = write_error_code(errno);
    if (::close(f.fd) != 0 && code == 0 && errno != EINTR) code = write_error_code(errno);
    if (code == 0 && ::rename(f.temp_name, f.name) != 0) code = write_error_code(errno);
    if (code != 0) {
        abandon_replacement(f);
        return code;
    }
    return sync_current_directory(f);
}

// A well-mixed 64 bits (splitmix64's finaliser).
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Creates a temporary file of this copy's own beside `f.name`, under a name no other copy
// is likely to have chosen: the time, the process, where its stack lies and a count, mixed.
// The game's random source is left alone, so that this changes no game's draws.
int open_lone_temp(TextFile& f, mode_t perms) {
    static uint64_t count = 0;
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t seed =
        static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
    seed ^= static_cast<uint64_t>(::getpid()) << 40;
    seed ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&now));
    int code = IO_ACCESS_DENIED;
    for (int attempt = 0; attempt < LONE_TEMP_TRIES; ++attempt) {
        uint64_t bits = mix(seed + ++count);
        char letters[LONE_TEMP_LETTERS + 1] = {};
        for (int i = 0; i < LONE_TEMP_LETTERS; ++i) {
            letters[i] = LONE_TEMP_ALPHABET[bits % (sizeof LONE_TEMP_ALPHABET - 1)];
            bits /= sizeof LONE_TEMP_ALPHABET - 1;
        }
        std::snprintf(f.temp_name, sizeof f.temp_name, "%s.%s%s", f.name, letters, TEMP_SUFFIX);
        code = open_for_writing(f, f.temp_name, perms);
        if (code == 0 || errno != EEXIST) break;
    }
    if (code != 0) f.temp_name[0] = '\0';
    return code;
}

// The permission bits the replacement of `name` gets, in `bits`: those of the file there
// when it is this user's own (followed through a link, the special bits dropped),
// otherwise -1, a new file as the umask makes it. Returns the I/O code of a failed look.
int kept_permission_bits(const char* name, int& bits) {
    bits = -1;
    struct stat st = {};
    if (::stat(name, &st) != 0) {
        // A dangling link, or a loop of them, lends nothing.
        return errno == ENOENT || errno == ELOOP ? 0 : io_code_from_errno(errno);
    }
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) bits = static_cast<int>(st.st_mode & 0777);
    return 0;
}

}  // namespace

int text_reset(TextFile& f, const char* name) {
    discard(f);
    if (!copy_name(f.name, sizeof f.name, name)) return io_code_from_errno(ENAMETOOLONG);
    // A FIFO must not block the open, nor a terminal become the program's own.
    int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return io_code_from_errno(errno);
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        int code = read_error_code(errno);
        ::close(fd);
        return code;
    }
    // A FIFO could block the game and a device could feed it without end.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return IO_ACCESS_DENIED;
    }
    f.mode = TextFile::Mode::READ;
    f.fd = fd;
    f.buffer_pos = 0;
    f.buffer_len = 0;
    f.at_end = false;
    return 0;
}

int text_rewrite(TextFile& f, const char* name) {
    discard(f);
    if (!copy_name(f.name, sizeof f.name, name)) return io_code_from_errno(ENAMETOOLONG);
    int code = remove_entry(name);
    if (code != 0) return code;
    code = open_for_writing(f, name, 0666);
    if (code == 0) f.mode = TextFile::Mode::WRITE;
    return code;
}

int text_rewrite_replace(TextFile& f, const char* name, DirLock& lock) {
    discard(f);
    if (!copy_name(f.name, sizeof f.name, name)) return io_code_from_errno(ENAMETOOLONG);
    if (!lock.held() || std::strcmp(lock.name, name) != 0) return IO_ACCESS_DENIED;

    // The entry itself, never followed: a link is replaced as a name whatever it leads to.
    struct stat st = {};
    const bool exists = ::lstat(name, &st) == 0;
    if (!exists && errno != ENOENT) return io_code_from_errno(errno);
    if (exists && !S_ISLNK(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) return IO_ACCESS_DENIED;
        // A write-protected record must fail as an ordinary rewrite would have.
        if (::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) return IO_ACCESS_DENIED;
    }
    int kept_bits = -1;
    int code = exists ? kept_permission_bits(name, kept_bits) : 0;
    if (code != 0) return code;
    const mode_t perms = kept_bits >= 0 ? 0600 : 0666;

    if (lock.exclusive()) {
        // A copy has this temporary file only while it holds the lock, so one found here
        // is what a copy that died mid-update left (or something planted): it goes as a
        // name, never followed, and the new one is created exclusively.
        std::snprintf(f.temp_name, sizeof f.temp_name, "%s%s", f.name, TEMP_SUFFIX);
        code = remove_entry(f.temp_name);
        if (code == 0) code = open_for_writing(f, f.temp_name, perms);
    } else {
        code = open_lone_temp(f, perms);
    }
    if (code != 0) {
        f.temp_name[0] = '\0';
        return code;
    }
    if (kept_bits >= 0 && ::fchmod(f.fd, static_cast<mode_t>(kept_bits)) != 0) {
        code = io_code_from_errno(errno);
        ::close(f.fd);
        ::unlink(f.temp_name);
        reset_state(f);
        return code;
    }
    f.mode = TextFile::Mode::REPLACE;
    f.under_lock = lock.exclusive();
    return 0;
}

int text_close(TextFile& f) {
    int code = 0;
    switch (f.mode) {
        case TextFile::Mode::CLOSED:
            return IO_FILE_NOT_OPEN;
        case TextFile::Mode::READ:
            if (::close(f.fd) != 0 && errno != EINTR) code = read_error_code(errno);
            break;
        case TextFile::Mode::WRITE:
            code = flush(f);
            if (::close(f.fd) != 0 && code == 0 && errno != EINTR) code = write_error_code(errno);
            break;
        case TextFile::Mode::REPLACE:
            code = close_replacement(f);
            break;
    }
    reset_state(f);
    return code;
}

int text_read_int(TextFile& f, Int32& value) {
    int code = check_readable(f);
    if (code != 0) return code;

    // Blanks and line ends before the number, scanned block by block.
    for (;;) {
        code = fill(f);
        if (code != 0) return code;
        if (f.buffer_pos == f.buffer_len) {
            value = 0;
            return 0;
        }
        while (f.buffer_pos < f.buffer_len && is_blank(f.buffer[f.buffer_pos])) ++f.buffer_pos;
        if (f.buffer_pos < f.buffer_len) break;
    }
    if (f.buffer[f.buffer_pos] == EOF_MARK) {
        value = 0;
        return 0;
    }

    // The run is parsed as it is taken, never stored: an endless run costs one pass.
    bool negative = false;
    bool has_sign = false;
    bool hex = false;
    bool bad = false;
    bool any_digit = false;
    uint64_t magnitude = 0;
    constexpr uint64_t LIMIT = 0x100000000ULL;  // above every value that can still fit
    int index = 0;
    for (;;) {
        int byte = -1;
        code = peek(f, byte);
        if (code != 0) return code;
        if (byte <= 32) break;
        ++f.buffer_pos;
        uint8_t c = static_cast<uint8_t>(byte);
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (index == 0 && (c == '+' || c == '-')) {
            has_sign = true;
            negative = c == '-';
        } else if (c == '$' && !hex && index == (has_sign ? 1 : 0)) {
            hex = true;
        } else if (digit >= 0) {
            any_digit = true;
            // Past the limit the value can only be too large; the run is still taken whole.
            if (magnitude <= LIMIT) {
                magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
            }
        } else {
            bad = true;
        }
        ++index;
    }
    if (bad || !any_digit) return IO_INVALID_NUMBER;

    uint32_t bits = 0;
    if (hex) {
        if (magnitude > 0xFFFFFFFFULL) return IO_INVALID_NUMBER;
        bits = static_cast<uint32_t>(magnitude);
    } else {
        if (magnitude > (negative ? 2147483648ULL : 2147483647ULL)) return IO_INVALID_NUMBER;
        bits = static_cast<uint32_t>(magnitude);
    }
    if (negative) bits = 0u - bits;
    value = static_cast<int32_t>(bits);
    return 0;
}

int text_read_line(TextFile& f, Str255& line) {
    int code = check_readable(f);
    if (code != 0) return code;
    line = Str255();
    while (line.len < Str255::CAPACITY) {
        int byte = -1;
        code = peek(f, byte);
        if (code != 0) return code;
        if (byte < 0 || byte == CR || byte == EOF_MARK) break;
        line.push_back(static_cast<char>(byte));
        ++f.buffer_pos;
    }
    return 0;
}

int text_skip_line(TextFile& f) {
    int code = check_readable(f);
    if (code != 0) return code;
    for (;;) {
        code = fill(f);
        if (code != 0) return code;
        if (f.buffer_pos == f.buffer_len) return 0;
        while (f.buffer_pos < f.buffer_len) {
            uint8_t c = f.buffer[f.buffer_pos];
            if (c == EOF_MARK) return 0;
            ++f.buffer_pos;
            if (c == CR) {
                int next = -1;
                code = peek(f, next);
                if (code != 0) return code;
                if (next == LF) ++f.buffer_pos;
                return 0;
            }
        }
    }
}

int text_eof(TextFile& f, bool& at_end) {
    int code = check_readable(f);
    if (code != 0) return code;
    int byte = -1;
    code = peek(f, byte);
    if (code != 0) return code;
    at_end = byte < 0 || byte == EOF_MARK;
    return 0;
}

int text_write_int(TextFile& f, int32_t value) {
    uint8_t digits[12] = {};
    int n = 0;
    // Unsigned, so that -2147483648 has a magnitude too.
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits[n++] = static_cast<uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[n++] = '-';
    uint8_t text[12] = {};
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    return put(f, text, n);
}

int text_write_char(TextFile& f, uint8_t c) {
    return put(f, &c, 1);
}

int text_write_line_end(TextFile& f) {
    static constexpr uint8_t LINE_END[2] = {CR, LF};
    return put(f, LINE_END, 2);
}

int text_erase(const char* name) {
    if (::unlink(name) != 0) return io_code_from_errno(errno);
    return 0;
}
