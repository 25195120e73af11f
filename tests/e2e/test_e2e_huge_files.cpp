// The real program in its window reading a huge file (32 GB, sparse: half a minute and
// more to go through): a window close, SIGTERM, SIGINT or SIGHUP during the read ends it
// at once, with "^C" and status 255, and leaves no temporary file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr uintmax_t HUGE_BYTES = uintmax_t{32} << 30;
constexpr int CLOSE_WINDOW = 0;

// Whether the process has the file open and has read into it.
bool reading(pid_t pid, const fs::path& file) {
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fds, ec)) {
        if (fs::read_symlink(e.path(), ec) != file) continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" +
                           e.path().filename().string());
        std::string key;
        long long pos = 0;
        if (info >> key >> pos && key == "pos:" && pos > 0) return true;
    }
    return false;
}

// From the logo into a game at the fastest level, where every man fires at once.
void start_game_keys_only(Session& s) {
    ASSERT_TRUE(s.wait_for(Stage::LOGO)) << s.why();
    s.window().key(XK_space);
    ASSERT_TRUE(s.wait_for(Stage::TITLE)) << s.why();
    s.window().key(XK_space);
    ASSERT_TRUE(s.wait_for(Stage::MENU)) << s.why();
    s.window().key(XK_5);
    ASSERT_TRUE(s.wait_for(Stage::PLAYING, seconds(20), Stage::DEATH)) << s.why();
}

const char* stop_name(int stop) {
    switch (stop) {
        case CLOSE_WINDOW:
            return "window closed";
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "?";
    }
}

TEST(HugeFiles, StopDuringTheReadEndsAtOnce) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    TempDir tmp;

    struct Case {
        const char* file;
        int stop;
    };
    const Case cases[] = {
        {"logo.dat", CLOSE_WINDOW}, {"logo.dat", SIGTERM},       {"logo.dat", SIGINT},
        {"logo.dat", SIGHUP},       {"score.dat", CLOSE_WINDOW}, {"score.dat", SIGTERM},
        {"score.dat", SIGHUP},
    };
    double slowest_ms = 0;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << ", " << stop_name(c.stop));
        const fs::path dir = tmp.path() / ("game" + std::to_string(n++));
        fs::create_directory(dir);
        fs::copy_file(fs::path(STRELNICE_SOURCE_DIR) / "data" / "logo.dat", dir / "logo.dat",
                      fs::copy_options::overwrite_existing);
        const fs::path huge = dir / c.file;
        write_file(huge.string(), "");
        ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(HUGE_BYTES)), 0);
        // As /proc names the program's open files.
        const fs::path huge_real = fs::canonical(huge);

        Session s(x, dir, dir.string() + ".out");
        ASSERT_TRUE(s.start(STRELNICE_EXE)) << s.why();
        const pid_t pid = s.process().pid();
        // The logo file is read at the start; the record file only at the end of a game:
        // the fastest level, every death screen passed with a key.
        const bool at_result = std::string(c.file) == "score.dat";
        if (at_result) {
            ASSERT_NO_FATAL_FAILURE(start_game_keys_only(s));
        }
        const auto give_up = Clock::now() + seconds(90);
        while (!reading(pid, huge_real) && s.process().running() && Clock::now() < give_up) {
            if (at_result) s.window().key(XK_space);
            pause_ms(at_result ? 200 : 5);
        }
        ASSERT_TRUE(reading(pid, huge_real))
            << "the program never read " << c.file << "; " << s.output();

        const auto stopped = Clock::now();
        if (c.stop == CLOSE_WINDOW) {
            s.window().close();
        } else {
            kill(pid, c.stop);
        }
        // Going through the whole file takes half a minute and more: this bound tells an
        // end during the read from one after it, on a loaded machine too.
        const auto status = s.process().wait_exit(seconds(15));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - stopped).count();
        ASSERT_TRUE(status) << "still running 15 s after the stop";
        slowest_ms = std::max(slowest_ms, ms);
        std::printf("%s, %s: ended %.1f ms after the stop\n", c.file, stop_name(c.stop), ms);

        EXPECT_EQ(*status, 255);
        const std::string out = s.output();
        EXPECT_TRUE(out.ends_with("^C\n")) << out;
        EXPECT_EQ(fs::file_size(huge), HUGE_BYTES);
        for (const std::string& name : files_in(dir)) {
            EXPECT_FALSE(name.ends_with(".tmp")) << name << " left behind";
        }
    }
    RecordProperty("slowest_stop_ms", static_cast<int>(slowest_ms));
}

}  // namespace
