// The real program with no window system reachable: no display means no mouse.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/support/test_support.h"

namespace {

struct ProgramRun {
    bool ended = false;
    int status = -1;
    std::string out;
};

// Runs the game with DISPLAY and WAYLAND_DISPLAY unset, in the current directory, with
// SDL_VIDEODRIVER set to `driver` (unset when null); kills it when it has not ended after a
// generous bound.
ProgramRun run_without_display(const char* driver = nullptr) {
    ProgramRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (driver == nullptr) {
            unsetenv("SDL_VIDEODRIVER");
        } else {
            setenv("SDL_VIDEODRIVER", driver, 1);
        }
        execl(STRELNICE_EXE, STRELNICE_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool open = true;
    while (open && std::chrono::steady_clock::now() < give_up) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            open = false;
        else
            run.out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int wstatus = 0;
    while (std::chrono::steady_clock::now() < give_up) {
        if (waitpid(pid, &wstatus, WNOHANG) == pid) {
            run.ended = true;
            break;
        }
        usleep(10000);
    }
    if (!run.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
        return run;
    }
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return run;
}

TEST(NoDisplay, ProgramReportsTheMissingMouseAndEndsWithStatus2) {
    TempDir dir;
    const ProgramRun run = run_without_display();
    ASSERT_TRUE(run.ended) << "the program was still running; its output: " << run.out;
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
        const ProgramRun run = run_without_display(driver);
        ASSERT_TRUE(run.ended) << "the program was still running; its output: " << run.out;
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find("Nelze pracovat se souborem LOGO.DAT\n"), std::string::npos)
            << run.out;
    }
}

}  // namespace
