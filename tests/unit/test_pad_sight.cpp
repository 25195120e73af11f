// The game pads' rule, as every host's pads follow it: the stick's speed, the buttons and
// keys, buttons held when a pad comes, and pads that together or with nonsense would move
// the sight faster than one pad may.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/devices/pad_sight.h"

namespace {

// What the pads did, as the PC would see it.
struct Seen : PadOutput {
    int x = -1;
    int y = -1;
    int buttons = 0;
    std::string keys;
    void pad_pointer(int px, int py) override {
        x = px;
        y = py;
    }
    void pad_buttons(uint16_t b) override { buttons = b; }
    void pad_key(char ch) override { keys += ch; }
};

uint32_t bit(int button) {
    return uint32_t{1} << button;
}

// The stick's rule: nothing in the dead zone, a full stroke crosses the screen in a
// second, growing in between, the same either way.
TEST(PadSight, StickSpeedGrowsWithTheDeflectionToAScreenASecond) {
    EXPECT_EQ(stick_speed(0, 640), 0);
    EXPECT_EQ(stick_speed(7000, 640), 0);
    EXPECT_EQ(stick_speed(-7000, 640), 0);
    EXPECT_DOUBLE_EQ(stick_speed(32767, 640), 640);
    EXPECT_DOUBLE_EQ(stick_speed(-32768, 640), -640);
    EXPECT_DOUBLE_EQ(stick_speed(32767, 480), 480);
    double last = 0;
    for (int v = 8000; v <= 32767; v += 500) {
        const double s = stick_speed(v, 640);
        EXPECT_GE(s, last) << v;
        EXPECT_LE(s, 640) << v;
        EXPECT_DOUBLE_EQ(stick_speed(-v, 640), -s) << v;
        last = s;
    }
    EXPECT_LT(stick_speed(20000, 640), 320);
}

// Each button pressed alone on a fresh pad: the PC's buttons it holds and the key it types.
TEST(PadSight, EachButtonIsAMouseButtonOrAKey) {
    const struct {
        int button;
        int buttons;
        const char* keys;
    } cases[] = {
        {PAD_A, 1, ""},     {PAD_B, 2, ""},   {PAD_X, 2, ""},   {PAD_START, 0, " "},
        {PAD_BACK, 0, "q"}, {PAD_LB, 0, "1"}, {PAD_RB, 0, "2"}, {PAD_LT, 0, "3"},
        {PAD_RT, 0, "4"},   {PAD_Y, 0, "5"},  {PAD_UP, 0, ""},  {PAD_RIGHT, 0, ""},
    };
    for (const auto& c : cases) {
        Seen seen;
        PadSight sight(seen);
        sight.arrive(7, 0);
        sight.press(7, c.button, true, 1'000'000);
        EXPECT_EQ(seen.buttons, c.buttons) << c.button;
        EXPECT_EQ(seen.keys, c.keys) << c.button;
        sight.press(7, c.button, false, 1'010'000);
        EXPECT_EQ(seen.buttons, 0) << c.button;
    }
}

// What a pad holds as it comes does nothing, whether the host sends events or states,
// until it is let go and pressed again; a pad that goes lets its buttons go.
TEST(PadSight, ButtonsHeldAtArrivalCountOnlyOnceLetGo) {
    for (const bool states : {false, true}) {
        Seen seen;
        PadSight sight(seen);
        const uint32_t held = bit(PAD_A) | bit(PAD_START) | bit(PAD_RIGHT);
        sight.arrive(1, held);
        uint64_t t = 1'000'000;
        auto set = [&](int button, bool down) {
            t += 100'000;
            if (states)
                sight.hold(1, down ? held | bit(button) : held & ~bit(button), t);
            else
                sight.press(1, button, down, t);
        };
        sight.step(t, 100, 100);
        // The host tells again what is held (SDL may send the presses after the pad).
        for (int i = 0; i < 10; ++i) {
            t += 100'000;
            if (states)
                sight.hold(1, held, t);
            else
                for (const int button : {PAD_A, PAD_START, PAD_RIGHT})
                    sight.press(1, button, true, t);
            sight.step(t, 100, 100);
        }
        EXPECT_EQ(seen.buttons, 0) << states;
        EXPECT_EQ(seen.keys, "") << states;
        EXPECT_EQ(seen.x, -1) << "the held d-pad moved the sight; states " << states;
        set(PAD_A, false);
        set(PAD_A, true);
        EXPECT_EQ(seen.buttons, 1) << states;
        // A pad that goes lets go only what it held itself.
        sight.arrive(2, 0);
        sight.press(2, PAD_A, true, t);
        sight.leave(1);
        EXPECT_EQ(seen.buttons, 1) << states;
        sight.leave(2);
        EXPECT_EQ(seen.buttons, 0) << states;
    }
}

// However many pads push their sticks and however they send it, the sight moves no faster
// than one stick at its stop: a thousand pads' worth of events in one moment, a stall of
// the game, and every axis at its limit.
TEST(PadSight, NoPadsNorNonsenseMoveTheSightFasterThanOneStick) {
    const struct {
        const char* what;
        int pads;
        int events_a_step;  // stick and button events sent before each step
        uint64_t step_us;
        int value;
        int most_x;  // the furthest right the sight may be after half a second from 0
    } cases[] = {
        {"one pad at the stop", 1, 1, 10'000, 32767, 321},
        {"four pads at the stop", 4, 1, 10'000, 32767, 321},
        {"a thousand events a step", 2, 1000, 10'000, 32767, 321},
        {"a step a millisecond", 1, 1, 1'000, 32767, 321},
        {"a stall of the game", 1, 1, 500'000, 32767, 33},
        {"half way", 1, 1, 10'000, 8000 + (32767 - 8000) / 2, 81},
    };
    for (const auto& c : cases) {
        Seen seen;
        PadSight sight(seen);
        for (int p = 0; p < c.pads; ++p) sight.arrive(p, 0);
        uint64_t t = 1'000'000;
        sight.step(t, 0, 0);
        int keys = 0;
        for (uint64_t end = t + 500'000; t < end;) {
            t += c.step_us;
            for (int e = 0; e < c.events_a_step; ++e)
                for (int p = 0; p < c.pads; ++p) {
                    sight.stick(p, PAD_STICK_X, e % 2 == 0 ? c.value : 40000);
                    sight.stick(p, PAD_STICK_Y, -40000);
                    sight.press(p, PAD_START, e % 2 == 0, t);
                    sight.press(p, PAD_RIGHT, e % 2 == 0, t);
                }
            sight.step(t, seen.x < 0 ? 0 : seen.x, seen.y < 0 ? 0 : seen.y);
            keys = static_cast<int>(seen.keys.size());
        }
        EXPECT_GE(seen.x, c.most_x - 9) << c.what;
        EXPECT_LE(seen.x, c.most_x) << c.what;
        EXPECT_EQ(seen.y, 0) << c.what;
        // Start types a space at most every 50 ms, pads together: once for each pad.
        EXPECT_LE(keys, c.pads * 11) << c.what;
    }
}

}  // namespace
