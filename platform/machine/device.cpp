/*
 * Holds the current device in one file-local pointer, which callers replace, demand by reference
 * or test for nullptr.
 */
#include "platform/machine/device.h"

#include <cstdio>
#include <cstdlib>

namespace {

Device* g_device = nullptr;

}  // namespace

void set_device(Device* dev) {
    g_device = dev;
}

Device& device() {
    if (g_device == nullptr) {
        std::fputs("machine core: no device installed (set_device was not called)\n", stderr);
        // Ending here keeps the reference below from being formed from a null pointer.
        std::abort();
    }
    return *g_device;
}

Device* device_if_any() {
    return g_device;
}
