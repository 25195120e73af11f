#include "platform/machine/compose.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/font8x8.h"
#include "platform/machine/machine.h"

namespace {

// Two pixels' colours for every pair of colour indices, first pixel first in memory: rows
// without the cursor are composed two pixels a lookup. Kept for the background colour it
// was made for, the only entry of the palette that changes.
struct PixelPairs {
    uint32_t rgb[256][2] = {};
    int bkcolor = -1;
};
PixelPairs g_pairs;

const PixelPairs& pixel_pairs(const uint32_t (&palette)[16], int bkcolor) {
    if (g_pairs.bkcolor == bkcolor) return g_pairs;
    for (int i = 0; i < 256; ++i) {
        g_pairs.rgb[i][0] = palette[i & 15];
        g_pairs.rgb[i][1] = palette[i >> 4];
    }
    g_pairs.bkcolor = bkcolor;
    return g_pairs;
}

// Sixteen pixels of one colour index are written as one colour: the game's screens are
// mostly blank, and such a run costs a few stores where pairs cost eight lookups.
constexpr int RUN_PIXELS = 16;

void compose_pairs(const PixelPairs& pairs, const uint8_t* src, uint32_t* dst, int x1, int x2) {
    for (int x = x1; x + 1 < x2; x += 2) {
        const int pair = (src[x] & 15) | (src[x + 1] & 15) << 4;
        std::memcpy(dst + x, pairs.rgb[pair], sizeof pairs.rgb[pair]);
    }
}

bool one_index(const uint8_t* src) {
    uint64_t a = 0;
    uint64_t b = 0;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + 8, 8);
    const uint64_t same = 0x0101010101010101ull * src[0];
    return ((a ^ same) | (b ^ same)) == 0;
}

void compose_plain_row(const uint32_t (&palette)[16], const PixelPairs& pairs, const uint8_t* src,
                       uint32_t* dst, int x1, int x2) {
    int x = x1;
    for (; x + RUN_PIXELS <= x2; x += RUN_PIXELS) {
        if (one_index(src + x)) {
            const uint32_t colour = palette[src[x] & 15];
            for (int i = 0; i < RUN_PIXELS; ++i) dst[x + i] = colour;
        } else {
            compose_pairs(pairs, src, dst, x, x + RUN_PIXELS);
        }
    }
    compose_pairs(pairs, src, dst, x, x2);
    if ((x2 - x) % 2 != 0) dst[x2 - 1] = palette[src[x2 - 1] & 15];
}

// Row y of the picture goes to rgb + (y - first_row) * SCREEN_W.
void compose_graphics(const Machine& mc, uint32_t* rgb, int first_row, const Rect& r) {
    uint32_t palette[16];
    std::copy(PC_PALETTE, PC_PALETTE + 16, palette);
    palette[0] = PC_PALETTE[mc.gfx.bkcolor & 15];
    const PixelPairs& pairs = pixel_pairs(palette, mc.gfx.bkcolor & 15);

    const MouseDriverState& m = mc.mouse;
    const bool cursor_shown = m.visible_counter == 0;
    const int cursor_left = m.x - m.hot_x;
    const int cursor_top = m.y - m.hot_y;

    for (int y = r.y; y < r.y + r.h; ++y) {
        const uint8_t* src = mc.fb[y];
        uint32_t* dst = rgb + static_cast<size_t>(y - first_row) * SCREEN_W;
        const int row = y - cursor_top;
        if (!cursor_shown || row < 0 || row > 15) {
            compose_plain_row(palette, pairs, src, dst, r.x, r.x + r.w);
            continue;
        }
        const uint16_t screen_word = m.screen_mask[row];
        const uint16_t cursor_word = m.cursor_mask[row];
        for (int x = r.x; x < r.x + r.w; ++x) {
            uint8_t index = src[x] & 15;
            const int col = x - cursor_left;
            if (col >= 0 && col <= 15) {
                // Bit 15 is column 0; each mask bit acts on all four bits of the pixel.
                const int bit = 15 - col;
                const uint8_t and_mask = ((screen_word >> bit) & 1) ? 15 : 0;
                const uint8_t xor_mask = ((cursor_word >> bit) & 1) ? 15 : 0;
                index = static_cast<uint8_t>((index & and_mask) ^ xor_mask);
            }
            dst[x] = palette[index];
        }
    }
}

void compose_text(const Machine& mc, uint32_t* rgb, int first_row, const Rect& r) {
    const MouseDriverState& m = mc.mouse;
    const bool cursor_shown = m.visible_counter == 0;
    const int cursor_col = text_col_at(m.x);
    const int cursor_row = text_row_at(m.y);

    for (int y = r.y; y < r.y + r.h; ++y) {
        const int text_y = text_pixel_row(y);
        const int row = text_y / 16;
        // Each 8x8 glyph row is shown twice to make the 8x16 cell.
        const int glyph_row = (text_y % 16) / 2;
        uint32_t* dst = rgb + static_cast<size_t>(y - first_row) * SCREEN_W;
        for (int x = r.x; x < r.x + r.w;) {
            const int col = x / 8;
            const TextCell& cell = mc.text[row][col];
            uint8_t fg = cell.fg & 15;
            uint8_t bg = cell.bg & 7;
            if (cursor_shown && col == cursor_col && row == cursor_row) {
                fg ^= 7;
                bg ^= 7;
            }
            const uint8_t bits = FONT_8X8[cell.ch][glyph_row];
            const uint32_t fg_rgb = PC_PALETTE[fg];
            const uint32_t bg_rgb = PC_PALETTE[bg];
            const int cell_end = std::min((col + 1) * 8, r.x + r.w);
            for (; x < cell_end; ++x) dst[x] = ((bits >> (7 - x % 8)) & 1) ? fg_rgb : bg_rgb;
        }
    }
}

}  // namespace

Rect cursor_area(int x, int y) {
    return cursor_area_of(machine(), x, y);
}

Rect cursor_area_of(const Machine& m, int x, int y) {
    if (m.graphics_active) return Rect{x - m.mouse.hot_x, y - m.mouse.hot_y, 16, 16};
    const int col = text_col_at(x);
    const int row = text_row_at(y);
    return Rect{col * 8, text_row_top(row), 8, text_row_top(row + 1) - text_row_top(row)};
}

void compose(uint32_t* rgb, const Rect& area) {
    compose_from(machine(), rgb, area);
}

void compose_from(const Machine& m, uint32_t* rgb, const Rect& area) {
    const Rect r = clip_to_screen(area);
    if (r.w <= 0 || r.h <= 0) return;
    if (m.graphics_active)
        compose_graphics(m, rgb, 0, r);
    else
        compose_text(m, rgb, 0, r);
}

void compose_band_from(const Machine& m, uint32_t* rows, const Rect& area) {
    const Rect r = clip_to_screen(area);
    if (r.w <= 0 || r.h <= 0) return;
    if (m.graphics_active)
        compose_graphics(m, rows, r.y, r);
    else
        compose_text(m, rows, r.y, r);
}
