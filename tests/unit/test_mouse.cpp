// The mouse module over the driver: shapes, reset, visibility, fresh queries, and what
// the driver has presented again when the cursor changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "mouse/mouse.h"
#include "platform/console.h"
#include "platform/devices/scripted/scripted_device.h"
#include "platform/machine/compose.h"
#include "platform/machine/machine.h"
#include "platform/mousedrv.h"

namespace {

bool screen_bit(const CursorShape& s, int col, int row) {
    return (s.screen_mask[row] >> (15 - col)) & 1;
}
bool cursor_bit(const CursorShape& s, int col, int row) {
    return (s.cursor_mask[row] >> (15 - col)) & 1;
}

TEST(CursorShapes, EveryWordAsPublished) {
    struct Case {
        const char* name;
        const CursorShape* shape;
        uint16_t screen[16];
        uint16_t cursor[16];
    };
    // clang-format off
    const Case cases[] = {
        {"CURSOR_SIGHT", &CURSOR_SIGHT,
         {0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFA5F, 0xF24F, 0xFE7F, 0x0180, 0x0180, 0xFE7F, 0xF24F, 0xFA5F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F},
         {0x0180, 0x0180, 0x0180, 0x0180, 0x05A0, 0x0DB0, 0x0180, 0xFE7F, 0xFE7F, 0x0180, 0x0DB0, 0x05A0, 0x0180, 0x0180, 0x0180, 0x0180}},
        {"CURSOR_XOR_ARROW", &CURSOR_XOR_ARROW,
         {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
         {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00, 0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000}},
        {"CURSOR_ARROW", &CURSOR_ARROW,
         {0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F, 0x003F, 0x003F, 0x01FF, 0x10FF, 0x30FF, 0xF87F, 0xF87F, 0xFC7F},
         {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00, 0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000}},
        {"CURSOR_HOLLOW_ARROW", &CURSOR_HOLLOW_ARROW,
         {0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F, 0x003F, 0x003F, 0x01FF, 0x10FF, 0x70FF, 0xF87F, 0xF87F, 0xFC7F},
         {0xC000, 0xA000, 0x9000, 0x8800, 0x8400, 0x8200, 0x8100, 0x8080, 0x8040, 0x83C0, 0xBA00, 0xEB00, 0x8D00, 0x0580, 0x0680, 0x0380}},
        {"CURSOR_OVER_MAN", &CURSOR_OVER_MAN,
         {0xFFFF, 0xFFFF, 0xFFFF, 0xEFF7, 0xF66F, 0xFA5F, 0xFC3F, 0xF00F, 0xF00F, 0xFC3F, 0xFA5F, 0xF66F, 0xEFF7, 0xFFFF, 0xFFFF, 0xFFFF},
         {0x0000, 0x0000, 0x0000, 0x1008, 0x0990, 0x05A0, 0x03C0, 0x0FF0, 0x0FF0, 0x03C0, 0x05A0, 0x0990, 0x1008, 0x0000, 0x0000, 0x0000}},
        {"CURSOR_OVER_BOX", &CURSOR_OVER_BOX,
         {0xFFFF, 0xFFFF, 0xFF9F, 0xFE6F, 0xF9F7, 0xE7F7, 0xDFC7, 0xCF07, 0xC407, 0xC007, 0xC007, 0xC007, 0xC01F, 0xE07F, 0xF1FF, 0xFFFF},
         {0x0000, 0x0000, 0x0060, 0x0190, 0x0608, 0x1808, 0x2038, 0x30C8, 0x2B08, 0x2468, 0x25E8, 0x2598, 0x2460, 0x1580, 0x0E00, 0x0000}},
    };
    // clang-format on
    for (const Case& c : cases) {
        for (int row = 0; row < 16; ++row) {
            EXPECT_EQ(c.shape->screen_mask[row], c.screen[row])
                << c.name << " screen mask, row " << row;
            EXPECT_EQ(c.shape->cursor_mask[row], c.cursor[row])
                << c.name << " cursor mask, row " << row;
        }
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
    // Records the areas presented; the scripted device keeps what a window would show from
    // them, so that a stale cursor image shows as a window that differs from the picture.
    struct RecordingDevice : ScriptedDevice {
        std::vector<Rect> areas;
        // Nothing of ours is on the screen before the first present.
        RecordingDevice() { std::fill(screen.begin(), screen.end(), 0xDEADBEEF); }
        bool present(const uint32_t* rgb, const Rect* rects, int count) override {
            if (count == 0) areas.push_back(Rect{0, 0, SCREEN_W, SCREEN_H});
            for (int i = 0; i < count; ++i) areas.push_back(rects[i]);
            return ScriptedDevice::present(rgb, rects, count);
        }
        bool shows_picture() const {
            std::vector<uint32_t> now(SCREEN_W * SCREEN_H, 0);
            compose(now.data(), Rect{0, 0, SCREEN_W, SCREEN_H});
            return now == screen;
        }
    };

    void SetUp() override {
        machine_power_on();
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
