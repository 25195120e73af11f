// The graphics operations, drawing colour indices into the machine's framebuffer.
// Every routine clips at the screen edges on its own and bounds its loops by what can
// be visible, so wild coordinates cost no more than a screenful and never overflow.
#include "platform/graphics.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/machine/device.h"
#include "platform/machine/font8x8.h"
#include "platform/machine/frame_pacer.h"
#include "platform/machine/machine.h"
#include "platform/machine/service_loop.h"

namespace {

// Wide enough for products of two full-range int differences.
__extension__ typedef __int128 Wide;

constexpr int16_t GR_FILE_NOT_FOUND = -3;  // no display: the driver "file" is missing
constexpr int16_t GR_FONT_NOT_FOUND = -8;
constexpr int16_t GR_ERROR = -11;

constexpr uint16_t USER_FILL = 12;

// The 8x8 fill patterns by their number, aligned to the screen; bit 7 is the leftmost
// pixel. Set bits take the fill colour, clear bits colour 0.
constexpr uint8_t FILL_PATTERNS[USER_FILL + 1][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0: empty
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // 1: solid, the game's
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},  // horizontal lines
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // thin slashes
    {0x03, 0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x81},  // thick slashes
    {0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x81},  // thick backslashes
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // thin backslashes
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},  // hatch
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // cross hatch
    {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},  // interleave
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},  // wide dots
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},  // close dots
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // user: no way to set one, so solid
};

GraphicsSettings& gfx() {
    return machine().gfx;
}

// The part of the screen one call has touched, for mark_dirty.
struct Touched {
    int x1 = INT_MAX;
    int y1 = INT_MAX;
    int x2 = INT_MIN;
    int y2 = INT_MIN;

    void add(int x, int y) {
        x1 = std::min(x1, x);
        y1 = std::min(y1, y);
        x2 = std::max(x2, x);
        y2 = std::max(y2, y);
    }
    void mark() const {
        if (x1 <= x2) mark_dirty(x1, y1, x2, y2);
    }
};

bool on_screen(int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < SCREEN_W && y < SCREEN_H;
}

void plot(Touched& t, int64_t x, int64_t y, uint8_t c) {
    if (!on_screen(x, y)) return;
    machine().fb[y][x] = c;
    t.add(static_cast<int>(x), static_cast<int>(y));
}

// A line whose pixels are a function of its end points only: along the major axis, the
// minor coordinate at step i is the exact rounding of i * minor / major. Only the steps
// inside the screen are visited.
void draw_line(Touched& t, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t c) {
    const bool x_major = (x2 > x1 ? x2 - x1 : x1 - x2) >= (y2 > y1 ? y2 - y1 : y1 - y2);
    if (!x_major) {
        std::swap(x1, y1);
        std::swap(x2, y2);
    }
    // Ordered by the major axis so that both directions give the same pixels.
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int64_t major = x2 - x1;
    const int64_t minor = y2 > y1 ? y2 - y1 : y1 - y2;
    const int64_t step = y2 >= y1 ? 1 : -1;
    const int64_t limit = x_major ? SCREEN_W : SCREEN_H;
    const int64_t first = std::max<int64_t>(x1, 0);
    const int64_t last = std::min<int64_t>(x2, limit - 1);
    for (int64_t a = first; a <= last; ++a) {
        int64_t b = y1;
        if (major != 0) {
            const Wide i = a - x1;
            b += step *
                 static_cast<int64_t>((2 * i * minor + major) / (2 * static_cast<Wide>(major)));
        }
        if (x_major) {
            plot(t, a, b, c);
        } else {
            plot(t, b, a, c);
        }
    }
}

// Degrees counter-clockwise from east of the offset (dx, dy) in screen orientation.
double screen_angle(int64_t dx, int64_t dy) {
    if (dx == 0 && dy == 0) return 0.0;
    double a =
        std::atan2(static_cast<double>(-dy), static_cast<double>(dx)) * 180.0 / std::numbers::pi;
    return a < 0 ? a + 360.0 : a;
}

// An arc of the ellipse about (cx, cy): from `start` to `start + sweep` degrees, or the
// whole outline when `whole`. Each quadrant is walked as one 8-connected path from
// (0, ry) to (rx, 0), each step to whichever of right, down and diagonal lies nearest
// the curve, so the outline has no gaps and meets its four extreme points.
void draw_ellipse(int64_t cx, int64_t cy, double start, double sweep, bool whole, int64_t rx,
                  int64_t ry, uint8_t c) {
    Touched t;
    if (cx + rx < 0 || cy + ry < 0 || cx - rx >= SCREEN_W || cy - ry >= SCREEN_H) return;
    auto set = [&](int64_t dx, int64_t dy) {
        if (!on_screen(cx + dx, cy + dy)) return;
        if (!whole) {
            double off = screen_angle(dx, dy) - start;
            if (off < 0) off += 360.0;
            // A hair of tolerance so that an end on an exact axis point is drawn.
            if (off > sweep + 1e-9) return;
        }
        plot(t, cx + dx, cy + dy, c);
    };
    const Wide a2 = static_cast<Wide>(rx) * rx;
    const Wide b2 = static_cast<Wide>(ry) * ry;
    auto error = [&](int64_t x, int64_t y) {
        const Wide e = static_cast<Wide>(x) * x * b2 + static_cast<Wide>(y) * y * a2 - a2 * b2;
        return e < 0 ? -e : e;
    };
    int64_t x = 0;
    int64_t y = ry;
    for (;;) {
        set(x, y);
        set(-x, y);
        set(x, -y);
        set(-x, -y);
        if (x == rx && y == 0) break;
        if (x == rx) {
            --y;
        } else if (y == 0) {
            ++x;
        } else {
            const Wide right = error(x + 1, y);
            const Wide down = error(x, y - 1);
            const Wide diag = error(x + 1, y - 1);
            if (diag <= right && diag <= down) {
                ++x;
                --y;
            } else if (right < down) {
                ++x;
            } else {
                --y;
            }
        }
    }
    t.mark();
}

int text_scale() {
    return gfx().char_size == 0 ? 1 : gfx().char_size;
}

// Draws s with its bounding box's top left corner at (x0, y0), glyph pixels only.
void draw_text(Touched& t, int64_t x0, int64_t y0, const Str255& s) {
    const int64_t n = text_scale();
    const int64_t cell = 8 * n;
    const bool vertical = gfx().direction != 0;
    const uint8_t c = gfx().color;
    for (int i = 0; i < s.len; ++i) {
        // Vertical text reads upwards, each glyph turned a quarter left.
        const int64_t gx = vertical ? x0 : x0 + i * cell;
        const int64_t gy = vertical ? y0 + (s.len - 1 - i) * cell : y0;
        if (gx >= SCREEN_W || gy >= SCREEN_H || gx + cell <= 0 || gy + cell <= 0) continue;
        const uint8_t* glyph = FONT_8X8[s[i]];
        for (int row = 0; row < 8; ++row) {
            for (int col = 0; col < 8; ++col) {
                if ((glyph[row] & (0x80 >> col)) == 0) continue;
                const int64_t px = gx + (vertical ? row : col) * n;
                const int64_t py = gy + (vertical ? 7 - col : row) * n;
                const int64_t bx1 = std::max<int64_t>(px, 0);
                const int64_t by1 = std::max<int64_t>(py, 0);
                const int64_t bx2 = std::min<int64_t>(px + n - 1, SCREEN_W - 1);
                const int64_t by2 = std::min<int64_t>(py + n - 1, SCREEN_H - 1);
                if (bx1 > bx2 || by1 > by2) continue;
                for (int64_t yy = by1; yy <= by2; ++yy) {
                    std::memset(&machine().fb[yy][bx1], c, static_cast<size_t>(bx2 - bx1 + 1));
                }
                t.add(static_cast<int>(bx1), static_cast<int>(by1));
                t.add(static_cast<int>(bx2), static_cast<int>(by2));
            }
        }
    }
}

}  // namespace

void initgraph(int16_t& driver, int16_t& mode, const char* /*path*/) {
    note_activity();
    if (!device().start_graphics()) {
        gfx().result = GR_FILE_NOT_FOUND;
        return;
    }
    // Autodetection finds the one card there is.
    if (driver == 0) {
        driver = VGA;
        mode = VGAHI;
    }
    Machine& m = machine();
    m.graphics_active = true;
    m.gfx = GraphicsSettings{};
    std::memset(m.fb, 0, sizeof m.fb);
    m.gfx.result = GR_OK;
    mark_all_dirty();
}

int16_t graphresult() {
    note_activity();
    const int16_t r = gfx().result;
    gfx().result = GR_OK;
    return r;
}

void closegraph() {
    note_activity();
    machine().graphics_active = false;
    mark_all_dirty();
}

void cleardevice() {
    note_activity();
    before_wipe();
    std::memset(machine().fb, 0, sizeof machine().fb);
    gfx().cp_x = 0;
    gfx().cp_y = 0;
    after_clear();
}

void setbkcolor(uint16_t k) {
    note_activity();
    if (k > 15) return;
    // The same colour again changes nothing on the screen.
    if (k == gfx().bkcolor) return;
    // Palette entry 0 changes: every colour-0 pixel on the screen shows the new colour.
    before_wipe();
    gfx().bkcolor = static_cast<uint8_t>(k);
    after_wipe();
}

void setcolor(uint16_t k) {
    note_activity();
    gfx().color = static_cast<uint8_t>(k & 15);
}

void setfillstyle(uint16_t pattern, uint16_t k) {
    note_activity();
    if (pattern > USER_FILL) {
        gfx().result = GR_ERROR;
        return;
    }
    gfx().fill_pattern = static_cast<uint8_t>(pattern);
    gfx().fill_color = static_cast<uint8_t>(k & 15);
}

void bar(int x1, int y1, int x2, int y2) {
    note_activity();
    const int left = std::max(std::min(x1, x2), 0);
    const int right = std::min(std::max(x1, x2), SCREEN_W - 1);
    const int top = std::max(std::min(y1, y2), 0);
    const int bottom = std::min(std::max(y1, y2), SCREEN_H - 1);
    if (left > right || top > bottom) return;
    const bool whole = left == 0 && top == 0 && right == SCREEN_W - 1 && bottom == SCREEN_H - 1;
    if (whole) before_wipe();
    const uint8_t* pattern = FILL_PATTERNS[gfx().fill_pattern];
    const uint8_t c = gfx().fill_color;
    for (int y = top; y <= bottom; ++y) {
        uint8_t* row = machine().fb[y];
        const uint8_t bits = pattern[y & 7];
        if (bits == 0xFF) {
            std::memset(row + left, c, static_cast<size_t>(right - left + 1));
            continue;
        }
        for (int x = left; x <= right; ++x) row[x] = (bits & (0x80 >> (x & 7))) ? c : 0;
    }
    mark_dirty(left, top, right, bottom);
    if (whole) after_wipe();
}

// The depth faces rise three quarters of the depth while they go the full depth to the
// right, the oblique look of the old drawings.
void bar3d(int x1, int y1, int x2, int y2, uint16_t depth, int top) {
    const int left = std::min(x1, x2);
    const int right = std::max(x1, x2);
    const int upper = std::min(y1, y2);
    const int lower = std::max(y1, y2);
    bar(left, upper, right, lower);
    Touched t;
    const uint8_t c = gfx().color;
    const int64_t dx = depth;
    const int64_t dy = depth * 3 / 4;
    draw_line(t, left, upper, right, upper, c);
    draw_line(t, right, upper, right, lower, c);
    draw_line(t, right, lower, left, lower, c);
    draw_line(t, left, lower, left, upper, c);
    draw_line(t, right, lower, right + dx, lower - dy, c);
    draw_line(t, right + dx, lower - dy, right + dx, upper - dy, c);
    if (top != 0) {
        draw_line(t, right + dx, upper - dy, left + dx, upper - dy, c);
        draw_line(t, left + dx, upper - dy, left, upper, c);
    }
    draw_line(t, right, upper, right + dx, upper - dy, c);
    t.mark();
}

void line(int x1, int y1, int x2, int y2) {
    note_activity();
    Touched t;
    draw_line(t, x1, y1, x2, y2, gfx().color);
    t.mark();
}

void circle(int x, int y, uint16_t r) {
    note_activity();
    draw_ellipse(x, y, 0.0, 360.0, true, r, r, gfx().color);
}

void ellipse(int x, int y, uint16_t start_deg, uint16_t end_deg, uint16_t rx, uint16_t ry) {
    note_activity();
    const bool whole = end_deg >= start_deg && end_deg - start_deg >= 360;
    const int start = start_deg % 360;
    const int sweep = ((end_deg - start_deg) % 360 + 360) % 360;
    draw_ellipse(x, y, start, sweep, whole, rx, ry, gfx().color);
}

void putpixel(int x, int y, uint16_t k) {
    note_activity();
    Touched t;
    plot(t, x, y, static_cast<uint8_t>(k & 15));
    t.mark();
}

void moveto(int x, int y) {
    note_activity();
    gfx().cp_x = x;
    gfx().cp_y = y;
}

void settextstyle(uint16_t font, uint16_t direction, uint16_t size) {
    note_activity();
    // Only the built-in font is there; asking for another keeps it, as a missing font
    // file did.
    if (font != 0) gfx().result = GR_FONT_NOT_FOUND;
    gfx().font = 0;
    gfx().direction = direction != 0 ? 1 : 0;
    gfx().char_size = static_cast<uint8_t>(std::min<uint16_t>(size, 255));
}

void settextjustify(uint16_t h, uint16_t v) {
    note_activity();
    if (h > 2 || v > 2) return;
    gfx().justify_h = static_cast<uint8_t>(h);
    gfx().justify_v = static_cast<uint8_t>(v);
}

// Justification places the text's box: left/top start at the point, centred starts half
// the size before it, right/bottom end on it (the last column or row is the point's).
void outtextxy(int x, int y, const Str255& s) {
    note_activity();
    const int64_t n = text_scale();
    const bool vertical = gfx().direction != 0;
    const int64_t w = vertical ? 8 * n : s.len * 8 * n;
    const int64_t h = vertical ? s.len * 8 * n : 8 * n;
    int64_t x0 = x;
    if (gfx().justify_h == 1) x0 -= w / 2;
    if (gfx().justify_h == 2) x0 -= w - 1;
    int64_t y0 = y;
    if (gfx().justify_v == 1) y0 -= h / 2;
    if (gfx().justify_v == 0) y0 -= h - 1;
    Touched t;
    draw_text(t, x0, y0, s);
    t.mark();
}

void outtext(const Str255& s) {
    outtextxy(gfx().cp_x, gfx().cp_y, s);
    if (gfx().justify_h != 0) return;
    const int64_t advance = s.len * 8 * text_scale();
    auto moved = [](int from, int64_t by) {
        return static_cast<int>(std::clamp<int64_t>(from + by, INT_MIN, INT_MAX));
    };
    // Vertical text moves the position up the screen, the way it reads.
    if (gfx().direction != 0) {
        gfx().cp_y = moved(gfx().cp_y, -advance);
    } else {
        gfx().cp_x = moved(gfx().cp_x, advance);
    }
}

uint8_t getpixel(int x, int y) {
    if (!on_screen(x, y)) return 0;
    return machine().fb[y][x];
}
