// Targets: random placement, the two pictures, and the hit zones against the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "game/game_state.h"
#include "game/targets.h"
#include "mouse/mouse.h"
#include "platform/console.h"
#include "platform/devices/scripted/scripted_device.h"
#include "platform/graphics.h"
#include "platform/machine/machine.h"
#include "tests/support/test_support.h"

namespace {

// Counts the mouse queries (each one takes in the device's events once) and can move the
// pointer right before a given query.
class CountingDevice : public ScriptedDevice {
   public:
    // Goes up when poll answers that no event is left, which is what ends a query, and not at each
    // call of poll. It is also the index into path.
    int queries = 0;
    std::vector<std::pair<int, int>> path;  // the pointer at query 0, 1, 2, ...

    // Scripted events go first, then at most one pointer move from path, then false to end the
    // query. With path {200,150}, {150,150}, the first query sees the pointer at x 200 and the
    // second at x 150. Past the end of path nothing is added and the pointer stays where it was
    // last put.
    bool poll(DeviceEvent& ev) override {
        if (ScriptedDevice::poll(ev)) return true;
        if (!moved_ && queries < static_cast<int>(path.size())) {
            ev = DeviceEvent{};
            ev.type = DeviceEvent::Type::POINTER;
            ev.x = static_cast<int16_t>(path[queries].first);
            ev.y = static_cast<int16_t>(path[queries].second);
            moved_ = true;
            return true;
        }
        moved_ = false;
        ++queries;
        return false;
    }

   private:
    // True from the move handed out for this query until the query ends. Without it poll would
    // give the same move again and again, since queries does not advance until poll returns false.
    bool moved_ = false;
};

class Targets : public ::testing::Test {
   protected:
    // The order matters: the machine must be powered on and the device installed before graphics
    // and mouse start, because they use both.
    void SetUp() override {
        reset_program_state();
        machine_power_on();
        set_device(&dev);
        start_graphics_and_mouse();
    }

    // The event carries the device's present time, so it is already due when the next mouse query
    // asks.
    void point_at(int x, int y) { dev.pointer_at(dev.now_ms(), x, y); }

    CountingDevice dev;
};

// The framebuffer is indexed by row first, and nothing checks the range: callers must keep x and y
// on the screen.
uint8_t px(int x, int y) {
    return machine().fb[y][x];
}

// Starts inside out, so the first pixel found sets all four sides. On an empty screen it stays
// that way, with x1 greater than x2.
struct Extent {
    int x1 = INT_MAX;
    int y1 = INT_MAX;
    int x2 = INT_MIN;
    int y2 = INT_MIN;
};

// Whatever is not colour 0 counts as drawn, so the screen has to be clear beforehand and anything
// drawn in colour 0 goes unseen.
Extent drawn_extent() {
    Extent e;
    for (int y = 0; y < SCREEN_H; ++y) {
        for (int x = 0; x < SCREEN_W; ++x) {
            if (px(x, y) == 0) continue;
            e.x1 = std::min(e.x1, x);
            e.y1 = std::min(e.y1, y);
            e.x2 = std::max(e.x2, x);
            e.y2 = std::max(e.y2, y);
        }
    }
    return e;
}

// Both corners belong to the rectangle.
bool any_of_colour(int x1, int y1, int x2, int y2, uint8_t colour) {
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (px(x, y) == colour) return true;
    return false;
}

TEST_F(Targets, PlacementsStayInTheirBandsAndGiveEveryStayLimit) {
    struct Case {
        const char* kind;
        void (*place)(uint16_t&, uint16_t&, uint8_t&);
        int y_low, y_high;        // accepted band
        int stay_low, stay_high;  // every stay limit in between, and nothing else
    };
    const Case cases[] = {
        {"man", place_man, 151, 329, 47, 63},
        {"box", place_box, 71, 409, 16, 24},
    };
    // A fixed seed makes the 5000 placements the same in every run, so reaching the exact bounds
    // below does not depend on luck from one run to the next.
    dev.time_of_day = 4711;
    randomize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        int x_min = INT_MAX, x_max = INT_MIN, y_min = INT_MAX, y_max = INT_MIN;
        std::set<int> stays;
        // x has 539 accepted values, 51 to 589, so each comes up about nine times in 5000 draws,
        // enough for both ends to appear.
        for (int i = 0; i < 5000; ++i) {
            uint16_t x = 0, y = 0;
            uint8_t stay = 0;
            c.place(x, y, stay);
            x_min = std::min<int>(x_min, x);
            x_max = std::max<int>(x_max, x);
            y_min = std::min<int>(y_min, y);
            y_max = std::max<int>(y_max, y);
            stays.insert(stay);
        }
        // Many draws reach the accepted bounds, never the rejected ones beside them.
        EXPECT_EQ(x_min, 51);
        EXPECT_EQ(x_max, 589);
        EXPECT_EQ(y_min, c.y_low);
        EXPECT_EQ(y_max, c.y_high);
        // Comparing whole sets catches a limit that never comes up as well as one outside the
        // range. For the man the limits are 55 - 8 = 47 to 55 + 8 = 63, for the box 20 - 4 = 16 to
        // 20 + 4 = 24.
        std::set<int> expected;
        for (int s = c.stay_low; s <= c.stay_high; ++s) expected.insert(s);
        EXPECT_EQ(stays, expected);
    }
}

// The stay limit follows the random source's draws: after the point, the sign, then the
// magnitude; the base minus the magnitude when the sign is 1, else plus. The same seed is
// drawn again here in that order to see which sign and magnitude each placement drew.
TEST_F(Targets, TheStayLimitIsTheBaseMinusTheMagnitudeWhenTheSignIs1ElsePlus) {
    struct Case {
        const char* kind;
        void (*place)(uint16_t&, uint16_t&, uint8_t&);
        uint16_t y_low, y_high;  // y rejected at or beyond these
        // The magnitude runs from 0 to one less than this.
        uint16_t spread;
        int base;
    };
    const Case cases[] = {
        {"man", place_man, 150, 330, 9, 55},
        {"box", place_box, 70, 410, 5, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        constexpr int PLACEMENTS = 200;
        dev.time_of_day = 2024;
        randomize();
        std::vector<int> stays;
        for (int i = 0; i < PLACEMENTS; ++i) {
            uint16_t x = 0, y = 0;
            uint8_t stay = 0;
            c.place(x, y, stay);
            stays.push_back(stay);
        }
        // Seeding again with the same time of day restarts the same sequence. The replay stays in
        // step only while a placement draws exactly these numbers in this order; one more draw in
        // place_man or place_box would shift all that follow.
        randomize();
        bool signs_seen[2] = {};
        for (int i = 0; i < PLACEMENTS; ++i) {
            uint16_t x = 0, y = 0;
            // A rejected point costs two draws: x and y are both drawn again, even if only one of
            // them was out of bounds.
            do {
                x = random(640);
                y = random(480);
            } while (x <= 50 || x >= 590 || y <= c.y_low || y >= c.y_high);
            const uint16_t sign = random(2);
            const int magnitude = random(c.spread);
            // A magnitude of 0 gives the base under either sign and proves nothing, so only larger
            // ones count. For the man, magnitude 3 gives 52 with sign 1 and 58 with sign 0.
            signs_seen[sign] = signs_seen[sign] || magnitude > 0;
            ASSERT_EQ(stays[i], sign == 1 ? c.base - magnitude : c.base + magnitude)
                << "placement " << i << ": sign " << sign << ", magnitude " << magnitude;
        }
        EXPECT_TRUE(signs_seen[0] && signs_seen[1]);
    }
}

TEST_F(Targets, PlaceDrawsTheTargetAtThePointItReturns) {
    dev.time_of_day = 99;
    randomize();
    uint16_t x = 0, y = 0;
    uint8_t stay = 0;
    place_man(x, y, stay);
    // Accepted points start at x 51 and y 151 for the man and y 71 for the box, so these offsets
    // stay on the screen wherever the target lands.
    EXPECT_EQ(px(x - 5, y - 70), 1);  // an eye
    cleardevice();
    // Overwrites x, y and stay with a new placement, so the check below follows the box's own
    // point and not the man's.
    place_box(x, y, stay);
    EXPECT_EQ(px(x - 30, y), 6);  // the front face's left edge
}

TEST_F(Targets, ManPicture) {
    const int x = 300, y = 200;
    draw_man(x, y);
    struct Pixel {
        const char* what;
        int dx, dy;
        uint8_t colour;
    };
    const Pixel pixels[] = {
        {"top of the head", 0, -85, 12},
        {"side of the head", -15, -70, 12},
        {"left eye", -5, -70, 1},
        {"right eye", 5, -70, 1},
        {"nose", 0, -72, 4},
        {"mouth, left end", -7, -65, 4},
        {"mouth, right end", 7, -65, 4},
        {"body, left", -9, -25, 2},
        {"body, right", 9, -25, 2},
        {"body, bottom", 0, 5, 2},
        {"body, top", 0, -55, 2},
        {"left hand", -15, -20, 12},
        {"left foot", -15, 40, 12},
        {"right foot", 15, 40, 12},
        {"hand circle, outer", 18, -20, 8},
        {"inside the body: no fill", 0, -25, 0},
        {"inside the head: no fill", 0, -80, 0},
    };
    for (const Pixel& p : pixels) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(px(x + p.dx, y + p.dy), p.colour);
    }
    // With the man at (300, 200) the drawing spans x 285 to 318 and y 115 to 240. The hand circle
    // makes the right side reach further than the left, and the feet set the bottom.
    Extent e = drawn_extent();
    EXPECT_EQ(e.x1, x - 15);
    EXPECT_EQ(e.x2, x + 18);
    EXPECT_EQ(e.y1, y - 85);
    EXPECT_EQ(e.y2, y + 40);
    EXPECT_EQ(machine().gfx.color, 8);  // the death message's colour
}

TEST_F(Targets, BoxPicture) {
    const int x = 300, y = 200;
    draw_box(x, y);
    EXPECT_EQ(px(x - 30, y), 6);
    EXPECT_EQ(px(x + 30, y), 6);
    EXPECT_EQ(px(x, y - 15), 6);
    EXPECT_EQ(px(x, y + 15), 6);
    EXPECT_EQ(px(x - 29, y + 14), 8);  // the face is filled dark grey
    // Only some pixel of the caption's colour is asked for, so the test does not depend on the
    // shapes of the letters.
    EXPECT_TRUE(any_of_colour(x - 24, y - 4, x + 24, y + 4, 7)) << "caption";
    EXPECT_TRUE(any_of_colour(x + 31, y - 26, x + 41, y - 16, 6)) << "depth, upper right";
    // The caption stays on the face; nothing of the box is below or left of the face.
    Extent e = drawn_extent();
    // The left and bottom sides belong to the front face alone. The depth goes up and to the
    // right, so those two sides are not compared with the face.
    EXPECT_EQ(e.x1, x - 30);
    EXPECT_EQ(e.y2, y + 15);
    // The drawing settings draw_box leaves set, which whatever draws next starts from.
    EXPECT_EQ(machine().gfx.color, 7);
    EXPECT_EQ(machine().gfx.justify_h, 1);
    EXPECT_EQ(machine().gfx.justify_v, 1);
    EXPECT_EQ(machine().gfx.char_size, 1);
}

// The man's zone is x - 9 to x + 9 and y - 87 to y + 5, narrower than his picture, so feet, hand
// circle and the sides of his head do not count. The box's zone is its front face, 30 to each side
// and 15 up and down. Placed targets never wrap: the least bounds are 51 - 30 = 21 across, 151 -
// 87 = 64 down for the man and 71 - 15 = 56 for the box.
TEST_F(Targets, ZonesAreInclusiveAndUnsigned) {
    struct Case {
        const char* what;
        Zone zone;
        int px, py;
        bool inside;
    };
    const Case cases[] = {
        {"man: top left corner", man_zone(300, 200), 291, 113, true},
        {"man: bottom right corner", man_zone(300, 200), 309, 205, true},
        {"man: left of the zone", man_zone(300, 200), 290, 150, false},
        {"man: right of the zone", man_zone(300, 200), 310, 150, false},
        {"man: above the zone", man_zone(300, 200), 300, 112, false},
        {"man: below the zone", man_zone(300, 200), 300, 206, false},
        {"man: on his foot", man_zone(300, 200), 285, 240, false},
        {"man: on his hand circle", man_zone(300, 200), 318, 180, false},
        {"man: side of his head", man_zone(300, 200), 285, 130, false},
        {"man at the lowest y: top of the zone", man_zone(300, 151), 300, 64, true},
        {"man at the lowest y: above it", man_zone(300, 151), 300, 63, false},
        {"box at x 51: left of the zone", box_zone(51, 100), 21, 85, true},
        {"box at x 51: one further left", box_zone(51, 100), 20, 100, false},
        {"box: bottom right corner", box_zone(51, 100), 81, 115, true},
        {"box: right of the zone", box_zone(51, 100), 82, 100, false},
        {"box: above the zone", box_zone(51, 100), 51, 84, false},
        {"box: below the zone", box_zone(51, 100), 51, 116, false},
        {"box: on its depth", box_zone(300, 200), 335, 180, false},
        // Bounds that wrap below 0 become huge: no pointer is ever right of them.
        {"box wrapped past 0", box_zone(5, 5), 10, 10, false},
        {"man wrapped past 0", man_zone(0, 0), 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        point_at(c.px, c.py);
        EXPECT_EQ(pointer_in_zone(c.zone), c.inside);
    }
}

// The bounds are tested in the order left, right, top, bottom, with one mouse query for each, so
// the count tells which bound failed; a hit always takes four.
TEST_F(Targets, PointerTestReadsEachBoundAfreshAndStopsAtTheFirstThatFails) {
    const Zone zone = box_zone(150, 150);  // x 120..180, y 135..165
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> path;
        bool inside;
        int queries;
    };
    // In the sixth row x 200 passes the left bound and x 150, read afresh, passes the right one,
    // so it is a hit although the first reading lay outside. In the last row the third reading, y
    // 100, falls short of 135 and ends the test after three queries.
    const Case cases[] = {
        {"left of it", {{100, 150}}, false, 1},
        {"right of it", {{200, 150}}, false, 2},
        {"above it", {{150, 100}}, false, 3},
        {"below it", {{150, 200}}, false, 4},
        {"inside", {{150, 150}}, true, 4},
        // Each bound is held against its own reading, wherever the pointer was before.
        {"right of it, then in before the second reading", {{200, 150}, {150, 150}}, true, 4},
        {"in, then above before the first y", {{150, 150}, {150, 150}, {150, 100}}, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dev.path = c.path;
        // Path is indexed by this count, so each case has to start again from 0.
        dev.queries = 0;
        EXPECT_EQ(pointer_in_zone(zone), c.inside);
        EXPECT_EQ(dev.queries, c.queries);
    }
}

}  // namespace
