/*
 * Drives the drawing calls against the global machine and checks the pixels they leave in its
 * framebuffer, together with the settings they change or must leave alone. Small helpers reduce
 * the framebuffer to a count, a bounding box or a number of connected pieces, so a test can state
 * a shape's extent and closure without listing its pixels. The fixture powers the machine on,
 * attaches a scripted device and starts graphics before a test body runs. Inside a test, drawing
 * accumulates until the screen is cleared, so several counts depend on where the clears stand.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/devices/scripted/scripted_device.h"
#include "platform/graphics.h"
#include "platform/machine/font8x8.h"
#include "platform/machine/machine.h"

namespace {

// Inclusive pixel bounds. The defaults are inverted so that the first pixel folded in with min and
// max sets all four sides; a blank screen leaves them as they are, which equals no real box.
struct Box {
    int x1 = INT_MAX;
    int y1 = INT_MAX;
    int x2 = INT_MIN;
    int y2 = INT_MIN;
    bool operator==(const Box&) const = default;
};

// Lets a failed box comparison print its coordinates; it has to stay in the same namespace as Box
// for GoogleTest to find it.
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.x1 << "," << b.y1 << ")-(" << b.x2 << "," << b.y2 << ")";
}

// Counts nonzero pixels of any colour, so something drawn in colour 0 does not show up here or in
// set_box().
int count_set() {
    int n = 0;
    for (auto& row : machine().fb)
        for (uint8_t p : row) n += p != 0;
    return n;
}

Box set_box() {
    Box b;
    for (int y = 0; y < SCREEN_H; ++y) {
        for (int x = 0; x < SCREEN_W; ++x) {
            if (machine().fb[y][x] == 0) continue;
            b.x1 = std::min(b.x1, x);
            b.y1 = std::min(b.y1, y);
            b.x2 = std::max(b.x2, x);
            b.y2 = std::max(b.y2, y);
        }
    }
    return b;
}

// Both corners are included. An inverted box, such as the one set_box() gives for a blank screen,
// runs no iteration and yields true, so callers should pin the box down separately.
bool all_set(const Box& b, uint8_t c) {
    for (int y = b.y1; y <= b.y2; ++y)
        for (int x = b.x1; x <= b.x2; ++x)
            if (getpixel(x, y) != c) return false;
    return true;
}

// Flood fill over the pixels of one kind from (x, y); returns how many it reached and
// whether it touched the screen's border.
struct Fill {
    int reached = 0;
    bool border = false;
};
// The caller must pass a start point that is on the screen and of the wanted kind, since neither
// is checked. `seen` is indexed by y * SCREEN_W + x and belongs to the caller, so several fills
// can share it.
Fill flood(std::vector<uint8_t>& seen, int x, int y, bool set_pixels, bool diagonal) {
    Fill f;
    std::vector<std::pair<int, int>> stack{{x, y}};
    seen[y * SCREEN_W + x] = 1;
    while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        ++f.reached;
        f.border |= px == 0 || py == 0 || px == SCREEN_W - 1 || py == SCREEN_H - 1;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                // Without `diagonal` only the four side neighbours are followed; a fill that may
                // not step diagonally is stopped even by an outline whose pixels meet only at
                // their corners.
                if ((dx == 0 && dy == 0) || (!diagonal && dx != 0 && dy != 0)) continue;
                const int nx = px + dx, ny = py + dy;
                if (nx < 0 || ny < 0 || nx >= SCREEN_W || ny >= SCREEN_H) continue;
                if ((machine().fb[ny][nx] != 0) != set_pixels || seen[ny * SCREEN_W + nx]) continue;
                // Marking on push rather than on pop keeps a pixel from being stacked twice by two
                // neighbours, which would inflate `reached`.
                seen[ny * SCREEN_W + nx] = 1;
                stack.push_back({nx, ny});
            }
        }
    }
    return f;
}

// How many 8-connected pieces the drawn pixels make.
int pieces() {
    std::vector<uint8_t> seen(SCREEN_W * SCREEN_H, 0);
    int n = 0;
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x)
            if (machine().fb[y][x] != 0 && !seen[y * SCREEN_W + x]) {
                // The shared `seen` swallows the whole piece at once, so its remaining pixels are
                // skipped by the scan and the piece adds one to the count.
                flood(seen, x, y, true, true);
                ++n;
            }
    return n;
}

// A closed outline without gaps: one piece, and a fill from the inside point that may
// not pass between diagonal neighbours never escapes to the screen's border.
void expect_closed_outline(int inside_x, int inside_y) {
    EXPECT_EQ(pieces(), 1);
    // The fill would start on the wrong kind of pixel if the inside point were drawn. This ASSERT
    // leaves only this helper; the calling test goes on, with the failure recorded.
    ASSERT_EQ(getpixel(inside_x, inside_y), 0);
    std::vector<uint8_t> seen(SCREEN_W * SCREEN_H, 0);
    EXPECT_FALSE(flood(seen, inside_x, inside_y, false, false).border);
}

// Tests built on this begin with graphics active and the default state: colour 15, solid fill,
// text at left and top, position (0, 0), blank screen.
class Graphics : public ::testing::Test {
   protected:
    void SetUp() override {
        machine_power_on();
        // The device has to be in place before initgraph, whose outcome depends on it: with
        // graphics_ok false the start fails.
        set_device(&dev);
        int16_t driver = VGA;
        int16_t mode = VGAHI;
        initgraph(driver, mode, " ");
        ASSERT_EQ(graphresult(), GR_OK);
    }
    ScriptedDevice dev;
};

TEST_F(Graphics, InitgraphSetsTheDefaultStateAndClears) {
    // Everything set here differs from the default it is later compared with, so a setting that
    // initgraph forgot to reset would be noticed.
    setcolor(3);
    setbkcolor(5);
    setfillstyle(0, 9);
    settextstyle(0, 0, 4);
    settextjustify(1, 1);
    moveto(100, 200);
    putpixel(5, 5, 7);

    int16_t driver = VGA;
    int16_t mode = VGAHI;
    initgraph(driver, mode, " ");
    const GraphicsSettings& g = machine().gfx;
    EXPECT_TRUE(machine().graphics_active);
    EXPECT_EQ(g.color, 15);
    EXPECT_EQ(g.bkcolor, 0);
    EXPECT_EQ(g.fill_pattern, 1);
    EXPECT_EQ(g.fill_color, 15);
    EXPECT_EQ(g.font, 0);
    EXPECT_EQ(g.direction, 0);
    EXPECT_EQ(g.char_size, 1);
    EXPECT_EQ(g.justify_h, 0);
    EXPECT_EQ(g.justify_v, 2);
    EXPECT_EQ(g.cp_x, 0);
    EXPECT_EQ(g.cp_y, 0);
    EXPECT_EQ(count_set(), 0);
    EXPECT_EQ(graphresult(), GR_OK);

    closegraph();
    EXPECT_FALSE(machine().graphics_active);
}

// Uses a plain TEST because the fixture's SetUp asserts that initgraph succeeds, while here the
// device must refuse graphics before the first call.
TEST(GraphicsStart, FailureIsReportedOnceAndChangesNothingElse) {
    ScriptedDevice dev;
    dev.graphics_ok = false;
    machine_power_on();
    set_device(&dev);
    // Neither value is one that a successful start would leave (colour 15, pixel 0), so a partial
    // reset on the failure path would show.
    machine().gfx.color = 3;
    machine().fb[5][5] = 2;

    int16_t driver = VGA;
    int16_t mode = VGAHI;
    initgraph(driver, mode, " ");
    EXPECT_FALSE(machine().graphics_active);
    EXPECT_EQ(machine().gfx.color, 3);
    EXPECT_EQ(machine().fb[5][5], 2);
    // Reading the result also resets it: the first call gives the negative code and the second
    // gives GR_OK. A caller that needs the code twice must keep it.
    EXPECT_LT(graphresult(), 0);
    EXPECT_EQ(graphresult(), GR_OK);
}

TEST_F(Graphics, CleardeviceZeroesEveryPixelAndThePosition) {
    bar(0, 0, 639, 479);
    moveto(30, 40);
    cleardevice();
    EXPECT_EQ(count_set(), 0);
    EXPECT_EQ(machine().gfx.cp_x, 0);
    EXPECT_EQ(machine().gfx.cp_y, 0);
}

// Every colour from 0 to 15 becomes palette entry 0 on the screen, for the pixels drawn
// before it and after; the framebuffer and the other entries stay. Above 15 it is ignored.
TEST_F(Graphics, SetbkcolorChangesOnlyThePaletteEntry) {
    putpixel(10, 10, 0);
    putpixel(11, 10, 9);
    auto shown = [this](int x, int y) {
        return dev.screen[static_cast<size_t>(y) * SCREEN_W + static_cast<size_t>(x)];
    };
    // Runs one past the last valid colour. At k = 16 `before` is 15 from the previous pass, so 15
    // is still expected, as the check after the loop confirms.
    for (uint16_t k = 0; k <= 16; ++k) {
        SCOPED_TRACE(k);
        const uint8_t before = machine().gfx.bkcolor;
        setbkcolor(k);
        putpixel(12, 10, 0);
        delay(10);
        const uint8_t expected = k <= 15 ? static_cast<uint8_t>(k) : before;
        EXPECT_EQ(machine().gfx.bkcolor, expected);
        EXPECT_EQ(shown(10, 10), PC_PALETTE[expected]);
        EXPECT_EQ(shown(12, 10), PC_PALETTE[expected]);
        EXPECT_EQ(shown(11, 10), PC_PALETTE[9]);
        // The framebuffer still holds index 0 whatever colour is shown for it; only the lookup on
        // the way to the screen changes.
        EXPECT_EQ(getpixel(10, 10), 0);
    }
    EXPECT_EQ(machine().gfx.bkcolor, 15);
    setbkcolor(0);
    EXPECT_EQ(machine().gfx.bkcolor, 0);
}

TEST_F(Graphics, PutpixelAndGetpixelAtTheEdges) {
    putpixel(0, 0, 1);
    putpixel(639, 479, 14);
    // Off-screen writes must be dropped, not clamped to the edge: a clamped (-1, 0) would turn (0,
    // 0) into 9, and a clamped (0, 480) would add a third pixel at (0, 479).
    putpixel(-1, 0, 9);
    putpixel(640, 479, 9);
    putpixel(0, 480, 9);
    EXPECT_EQ(getpixel(0, 0), 1);
    EXPECT_EQ(getpixel(639, 479), 14);
    EXPECT_EQ(getpixel(-1, 0), 0);
    EXPECT_EQ(getpixel(640, 0), 0);
    EXPECT_EQ(getpixel(0, -1), 0);
    EXPECT_EQ(getpixel(0, 480), 0);
    EXPECT_EQ(count_set(), 2);
}

TEST_F(Graphics, LineDrawsBothEndsAndTheSamePixelsEitherWay) {
    setcolor(4);
    line(10, 10, 30, 17);
    EXPECT_EQ(getpixel(10, 10), 4);
    EXPECT_EQ(getpixel(30, 17), 4);
    EXPECT_EQ(count_set(), 21);  // one pixel per column of an x-major line
    EXPECT_EQ(set_box(), (Box{10, 10, 30, 17}));
    // Keeps a flat copy of the whole framebuffer, so the reversed line is compared at every pixel.
    // An algorithm that rounds ties by drawing direction would differ here though its ends and
    // count agree.
    std::vector<uint8_t> forward(&machine().fb[0][0], &machine().fb[0][0] + SCREEN_W * SCREEN_H);

    cleardevice();
    line(30, 17, 10, 10);
    EXPECT_EQ(0, std::memcmp(forward.data(), machine().fb, forward.size()));

    cleardevice();
    moveto(7, 8);
    line(100, 100, 109, 91);
    for (int i = 0; i <= 9; ++i) EXPECT_EQ(getpixel(100 + i, 100 - i), 4) << i;
    EXPECT_EQ(count_set(), 10);
    // line() leaves the current position where moveto put it.
    EXPECT_EQ(machine().gfx.cp_x, 7);
    EXPECT_EQ(machine().gfx.cp_y, 8);

    cleardevice();
    line(50, 60, 50, 60);
    EXPECT_EQ(count_set(), 1);
    line(5, 200, 5, 100);
    // The screen is not cleared after the single point, so this is 1 pixel plus the 101 rows from
    // 100 to 200.
    EXPECT_EQ(count_set(), 102);
}

// Clipping: only what lies on screen is drawn, and nothing lands beyond the framebuffer
// in the machine's other state.
TEST_F(Graphics, ClippingAtEveryEdge) {
    // Snapshots of state outside the framebuffer, compared at the end to catch writes that stray
    // from it.
    const GraphicsSettings settings = machine().gfx;
    TextCell text_before[TEXT_ROWS][TEXT_COLS];
    std::memcpy(text_before, machine().text, sizeof text_before);

    line(-100, -100, 700, 500);
    // Slope 3/4: the first visible pixel is in column 33, the last in column 639.
    EXPECT_EQ(getpixel(33, 0), 15);
    EXPECT_EQ(getpixel(639, 454), 15);
    // At column 33 the line is at -100 + 133 * 3/4 = -0.25, which rounds to row 0; at column 32 it
    // is at exactly -1 and is cut. One pixel per column from there to 639 makes 607.
    EXPECT_EQ(count_set(), 639 - 33 + 1);

    cleardevice();
    // The span between these ends does not fit in an int, so clipping has to work in a wider type.
    // The line is the diagonal x = y, which leaves the screen after row 479, hence 480 pixels.
    line(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(getpixel(0, 0), 15);
    EXPECT_EQ(getpixel(479, 479), 15);
    EXPECT_EQ(count_set(), 480);

    cleardevice();
    line(INT_MAX, 5, INT_MIN, 5);
    line(600, INT_MIN, 600, INT_MAX);
    // A full row plus a full column, less the pixel (600, 5) where they cross.
    EXPECT_EQ(count_set(), 640 + 480 - 1);

    cleardevice();
    bar(-50, -50, 20, 10);
    EXPECT_EQ(set_box(), (Box{0, 0, 20, 10}));
    EXPECT_EQ(count_set(), 21 * 11);
    cleardevice();
    // The corners are given in reverse and two of them are INT_MAX, so the bar has to be both
    // ordered and clipped before it is filled.
    bar(INT_MAX, INT_MAX, 630, 470);
    EXPECT_EQ(set_box(), (Box{630, 470, 639, 479}));
    cleardevice();
    bar(700, 10, 800, 20);
    bar(10, -20, 20, -10);
    EXPECT_EQ(count_set(), 0);

    circle(0, 0, 50);
    EXPECT_EQ(getpixel(50, 0), 15);
    EXPECT_EQ(getpixel(0, 50), 15);
    // From here on no pixels are checked. These calls push radii, depth, text size and positions
    // to extremes, and what counts is that they return and leave the state compared below
    // untouched.
    circle(639, 479, 65535);
    circle(INT_MAX, INT_MIN, 100);
    ellipse(320, 240, 0, 360, 65535, 3);
    bar3d(600, 5, 700, 50, 60000, 1);
    settextstyle(0, 0, 255);
    outtextxy(-300, 470, "\xDB\xDB\xDB");
    outtextxy(INT_MAX, INT_MIN, "\xDB");

    EXPECT_EQ(0, std::memcmp(text_before, machine().text, sizeof text_before));
    EXPECT_EQ(machine().gfx.cp_x, settings.cp_x);
    EXPECT_EQ(machine().gfx.result, settings.result);
    EXPECT_EQ(machine().gfx.color, settings.color);
}

TEST_F(Graphics, ShapesJustReachingTheScreenKeepTheirEdgePixel) {
    // A circle outside the screen whose outline touches an edge draws on that edge; a
    // glyph cut by the right edge sets no pixel beyond it (none wraps into the next row).
    struct Case {
        const char* what;
        int x, y;  // the circle's centre, radius 10
        int px, py;
    };
    // Each centre lies exactly one radius outside an edge, so a single extreme reaches it: 649 -
    // 10 = 639 on the right, 489 - 10 = 479 at the bottom.
    const Case circles[] = {
        {"above row 0", 100, -10, 100, 0},
        {"left of column 0", -10, 100, 0, 100},
        {"right of column 639", 649, 100, 639, 100},
        {"below row 479", 100, 489, 100, 479},
    };
    for (const Case& c : circles) {
        SCOPED_TRACE(c.what);
        cleardevice();
        circle(c.x, c.y, 10);
        EXPECT_EQ(getpixel(c.px, c.py), 15);
        // Only the outline's flat top (or side) lies on the screen, along that edge.
        const Box b = set_box();
        // px equals x only for the circles above and below the screen, whose visible part must lie
        // in one row; for those to the left and right it must lie in one column.
        EXPECT_TRUE(c.px == c.x ? b.y1 == c.py && b.y2 == c.py : b.x1 == c.px && b.x2 == c.px) << b;
    }
    for (uint16_t size : {1, 3}) {
        SCOPED_TRACE(size);
        cleardevice();
        settextstyle(0, 0, size);
        outtextxy(636, 100, "\xDB");  // the full block: 4 columns on the screen
        // At size 3 the block is 24 pixels wide, from 636 to 659, but only 636 to 639 are visible;
        // its height is uncut, rows 100 to 123, so 4 * 24 = 96 pixels are set.
        EXPECT_EQ(set_box(), (Box{636, 100, 639, 100 + 8 * size - 1}));
        EXPECT_EQ(count_set(), 4 * 8 * size);
    }
}

TEST_F(Graphics, BarFillsBothCornersInAnyOrder) {
    setfillstyle(1, 3);
    bar(30, 40, 10, 20);
    EXPECT_EQ(set_box(), (Box{10, 20, 30, 40}));
    EXPECT_TRUE(all_set(Box{10, 20, 30, 40}, 3));

    // Pattern 0 fills with colour 0 over what was there.
    setfillstyle(0, 3);
    bar(15, 25, 25, 35);
    EXPECT_TRUE(all_set(Box{15, 25, 25, 35}, 0));
    // The pixel just left of the erased area keeps the first bar's colour, so the second fill did
    // not spill over its corner.
    EXPECT_EQ(getpixel(14, 25), 3);
}

TEST_F(Graphics, Bar3dFillsOutlinesAndRecedesUpRight) {
    // The ammo box at (200, 200).
    setcolor(6);
    setfillstyle(1, 8);
    bar3d(170, 185, 230, 215, 11, 1);
    // The fill is checked one pixel inside the front face, because the outline in colour 6 covers
    // columns 170 and 230 and rows 185 and 215.
    EXPECT_TRUE(all_set(Box{171, 186, 229, 214}, 8));
    for (auto [x, y] : {std::pair{170, 185},
                        {230, 185},
                        {170, 215},
                        {230, 215},
                        {200, 185},
                        {200, 215},
                        {170, 200},
                        {230, 200}})
        EXPECT_EQ(getpixel(x, y), 6) << x << "," << y;
    // The depth faces rise 3/4 of the depth: 8 pixels for 11.
    EXPECT_EQ(getpixel(241, 177), 6);  // back top right
    EXPECT_EQ(getpixel(241, 207), 6);  // back bottom right
    EXPECT_EQ(getpixel(181, 177), 6);  // back top left
    EXPECT_EQ(getpixel(210, 177), 6);  // top face's back edge
    EXPECT_EQ(getpixel(242, 177), 0);
    EXPECT_EQ(getpixel(241, 176), 0);
    // The right side is 230 + 11 = 241 and the top is 185 - 8 = 177; the receding faces add
    // nothing to the left or below the front.
    EXPECT_EQ(set_box(), (Box{170, 177, 241, 215}));

    cleardevice();
    // With the last argument 0 the top face is left out. The corner at (241, 177) is still drawn
    // because it also belongs to the side face.
    bar3d(170, 185, 230, 215, 11, 0);
    EXPECT_EQ(getpixel(241, 177), 6);
    EXPECT_EQ(getpixel(210, 177), 0);
    EXPECT_EQ(getpixel(181, 177), 0);
}

TEST_F(Graphics, CircleTouchesItsExtremesWithoutGaps) {
    // 239 is the largest radius that fits around row 240, spanning rows 1 to 479. At radius 1 the
    // four extreme pixels alone must enclose the centre.
    for (uint16_t r : {1, 3, 15, 100, 239}) {
        cleardevice();
        setcolor(12);
        circle(320, 240, r);
        SCOPED_TRACE(r);
        EXPECT_EQ(set_box(), (Box{320 - r, 240 - r, 320 + r, 240 + r}));
        EXPECT_EQ(getpixel(320 + r, 240), 12);
        EXPECT_EQ(getpixel(320 - r, 240), 12);
        EXPECT_EQ(getpixel(320, 240 + r), 12);
        EXPECT_EQ(getpixel(320, 240 - r), 12);
        expect_closed_outline(320, 240);
    }
    cleardevice();
    circle(100, 100, 0);
    EXPECT_EQ(count_set(), 1);
}

TEST_F(Graphics, WholeEllipseTouchesItsExtremesWithoutGaps) {
    struct Case {
        uint16_t rx, ry;
    };
    // Very flat and very thin shapes are where an outline stepped along one axis only would leave
    // gaps; 5 by 5 covers equal radii.
    for (Case c : {Case{9, 30}, {30, 9}, {40, 1}, {1, 40}, {300, 3}, {5, 5}}) {
        cleardevice();
        ellipse(320, 240, 0, 360, c.rx, c.ry);
        SCOPED_TRACE(::testing::Message() << c.rx << "x" << c.ry);
        EXPECT_EQ(set_box(), (Box{320 - c.rx, 240 - c.ry, 320 + c.rx, 240 + c.ry}));
        for (auto [x, y] :
             {std::pair{320 + c.rx, 240}, {320 - c.rx, 240}, {320, 240 + c.ry}, {320, 240 - c.ry}})
            EXPECT_EQ(getpixel(x, y), 15) << x << "," << y;
        expect_closed_outline(320, 240);
    }
    cleardevice();
    ellipse(100, 100, 0, 360, 0, 4);
    // With a zero x radius the ellipse collapses to a vertical line, rows 96 to 104.
    EXPECT_EQ(count_set(), 9);
}

// Angles are in degrees with 0 at the east; 90 is north, which is the smaller y on the screen,
// then 180 west and 270 south. A start greater than the end runs on through 0.
TEST_F(Graphics, EllipseArcRunsCounterClockwiseFromStartToEnd) {
    const int cx = 320, cy = 240, rx = 50, ry = 30;
    struct Case {
        uint16_t start, end;
        bool east, north, west, south;
    };
    for (Case c : {Case{0, 90, true, true, false, false},
                   {90, 180, false, true, true, false},
                   {180, 360, true, false, true, true},  // the end is drawn too
                   {270, 90, true, true, false, true},   // through 0
                   {45, 135, false, true, false, false}}) {
        cleardevice();
        ellipse(cx, cy, c.start, c.end, rx, ry);
        SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end);
        // Each comparison works both ways: an extreme inside the arc has to be drawn, and one
        // outside it has to stay blank.
        EXPECT_EQ(getpixel(cx + rx, cy) != 0, c.east);
        EXPECT_EQ(getpixel(cx, cy - ry) != 0, c.north);
        EXPECT_EQ(getpixel(cx - rx, cy) != 0, c.west);
        EXPECT_EQ(getpixel(cx, cy + ry) != 0, c.south);
    }
    // A quarter arc is one unbroken run, all within its quadrant.
    cleardevice();
    ellipse(cx, cy, 0, 90, rx, ry);
    EXPECT_EQ(set_box(), (Box{cx, cy - ry, cx + rx, cy}));
    EXPECT_EQ(pieces(), 1);
}

// Two full blocks (219) make a solid 16x8 text box at size 1.
TEST_F(Graphics, TextBoxFollowsJustificationAndSize) {
    // The boxes below equal the text's extent only if glyph 219 (0xDB in the strings) fills its
    // whole 8x8 cell, so the test stops here if it does not.
    for (uint8_t row : FONT_8X8[219]) ASSERT_EQ(row, 0xFF) << "the full block glyph";
    struct Case {
        uint16_t h, v, size;
        Box box;
    };
    // The anchor is (100, 50). Horizontally 0 starts the text there, 1 centres it and 2 ends it
    // there; vertically 0 puts the bottom row there, 1 centres and 2 puts the top row there. At
    // size 4 the text is 64x32, so right and bottom give 100 - 63 = 37 and 50 - 31 = 19. Size 0
    // draws like size 1.
    for (Case c : {
             Case{0, 2, 1, {100, 50, 115, 57}},
             {1, 2, 1, {92, 50, 107, 57}},
             {2, 2, 1, {85, 50, 100, 57}},
             {0, 1, 1, {100, 46, 115, 53}},
             {0, 0, 1, {100, 43, 115, 50}},
             {1, 1, 1, {92, 46, 107, 53}},
             {0, 2, 0, {100, 50, 115, 57}},
             {0, 2, 4, {100, 50, 163, 81}},
             {1, 1, 4, {68, 34, 131, 65}},
             {2, 0, 4, {37, 19, 100, 50}},
         }) {
        cleardevice();
        settextstyle(0, 0, c.size);
        settextjustify(c.h, c.v);
        setcolor(14);
        moveto(1, 2);
        outtextxy(100, 50, "\xDB\xDB");
        SCOPED_TRACE(::testing::Message() << "h " << c.h << " v " << c.v << " size " << c.size);
        EXPECT_EQ(set_box(), c.box);
        EXPECT_TRUE(all_set(c.box, 14));
        // outtextxy takes its own coordinates and must not move the current position, unlike
        // outtext.
        EXPECT_EQ(machine().gfx.cp_x, 1);
        EXPECT_EQ(machine().gfx.cp_y, 2);
    }
}

TEST_F(Graphics, TextSetsOnlyGlyphPixels) {
    for (int r = 0; r < 8; ++r)
        ASSERT_EQ(FONT_8X8[220][r], r < 4 ? 0x00 : 0xFF) << "lower half block";
    setfillstyle(1, 4);
    bar(0, 0, 100, 100);
    setcolor(15);
    settextstyle(0, 0, 2);
    outtextxy(10, 10, "\xDC");
    // At size 2 each glyph row covers two screen rows. The empty upper half, rows 10 to 17, keeps
    // the bar's colour 4 because unset glyph pixels are not painted; the lower half, rows 18 to
    // 25, is drawn in 15.
    EXPECT_TRUE(all_set(Box{10, 10, 25, 17}, 4));
    EXPECT_TRUE(all_set(Box{10, 18, 25, 25}, 15));
}

TEST_F(Graphics, SettextjustifyIgnoresAnOutOfRangePair) {
    settextjustify(1, 1);
    // One bad value rejects the pair as a whole: the valid 0 beside each 3 must not be stored
    // either, so both settings stay at 1.
    settextjustify(3, 0);
    settextjustify(0, 3);
    EXPECT_EQ(machine().gfx.justify_h, 1);
    EXPECT_EQ(machine().gfx.justify_v, 1);
    settextstyle(0, 0, 0);
    // A size of 0 is stored as given; it is treated as 1 only when text is drawn or measured.
    EXPECT_EQ(machine().gfx.char_size, 0);
}

TEST_F(Graphics, OuttextAdvancesOnlyUnderLeftJustification) {
    settextstyle(0, 0, 0);
    moveto(10, 20);
    outtext("\xDB\xDB");
    // Size 0 still advances 8 pixels per character: 10 + 2 * 8 = 26, and the next call continues
    // from there to 34.
    EXPECT_EQ(machine().gfx.cp_x, 26);
    EXPECT_EQ(machine().gfx.cp_y, 20);
    outtext("\xDB");
    EXPECT_EQ(machine().gfx.cp_x, 34);
    EXPECT_EQ(set_box(), (Box{10, 20, 33, 27}));
    EXPECT_TRUE(all_set(set_box(), 15));

    settextstyle(0, 0, 3);
    outtext("\xDB");
    // The advance scales with the size: 34 + 8 * 3 = 58.
    EXPECT_EQ(machine().gfx.cp_x, 58);

    // Centred and right-justified text leaves the position alone, so repeated calls would draw at
    // the same anchor.
    for (uint16_t h : {1, 2}) {
        settextjustify(h, 2);
        moveto(300, 300);
        outtext("\xDB\xDB");
        EXPECT_EQ(machine().gfx.cp_x, 300) << h;
        EXPECT_EQ(machine().gfx.cp_y, 300) << h;
    }
}

TEST_F(Graphics, VerticalTextReadsUpwards) {
    // Full block over lower half block, turned: the lower half block becomes a right half.
    settextstyle(0, 1, 1);
    // The first character ends up at the bottom, in rows 108 to 115, with the second above it in
    // rows 100 to 107. The quarter turn is counter-clockwise, so a glyph's lower half lands in the
    // right-hand columns, 104 to 107.
    outtextxy(100, 100, "\xDC\xDB");
    EXPECT_EQ(set_box(), (Box{100, 100, 107, 115}));
    EXPECT_TRUE(all_set(Box{100, 100, 107, 107}, 15));
    EXPECT_TRUE(all_set(Box{100, 108, 103, 115}, 0));
    EXPECT_TRUE(all_set(Box{104, 108, 107, 115}, 15));
}

}  // namespace
