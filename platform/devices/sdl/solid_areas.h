// A part of the picture to present, split into areas of one colour, which the window
// system fills itself, and the rest, which goes as pixels. On a large window a fill costs
// the server one write of the area, where pixels cost a scaling here, a copy to the
// server and its copy to the screen: a new screen, mostly one colour, goes out several
// times faster.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/machine/device.h"

struct SolidArea {
    Rect area;
    uint32_t rgb = 0;
};

// Splits `r` of `frame` (a whole 640x480 picture, clipped to it) into tiles of
// SOLID_TILE x SOLID_TILE screen pixels, and adds the tiles of one colour to `solid`, the
// others to `pixels`; neighbouring tiles of a kind (and colour) are merged, along rows
// first, then down where a run has the same columns as the one above it. Together they
// cover `r` exactly once.
void split_solid_areas(const uint32_t* frame, const Rect& r, std::vector<SolidArea>& solid,
                       std::vector<Rect>& pixels);

constexpr int SOLID_TILE = 16;
