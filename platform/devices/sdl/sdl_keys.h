// An SDL key press described as every host describes it to the PC keyboard
// (platform/pc_keys.h): the physical key, the modifiers and the layout's character.
#pragma once

#include <SDL2/SDL_keyboard.h>

#include <cstdint>
#include <string>

// Not "KeyPress": Xlib, which the window also includes, defines that name as a macro.
struct PressedKey {
    uint16_t usage = 0;
    uint16_t mods = 0;
    uint32_t layout_char = 0;
};

// text: the UTF-8 text SDL's text input reported right behind the key (what the layout
// typed); empty or null when none came, as with Ctrl held or a dead key.
PressedKey describe_key(const SDL_Keysym& key, const char* text);

// The characters of UTF-8 text; malformed text ends early.
std::u32string text_chars(const char* text);

// F12 alone: the window's screenshot key, never a key for the game (with Shift, Ctrl or
// Alt it is the game's, as F11 is).
bool is_screenshot_key(const PressedKey& press);
