#include "platform/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/machine/host_clock.h"
#include "platform/machine/service_loop.h"
#include "platform/machine/shared_lock.h"
#include "platform/runtime.h"

namespace {

constexpr const char LOCK_SUFFIX[] = ".lock";
// How long a copy waiting for the lock sleeps between tries.
constexpr uint64_t LOCK_RETRY_US = 2000;

// An open's failure that says the entry under the lock file's name is there but can be
// no lock file: a link (never followed), a directory, a socket, a busy program, a file
// this user may not even read.
bool unusable_entry(int err) {
    return err == ELOOP || err == EISDIR || err == ENXIO || err == ETXTBSY || err == EACCES ||
           err == EPERM;
}

// A flock failure that says this file system keeps no such locks. NFS refuses an
// exclusive lock on a file opened only for reading with EBADF.
bool no_locks_here(int err) {
    if (err == ENOLCK || err == EOPNOTSUPP || err == EBADF) return true;
#if ENOTSUP != EOPNOTSUPP
    if (err == ENOTSUP) return true;
#endif
    return false;
}

// Opens the lock file, making it when missing. Returns the descriptor, or -1 with `code`
// set: 0 when the entry there cannot serve as a lock file, the I/O code otherwise.
int open_lock_file(const char* lock_name, int& code) {
    // Never through a planted link; a FIFO must not block the open, nor a terminal
    // become this program's.
    constexpr int FLAGS = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    code = 0;
    int fd = ::open(lock_name, O_RDWR | O_CREAT | FLAGS, 0666);
    if (fd >= 0) return fd;
    int err = errno;
    // A lock file that this user may not write still serves as a lock; only reading it
    // also tells a missing one, which cannot be made here, from one there is.
    if (err == EACCES || err == EROFS || err == EPERM) {
        fd = ::open(lock_name, O_RDONLY | FLAGS);
        if (fd >= 0) return fd;
        if (errno == ENOENT) {
            code = io_code_from_errno(err);
            return -1;
        }
        err = errno;
    }
    if (!unusable_entry(err)) code = io_code_from_errno(err);
    return -1;
}

}  // namespace

DirLock::~DirLock() {
    dir_unlock(*this);
}

void dir_unlock(DirLock& lock) {
    if (lock.shared) {
        lock.shared = false;
        if (SharedDirLock* shared = shared_dir_lock()) shared->release(lock.name);
    }
    lock.alone = false;
    if (lock.fd < 0) return;
    // The only descriptor of this open of the lock file or the directory: closing it lets
    // go of the lock (the directory's other opens, such as its sync's, hold none).
    ::close(lock.fd);
    lock.fd = -1;
}

namespace {

// The result of a wait for flock that says this file system keeps no such locks.
constexpr int NO_LOCKS_HERE = -1;

// Takes flock on `fd`, waiting at most DirLock::WAIT_MS while another copy holds it.
// Returns 0 when held, NO_LOCKS_HERE, or 5 when the wait ran out or the lock failed.
int wait_for_flock(int fd) {
    const uint64_t give_up_us = host_now_us() + static_cast<uint64_t>(DirLock::WAIT_MS) * 1000u;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        const int err = errno;
        if (no_locks_here(err)) return NO_LOCKS_HERE;
        const bool held_elsewhere = err == EWOULDBLOCK;
        if (!held_elsewhere && err != EINTR) return IO_ACCESS_DENIED;
        // Another copy holding on too long.
        if (held_elsewhere && host_now_us() >= give_up_us) return IO_ACCESS_DENIED;
        // The display stays live meanwhile: the cursor moves, a repaint goes out.
        service_pause(held_elsewhere ? LOCK_RETRY_US : 0);
    }
}

// Without a usable lock file every copy locks the game directory itself, opened only for
// that. A directory this user may not read, or no locks on its file system, leave the
// copy with no lock at all (0 still: the game must stay playable).
int take_directory_lock(DirLock& lock) {
    lock.alone = true;
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    const int code = wait_for_flock(fd);
    if (code == 0) {
        lock.fd = fd;
        return 0;
    }
    ::close(fd);
    if (code == NO_LOCKS_HERE) return 0;
    // Another copy holds the directory: a lock it holds is never taken alone.
    lock.alone = false;
    return code;
}

int take_lock_file(DirLock& lock, const char* name) {
    const size_t length = std::strlen(name);
    if (length >= sizeof lock.name) return io_code_from_errno(ENAMETOOLONG);
    std::memcpy(lock.name, name, length + 1);
    char lock_name[DirLock::NAME_BYTES + sizeof LOCK_SUFFIX] = {};
    std::snprintf(lock_name, sizeof lock_name, "%s%s", name, LOCK_SUFFIX);

    // Without a usable lock file the game must still be playable: the player was told it
    // holds no data, so nothing obliges them to find and delete what stands there.
    int code = 0;
    const int fd = open_lock_file(lock_name, code);
    if (fd < 0) return code == 0 ? take_directory_lock(lock) : code;
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return IO_ACCESS_DENIED;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return take_directory_lock(lock);
    }
    code = wait_for_flock(fd);
    if (code == 0) {
        lock.fd = fd;
        return 0;
    }
    ::close(fd);
    return code == NO_LOCKS_HERE ? take_directory_lock(lock) : code;
}

}  // namespace

int dir_lock(DirLock& lock, const char* name) {
    dir_unlock(lock);
    const int code = take_lock_file(lock, name);
    SharedDirLock* shared = shared_dir_lock();
    if (code != 0 || shared == nullptr) return code;
    const uint64_t give_up_us = host_now_us() + static_cast<uint64_t>(DirLock::WAIT_MS) * 1000u;
    if (!shared->take(lock.name, give_up_us)) {
        dir_unlock(lock);
        return IO_ACCESS_DENIED;
    }
    lock.shared = true;
    return 0;
}
