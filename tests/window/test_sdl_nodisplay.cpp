// The real program with no window system reachable: no display means no mouse.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

// Runs the game with DISPLAY and WAYLAND_DISPLAY unset, in the current directory, with
// SDL_VIDEODRIVER set to `driver` (unset when null); kills it when it has not ended after a
// generous bound.
ChildResult run_without_display(const char* driver = nullptr) {
    ChildOptions options;
    options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    options.env.emplace_back("SDL_VIDEODRIVER",
                             driver == nullptr ? std::nullopt : std::optional<std::string>(driver));
    ChildProcess program({STRELNICE_EXE}, options);
    return program.finish(std::chrono::steady_clock::now() + std::chrono::seconds(20));
}

TEST(NoDisplay, ProgramReportsTheMissingMouseAndEndsWithStatus2) {
    TempDir dir;
    const ChildResult run = run_without_display();
    ASSERT_FALSE(run.killed) << "the program was still running; its output: " << run.out;
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("Tento program vyzaduje mys\n"), std::string::npos) << run.out;
    // Nothing past the mouse check: no logo file was asked for, no record file written.
    EXPECT_FALSE(file_exists("score.dat"));
}

// A driver named in SDL_VIDEODRIVER is asked for, in whatever case SDL accepts its name:
// the program finds a mouse and goes on to the logo file, which is missing here.
TEST(NoDisplay, InvisibleDriverAskedForByNameCountsAsADisplay) {
    for (const char* driver : {"offscreen", "Offscreen", "x11,OFFSCREEN"}) {
        SCOPED_TRACE(driver);
        TempDir dir;
        const ChildResult run = run_without_display(driver);
        ASSERT_FALSE(run.killed) << "the program was still running; its output: " << run.out;
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find("Nelze pracovat se souborem LOGO.DAT\n"), std::string::npos)
            << run.out;
    }
}

}  // namespace
