// The composed picture: palette with its background entry, the cursor combined on colour
// indices over the framebuffer (and never into it), and the text screen with its cell
// cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mouse/mouse.h"
#include "platform/graphics.h"
#include "platform/machine/compose.h"
#include "platform/machine/font8x8.h"
#include "platform/machine/machine.h"
#include "platform/machine/power_on.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;

class Compose : public ::testing::Test {
   protected:
    void SetUp() override {
        machine_power_on();
        machine().graphics_active = true;
        pixels.assign(static_cast<size_t>(SCREEN_W) * SCREEN_H, 0xDEADBEEF);
    }

    void fill_fb(uint8_t colour) { std::memset(machine().fb, colour, sizeof machine().fb); }

    void show_cursor_at(int x, int y, int16_t hot_x, int16_t hot_y, const CursorShape& shape) {
        mouse_set_cursor(hot_x, hot_y, shape);
        machine().mouse.x = x;
        machine().mouse.y = y;
        machine().mouse.visible_counter = 0;
    }

    void compose_all() { compose(pixels.data(), Rect{0, 0, SCREEN_W, SCREEN_H}); }
    uint32_t at(int x, int y) const {
        return pixels[static_cast<size_t>(y) * SCREEN_W + static_cast<size_t>(x)];
    }

    std::vector<uint32_t> pixels;
};

// Every pixel white, screen blacked out: shows exactly where the block lands.
constexpr CursorShape SOLID_WHITE = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
     0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
};

TEST_F(Compose, CombinationRuleOnColourIndices) {
    // Columns 0-3 of row 0: screen/cursor bits 00, 01, 10, 11; the rest transparent.
    const CursorShape rule = {{0x3FFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                               0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
                              {0x5000}};
    struct Case {
        uint8_t under;
        uint32_t bits00, bits01, bits10, bits11;
    };
    const Case cases[] = {
        {9, PC_PALETTE[1], WHITE, PC_PALETTE[9], PC_PALETTE[6]},
        {4, PC_PALETTE[1], WHITE, PC_PALETTE[4], PC_PALETTE[11]},
        {0, PC_PALETTE[1], WHITE, PC_PALETTE[1], WHITE},
        {15, PC_PALETTE[1], WHITE, WHITE, PC_PALETTE[1]},  // inverted white is colour 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.under));
        fill_fb(c.under);
        machine().gfx.bkcolor = 1;
        show_cursor_at(10, 10, 0, 0, rule);
        compose_all();
        EXPECT_EQ(at(10, 10), c.bits00);
        EXPECT_EQ(at(11, 10), c.bits01);
        EXPECT_EQ(at(12, 10), c.bits10);
        EXPECT_EQ(at(13, 10), c.bits11);
        EXPECT_EQ(at(14, 10), c.bits10);
        EXPECT_EQ(at(10, 11), c.bits10);
    }
}

TEST_F(Compose, BackgroundColourShowsInFramebufferAndCursorAlike) {
    fill_fb(0);
    machine().fb[300][300] = 2;
    show_cursor_at(100, 100, 0, 0, CURSOR_ARROW);
    setbkcolor(1);
    compose_all();
    EXPECT_EQ(at(300, 300), PC_PALETTE[2]);
    EXPECT_EQ(at(400, 400), PC_PALETTE[1]);
    EXPECT_EQ(at(100, 100), PC_PALETTE[1]);  // the arrow's colour-0 outline
    EXPECT_EQ(at(101, 102), WHITE);          // its body

    setbkcolor(14);
    compose_all();
    EXPECT_EQ(at(400, 400), PC_PALETTE[14]);
    EXPECT_EQ(at(100, 100), PC_PALETTE[14]);
    EXPECT_EQ(at(300, 300), PC_PALETTE[2]);
}

TEST_F(Compose, HotSpotPlacesTheBlock) {
    fill_fb(3);
    show_cursor_at(200, 150, 0, 0, CURSOR_XOR_ARROW);
    compose_all();
    EXPECT_EQ(at(200, 150), PC_PALETTE[3]);       // the hot spot itself is left alone
    EXPECT_EQ(at(201, 151), PC_PALETTE[3 ^ 15]);  // the inverted body starts here
    EXPECT_EQ(at(200, 151), PC_PALETTE[3]);
    EXPECT_EQ(at(208, 158), PC_PALETTE[3 ^ 15]);  // row 8 is the widest: columns 1-8
    EXPECT_EQ(at(209, 158), PC_PALETTE[3]);

    // The sight's hot spot is its centre, and the centre stays transparent.
    show_cursor_at(200, 150, 7, 7, CURSOR_SIGHT);
    compose_all();
    for (int dy = 0; dy <= 1; ++dy)
        for (int dx = 0; dx <= 1; ++dx) EXPECT_EQ(at(200 + dx, 150 + dy), PC_PALETTE[3]);
    EXPECT_EQ(at(200, 149), WHITE);
    EXPECT_EQ(at(199, 150), WHITE);
    EXPECT_EQ(at(193, 143), PC_PALETTE[3]);  // the block's top-left corner is transparent
}

TEST_F(Compose, BlockIsClippedAtEveryEdgeWithoutWrapping) {
    struct Case {
        int x, y;
        int16_t hot_x, hot_y;
    };
    const Case cases[] = {{639, 479, 0, 0}, {0, 0, 8, 8}, {639, 0, 3, 8}, {0, 479, 15, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        fill_fb(2);
        show_cursor_at(c.x, c.y, c.hot_x, c.hot_y, SOLID_WHITE);
        compose_all();
        int white = 0;
        for (int y = 0; y < SCREEN_H; ++y) {
            for (int x = 0; x < SCREEN_W; ++x) {
                const int col = x - (c.x - c.hot_x);
                const int row = y - (c.y - c.hot_y);
                const bool inside = col >= 0 && col < 16 && row >= 0 && row < 16;
                ASSERT_EQ(at(x, y), inside ? WHITE : PC_PALETTE[2]) << x << "," << y;
                white += inside;
            }
        }
        EXPECT_GT(white, 0);
    }
}

TEST_F(Compose, FramebufferNeverHoldsTheCursor) {
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) machine().fb[y][x] = static_cast<uint8_t>((x + y) % 16);
    std::vector<uint8_t> before(&machine().fb[0][0], &machine().fb[0][0] + sizeof machine().fb);
    show_cursor_at(320, 240, 8, 8, CURSOR_OVER_BOX);
    compose_all();
    EXPECT_EQ(std::memcmp(before.data(), machine().fb, before.size()), 0);
    // Hidden, the same place shows the framebuffer.
    machine().mouse.visible_counter = -1;
    compose_all();
    for (int y = 232; y < 248; ++y)
        for (int x = 312; x < 328; ++x) ASSERT_EQ(at(x, y), PC_PALETTE[(x + y) % 16]);
}

TEST_F(Compose, OnlyTheGivenAreaIsComposed) {
    fill_fb(5);
    compose(pixels.data(), Rect{630, 470, 20, 20});  // reaches past the screen's corner
    EXPECT_EQ(at(635, 475), PC_PALETTE[5]);
    EXPECT_EQ(at(629, 475), 0xDEADBEEFu);
    EXPECT_EQ(at(635, 469), 0xDEADBEEFu);
}

// Rows are composed two pixels a step, and sixteen of one colour at once: areas that start
// or end between two pixels or inside a run of one colour, or are one pixel wide, are
// composed whole and no further, in the background colour of the moment.
TEST_F(Compose, AreasOfAnyStartAndWidthAreComposedExactly) {
    const Rect areas[] = {{0, 0, SCREEN_W, 2}, {1, 10, 1, 3},     {3, 20, 5, 2},
                          {4, 30, 6, 2},       {101, 40, 538, 1}, {SCREEN_W - 1, 50, 1, 1},
                          {7, 60, 41, 2},      {30, 70, 17, 1}};
    // Colours changing at every pixel, then in runs of 37 (background runs among them).
    for (int run : {1, 37}) {
        for (int y = 0; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W; ++x)
                machine().fb[y][x] = static_cast<uint8_t>((x / run * 7 + y) % 16);
        for (uint16_t bk : {0, 3, 0}) {
            setbkcolor(bk);
            for (const Rect& r : areas) {
                SCOPED_TRACE(testing::Message()
                             << "run " << run << " x " << r.x << " w " << r.w << " bk " << bk);
                pixels.assign(static_cast<size_t>(SCREEN_W) * SCREEN_H, 0xDEADBEEF);
                compose(pixels.data(), r);
                for (int y = r.y; y < r.y + r.h; ++y) {
                    for (int x = 0; x < SCREEN_W; ++x) {
                        const int index = machine().fb[y][x];
                        const uint32_t want = x < r.x || x >= r.x + r.w ? 0xDEADBEEFu
                                              : index == 0              ? PC_PALETTE[bk]
                                                                        : PC_PALETTE[index];
                        ASSERT_EQ(at(x, y), want) << "at x " << x;
                    }
                }
            }
        }
    }
}

TEST_F(Compose, TextScreenDoublesGlyphRowsAndInvertsThePointerCell) {
    machine().graphics_active = false;
    TextCell& cell = machine().text[2][3];
    cell.ch = 'A';
    cell.fg = 14;
    cell.bg = 1;
    machine().text[2][4] = cell;
    // Pointer inside cell (3, 2); the cursor shows.
    machine().mouse.x = 3 * 8 + 5;
    machine().mouse.y = text_row_top(2) + 10;
    machine().mouse.visible_counter = 0;
    compose_all();
    for (int y = text_row_top(2); y < text_row_top(3); ++y) {
        const int glyph_row = (text_pixel_row(y) - 32) / 2;
        for (int dx = 0; dx < 8; ++dx) {
            const bool on = (FONT_8X8[cell.ch][glyph_row] >> (7 - dx)) & 1;
            ASSERT_EQ(at(3 * 8 + dx, y), on ? PC_PALETTE[14 ^ 7] : PC_PALETTE[1 ^ 7])
                << dx << "," << y;
            ASSERT_EQ(at(4 * 8 + dx, y), on ? PC_PALETTE[14] : PC_PALETTE[1]) << dx << "," << y;
        }
    }
    // Hidden, the cell shows its own colours.
    machine().mouse.visible_counter = -1;
    compose_all();
    EXPECT_EQ(at(3 * 8, text_row_top(2)), at(4 * 8, text_row_top(2)));
}

}  // namespace
