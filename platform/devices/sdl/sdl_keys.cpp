#include "platform/devices/sdl/sdl_keys.h"

#include <SDL2/SDL_scancode.h>

#include "platform/devices/pc_keys.h"

namespace {

// One character of UTF-8 text from p on, p moved past it; 0 at the end or where the text
// is malformed (the rest is then dropped).
uint32_t next_char(const unsigned char*& p) {
    if (p == nullptr || *p == 0) return 0;
    int extra = 0;
    uint32_t c = *p;
    if (c < 0x80) {
        ++p;
        return c;
    }
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        c &= 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        c &= 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        c &= 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3Fu);
    }
    p += extra + 1;
    return c;
}

uint32_t first_char(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    return next_char(p);
}

uint32_t fold_case(uint32_t c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

}  // namespace

std::u32string text_chars(const char* text) {
    std::u32string chars;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (uint32_t c = next_char(p); c != 0; c = next_char(p)) chars += static_cast<char32_t>(c);
    return chars;
}

PressedKey describe_key(const SDL_Keysym& key, const char* text) {
    PressedKey press;
    press.usage = static_cast<uint16_t>(key.scancode);
    if (key.mod & KMOD_SHIFT) press.mods |= KEYMOD_SHIFT;
    if (key.mod & KMOD_CTRL) press.mods |= KEYMOD_CTRL;
    if (key.mod & KMOD_ALT) press.mods |= KEYMOD_ALT;
    if (key.mod & KMOD_CAPS) press.mods |= KEYMOD_CAPS;
    if (key.mod & KMOD_NUM) press.mods |= KEYMOD_NUM;
    const bool shift = (key.mod & KMOD_SHIFT) != 0;

    // SDL's key code is the layout's character for the key without modifiers.
    const SDL_Keycode sym = key.sym;
    const bool sym_char = (sym & SDLK_SCANCODE_MASK) == 0 && sym >= 32 && sym != SDLK_DELETE;

    if (const uint32_t typed = first_char(text); typed != 0) {
        press.layout_char = typed;
        // Right Alt is AltGr where the layout has a third level: the key then types
        // something else than it does alone. (With Shift too it is taken for Alt: the
        // key's shifted character is not known to compare with.)
        const bool right_alt = (key.mod & KMOD_RALT) != 0 && (key.mod & KMOD_LALT) == 0;
        const bool level3 = (key.mod & KMOD_MODE) != 0 ||
                            (right_alt && !shift && sym_char &&
                             fold_case(typed) != fold_case(static_cast<uint32_t>(sym)));
        if (level3) {
            press.mods &= static_cast<uint16_t>(~(KEYMOD_ALT | KEYMOD_CTRL));
            press.mods |= KEYMOD_ALTGR;
        }
        return press;
    }

    // No text (Ctrl held, a dead key, no text input): the key code, where Shift and Caps
    // Lock are known to change only a letter's case; any other shifted character is left
    // to the key's place.
    if (!sym_char) return press;
    if (sym >= 'a' && sym <= 'z') {
        const bool upper = shift != ((key.mod & KMOD_CAPS) != 0);
        press.layout_char = static_cast<uint32_t>(upper ? sym - 'a' + 'A' : sym);
    } else if (!shift) {
        press.layout_char = static_cast<uint32_t>(sym);
    }
    return press;
}

bool is_screenshot_key(const PressedKey& press) {
    return press.usage == SDL_SCANCODE_F12 &&
           (press.mods & (KEYMOD_SHIFT | KEYMOD_CTRL | KEYMOD_ALT | KEYMOD_ALTGR)) == 0;
}
