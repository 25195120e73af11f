// A lock that the game directory's users share where the kernel's file lock cannot reach
// them: the browser's tabs, each with a copy of the directory in its own memory. A device
// that has one installs it; the directory lock (platform/dir_lock.h) takes it after its lock
// file and lets go of it first. There is none on the desktop.
#pragma once

#include <cstdint>

class SharedDirLock {
   public:
    virtual ~SharedDirLock() = default;
    // Takes the lock for the file `name`: true when held, false when `give_up_us` on the
    // host clock came first.
    virtual bool take(const char* name, uint64_t give_up_us) = 0;
    virtual void release(const char* name) = 0;
};

// Installs the shared lock (not owned; nullptr for none).
void set_shared_dir_lock(SharedDirLock* shared);
// The lock installed, or nullptr.
SharedDirLock* shared_dir_lock();
