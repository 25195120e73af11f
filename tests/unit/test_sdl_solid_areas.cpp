// The split of a part of the picture into areas of one colour, for the window system to
// fill, and the rest, sent as pixels: together they cover the part once, each fill is of
// its one colour, and a screen mostly of one colour goes as few areas.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/devices/sdl/solid_areas.h"
#include "platform/machine/machine.h"

namespace {

struct Frame {
    std::vector<uint32_t> px = std::vector<uint32_t>(static_cast<size_t>(SCREEN_W) * SCREEN_H, 0);
    void fill(int x, int y, int w, int h, uint32_t rgb) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) px[static_cast<size_t>(j) * SCREEN_W + i] = rgb;
    }
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * SCREEN_W + x]; }
};

struct SplitCase {
    const char* what;
    Rect part;
    int most_solid;
    int most_pixels;
};

// A black screen with a status line of text-like dots at the top, a target in the
// middle and a red band at the bottom, all off the tile grid.
Frame game_screen() {
    Frame f;
    for (int x = 3; x < 600; x += 3) f.fill(x, 5, 1, 8, 0xFFFFFF);
    f.fill(301, 197, 40, 50, 0xAA5500);
    f.fill(310, 210, 7, 7, 0xFFFF55);
    f.fill(0, 450, 640, 30, 0xAA0000);
    return f;
}

TEST(SolidAreas, CoverThePartOnceWithFillsOfTheirOneColour) {
    const Frame f = game_screen();
    const SplitCase cases[] = {
        // The status line, the target's tiles and the band's top edge are the only
        // pixels: a few areas where unmerged tiles would be some 1,200.
        {"whole screen", {0, 0, SCREEN_W, SCREEN_H}, 24, 8},
        {"off the grid", {5, 3, 333, 301}, 20, 8},
        {"beyond the screen", {-20, 400, 700, 200}, 4, 1},
        {"one pixel", {639, 479, 1, 1}, 1, 0},
        {"inside the target", {312, 211, 3, 3}, 1, 0},
        // Black but for its last column, a dot of the status line.
        {"a cut tile that differs in its last column", {4, 5, 3, 8}, 0, 1},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SolidArea> solid;
        std::vector<Rect> pixels;
        split_solid_areas(f.px.data(), c.part, solid, pixels);
        std::vector<int> covered(static_cast<size_t>(SCREEN_W) * SCREEN_H, 0);
        auto cover = [&](const Rect& r) {
            for (int y = r.y; y < r.y + r.h; ++y)
                for (int x = r.x; x < r.x + r.w; ++x)
                    ++covered[static_cast<size_t>(y) * SCREEN_W + x];
        };
        for (const SolidArea& s : solid) {
            cover(s.area);
            for (int y = s.area.y; y < s.area.y + s.area.h; ++y)
                for (int x = s.area.x; x < s.area.x + s.area.w; ++x)
                    ASSERT_EQ(f.at(x, y), s.rgb) << x << "," << y;
        }
        for (const Rect& p : pixels) cover(p);
        for (int y = 0; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W; ++x) {
                const bool inside = x >= c.part.x && x < c.part.x + c.part.w && y >= c.part.y &&
                                    y < c.part.y + c.part.h;
                ASSERT_EQ(covered[static_cast<size_t>(y) * SCREEN_W + x], inside ? 1 : 0)
                    << x << "," << y;
            }
        EXPECT_LE(static_cast<int>(solid.size()), c.most_solid);
        EXPECT_LE(static_cast<int>(pixels.size()), c.most_pixels);
    }
}

TEST(SolidAreas, AScreenOfOneColourIsOneFillAndNoiseIsNone) {
    Frame red;
    red.fill(0, 0, SCREEN_W, SCREEN_H, 0xAA0000);
    std::vector<SolidArea> solid;
    std::vector<Rect> pixels;
    split_solid_areas(red.px.data(), Rect{0, 0, SCREEN_W, SCREEN_H}, solid, pixels);
    ASSERT_EQ(solid.size(), 1u);
    EXPECT_EQ(solid[0].area.w, SCREEN_W);
    EXPECT_EQ(solid[0].area.h, SCREEN_H);
    EXPECT_TRUE(pixels.empty());

    // Every tile holds two colours: all of it goes as pixels, one area.
    Frame noise;
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) noise.fill(x, y, 1, 1, (x ^ y) & 1 ? 0xFFFFFF : 0);
    solid.clear();
    split_solid_areas(noise.px.data(), Rect{0, 0, SCREEN_W, SCREEN_H}, solid, pixels);
    EXPECT_TRUE(solid.empty());
    ASSERT_EQ(pixels.size(), 1u);
    EXPECT_EQ(pixels[0].w * pixels[0].h, SCREEN_W * SCREEN_H);
}

}  // namespace
