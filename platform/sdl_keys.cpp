#include "platform/sdl_keys.h"

#include <cstring>

namespace {

// The main block of the US layout, row by row: the unshifted character, its shifted one,
// and the PC scan code of the first key of the row (the row's keys are numbered on).
struct KeyRow {
    const char* plain;
    const char* shifted;
    uint8_t first_scan;
};
constexpr KeyRow KEY_ROWS[] = {
    {"1234567890-=", "!@#$%^&*()_+", 2},
    {"qwertyuiop[]", "QWERTYUIOP{}", 16},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 30},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 43},
};

bool find_main_key(char c, const KeyRow*& row, int& index) {
    for (const KeyRow& r : KEY_ROWS) {
        const char* p = std::strchr(r.plain, c);
        if (p != nullptr && c != '\0') {
            row = &r;
            index = static_cast<int>(p - r.plain);
            return true;
        }
    }
    return false;
}

bool extended(PcKey& out, int scan) {
    out.ascii = 0;
    out.scan = static_cast<uint8_t>(scan);
    return true;
}

bool plain(PcKey& out, int ascii, int scan) {
    out.ascii = static_cast<uint8_t>(ascii);
    out.scan = static_cast<uint8_t>(scan);
    return true;
}

// F1-F10 in their four variants, then F11 and F12.
bool function_key(int n, bool shift, bool ctrl, bool alt, PcKey& out) {
    if (n <= 10) {
        const int base = alt ? 104 : ctrl ? 94 : shift ? 84 : 59;
        return extended(out, base + n - 1);
    }
    const int base = alt ? 139 : ctrl ? 137 : shift ? 135 : 133;
    return extended(out, base + n - 11);
}

// The grey navigation keys, and the keypad's with Num Lock off.
struct NavKey {
    SDL_Keycode key;
    SDL_Keycode keypad;
    uint8_t scan;
    uint8_t ctrl_scan;  // 0: Ctrl changes nothing
};
constexpr NavKey NAV_KEYS[] = {
    {SDLK_HOME, SDLK_KP_7, 71, 119},     {SDLK_UP, SDLK_KP_8, 72, 141},
    {SDLK_PAGEUP, SDLK_KP_9, 73, 132},   {SDLK_LEFT, SDLK_KP_4, 75, 115},
    {SDLK_RIGHT, SDLK_KP_6, 77, 116},    {SDLK_END, SDLK_KP_1, 79, 117},
    {SDLK_DOWN, SDLK_KP_2, 80, 145},     {SDLK_PAGEDOWN, SDLK_KP_3, 81, 118},
    {SDLK_INSERT, SDLK_KP_0, 82, 146},   {SDLK_DELETE, SDLK_KP_PERIOD, 83, 147},
};

}  // namespace

bool translate_key(SDL_Keycode key, Uint16 mod, PcKey& out) {
    const bool shift = (mod & KMOD_SHIFT) != 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    const bool alt = (mod & KMOD_ALT) != 0;
    const bool caps = (mod & KMOD_CAPS) != 0;
    const bool num = (mod & KMOD_NUM) != 0;

    if (key >= SDLK_F1 && key <= SDLK_F12)
        return function_key(static_cast<int>(key - SDLK_F1) + 1, shift, ctrl, alt, out);

    for (const NavKey& nav : NAV_KEYS) {
        // Num Lock turns the keypad into digits; Shift undoes it, as on the PC.
        const bool keypad_nav = key == nav.keypad && num == shift;
        if (key == nav.key || keypad_nav) return extended(out, ctrl && nav.ctrl_scan ? nav.ctrl_scan : nav.scan);
    }

    switch (key) {
    case SDLK_RETURN: return plain(out, ctrl ? 10 : 13, 28);
    case SDLK_KP_ENTER: return plain(out, ctrl ? 10 : 13, 224);
    case SDLK_ESCAPE: return plain(out, 27, 1);
    case SDLK_BACKSPACE: return plain(out, ctrl ? 127 : 8, 14);
    case SDLK_TAB:
        if (shift) return extended(out, 15);
        return plain(out, 9, 15);
    case SDLK_SPACE: return plain(out, ' ', 57);
    case SDLK_KP_DIVIDE: return plain(out, '/', 224);
    case SDLK_KP_MULTIPLY: return plain(out, '*', 55);
    case SDLK_KP_MINUS: return plain(out, '-', 74);
    case SDLK_KP_PLUS: return plain(out, '+', 78);
    case SDLK_KP_5: return num != shift ? plain(out, '5', 76) : false;
    default: break;
    }

    // Keypad digits and point with Num Lock on (the navigation keys took the rest).
    static constexpr struct {
        SDL_Keycode key;
        char ch;
        uint8_t scan;
    } KEYPAD_CHARS[] = {
        {SDLK_KP_0, '0', 82}, {SDLK_KP_1, '1', 79}, {SDLK_KP_2, '2', 80}, {SDLK_KP_3, '3', 81},
        {SDLK_KP_4, '4', 75}, {SDLK_KP_6, '6', 77}, {SDLK_KP_7, '7', 71}, {SDLK_KP_8, '8', 72},
        {SDLK_KP_9, '9', 73}, {SDLK_KP_PERIOD, '.', 83},
    };
    for (const auto& k : KEYPAD_CHARS)
        if (key == k.key) return plain(out, k.ch, k.scan);

    if (key < 32 || key > 126) return false;  // modifiers, media keys and the like
    const char c = static_cast<char>(key);
    const KeyRow* row = nullptr;
    int index = 0;
    if (!find_main_key(c, row, index)) return false;
    const int scan = row->first_scan + index;
    const bool letter = c >= 'a' && c <= 'z';

    if (alt) {
        if (letter) return extended(out, scan);
        // Alt with the digit row: 1 to = give 120 to 131.
        if (row == &KEY_ROWS[0]) return extended(out, 120 + index);
        return false;
    }
    if (ctrl) {
        if (letter) return plain(out, c - 'a' + 1, scan);
        if (c == '[') return plain(out, 27, scan);
        if (c == '\\') return plain(out, 28, scan);
        if (c == ']') return plain(out, 29, scan);
        return false;
    }
    // Caps Lock shifts letters only; Shift with Caps Lock gives lower case again.
    const bool upper = letter ? shift != caps : shift;
    return plain(out, upper ? row->shifted[index] : c, scan);
}

bool is_fullscreen_toggle(SDL_Keycode key, Uint16 mod) {
    if (key == SDLK_F11) return (mod & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT)) == 0;
    return (key == SDLK_RETURN || key == SDLK_KP_ENTER) && (mod & KMOD_ALT) != 0;
}

bool is_ctrl_break(SDL_Keycode key, Uint16 mod) {
    return (key == SDLK_PAUSE || key == SDLK_CANCEL) && (mod & KMOD_CTRL) != 0;
}
