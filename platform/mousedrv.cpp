// The PC mouse driver over the machine's mouse state. The pointer position and buttons
// come from the device through the service loop; the driver only counts visibility, keeps the
// shape and answers queries. The cursor itself is drawn by compose(), never into the
// framebuffer, so hiding or moving it only needs the covered area presented again.
#include "platform/mousedrv.h"

#include <cstring>

#include "platform/journal.h"
#include "platform/machine/device.h"
#include "platform/machine/frame_pacer.h"
#include "platform/machine/machine.h"
#include "platform/machine/service_loop.h"

namespace {

// The default arrow that a reset installs: white body, colour-0 outline, tip at (0, 0).
constexpr uint16_t DEFAULT_SCREEN_MASK[16] = {
    0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F,
    0x003F, 0x003F, 0x01FF, 0x10FF, 0x30FF, 0xF87F, 0xF87F, 0xFC7F,
};
constexpr uint16_t DEFAULT_CURSOR_MASK[16] = {
    0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
    0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000,
};

// The picture area the cursor covers at its present position and shape: the 16x16 block
// in graphics, the cell in text mode.
void mark_cursor_dirty() {
    const MouseDriverState& m = machine().mouse;
    mark_cursor_change(m.x, m.y);
}

void reset_driver() {
    service();
    MouseDriverState& m = machine().mouse;
    if (m.visible_counter == 0) mark_cursor_dirty();
    m.visible_counter = -1;
    m.hot_x = 0;
    m.hot_y = 0;
    std::memcpy(m.screen_mask, DEFAULT_SCREEN_MASK, sizeof m.screen_mask);
    std::memcpy(m.cursor_mask, DEFAULT_CURSOR_MASK, sizeof m.cursor_mask);
}

void show_cursor() {
    MouseDriverState& m = machine().mouse;
    if (m.visible_counter >= 0) return;
    if (++m.visible_counter == 0) {
        journal_step(false);
        mark_cursor_dirty();
    }
}

void hide_cursor() {
    MouseDriverState& m = machine().mouse;
    if (m.visible_counter == 0) {
        journal_step(false);
        mark_cursor_dirty();
    }
    --m.visible_counter;
}

// A replay's answer becomes the pointer the machine shows, so the cursor stands where the
// original's stood when it was asked.
void show_replayed_pointer(uint16_t buttons, uint16_t x, uint16_t y) {
    MouseDriverState& m = machine().mouse;
    m.buttons = buttons;
    if (m.x == x && m.y == y) return;
    if (m.visible_counter == 0) mark_cursor_dirty();
    m.x = x;
    m.y = y;
    if (m.visible_counter == 0) mark_cursor_dirty();
}

void read_status(MouseRegs& regs) {
    service_busy_poll();
    const Machine& mc = machine();
    regs.bx = mc.mouse.buttons;
    if (mc.graphics_active) {
        regs.cx = static_cast<uint16_t>(mc.mouse.x);
        regs.dx = static_cast<uint16_t>(mc.mouse.y);
    } else {
        // The text-mode driver reports a virtual screen of 8x8 pixels per cell.
        regs.cx = static_cast<uint16_t>(text_col_at(mc.mouse.x) * 8);
        regs.dx = static_cast<uint16_t>(text_row_at(mc.mouse.y) * 8);
    }
    if (journal_mode() == JournalMode::OFF) return;
    const bool hold = journal_mouse(regs.bx, regs.cx, regs.dx);
    if (hold && mc.graphics_active) show_replayed_pointer(regs.bx, regs.cx, regs.dx);
}

void define_graphics_cursor(const MouseRegs& regs) {
    if (regs.shape == nullptr) return;
    MouseDriverState& m = machine().mouse;
    const auto hot_x = static_cast<int16_t>(regs.bx);
    const auto hot_y = static_cast<int16_t>(regs.cx);
    // Read as the 64 bytes the caller's table holds.
    const auto* bytes = reinterpret_cast<const unsigned char*>(regs.shape);
    // The game sets its shape every cycle; the same shape again changes nothing on screen.
    if (hot_x == m.hot_x && hot_y == m.hot_y &&
        std::memcmp(m.screen_mask, bytes, sizeof m.screen_mask) == 0 &&
        std::memcmp(m.cursor_mask, bytes + sizeof m.screen_mask, sizeof m.cursor_mask) == 0)
        return;
    journal_step(false);
    const bool shown = m.visible_counter == 0;
    if (shown) mark_cursor_dirty();
    m.hot_x = hot_x;
    m.hot_y = hot_y;
    std::memcpy(m.screen_mask, bytes, sizeof m.screen_mask);
    std::memcpy(m.cursor_mask, bytes + sizeof m.screen_mask, sizeof m.cursor_mask);
    if (shown) mark_cursor_dirty();
}

}  // namespace

void mouse_driver(MouseRegs& regs) {
    switch (regs.ax) {
        case 0:
            reset_driver();
            regs.ax = device().pointer_available() ? 0xFFFF : 0;
            regs.bx = 3;
            break;
        case 1:
            show_cursor();
            break;
        case 2:
            hide_cursor();
            break;
        case 3:
            read_status(regs);
            break;
        case 9:
            define_graphics_cursor(regs);
            break;
        default:
            // Functions the game never calls leave the registers as they were.
            break;
    }
}
