// Key presses as the PC keyboard buffer holds them, from the physical key, the modifiers
// and the character the player's layout types.
#include <gtest/gtest.h>

#include "platform/devices/pc_keys.h"

namespace {

constexpr uint16_t NONE = 0, SHIFT = KEYMOD_SHIFT, CTRL = KEYMOD_CTRL, ALT = KEYMOD_ALT,
                   CAPS = KEYMOD_CAPS, NUM = KEYMOD_NUM, ALTGR = KEYMOD_ALTGR;

struct KeyCase {
    uint16_t usage;
    uint16_t mods;
    uint32_t layout_char;  // what the host's layout types (0: the host does not know)
    uint8_t ascii;
    uint8_t scan;
};

void expect_keys(const KeyCase* begin, const KeyCase* end) {
    for (const KeyCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(testing::Message() << "case " << (c - begin) << ": usage " << c->usage
                                        << " mods " << c->mods << " char " << c->layout_char);
        PcKey pc;
        ASSERT_TRUE(translate_key(c->usage, c->mods, c->layout_char, pc));
        EXPECT_EQ(pc.ascii, c->ascii);
        EXPECT_EQ(pc.scan, c->scan);
    }
}

TEST(PcKeys, UsLayout) {
    const KeyCase cases[] = {
        // Printable keys with the characters a US layout types, Shift and Caps Lock.
        {hid::letter('a'), NONE, 'a', 'a', 30},
        {hid::letter('q'), SHIFT, 'Q', 'Q', 16},
        {hid::letter('q'), CAPS, 'Q', 'Q', 16},
        {hid::letter('q'), CAPS | SHIFT, 'q', 'q', 16},
        {hid::DIGIT_1, CAPS, '1', '1', 2},
        {hid::DIGIT_1, SHIFT, '!', '!', 2},
        {hid::DIGIT_0 - 5, NONE, '5', '5', 6},
        {hid::DIGIT_0, SHIFT, ')', ')', 11},
        {hid::EQUALS, SHIFT, '+', '+', 13},
        {hid::SLASH, SHIFT, '?', '?', 53},
        {hid::APOSTROPHE, SHIFT, '"', '"', 40},
        {hid::GRAVE, NONE, '`', '`', 41},
        {hid::BACKSLASH, SHIFT, '|', '|', 43},
        {hid::SPACE, NONE, ' ', ' ', 57},
        {hid::SPACE, NUM, ' ', ' ', 57},
        // A host that cannot tell the character: the key's place on the US layout.
        {hid::letter('q'), NONE, 0, 'q', 16},
        {hid::letter('q'), CAPS | SHIFT, 0, 'q', 16},
        {hid::letter('m'), CAPS, 0, 'M', 50},
        {hid::DIGIT_1, SHIFT | CAPS, 0, '!', 2},
        {hid::LEFT_BRACKET, SHIFT, 0, '{', 26},
        {hid::NON_US_HASH, NONE, 0, '\\', 43},
        // Control keys and Ctrl with letters.
        {hid::ENTER, NONE, 0, 13, 28},
        {hid::ENTER, CTRL, 0, 10, 28},
        {hid::ESCAPE, NONE, 0, 27, 1},
        {hid::BACKSPACE, NONE, 0, 8, 14},
        {hid::TAB, NONE, 0, 9, 15},
        {hid::TAB, SHIFT, 0, 0, 15},
        {hid::letter('a'), CTRL, 'a', 1, 30},
        {hid::letter('z'), CTRL | SHIFT, 'Z', 26, 44},
        {hid::letter('c'), CTRL, 0, 3, 46},
        {hid::LEFT_BRACKET, CTRL, '[', 27, 26},
        {hid::LEFT_BRACKET, CTRL | SHIFT, '{', 27, 26},
        {hid::BACKSLASH, CTRL, '\\', 28, 43},
        {hid::RIGHT_BRACKET, CTRL | SHIFT, 0, 29, 27},
        // Alt: 0 and the scan code.
        {hid::letter('q'), ALT, 'q', 0, 16},
        {hid::letter('q'), ALT | SHIFT, 'Q', 0, 16},
        {hid::DIGIT_1, ALT, '1', 0, 120},
        {hid::DIGIT_1, ALT | SHIFT, '!', 0, 120},
        {hid::EQUALS, ALT, '=', 0, 131},
        // Extended keys: 0 and the scan code, whatever character the host reports.
        {hid::UP, NONE, 0, 0, 72},
        {hid::LEFT, NONE, 0, 0, 75},
        {hid::RIGHT, NUM, 0, 0, 77},
        {hid::DOWN, NONE, 0, 0, 80},
        {hid::HOME, NONE, 0, 0, 71},
        {hid::HOME, CTRL, 0, 0, 119},
        {hid::END, NONE, 0, 0, 79},
        {hid::PAGE_UP, NONE, 0, 0, 73},
        {hid::PAGE_DOWN, NONE, 0, 0, 81},
        {hid::INSERT, NONE, 0, 0, 82},
        {hid::DELETE, NONE, 0x7F, 0, 83},
        {hid::F1, NONE, 0, 0, 59},
        {hid::F10, NONE, 0, 0, 68},
        {hid::F11, NONE, 0, 0, 133},
        {hid::F12, NONE, 0, 0, 134},
        {hid::F1, SHIFT, 0, 0, 84},
        {hid::F10, SHIFT, 0, 0, 93},
        {hid::F1, CTRL, 0, 0, 94},
        {hid::F10, CTRL, 0, 0, 103},
        {hid::F1, ALT, 0, 0, 104},
        {hid::F10, ALT, 0, 0, 113},
        {hid::F11, SHIFT, 0, 0, 135},
        {hid::F12, ALT, 0, 0, 140},
        // Keypad: characters with Num Lock, navigation without.
        {hid::keypad(7), NUM, '7', '7', 71},
        {hid::keypad(7), NONE, 0, 0, 71},
        {hid::keypad(8), NUM | SHIFT, 0, 0, 72},
        {hid::keypad(5), NUM, '5', '5', 76},
        {hid::KP_PERIOD, NONE, 0, 0, 83},
        {hid::KP_PERIOD, NUM, ',', '.', 83},
        {hid::KP_PLUS, NONE, '+', '+', 78},
        {hid::KP_DIVIDE, NONE, '/', '/', 224},
        {hid::KP_ENTER, NONE, 0, 13, 224},
    };
    expect_keys(std::begin(cases), std::end(cases));
}

TEST(PcKeys, OtherLayouts) {
    const KeyCase cases[] = {
        // French: the key in the US Q's place types "a"; the scan code stays the place's.
        {hid::letter('q'), NONE, 'a', 'a', 16},
        {hid::letter('a'), NONE, 'q', 'q', 30},
        {hid::letter('a'), SHIFT, 'Q', 'Q', 30},
        {hid::SEMICOLON, NONE, 'm', 'm', 39},
        {hid::letter('m'), NONE, ',', ',', 50},
        // French digit row: digits without Shift as with it.
        {hid::DIGIT_1, NONE, '&', '1', 2},
        {hid::DIGIT_1 + 1, NONE, 0xE9, '2', 3},  // é
        {hid::DIGIT_1 + 4, SHIFT, '5', '5', 6},
        {hid::MINUS, NONE, ')', ')', 12},
        // Czech: the digit row types "+ěščř" without Shift and the digits with it.
        {hid::DIGIT_1, NONE, '+', '1', 2},
        {hid::DIGIT_1 + 1, NONE, 0x11B, '2', 3},  // ě
        {hid::DIGIT_1 + 4, NONE, 0x159, '5', 6},  // ř
        {hid::DIGIT_1 + 2, SHIFT, '3', '3', 4},
        {hid::DIGIT_1 + 1, CAPS, 0x11A, '2', 3},  // Ě
        {hid::letter('y'), NONE, 'z', 'z', 21},
        {hid::letter('z'), SHIFT, 'Y', 'Y', 44},
        {hid::MINUS, NONE, '=', '=', 12},
        // Czech letters with diacritics fall back to their place: "ů" is on the US ";".
        {hid::SEMICOLON, NONE, 0x16F, ';', 39},
        {hid::SEMICOLON, SHIFT, '"', '"', 39},
        // AltGr: an ASCII character the layout types is typed, on the digit row too.
        {hid::letter('q'), ALTGR, '\\', '\\', 16},
        {hid::DIGIT_1 + 1, ALTGR, '@', '@', 3},
        {hid::letter('v'), ALTGR, '@', '@', 47},
        {hid::letter('e'), ALTGR, 0x20AC, 'e', 18},  // € is not ASCII: the place's "e"
        // A layout with no Latin letters: the US place.
        {hid::letter('q'), NONE, 0x439, 'q', 16},  // й
        {hid::letter('q'), ALT, 0x439, 0, 16},
        {hid::letter('c'), CTRL, 0x441, 3, 46},  // с
        // Ctrl and Alt with a letter go by the layout's letter; Ctrl keeps the place's
        // scan code, Alt gives the letter's own.
        {hid::letter('q'), CTRL, 'a', 1, 16},
        {hid::letter('q'), ALT, 'a', 0, 30},
        {hid::letter('y'), ALT, 'z', 0, 44},
        {hid::SEMICOLON, ALT, 'm', 0, 50},
        {hid::DIGIT_1, ALT, '&', 0, 120},
        {hid::DIGIT_1 + 1, ALT, 0x11B, 0, 121},
        // The key left of Z on international keyboards.
        {hid::NON_US_BACKSLASH, NONE, '<', '<', 86},
        {hid::NON_US_BACKSLASH, SHIFT, '>', '>', 86},
        {hid::NON_US_BACKSLASH, ALTGR, '\\', '\\', 86},
    };
    expect_keys(std::begin(cases), std::end(cases));
}

TEST(PcKeys, KeysThatGiveNothing) {
    const struct {
        uint16_t usage;
        uint16_t mods;
        uint32_t layout_char;
    } none[] = {
        {hid::LEFT_SHIFT, SHIFT, 0},
        {hid::RIGHT_CTRL, CTRL, 0},
        {hid::LEFT_ALT, ALT, 0},
        {hid::RIGHT_ALT, NONE, 0},
        {hid::CAPS_LOCK, CAPS, 0},
        {hid::NUM_LOCK, NUM, 0},
        {hid::LEFT_GUI, NONE, 0},
        {hid::PRINT_SCREEN, NONE, 0},
        {0x80, NONE, 0},            // volume up
        {0x80, NONE, 'x'},          // a character on a key outside the typing block
        {hid::keypad(5), NONE, 0},  // no character, no movement
        {hid::COMMA, CTRL, ','},
        {hid::DIGIT_1, CTRL, '1'},
        {hid::letter('m'), ALT, ','},  // French: the key typing "," is no letter
        {hid::NON_US_BACKSLASH, NONE, 0},
        {hid::NON_US_BACKSLASH, NONE, 0xA7},  // §
    };
    for (const auto& k : none) {
        PcKey pc;
        EXPECT_FALSE(translate_key(k.usage, k.mods, k.layout_char, pc))
            << "usage " << k.usage << " mods " << k.mods;
    }
}

TEST(PcKeys, CharactersWithoutAKeyTakeTheirUsKey) {
    const struct {
        uint32_t ch;
        uint8_t ascii;
        uint8_t scan;
    } cases[] = {
        {'q', 'q', 16}, {'Q', 'Q', 16}, {'1', '1', 2},  {'!', '!', 2},  {'+', '+', 13},
        {'~', '~', 41}, {'|', '|', 43}, {'?', '?', 53}, {' ', ' ', 57},
    };
    for (const auto& c : cases) {
        PcKey pc;
        ASSERT_TRUE(translate_char(c.ch, pc)) << c.ch;
        EXPECT_EQ(pc.ascii, c.ascii) << c.ch;
        EXPECT_EQ(pc.scan, c.scan) << c.ch;
    }
    PcKey pc;
    for (const uint32_t none : {0u, 9u, 127u, 0xE9u, 0x11Bu, 0x4E2Du}) {
        EXPECT_FALSE(translate_char(none, pc)) << none;
    }
}

TEST(PcKeys, WindowKeysAreNotGameKeys) {
    EXPECT_TRUE(is_fullscreen_toggle(hid::F11, NONE));
    EXPECT_TRUE(is_fullscreen_toggle(hid::F11, NUM | CAPS));
    EXPECT_TRUE(is_fullscreen_toggle(hid::ENTER, ALT));
    EXPECT_TRUE(is_fullscreen_toggle(hid::KP_ENTER, ALT | NUM));
    EXPECT_FALSE(is_fullscreen_toggle(hid::F11, SHIFT));
    EXPECT_FALSE(is_fullscreen_toggle(hid::ENTER, NONE));
    EXPECT_FALSE(is_fullscreen_toggle(hid::F10, NONE));

    EXPECT_TRUE(is_ctrl_break(hid::PAUSE, CTRL));
    EXPECT_TRUE(is_ctrl_break(hid::CANCEL, CTRL | SHIFT));
    EXPECT_FALSE(is_ctrl_break(hid::PAUSE, NONE));
    EXPECT_FALSE(is_ctrl_break(hid::letter('c'), CTRL));
}

}  // namespace
