// Composition: the picture of the moment (the graphics or the text screen, with the mouse
// cursor on it) as 640x480 pixels of 0x00RRGGBB. The cursor exists only here, so the
// framebuffer never holds its pixels.
#pragma once

#include <cstdint>

#include "platform/machine/machine.h"
#include "platform/machine/screen.h"

// The picture area that the mouse cursor covers with the pointer at (x, y): its 16x16 block
// on the graphics screen, the character cell under it on the text screen.
Rect cursor_area(int x, int y);
// The same on another machine's state than the one running.
Rect cursor_area_of(const Machine& m, int x, int y);

// Composes only the given rectangle into `rgb`, a whole 640x480 picture.
void compose(uint32_t* rgb, const Rect& area);

// The same from another machine's state than the one running (a picture kept for later).
void compose_from(const Machine& m, uint32_t* rgb, const Rect& area);

// The same into a band of rows: `rows` holds SCREEN_W pixels for each picture row of the
// area (clipped to the screen), its first row first.
void compose_band_from(const Machine& m, uint32_t* rows, const Rect& area);
