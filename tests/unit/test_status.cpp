// The status line against the kept playing frames, with the counters' own marks and
// numbers, and the scratch file it goes through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "game/status.h"
#include "platform/devices/scripted/scripted_device.h"
#include "platform/graphics.h"
#include "platform/machine/machine.h"
#include "platform/runtime.h"
#include "tests/support/child_process.h"
#include "tests/support/golden_frames.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Something on screen and settings other than the ones draw_status leaves, so that
// both must come from the call.
void dirty_the_screen() {
    setbkcolor(4);
    setfillstyle(1, 14);
    bar(0, 0, 639, 479);
    setcolor(3);
    settextstyle(0, 0, 3);
    settextjustify(1, 1);
}

// The status line keeps to the top rows; a target never reaches them (a man's head is
// at least 66 rows down, a box lower still), so there the kept playing frames show the
// status line alone.
constexpr int STATUS_ROWS = 60;

// The kept frame with all 40 shot marks: 3 lives, 105 hits, 1365 points.
const char* const FULL_FRAME = "playing_man";

// Where the shot marks go, 11 pixels apart: each a glyph with its shadow, 9x9.
constexpr int MARK_PITCH = 11;
constexpr int MARKS_TOP = 11, MARKS_BOTTOM = 19, MARKS_RIGHT = 40 * MARK_PITCH - 1;

// The numbers, left-aligned at x 580 on the rows of their labels, to the screen's edge.
constexpr int NUMBERS_X = 580;
constexpr int NUMBER_ROWS[3] = {20, 30, 40};
constexpr int NUMBERS_BOTTOM = NUMBER_ROWS[2] + 7;

struct Numbers {
    const char* lives;
    const char* hits;
    const char* score;
};

// outtextxy's own picture of each number alone at its place, in the numbers' light
// green. Draws on the screen, so it comes after the screen under test is taken.
Picture numbers_alone(const Numbers& n) {
    cleardevice();
    settextstyle(0, 0, 1);
    settextjustify(0, 2);
    setcolor(10);
    const char* texts[3] = {n.lives, n.hits, n.score};
    for (int k = 0; k < 3; ++k) outtextxy(NUMBERS_X, NUMBER_ROWS[k], texts[k]);
    return framebuffer_picture();
}

// The screen the status line of `marks` shot marks and these numbers must be: the
// status rows of the full kept frame with its marks cut down to `marks` and its numbers
// replaced by `numbers` alone, and nothing below.
Picture expected_status(int marks, const Numbers& numbers, std::string& error) {
    const Picture full = read_golden(FULL_FRAME, error);
    if (full.empty()) return {};
    const Picture drawn_numbers = numbers_alone(numbers);
    Picture expected(full.size(), 0);
    for (int y = 0; y < STATUS_ROWS; ++y) {
        for (int x = 0; x < SCREEN_W; ++x) {
            const size_t i = static_cast<size_t>(y) * SCREEN_W + x;
            if (x >= NUMBERS_X && y >= NUMBER_ROWS[0] && y <= NUMBERS_BOTTOM) {
                expected[i] = drawn_numbers[i];
            } else if (x <= MARKS_RIGHT && y >= MARKS_TOP && y <= MARKS_BOTTOM) {
                expected[i] = x < marks * MARK_PITCH ? full[i] : 0;
            } else {
                expected[i] = full[i];
            }
        }
    }
    return expected;
}

// The screen as shown now against expected_status; `label` names the pictures a
// mismatch leaves in the build tree.
testing::AssertionResult shows_status(int marks, const Numbers& numbers, const std::string& label) {
    const Picture actual = compose_screen();
    std::string error;
    const Picture expected = expected_status(marks, numbers, error);
    if (expected.empty()) return testing::AssertionFailure() << error;
    return same_picture(actual, expected, label);
}

class Status : public ::testing::Test {
   protected:
    void SetUp() override {
        reset_program_state();
        machine_power_on();
        set_device(&dev);
        start_graphics();
    }

    void set_counters(int32_t lives, int32_t hits, int32_t score, int32_t ammo) {
        game.lives = lives;
        game.hits = hits;
        game.score = score;
        game.ammo = ammo;
    }

    TempDir dir;
    ScriptedDevice dev;
};

TEST_F(Status, ShowsMarksLabelsAndValuesAtTheirPlaces) {
    struct Case {
        int32_t lives, hits, score, ammo;
        int marks;
        const char *lives_text, *hits_text, *score_text;
    };
    const Case cases[] = {
        {3, 0, 0, 0, 0, "3", "0", "0"},
        {3, 12, 60, 1, 1, "3", "12", "60"},
        {2, 7, 91, 40, 40, "2", "7", "91"},
        {1, 0, 0, -1, 0, "1", "0", "0"},
        {-1, INT32_MIN, INT32_MAX, INT32_MIN, 0, "-1", "-2147483648", "2147483647"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ammo " << c.ammo << ", hits " << c.hits);
        dirty_the_screen();
        set_counters(c.lives, c.hits, c.score, c.ammo);
        draw_status();
        EXPECT_TRUE(shows_status(c.marks, {c.lives_text, c.hits_text, c.score_text},
                                 "status_case_" + std::to_string(n++)));
        EXPECT_EQ(game.ammo, c.ammo) << "draw_status changes no counter";
    }
}

// What the checks above count on: from each kept playing frame's own counters the
// expected screen rebuilds its status rows exactly, which holds the numbers' place and
// colour and the marks' band to the kept pictures, and shows that no target reaches
// into those rows.
TEST_F(Status, ExpectedScreenRebuildsTheKeptPlayingFrames) {
    struct Case {
        const char* frame;
        int marks;
        Numbers numbers;
    };
    const Case cases[] = {
        {"playing_man", 40, {"3", "105", "1365"}},
        {"playing_box", 0, {"1", "7", "-2147483648"}},  // ammo -3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        std::string error;
        Picture kept = read_golden(c.frame, error);
        ASSERT_FALSE(kept.empty()) << error;
        std::fill(kept.begin() + STATUS_ROWS * SCREEN_W, kept.end(), 0);
        const Picture expected = expected_status(c.marks, c.numbers, error);
        ASSERT_FALSE(expected.empty()) << error;
        EXPECT_TRUE(same_picture(expected, kept, std::string("status_rebuilt_") + c.frame));
    }
}

TEST_F(Status, OneMarkIsAGreyGlyphUnderAWhiteOneOnePixelRightAndDown) {
    set_counters(3, 0, 0, 1);
    draw_status();
    bool grey = false, white = false;
    for (int y = 11; y <= 19; ++y) {
        for (int x = 0; x <= 8; ++x) {
            uint8_t p = machine().fb[y][x];
            grey |= p == 7;
            white |= p == 15;
            EXPECT_TRUE(p == 0 || p == 7 || p == 15) << x << "," << y;
        }
    }
    EXPECT_TRUE(grey);
    EXPECT_TRUE(white);
    // Nothing of a second mark.
    for (int y = 0; y < 20; ++y)
        for (int x = 9; x < 500; ++x) ASSERT_EQ(machine().fb[y][x], 0) << x << "," << y;
}

TEST_F(Status, LeavesItsSettingsBehind) {
    dirty_the_screen();
    set_counters(3, 0, 0, 5);
    draw_status();
    const GraphicsSettings& g = machine().gfx;
    EXPECT_EQ(g.font, 0);
    EXPECT_EQ(g.direction, 0);
    EXPECT_EQ(g.char_size, 0);
    EXPECT_EQ(g.justify_h, 0);
    EXPECT_EQ(g.justify_v, 2);
    EXPECT_EQ(g.color, 10);
    EXPECT_EQ(g.bkcolor, 0);
}

TEST_F(Status, LeftoverScratchFileIsOverwrittenAndGone) {
    write_file(SCRATCH_FILE, "77\r\n88\r\n99\r\n");
    set_counters(3, 0, 0, 0);
    draw_status();
    EXPECT_FALSE(file_exists(SCRATCH_FILE));
    EXPECT_TRUE(shows_status(0, {"3", "0", "0"}, "status_leftover_scratch"));
}

TEST_F(Status, PlantedLinkIsNotFollowed) {
    fs::create_directory("work");
    write_file("outside.txt", "keep me");
    fs::current_path("work");
    fs::create_symlink("../outside.txt", SCRATCH_FILE);
    set_counters(3, 1, 13, 2);
    draw_status();
    EXPECT_FALSE(file_exists(SCRATCH_FILE));
    EXPECT_EQ(read_file("../outside.txt"), "keep me");
    EXPECT_TRUE(shows_status(2, {"3", "1", "13"}, "status_planted_link"));
}

// Root ignores permissions, so the call runs in a child that gives them up. The child
// reports through its exit status: the run-time error code, or 90 + a failed check.
TEST_F(Status, ReadOnlyDirectoryEndsWithARuntimeErrorOnTheClearedScreen) {
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    int out[2] = {-1, -1};
    ASSERT_EQ(pipe(out), 0);
    std::fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        if (geteuid() == 0 &&
            (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) {
            _exit(91);
        }
        dirty_the_screen();
        set_counters(3, 0, 0, 5);
        int status = 92;
        try {
            draw_status();
        } catch (const HaltException& h) {
            status = h.status;
        }
        for (auto& row : machine().fb)
            for (uint8_t p : row)
                if (p != 0) status = 93;
        if (file_exists(SCRATCH_FILE)) status = 94;
        std::fflush(stdout);
        _exit(status);
    }
    close(out[1]);
    std::string report;
    char buf[256];
    for (ssize_t n = 0; (n = read(out[0], buf, sizeof buf)) > 0;) report.append(buf, n);
    close(out[0]);
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), IO_ACCESS_DENIED);
    EXPECT_NE(report.find("Runtime error 005 at "), std::string::npos) << report;
}

}  // namespace

// The scratch file lives only inside one call, so its bytes are read from outside: the
// writes a whole scripted game makes to it, traced by strace. Its first status line is
// drawn with 3 lives, no hit and no point.
TEST(StatusScratchFile, HoldsThreeCrLfLinesOfDecimalText) {
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace is needed (Debian's strace)";
    no_leak_check_under_tracer();
    TempDir dir;
    write_file("logo.dat", "10\r\n5\r\n");
    const std::string game_dir = dir.path().string();
    const std::string trace = game_dir + ".trace";  // beside the game directory, not in it
    ChildResult run = run_child(
        {"/usr/bin/strace", "-f", "-qq", "-e", "trace=write", "-xx", "-s", "64", "-o", trace, "-P",
         "kavrin.tmp", "-P", game_dir + "/kavrin.tmp", helper_program("scripted_game"), game_dir},
        game_dir);
    ASSERT_FALSE(run.killed);
    ASSERT_EQ(run.status, 0);
    const std::string lines = read_file(trace);
    fs::remove(trace);
    const size_t first = lines.find("write(");
    ASSERT_NE(first, std::string::npos) << lines;
    const std::string call = lines.substr(first, lines.find('\n', first) - first);
    EXPECT_NE(call.find("\"\\x33\\x0d\\x0a\\x30\\x0d\\x0a\\x30\\x0d\\x0a\", 9) = 9"),
              std::string::npos)
        << call;
    EXPECT_FALSE(file_exists("kavrin.tmp"));
}
