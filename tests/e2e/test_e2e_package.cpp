// The Debian package installed into this very system with apt, as a player would install
// it: a fresh user plays a game with the installed command, an install over an older
// version keeps the record, and a removal takes every file of the package away. Needs
// root and the package named in STRELNICE_DEB (./check does both after scripts/package).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/licence.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr int NOBODY = 65534;
const fs::path COMMAND = "/usr/games/strelnice";
const std::string VERSION_TEXT = std::string("strelnice ") + STRELNICE_VERSION +
                                 "\nCopyright (c) 2026 The Strelnice authors\nLicense: MIT\n";

// A command through the shell, its standard error folded into its output.
ChildResult sh(const std::string& command) {
    return run_child({"/bin/sh", "-c", command + " 2>&1"}, "/", -1, false,
                     std::chrono::seconds(600));
}

// apt may be busy with another install for a while; it waits for its lock.
ChildResult apt(const std::string& args) {
    return sh("DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=120 " + args);
}

// Appended rather than "'" + p.string() + "'": GCC 12 at -O3 takes that operator+ for
// overlapping copies (-Wrestrict, a false alarm of that compiler).
std::string quoted(const fs::path& p) {
    std::string q = "'";
    q.append(p.string()).append("'");
    return q;
}

bool installed() {
    return sh("dpkg-query -W -f='${db:Status-Status}' strelnice").out == "installed";
}

std::string field(const std::string& name) {
    return sh("dpkg-query -W -f='${" + name + "}' strelnice").out;
}

// What dpkg lists as the package's: its files (not the directories it shares with others).
std::vector<fs::path> package_files() {
    std::vector<fs::path> files;
    std::istringstream lines(sh("dpkg -L strelnice").out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '/' && !fs::is_directory(line)) files.emplace_back(line);
    }
    return files;
}

// The package's files as it ships them, unpacked, no root needed.
TEST(PackageFiles, StateTheProjectsLicence) {
    const char* deb = std::getenv("STRELNICE_DEB");
    if (deb == nullptr || *deb == '\0') GTEST_SKIP() << "no package named in STRELNICE_DEB";
    TempDir dir;
    const fs::path tree = dir.path() / "unpacked";
    const ChildResult unpacked = sh("dpkg-deb -x " + quoted(deb) + " " + quoted(tree));
    ASSERT_EQ(unpacked.status, 0) << unpacked.out;
    expect_the_projects_licence(
        read_whole(fs::path(STRELNICE_SOURCE_DIR) / "LICENSE"),
        read_whole(tree / "usr" / "share" / "doc" / "strelnice" / "copyright"),
        read_whole(tree / "usr" / "share" / "metainfo" / "org.example.strelnice.metainfo.xml"));
}

class Package : public ::testing::Test {
   protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "installing the package into the system needs root";
        const char* deb = std::getenv("STRELNICE_DEB");
        if (deb == nullptr || *deb == '\0')
            GTEST_SKIP() << "no package named in STRELNICE_DEB (./check builds one with "
                            "scripts/package and names it)";
        deb_ = deb;
        ASSERT_TRUE(fs::exists(deb_)) << deb_;
        ASSERT_FALSE(installed()) << "strelnice is installed already; this test installs and "
                                     "removes it, so remove it first";
        // nobody reaches the test's files below this directory, and owns the home.
        fs::permissions(dir_.path(), fs::perms(0755));
        home_ = dir_.path() / "home";
        fs::create_directories(home_);
        ASSERT_EQ(chown(home_.c_str(), NOBODY, NOBODY), 0);
        armed_ = true;
    }

    // Whatever happened, the system is left without the package.
    void TearDown() override {
        if (armed_ && installed()) {
            const ChildResult r = sh("dpkg --purge strelnice");
            EXPECT_EQ(r.status, 0) << r.out;
        }
    }

    // The installed command as nobody, who has never played: no game directory yet.
    fs::path as_player(const std::string& args = "") {
        const fs::path wrapper = dir_.path() / "play-as-nobody";
        write_file(wrapper.string(), "#!/bin/sh\nexec setpriv --reuid=" + std::to_string(NOBODY) +
                                         " --regid=" + std::to_string(NOBODY) + " --clear-groups " +
                                         COMMAND.string() + " " + args + "\n");
        fs::permissions(wrapper, fs::perms(0755));
        return wrapper;
    }

    std::vector<GameProcess::Env> player_env() const {
        return {{"HOME", home_.string()}, {"XDG_DATA_HOME", std::nullopt}};
    }

    fs::path game_dir() const { return home_ / ".local" / "share" / "strelnice"; }

    void remove_and_expect_nothing_left(const std::vector<fs::path>& files) {
        const ChildResult r = apt("remove strelnice");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_FALSE(installed());
        for (const fs::path& f : files) EXPECT_FALSE(file_exists(f.string())) << f;
        for (const char* d :
             {"/usr/lib/games/strelnice", "/usr/share/games/strelnice", "/usr/share/doc/strelnice"})
            EXPECT_FALSE(file_exists(d)) << d;
    }

    TempDir dir_;
    fs::path deb_;
    fs::path home_;
    bool armed_ = false;
};

TEST_F(Package, InstallsAFreshPlayerPlaysAndRemovalLeavesOnlyTheRecord) {
    const ChildResult in = apt("install " + quoted(deb_));
    ASSERT_EQ(in.status, 0) << in.out;
    ASSERT_TRUE(installed());
    EXPECT_EQ(field("Version"), std::string(STRELNICE_VERSION) + "-1");
    // The dependencies come from the binary, down to the C library.
    const std::string depends = field("Depends");
    for (const char* lib : {"libsdl2-2.0-0 (>= ", "libc6 (>= ", "libstdc++6 (>= "})
        EXPECT_NE(depends.find(lib), std::string::npos) << lib << " in " << depends;

    const std::vector<fs::path> files = package_files();
    const std::set<fs::path> listed(files.begin(), files.end());
    for (const char* f :
         {"/usr/games/strelnice", "/usr/lib/games/strelnice/strelnice",
          "/usr/share/games/strelnice/logo.dat", "/usr/share/applications/strelnice.desktop",
          "/usr/share/icons/hicolor/scalable/apps/strelnice.svg",
          "/usr/share/metainfo/org.example.strelnice.metainfo.xml",
          "/usr/share/man/man6/strelnice.6.gz", "/usr/share/doc/strelnice/copyright",
          "/usr/share/doc/strelnice/changelog.Debian.gz"})
        EXPECT_TRUE(listed.count(f) == 1 && file_exists(f)) << f;
    const ChildResult version = run_child({as_player("--version").string()}, "/");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, VERSION_TEXT);

    {
        XServer x;
        ASSERT_TRUE(x.ok()) << x.error();
        Session s(x, dir_.path(), dir_.path() / "game.out");
        ASSERT_NO_FATAL_FAILURE(start_game(s, XK_5, as_player().string(), player_env()));
        PlayLog log;
        ASSERT_TRUE(s.play_to_result(false, log, seconds(60))) << s.why();
        EXPECT_EQ(log.deaths, 3);
        ASSERT_NO_FATAL_FAILURE(finish_game(s, "0", "Mas stejne, jako byl minuly rekord !", "0"));
        EXPECT_EQ(s.output(), logo_echo());
    }
    EXPECT_EQ(files_in(game_dir()),
              (std::set<std::string>{"last.rep", "logo.dat", "score.dat", "score.dat.lock"}));
    EXPECT_EQ(read_whole(game_dir() / "score.dat"), "0");
    struct stat st {};
    ASSERT_EQ(stat((game_dir() / "score.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(NOBODY)) << "the record is the player's own";

    ASSERT_NO_FATAL_FAILURE(remove_and_expect_nothing_left(files));
    EXPECT_EQ(read_whole(game_dir() / "score.dat"), "0");
    EXPECT_EQ(read_whole(game_dir() / "logo.dat"),
              read_whole(fs::path(STRELNICE_SOURCE_DIR) / "data" / "logo.dat"));
}

TEST_F(Package, AnInstallOverAnOlderVersionKeepsTheRecord) {
    // The older version: this package with a lower version number.
    const fs::path tree = dir_.path() / "older";
    const fs::path older = dir_.path() / "strelnice_0.9-1.deb";
    const ChildResult unpacked =
        sh("dpkg-deb -R " + quoted(deb_) + " " + quoted(tree) +
           " && sed -i 's/^Version: .*/Version: 0.9-1/' " + quoted(tree / "DEBIAN" / "control") +
           " && dpkg-deb -b " + quoted(tree) + " " + quoted(older));
    ASSERT_EQ(unpacked.status, 0) << unpacked.out;
    const ChildResult in_older = apt("install " + quoted(older));
    ASSERT_EQ(in_older.status, 0) << in_older.out;
    ASSERT_EQ(field("Version"), "0.9-1");

    // The player has played with it: the older launcher made the game directory (the
    // game itself ends at once without a display), and a record stands from games before.
    const ChildResult first = run_child(
        {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER", "-u",
         "XDG_DATA_HOME", "HOME=" + home_.string(), as_player().string()},
        "/", -1, true);
    EXPECT_EQ(first.status, 2) << first.out;
    ASSERT_EQ(files_in(game_dir()), std::set<std::string>{"logo.dat"});
    write_file((game_dir() / "score.dat").string(), "26");
    ASSERT_EQ(chown((game_dir() / "score.dat").c_str(), NOBODY, NOBODY), 0);

    const ChildResult upgrade = apt("install " + quoted(deb_));
    ASSERT_EQ(upgrade.status, 0) << upgrade.out;
    EXPECT_EQ(field("Version"), std::string(STRELNICE_VERSION) + "-1");
    const ChildResult version = run_child({as_player("--version").string()}, "/");
    EXPECT_EQ(version.out, VERSION_TEXT);
    EXPECT_EQ(read_whole(game_dir() / "score.dat"), "26");

    ASSERT_NO_FATAL_FAILURE(remove_and_expect_nothing_left(package_files()));
    EXPECT_EQ(read_whole(game_dir() / "score.dat"), "26");
}

}  // namespace
