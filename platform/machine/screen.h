// The screen's geometry: the 640x480 picture, the 80x25 text screen stretched over the same
// 4:3 area, and rectangles of the picture. What the state, the pacer, composition and the
// devices all count in.
#pragma once

#include <algorithm>

constexpr int SCREEN_W = 640;
constexpr int SCREEN_H = 480;
constexpr int SCREEN_PIXELS = SCREEN_W * SCREEN_H;
constexpr int TEXT_COLS = 80;
constexpr int TEXT_ROWS = 25;

// The text screen is shown as 8x16 cells (640x400) stretched over the same 4:3 picture
// as graphics: picture row y shows text pixel row y * 400 / 480.
constexpr int text_pixel_row(int picture_y) {
    return picture_y * 400 / SCREEN_H;
}
constexpr int text_row_at(int picture_y) {
    return text_pixel_row(picture_y) / 16;
}  // 0-based
constexpr int text_col_at(int picture_x) {
    return picture_x / 8;
}  // 0-based
// First picture row of text row r (0-based); row r ends just before text_row_top(r + 1).
constexpr int text_row_top(int r) {
    return (r * 16 * SCREEN_H + 399) / 400;
}

// A rectangle of the 640x480 picture, in pixels.
struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// The part of `area` that lies on the screen; empty (w or h <= 0) when none does.
inline Rect clip_to_screen(const Rect& area) {
    Rect r;
    r.x = std::max(area.x, 0);
    r.y = std::max(area.y, 0);
    r.w = std::min(area.x + area.w, SCREEN_W) - r.x;
    r.h = std::min(area.y + area.h, SCREEN_H) - r.y;
    return r;
}
