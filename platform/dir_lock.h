// The lock on the game directory's files, which serialises the copies of the game in one
// directory: the record's read-and-replace and the scratch file's round trip each run
// under it. It is flock on the lock file "NAME.lock" beside the file it is named for,
// created when missing and never removed, followed through a link or written. Where what
// stands under that name cannot serve as a lock file, every such copy takes flock on the
// game directory itself instead (Linux locks a directory as it locks a file), so that
// they still take turns. The kernel lets go of either when the process ends, however it
// ends.
#pragma once

#include <cstdint>

struct DirLock {
    static constexpr int WAIT_MS = 5000;
    static constexpr int NAME_BYTES = 64;

    // The descriptor whose flock is held: the lock file's, or the game directory's when
    // `alone`; -1 when no lock could be had at all.
    int fd = -1;
    // Held without a lock file: what stands under its name cannot serve as one (a link,
    // a FIFO, a directory, a file this user may not open) or the file system has no
    // locks. The copy then holds the game directory's lock where it can, and where it
    // cannot (no locks there either, a directory it may not read) it goes on as if it
    // were the only one.
    bool alone = false;
    // Also holding the lock shared with the directory's other users, where the device
    // installed one (platform/machine/shared_lock.h).
    bool shared = false;
    char name[NAME_BYTES] = {};  // the file it is named for

    DirLock() = default;
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;
    ~DirLock();

    bool held() const { return fd >= 0 || alone; }
    // No other copy is inside its own span of this lock: false only for a copy that could
    // take no lock at all.
    bool exclusive() const { return fd >= 0; }
    // Holding the lock file itself, not the directory in its stead.
    bool on_lock_file() const { return fd >= 0 && !alone; }
};

// Takes the lock for the file `name`, waiting at most DirLock::WAIT_MS for another copy
// to let go (stop requests are acted on meanwhile). Returns the I/O code: 5 when the wait
// runs out, the creation's code when there is no lock file and none can be made (a
// read-only directory). A lock file that cannot be used is 0, with the lock held alone:
// on the directory, or on nothing where no lock can be had.
int dir_lock(DirLock& lock, const char* name);
void dir_unlock(DirLock& lock);
