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
    // Never through a planted link; a FIFO must not block the open.
    constexpr int FLAGS = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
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
    // The only descriptor of the lock file: closing it lets go of the lock.
    ::close(lock.fd);
    lock.fd = -1;
}

namespace {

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
    if (fd < 0) {
        lock.alone = code == 0;
        return code;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return IO_ACCESS_DENIED;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        lock.alone = true;
        return 0;
    }
    lock.fd = fd;

    const uint64_t give_up_us = host_now_us() + static_cast<uint64_t>(DirLock::WAIT_MS) * 1000u;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        const int err = errno;
        if (no_locks_here(err)) {
            dir_unlock(lock);
            lock.alone = true;
            return 0;
        }
        const bool held_elsewhere = err == EWOULDBLOCK;
        if (!held_elsewhere && err != EINTR) break;
        // Another copy holding on too long.
        if (held_elsewhere && host_now_us() >= give_up_us) break;
        // The display stays live meanwhile: the cursor moves, a repaint goes out.
        service_pause(held_elsewhere ? LOCK_RETRY_US : 0);
    }
    dir_unlock(lock);
    return IO_ACCESS_DENIED;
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
