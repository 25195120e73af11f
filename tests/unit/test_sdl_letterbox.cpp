// The picture's place in the window and its scaling into an SDL surface, without a
// window: the place for each kind of window, the pointer's way back onto the screen, and
// the blit in every surface format, whole and in pieces.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/devices/sdl/letterbox.h"
#include "platform/machine/machine.h"

namespace {

struct PlaceCase {
    int window_w;
    int window_h;
    SDL_Rect expected;
    // The screen column and row that the picture's first shows: each picture pixel shows
    // the screen pixel under its centre, and at exactly half the size that is the second.
    int first_shown;
};

// Whole multiples where the window allows, centred; 4:3 scaled down in a window smaller
// than the screen.
const PlaceCase PLACES[] = {
    {640, 480, {0, 0, 640, 480}, 0},      {1280, 960, {0, 0, 1280, 960}, 0},
    {1300, 1000, {10, 20, 1280, 960}, 0}, {1920, 1080, {320, 60, 1280, 960}, 0},
    {320, 240, {0, 0, 320, 240}, 1},      {641, 300, {120, 0, 400, 300}, 0},
    {400, 400, {0, 50, 400, 300}, 0},     {1920, 1440, {0, 0, 1920, 1440}, 0},
    {639, 480, {0, 0, 639, 479}, 0},
};

TEST(Letterbox, PlacesThePictureScaledAndCentred) {
    for (const PlaceCase& c : PLACES) {
        const SDL_Rect p = place_picture(c.window_w, c.window_h);
        EXPECT_EQ(p.x, c.expected.x) << c.window_w << "x" << c.window_h;
        EXPECT_EQ(p.y, c.expected.y) << c.window_w << "x" << c.window_h;
        EXPECT_EQ(p.w, c.expected.w) << c.window_w << "x" << c.window_h;
        EXPECT_EQ(p.h, c.expected.h) << c.window_w << "x" << c.window_h;
    }
}

TEST(Letterbox, ThePointerComesBackOnTheScreenPixelThatIsShown) {
    for (const PlaceCase& c : PLACES) {
        Letterbox box;
        box.lay_out(c.window_w, c.window_h);
        ASSERT_TRUE(box.laid_out_for(c.window_w, c.window_h));
        ASSERT_TRUE(box.has_picture());
        const SDL_Rect& p = box.picture();
        // The corners of what the picture shows: the first window pixel showing each maps
        // back onto it.
        const int first = c.first_shown;
        const ScreenPoint corners[] = {{first, first},
                                       {SCREEN_W - 1, first},
                                       {first, SCREEN_H - 1},
                                       {SCREEN_W - 1, SCREEN_H - 1}};
        for (const ScreenPoint& s : corners) {
            const int wx = p.x + first_showing(s.x, p.w, SCREEN_W);
            const int wy = p.y + first_showing(s.y, p.h, SCREEN_H);
            EXPECT_LT(wx, p.x + p.w);
            EXPECT_LT(wy, p.y + p.h);
            const ScreenPoint back = box.screen_point(wx, wy);
            EXPECT_EQ(back.x, s.x) << c.window_w << "x" << c.window_h << " at " << wx;
            EXPECT_EQ(back.y, s.y) << c.window_w << "x" << c.window_h << " at " << wy;
        }
        // The window's corners, bars included, are clamped onto those.
        const ScreenPoint top_left = box.screen_point(0, 0);
        const ScreenPoint bottom_right = box.screen_point(c.window_w - 1, c.window_h - 1);
        EXPECT_EQ(top_left.x, first) << c.window_w << "x" << c.window_h;
        EXPECT_EQ(top_left.y, first) << c.window_w << "x" << c.window_h;
        EXPECT_EQ(bottom_right.x, SCREEN_W - 1) << c.window_w << "x" << c.window_h;
        EXPECT_EQ(bottom_right.y, SCREEN_H - 1) << c.window_w << "x" << c.window_h;
        // Far outside, as a pointer dragged out of the window reports.
        const ScreenPoint far = box.screen_point(-5000, 100000);
        EXPECT_EQ(far.x, 0) << c.window_w << "x" << c.window_h;
        EXPECT_EQ(far.y, SCREEN_H - 1) << c.window_w << "x" << c.window_h;
    }
}

TEST(Letterbox, AWindowTooSmallForAPixelHasNoPicture) {
    Letterbox box;
    EXPECT_FALSE(box.has_picture());
    box.lay_out(1, 0);
    EXPECT_FALSE(box.has_picture());
}

using SurfacePtr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// A surface of the window's size, every byte 0xA5 where the blit has not been.
SurfacePtr make_surface(int w, int h, Uint32 format) {
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, format), &SDL_FreeSurface);
    if (s == nullptr) return s;
    for (int y = 0; y < h; ++y)
        std::memset(static_cast<uint8_t*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch, 0xA5,
                    static_cast<size_t>(w) * s->format->BytesPerPixel);
    return s;
}

uint32_t pixel_at(const SDL_Surface* s, int x, int y) {
    const int bpp = s->format->BytesPerPixel;
    uint32_t p = 0;
    std::memcpy(&p,
                static_cast<const uint8_t*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch +
                    static_cast<ptrdiff_t>(x) * bpp,
                static_cast<size_t>(bpp));
    return p;
}

// What the surface holds for a picture pixel of 0x00RRGGBB.
uint32_t as_stored(const SDL_Surface* s, uint32_t rgb) {
    const int bpp = s->format->BytesPerPixel;
    const uint32_t mapped = SDL_MapRGB(s->format, static_cast<Uint8>(rgb >> 16),
                                       static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb));
    return bpp == 4 ? mapped : mapped & ((1u << (8 * bpp)) - 1);
}

// Every pixel a colour of its own, so a pixel from the wrong place shows.
std::vector<uint32_t> numbered_frame() {
    std::vector<uint32_t> frame(static_cast<size_t>(SCREEN_W) * SCREEN_H);
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x)
            frame[static_cast<size_t>(y) * SCREEN_W + static_cast<size_t>(x)] =
                static_cast<uint32_t>(y) << 12 | static_cast<uint32_t>(x) << 2 | 0x800003u;
    return frame;
}

struct BlitCase {
    int window_w;
    int window_h;
    Uint32 format;
};

// The usual window surfaces (copied as words, whole scales without lookup, at any offset) and the
// others (converted pixel by pixel), at whole scales and scaled down.
const BlitCase BLITS[] = {
    {640, 480, SDL_PIXELFORMAT_RGB888},     {1300, 1000, SDL_PIXELFORMAT_RGB888},
    {1920, 1440, SDL_PIXELFORMAT_RGB888},   {641, 300, SDL_PIXELFORMAT_RGB888},
    {1300, 1000, SDL_PIXELFORMAT_ABGR8888}, {400, 400, SDL_PIXELFORMAT_ABGR8888},
    {1280, 960, SDL_PIXELFORMAT_RGB24},     {641, 300, SDL_PIXELFORMAT_RGB565},
    {2560, 1920, SDL_PIXELFORMAT_RGB888},   {2603, 1961, SDL_PIXELFORMAT_RGB888},
    {1925, 1441, SDL_PIXELFORMAT_RGB888},
};

std::string name_of(const BlitCase& c) {
    return std::to_string(c.window_w) + "x" + std::to_string(c.window_h) + " " +
           SDL_GetPixelFormatName(c.format);
}

TEST(Letterbox, EachWindowPixelShowsTheScreenPixelUnderIt) {
    const std::vector<uint32_t> frame = numbered_frame();
    // On the frame's own pixels, the colour quantised by the 16-bit format would hide a
    // neighbour: those surfaces are judged on a frame that is coarse enough.
    std::vector<uint32_t> coarse(frame.size());
    for (size_t i = 0; i < frame.size(); ++i)
        coarse[i] = static_cast<uint32_t>(((i % SCREEN_W) * 8) & 0xF8) << 16 |
                    static_cast<uint32_t>(((i / SCREEN_W) * 4) & 0xFC) << 8;
    for (const BlitCase& c : BLITS) {
        SurfacePtr s = make_surface(c.window_w, c.window_h, c.format);
        ASSERT_NE(s, nullptr) << SDL_GetError();
        const uint32_t untouched = pixel_at(s.get(), 0, 0);
        const std::vector<uint32_t>& picture = s->format->BytesPerPixel == 2 ? coarse : frame;
        Letterbox box;
        box.lay_out(c.window_w, c.window_h);
        SDL_Rect out{};
        ASSERT_TRUE(box.blit(picture.data(), s.get(), Rect{0, 0, SCREEN_W, SCREEN_H}, out));
        const SDL_Rect& p = box.picture();
        EXPECT_EQ(out.x, p.x) << name_of(c);
        EXPECT_EQ(out.y, p.y) << name_of(c);
        EXPECT_EQ(out.w, p.w) << name_of(c);
        EXPECT_EQ(out.h, p.h) << name_of(c);

        const int scale = p.w / SCREEN_W * SCREEN_W == p.w ? p.w / SCREEN_W : 0;
        int wrong = 0;
        for (int y = 0; y < c.window_h && wrong < 5; ++y)
            for (int x = 0; x < c.window_w && wrong < 5; ++x) {
                const bool inside = x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h;
                uint32_t expected = untouched;
                if (inside) {
                    const ScreenPoint at = box.screen_point(x, y);
                    if (scale > 0) {
                        // A whole scale: every screen pixel a square of scale x scale.
                        EXPECT_EQ(at.x, (x - p.x) / scale);
                        EXPECT_EQ(at.y, (y - p.y) / scale);
                    }
                    expected = as_stored(
                        s.get(),
                        picture[static_cast<size_t>(at.y) * SCREEN_W + static_cast<size_t>(at.x)]);
                }
                if (pixel_at(s.get(), x, y) != expected) {
                    ++wrong;
                    ADD_FAILURE() << name_of(c) << ": window pixel " << x << "," << y
                                  << (inside ? " in the picture" : " in the bars") << " holds "
                                  << std::hex << pixel_at(s.get(), x, y) << ", not " << expected;
                }
            }
    }
}

// Changed rectangles blitted one by one paint what a whole blit paints, each within the
// window area it reports, with no seam between them.
TEST(Letterbox, PiecesPaintWhatTheWholePaints) {
    const std::vector<uint32_t> frame = numbered_frame();
    const Rect pieces[] = {{0, 0, 321, 241},   {321, 0, 319, 241}, {0, 241, 1, 239},
                           {1, 241, 638, 239}, {639, 241, 5, 300}, {-10, -10, 0, 500},
                           {700, 100, 20, 20}};
    for (const BlitCase& c : BLITS) {
        SurfacePtr whole = make_surface(c.window_w, c.window_h, c.format);
        SurfacePtr pieced = make_surface(c.window_w, c.window_h, c.format);
        ASSERT_NE(whole, nullptr) << SDL_GetError();
        ASSERT_NE(pieced, nullptr) << SDL_GetError();
        const uint32_t untouched = pixel_at(whole.get(), 0, 0);
        Letterbox box;
        box.lay_out(c.window_w, c.window_h);
        SDL_Rect out{};
        box.blit(frame.data(), whole.get(), Rect{0, 0, SCREEN_W, SCREEN_H}, out);
        for (const Rect& r : pieces) {
            SurfacePtr alone = make_surface(c.window_w, c.window_h, c.format);
            ASSERT_NE(alone, nullptr) << SDL_GetError();
            SDL_Rect area{};
            const bool painted = box.blit(frame.data(), alone.get(), r, area);
            const bool on_screen = r.w > 0 && r.h > 0 && r.x < SCREEN_W && r.y < SCREEN_H;
            EXPECT_EQ(painted, on_screen) << name_of(c) << " piece at " << r.x << "," << r.y;
            // Nothing outside the area it reports.
            int strays = 0;
            for (int y = 0; y < c.window_h; ++y)
                for (int x = 0; x < c.window_w; ++x) {
                    const bool in_area = painted && x >= area.x && x < area.x + area.w &&
                                         y >= area.y && y < area.y + area.h;
                    if (!in_area && pixel_at(alone.get(), x, y) != untouched) ++strays;
                }
            EXPECT_EQ(strays, 0) << name_of(c) << " piece at " << r.x << "," << r.y;
            box.blit(frame.data(), pieced.get(), r, area);
        }
        int differ = 0;
        for (int y = 0; y < c.window_h; ++y)
            for (int x = 0; x < c.window_w; ++x)
                if (pixel_at(whole.get(), x, y) != pixel_at(pieced.get(), x, y)) ++differ;
        EXPECT_EQ(differ, 0) << name_of(c);
    }
}

}  // namespace
