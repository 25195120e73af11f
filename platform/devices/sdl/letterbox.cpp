/*
 * Works out where the picture lies in the window and paints parts of it there. lay_out comes first
 * for each new size: it sets the rectangle and the column table that the other methods read.
 * source_of takes a picture pixel to its screen pixel and first_showing goes the other way, so
 * window_area finds just the pixels whose source lies in the asked part. blit paints that area row
 * by row.
 */
#include "platform/devices/sdl/letterbox.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/compose.h"
#include "platform/machine/machine.h"

SDL_Rect place_picture(int w, int h) {
    SDL_Rect pic{};
    // 0 when the window is smaller than the screen in either direction. A 1500x1000 window gives
    // 2, so the picture is 1280x960 at (110, 20).
    const int scale = std::min(w / SCREEN_W, h / SCREEN_H);
    if (scale >= 1) {
        pic.w = SCREEN_W * scale;
        pic.h = SCREEN_H * scale;
    } else if (static_cast<int64_t>(w) * SCREEN_H <= static_cast<int64_t>(h) * SCREEN_W) {
        // The window is relatively narrower than 4:3, so its width sets the size: 600x470 gives
        // 600x450 with bars of 10 above and below.
        pic.w = w;
        pic.h = w * SCREEN_H / SCREEN_W;
    } else {
        pic.h = h;
        pic.w = h * SCREEN_W / SCREEN_H;
    }
    pic.x = (w - pic.w) / 2;
    pic.y = (h - pic.h) / 2;
    return pic;
}

int source_of(int64_t d, int pic, int screen) {
    if (d < 0) return 0;
    // The centre d + 1/2 is doubled to stay in whole numbers. With pic 1280 and screen 640, d = 1
    // gives 3 * 640 / 2560 = 0 and d = 2 gives 1. pic must be above 0.
    return static_cast<int>(std::min<int64_t>((2 * d + 1) * screen / (2 * pic), screen - 1));
}

bool holds_picture_words(const SDL_PixelFormat* fmt) {
    return fmt->BytesPerPixel == 4 && fmt->Rmask == 0xFF0000 && fmt->Gmask == 0xFF00 &&
           fmt->Bmask == 0xFF;
}

int first_showing(int s, int pic, int screen) {
    if (s <= 0) return 0;
    const int64_t num = 2 * static_cast<int64_t>(s) * pic - screen;
    // Solves source_of(d) >= s for the smallest d, rounding up: s = 3 at pic 1280, screen 640
    // gives 8319 / 1280 = 6. For s equal to screen the result is pic, which serves as an end
    // bound.
    return static_cast<int>((num + 2 * screen - 1) / (2 * screen));
}

void Letterbox::lay_out(int w, int h) {
    window_w_ = w;
    window_h_ = h;
    pic_ = place_picture(w, h);
    src_col_.resize(static_cast<size_t>(std::max(pic_.w, 0)));
    for (int dx = 0; dx < pic_.w; ++dx)
        src_col_[static_cast<size_t>(dx)] = source_of(dx, pic_.w, SCREEN_W);
}

// Needs has_picture() to hold, since source_of divides by the picture's size.
ScreenPoint Letterbox::screen_point(int wx, int wy) const {
    return ScreenPoint{source_of(wx - pic_.x, pic_.w, SCREEN_W),
                       source_of(wy - pic_.y, pic_.h, SCREEN_H)};
}

bool Letterbox::window_area(const Rect& r, SDL_Rect& out) const {
    const Rect c = clip_to_screen(r);
    if (c.w <= 0 || c.h <= 0 || !has_picture()) return false;
    const int dx1 = first_showing(c.x, pic_.w, SCREEN_W);
    const int dx2 = first_showing(c.x + c.w, pic_.w, SCREEN_W);
    const int dy1 = first_showing(c.y, pic_.h, SCREEN_H);
    const int dy2 = first_showing(c.y + c.h, pic_.h, SCREEN_H);
    // A scaled-down picture can skip the part altogether: at width 320, column 0 spans 0 to 0,
    // because picture column 0 shows screen column 1.
    if (dx1 >= dx2 || dy1 >= dy2) return false;
    out = SDL_Rect{pic_.x + dx1, pic_.y + dy1, dx2 - dx1, dy2 - dy1};
    return true;
}

bool Letterbox::blit(const uint32_t* frame, SDL_Surface* surface, const Rect& r,
                     SDL_Rect& out) const {
    if (!window_area(r, out)) return false;
    // Picture columns and rows, from the picture's corner.
    const int dx1 = out.x - pic_.x;
    const int dx2 = dx1 + out.w;
    const int dy1 = out.y - pic_.y;
    const int dy2 = dy1 + out.h;

    const SDL_PixelFormat* fmt = surface->format;
    // The usual window surface holds 0x00RRGGBB words: those rows are copied as they are.
    const bool native = holds_picture_words(fmt);
    auto* base = static_cast<uint8_t*>(surface->pixels);
    const int bpp = fmt->BytesPerPixel;
    // The picture's whole scale, 0 when it is not one.
    const int scale = pic_.w % SCREEN_W == 0 ? pic_.w / SCREEN_W : 0;
    // No screen row is -1, so the first row is always painted in full.
    int last_sy = -1;
    uint8_t* last_row = nullptr;
    for (int dy = dy1; dy < dy2; ++dy) {
        uint8_t* row = base + static_cast<ptrdiff_t>(pic_.y + dy) * surface->pitch +
                       static_cast<ptrdiff_t>(pic_.x + dx1) * bpp;
        const int sy = source_of(dy, pic_.h, SCREEN_H);
        if (sy == last_sy) {
            // Source rows never go back as dy grows, so comparing with the previous one finds each
            // repeat, and its finished pixels are copied without scaling or converting again.
            std::memcpy(row, last_row, static_cast<size_t>(dx2 - dx1) * static_cast<size_t>(bpp));
            continue;
        }
        const uint32_t* src = &frame[static_cast<size_t>(sy) * SCREEN_W];
        if (native && pic_.w == 2 * SCREEN_W) {
            // The usual 2x picture: each pixel twice, with no column lookup.
            auto* dst = reinterpret_cast<uint32_t*>(row);
            int dx = dx1;
            if (dx & 1) *dst++ = src[dx++ / 2];
            for (; dx + 1 < dx2; dx += 2) {
                const uint32_t px = src[dx / 2];
                dst[0] = px;
                dst[1] = px;
                dst += 2;
            }
            if (dx < dx2) *dst = src[dx / 2];
        } else if (native && scale > 2) {
            // A whole scale: each pixel `scale` times, with no column lookup.
            auto* dst = reinterpret_cast<uint32_t*>(row);
            int dx = dx1;
            for (; dx < dx2 && dx % scale != 0; ++dx) *dst++ = src[dx / scale];
            for (; dx + scale <= dx2; dx += scale) {
                const uint32_t px = src[dx / scale];
                for (int k = 0; k < scale; ++k) *dst++ = px;
            }
            for (; dx < dx2; ++dx) *dst++ = src[dx / scale];
        } else if (native) {
            // Scale 1 and scaled-down pictures come here and take each column's source from the
            // table.
            auto* dst = reinterpret_cast<uint32_t*>(row);
            for (int dx = dx1; dx < dx2; ++dx) *dst++ = src[src_col_[static_cast<size_t>(dx)]];
        } else {
            for (int dx = dx1; dx < dx2; ++dx) {
                const uint32_t px = src[src_col_[static_cast<size_t>(dx)]];
                const Uint32 pixel =
                    SDL_MapRGB(fmt, static_cast<Uint8>(px >> 16), static_cast<Uint8>(px >> 8),
                               static_cast<Uint8>(px));
                // Writes just bpp bytes, so a 2- or 3-byte pixel does not spill over the next one.
                std::memcpy(row + static_cast<ptrdiff_t>(dx - dx1) * bpp, &pixel,
                            static_cast<size_t>(bpp));
            }
        }
        last_sy = sy;
        last_row = row;
    }
    return true;
}
