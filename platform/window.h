// The SDL2 window that shows the emulated PC: the only device the program uses. SDL's
// own types stay behind this header.
#pragma once

#include <memory>

#include "platform/device.h"

// Opens the window when a real window system is reachable; without one the device still
// exists but reports no pointer, so the program ends with its no-mouse message.
std::unique_ptr<Device> open_window_device();
