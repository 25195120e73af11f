// The picture's place in the window: the 640x480 screen scaled by the largest whole number
// that fits and centred, black bars around it; a window smaller than the screen scales it
// down instead. The same arithmetic maps the picture into the window and the pointer back
// onto the screen, so the pointer is on the pixel it shows over.
#pragma once

#include <SDL2/SDL_surface.h>

#include <cstdint>
#include <vector>

#include "platform/machine/device.h"

// The picture's place in a window of w x h, in window pixels.
SDL_Rect place_picture(int w, int h);

// The screen column (or row) that picture column d of `pic` shows: the one under the
// centre of d, so a picture scaled down to more than half keeps the first and the last
// one. Columns left of the picture give the first, those right of it the last.
int source_of(int64_t d, int pic, int screen);

// Whether a surface of `fmt` holds the picture's own 0x00RRGGBB words.
bool holds_picture_words(const SDL_PixelFormat* fmt);

// First picture column (or row) that shows screen column (row) s or one after it.
int first_showing(int s, int pic, int screen);

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

class Letterbox {
   public:
    // Places the picture in a window (or its surface) of w x h.
    void lay_out(int w, int h);

    // True when the last lay_out was for w x h.
    bool laid_out_for(int w, int h) const { return w == window_w_ && h == window_h_; }
    // False before the first lay_out, and in a window too small to show a pixel.
    bool has_picture() const { return pic_.w > 0 && pic_.h > 0; }
    const SDL_Rect& picture() const { return pic_; }

    // The screen pixel under window point (wx, wy), clamped to the screen.
    ScreenPoint screen_point(int wx, int wy) const;

    // The window area that shows the part `r` of the screen; false when no window pixel
    // shows it.
    bool window_area(const Rect& r, SDL_Rect& out) const;

    // Scales the part `r` of `frame` (a whole 640x480 picture of 0x00RRGGBB) into the
    // surface, which must be locked where it needs it; `out` is the window area painted.
    // False when no window pixel shows that part.
    bool blit(const uint32_t* frame, SDL_Surface* surface, const Rect& r, SDL_Rect& out) const;

   private:
    int window_w_ = 0;
    int window_h_ = 0;
    SDL_Rect pic_{};
    // Source column for every picture column, nearest neighbour.
    std::vector<int> src_col_;
};
