#include "platform/devices/sdl/solid_areas.h"

#include <algorithm>
#include <cstddef>

#include "platform/machine/compose.h"
#include "platform/machine/machine.h"

namespace {

// Whether the tile's pixels are all one colour, given as `rgb`. A row is looked at whole,
// with no branch a pixel, so that it is a few vector operations: a new screen is looked
// at tile by tile before it is sent, and this look is most of what that costs here.
bool one_colour(const uint32_t* frame, int x, int y, int w, int h, uint32_t& rgb) {
    const uint32_t* row = frame + static_cast<size_t>(y) * SCREEN_W + x;
    rgb = row[0];
    for (int j = 0; j < h; ++j, row += SCREEN_W) {
        uint32_t differs = 0;
        // A whole tile's row has a known length, which the compiler makes vector
        // operations of; a tile cut by the part's edge is gone through pixel by pixel.
        if (w == SOLID_TILE) {
            for (int i = 0; i < SOLID_TILE; ++i) differs |= row[i] ^ rgb;
        } else {
            for (int i = 0; i < w; ++i) differs |= row[i] ^ rgb;
        }
        if (differs != 0) return false;
    }
    return true;
}

Rect& area_of(SolidArea& s) {
    return s.area;
}
Rect& area_of(Rect& r) {
    return r;
}
bool same_kind(const SolidArea& a, const SolidArea& b) {
    return a.rgb == b.rgb;
}
bool same_kind(const Rect&, const Rect&) {
    return true;
}

// Takes the band's runs into `all`: a run under one of the band above (`open`, indices
// into `all`) with the same columns and kind makes it taller, any other is added. `open`
// becomes the band's runs.
template <typename T>
void take_band(std::vector<T>& all, std::vector<T>& band, std::vector<size_t>& open) {
    std::vector<size_t> next;
    for (T& run : band) {
        const Rect& mine = area_of(run);
        size_t at = all.size();
        for (size_t i : open) {
            Rect& above = area_of(all[i]);
            if (above.x == mine.x && above.w == mine.w && same_kind(all[i], run)) {
                above.h += mine.h;
                at = i;
                break;
            }
        }
        if (at == all.size()) all.push_back(run);
        next.push_back(at);
    }
    open.swap(next);
    band.clear();
}

}  // namespace

void split_solid_areas(const uint32_t* frame, const Rect& r, std::vector<SolidArea>& solid,
                       std::vector<Rect>& pixels) {
    const Rect c = clip_to_screen(r);
    if (c.w <= 0 || c.h <= 0) return;
    std::vector<size_t> open_solid;
    std::vector<size_t> open_pixels;
    std::vector<SolidArea> band_solid;
    std::vector<Rect> band_pixels;
    for (int y = c.y; y < c.y + c.h; y += SOLID_TILE) {
        const int h = std::min(SOLID_TILE, c.y + c.h - y);
        for (int x = c.x; x < c.x + c.w; x += SOLID_TILE) {
            const int w = std::min(SOLID_TILE, c.x + c.w - x);
            uint32_t rgb = 0;
            if (one_colour(frame, x, y, w, h, rgb)) {
                if (!band_solid.empty() && band_solid.back().rgb == rgb &&
                    band_solid.back().area.x + band_solid.back().area.w == x)
                    band_solid.back().area.w += w;
                else
                    band_solid.push_back(SolidArea{Rect{x, y, w, h}, rgb});
            } else if (!band_pixels.empty() && band_pixels.back().x + band_pixels.back().w == x) {
                band_pixels.back().w += w;
            } else {
                band_pixels.push_back(Rect{x, y, w, h});
            }
        }
        take_band(solid, band_solid, open_solid);
        take_band(pixels, band_pixels, open_pixels);
    }
}
