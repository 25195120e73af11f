// Delays, the keyboard buffer, busy waits and frame pacing on the scripted clock, and the
// random source.
#include <gtest/gtest.h>

#include <vector>

#include "mouse/mouse.h"
#include "platform/console.h"
#include "platform/devices/scripted/scripted_device.h"
#include "platform/machine/machine.h"
#include "tests/support/test_support.h"

namespace {

class TimingTest : public testing::Test {
   protected:
    void SetUp() override {
        machine_power_on();
        set_device(&dev);
    }

    ScriptedDevice dev;
};

TEST_F(TimingTest, DelayAdvancesTheClockExactlyAndIsRecorded) {
    delay(630);
    EXPECT_EQ(dev.now_us(), 630000u);
    delay(0);
    EXPECT_EQ(dev.now_us(), 630000u);
    delay(65535);
    EXPECT_EQ(dev.now_us(), 630000u + 65535000u);
    EXPECT_EQ(dev.delays, (std::vector<uint16_t>{630, 0, 65535}));
}

TEST_F(TimingTest, DelayTakesInInputWhileItWaits) {
    dev.pointer_at(100, 700, -5);
    dev.buttons_at(200, 3);
    delay(300);
    EXPECT_EQ(machine().mouse.x, 639);
    EXPECT_EQ(machine().mouse.y, 0);
    EXPECT_EQ(machine().mouse.buttons, 3);
    EXPECT_EQ(dev.now_ms(), 300u);
    // Clamped to the screen at its other corner too.
    dev.pointer_at(400, -5, 700);
    delay(200);
    EXPECT_EQ(machine().mouse.x, 0);
    EXPECT_EQ(machine().mouse.y, 479);
}

TEST_F(TimingTest, KeypressedLeavesTheKeyForReadkey) {
    dev.key_at(0, 'a');
    EXPECT_TRUE(keypressed());
    EXPECT_TRUE(keypressed());
    EXPECT_EQ(readkey(), 'a');
    EXPECT_FALSE(keypressed());
}

TEST_F(TimingTest, ExtendedKeyGivesZeroThenItsScanCode) {
    dev.key_at(0, 0, 72);
    dev.key_at(0, 'x');
    EXPECT_EQ(readkey(), 0);
    EXPECT_TRUE(keypressed());
    EXPECT_EQ(readkey(), 72);
    EXPECT_EQ(readkey(), 'x');
}

TEST_F(TimingTest, KeyboardBufferHolds15KeysAndDropsTheRest) {
    for (int i = 0; i < 16; ++i) dev.key_at(0, static_cast<uint8_t>('a' + i));
    delay(1);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(readkey(), 'a' + i);
    EXPECT_FALSE(keypressed());
    // Room again once keys are taken.
    dev.key_at(5, 'z');
    EXPECT_EQ(readkey(), 'z');
}

TEST_F(TimingTest, ReadkeyWaitsForAScriptedKey) {
    dev.key_at(300, 'k');
    EXPECT_EQ(readkey(), 'k');
    EXPECT_EQ(dev.now_ms(), 300u);
}

TEST_F(TimingTest, BusyWaitOnKeypressedSleepsOnTheDevice) {
    dev.key_at(5000, 'k');
    long polls = 0;
    while (!keypressed()) ++polls;
    EXPECT_EQ(dev.now_ms(), 5000u);
    // Waiting, not spinning: after a short run of polls one sleep until the key, with no
    // wake-ups on the way while nothing changes.
    EXPECT_LT(polls, 10000);
    EXPECT_LE(dev.waits, 2);
}

// The cursor's frames in a busy wait come only while the pointer moves, at most 250 a
// second; a pointer that stands still wakes nothing and sends nothing.
TEST_F(TimingTest, BusyWaitWakesForCursorFramesOnlyWhileThePointerMoves) {
    start_graphics_and_mouse();
    delay(20);
    const int presents_before = dev.presents;
    const int waits_before = dev.waits;
    // A second of moves at 1000 Hz, then four still seconds, then the key.
    for (int ms = 1; ms <= 1000; ++ms)
        dev.pointer_at(static_cast<uint64_t>(20 + ms), 100 + ms % 400, 240);
    dev.key_at(5020, 'k');
    while (!keypressed()) {
    }
    const int frames = dev.presents - presents_before;
    EXPECT_GE(frames, 200);
    EXPECT_LE(frames, 251);
    // One wake for each move at most, and none in the still seconds.
    EXPECT_LE(dev.waits - waits_before, 1000 + 2);
    EXPECT_EQ(dev.now_ms(), 5020u);
}

// A busy wait that tests several states in turn must still see a short click: after
// input arrives, the next queries answer at once instead of sleeping until the release.
TEST_F(TimingTest, BusyWaitSeesAClickShorterThanItsSleep) {
    // Each pointer move (the cursor hidden, so no frame) ends the sleep of one query and
    // the next query sleeps again: with a move every 10 ms, over four press times the
    // press lands in each of the loop's four queries once.
    for (uint64_t press_ms : {400, 410, 420, 430}) {
        SCOPED_TRACE(press_ms);
        ScriptedDevice d;
        machine_power_on();
        set_device(&d);
        for (uint64_t t = 10; t < press_ms; t += 10)
            d.pointer_at(t, static_cast<int>(t % 640), 100);
        d.buttons_at(press_ms, 2);
        d.buttons_at(press_ms + 2, 0);
        uint16_t seen = 0;
        for (;;) {
            if (keypressed()) break;
            if (mouse_buttons() == 3) {
                seen = 3;
                break;
            }
            if (mouse_buttons() == 2) {
                seen = 2;
                break;
            }
            if (mouse_buttons() == 1) {
                seen = 1;
                break;
            }
        }
        EXPECT_EQ(seen, 2);
        EXPECT_EQ(d.now_ms(), press_ms);
    }
    set_device(&dev);
}

// A delay wakes for the cursor's frames as the pointer moves; a wake that needs no
// precision may sleep coarsely (and end somewhat late), but not one near the delay's end,
// where ending late would stretch the delay.
TEST(DelayWaits, AWakeNearTheEndOfADelayIsAnExactWait) {
    struct Wait {
        uint64_t deadline_us;
        bool coarse;
    };
    class WaitLog : public ScriptedDevice {
       public:
        std::vector<Wait> log;
        void wait(uint64_t deadline_us) override {
            log.push_back(Wait{deadline_us, false});
            ScriptedDevice::wait(deadline_us);
        }
        void wait_coarse(uint64_t deadline_us) override {
            log.push_back(Wait{deadline_us, true});
            ScriptedDevice::wait(deadline_us);
        }
    };
    // Delays of every length over the cursor frames' 4 ms period, so that some frame falls
    // due in the last 2 ms of some of them.
    int near_end_wakes = 0;
    for (uint16_t ms = 14; ms <= 22; ++ms) {
        SCOPED_TRACE(ms);
        WaitLog d;
        machine_power_on();
        set_device(&d);
        start_graphics_and_mouse();
        delay(20);
        for (uint64_t t = 21; t < 20u + ms; ++t) d.pointer_at(t, 100 + static_cast<int>(t), 240);
        d.log.clear();
        const uint64_t end = d.now_us() + ms * 1000u;
        delay(ms);
        EXPECT_EQ(d.now_us(), end);
        bool near_end = false;
        for (const Wait& w : d.log) {
            if (w.deadline_us + 2000 <= end) continue;
            near_end = near_end || w.deadline_us < end;
            EXPECT_FALSE(w.coarse)
                << "a coarse wait until " << w.deadline_us << ", the delay ends at " << end;
        }
        near_end_wakes += near_end ? 1 : 0;
    }
    EXPECT_GT(near_end_wakes, 0) << "no cursor frame fell due near a delay's end";
    set_device(nullptr);
}

TEST_F(TimingTest, PollsBetweenDelaysNeverSleep) {
    // The game loop's pattern: a few dozen queries, then its pacing delay; and a long run of
    // queries that takes no time (a fraction of a millisecond on a real clock).
    for (int queries : {30, 1000}) {
        SCOPED_TRACE(queries);
        const uint64_t start = dev.now_ms();
        for (int cycle = 0; cycle < 20; ++cycle) {
            for (int q = 0; q < queries; ++q) keypressed();
            delay(10);
        }
        EXPECT_EQ(dev.now_ms() - start, 200u);
    }
}

TEST_F(TimingTest, TheLastPointerMoveIsShownAndAHiddenCursorSendsNothing) {
    machine().mouse.visible_counter = 0;
    for (int ms = 1; ms <= 1000; ++ms)
        dev.pointer_at(static_cast<uint64_t>(ms), ms % 640, ms % 480);
    delay(1000);
    // The last move is shown once its frame falls due.
    int before_settle = dev.presents;
    delay(20);
    EXPECT_EQ(dev.presents, before_settle + 1);
    // A hidden cursor moving changes nothing on the screen.
    machine().mouse.visible_counter = -1;
    int before = dev.presents;
    for (int ms = 1001; ms <= 1500; ++ms) dev.pointer_at(static_cast<uint64_t>(ms), ms % 640, 7);
    delay(500);
    EXPECT_EQ(dev.presents, before);
}

TEST_F(TimingTest, ReadkeyOnAnEmptyScriptIsExhausted) {
    EXPECT_THROW(readkey(), ScriptExhausted);
    ScriptedDevice other;
    other.key_at(10, 'a');
    EXPECT_THROW(run_scripted(other,
                              [] {
                                  readkey();
                                  readkey();
                              }),
                 ScriptExhausted);
}

TEST_F(TimingTest, RandomStaysInRangeAndIsRoughlyUniform) {
    dev.time_of_day = 4321;
    randomize();
    EXPECT_EQ(random(0), 0);
    for (uint16_t n : {1, 2, 5, 9, 10, 480, 640, 65535}) {
        for (int i = 0; i < 2000; ++i) ASSERT_LT(random(n), n) << n;
    }
    constexpr int DRAWS = 100000;
    int counts[10] = {};
    for (int i = 0; i < DRAWS; ++i) ++counts[random(10)];
    double chi2 = 0;
    for (int c : counts) {
        double d = c - DRAWS / 10.0;
        chi2 += d * d / (DRAWS / 10.0);
    }
    // 9 degrees of freedom: 40 lies far beyond any fair spread.
    EXPECT_LT(chi2, 40.0);
}

TEST_F(TimingTest, SameSeedGivesTheSameSequence) {
    auto draws = [this](uint32_t seed) {
        dev.time_of_day = seed;
        randomize();
        std::vector<uint16_t> v;
        for (int i = 0; i < 50; ++i) v.push_back(random(640));
        return v;
    };
    std::vector<uint16_t> first = draws(12345);
    EXPECT_EQ(draws(12345), first);
    EXPECT_NE(draws(12346), first);
}

}  // namespace
