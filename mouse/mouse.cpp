// Each operation is exactly one driver call; nothing is kept between calls, so every
// query answers with the state of its own moment.
#include "mouse/mouse.h"

#include "platform/mousedrv.h"

bool mouse_reset(uint16_t& button_count) {
    MouseRegs regs;
    regs.ax = 0;
    mouse_driver(regs);
    button_count = regs.bx;
    return regs.ax == 0xFFFF;
}

void mouse_show(bool visible) {
    MouseRegs regs;
    regs.ax = visible ? 1 : 2;
    mouse_driver(regs);
}

void mouse_state(uint16_t& buttons, uint16_t& x, uint16_t& y) {
    MouseRegs regs;
    regs.ax = 3;
    mouse_driver(regs);
    buttons = regs.bx;
    x = regs.cx;
    y = regs.dx;
}

uint16_t mouse_x() {
    uint16_t buttons = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    mouse_state(buttons, x, y);
    return x;
}

uint16_t mouse_y() {
    uint16_t buttons = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    mouse_state(buttons, x, y);
    return y;
}

uint16_t mouse_buttons() {
    uint16_t buttons = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    mouse_state(buttons, x, y);
    return buttons;
}

void mouse_set_cursor(int16_t hot_x, int16_t hot_y, const CursorShape& shape) {
    MouseRegs regs;
    regs.ax = 9;
    regs.bx = static_cast<uint16_t>(hot_x);
    regs.cx = static_cast<uint16_t>(hot_y);
    // The driver takes the 64-byte table as it lies: screen mask words, then cursor mask.
    regs.shape = reinterpret_cast<const uint16_t*>(&shape);
    mouse_driver(regs);
}
