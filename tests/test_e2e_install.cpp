// The install: "cmake --install" into a fresh prefix, then the installed launcher runs
// a whole game in the player's game directory under an X server of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e_support.h"
#include "test_support.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// Follows symbolic links, as stat does, and looks at the owner's execute bit alone; a missing path
// gives false, not an error.
bool executable(const fs::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

class Install : public ::testing::Test {
   protected:
    // Runs before each test, so every test gets an install of its own inside its own temporary
    // directory.
    void SetUp() override {
        prefix_ = dir_.path() / "prefix";
        const std::string log = (dir_.path() / "install.log").string();
        // The command goes through the shell: the single quotes keep paths with spaces whole, and
        // both output streams land in the log so that a failure can show them.
        const std::string command = std::string("'") + STRELNICE_CMAKE + "' --install '" +
                                    STRELNICE_BUILD_DIR + "' --prefix '" + prefix_.string() +
                                    "' >'" + log + "' 2>&1";
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // half-made install.
        ASSERT_EQ(std::system(command.c_str()), 0) << read_whole(log);
    }

    // Outlives the locals of a test body, so the server and the session are gone before the
    // directory is removed.
    TempDir dir_;
    fs::path prefix_;
};

TEST_F(Install, PutsTheGameItsDataTheLauncherTheMenuEntryAndTheIcon) {
    EXPECT_TRUE(executable(prefix_ / "bin" / "strelnice"));
    EXPECT_TRUE(executable(prefix_ / "libexec" / "strelnice" / "strelnice"));
    EXPECT_EQ(read_whole(prefix_ / "share" / "strelnice" / "logo.dat"),
              read_whole(fs::path(STRELNICE_SOURCE_DIR) / "data" / "logo.dat"));

    const std::string entry = read_whole(prefix_ / "share" / "applications" / "strelnice.desktop");
    // With a start position of 0, rfind can match only at the very beginning, so this checks the
    // first line.
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
    // The newlines at both ends make each key match as a whole line: "Exec=strelnice -x" would
    // fail. Categories has no closing newline, so more categories may follow Game.
    for (const char* line : {"\nType=Application\n", "\nName=Strelnice\n", "\nExec=strelnice\n",
                             "\nIcon=strelnice\n", "\nTerminal=false\n", "\nCategories=Game;"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;

    const std::string icon =
        read_whole(prefix_ / "share" / "icons" / "hicolor" / "scalable" / "apps" / "strelnice.svg");
    EXPECT_NE(icon.find("<svg"), std::string::npos);
    EXPECT_NE(icon.find("</svg>"), std::string::npos);
}

TEST_F(Install, LauncherPlaysAGameInThePlayersGameDirectory) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    const fs::path home = dir_.path() / "home";
    const fs::path elsewhere = dir_.path() / "elsewhere";
    fs::create_directories(home);
    fs::create_directories(elsewhere);
    const std::vector<GameProcess::Env> env = {{"HOME", home.string()},
                                               {"XDG_DATA_HOME", std::nullopt}};

    // Started from another directory: the launcher goes to the game directory itself.
    Session s(x, elsewhere, dir_.path() / "game.out");
    ASSERT_NO_FATAL_FAILURE(start_game(s, XK_5, (prefix_ / "bin" / "strelnice").string(), env));
    PlayLog log;
    ASSERT_TRUE(s.play_to_result(false, log, seconds(60))) << s.why();
    EXPECT_EQ(log.deaths, 3);
    // No score.dat was put into the fresh home, yet a score of 0 must tie with the record: a
    // missing record counts as 0.
    ASSERT_NO_FATAL_FAILURE(finish_game(s, "0", "Mas stejne, jako byl minuly rekord !", "0"));
    EXPECT_EQ(s.output(), logo_echo());

    const fs::path game_dir = home / ".local" / "share" / "strelnice";
    // The sets must be equal, so a stray file fails the test as much as a missing one.
    EXPECT_EQ(files_in(game_dir),
              (std::set<std::string>{"logo.dat", "score.dat", "score.dat.lock"}));
    EXPECT_EQ(read_whole(game_dir / "score.dat"), "0");
    EXPECT_TRUE(files_in(elsewhere).empty());
}

TEST_F(Install, LauncherHonoursXdgDataHome) {
    // No display: the game ends at its mouse check, but the game directory is made first.
    const fs::path data_home = dir_.path() / "data";
    const fs::path out = dir_.path() / "out";
    // HOME names a directory that is never created, so the last check can tell whether the
    // launcher touched it despite XDG_DATA_HOME.
    const std::vector<GameProcess::Env> env = {{"HOME", (dir_.path() / "nohome").string()},
                                               {"XDG_DATA_HOME", data_home.string()},
                                               {"DISPLAY", std::nullopt}};
    GameProcess p((prefix_ / "bin" / "strelnice").string(), dir_.path(), out, env);
    const auto status = p.wait_exit(seconds(20));
    // Must be fatal, because the next line dereferences the status.
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 2);
    EXPECT_EQ(read_whole(out), "\nTento program vyzaduje mys\n");
    EXPECT_EQ(files_in(data_home / "strelnice"), std::set<std::string>{"logo.dat"});
    EXPECT_FALSE(fs::exists(dir_.path() / "nohome"));
}

}  // namespace
