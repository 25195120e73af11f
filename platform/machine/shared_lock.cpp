/*
 * Keeps one unowned pointer to the installed lock, null until one is set.
 */
#include "platform/machine/shared_lock.h"

namespace {

SharedDirLock* g_shared = nullptr;

}  // namespace

void set_shared_dir_lock(SharedDirLock* shared) {
    g_shared = shared;
}

SharedDirLock* shared_dir_lock() {
    return g_shared;
}
