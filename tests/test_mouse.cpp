// The mouse module over the driver: shapes, reset, visibility, fresh queries, and what
// the driver has presented again when the cursor changes.
#include <gtest/gtest.h>

#include <vector>

#include "mouse/mouse.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/mousedrv.h"
#include "platform/scripted_device.h"

namespace {

bool screen_bit(const CursorShape& s, int col, int row) { return (s.screen_mask[row] >> (15 - col)) & 1; }
bool cursor_bit(const CursorShape& s, int col, int row) { return (s.cursor_mask[row] >> (15 - col)) & 1; }

TEST(CursorShapes, WordsAsTabled) {
    struct Case {
        const CursorShape* shape;
        bool cursor;
        int row;
        uint16_t word;
    };
    const Case cases[] = {
        {&CURSOR_SIGHT, false, 0, 0xFE7F},        {&CURSOR_SIGHT, false, 7, 0x0180},
        {&CURSOR_SIGHT, true, 5, 0x0DB0},         {&CURSOR_XOR_ARROW, false, 15, 0xFFFF},
        {&CURSOR_ARROW, false, 9, 0x003F},        {&CURSOR_ARROW, true, 8, 0x7F80},
        {&CURSOR_HOLLOW_ARROW, true, 9, 0x83C0},  {&CURSOR_HOLLOW_ARROW, true, 15, 0x0380},
        {&CURSOR_OVER_MAN, false, 3, 0xEFF7},     {&CURSOR_OVER_MAN, true, 7, 0x0FF0},
        {&CURSOR_OVER_BOX, false, 12, 0xC01F},    {&CURSOR_OVER_BOX, true, 8, 0x2B08},
    };
    for (const Case& c : cases) {
        const uint16_t* words = c.cursor ? c.shape->cursor_mask : c.shape->screen_mask;
        EXPECT_EQ(words[c.row], c.word) << "row " << c.row;
    }
}

TEST(CursorShapes, DocumentedRelations) {
    for (int row = 0; row < 16; ++row) {
        EXPECT_EQ(CURSOR_XOR_ARROW.cursor_mask[row], CURSOR_ARROW.cursor_mask[row]) << row;
        if (row != 12) {
            EXPECT_EQ(CURSOR_ARROW.screen_mask[row], CURSOR_HOLLOW_ARROW.screen_mask[row]) << row;
        }
    }
    EXPECT_EQ(CURSOR_ARROW.screen_mask[12], 0x30FF);
    EXPECT_EQ(CURSOR_HOLLOW_ARROW.screen_mask[12], 0x70FF);
    // The sight's 2x2 centre under its hot spot (7, 7) is transparent.
    for (int row = 7; row <= 8; ++row) {
        for (int col = 7; col <= 8; ++col) {
            EXPECT_TRUE(screen_bit(CURSOR_SIGHT, col, row));
            EXPECT_FALSE(cursor_bit(CURSOR_SIGHT, col, row));
        }
    }
    // The arrow's tip at its hot spot (0, 0) is outline, not transparent.
    EXPECT_FALSE(screen_bit(CURSOR_ARROW, 0, 0));
    EXPECT_TRUE(cursor_bit(CURSOR_HOLLOW_ARROW, 0, 0));
}

class MouseModule : public ::testing::Test {
protected:
    // Records the areas presented and keeps what a window would show from them, so that a
    // stale cursor image shows as a window that differs from the picture.
    struct RecordingDevice : ScriptedDevice {
        std::vector<Rect> areas;
        std::vector<uint32_t> window = std::vector<uint32_t>(SCREEN_W * SCREEN_H, 0xDEADBEEF);
        void present(const uint32_t* rgb, const Rect* rects, int count) override {
            const Rect whole{0, 0, SCREEN_W, SCREEN_H};
            if (count == 0) {
                rects = &whole;
                count = 1;
            }
            for (int i = 0; i < count; ++i) {
                const Rect& r = rects[i];
                areas.push_back(r);
                for (int y = r.y; y < r.y + r.h; ++y)
                    for (int x = r.x; x < r.x + r.w; ++x)
                        window[y * SCREEN_W + x] = rgb[y * SCREEN_W + x];
            }
            ScriptedDevice::present(rgb, rects, count);
        }
        bool shows_picture() const {
            std::vector<uint32_t> now(SCREEN_W * SCREEN_H, 0);
            compose(now.data(), Rect{0, 0, SCREEN_W, SCREEN_H});
            return now == window;
        }
    };

    void SetUp() override {
        machine_reset();
        set_device(&dev);
    }

    // Lets the next frame fall due and be presented; returns the areas it sent.
    std::vector<Rect> next_frame() {
        dev.areas.clear();
        delay(50);
        return dev.areas;
    }

    // A frame went out, and the window shows the picture with the cursor as it is now.
    bool frame_shows_picture() { return !next_frame().empty() && dev.shows_picture(); }

    RecordingDevice dev;
};

TEST_F(MouseModule, ResetReportsTheDriverAndHidesTheCursor) {
    uint16_t buttons = 0;
    ASSERT_TRUE(mouse_reset(buttons));
    EXPECT_EQ(buttons, 3);
    EXPECT_NE(machine().mouse.visible_counter, 0);
    mouse_show(true);
    EXPECT_EQ(machine().mouse.visible_counter, 0);
    // A second reset, as the graphics start does, hides it again.
    ASSERT_TRUE(mouse_reset(buttons));
    EXPECT_NE(machine().mouse.visible_counter, 0);
    mouse_show(true);
    EXPECT_EQ(machine().mouse.visible_counter, 0);
}

TEST_F(MouseModule, NoPointingDeviceMeansNoDriver) {
    dev.has_mouse = false;
    uint16_t buttons = 0;
    EXPECT_FALSE(mouse_reset(buttons));
    EXPECT_EQ(buttons, 3);  // stored even so
}

TEST_F(MouseModule, ShowCountsTowardsZeroOnly) {
    uint16_t buttons = 0;
    ASSERT_TRUE(mouse_reset(buttons));
    mouse_show(true);
    mouse_show(true);
    mouse_show(false);
    EXPECT_NE(machine().mouse.visible_counter, 0);
    mouse_show(false);
    mouse_show(true);
    EXPECT_NE(machine().mouse.visible_counter, 0);
    mouse_show(true);
    EXPECT_EQ(machine().mouse.visible_counter, 0);
}

TEST_F(MouseModule, EveryQueryIsFresh) {
    dev.pointer_at(0, 10, 20);
    dev.buttons_at(0, 1);
    dev.pointer_at(5, 30, 40);
    dev.buttons_at(5, 4);
    dev.buttons_at(10, 5);
    dev.buttons_at(15, 3);
    machine().graphics_active = true;
    uint16_t count = 0;
    ASSERT_TRUE(mouse_reset(count));
    EXPECT_EQ(mouse_x(), 10);
    EXPECT_EQ(mouse_buttons(), 1);
    delay(5);
    EXPECT_EQ(mouse_y(), 40);
    EXPECT_EQ(mouse_x(), 30);
    EXPECT_EQ(mouse_buttons(), 4);  // middle alone
    delay(5);
    EXPECT_EQ(mouse_buttons(), 5);  // left with middle
    delay(5);
    uint16_t buttons = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    mouse_state(buttons, x, y);
    EXPECT_EQ(buttons, 3);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
}

TEST_F(MouseModule, TextModeReportsTheVirtualScreenOfItsCell) {
    dev.pointer_at(0, 100, 200);
    uint16_t count = 0;
    ASSERT_TRUE(mouse_reset(count));
    // Column 12, row 10 (0-based) of the 80x25 screen.
    EXPECT_EQ(mouse_x(), 12 * 8);
    EXPECT_EQ(mouse_y(), 10 * 8);
}

TEST_F(MouseModule, CursorChangesArePresentedWhereTheyHappen) {
    dev.pointer_at(0, 100, 100);
    machine().graphics_active = true;
    uint16_t count = 0;
    ASSERT_TRUE(mouse_reset(count));
    mouse_set_cursor(7, 7, CURSOR_SIGHT);
    next_frame();
    mouse_show(true);
    EXPECT_TRUE(frame_shows_picture());

    // A new shape with another hot spot: both the old block and the new one.
    mouse_set_cursor(0, 0, CURSOR_ARROW);
    EXPECT_TRUE(frame_shows_picture());
    // The same shape again changes nothing on screen.
    mouse_set_cursor(0, 0, CURSOR_ARROW);
    EXPECT_TRUE(next_frame().empty());

    mouse_show(false);
    EXPECT_TRUE(frame_shows_picture());
    // Moving a hidden cursor needs no frame.
    dev.pointer_at(dev.now_ms() + 1, 300, 300);
    EXPECT_TRUE(next_frame().empty());
}

}  // namespace
