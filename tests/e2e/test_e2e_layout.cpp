// The real program on an X server whose keyboard layout is not the US one: keys are sent
// as the physical keys a player presses (X key codes), and the program must read them as
// the layout marks them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

// After our headers: X.h defines names of its own as macros.
#include <X11/XKBlib.h>

namespace {

using namespace e2e;
namespace fs = std::filesystem;

class Layout : public ::testing::Test {
   protected:
    void SetUp() override {
        x_ = std::make_unique<XServer>();
        ASSERT_TRUE(x_->ok()) << x_->error();
        // The keys by their place, taken from the US layout the server starts with.
        for (int i = 0; i < 5; ++i) digit_place_[i] = place(static_cast<KeySym>(XK_1 + i));
        q_place_ = place(XK_q);
        a_place_ = place(XK_a);
    }

    KeyCode place(KeySym us_sym) const { return XKeysymToKeycode(x_->dpy(), us_sym); }

    // Switches the server's layout as a player's desktop would, and checks that it took.
    void use_layout(const std::string& layout, KeyCode code, KeySym expected) {
        const ChildResult r = run_child({"setxkbmap", "-display", x_->name(), layout}, "");
        ASSERT_EQ(r.status, 0) << "setxkbmap " << layout
                               << " failed (is Debian's x11-xkb-utils installed?)";
        // A connection of its own reads the new map, not one cached before the switch.
        Display* fresh = XOpenDisplay(x_->name().c_str());
        ASSERT_NE(fresh, nullptr);
        const KeySym now = XkbKeycodeToKeysym(fresh, code, 0, 0);
        XCloseDisplay(fresh);
        ASSERT_EQ(now, expected) << "the " << layout << " layout did not take";
    }

    void press(KeyCode code) { press_key_code(x_->dpy(), code); }

    // A fresh game directory and the program started in it, up to its menu.
    Session& to_menu(const std::string& name) {
        const fs::path dir = dir_.path() / name;
        fs::create_directory(dir);
        fs::copy_file(fs::path(STRELNICE_SOURCE_DIR) / "data" / "logo.dat", dir / "logo.dat");
        session_ = std::make_unique<Session>(*x_, dir, dir_.path() / (name + ".out"));
        Session& s = *session_;
        EXPECT_TRUE(s.start(STRELNICE_EXE)) << s.why();
        EXPECT_TRUE(s.wait_for(Stage::LOGO)) << s.why();
        s.window().key(XK_space);
        EXPECT_TRUE(s.wait_for(Stage::TITLE)) << s.why();
        s.window().key(XK_space);
        EXPECT_TRUE(s.wait_for(Stage::MENU)) << s.why();
        return s;
    }

    void expect_quit(Session& s) {
        const auto status = s.process().wait_exit(seconds(10));
        ASSERT_TRUE(status) << "the program did not end on q";
        EXPECT_EQ(*status, 0);
    }

    // Quits a running game with the key in this place. A man's red screen takes any key
    // and goes on, so the key is sent again until the program has ended.
    void quit_game(Session& s, KeyCode quit) {
        const auto give_up = Clock::now() + seconds(30);
        auto sent = Clock::now() - seconds(1);
        while (s.process().running() && Clock::now() < give_up) {
            if (s.look()) {
                ASSERT_NE(s.screen(), Stage::RESULT) << "the game ran to its end";
            }
            if (Clock::now() - sent > milliseconds(150)) {
                press(quit);
                sent = Clock::now();
            }
            pause_ms(3);
        }
        expect_quit(s);
    }

    TempDir dir_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<Session> session_;
    KeyCode digit_place_[5] = {};
    KeyCode q_place_ = 0;
    KeyCode a_place_ = 0;
};

TEST_F(Layout, OnFrenchTheKeyMarkedQQuitsAndTheKeyMarkedADoesNot) {
    // AZERTY: the key marked A is in the US Q's place, the key marked Q in the US A's.
    ASSERT_NO_FATAL_FAILURE(use_layout("fr", q_place_, XK_a));
    {
        SCOPED_TRACE("the menu drops A, the game ends on Q");
        Session& s = to_menu("game");
        ASSERT_FALSE(HasFatalFailure());
        // The menu reads on past the A to the level key (the French digit row types
        // "&é\"'(" without Shift).
        press(q_place_);
        press(digit_place_[0]);
        ASSERT_TRUE(s.wait_for(Stage::PLAYING, seconds(20), Stage::DEATH)) << s.why();
        ASSERT_NO_FATAL_FAILURE(quit_game(s, a_place_));
    }
    {
        SCOPED_TRACE("the menu ends on Q");
        Session& s = to_menu("menu");
        ASSERT_FALSE(HasFatalFailure());
        press(a_place_);
        ASSERT_NO_FATAL_FAILURE(expect_quit(s));
        EXPECT_FALSE(fs::exists(dir_.path() / "menu" / "score.dat"));
    }
}

TEST_F(Layout, OnCzechTheDigitRowChoosesTheLevels) {
    // The Czech digit row types "+ěščř" without Shift: the keys marked 1 to 5 still
    // choose the levels.
    ASSERT_NO_FATAL_FAILURE(use_layout("cz", digit_place_[1], XK_ecaron));
    for (int level = 1; level <= 5; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        Session& s = to_menu("level" + std::to_string(level));
        ASSERT_FALSE(HasFatalFailure());
        press(digit_place_[level - 1]);
        ASSERT_TRUE(s.wait_for(Stage::PLAYING, seconds(20), Stage::DEATH)) << s.why();
        // At the slowest level the game lasts long enough to quit it (QWERTZ: q in the US
        // place); a faster one ends with its session.
        if (level == 1) {
            ASSERT_NO_FATAL_FAILURE(quit_game(s, q_place_));
        }
    }
}

}  // namespace
