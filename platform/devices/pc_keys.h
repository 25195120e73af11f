// Key presses in PC keyboard terms: the character and scan code that a PC keyboard puts
// into its buffer. Every host describes a press the same way (the physical key, the
// modifiers, and the character the player's layout types), so the window and the browser
// share this one table. Pure functions: no window needed to test them.
#pragma once

#include <cstdint>

// The key a press gives, as the PC keyboard buffer takes it.
struct PcKey {
    uint8_t ascii = 0;  // 0 for an extended key
    uint8_t scan = 0;
};

constexpr uint16_t KEYMOD_SHIFT = 1, KEYMOD_CTRL = 2, KEYMOD_ALT = 4, KEYMOD_CAPS = 8,
                   KEYMOD_NUM = 16;
// The layout's third level (AltGr) typed layout_char. The host sets it instead of
// KEYMOD_ALT (and KEYMOD_CTRL, where AltGr arrives as Ctrl+Alt) when it knows.
constexpr uint16_t KEYMOD_ALTGR = 32;

// The physical keys as USB HID keyboard usage IDs (SDL_Scancode has the same numbers).
namespace hid {
constexpr uint16_t A = 0x04, Z = 0x1D;  // letters in alphabetical order
constexpr uint16_t DIGIT_1 = 0x1E, DIGIT_9 = 0x26, DIGIT_0 = 0x27;
constexpr uint16_t ENTER = 0x28, ESCAPE = 0x29, BACKSPACE = 0x2A, TAB = 0x2B, SPACE = 0x2C;
constexpr uint16_t MINUS = 0x2D, EQUALS = 0x2E, LEFT_BRACKET = 0x2F, RIGHT_BRACKET = 0x30;
constexpr uint16_t BACKSLASH = 0x31, NON_US_HASH = 0x32, SEMICOLON = 0x33, APOSTROPHE = 0x34;
constexpr uint16_t GRAVE = 0x35, COMMA = 0x36, PERIOD = 0x37, SLASH = 0x38, CAPS_LOCK = 0x39;
constexpr uint16_t F1 = 0x3A, F10 = 0x43, F11 = 0x44, F12 = 0x45;
constexpr uint16_t PRINT_SCREEN = 0x46, SCROLL_LOCK = 0x47, PAUSE = 0x48;
constexpr uint16_t INSERT = 0x49, HOME = 0x4A, PAGE_UP = 0x4B, DELETE = 0x4C, END = 0x4D;
constexpr uint16_t PAGE_DOWN = 0x4E, RIGHT = 0x4F, LEFT = 0x50, DOWN = 0x51, UP = 0x52;
constexpr uint16_t NUM_LOCK = 0x53, KP_DIVIDE = 0x54, KP_MULTIPLY = 0x55, KP_MINUS = 0x56;
constexpr uint16_t KP_PLUS = 0x57, KP_ENTER = 0x58, KP_1 = 0x59, KP_9 = 0x61, KP_0 = 0x62;
constexpr uint16_t KP_PERIOD = 0x63, NON_US_BACKSLASH = 0x64, CANCEL = 0x9B;
constexpr uint16_t LEFT_CTRL = 0xE0, LEFT_SHIFT = 0xE1, LEFT_ALT = 0xE2, LEFT_GUI = 0xE3;
constexpr uint16_t RIGHT_CTRL = 0xE4, RIGHT_SHIFT = 0xE5, RIGHT_ALT = 0xE6, RIGHT_GUI = 0xE7;

constexpr uint16_t letter(char c) {
    return static_cast<uint16_t>(A + (c - 'a'));
}
constexpr uint16_t keypad(int digit) {
    return digit == 0 ? KP_0 : static_cast<uint16_t>(KP_1 + digit - 1);
}
}  // namespace hid

// The PC key for this press. False when the press gives no key (a modifier alone, or a
// combination the PC keyboard ignores).
// usage: the physical key as a USB HID keyboard usage ID (SDL_Scancode's numbers).
// layout_char: the Unicode character the player's layout types for this press with
// Shift/Caps/AltGr applied but Ctrl and Alt ignored; 0 when none or unknown.
// A printable key gives the layout's character where that is ASCII, else the character of
// its place on the US layout; its scan code is always that of its place. Keys outside the
// typing block go by their place alone.
bool translate_key(uint16_t usage, uint16_t mods, uint32_t layout_char, PcKey& out);

// A character that arrives without a key press (text an input method composed): the key
// of the US layout that types it. False for a character that no such key types.
bool translate_char(uint32_t ch, PcKey& out);

// Alt+Enter and F11: the window's fullscreen toggle, never a key for the game.
bool is_fullscreen_toggle(uint16_t usage, uint16_t mods);

// Ctrl+Pause, which the keyboard sends for Ctrl+Break.
bool is_ctrl_break(uint16_t usage, uint16_t mods);
