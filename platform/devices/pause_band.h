// The band that says the game is paused when away, as every host device shows it: across
// the middle of the picture, its text at size 2 in the status line's white on black.
#pragma once

#include <cstdint>

#include "platform/machine/screen.h"

constexpr int PAUSE_BAND_Y = 228;
constexpr int PAUSE_BAND_H = 24;
constexpr Rect PAUSE_BAND{0, PAUSE_BAND_Y, SCREEN_W, PAUSE_BAND_H};

// Draws the band with `text` into `frame`, a whole 640x480 picture whose pixels hold black
// and white as `black` and `white` (each device's own pixel format).
void draw_pause_band(uint32_t* frame, const char* text, uint32_t black, uint32_t white);
