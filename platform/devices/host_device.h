// The device that shows the emulated PC to the player: the SDL2 window on the desktop,
// the page's canvas in the browser. Each build links exactly one; the host's own types
// stay behind this header.
#pragma once

#include <memory>

#include "platform/machine/device.h"

// The process around the device, set up once by main before the device opens: on the
// desktop the signals that end a program (SIGINT, SIGTERM, SIGHUP) become stop requests,
// acted on as the window's close is, and a closed pipe is no signal; the page has no such
// signals.
void take_over_process_signals();

// How the player asked the picture to be shown at start.
struct DisplaySettings {
    int scale = 0;  // whole multiples of 640x480, at most what fits; 0: the largest that fits
    bool fullscreen = false;
    // While the window is away (its focus lost after it had it, or minimised) the device's
    // clock stands still, its waits are held and its input is let go, and the picture shows
    // `paused_text` in a band across its middle.
    bool pause_when_away = false;
    const char* paused_text = "";
    const char* title = "Strelnice";  // the window's title
};

// Opens the device. Where no pointing device can be had (no window system reachable) it
// still exists but reports no pointer, so the program ends with its no-mouse message.
std::unique_ptr<Device> open_host_device(const DisplaySettings& display = {});
