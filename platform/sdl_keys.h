// An SDL key press described as every host describes it to the PC keyboard
// (platform/pc_keys.h): the physical key, the modifiers and the layout's character.
#pragma once

#include <SDL2/SDL_keyboard.h>

#include <cstdint>

struct KeyPress {
    uint16_t usage = 0;
    uint16_t mods = 0;
    uint32_t layout_char = 0;
};

KeyPress describe_key(const SDL_Keysym& key);
