// SDL key presses in PC keyboard terms: the character and scan code that a PC keyboard
// with the US layout puts into its buffer. Pure functions, so they test without a window.
#pragma once

#include <SDL2/SDL_keyboard.h>

#include "platform/machine.h"

// The PC key for this press. False when the press gives no key (a modifier alone, or a
// combination the PC keyboard ignores).
bool translate_key(SDL_Keycode key, Uint16 mod, PcKey& out);

// Alt+Enter and F11: the window's fullscreen toggle, never a key for the game.
bool is_fullscreen_toggle(SDL_Keycode key, Uint16 mod);

// Ctrl+Pause, which the keyboard sends for Ctrl+Break.
bool is_ctrl_break(SDL_Keycode key, Uint16 mod);
