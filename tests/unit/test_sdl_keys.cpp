// SDL's key and text events, as the window passes them to the PC keyboard.
#include <gtest/gtest.h>

#include "platform/devices/pc_keys.h"
#include "platform/devices/sdl/sdl_keys.h"

namespace {

struct SdlCase {
    SDL_Scancode scancode;
    SDL_Keycode sym;  // SDL's key code: the layout's key without modifiers
    Uint16 mod;
    const char* text;  // the text event right behind the key, or none
    uint8_t ascii;
    uint8_t scan;
};

TEST(SdlKeys, KeyAndTextEventsGiveThePcKey) {
    const SdlCase cases[] = {
        // US layout.
        {SDL_SCANCODE_Q, SDLK_q, KMOD_NONE, "q", 'q', 16},
        {SDL_SCANCODE_Q, SDLK_q, KMOD_LSHIFT, "Q", 'Q', 16},
        {SDL_SCANCODE_Q, SDLK_q, KMOD_CAPS | KMOD_RSHIFT, "q", 'q', 16},
        {SDL_SCANCODE_2, SDLK_2, KMOD_LSHIFT, "@", '@', 3},
        {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, nullptr, 3, 46},
        {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, KMOD_LCTRL | KMOD_LSHIFT, nullptr, 27, 26},
        {SDL_SCANCODE_Q, SDLK_q, KMOD_LALT, "q", 0, 16},
        {SDL_SCANCODE_2, SDLK_2, KMOD_RALT, "2", 0, 121},  // right Alt is plain Alt here
        {SDL_SCANCODE_2, SDLK_2, KMOD_RALT | KMOD_LSHIFT, "@", 0, 121},
        {SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM, "7", '7', 71},
        {SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NONE, nullptr, 0, 71},
        {SDL_SCANCODE_F10, SDLK_F10, KMOD_LALT, nullptr, 0, 113},
        // Without a text event the key code stands in, case from Shift and Caps Lock.
        {SDL_SCANCODE_Q, SDLK_q, KMOD_CAPS, nullptr, 'Q', 16},
        {SDL_SCANCODE_1, SDLK_1, KMOD_LSHIFT, nullptr, '!', 2},
        // French: the key in the US Q's place is marked A.
        {SDL_SCANCODE_Q, SDLK_a, KMOD_NONE, "a", 'a', 16},
        {SDL_SCANCODE_A, SDLK_q, KMOD_NONE, "q", 'q', 30},
        {SDL_SCANCODE_A, SDLK_q, KMOD_LCTRL, nullptr, 17, 30},
        {SDL_SCANCODE_Q, SDLK_a, KMOD_LALT, "a", 0, 30},
        {SDL_SCANCODE_1, SDLK_1, KMOD_NONE, "&", '1', 2},
        {SDL_SCANCODE_2, SDLK_2, KMOD_RALT, "~", '~', 3},          // AltGr
        {SDL_SCANCODE_Q, SDLK_a, KMOD_RALT, "\xC3\xA6", 'q', 16},  // AltGr: æ, not ASCII
        // Czech: the digit row types "+ěšč" and the digits with Shift.
        {SDL_SCANCODE_1, SDLK_1, KMOD_NONE, "+", '1', 2},
        {SDL_SCANCODE_2, SDLK_2, KMOD_NONE, "\xC4\x9B", '2', 3},  // ě
        {SDL_SCANCODE_2, SDLK_2, KMOD_LSHIFT, "2", '2', 3},
        {SDL_SCANCODE_2, SDLK_2, KMOD_RALT, "@", '@', 3},     // AltGr
        {SDL_SCANCODE_Q, SDLK_q, KMOD_RALT, "\\", '\\', 16},  // AltGr
        {SDL_SCANCODE_Y, SDLK_z, KMOD_NONE, "z", 'z', 21},
        {SDL_SCANCODE_SEMICOLON, 0x16F, KMOD_NONE, "\xC5\xAF", ';', 39},  // ů
        {SDL_SCANCODE_SEMICOLON, 0x16F, KMOD_LCTRL, nullptr, 0, 0},
        // A dead key types nothing of its own yet: its place.
        {SDL_SCANCODE_EQUALS, SDLK_SCANCODE_MASK, KMOD_NONE, nullptr, '=', 13},
    };
    for (const SdlCase& c : cases) {
        SCOPED_TRACE(testing::Message() << SDL_GetScancodeName(c.scancode) << " mod " << c.mod
                                        << " text " << (c.text ? c.text : "(none)"));
        SDL_Keysym k{};
        k.scancode = c.scancode;
        k.sym = c.sym;
        k.mod = c.mod;
        const PressedKey press = describe_key(k, c.text);
        PcKey pc;
        const bool key = translate_key(press.usage, press.mods, press.layout_char, pc);
        ASSERT_EQ(key, c.ascii != 0 || c.scan != 0);
        EXPECT_EQ(pc.ascii, c.ascii);
        EXPECT_EQ(pc.scan, c.scan);
    }
}

TEST(SdlKeys, TextCharacters) {
    EXPECT_EQ(text_chars("q"), U"q");
    EXPECT_EQ(text_chars("\xC4\x9B\xE2\x82\xAC\xF0\x9F\x8E\xAF"), U"\u011B\u20AC\U0001F3AF");
    EXPECT_EQ(text_chars("a\xC4"), U"a");  // cut short
    EXPECT_EQ(text_chars("a\x9B"
                         "b"),
              U"a");  // a continuation byte first
    EXPECT_EQ(text_chars(""), U"");
    EXPECT_EQ(text_chars(nullptr), U"");
}

TEST(SdlKeys, WindowKeysByTheirPlace) {
    SDL_Keysym k{};
    k.scancode = SDL_SCANCODE_RETURN;
    k.sym = SDLK_RETURN;
    k.mod = KMOD_RALT;
    PressedKey press = describe_key(k, nullptr);
    EXPECT_TRUE(is_fullscreen_toggle(press.usage, press.mods));
    k.scancode = SDL_SCANCODE_PAUSE;
    k.sym = SDLK_PAUSE;
    k.mod = KMOD_LCTRL;
    press = describe_key(k, nullptr);
    EXPECT_TRUE(is_ctrl_break(press.usage, press.mods));
}

// F12 alone is the window's screenshot key; with a modifier it is the game's key.
TEST(SdlKeys, ScreenshotKeyIsF12Alone) {
    const struct {
        SDL_Scancode scancode;
        Uint16 mod;
        bool screenshot;
    } cases[] = {
        {SDL_SCANCODE_F12, KMOD_NONE, true},
        {SDL_SCANCODE_F12, KMOD_NUM | KMOD_CAPS, true},
        {SDL_SCANCODE_F12, KMOD_LSHIFT, false},
        {SDL_SCANCODE_F12, KMOD_RCTRL, false},
        {SDL_SCANCODE_F12, KMOD_LALT, false},
        {SDL_SCANCODE_F11, KMOD_NONE, false},
        {SDL_SCANCODE_PRINTSCREEN, KMOD_NONE, false},
    };
    for (const auto& c : cases) {
        SDL_Keysym k{};
        k.scancode = c.scancode;
        k.sym = SDL_GetKeyFromScancode(c.scancode);
        k.mod = c.mod;
        EXPECT_EQ(is_screenshot_key(describe_key(k, nullptr)), c.screenshot)
            << SDL_GetScancodeName(c.scancode) << " mod " << c.mod;
    }
}

}  // namespace
