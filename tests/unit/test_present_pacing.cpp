// When frames go out and what they carry: only the pixels that differ from the frame last
// shown, and only where the caller has the time for them, so that presenting never
// stretches the game's pacing; a frame the device lost is sent again whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "mouse/mouse.h"
#include "platform/console.h"
#include "platform/devices/scripted/scripted_device.h"
#include "platform/graphics.h"
#include "platform/machine/compose.h"
#include "platform/machine/cost_model.h"
#include "platform/machine/frame_diff.h"
#include "platform/machine/machine.h"
#include "tests/support/test_support.h"

namespace {

struct Sent {
    uint64_t at_us = 0;
    std::vector<Rect> rects;
    int area() const {
        int a = 0;
        for (const Rect& r : rects) a += r.w * r.h;
        return a;
    }
    bool covers(int x, int y) const {
        for (const Rect& r : rects)
            if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return true;
        return false;
    }
};

// Keeps what a window would show from the rectangles it is sent, and lets each present
// cost virtual time in proportion to its area, as the real window does.
class WindowModel : public ScriptedDevice {
   public:
    uint64_t base_cost_us = 0;
    uint64_t pixels_per_us = 0;  // 0: presents cost nothing beyond the base
    // A fixed part of a large present's own, which the rate of whole frames spreads thin.
    uint64_t large_extra_us = 0;
    int lose_next = 0;  // presents still to lose (the surface gone)
    std::vector<Sent> sent;
    std::vector<uint32_t> window = std::vector<uint32_t>(SCREEN_W * SCREEN_H, 0xDEADBEEF);

    bool present(const uint32_t* rgb, const Rect* rects, int count) override {
        ScriptedDevice::present(rgb, rects, count);
        Sent s{now_us(), {}};
        if (count == 0) s.rects.push_back(Rect{0, 0, SCREEN_W, SCREEN_H});
        for (int i = 0; i < count; ++i) s.rects.push_back(rects[i]);
        cost_ += base_cost_us + (s.area() >= LARGE_PIXELS ? large_extra_us : 0) +
                 (pixels_per_us == 0 ? 0 : static_cast<uint64_t>(s.area()) / pixels_per_us);
        const bool lost = lose_next > 0;
        if (lost) {
            --lose_next;
        } else {
            for (const Rect& r : s.rects)
                for (int y = r.y; y < r.y + r.h; ++y)
                    for (int x = r.x; x < r.x + r.w; ++x)
                        window[y * SCREEN_W + x] = rgb[y * SCREEN_W + x];
        }
        sent.push_back(std::move(s));
        return !lost;
    }
    uint64_t now_us() override { return ScriptedDevice::now_us() + cost_; }
    void wait(uint64_t deadline_us) override {
        ScriptedDevice::wait(deadline_us > cost_ ? deadline_us - cost_ : 0);
    }
    uint64_t size = 0;  // the window's size, as output_size reports it
    uint64_t output_size() override { return size; }

    // True when the window shows exactly the picture of the moment.
    bool shows_picture() const {
        std::vector<uint32_t> now(SCREEN_W * SCREEN_H, 0);
        compose(now.data(), Rect{0, 0, SCREEN_W, SCREEN_H});
        return now == window;
    }

   private:
    static constexpr int LARGE_PIXELS = 8192;
    uint64_t cost_ = 0;
};

class PresentPacing : public testing::Test {
   protected:
    void SetUp() override {
        machine_power_on();
        set_device(&dev);
        start_graphics_and_mouse();
        delay(50);  // the first frame
        ASSERT_TRUE(dev.shows_picture());
    }

    // What frames cost is learned from what they send, small and large.
    void learn_costs() {
        for (int i = 0; i < 12; ++i) {
            setfillstyle(1, static_cast<uint16_t>(1 + i % 2));
            bar(0, 0, 639, 479);
            delay(50);
            setfillstyle(1, static_cast<uint16_t>(3 + i % 2));
            bar(10, 10, 40, 40);
            delay(50);
        }
        ASSERT_TRUE(dev.shows_picture());
    }

    // A delay that must last exactly its length.
    void exact_delay(uint16_t ms) {
        const uint64_t start = dev.now_us();
        delay(ms);
        EXPECT_EQ(dev.now_us() - start, ms * 1000u) << "delay(" << ms << ") stretched";
    }

    WindowModel dev;
};

// The game's new target: the screen cleared and drawn again, the status line with one
// digit changed. Only the old target, the new one and the digit differ.

TEST_F(PresentPacing, AScreenDrawnAgainSendsOnlyWhatDiffers) {
    auto draw = [](int target_x, const char* score) {
        cleardevice();
        setcolor(15);
        outtextxy(300, 4, score);
        setfillstyle(1, 12);
        bar(target_x, 200, target_x + 29, 299);
    };
    draw(100, "Skore: 120");
    delay(20);
    ASSERT_TRUE(dev.shows_picture());

    dev.sent.clear();
    draw(500, "Skore: 133");
    delay(20);
    ASSERT_EQ(dev.sent.size(), 1u);
    const Sent& s = dev.sent[0];
    EXPECT_TRUE(dev.shows_picture());
    EXPECT_TRUE(s.covers(100, 200) && s.covers(129, 299)) << "the old target";
    EXPECT_TRUE(s.covers(500, 200) && s.covers(529, 299)) << "the new target";
    EXPECT_FALSE(s.covers(300, 4)) << "the unchanged 'S'";
    EXPECT_FALSE(s.covers(320, 240)) << "the untouched middle";
    // Two 30x100 targets and two 8x8 digits, with little around them.
    EXPECT_LE(s.area(), 2 * 30 * 100 + 2 * 8 * 8 + 2000);

    // Drawn again the same: nothing differs, nothing is sent.
    dev.sent.clear();
    draw(500, "Skore: 133");
    delay(20);
    EXPECT_TRUE(dev.sent.empty());
    // Nor for a bar over the whole screen drawn again in its colour.
    setfillstyle(1, 5);
    bar(0, 0, 639, 479);
    delay(20);
    dev.sent.clear();
    bar(0, 0, 639, 479);
    delay(20);
    EXPECT_TRUE(dev.sent.empty());
}

TEST_F(PresentPacing, FramesGoWhereThereIsRoomForTheirAreaAndNeverStretchADelay) {
    // 100 us a frame and 1 us per 100 pixels: a whole frame costs 3.2 ms.
    dev.base_cost_us = 100;
    dev.pixels_per_us = 100;
    learn_costs();

    // Polls and output between delays have no time to spare.
    dev.sent.clear();
    setfillstyle(1, 5);
    bar(200, 200, 229, 299);
    for (int i = 0; i < 10; ++i) keypressed();
    EXPECT_TRUE(dev.sent.empty());
    // A small change fits the shortest delay.
    exact_delay(1);
    ASSERT_EQ(dev.sent.size(), 1u);
    EXPECT_TRUE(dev.shows_picture());

    // A whole new screen does not fit in 1 ms: it goes out in parts over the delays that
    // have room, each delay keeping its length.
    dev.sent.clear();
    setfillstyle(1, 6);
    bar(0, 0, 639, 479);
    int delays = 0;
    while (!dev.shows_picture() && delays < 20) {
        exact_delay(1);
        ++delays;
    }
    EXPECT_TRUE(dev.shows_picture());
    EXPECT_GE(dev.sent.size(), 4u);
    EXPECT_LE(delays, 8);

    // A delay long enough shows it in one frame, at once.
    dev.sent.clear();
    setfillstyle(1, 7);
    bar(0, 0, 639, 479);
    const uint64_t drawn = dev.now_us();
    exact_delay(10);
    ASSERT_EQ(dev.sent.size(), 1u);
    EXPECT_EQ(dev.sent[0].at_us, drawn);

    // A wait for a key has all the time there is.
    dev.sent.clear();
    setfillstyle(1, 8);
    bar(0, 0, 639, 479);
    dev.key_at(dev.now_ms() + 30, 'k');
    EXPECT_EQ(readkey(), 'k');
    EXPECT_EQ(dev.sent.size(), 1u);
    EXPECT_TRUE(dev.shows_picture());
}

TEST_F(PresentPacing, CursorFramesGoOutAtMost250TimesASecondAndDrawingIsNotHeldBack) {
    for (int ms = 1; ms <= 1000; ++ms)
        dev.pointer_at(static_cast<uint64_t>(dev.now_ms() + ms), 100 + ms % 400, 240);
    dev.sent.clear();
    exact_delay(1000);
    EXPECT_GE(dev.sent.size(), 200u);
    EXPECT_LE(dev.sent.size(), 251u);
    for (size_t i = 1; i < dev.sent.size(); ++i)
        EXPECT_GE(dev.sent[i].at_us - dev.sent[i - 1].at_us, 4000u);
    // Each of them only the cursor's old and new place.
    for (const Sent& s : dev.sent) EXPECT_LE(s.area(), 2 * 16 * 16);
    delay(10);
    EXPECT_TRUE(dev.shows_picture());

    // Right after a cursor frame, a drawing goes out in the next delay that has room.
    dev.pointer_at(dev.now_ms() + 1, 300, 300);
    delay(2);
    const size_t before = dev.sent.size();
    setfillstyle(1, 9);
    bar(400, 100, 429, 199);
    delay(1);
    EXPECT_EQ(dev.sent.size(), before + 1);
    EXPECT_TRUE(dev.shows_picture());
}

TEST_F(PresentPacing, AFrameTheDeviceLostIsSentAgainWholeWithinTheSameDelay) {
    // A whole frame costs some 1.6 ms: two lost ones, their pauses and the third, with its
    // margin, fit the delay.
    dev.base_cost_us = 100;
    dev.pixels_per_us = 200;
    dev.lose_next = 2;
    dev.sent.clear();
    setfillstyle(1, 3);
    bar(10, 10, 40, 40);
    exact_delay(20);
    ASSERT_EQ(dev.sent.size(), 3u) << "two frames lost and the third shown, in one delay";
    EXPECT_EQ(dev.sent[1].area(), SCREEN_W * SCREEN_H) << "the next frame is the whole picture";
    EXPECT_EQ(dev.sent[2].area(), SCREEN_W * SCREEN_H);
    EXPECT_GT(dev.sent[2].at_us - dev.sent[1].at_us, dev.sent[1].at_us - dev.sent[0].at_us)
        << "a device that keeps losing frames is given them less often";
    EXPECT_TRUE(dev.shows_picture());
    // Then differences again.
    bar(50, 50, 60, 60);
    exact_delay(20);
    EXPECT_LE(dev.sent.back().area(), 11 * 11);
    EXPECT_TRUE(dev.shows_picture());
}

// What a present costs is learned afresh at a new window size: frames made cheap by a
// smaller window are not held back by what they cost at the large one.
TEST_F(PresentPacing, AWindowOfANewSizeLearnsWhatItsFramesCostAfresh) {
    dev.base_cost_us = 100;
    dev.pixels_per_us = 10;  // a whole frame costs some 31 ms
    learn_costs();
    dev.size = 2;
    dev.pixels_per_us = 1000;  // and 0.4 ms at the new size
    dev.sent.clear();
    setfillstyle(1, 6);
    bar(0, 0, 639, 479);
    exact_delay(10);
    ASSERT_EQ(dev.sent.size(), 1u) << "the new screen in one frame";
    EXPECT_TRUE(dev.shows_picture());
}

// A slow device that loses its frames is given the next one a pause after the last one
// ended, not as soon as it returns: tried back to back, it would take every wake.
TEST_F(PresentPacing, ALostFrameIsTriedAgainAPauseAfterTheLastTryEnded) {
    constexpr uint64_t COST_US = 6000;  // longer than the first pause
    dev.base_cost_us = COST_US;
    dev.lose_next = 3;
    dev.sent.clear();
    setfillstyle(1, 3);
    bar(10, 10, 40, 40);
    delay(300);
    ASSERT_EQ(dev.sent.size(), 4u) << "three frames lost and the fourth shown";
    for (size_t i = 1; i < dev.sent.size(); ++i)
        EXPECT_GE(dev.sent[i].at_us, dev.sent[i - 1].at_us + COST_US + 4000) << "try " << i;
    EXPECT_TRUE(dev.shows_picture());
}

// A whole new screen that does not fit a short delay goes out in parts cut to its room, and
// each keeps the delay's length also where a large present costs more than the rate of
// whole frames says (a fixed part of its own): the estimate's margin holds it.
TEST_F(PresentPacing, PartsCutToADelaysRoomKeepItsLength) {
    struct Case {
        const char* what;
        uint64_t large_extra_us;
    };
    const Case cases[] = {{"cost in proportion to the area", 0},
                          {"large presents with a fixed part of their own", 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dev.base_cost_us = 100;
        dev.pixels_per_us = 200;
        dev.large_extra_us = c.large_extra_us;
        learn_costs();
        for (uint16_t colour : {5, 6, 7}) {
            setfillstyle(1, colour);
            bar(0, 0, 639, 479);
            int delays = 0;
            while (!dev.shows_picture() && delays < 20) {
                exact_delay(2);
                ++delays;
            }
            EXPECT_TRUE(dev.shows_picture());
            EXPECT_GE(delays, 2) << "the screen went in parts";
        }
    }
}

// A long wait does not show the old picture to its end when its frame is lost: the frame
// goes again within the wait, whichever wait it is.
TEST_F(PresentPacing, ALostFrameIsSentAgainSoonInEveryKindOfWait) {
    struct Case {
        const char* what;
        void (*wait)(WindowModel& d);
    };
    const Case cases[] = {
        {"delay(700)", [](WindowModel&) { delay(700); }},
        {"readkey",
         [](WindowModel& d) {
             d.key_at(d.now_ms() + 700, 'k');
             EXPECT_EQ(readkey(), 'k');
         }},
        {"a busy-wait loop",
         [](WindowModel& d) {
             d.key_at(d.now_ms() + 700, 'k');
             while (!keypressed()) {
             }
             readkey();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dev.sent.clear();
        dev.lose_next = 1;
        setfillstyle(1, 4);
        bar(100, 100, 199, 199);
        const uint64_t start = dev.now_us();
        c.wait(dev);
        ASSERT_GE(dev.sent.size(), 2u);
        EXPECT_LT(dev.sent[1].at_us - start, 20000u) << "the frame went again within 20 ms";
        EXPECT_TRUE(dev.shows_picture());
        setfillstyle(1, 0);
        bar(100, 100, 199, 199);
        delay(20);
    }
}

// A device that fails every frame costs the game no time, and the picture is on the
// screen within the wait in which the device comes back.
TEST_F(PresentPacing, ADeviceThatFailsEveryFrameNeitherStallsTheGameNorLeavesItStale) {
    dev.base_cost_us = 300;
    dev.pixels_per_us = 100;
    learn_costs();
    dev.lose_next = 1000000;
    dev.sent.clear();
    for (int i = 0; i < 20; ++i) {
        setfillstyle(1, static_cast<uint16_t>(1 + i % 7));
        bar(10 * i, 10, 10 * i + 50, 60);
        exact_delay(static_cast<uint16_t>(1 + i % 3));
    }
    exact_delay(700);
    // The pause between tries doubles up to a quarter second.
    EXPECT_LE(dev.sent.size(), 40u);
    dev.sent.clear();
    dev.lose_next = 0;
    exact_delay(700);
    EXPECT_TRUE(dev.shows_picture());
    EXPECT_LE(dev.sent.size(), 2u);
}

// What the pacer sends, seen by a window that keeps only the rectangles it is given: after
// every wait with room for its frames, it must show exactly the picture composed whole,
// whatever came before it: drawing of every kind, the pointer moving, the cursor's shape
// changed, hidden and shown, text mode and graphics, presents slow or lost.
TEST_F(PresentPacing, AWindowKeepingOnlyWhatItIsSentShowsThePictureAfterEveryWait) {
    struct Shape {
        int16_t hot_x;
        int16_t hot_y;
        const CursorShape* shape;
    };
    const Shape shapes[] = {{7, 7, &CURSOR_SIGHT},     {0, 0, &CURSOR_ARROW},
                            {0, 0, &CURSOR_XOR_ARROW}, {0, 0, &CURSOR_HOLLOW_ARROW},
                            {7, 7, &CURSOR_OVER_MAN},  {8, 8, &CURSOR_OVER_BOX},
                            {15, 15, &CURSOR_SIGHT},   {0, 15, &CURSOR_SIGHT}};
    // The console echoes what is written in text mode.
    testing::internal::CaptureStdout();
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        std::mt19937 rng(seed);
        auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
        dev.base_cost_us = 100;
        dev.pixels_per_us = 200;
        std::string did;
        for (int step = 0; step < 300; ++step) {
            const bool graphics = machine().graphics_active;
            switch (pick(13)) {
                case 0:
                    did = "a bar";
                    setfillstyle(static_cast<uint16_t>(pick(12)), static_cast<uint16_t>(pick(16)));
                    bar(pick(700) - 30, pick(540) - 30, pick(700) - 30, pick(540) - 30);
                    break;
                case 1:
                    did = "a line and pixels";
                    setcolor(static_cast<uint16_t>(pick(16)));
                    line(pick(640), pick(480), pick(640), pick(480));
                    for (int i = 0; i < 5; ++i)
                        putpixel(pick(640), pick(480), static_cast<uint16_t>(pick(16)));
                    break;
                case 2:
                    did = "text";
                    if (graphics) {
                        setcolor(static_cast<uint16_t>(pick(16)));
                        outtextxy(pick(640), pick(480), "Zasahu: 13");
                    } else {
                        textcolor(static_cast<uint8_t>(pick(16)));
                        textbackground(static_cast<uint8_t>(pick(8)));
                        gotoxy(1 + pick(80), 1 + pick(25));
                        write_str(pick(4) == 0 ? "line\r\n" : "Strelnice");
                    }
                    break;
                case 3:
                    did = "the screen cleared";
                    if (graphics) {
                        cleardevice();
                    } else {
                        clrscr();
                    }
                    break;
                case 4:
                    did = "a background colour";
                    setbkcolor(static_cast<uint16_t>(pick(16)));
                    break;
                case 5: {
                    did = "a cursor shape";
                    const Shape& sh = shapes[pick(static_cast<int>(std::size(shapes)))];
                    mouse_set_cursor(sh.hot_x, sh.hot_y, *sh.shape);
                    break;
                }
                case 6:
                    did = "the cursor hidden or shown";
                    mouse_show(pick(3) != 0);
                    break;
                case 7:
                case 8: {
                    did = "pointer moves";
                    const uint64_t t = dev.now_ms();
                    int x = pick(640);
                    int y = pick(480);
                    for (int i = 1; i <= 12; ++i) {
                        x = std::clamp(x + pick(41) - 20, -5, 650);
                        y = std::clamp(y + pick(41) - 20, -5, 490);
                        dev.pointer_at(t + static_cast<uint64_t>(i), x, y);
                    }
                    break;
                }
                case 9:
                    did = graphics ? "text mode" : "graphics";
                    if (graphics) {
                        closegraph();
                    } else {
                        start_graphics();
                    }
                    break;
                case 10:
                    did = "frames lost";
                    dev.lose_next = 1 + pick(2);
                    break;
                case 11:
                    did = "presents slower or faster";
                    dev.base_cost_us = 100 + static_cast<uint64_t>(pick(3)) * 1000;
                    break;
                default:
                    did = "short delays, polls and drawing between";
                    for (int i = 0; i < 3; ++i) {
                        delay(static_cast<uint16_t>(pick(3)));
                        keypressed();
                        // A change while the rest of a frame sent in parts still waits.
                        if (graphics && pick(2) == 0)
                            putpixel(pick(640), pick(480), static_cast<uint16_t>(pick(16)));
                    }
                    break;
            }
            // A wait with room for whatever is waiting, frames lost on the way included.
            switch (pick(3)) {
                case 0:
                    delay(static_cast<uint16_t>(40 + pick(60)));
                    break;
                case 1:
                    dev.key_at(dev.now_ms() + 30 + static_cast<uint64_t>(pick(40)), 'k');
                    readkey();
                    break;
                default:
                    dev.key_at(dev.now_ms() + 30 + static_cast<uint64_t>(pick(40)), 'k');
                    while (!keypressed()) {
                    }
                    readkey();
                    break;
            }
            if (!dev.shows_picture()) {
                testing::internal::GetCapturedStdout();
                FAIL() << "seed " << seed << ", step " << step << ": after " << did;
            }
        }
    }
    testing::internal::GetCapturedStdout();
}

// What really differs within the marks, found on its own: every changed pixel in the marks
// is covered, nothing unchanged or unmarked makes a box, and however scattered the changes
// they come as at most MAX_DIRTY_RECTS boxes whose area is counted right.

TEST(FrameDifference, CoversEveryChangedPixelInTheMarksWithFewBoxes) {
    struct Pixel {
        int x;
        int y;
    };
    struct Case {
        std::string what;
        std::vector<Pixel> changed;
        std::vector<Box> marks;
        int boxes;  // how many boxes are expected; -1: any number up to MAX_DIRTY_RECTS
        int area;   // their area; -1: not checked
    };
    const Box WHOLE{0, 0, SCREEN_W - 1, SCREEN_H - 1};
    // A screen of text: a pixel in every other tile, more than are gathered before merging.
    std::vector<Pixel> scattered;
    for (int y = 3; y < SCREEN_H; y += 32)
        for (int x = 5; x < SCREEN_W; x += 32) scattered.push_back(Pixel{x, y});
    // Sixteen 10x10 blocks too far apart to merge unless there are too many of them.
    std::vector<Pixel> blocks;
    for (int top = 20; top < SCREEN_H; top += 120)
        for (int left = 20; left < SCREEN_W; left += 160)
            for (int y = top; y < top + 10; ++y)
                for (int x = left; x < left + 10; ++x) blocks.push_back(Pixel{x, y});
    const Case cases[] = {
        {"nothing changed", {}, {WHOLE}, 0, 0},
        {"one pixel", {{200, 100}}, {WHOLE}, 1, 1},
        {"pixels on a tile's edges", {{15, 15}, {16, 16}}, {WHOLE}, 1, 4},
        {"the screen's corners", {{0, 0}, {SCREEN_W - 1, SCREEN_H - 1}}, {WHOLE}, 2, 2},
        {"a change outside the marks", {{300, 300}}, {Box{0, 0, 99, 99}}, 0, 0},
        {"two marks, one with a change",
         {{50, 50}},
         {Box{0, 0, 99, 99}, Box{400, 0, 499, 99}},
         1,
         1},
        {"a screen of scattered changes", scattered, {WHOLE}, -1, -1},
        {"more far blocks than boxes", blocks, {WHOLE}, MAX_DIRTY_RECTS, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine_power_on();
        machine().graphics_active = true;
        std::vector<uint32_t> shown(static_cast<size_t>(SCREEN_W) * SCREEN_H);
        compose(shown.data(), Rect{0, 0, SCREEN_W, SCREEN_H});
        for (const Pixel& p : c.changed) machine().fb[p.y][p.x] = 14;

        std::vector<uint32_t> now(shown.size());
        compose(now.data(), Rect{0, 0, SCREEN_W, SCREEN_H});
        std::vector<uint32_t> composed(shown.size());
        const BoxList diff =
            find_difference(shown.data(), c.marks.data(), static_cast<int>(c.marks.size()),
                            machine(), composed.data());
        // What it composed is the picture of the moment, all over the marks.
        for (const Box& m : c.marks) {
            for (int y = m.y1; y <= m.y2; ++y) {
                const size_t row = static_cast<size_t>(y) * SCREEN_W;
                ASSERT_TRUE(std::equal(now.begin() + row + m.x1, now.begin() + row + m.x2 + 1,
                                       composed.begin() + row + m.x1))
                    << "row " << y;
            }
        }
        if (c.boxes >= 0) {
            EXPECT_EQ(diff.count, c.boxes);
        }
        EXPECT_LE(diff.count, MAX_DIRTY_RECTS);
        if (c.area >= 0) {
            EXPECT_EQ(diff.area, c.area);
        }
        int area = 0;
        for (int i = 0; i < diff.count; ++i) area += box_area(diff.boxes[i]);
        EXPECT_EQ(diff.area, area);
        for (const Pixel& p : c.changed) {
            const auto holds = [&p](const Box& b) {
                return p.x >= b.x1 && p.x <= b.x2 && p.y >= b.y1 && p.y <= b.y2;
            };
            if (std::none_of(c.marks.begin(), c.marks.end(), holds)) continue;
            EXPECT_TRUE(std::any_of(diff.boxes, diff.boxes + diff.count, holds))
                << "(" << p.x << ", " << p.y << ")";
        }
    }
}

}  // namespace

namespace {

// What presents are expected to cost, learned from those seen: the first slow frames of a
// model (which make the window's surface) do not hold back the next, and one slow frame
// among others does not move the estimate.
TEST(PresentCost, TheFirstFramesAndOneSlowFrameDoNotHoldBackTheOthers) {
    constexpr int WHOLE = SCREEN_W * SCREEN_H;
    const uint64_t untaught = CostModel{}.estimate_us(WHOLE);
    CostModel m;
    m.learn(WHOLE, 40000);
    m.learn(WHOLE, 90000);
    EXPECT_EQ(m.estimate_us(WHOLE), untaught);
    for (int i = 0; i < 7; ++i) m.learn(WHOLE, 2000);
    const uint64_t settled = m.estimate_us(WHOLE);
    EXPECT_GE(settled, 2000u);
    EXPECT_LE(settled, 2000u * 2);
    m.learn(WHOLE, 40000);
    EXPECT_EQ(m.estimate_us(WHOLE), settled);
    // Half the screen is expected to cost about half.
    EXPECT_LT(m.estimate_us(WHOLE / 2), settled * 2 / 3);
}

}  // namespace
