// When frames go out and what they carry: only the places that changed, and only where
// the caller has time for them, so that presenting never stretches the game's pacing.
#include <gtest/gtest.h>

#include <vector>

#include "platform/console.h"
#include "platform/machine.h"
#include "platform/scripted_device.h"

namespace {

// Records every present's rectangles and lets each present cost virtual time.
class CostlyDevice : public ScriptedDevice {
public:
    uint64_t present_cost_us = 0;
    std::vector<std::vector<Rect>> frames;

    void present(const uint32_t* rgb, const Rect* rects, int count) override {
        ScriptedDevice::present(rgb, rects, count);
        frames.emplace_back(rects, rects + count);
        cost_ += present_cost_us;
    }
    uint64_t now_us() override { return ScriptedDevice::now_us() + cost_; }
    void wait(uint64_t deadline_us) override { ScriptedDevice::wait(deadline_us > cost_ ? deadline_us - cost_ : 0); }

private:
    uint64_t cost_ = 0;
};

class PresentPacing : public testing::Test {
protected:
    void SetUp() override {
        machine_reset();
        set_device(&dev);
        delay(20);  // the power-on frame
        machine().graphics_active = true;
        machine().mouse.visible_counter = 0;
    }

    CostlyDevice dev;
};

TEST_F(PresentPacing, ACursorJumpSendsItsOldAndNewPlaceOnly) {
    dev.frames.clear();
    dev.pointer_at(dev.now_ms() + 1, 600, 450);
    delay(30);
    ASSERT_EQ(dev.frames.size(), 1u);
    const std::vector<Rect>& rects = dev.frames[0];
    ASSERT_EQ(rects.size(), 2u);
    int area = 0;
    for (const Rect& r : rects) area += r.w * r.h;
    // Two 16x16 cursor blocks (the second one clipped at the screen's edge).
    EXPECT_LE(area, 2 * 16 * 16);

    // Changes that touch are sent as one rectangle; many apart are still a handful.
    dev.frames.clear();
    for (int i = 0; i < 10; ++i) mark_dirty(i * 60, i * 40, i * 60 + 3, i * 40 + 3);
    mark_dirty(0, 0, 5, 5);
    delay(20);
    ASSERT_EQ(dev.frames.size(), 1u);
    EXPECT_GE(dev.frames[0].size(), 1u);
    EXPECT_LE(dev.frames[0].size(), 4u);
    int covered = 0;
    for (const Rect& r : dev.frames[0]) {
        for (int i = 0; i < 10; ++i) {
            const int x = i * 60;
            const int y = i * 40;
            if (x >= r.x && x + 3 < r.x + r.w && y >= r.y && y + 3 < r.y + r.h) ++covered;
        }
    }
    EXPECT_GE(covered, 10) << "every change is inside a rectangle sent";
}

TEST_F(PresentPacing, FramesGoWhereThereIsTimeAndNeverStretchADelay) {
    dev.present_cost_us = 3000;
    mark_all_dirty();
    delay(20);  // learns what a whole frame costs
    ASSERT_EQ(dev.presents, 2);

    // Polls and output between delays have no time to spare; a delay too short for the
    // frame keeps its length; the first delay long enough shows it.
    mark_all_dirty();
    for (int i = 0; i < 10; ++i) keypressed();
    write_str("x");
    const uint64_t start = dev.now_us();
    delay(1);
    delay(2);
    EXPECT_EQ(dev.now_us() - start, 3000u);
    EXPECT_EQ(dev.presents, 2);
    delay(10);
    EXPECT_EQ(dev.presents, 3);
    EXPECT_EQ(dev.now_us() - start, 13000u);

    // A change that never finds the time is shown anyway after a while.
    mark_all_dirty();
    for (int i = 0; i < 100; ++i) delay(1);
    EXPECT_EQ(dev.presents, 4);

    // A wait for a key has all the time there is.
    mark_all_dirty();
    dev.key_at(dev.now_ms() + 30, 'k');
    EXPECT_EQ(readkey(), 'k');
    EXPECT_EQ(dev.presents, 5);
}

}  // namespace
