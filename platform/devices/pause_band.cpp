/*
 * Blacks out a full-width strip of the caller's picture, then stamps the text centred over it,
 * each 8x8 font glyph doubled in size.
 */
#include "platform/devices/pause_band.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/machine/font8x8.h"

namespace {

constexpr int PAUSE_GLYPH = 16;

}  // namespace

void draw_pause_band(uint32_t* frame, const char* text, uint32_t black, uint32_t white) {
    std::fill_n(frame + static_cast<size_t>(PAUSE_BAND_Y) * SCREEN_W,
                static_cast<size_t>(PAUSE_BAND_H) * SCREEN_W, black);
    const int len = static_cast<int>(std::strlen(text));
    // Negative for text over 40 characters, which then loses both ends: 41 give -8.
    const int x0 = (SCREEN_W - len * PAUSE_GLYPH) / 2;
    const int y0 = PAUSE_BAND_Y + (PAUSE_BAND_H - PAUSE_GLYPH) / 2;
    for (int i = 0; i < len; ++i) {
        const uint8_t* glyph = FONT_8X8[static_cast<uint8_t>(text[i])];
        for (int y = 0; y < PAUSE_GLYPH; ++y) {
            for (int x = 0; x < PAUSE_GLYPH; ++x) {
                const int px = x0 + i * PAUSE_GLYPH + x;
                // Halving x and y makes each font dot a 2x2 block, 0x80 being the leftmost; the px
                // test keeps long text from spilling into neighbouring rows.
                if (px < 0 || px >= SCREEN_W || (glyph[y / 2] & (0x80 >> (x / 2))) == 0) continue;
                frame[static_cast<size_t>(y0 + y) * SCREEN_W + static_cast<size_t>(px)] = white;
            }
        }
    }
}
