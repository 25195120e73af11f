// The device that shows the emulated PC to the player: the SDL2 window on the desktop,
// the page's canvas in the browser. Each build links exactly one; the host's own types
// stay behind this header.
#pragma once

#include <memory>

#include "platform/device.h"

// Opens the device. Where no pointing device can be had (no window system reachable) it
// still exists but reports no pointer, so the program ends with its no-mouse message.
std::unique_ptr<Device> open_window_device();
