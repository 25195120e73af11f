// Whole-program runs on the scripted device: the start-up failures, the waiting screens,
// the difficulty menu and a game played to its end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/flow.h"
#include "game/game_state.h"
#include "mouse/mouse.h"
#include "platform/devices/scripted/scripted_device.h"
#include "platform/graphics.h"
#include "platform/machine/machine.h"
#include "tests/support/golden_frames.h"
#include "tests/support/test_support.h"

namespace {

// Two cells at (10, 5) and then nine behind it: the console's write position ends at
// column 20 of row 5, so the next console line is row 6.
const char* const LOGO_ROW_5 = "10\r\n5\r\n";

std::string text_row(int row) {  // 0-based
    std::string s;
    for (const TextCell& cell : machine().text[row]) s += static_cast<char>(cell.ch);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void expect_row_colours(int row, size_t length, uint8_t fg, uint8_t bg) {
    for (size_t col = 0; col < length; ++col) {
        EXPECT_EQ(machine().text[row][col].fg, fg) << "column " << col;
        EXPECT_EQ(machine().text[row][col].bg, bg) << "column " << col;
    }
}

int run_program(ScriptedDevice& dev) {
    reset_program_state();
    return run_scripted(dev, [] { main_program(); });
}

// Leaves the logo screen with a click and lets the button go before the title's wait.
// Clicks are held for 50 ms: a wait that has idled for a while sleeps up to 10 ms in a
// query, and a shorter click could be over before the query whose state it matches.
void click_through_logo(ScriptedDevice& dev) {
    dev.buttons_at(10, 1);
    dev.buttons_at(60, 0);
}

// ...and the title screen likewise, so the menu reads only the keys scripted for it.
void click_through_logo_and_title(ScriptedDevice& dev) {
    click_through_logo(dev);
    dev.buttons_at(400, 2);
    dev.buttons_at(450, 0);
}

const std::vector<uint16_t> TITLE_DELAYS = {300, 300};
const std::vector<uint16_t> GAME_START_DELAYS = {300, 300, 500, 111};

std::vector<uint16_t> first_delays(const ScriptedDevice& dev, size_t n) {
    return {dev.delays.begin(), dev.delays.begin() + std::min(n, dev.delays.size())};
}

const std::string NO_MOUSE = "Tento program vyzaduje mys";
const std::string NO_GRAPHICS = "Nelze spustit graficky mod";

}  // namespace

TEST(StartUp, NoMouseAtAllEndsBeforeTheLogo) {
    TempDir dir;
    // Malformed on purpose: reading it would end with status 106.
    write_file("logo.dat", "7,9\r\n");
    ScriptedDevice dev;
    dev.has_mouse = false;

    testing::internal::CaptureStdout();
    const int status = run_program(dev);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(status, 2);
    EXPECT_EQ(text_row(0), "");
    EXPECT_EQ(text_row(1), NO_MOUSE);
    expect_row_colours(1, NO_MOUSE.size(), 4, 0);
    EXPECT_EQ(machine().text_fg, 7);
    EXPECT_EQ(machine().text_bg, 0);
    EXPECT_FALSE(machine().graphics_active);
    EXPECT_NE(out.find(NO_MOUSE), std::string::npos);
}

TEST(StartUp, GraphicsFailureFollowsTheLogoInBlueOnRed) {
    TempDir dir;
    write_file("logo.dat", LOGO_ROW_5);
    ScriptedDevice dev;
    dev.graphics_ok = false;
    click_through_logo(dev);

    testing::internal::CaptureStdout();
    const int status = run_program(dev);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(status, 1);
    EXPECT_EQ(machine().text[4][9].ch, 176);  // the logo was shown first
    EXPECT_EQ(text_row(5), NO_GRAPHICS);
    expect_row_colours(5, NO_GRAPHICS.size(), 1, 4);
    EXPECT_EQ(machine().text_fg, 7);
    EXPECT_EQ(machine().text_bg, 0);
    EXPECT_FALSE(machine().graphics_active);
    EXPECT_NE(out.find(NO_GRAPHICS), std::string::npos);
    EXPECT_TRUE(dev.delays.empty());
}

TEST(StartUp, MouseGoneOnTheGraphicsScreenLeavesGraphicsOn) {
    TempDir dir;
    write_file("logo.dat", LOGO_ROW_5);
    ScriptedDevice dev;
    dev.mouse_resets_allowed = 1;
    click_through_logo(dev);

    testing::internal::CaptureStdout();
    const int status = run_program(dev);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(status, 2);
    EXPECT_TRUE(machine().graphics_active);
    EXPECT_EQ(graph_driver, 9);
    EXPECT_EQ(graph_mode, 2);
    EXPECT_NE(out.find(NO_MOUSE), std::string::npos);
    EXPECT_TRUE(dev.delays.empty());  // no title screen
}

TEST(Menu, QuitWithLowerCaseQSkipsTheGame) {
    TempDir dir;
    write_file("logo.dat", LOGO_ROW_5);
    ScriptedDevice dev;
    click_through_logo_and_title(dev);
    dev.key_at(1000, 'q');

    EXPECT_EQ(run_program(dev), 0);
    EXPECT_FALSE(machine().graphics_active);
    EXPECT_EQ(dev.delays, TITLE_DELAYS);
    EXPECT_EQ(game.key, 'Q');
    EXPECT_EQ(game.difficulty, 0);
    EXPECT_FALSE(file_exists("score.dat"));
    EXPECT_FALSE(file_exists("kavrin.tmp"));
}

// Each case scripts keys for the menu; a "q" 100 ms after the last one is already
// pending when the game's first cycle looks at the keyboard, so a chosen game ends there.
TEST(Menu, KeysAndWhatTheyChoose) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, uint8_t>> keys;  // ascii, scan
        uint8_t difficulty;                             // 0: the menu quits
    };
    const std::vector<Case> cases = {
        {"1", {{'1', 0}}, 10},
        {"2", {{'2', 0}}, 8},
        {"3", {{'3', 0}}, 6},
        {"4", {{'4', 0}}, 4},
        {"upper Q dropped", {{'Q', 0}, {'4', 0}}, 4},
        {"other keys dropped", {{'x', 0}, {'0', 0}, {'6', 0}, {13, 0}, {'2', 0}}, 8},
        {"extended key's scan code chooses", {{0, '3'}}, 6},
        {"extended key's scan code 113 quits", {{0, 113}}, 0},
        {"upper Q then q quits", {{'Q', 0}, {'q', 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file("logo.dat", LOGO_ROW_5);
        ScriptedDevice dev;
        click_through_logo_and_title(dev);
        uint64_t t = 1000;
        for (const auto& [ascii, scan] : c.keys) {
            dev.key_at(t, ascii, scan);
            t += 1000;
        }
        dev.key_at(t - 900, 'q');

        EXPECT_EQ(run_program(dev), 0);
        EXPECT_FALSE(machine().graphics_active);
        EXPECT_GE(dev.now_ms(), t - 1000);  // every scripted menu key was read
        EXPECT_EQ(game.difficulty, c.difficulty);
        EXPECT_EQ(dev.delays, c.difficulty == 0 ? TITLE_DELAYS : GAME_START_DELAYS);
        EXPECT_FALSE(file_exists("score.dat"));
    }
}

TEST(Menu, KeyThatEndsTheLogoChoosesTheDifficulty) {
    TempDir dir;
    write_file("logo.dat", LOGO_ROW_5);
    ScriptedDevice dev;
    dev.key_at(10, '3');
    dev.key_at(700, 'q');  // during the menu's 500 ms, so the game's first cycle quits

    EXPECT_EQ(run_program(dev), 0);
    EXPECT_EQ(game.difficulty, 6);
    EXPECT_EQ(dev.delays, GAME_START_DELAYS);
    // The title lasts its two delays only: logo at 10, title 600, menu 500, game 111.
    EXPECT_LT(dev.now_ms(), 10u + 600 + 500 + 111 + 50);
}

TEST(Menu, NonChoiceKeyOnTheTitleLeavesTheMenuWaiting) {
    TempDir dir;
    write_file("logo.dat", LOGO_ROW_5);
    ScriptedDevice dev;
    click_through_logo(dev);
    dev.key_at(1000, 'x');

    EXPECT_THROW(run_program(dev), ScriptExhausted);
    EXPECT_EQ(dev.delays, TITLE_DELAYS);
}

// The title's wait ends on the button states 1, 2 and 3 only; a "q" at 5000 ends the
// title (when still waiting) and is then the menu's choice.
TEST(WaitForInput, ButtonStatesOnTheTitleScreen) {
    struct Case {
        uint16_t buttons;
        bool ends_wait;
    };
    const Case cases[] = {{1, true},  {2, true},  {3, true}, {4, false},
                          {5, false}, {6, false}, {7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "buttons " << c.buttons);
        TempDir dir;
        write_file("logo.dat", LOGO_ROW_5);
        ScriptedDevice dev;
        click_through_logo(dev);
        dev.buttons_at(1000, c.buttons);
        dev.key_at(5000, 'q');

        EXPECT_EQ(run_program(dev), 0);
        // Ended at 1000, the menu waits for the key and quits at 5000; still waiting,
        // the title takes the key at 5000 and its second delay comes before the quit.
        if (c.ends_wait) {
            EXPECT_LT(dev.now_ms(), 5300u);
        } else {
            EXPECT_GE(dev.now_ms(), 5300u);
        }
        EXPECT_EQ(dev.delays, TITLE_DELAYS);
    }
}

TEST(WaitForInput, MiddleButtonDoesNotEndTheLogoScreen) {
    TempDir dir;
    write_file("logo.dat", LOGO_ROW_5);
    ScriptedDevice dev;
    dev.buttons_at(10, 4);
    EXPECT_THROW(run_program(dev), ScriptExhausted);
    EXPECT_FALSE(machine().graphics_active);
}

// Difficulty 1: every man fires in the cycle he is placed, so three deaths end the game
// with no score whatever the player does. Keys far apart each wait on a screen of their
// own: three death screens, then the result screen; the end screen finds the last key
// still pending.
TEST(WholeRun, FastestDifficultyToTheEnd) {
    TempDir dir;
    write_file("logo.dat", LOGO_ROW_5);
    ScriptedDevice dev;
    click_through_logo_and_title(dev);
    dev.key_at(1000, '5');
    dev.key_at(100000, ' ');
    dev.key_at(200000, ' ');
    dev.key_at(300000, ' ');
    dev.key_at(400000, 'x');

    EXPECT_EQ(run_program(dev), 0);
    EXPECT_FALSE(machine().graphics_active);
    EXPECT_EQ(game.difficulty, 1);
    EXPECT_EQ(game.lives, 0);
    EXPECT_EQ(game.score, 0);
    EXPECT_EQ(read_file("score.dat"), "0");
    EXPECT_FALSE(file_exists("kavrin.tmp"));
    ASSERT_GE(dev.delays.size(), 5u);
    EXPECT_EQ(first_delays(dev, 4), GAME_START_DELAYS);
    EXPECT_EQ(dev.delays.back(), 100);  // the end screen's delay, then its wait
    EXPECT_GE(dev.now_ms(), 400000u);
}

namespace {

// The kept pictures show colour 0 as the background colour, so they cannot tell it from
// the background's colour painted into the framebuffer, which would stay wrong once the
// background changes. None of these screens draws in its own background colour: away
// from the cursor's block the framebuffer is the kept picture with that colour as 0.
testing::AssertionResult framebuffer_holds_colour_0_for_the_background(const Picture& kept,
                                                                       uint8_t bkcolor,
                                                                       const std::string& label) {
    if (kept.empty()) return testing::AssertionFailure() << "no kept picture";
    const Picture actual = framebuffer_picture();
    Picture expected = kept;
    for (uint8_t& p : expected) {
        if (p == bkcolor) p = 0;
    }
    const MouseDriverState& m = machine().mouse;
    for (int y = m.y - m.hot_y; y < m.y - m.hot_y + 16; ++y) {
        for (int x = m.x - m.hot_x; x < m.x - m.hot_x + 16; ++x) {
            if (x < 0 || x >= SCREEN_W || y < 0 || y >= SCREEN_H) continue;
            const size_t i = static_cast<size_t>(y) * SCREEN_W + x;
            expected[i] = actual[i];
        }
    }
    return same_picture(actual, expected, label);
}

}  // namespace

// Each case leaves the program waiting on one screen, where the script runs out. The
// pointer stands where the golden run has it on that screen, so the picture as shown,
// cursor included, is the kept one.
TEST(Screens, TitleMenuAndEndAsKept) {
    struct Case {
        const char* name;  // of the kept picture too
        void (*script)(ScriptedDevice&);
        int pointer_x, pointer_y;
        uint8_t bkcolor;
        const CursorShape& cursor;
    };
    const Case cases[] = {
        {"title", click_through_logo, 300, 230, 6, CURSOR_ARROW},
        {"menu", click_through_logo_and_title, 200, 260, 4, CURSOR_HOLLOW_ARROW},
        // The fastest game ends after three death keys; a click passes the result screen
        // and is let go during the end screen's delay, so its wait finds nothing.
        {"end",
         [](ScriptedDevice& dev) {
             click_through_logo_and_title(dev);
             dev.key_at(1000, '5');
             dev.key_at(100000, ' ');
             dev.key_at(200000, ' ');
             dev.key_at(300000, ' ');
             dev.buttons_at(400000, 1);
             dev.buttons_at(400050, 0);
         },
         420, 180, 1, CURSOR_ARROW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file("logo.dat", LOGO_ROW_5);
        ScriptedDevice dev;
        dev.pointer_at(0, c.pointer_x, c.pointer_y);
        c.script(dev);

        EXPECT_THROW(run_program(dev), ScriptExhausted);
        const Machine& m = machine();
        EXPECT_TRUE(m.graphics_active);
        const std::string label = std::string("flow_") + c.name;
        EXPECT_TRUE(matches_golden(compose_screen(), c.name, label));
        std::string error;
        const Picture kept = read_golden(c.name, error);
        EXPECT_TRUE(
            framebuffer_holds_colour_0_for_the_background(kept, c.bkcolor, label + "_framebuffer"))
            << error;
        EXPECT_EQ(m.gfx.bkcolor, c.bkcolor);
        EXPECT_EQ(m.mouse.visible_counter, 0);
        EXPECT_EQ(m.mouse.hot_x, 0);
        EXPECT_EQ(m.mouse.hot_y, 0);
        EXPECT_EQ(
            0, std::memcmp(m.mouse.screen_mask, c.cursor.screen_mask, sizeof m.mouse.screen_mask));
        EXPECT_EQ(
            0, std::memcmp(m.mouse.cursor_mask, c.cursor.cursor_mask, sizeof m.mouse.cursor_mask));
    }
}
