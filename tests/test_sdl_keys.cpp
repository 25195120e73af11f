// SDL key presses as the PC keyboard buffer holds them.
#include <gtest/gtest.h>

#include "platform/sdl_keys.h"

namespace {

// Checks how SDL key codes with modifier masks turn into what a PC keyboard buffer would hold, and
// which keys are kept apart as window or break keys. Rows of expected values are run through
// translate_key, which reports by its result whether the key gives anything and fills a PcKey with
// the character and scan byte. The other tests pin down the keys that must give nothing and the
// two predicates for the fullscreen toggle and Ctrl-Break. The tests share no state.
struct KeyCase {
    SDL_Keycode key;
    Uint16 mod;
    uint8_t ascii;
    uint8_t scan;
};

TEST(SdlKeys, TranslationTable) {
    // Modifiers change the character but mostly not the scan byte: Ctrl with z gives 26, its place
    // in the alphabet, and still scan 44. Function keys differ, with a scan range for each
    // modifier: F1 is 59 plain, 84 with Shift, 94 with Ctrl and 104 with Alt, and F10 is 9 above
    // each. F11 and F12 lie outside those ranges.
    const KeyCase cases[] = {
        // Printable keys: US layout, Shift and Caps Lock.
        {SDLK_a, KMOD_NONE, 'a', 30},
        {SDLK_q, KMOD_LSHIFT, 'Q', 16},
        {SDLK_q, KMOD_CAPS, 'Q', 16},
        {SDLK_q, KMOD_CAPS | KMOD_RSHIFT, 'q', 16},
        {SDLK_1, KMOD_CAPS, '1', 2},
        {SDLK_1, KMOD_LSHIFT, '!', 2},
        {SDLK_5, KMOD_NONE, '5', 6},
        {SDLK_0, KMOD_RSHIFT, ')', 11},
        {SDLK_EQUALS, KMOD_LSHIFT, '+', 13},
        {SDLK_SLASH, KMOD_LSHIFT, '?', 53},
        {SDLK_QUOTE, KMOD_LSHIFT, '"', 40},
        {SDLK_BACKQUOTE, KMOD_NONE, '`', 41},
        {SDLK_BACKSLASH, KMOD_LSHIFT, '|', 43},
        {SDLK_SPACE, KMOD_NONE, ' ', 57},
        {SDLK_SPACE, KMOD_NUM, ' ', 57},
        // Control keys and Ctrl with letters.
        {SDLK_RETURN, KMOD_NONE, 13, 28},
        {SDLK_ESCAPE, KMOD_NONE, 27, 1},
        {SDLK_BACKSPACE, KMOD_NONE, 8, 14},
        {SDLK_TAB, KMOD_NONE, 9, 15},
        {SDLK_a, KMOD_LCTRL, 1, 30},
        {SDLK_z, KMOD_RCTRL | KMOD_LSHIFT, 26, 44},
        {SDLK_c, KMOD_LCTRL, 3, 46},
        // Extended keys: 0 and the scan code.
        {SDLK_UP, KMOD_NONE, 0, 72},
        {SDLK_LEFT, KMOD_NONE, 0, 75},
        {SDLK_RIGHT, KMOD_NUM, 0, 77},
        {SDLK_DOWN, KMOD_NONE, 0, 80},
        {SDLK_HOME, KMOD_NONE, 0, 71},
        {SDLK_END, KMOD_NONE, 0, 79},
        {SDLK_PAGEUP, KMOD_NONE, 0, 73},
        {SDLK_PAGEDOWN, KMOD_NONE, 0, 81},
        {SDLK_INSERT, KMOD_NONE, 0, 82},
        {SDLK_DELETE, KMOD_NONE, 0, 83},
        {SDLK_F1, KMOD_NONE, 0, 59},
        {SDLK_F10, KMOD_NONE, 0, 68},
        {SDLK_F12, KMOD_NONE, 0, 134},
        {SDLK_F1, KMOD_LSHIFT, 0, 84},
        {SDLK_F10, KMOD_RSHIFT, 0, 93},
        {SDLK_F1, KMOD_LCTRL, 0, 94},
        {SDLK_F10, KMOD_RCTRL, 0, 103},
        {SDLK_F1, KMOD_LALT, 0, 104},
        {SDLK_F10, KMOD_LALT, 0, 113},
        {SDLK_F11, KMOD_LSHIFT, 0, 135},
        {SDLK_q, KMOD_LALT, 0, 16},
        // Keypad: characters with Num Lock, navigation without.
        {SDLK_KP_7, KMOD_NUM, '7', 71},
        {SDLK_KP_7, KMOD_NONE, 0, 71},
        {SDLK_KP_8, KMOD_NUM | KMOD_LSHIFT, 0, 72},
        {SDLK_KP_PERIOD, KMOD_NONE, 0, 83},
        {SDLK_KP_PERIOD, KMOD_NUM, '.', 83},
        {SDLK_KP_PLUS, KMOD_NONE, '+', 78},
        {SDLK_KP_ENTER, KMOD_NONE, 13, 224},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << SDL_GetKeyName(c.key) << " mod " << c.mod);
        PcKey pc;
        // A key that gives nothing ends the test here, before pc is compared with the row.
        ASSERT_TRUE(translate_key(c.key, c.mod, pc));
        EXPECT_EQ(pc.ascii, c.ascii);
        EXPECT_EQ(pc.scan, c.scan);
    }
}

TEST(SdlKeys, KeysThatGiveNothing) {
    const SDL_Keycode none[] = {SDLK_LSHIFT, SDLK_RCTRL, SDLK_LALT, SDLK_CAPSLOCK,
                                SDLK_NUMLOCKCLEAR, SDLK_LGUI, SDLK_VOLUMEUP};
    for (SDL_Keycode k : none) {
        PcKey pc;
        EXPECT_FALSE(translate_key(k, KMOD_NONE, pc)) << SDL_GetKeyName(k);
    }
    PcKey pc;
    EXPECT_FALSE(translate_key(SDLK_KP_5, KMOD_NONE, pc));  // no character, no movement
    // Ctrl makes control codes out of letters; a comma has none, so the key is dropped rather than
    // passed on as a plain comma.
    EXPECT_FALSE(translate_key(SDLK_COMMA, KMOD_LCTRL, pc));
}

TEST(SdlKeys, WindowKeysAreNotGameKeys) {
    EXPECT_TRUE(is_fullscreen_toggle(SDLK_F11, KMOD_NONE));
    EXPECT_TRUE(is_fullscreen_toggle(SDLK_RETURN, KMOD_LALT));
    // Num Lock is often on, so its bit beside Alt must not spoil the match.
    EXPECT_TRUE(is_fullscreen_toggle(SDLK_KP_ENTER, KMOD_RALT | KMOD_NUM));
    EXPECT_FALSE(is_fullscreen_toggle(SDLK_RETURN, KMOD_NONE));
    EXPECT_FALSE(is_fullscreen_toggle(SDLK_F10, KMOD_NONE));

    EXPECT_TRUE(is_ctrl_break(SDLK_PAUSE, KMOD_LCTRL));
    EXPECT_FALSE(is_ctrl_break(SDLK_PAUSE, KMOD_NONE));
    // Ctrl with c stays an ordinary key, translated to character 3 in the table above.
    EXPECT_FALSE(is_ctrl_break(SDLK_c, KMOD_LCTRL));
}

}  // namespace
