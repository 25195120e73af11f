// The band that says the game is paused when away, as every host device shows it: across
// the middle of the picture, its text at size 2 in the status line's white on black.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/machine/device.h"
#include "platform/machine/screen.h"

constexpr int PAUSE_BAND_Y = 228;
constexpr int PAUSE_BAND_H = 24;
constexpr Rect PAUSE_BAND{0, PAUSE_BAND_Y, SCREEN_W, PAUSE_BAND_H};

// Draws the band with `text` into `frame`, a whole 640x480 picture whose pixels hold black
// and white as `black` and `white` (each device's own pixel format).
void draw_pause_band(uint32_t* frame, const char* text, uint32_t black, uint32_t white);

// The input a pause lets go but for where the pointer and the buttons are when the player
// is back: the last of each taken while away.
struct KeptWhileAway {
    std::optional<DeviceEvent> pointer;
    std::optional<DeviceEvent> buttons;

    void take(const DeviceEvent& ev) {
        if (ev.type == DeviceEvent::Type::POINTER) pointer = ev;
        if (ev.type == DeviceEvent::Type::BUTTONS) buttons = ev;
    }
};
