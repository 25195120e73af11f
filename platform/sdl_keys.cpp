#include "platform/sdl_keys.h"

#include "platform/pc_keys.h"

KeyPress describe_key(const SDL_Keysym& key) {
    KeyPress press;
    press.usage = static_cast<uint16_t>(key.scancode);
    if (key.mod & KMOD_SHIFT) press.mods |= KEYMOD_SHIFT;
    if (key.mod & KMOD_CTRL) press.mods |= KEYMOD_CTRL;
    if (key.mod & KMOD_ALT) press.mods |= KEYMOD_ALT;
    if (key.mod & KMOD_CAPS) press.mods |= KEYMOD_CAPS;
    if (key.mod & KMOD_NUM) press.mods |= KEYMOD_NUM;

    // SDL's key code is the layout's character for the key without modifiers. Shift and
    // Caps Lock are known to change only a letter's case; any other shifted character is
    // left to the key's place.
    const SDL_Keycode sym = key.sym;
    if ((sym & SDLK_SCANCODE_MASK) != 0 || sym < 32 || sym == SDLK_DELETE) return press;
    const bool letter = sym >= 'a' && sym <= 'z';
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    if (letter) {
        const bool upper = shift != ((key.mod & KMOD_CAPS) != 0);
        press.layout_char = static_cast<uint32_t>(upper ? sym - 'a' + 'A' : sym);
    } else if (!shift) {
        press.layout_char = static_cast<uint32_t>(sym);
    }
    return press;
}
