// A picture that the program wipes before any wait has shown it (at the fastest level the
// man fires in the cycle he is placed, and the death screen's cleardevice comes a fraction
// of a millisecond after him) is shown at the next wait for the player, for at least 50 ms,
// before the picture of the moment. What the device was given is read back from the
// scripted device's screen at every present.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "game/game_loop.h"
#include "game/game_state.h"
#include "platform/console.h"
#include "platform/devices/scripted/scripted_device.h"
#include "platform/graphics.h"
#include "platform/machine/compose.h"
#include "platform/machine/machine.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t GREEN = 0x00AA00;
constexpr uint32_t RED = 0xAA0000;
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint64_t SHOWN_AT_LEAST_US = 50000;

uint32_t at(const ScriptedDevice& dev, int x, int y) {
    return dev.screen[static_cast<size_t>(y) * SCREEN_W + static_cast<size_t>(x)];
}

int count(const ScriptedDevice& dev, uint32_t c, int x1, int y1, int x2, int y2) {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) n += at(dev, x, y) == c ? 1 : 0;
    return n;
}

// One present the device showed: when, and what the screen held after it.
struct Shown {
    uint64_t at_us = 0;
    bool target = false;  // the small fixture's green block, or the game's man with the status line
    bool red = false;     // a red background: the death screen
    bool cursor = false;  // the arrow's body with its tip at (400, 100)
    bool kept = false;    // all of the screen is the picture as it was before the wipe
};

bool screen_is_composed_picture(const ScriptedDevice& dev) {
    std::vector<uint32_t> now(static_cast<size_t>(SCREEN_W) * SCREEN_H);
    compose(now.data(), Rect{0, 0, SCREEN_W, SCREEN_H});
    return now == dev.screen;
}

// From the first present at or after `from_us` that shows the target, how long it stays
// before a present takes it away; 0 when none shows it.
uint64_t target_shown_for(const std::vector<Shown>& log, uint64_t from_us) {
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].at_us < from_us || !log[i].target) continue;
        for (size_t j = i + 1; j < log.size(); ++j)
            if (!log[j].target) return log[j].at_us - log[i].at_us;
        return UINT64_MAX;
    }
    return 0;
}

// Presents that cost virtual time in proportion to their area, as a window's do, so that a
// large frame that does not fit a short delay goes out in parts.
class CostlyDevice : public ScriptedDevice {
   public:
    static constexpr uint64_t PIXELS_PER_US = 100;

    bool present(const uint32_t* rgb, const Rect* rects, int count) override {
        int area = count == 0 ? SCREEN_W * SCREEN_H : 0;
        for (int i = 0; i < count; ++i) area += rects[i].w * rects[i].h;
        cost_ += static_cast<uint64_t>(area) / PIXELS_PER_US;
        return ScriptedDevice::present(rgb, rects, count);
    }
    uint64_t now_us() override { return ScriptedDevice::now_us() + cost_; }
    void wait(uint64_t deadline_us) override {
        ScriptedDevice::wait(deadline_us > cost_ ? deadline_us - cost_ : 0);
    }

   private:
    uint64_t cost_ = 0;
};

class UnseenPicture : public testing::Test {
   protected:
    void SetUp() override {
        machine_power_on();
        set_device(&dev);
        dev.on_present = [this](bool shown) {
            // A window that lost a frame may show anything.
            if (!shown) {
                std::fill(dev.screen.begin(), dev.screen.end(), 0xDEADBEEF);
                return;
            }
            log.push_back(Shown{dev.now_us(), at(dev, 215, 250) == GREEN, at(dev, 8, 470) == RED,
                                at(dev, 401, 101) == WHITE, dev.screen == kept});
        };
        start_graphics_and_mouse();
        delay(50);
    }

    CostlyDevice dev;
    std::vector<Shown> log;
    std::vector<uint32_t> kept;
};

// The game's pattern in small: a target drawn, the screen wiped and the death screen drawn
// at once, then a wait for a key.
TEST_F(UnseenPicture, AWipedPictureIsShownAtTheNextWaitForAKeyUnlessItWasSeenOrAnswered) {
    struct Case {
        std::string what;
        void (*before_wipe)();  // between drawing the target and the wipe
        void (*wipe)();
        void (*after_wipe)();  // between the death screen's drawing and readkey
        bool key_waiting;
        bool shown_again;  // the target comes (back) to the screen at readkey
    };
    auto nothing = [] {};
    auto clear = [] { cleardevice(); };
    const Case cases[] = {
        {"cleardevice", nothing, clear, nothing, false, true},
        {"a bar over the whole screen", nothing,
         [] {
             setfillstyle(1, 4);
             bar(0, 0, SCREEN_W - 1, SCREEN_H - 1);
         },
         nothing, false, true},
        {"a new background colour, then cleardevice", nothing,
         [] {
             setbkcolor(4);
             cleardevice();
         },
         nothing, false, true},
        {"a bar short of the whole screen is no wipe", nothing,
         [] {
             setfillstyle(1, 4);
             bar(0, 0, SCREEN_W - 1, SCREEN_H - 2);
         },
         nothing, false, false},
        {"a key already waiting", nothing, clear, nothing, true, false},
        {"the target shown by a delay before the wipe", [] { delay(20); }, clear, nothing, false,
         false},
        {"a delay before the wipe sends only the top of a large drawing",
         [] {
             setfillstyle(1, 3);
             bar(0, 0, SCREEN_W - 1, 150);
             delay(1);
         },
         clear, nothing, false, true},
        {"the wiped screen shown by a delay after it", nothing, clear, [] { delay(20); }, false,
         false},
        {"every frame of a delay after it lost", nothing, clear,
         [] {
             ScriptedDevice& d = static_cast<ScriptedDevice&>(device());
             d.lose_presents = 1000;
             delay(20);
             d.lose_presents = 0;
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setbkcolor(0);
        cleardevice();
        delay(20);
        log.clear();
        setfillstyle(1, 2);
        bar(200, 200, 229, 299);
        c.before_wipe();
        kept.assign(static_cast<size_t>(SCREEN_W) * SCREEN_H, 0);
        compose(kept.data(), Rect{0, 0, SCREEN_W, SCREEN_H});
        c.wipe();
        setbkcolor(4);
        setcolor(8);
        outtextxy(300, 240, "Prohral jsi");
        c.after_wipe();
        const uint64_t asked = dev.now_us();
        dev.key_at(dev.now_ms() + (c.key_waiting ? 0 : 1000), 'k');
        EXPECT_EQ(readkey(), 'k');
        const uint64_t shown = target_shown_for(log, asked);
        if (c.shown_again) {
            EXPECT_GE(shown, SHOWN_AT_LEAST_US);
            bool kept_whole = false;
            for (const Shown& f : log) kept_whole = kept_whole || f.kept;
            EXPECT_TRUE(kept_whole) << "the kept picture, all of it, on the screen";
            EXPECT_LT(shown, UINT64_MAX) << "the death screen followed";
            EXPECT_TRUE(log.back().red);
        } else {
            EXPECT_EQ(shown, 0u) << "the target came (back) to the screen";
        }
        if (c.key_waiting) {
            EXPECT_EQ(dev.now_us(), asked) << "a key waiting is taken at once";
        }
        delay(20);
        EXPECT_TRUE(screen_is_composed_picture(dev));
    }
}

// While the kept picture is on the screen the cursor follows the pointer over it, also where
// the pointer moved between the wipe and the wait; a key that comes meanwhile waits out the
// moment, and readkey returns with the picture of the moment on the screen.
TEST_F(UnseenPicture, TheCursorMovesOverTheKeptPictureAndAKeyMeanwhileWaitsItsTime) {
    struct Case {
        const char* what;
        bool before_the_wait;  // the pointer moves before readkey, taken in by a poll
    };
    const Case cases[] = {{"the pointer moving during the wait", false},
                          {"the pointer moved between the wipe and the wait", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dev.pointer_at(dev.now_ms(), 100, 400);
        setbkcolor(0);
        cleardevice();
        delay(20);
        log.clear();
        setfillstyle(1, 2);
        bar(200, 200, 229, 299);
        cleardevice();
        setbkcolor(4);
        if (c.before_the_wait) {
            dev.pointer_at(dev.now_ms(), 400, 100);
            keypressed();
            ASSERT_EQ(machine().mouse.x, 400);
        } else {
            dev.pointer_at(dev.now_ms() + 10, 400, 100);
        }
        const uint64_t asked = dev.now_us();
        dev.key_at(dev.now_ms() + 20, 'k');
        EXPECT_EQ(readkey(), 'k');
        EXPECT_GE(dev.now_us() - asked, SHOWN_AT_LEAST_US);
        EXPECT_TRUE(screen_is_composed_picture(dev))
            << "the picture of the moment when readkey returns";
        bool cursor_over_kept = false;
        for (const Shown& f : log)
            if (f.target && f.cursor && f.at_us < asked + SHOWN_AT_LEAST_US)
                cursor_over_kept = true;
        EXPECT_TRUE(cursor_over_kept) << "the cursor stood still over the kept picture";
    }
}

// The whole game at the fastest level, keys only: every man fires in the cycle he is
// placed, and every death screen comes after the status line and the man were on the
// screen for at least 50 ms.
TEST(UnseenPictureInTheGame, AtTheFastestLevelEveryManIsSeenBeforeHisDeathScreen) {
    TempDir dir;
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        ScriptedDevice dev;
        dev.time_of_day = seed;
        for (uint64_t t = 300; t < 100000; t += 300) dev.key_at(t, 'x');
        std::vector<Shown> log;
        dev.on_present = [&](bool shown) {
            if (!shown) return;
            const bool status = count(dev, WHITE, 520, 20, 575, 47) > 40;
            const bool man = count(dev, GREEN, 0, 50, SCREEN_W - 1, SCREEN_H - 1) > 0;
            log.push_back(Shown{dev.now_us(), status && man, at(dev, 8, 470) == RED});
        };
        reset_program_state();
        machine_power_on();
        set_device(&dev);
        start_graphics_and_mouse();
        game.difficulty = 1;
        play_game(game.score);
        EXPECT_EQ(game.lives, 0);

        int deaths = 0;
        for (size_t i = 1; i < log.size(); ++i) {
            if (!log[i].red || log[i - 1].red) continue;
            ++deaths;
            SCOPED_TRACE("death " + std::to_string(deaths));
            ASSERT_TRUE(log[i - 1].target) << "the man was not on the screen before it";
            size_t first = i - 1;
            while (first > 0 && log[first - 1].target) --first;
            EXPECT_GE(log[i].at_us - log[first].at_us, SHOWN_AT_LEAST_US);
        }
        EXPECT_EQ(deaths, 3);
    }
}

}  // namespace
