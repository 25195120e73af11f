// The install: "cmake --install" into a fresh prefix, then the installed launcher runs
// a whole game in the player's game directory under an X server of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/licence.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// False for a missing path, since stat fails then. Links are followed, and only the owner's
// execute bit counts, so this says nothing about whether another user may run the file.
bool executable(const fs::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

// Googletest builds this fixture anew for each test, so each test starts from an install of its
// own, and the homes and files it makes beside the prefix are not seen by the next one.
class Install : public ::testing::Test {
   protected:
    void SetUp() override {
        prefix_ = dir_.path() / "prefix";
        const std::string log = (dir_.path() / "install.log").string();
        // The command goes through a shell, so the paths stand in single quotes, which keep spaces
        // and dollar signs in them as they are. Both output streams go to the log, which is shown
        // when the install fails.
        const std::string command = std::string("'") + STRELNICE_CMAKE + "' --install '" +
                                    STRELNICE_BUILD_DIR + "' --prefix '" + prefix_.string() +
                                    "' >'" + log + "' 2>&1";
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // half-made prefix.
        ASSERT_EQ(std::system(command.c_str()), 0) << read_whole(log);
    }

    TempDir dir_;
    fs::path prefix_;
};

TEST_F(Install, PutsTheGameItsDataTheLauncherTheMenuEntryAndTheIcon) {
    // Two programs share one name: the one in bin is the launcher, which the other tests run.
    EXPECT_TRUE(executable(prefix_ / "bin" / "strelnice"));
    EXPECT_TRUE(executable(prefix_ / "libexec" / "strelnice" / "strelnice"));
    EXPECT_EQ(read_whole(prefix_ / "share" / "strelnice" / "logo.dat"),
              read_whole(fs::path(STRELNICE_SOURCE_DIR) / "data" / "logo.dat"));

    const std::string entry = read_whole(prefix_ / "share" / "applications" / "strelnice.desktop");
    // rfind from position 0 can match at the very start only, so this is a prefix test: not even a
    // blank line may come before the group header.
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
    // Each key is sought together with the line end before it, so "GenericName=Strelnice" would
    // not pass for "Name=Strelnice". The Categories line has no line end after it, so more
    // categories may follow "Game;".
    for (const char* line : {"\nType=Application\n", "\nName=Strelnice\n", "\nExec=strelnice\n",
                             "\nIcon=strelnice\n", "\nTerminal=false\n", "\nCategories=Game;"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;

    const std::string icon =
        read_whole(prefix_ / "share" / "icons" / "hicolor" / "scalable" / "apps" / "strelnice.svg");
    EXPECT_NE(icon.find("<svg"), std::string::npos);
    EXPECT_NE(icon.find("</svg>"), std::string::npos);

    // The software centre's entry names the menu entry and the installed version.
    const std::string meta =
        read_whole(prefix_ / "share" / "metainfo" / "org.example.strelnice.metainfo.xml");
    EXPECT_NE(meta.find("<launchable type=\"desktop-id\">strelnice.desktop</launchable>"),
              std::string::npos);
    // The closing quote belongs to the match: without it, a version 1.0 would also be found in a
    // release 1.0.1.
    EXPECT_NE(meta.find(std::string("<release version=\"") + STRELNICE_VERSION + "\""),
              std::string::npos);
    // The manual page is compressed; its gzip header names no file and no time.
    const std::string man = read_whole(prefix_ / "share" / "man" / "man6" / "strelnice.6.gz");
    // A gzip header has ten fixed bytes. With fewer than three, the substr(3, 5) below would throw
    // instead of failing the test with a message.
    ASSERT_GE(man.size(), 10u);
    // The two magic bytes of gzip, then 8 for the deflate method.
    EXPECT_EQ(man.substr(0, 3), std::string("\x1f\x8b\x08", 3));
    // Byte 3 holds the flags and bytes 4 to 7 the time. With no flag set, the header has no file
    // name field. The expected string is built by count, because a plain literal would end at its
    // first zero byte.
    EXPECT_EQ(man.substr(3, 5), std::string(5, '\0')) << "flags and time stamp";
    expect_the_projects_licence(read_whole(fs::path(STRELNICE_SOURCE_DIR) / "LICENSE"),
                                read_whole(prefix_ / "share" / "doc" / "strelnice" / "copyright"),
                                meta);
}

// The launcher run with `args` in an environment of its own, as `uid` when that is not -1.
struct LauncherRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The command is built as env, its options and assignments, then a shell that sends standard error
// to a file and becomes the launcher. Standard output comes back through run_child, so the two
// streams can be checked apart. DISPLAY is always removed, so a game the launcher starts here
// finds no display.
LauncherRun run_launcher(const fs::path& launcher, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const fs::path& dir, int uid = -1) {
    // Made here, so that the launcher may write it after dropping to another user.
    const fs::path err = dir / "launcher.err";
    write_file(err.string(), "");
    // Set explicitly because the umask may have taken the write bit for others away when the file
    // was created.
    fs::permissions(err, fs::perms(0666));
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "DISPLAY", "-u", "XDG_DATA_HOME"};
    // These entries may be options of env as well as assignments, such as {"-u", "HOME"}. Options
    // must come first: env takes a "-u" after an assignment for the command to run. A case's own
    // XDG_DATA_HOME still counts, since env removes variables before it sets any.
    argv.insert(argv.end(), env.begin(), env.end());
    // The launcher is passed as $0 and its arguments as "$@", so the shell never parses them: an
    // empty argument, a backslash or a line end arrives unchanged. With exec the launcher takes
    // the shell's place, and the status is its own.
    argv.insert(argv.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>'" + err.string() + "'",
                             launcher.string()});
    argv.insert(argv.end(), args.begin(), args.end());
    const ChildResult r = run_child(argv, dir.string(), uid, false, std::chrono::seconds(30));
    EXPECT_FALSE(r.killed);
    LauncherRun run{r.status, r.out, read_whole(err)};
    fs::remove(err);
    return run;
}

// True when the first line end is also the last character: "a\n" passes, "a" and "a\nb\n" do not.
// The empty string needs its own test, because size() - 1 wraps round to npos, which is just what
// find returns there.
bool one_line(const std::string& s) {
    return !s.empty() && s.find('\n') == s.size() - 1;
}

TEST_F(Install, LauncherAnswersHelpAndVersionAndPassesOptionsToTheGame) {
    const fs::path home = dir_.path() / "home";
    fs::create_directories(home);
    const std::vector<std::string> env = {"HOME=" + home.string()};
    const fs::path launcher = prefix_ / "bin" / "strelnice";

    const LauncherRun help = run_launcher(launcher, {"--help"}, env, dir_.path());
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.err, "");
    // The game directory is sought as a line with its indent and its line end, so a longer path
    // that merely begins the same way does not pass.
    for (const std::string& part :
         {std::string("Usage: strelnice [OPTION]...   or   strelnice --help | --version\n"),
          "  " + (home / ".local" / "share" / "strelnice").string() + "\n",
          std::string("score.dat"), std::string("logo.dat"), std::string("1 to 5"),
          std::string("left button"), std::string("F11"),
          // The game's own part: its options and its settings file.
          std::string("\n  --scale N "), std::string("\n  --fewer-flashes "),
          std::string("strelnice/strelnice.conf")})
        EXPECT_NE(help.out.find(part), std::string::npos) << part << " in\n" << help.out;

    const LauncherRun version = run_launcher(launcher, {"--version"}, env, dir_.path());
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, std::string("strelnice ") + STRELNICE_VERSION +
                               "\nCopyright (c) 2026 The Strelnice authors\nLicense: MIT\n");
    EXPECT_EQ(version.err, "");

    // What the game does not know it refuses before it shows anything (no display here);
    // line ends and escapes in an argument must not reach the terminal as such.
    const std::vector<std::vector<std::string>> refused = {{"-h"},
                                                           {"--bogus"},
                                                           {"1"},
                                                           {""},
                                                           {"--help", "--version"},
                                                           {"--version", "x"},
                                                           {"\\c"},
                                                           {"a\nb\x1b[31m"},
                                                           {"--help\n"},
                                                           {"--scale", "9"},
                                                           {"--english", "--scale"}};
    // Besides unknown words, the list has --help and --version with something after them, an
    // option with a value that is refused, and an option whose value is missing.
    for (const auto& args : refused) {
        const LauncherRun r = run_launcher(launcher, args, env, dir_.path());
        SCOPED_TRACE(testing::Message() << "argument \"" << args[0] << "\" of " << args.size());
        // The game also ends with 2 when it finds no mouse, so the status alone does not prove a
        // refusal. The empty output and the one line beginning with "strelnice: " tell the two
        // apart.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(one_line(r.err)) << r.err;
        EXPECT_EQ(r.err.rfind("strelnice: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    }
}

// Where the game directory is, as --help names it: XDG_DATA_HOME when it is an absolute
// path, otherwise under HOME; a relative or empty value counts as unset.
TEST_F(Install, LauncherFindsTheGameDirectoryAsTheXdgRulesSay) {
    const std::string home = (dir_.path() / "home").string();
    const std::string data = (dir_.path() / "data").string();
    // Stands where the path would be. --help still succeeds without a usable directory, so the
    // loop expects status 0 for these cases too.
    const std::string none = "none found: set HOME or XDG_DATA_HOME to an absolute path";
    struct Case {
        const char* name;
        std::vector<std::string> env;
        std::string game_dir;
    };
    // run_launcher removes XDG_DATA_HOME but leaves HOME as the test inherited it, so a case
    // without HOME has to remove it with "-u".
    const std::vector<Case> cases = {
        {"HOME alone", {"HOME=" + home}, home + "/.local/share/strelnice"},
        {"an absolute XDG_DATA_HOME",
         {"HOME=" + home, "XDG_DATA_HOME=" + data},
         data + "/strelnice"},
        {"XDG_DATA_HOME without HOME",
         {"-u", "HOME", "XDG_DATA_HOME=" + data},
         data + "/strelnice"},
        {"an empty XDG_DATA_HOME",
         {"HOME=" + home, "XDG_DATA_HOME="},
         home + "/.local/share/strelnice"},
        {"a relative XDG_DATA_HOME",
         {"HOME=" + home, "XDG_DATA_HOME=data"},
         home + "/.local/share/strelnice"},
        {"XDG_DATA_HOME ./data",
         {"HOME=" + home, "XDG_DATA_HOME=./data"},
         home + "/.local/share/strelnice"},
        {"neither", {"-u", "HOME"}, none},
        {"an empty HOME", {"HOME="}, none},
        {"a relative HOME", {"HOME=home"}, none},
        {"a relative HOME and XDG_DATA_HOME", {"HOME=home", "XDG_DATA_HOME=data"}, none},
        // Shown as every other message shows what the user gave.
        {"control characters in HOME",
         {"HOME=" + home + "/a\x1b[2J\tb\n"},
         home + "/a?[2J?b?/.local/share/strelnice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LauncherRun r =
            run_launcher(prefix_ / "bin" / "strelnice", {"--help"}, c.env, dir_.path());
        EXPECT_EQ(r.status, 0) << r.err;
        // The line ends on both sides make this a match of the whole path. In the last case the
        // escape, the tab and the line end each become one "?", while the printable "[2J" stays:
        // "/a\x1b[2J\tb\n" is shown as "/a?[2J?b?".
        EXPECT_NE(r.out.find("first use:\n  " + c.game_dir + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    }
}

// A game directory that cannot be made or filled ends the launcher with one line naming
// it and status 1. Root may write anywhere, so the read-only cases run as nobody then.
TEST_F(Install, LauncherReportsAGameDirectoryItCannotMake) {
    constexpr int NOBODY = 65534;
    const int uid = geteuid() == 0 ? NOBODY : -1;
    // nobody must reach the installed launcher and the homes below.
    fs::permissions(dir_.path(), fs::perms(0755));
    const fs::path launcher = prefix_ / "bin" / "strelnice";

    // Nothing can be created below a plain file, whoever asks, so the cases that use it need no
    // change of user.
    const fs::path in_the_way = dir_.path() / "file";
    write_file(in_the_way.string(), "not a directory");
    // Left empty, so the launcher already fails at making .local in it.
    const fs::path read_only_home = dir_.path() / "ro-home";
    fs::create_directories(read_only_home);
    const fs::path full_home = dir_.path() / "full-home";
    // The whole path exists here, so making the directory succeeds and the failure comes one step
    // later, at the logo file.
    const fs::path read_only_game_dir = full_home / ".local" / "share" / "strelnice";
    fs::create_directories(read_only_game_dir);
    // Another user's game directory, or one made read-only, with its logo file there.
    const fs::path kept_home = dir_.path() / "kept-home";
    // Directory and logo file are both there, so neither of the earlier steps has anything to fail
    // at, and only a check for writing itself can give the message.
    const fs::path kept_game_dir = kept_home / ".local" / "share" / "strelnice";
    fs::create_directories(kept_game_dir);
    write_file((kept_game_dir / "logo.dat").string(), "10\r\n5\r\n");
    // The modes change only after everything below is in place, since a test not run as root could
    // create nothing there afterwards. 0555 still lets the launcher enter and list the
    // directories.
    ASSERT_EQ(chmod(read_only_home.c_str(), 0555), 0);
    ASSERT_EQ(chmod(read_only_game_dir.c_str(), 0555), 0);
    ASSERT_EQ(chmod(kept_game_dir.c_str(), 0555), 0);

    const std::string no_game_dir =
        "strelnice: no game directory can be found: set HOME or XDG_DATA_HOME to an absolute path";
    struct Case {
        const char* name;
        std::vector<std::string> env;
        int uid;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"XDG_DATA_HOME is a file",
         {"HOME=" + read_only_home.string(), "XDG_DATA_HOME=" + in_the_way.string()},
         -1,
         "strelnice: cannot create the game directory " + (in_the_way / "strelnice").string()},
        {"a read-only home",
         {"HOME=" + read_only_home.string()},
         uid,
         "strelnice: cannot create the game directory " +
             (read_only_home / ".local" / "share" / "strelnice").string()},
        {"a read-only game directory without its logo file",
         {"HOME=" + full_home.string()},
         uid,
         "strelnice: cannot put the logo file into " + read_only_game_dir.string()},
        {"a game directory that cannot be written, its logo file there",
         {"HOME=" + kept_home.string()},
         uid,
         "strelnice: cannot write in the game directory " + kept_game_dir.string()},
        {"HOME is a file",
         {"HOME=" + in_the_way.string()},
         -1,
         "strelnice: cannot create the game directory " +
             (in_the_way / ".local" / "share" / "strelnice").string()},
        // A line end in the path stays inside the one line.
        {"XDG_DATA_HOME under a file, with a line end",
         {"XDG_DATA_HOME=" + in_the_way.string() + "/a\nb"},
         -1,
         "strelnice: cannot create the game directory " + in_the_way.string() + "/a?b/strelnice"},
        {"neither HOME nor XDG_DATA_HOME", {"-u", "HOME"}, -1, no_game_dir},
        {"both empty", {"HOME=", "XDG_DATA_HOME="}, -1, no_game_dir},
        {"a relative XDG_DATA_HOME without HOME",
         {"-u", "HOME", "XDG_DATA_HOME=data"},
         -1,
         no_game_dir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LauncherRun r = run_launcher(launcher, {}, c.env, dir_.path(), c.uid);
        EXPECT_EQ(r.status, 1);
        // Compared whole, so an extra message from a tool the launcher calls would fail the test
        // as much as a wrong path.
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
    // A failed start leaves nothing half made behind, and the logo file that was there stays the
    // only file.
    EXPECT_TRUE(files_in(read_only_home).empty());
    EXPECT_TRUE(files_in(read_only_game_dir).empty());
    EXPECT_EQ(files_in(kept_game_dir), std::set<std::string>{"logo.dat"});
    // The launcher ran with this directory as its current one, and it is writable, so a relative
    // "data" taken at its word would have appeared here.
    EXPECT_FALSE(fs::exists(dir_.path() / "data")) << "made relative to the current directory";
}

// Whatever stands under the logo file's name is left as it is and never written through,
// whatever the environment asks of the tools (POSIXLY_CORRECT has cp follow a dangling
// link). With no display the game ends at its mouse check, after the launcher's work.
TEST_F(Install, LauncherNeverWritesTheLogoFileThroughALink) {
    // Both targets lie outside the game directory, so a write through the link would show up here,
    // as a changed victim or as a new file "missing".
    const fs::path outside = dir_.path() / "outside";
    fs::create_directories(outside);
    const fs::path victim = outside / "victim";
    const fs::path missing = outside / "missing";
    for (const bool posixly_correct : {false, true}) {
        for (const fs::path& target : {missing, victim}) {
            SCOPED_TRACE(testing::Message() << "a link to " << target.filename().string()
                                            << (posixly_correct ? ", POSIXLY_CORRECT" : ""));
            // Written again in each of the four rounds, so that damage done in one is not carried
            // into the next.
            write_file(victim.string(), "keep");
            const fs::path home = dir_.path() / "home";
            const fs::path game_dir = home / ".local" / "share" / "strelnice";
            // remove_all deletes the link of the round before, not the file it points to.
            fs::remove_all(home);
            fs::create_directories(game_dir);
            fs::create_symlink(target, game_dir / "logo.dat");
            std::vector<std::string> env = {"HOME=" + home.string()};
            if (posixly_correct) env.push_back("POSIXLY_CORRECT=1");

            const LauncherRun r = run_launcher(prefix_ / "bin" / "strelnice", {}, env, dir_.path());
            // The launcher's own failures over the game directory give 1. A 2 without any
            // "strelnice:" line means that it accepted the link and went on to the game.
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_EQ(r.err.find("strelnice:"), std::string::npos)
                << "the launcher refused: " << r.err;
            EXPECT_EQ(read_whole(victim), "keep");
            // symlink_status looks at the name itself, so even a dangling link created there would
            // be noticed.
            EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
            EXPECT_EQ(fs::read_symlink(game_dir / "logo.dat"), target);
            EXPECT_EQ(files_in(game_dir), std::set<std::string>{"logo.dat"});
        }
    }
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
    // No record file exists yet, and a result of 0 counts as equal to the record, so the game
    // reports a tie and score.dat then holds 0.
    ASSERT_NO_FATAL_FAILURE(finish_game(s, "0", "Mas stejne, jako byl minuly rekord !", "0"));
    EXPECT_EQ(s.output(), logo_echo());

    const fs::path game_dir = home / ".local" / "share" / "strelnice";
    // The exact set, so a leftover temporary file would fail the test.
    EXPECT_EQ(files_in(game_dir),
              (std::set<std::string>{"last.rep", "logo.dat", "score.dat", "score.dat.lock"}));
    EXPECT_EQ(read_whole(game_dir / "score.dat"), "0");
    EXPECT_TRUE(files_in(elsewhere).empty());
}

TEST_F(Install, LauncherHonoursAnAbsoluteXdgDataHomeAndIgnoresARelativeOne) {
    // No display: the game ends at its mouse check, but the game directory is made first.
    const fs::path home = dir_.path() / "home";
    // The current directory of the launcher. A relative XDG_DATA_HOME that was followed would
    // create "data" in it.
    const fs::path start = dir_.path() / "start";
    fs::create_directories(start);
    struct Case {
        const char* name;
        std::string xdg_data_home;
        fs::path game_dir;
    };
    const std::vector<Case> cases = {
        {"absolute", (dir_.path() / "data").string(), dir_.path() / "data" / "strelnice"},
        {"relative", "data", home / ".local" / "share" / "strelnice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept outside the start directory, which must be found empty below.
        const fs::path out = dir_.path() / (std::string(c.name) + ".out");
        const std::vector<GameProcess::Env> env = {
            {"HOME", home.string()}, {"XDG_DATA_HOME", c.xdg_data_home}, {"DISPLAY", std::nullopt}};
        // Started directly, without a Session, because there is no X server and no window to
        // watch.
        GameProcess p((prefix_ / "bin" / "strelnice").string(), start, out, env);
        const auto status = p.wait_exit(seconds(20));
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 2);
        // The game's message about the missing mouse and nothing else: the launcher adds no words
        // of its own on success.
        EXPECT_EQ(read_whole(out), "\nTento program vyzaduje mys\n");
        EXPECT_EQ(files_in(c.game_dir), std::set<std::string>{"logo.dat"});
        EXPECT_TRUE(files_in(start).empty()) << "nothing in the directory it was started from";
    }
    // Checked after both rounds: the relative value was not resolved below the default data
    // directory either.
    EXPECT_EQ(files_in(home / ".local" / "share"), std::set<std::string>{"strelnice"});
}

}  // namespace
