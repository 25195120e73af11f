#include "platform/devices/pc_keys.h"

#include <cstring>
#include <initializer_list>

namespace {

// The typing block of the US layout, row by row: the unshifted character, its shifted one,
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
const KeyRow& DIGIT_ROW = KEY_ROWS[0];

// The key's place on the US layout: its row and its index in the row.
struct Place {
    const KeyRow* row = nullptr;
    int index = 0;
    int scan() const { return row->first_scan + index; }
    char plain() const { return row->plain[index]; }
    char shifted() const { return row->shifted[index]; }
};

bool find_place(char c, Place& place) {
    if (c == '\0') return false;
    for (const KeyRow& r : KEY_ROWS) {
        const char* p = std::strchr(r.plain, c);
        if (p != nullptr) {
            place.row = &r;
            place.index = static_cast<int>(p - r.plain);
            return true;
        }
    }
    return false;
}

// The US layout's unshifted character of a typing-block key; 0 for any other key.
char us_plain(uint16_t usage) {
    if (usage >= hid::A && usage <= hid::Z) return static_cast<char>('a' + (usage - hid::A));
    if (usage >= hid::DIGIT_1 && usage <= hid::DIGIT_9)
        return static_cast<char>('1' + (usage - hid::DIGIT_1));
    switch (usage) {
        case hid::DIGIT_0:
            return '0';
        case hid::MINUS:
            return '-';
        case hid::EQUALS:
            return '=';
        case hid::LEFT_BRACKET:
            return '[';
        case hid::RIGHT_BRACKET:
            return ']';
        case hid::BACKSLASH:
        case hid::NON_US_HASH:
            return '\\';  // one key, reported either way
        case hid::SEMICOLON:
            return ';';
        case hid::APOSTROPHE:
            return '\'';
        case hid::GRAVE:
            return '`';
        case hid::COMMA:
            return ',';
        case hid::PERIOD:
            return '.';
        case hid::SLASH:
            return '/';
        default:
            return 0;
    }
}

// The extra key left of Z on international keyboards: the US layout has nothing there.
constexpr uint8_t NON_US_BACKSLASH_SCAN = 86;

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
    uint16_t key;
    uint16_t keypad;
    uint8_t scan;
    uint8_t ctrl_scan;
};
constexpr NavKey NAV_KEYS[] = {
    {hid::HOME, hid::keypad(7), 71, 119},    {hid::UP, hid::keypad(8), 72, 141},
    {hid::PAGE_UP, hid::keypad(9), 73, 132}, {hid::LEFT, hid::keypad(4), 75, 115},
    {hid::RIGHT, hid::keypad(6), 77, 116},   {hid::END, hid::keypad(1), 79, 117},
    {hid::DOWN, hid::keypad(2), 80, 145},    {hid::PAGE_DOWN, hid::keypad(3), 81, 118},
    {hid::INSERT, hid::keypad(0), 82, 146},  {hid::DELETE, hid::KP_PERIOD, 83, 147},
};

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool translate_key(uint16_t usage, uint16_t mods, uint32_t layout_char, PcKey& out) {
    const bool shift = (mods & KEYMOD_SHIFT) != 0;
    const bool ctrl = (mods & KEYMOD_CTRL) != 0;
    const bool alt = (mods & KEYMOD_ALT) != 0;
    const bool caps = (mods & KEYMOD_CAPS) != 0;
    const bool num = (mods & KEYMOD_NUM) != 0;
    const bool altgr = (mods & KEYMOD_ALTGR) != 0;

    if (usage >= hid::F1 && usage <= hid::F10)
        return function_key(usage - hid::F1 + 1, shift, ctrl, alt, out);
    if (usage == hid::F11 || usage == hid::F12)
        return function_key(usage - hid::F11 + 11, shift, ctrl, alt, out);

    for (const NavKey& nav : NAV_KEYS) {
        // Num Lock turns the keypad into digits; Shift undoes it, as on the PC.
        const bool keypad_nav = usage == nav.keypad && num == shift;
        if (usage == nav.key || keypad_nav)
            return extended(out, ctrl && nav.ctrl_scan ? nav.ctrl_scan : nav.scan);
    }

    switch (usage) {
        case hid::ENTER:
            return plain(out, ctrl ? 10 : 13, 28);
        case hid::KP_ENTER:
            return plain(out, ctrl ? 10 : 13, 224);
        case hid::ESCAPE:
            return plain(out, 27, 1);
        case hid::BACKSPACE:
            return plain(out, ctrl ? 127 : 8, 14);
        case hid::TAB:
            if (shift) return extended(out, 15);
            return plain(out, 9, 15);
        case hid::SPACE:
            return plain(out, ' ', 57);
        case hid::KP_DIVIDE:
            return plain(out, '/', 224);
        case hid::KP_MULTIPLY:
            return plain(out, '*', 55);
        case hid::KP_MINUS:
            return plain(out, '-', 74);
        case hid::KP_PLUS:
            return plain(out, '+', 78);
        case hid::keypad(5):
            return num != shift ? plain(out, '5', 76) : false;
        default:
            break;
    }

    // Keypad digits and point with Num Lock on (the navigation keys took the rest).
    static constexpr struct {
        uint16_t key;
        char ch;
        uint8_t scan;
    } KEYPAD_CHARS[] = {
        {hid::keypad(0), '0', 82}, {hid::keypad(1), '1', 79}, {hid::keypad(2), '2', 80},
        {hid::keypad(3), '3', 81}, {hid::keypad(4), '4', 75}, {hid::keypad(6), '6', 77},
        {hid::keypad(7), '7', 71}, {hid::keypad(8), '8', 72}, {hid::keypad(9), '9', 73},
        {hid::KP_PERIOD, '.', 83},
    };
    for (const auto& k : KEYPAD_CHARS)
        if (usage == k.key) return plain(out, k.ch, k.scan);

    // The typing block: the key's place gives the scan code, the layout the character.
    Place place;
    const bool us_key = find_place(us_plain(usage), place);
    if (!us_key && usage != hid::NON_US_BACKSLASH) return false;  // modifiers, media keys
    const int scan = us_key ? place.scan() : NON_US_BACKSLASH_SCAN;
    const bool digit_row = us_key && place.row == &DIGIT_ROW;

    char c = layout_char >= 32 && layout_char < 127 ? static_cast<char>(layout_char) : '\0';
    // Without Shift the digit row gives its digits on every layout: the layouts that put
    // the digits on the shifted level (Czech "+ěščř...", French "&é\"'(...") still choose
    // the levels with the keys marked 1 to 5.
    if (digit_row && place.index < 10 && !shift && !altgr && !(c >= '0' && c <= '9')) c = '\0';
    if (c == '\0') {
        if (!us_key) return false;
        // Caps Lock shifts letters only; Shift with Caps Lock gives lower case again.
        const bool upper = is_letter(place.plain()) ? shift != caps : shift;
        c = upper ? place.shifted() : place.plain();
    }

    if (alt) {
        // Alt+letter is the scan code of the letter's US key, whichever key carries it
        // here, so Alt+X means the same on every layout.
        Place letter;
        if (is_letter(c) && find_place(lower(c), letter)) return extended(out, letter.scan());
        // Alt with the digit row: 1 to = give 120 to 131.
        if (digit_row) return extended(out, 120 + place.index);
        return false;
    }
    if (ctrl) {
        if (is_letter(c)) return plain(out, lower(c) - 'a' + 1, scan);
        if (c == '[' || c == '{') return plain(out, 27, scan);
        if (c == '\\' || c == '|') return plain(out, 28, scan);
        if (c == ']' || c == '}') return plain(out, 29, scan);
        return false;
    }
    return plain(out, c, scan);
}

bool translate_char(uint32_t ch, PcKey& out) {
    if (ch == ' ') return plain(out, ' ', 57);
    if (ch <= ' ' || ch >= 127) return false;
    const char c = static_cast<char>(ch);
    for (const KeyRow& r : KEY_ROWS) {
        for (const char* row : {r.plain, r.shifted}) {
            const char* p = std::strchr(row, c);
            if (p != nullptr) return plain(out, c, r.first_scan + static_cast<int>(p - row));
        }
    }
    return false;
}

bool is_fullscreen_toggle(uint16_t usage, uint16_t mods) {
    if (usage == hid::F11) return (mods & (KEYMOD_SHIFT | KEYMOD_CTRL | KEYMOD_ALT)) == 0;
    return (usage == hid::ENTER || usage == hid::KP_ENTER) && (mods & KEYMOD_ALT) != 0;
}

bool is_ctrl_break(uint16_t usage, uint16_t mods) {
    return (usage == hid::PAUSE || usage == hid::CANCEL) && (mods & KEYMOD_CTRL) != 0;
}
