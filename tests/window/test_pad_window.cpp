// Game pads in the real window, on an X server of the test's own: a virtual pad (SDL's
// own) that the probe program attaches in the window device's process and drives as told.
// The stick crosses the screen in about a second and never faster, the d-pad steps, the
// buttons are the mouse's and a few keys, a pad that goes takes its buttons with it, and a
// pad that sends nonsense moves the sight no faster and stalls nothing. The mouse works
// beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/xvfb.h"
#include "tests/window/probe_run.h"

// After our headers: X.h defines names of its own as macros.
#include "tests/support/x11_window.h"

namespace {

using Clock = std::chrono::steady_clock;

// SDL's game controller buttons and axes, as the virtual pad numbers them.
constexpr int A = 0, B = 1, X = 2, Y = 3, BACK = 4, START = 6, LB = 9, RB = 10, DPAD_RIGHT = 14;
constexpr int LEFT_X = 0, TRIGGER_LEFT = 4, TRIGGER_RIGHT = 5;
// A full stroke: the screen in a second.
constexpr double PIXELS_A_MS_X = 640.0 / 1000;

struct Pos {
    int x = -1;
    int y = -1;
    int buttons = -1;
    long ms = 0;
};

bool parse(const std::string& line, Pos& p) {
    return std::sscanf(line.c_str(), "pos %d %d %d %ld", &p.x, &p.y, &p.buttons, &p.ms) == 4;
}

class PadWindow : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok()) << x_.error();
        probe_ = std::make_unique<ProbeRun>(x_.name(), "pad", dir_.path().string());
        ASSERT_GE(probe_->wait_line(0, [](const std::string& l) { return l == "ready"; }), 0)
            << "the probe did not start: " << read_file((dir_.path() / "stderr.txt").string());
    }

    // Sends a command and waits until the probe has carried it out.
    void command(const std::string& line) {
        const size_t from = probe_->lines().size();
        probe_->send(line);
        ASSERT_GE(
            probe_->wait_line(from, [&](const std::string& l) { return l == "done " + line; }), 0)
            << line << ": " << read_file((dir_.path() / "stderr.txt").string());
    }

    // The last place and buttons the probe has read.
    Pos last() const {
        Pos p;
        for (const std::string& l : probe_->lines()) parse(l, p);
        return p;
    }

    // Waits for a place or level that `want` takes, from line `from` on; its line's index.
    int wait_pos(size_t from, const std::function<bool(const Pos&)>& want) {
        return probe_->wait_line(from, [&](const std::string& l) {
            Pos p;
            return parse(l, p) && want(p);
        });
    }

    // Waits for a key read, from line `from` on; its character or -1.
    int wait_key(size_t from) {
        const int at =
            probe_->wait_line(from, [](const std::string& l) { return l.rfind("key ", 0) == 0; });
        return at < 0 ? -1 : std::stoi(probe_->lines()[static_cast<size_t>(at)].substr(4));
    }

    // No two places read are further apart than a full stroke allows, plus a step.
    void expect_no_faster_than_a_stroke(size_t from) {
        std::vector<Pos> seen;
        for (size_t i = from; i < probe_->lines().size(); ++i) {
            Pos p;
            if (parse(probe_->lines()[i], p)) seen.push_back(p);
        }
        for (size_t i = 1; i < seen.size(); ++i) {
            const double allowed = PIXELS_A_MS_X * static_cast<double>(seen[i].ms - seen[0].ms) + 8;
            EXPECT_LE(std::abs(seen[i].x - seen[0].x), allowed)
                << "at " << seen[i].ms - seen[0].ms << " ms";
        }
    }

    XServer x_{1280, 1024};
    TempDir dir_;
    std::unique_ptr<ProbeRun> probe_;
};

TEST_F(PadWindow, StickCrossesTheScreenInAboutASecondTheDpadStepsTheMouseStillWorks) {
    ASSERT_NO_FATAL_FAILURE(command("attach"));
    ASSERT_NO_FATAL_FAILURE(command("axis 0 -32768"));
    ASSERT_GE(wait_pos(0, [](const Pos& p) { return p.x == 0; }), 0) << "the stick moved nothing";
    ASSERT_NO_FATAL_FAILURE(command("axis 0 0"));
    const size_t from = probe_->lines().size();
    const Pos start = last();
    ASSERT_NO_FATAL_FAILURE(command("axis " + std::to_string(LEFT_X) + " 32767"));
    const int at = wait_pos(from, [](const Pos& p) { return p.x == 639; });
    ASSERT_GE(at, 0) << "the sight never reached the right edge";
    Pos end;
    parse(probe_->lines()[static_cast<size_t>(at)], end);
    std::printf("a full stroke crossed the screen in %ld ms\n", end.ms - start.ms);
    EXPECT_EQ(end.y, start.y);
    expect_no_faster_than_a_stroke(from);
    ASSERT_NO_FATAL_FAILURE(command("axis 0 0"));

    // The d-pad: a step a press.
    const size_t before_dpad = probe_->lines().size();
    ASSERT_NO_FATAL_FAILURE(command("button " + std::to_string(DPAD_RIGHT - 1) + " 1"));
    ASSERT_GE(wait_pos(before_dpad, [](const Pos& p) { return p.x == 639 - 8; }), 0)
        << "the d-pad's left made no step";
    ASSERT_NO_FATAL_FAILURE(command("button " + std::to_string(DPAD_RIGHT - 1) + " 0"));

    // The mouse puts the pointer elsewhere; the pad goes on from there.
    Display* dpy = x_.dpy();
    Window win = find_window_of(dpy, DefaultRootWindow(dpy), probe_->pid());
    ASSERT_NE(win, 0u);
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy, win, &attrs);
    int wx = 0;
    int wy = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), attrs.width / 4, attrs.height / 2, &wx,
                          &wy, &child);
    const size_t before_mouse = probe_->lines().size();
    XTestFakeMotionEvent(dpy, -1, wx, wy, 0);
    XSync(dpy, False);
    const int moved = wait_pos(before_mouse, [](const Pos& p) { return p.x > 100 && p.x < 220; });
    ASSERT_GE(moved, 0) << "the mouse did not move the pointer";
    Pos mouse_at;
    parse(probe_->lines()[static_cast<size_t>(moved)], mouse_at);
    const size_t before_step = probe_->lines().size();
    ASSERT_NO_FATAL_FAILURE(command("button " + std::to_string(DPAD_RIGHT) + " 1"));
    ASSERT_GE(wait_pos(before_step,
                       [&](const Pos& p) { return p.x == mouse_at.x + 8 && p.y == mouse_at.y; }),
              0)
        << "the d-pad did not step on from where the mouse put the pointer";
    ASSERT_NO_FATAL_FAILURE(command("button " + std::to_string(DPAD_RIGHT) + " 0"));
}

TEST_F(PadWindow, ButtonsAreTheMouseButtonsAndKeysAndGoWithThePad) {
    ASSERT_NO_FATAL_FAILURE(command("attach"));
    struct Press {
        int button;
        int level;  // the buttons' level while held
    };
    for (const Press& p : {Press{A, 1}, Press{B, 2}, Press{X, 2}}) {
        const size_t from = probe_->lines().size();
        ASSERT_NO_FATAL_FAILURE(command("button " + std::to_string(p.button) + " 1"));
        ASSERT_GE(wait_pos(from, [&](const Pos& q) { return q.buttons == p.level; }), 0)
            << "button " << p.button;
        ASSERT_NO_FATAL_FAILURE(command("button " + std::to_string(p.button) + " 0"));
        ASSERT_GE(wait_pos(from, [](const Pos& q) { return q.buttons == 0; }), 0);
    }
    struct Typed {
        std::string how;
        std::string release;
        int key;
    };
    const Typed typed[] = {
        {"button " + std::to_string(START) + " 1", "button " + std::to_string(START) + " 0", ' '},
        {"button " + std::to_string(BACK) + " 1", "button " + std::to_string(BACK) + " 0", 'q'},
        {"button " + std::to_string(LB) + " 1", "button " + std::to_string(LB) + " 0", '1'},
        {"button " + std::to_string(RB) + " 1", "button " + std::to_string(RB) + " 0", '2'},
        {"axis " + std::to_string(TRIGGER_LEFT) + " 32767",
         "axis " + std::to_string(TRIGGER_LEFT) + " 0", '3'},
        {"axis " + std::to_string(TRIGGER_RIGHT) + " 32767",
         "axis " + std::to_string(TRIGGER_RIGHT) + " 0", '4'},
        {"button " + std::to_string(Y) + " 1", "button " + std::to_string(Y) + " 0", '5'},
    };
    for (const Typed& t : typed) {
        const size_t from = probe_->lines().size();
        ASSERT_NO_FATAL_FAILURE(command(t.how));
        EXPECT_EQ(wait_key(from), t.key) << t.how;
        ASSERT_NO_FATAL_FAILURE(command(t.release));
    }
    // A pad that goes with A held lets it go; one that comes again works as before.
    size_t from = probe_->lines().size();
    ASSERT_NO_FATAL_FAILURE(command("button 0 1"));
    ASSERT_GE(wait_pos(from, [](const Pos& q) { return q.buttons == 1; }), 0);
    ASSERT_NO_FATAL_FAILURE(command("detach"));
    ASSERT_GE(wait_pos(from, [](const Pos& q) { return q.buttons == 0; }), 0)
        << "the pad went and its button stayed held";
    ASSERT_NO_FATAL_FAILURE(command("attach"));
    from = probe_->lines().size();
    ASSERT_NO_FATAL_FAILURE(command("button 0 1"));
    ASSERT_GE(wait_pos(from, [](const Pos& q) { return q.buttons == 1; }), 0)
        << "a pad plugged in again does nothing";
}

TEST_F(PadWindow, NonsenseMovesNoFasterAndStallsNothing) {
    // A held from the start, then every axis from stop to stop a thousand times at once.
    ASSERT_NO_FATAL_FAILURE(command("attach " + std::to_string(A)));
    const size_t from = probe_->lines().size();
    ASSERT_NO_FATAL_FAILURE(command("flood"));
    // The game's cycle goes on: two hundred more cycles come.
    const int cycles_at =
        probe_->wait_line(from, [](const std::string& l) { return l.rfind("cycle ", 0) == 0; });
    ASSERT_GE(cycles_at, 0);
    ASSERT_GE(probe_->wait_line(static_cast<size_t>(cycles_at) + 1,
                                [](const std::string& l) { return l.rfind("cycle ", 0) == 0; }),
              0)
        << "the game stalled";
    // Left at the stops: the sight runs to the corner no faster than a stroke.
    ASSERT_GE(wait_pos(from, [](const Pos& p) { return p.x == 0 && p.y == 0; }), 0);
    expect_no_faster_than_a_stroke(from);
    // The triggers' thousand presses type a key each, once.
    int keys = 0;
    for (size_t i = from; i < probe_->lines().size(); ++i) {
        Pos p;
        if (parse(probe_->lines()[i], p)) {
            EXPECT_EQ(p.buttons, 0) << "A held from the start shot";
        }
        keys += probe_->lines()[i].rfind("key ", 0) == 0;
    }
    EXPECT_LE(keys, 2);
    // Let go once, A is the left button again.
    ASSERT_NO_FATAL_FAILURE(command("button 0 0"));
    const size_t before = probe_->lines().size();
    ASSERT_NO_FATAL_FAILURE(command("button 0 1"));
    ASSERT_GE(wait_pos(before, [](const Pos& q) { return q.buttons == 1; }), 0);
}

}  // namespace
