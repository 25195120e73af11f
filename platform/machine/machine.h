// The emulated PC's state: the graphics framebuffer and palette, the 80x25 text screen,
// the keyboard buffer and the mouse driver's state. graphics.cpp, console.cpp and
// mousedrv.cpp work on it, the intake puts the input into it, composition shows it, and
// tests read it. Only state: nothing here acts.
#pragma once

#include <cstdint>

#include "platform/machine/screen.h"

constexpr int KEYBOARD_BUFFER_KEYS = 15;

// The standard 16-colour palette as 0x00RRGGBB.
extern const uint32_t PC_PALETTE[16];

struct TextCell {
    uint8_t ch = ' ';
    uint8_t fg = 7;  // 0-15
    uint8_t bg = 0;  // 0-7
};

// One key as the keyboard buffer holds it.
struct BufferedKey {
    uint8_t ascii = 0;  // 0 for an extended key
    uint8_t scan = 0;
};

struct GraphicsSettings {
    uint8_t color = 15;
    uint8_t bkcolor = 0;  // the colour palette entry 0 shows
    uint8_t fill_pattern = 1;
    uint8_t fill_color = 15;
    uint8_t font = 0;
    uint8_t direction = 0;
    uint8_t char_size = 1;
    uint8_t justify_h = 0;
    uint8_t justify_v = 2;
    int cp_x = 0;  // current position
    int cp_y = 0;
    int16_t result = 0;  // what graphresult reports next
};

struct MouseDriverState {
    int x = 0;  // pointer position in screen pixels, as the host reports it
    int y = 0;
    uint16_t buttons = 0;
    int visible_counter = -1;  // shown exactly when 0, as the real driver counts
    int16_t hot_x = 0;
    int16_t hot_y = 0;
    uint16_t screen_mask[16] = {};
    uint16_t cursor_mask[16] = {};
};

struct Machine {
    bool graphics_active = false;
    uint8_t fb[SCREEN_H][SCREEN_W] = {};  // colour indices 0-15
    GraphicsSettings gfx;

    TextCell text[TEXT_ROWS][TEXT_COLS];
    int cursor_col = 1;  // text write position, counted from 1
    int cursor_row = 1;
    uint8_t text_fg = 7;
    uint8_t text_bg = 0;

    BufferedKey keys[KEYBOARD_BUFFER_KEYS];
    int key_head = 0;
    int key_count = 0;
    int pending_scan = -1;  // the scan code readkey delivers after an extended key's 0
    bool break_pending = false;

    MouseDriverState mouse;
};

// The one machine of the program.
Machine& machine();

// Puts the state back to its power-on value; the rest of the core's power-on is
// machine_power_on's (power_on.h).
void machine_state_reset();
