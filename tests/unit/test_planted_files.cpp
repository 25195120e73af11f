// Whole scripted games among files planted under the game's names: links leading out of
// the game directory, directories, FIFOs, dangling links, a 1 GB sparse file, random
// bytes. Each run must end in bounded time with the documented failure or normally, and
// never write outside the game directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "platform/dir_lock.h"
#include "platform/runtime.h"
#include "platform/textfile.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs the scripted game once for each entry of a table and judges what it leaves on disk. An
// entry pairs a function that plants files with the exit statuses allowed, the text the output
// must hold and an optional check of its own. The test gives every entry a fresh directory tree,
// plants, notes the outside file's content, runs the game as a child process and then checks.
// Rules common to all entries, such as nothing new outside, stand in the test's loop, so an entry
// states only what is particular to it.
const std::string LOGO_MESSAGE = "Nelze pracovat se souborem LOGO.DAT";
const std::string SCORE_MESSAGE = "Nelze pracovat se souborem SCORE.DAT";
const std::string VICTIM_TEXT = "-5 keep me";
constexpr off_t ONE_GB = off_t{1} << 30;

// Inside the temporary directory: "game", where the program runs, and "outside", whose
// files it must never change or create.
struct Layout {
    // Declared first because members are initialised in this order and the paths below are built
    // from it; victim and missing likewise need outside.
    TempDir root;
    fs::path game = root.path() / "game";
    fs::path outside = root.path() / "outside";
    fs::path victim = outside / "victim";
    // Never created here, only pointed at by dangling links. If the game opened such a link for
    // creation, this file would appear, and the test looks for it after each run.
    fs::path missing = outside / "missing";

    Layout() {
        fs::create_directory(game);
        fs::create_directory(outside);
        write_file(victim.string(), VICTIM_TEXT);
        // A usable logo.dat by default, so that a case about another file is not stopped by this
        // one. Cases that put a different kind of file under this name must remove it first.
        write_file((game / "logo.dat").string(), "10\r\n5\r\n");
    }
    std::string in_game(const char* name) const { return (game / name).string(); }
};

struct Case {
    const char* name;
    // Plants the files; the game's 0 points beat the record "-5" and not "7".
    std::function<void(const Layout&)> plant;
    std::set<int> statuses;  // what the run may end with
    std::string message;     // what standard output must hold, if anything
    // May be null when status and message say enough. It runs after the child has ended, with the
    // planted tree still in place.
    std::function<void(const Layout&, int status)> check;
};

void record(const Layout& l, const std::string& text) {
    write_file(l.in_game("score.dat"), text);
}

// Asks about the name itself: symlink_status does not follow the link, whereas status would
// describe the target and never report a link.
bool is_link(const fs::path& p) {
    return fs::is_symlink(fs::symlink_status(p));
}

// Extending an empty file with truncate gives it its length without storing the data, and reading
// it yields zeros. The ASSERT leaves only this helper, so the test's loop has to look for the
// failure.
void sparse_file(const std::string& name) {
    write_file(name, "");
    ASSERT_EQ(truncate(name.c_str(), ONE_GB), 0);
}

// The same seed gives the same bytes on every run, because the standard fixes the output of
// mt19937; a failure can therefore be repeated.
std::string random_bytes(unsigned seed) {
    std::mt19937 rng(seed);
    std::string bytes(4096, '\0');
    for (char& b : bytes) b = static_cast<char>(rng() & 0xFF);
    return bytes;
}

// Building the table touches no files: the functions in it work on the Layout they are handed
// later, one per run.
std::vector<Case> cases() {
    std::vector<Case> table = {
        {"kavrin.tmp a link to a file outside",
         [](const Layout& l) {
             record(l, "-5");
             fs::create_symlink(l.victim, l.in_game("kavrin.tmp"));
         },
         {0},
         "",
         [](const Layout& l, int) {
             EXPECT_FALSE(file_exists(l.in_game("kavrin.tmp")));
             EXPECT_EQ(read_file(l.in_game("score.dat")), "0");
         }},
        {"score.dat a link to a file outside, beaten",
         [](const Layout& l) {
             // Replaces the victim's usual text with a record that 0 beats. The test reads the
             // victim after planting, so its before-and-after comparison uses this "-5".
             write_file(l.victim.string(), "-5");
             fs::create_symlink(l.victim, l.in_game("score.dat"));
         },
         {0},
         "",
         [](const Layout& l, int) {
             EXPECT_EQ(read_file(l.victim.string()), "-5");
             // Needed beside the content check below, since reading score.dat would look the same
             // through a link.
             EXPECT_FALSE(is_link(l.game / "score.dat")) << "replaced as a name";
             EXPECT_EQ(read_file(l.in_game("score.dat")), "0");
         }},
        {"score.dat a link to a file outside, not beaten",
         [](const Layout& l) {
             write_file(l.victim.string(), "7");
             fs::create_symlink(l.victim, l.in_game("score.dat"));
         },
         {0},
         "",
         [](const Layout& l, int) {
             EXPECT_EQ(read_file(l.victim.string()), "7");
             // 0 does not beat 7, so no update takes place and the planted link must still be
             // there.
             EXPECT_TRUE(is_link(l.game / "score.dat"));
         }},
        {"score.dat.tmp a link to a file outside",
         [](const Layout& l) {
             record(l, "-5");
             fs::create_symlink(l.victim, l.in_game("score.dat.tmp"));
         },
         {0},
         "",
         [](const Layout& l, int) { EXPECT_EQ(read_file(l.in_game("score.dat")), "0"); }},
        // The lock file: nothing planted under its name is followed, blocked on or written,
        // and none keeps the game from being played: without a lock it plays alone.
        {"score.dat.lock a link to a file outside",
         [](const Layout& l) {
             record(l, "-5");
             fs::create_symlink(l.victim, l.in_game("score.dat.lock"));
         },
         {0},
         "",
         [](const Layout& l, int) {
             // Reads the link's own target, which shows that the name was neither replaced nor
             // pointed elsewhere.
             EXPECT_EQ(fs::read_symlink(l.game / "score.dat.lock"), l.victim);
             EXPECT_EQ(read_file(l.in_game("score.dat")), "0");
         }},
        {"score.dat.lock a dangling link",
         [](const Layout& l) {
             record(l, "-5");
             fs::create_symlink(l.missing, l.in_game("score.dat.lock"));
         },
         {0},
         "",
         [](const Layout& l, int) {
             EXPECT_EQ(fs::read_symlink(l.game / "score.dat.lock"), l.missing);
             EXPECT_EQ(read_file(l.in_game("score.dat")), "0");
         }},
        {"score.dat.lock a hard link to a file outside",
         [](const Layout& l) {
             record(l, "-5");
             // A hard link is an ordinary file to any test for symbolic links, so refusing to
             // follow links does not help here. A write through it would change the victim, which
             // the loop's comparison would show.
             fs::create_hard_link(l.victim, l.in_game("score.dat.lock"));
         },
         {0},
         "",
         [](const Layout& l, int) { EXPECT_EQ(read_file(l.in_game("score.dat")), "0"); }},
        {"score.dat.lock a directory",
         [](const Layout& l) {
             record(l, "-5");
             fs::create_directory(l.game / "score.dat.lock");
         },
         {0},
         "",
         [](const Layout& l, int) {
             EXPECT_TRUE(fs::is_empty(l.game / "score.dat.lock"));
             EXPECT_EQ(read_file(l.in_game("score.dat")), "0");
         }},
        {"score.dat.lock a FIFO",
         [](const Layout& l) {
             record(l, "-5");
             // Nothing holds the other end of the FIFO, so a plain blocking open would wait
             // forever and the run would be killed at its bound.
             ASSERT_EQ(mkfifo(l.in_game("score.dat.lock").c_str(), 0666), 0);
         },
         {0},
         "",
         [](const Layout& l, int) {
             EXPECT_TRUE(fs::is_fifo(l.game / "score.dat.lock"));
             EXPECT_EQ(read_file(l.in_game("score.dat")), "0");
         }},
        // What a copy killed mid-update left under the temporary name; the next update
        // removes it.
        {"score.dat.tmp a dead copy's half-written file",
         [](const Layout& l) {
             record(l, "-5");
             write_file(l.in_game("score.dat.tmp"), "9");
         },
         {0},
         "",
         [](const Layout& l, int) {
             EXPECT_FALSE(file_exists(l.in_game("score.dat.tmp")));
             EXPECT_EQ(read_file(l.in_game("score.dat")), "0");
         }},
        {"score.dat a directory",
         [](const Layout& l) { fs::create_directory(l.game / "score.dat"); },
         {1},
         SCORE_MESSAGE,
         [](const Layout& l, int) { EXPECT_TRUE(fs::is_directory(l.game / "score.dat")); }},
        {"logo.dat a directory",
         [](const Layout& l) {
             fs::remove(l.game / "logo.dat");
             fs::create_directory(l.game / "logo.dat");
         },
         {1},
         LOGO_MESSAGE,
         nullptr},
        {"kavrin.tmp a directory",
         [](const Layout& l) { fs::create_directory(l.game / "kavrin.tmp"); },
         {5},
         "Runtime error 005 at ",
         [](const Layout& l, int) { EXPECT_TRUE(fs::is_directory(l.game / "kavrin.tmp")); }},
        {"score.dat a FIFO",
         [](const Layout& l) { ASSERT_EQ(mkfifo(l.in_game("score.dat").c_str(), 0666), 0); },
         {1},
         SCORE_MESSAGE,
         [](const Layout& l, int) { EXPECT_TRUE(fs::is_fifo(l.game / "score.dat")); }},
        {"logo.dat a FIFO",
         [](const Layout& l) {
             fs::remove(l.game / "logo.dat");
             ASSERT_EQ(mkfifo(l.in_game("logo.dat").c_str(), 0666), 0);
         },
         {1},
         LOGO_MESSAGE,
         nullptr},
        {"kavrin.tmp a FIFO",
         [](const Layout& l) { ASSERT_EQ(mkfifo(l.in_game("kavrin.tmp").c_str(), 0666), 0); },
         {0},
         "",
         [](const Layout& l, int) { EXPECT_FALSE(file_exists(l.in_game("kavrin.tmp"))); }},
        {"score.dat a dangling link",
         [](const Layout& l) { fs::create_symlink(l.missing, l.in_game("score.dat")); },
         {0},
         "",
         [](const Layout& l, int) {
             EXPECT_FALSE(is_link(l.game / "score.dat"));
             EXPECT_EQ(read_file(l.in_game("score.dat")), "0");
         }},
        {"logo.dat a dangling link",
         [](const Layout& l) {
             // The name must be free, as create_symlink throws when something already has it.
             fs::remove(l.game / "logo.dat");
             fs::create_symlink(l.missing, l.in_game("logo.dat"));
         },
         {1},
         LOGO_MESSAGE,
         nullptr},
        {"kavrin.tmp a dangling link",
         [](const Layout& l) { fs::create_symlink(l.missing, l.in_game("kavrin.tmp")); },
         {0},
         "",
         [](const Layout& l, int) { EXPECT_FALSE(file_exists(l.in_game("kavrin.tmp"))); }},
        // Zeros are blanks: the record is 0, which the game's 0 only equals.
        {"score.dat a 1 GB sparse file",
         [](const Layout& l) { sparse_file(l.in_game("score.dat")); },
         {0},
         "",
         [](const Layout& l, int) {
             struct stat st = {};
             ASSERT_EQ(stat(l.in_game("score.dat").c_str(), &st), 0);
             EXPECT_EQ(st.st_size, ONE_GB);
             // The size alone would not change if the zeros had been written out. On Linux
             // st_blocks counts units of 512 bytes, so fewer than 64 means under 32 KB really
             // stored out of 1 GB.
             EXPECT_LT(st.st_blocks, 64) << "still sparse, never written";
         }},
        {"logo.dat a 1 GB sparse file",
         [](const Layout& l) { sparse_file(l.in_game("logo.dat")); },
         {0},
         "",
         nullptr},
        {"kavrin.tmp a 1 GB sparse file",
         [](const Layout& l) { sparse_file(l.in_game("kavrin.tmp")); },
         {0},
         "",
         [](const Layout& l, int) { EXPECT_FALSE(file_exists(l.in_game("kavrin.tmp"))); }},
    };
    // Random bytes: almost always a malformed first number, at times a valid one.
    for (unsigned seed = 1; seed <= 4; ++seed) {
        // Captured by value below, because the functions run after this loop, and this string, are
        // gone.
        const std::string bytes = random_bytes(seed);
        table.push_back({"score.dat of random bytes",
                         [bytes](const Layout& l) { record(l, bytes); },
                         {0, 106},
                         "",
                         [bytes](const Layout& l, int status) {
                             // Only a run that failed must leave the file byte for byte as it was;
                             // after status 0 the bytes may have held a valid record that was then
                             // beaten.
                             if (status == 106) {
                                 EXPECT_EQ(read_file(l.in_game("score.dat")), bytes);
                             }
                         }});
        table.push_back({"logo.dat of random bytes",
                         [bytes](const Layout& l) { write_file(l.in_game("logo.dat"), bytes); },
                         {0, 106},
                         "",
                         nullptr});
    }
    return table;
}

}  // namespace

TEST(PlantedFiles, EachEndsInBoundedTimeAsDocumentedAndWritesNothingOutside) {
    const std::string game = helper_program("scripted_game");
    // Stops at once when the helper program is absent, instead of failing every case for a reason
    // that has nothing to do with planted files.
    ASSERT_TRUE(fs::exists(game)) << game << " is not built";
    double slowest = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so nothing planted or left by one run is seen by the next.
        Layout l;
        c.plant(l);
        // An ASSERT inside a planting function returns only from that function. Without this line
        // the game would run on a half-planted tree; with it the whole test ends, later cases
        // included.
        if (HasFatalFailure()) return;
        // Taken between planting and running, since some cases rewrite the victim themselves.
        const std::string victim_before = read_file(l.victim.string());

        const ChildResult r = run_child({game, l.game.string()}, l.game.string());
        slowest = std::max(slowest, r.seconds);

        // Ends the test, because the state left by a killed run says nothing about the checks that
        // follow.
        ASSERT_FALSE(r.killed) << "still running after the bound";
        EXPECT_TRUE(c.statuses.count(r.status)) << "status " << r.status << "\n" << r.out;
        if (!c.message.empty()) {
            EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        }
        if (c.check) c.check(l, r.status);
        // Nothing outside the game directory is ever created or changed, and no record
        // update's temporary file stays.
        EXPECT_EQ(read_file(l.victim.string()), victim_before);
        EXPECT_FALSE(file_exists(l.missing.string()));
        // Only the victim was put there, so one entry is right; a file created under any
        // unforeseen name would make it two.
        EXPECT_EQ(std::distance(fs::directory_iterator(l.outside), fs::directory_iterator()), 1);
        for (const auto& e : fs::directory_iterator(l.game)) {
            const std::string name = e.path().filename().string();
            // Catches the plain score.dat.tmp, where one dot serves both the prefix and the
            // suffix, as well as names with something in between. score.dat.lock does not match
            // and may stay.
            EXPECT_FALSE(name.starts_with("score.dat.") && name.ends_with(".tmp"))
                << name << " left behind";
        }
    }
    // For information only; the bound itself is checked through r.killed.
    std::printf("planted files: slowest run %.2f s\n", slowest);
}

namespace {

std::string strace_program() {
    for (const char* p : {"/usr/bin/strace", "/bin/strace"}) {
        if (access(p, X_OK) == 0) return p;
    }
    return "";
}

}  // namespace

// A file linked in under the scratch file's or the record's temporary name between the
// removal of what stood there and the creation: the creation is exclusive, so the game
// ends with error 5 and never writes through the link. strace makes the removal report
// success without removing anything, which is what such a link amounts to.
TEST(PlantedFiles, AFileLinkedInBetweenTheRemovalAndTheCreationIsNeverWrittenThrough) {
    const std::string strace = strace_program();
    if (strace.empty()) GTEST_SKIP() << "strace is not installed (./check installs it)";
    const std::string game = helper_program("scripted_game");
    ASSERT_TRUE(fs::exists(game)) << game << " is not built";
    no_leak_check_under_tracer();
    struct Case {
        const char* name;
        const char* report;
    };
    const Case cases[] = {
        {"kavrin.tmp", "Runtime error 005 at creating kavrin.tmp."},
        {"score.dat.tmp", "Runtime error 005 at show_result."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l;
        record(l, "-5");
        fs::create_hard_link(l.victim, l.in_game(c.name));
        const ChildResult r =
            run_child({strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=unlink", "-e",
                       "inject=unlink:retval=0:when=1", "-P", c.name, "-P", l.in_game(c.name), game,
                       l.game.string()},
                      l.game.string(), -1, true);
        EXPECT_FALSE(r.killed);
        EXPECT_EQ(r.status, IO_ACCESS_DENIED) << r.out;
        EXPECT_NE(r.out.find(c.report), std::string::npos) << r.out;
        EXPECT_EQ(read_file(l.victim.string()), VICTIM_TEXT);
        EXPECT_EQ(read_file(l.in_game("score.dat")), "-5");
    }
}

// A terminal under a data file's name: refused as no regular file, and opened without
// becoming the program's controlling terminal, which a session without one would otherwise
// take from the first terminal it opens. (The lock file's open follows no link, and a
// terminal's node cannot be made outside its own file system, so only the data files meet
// one.)
TEST(PlantedFiles, ATerminalUnderADataFileNameIsNeverTakenAsTheProgramsOwn) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    TempDir dir;
    fs::create_symlink(ptsname(master), "logo.dat");
    // Exit statuses of the child that tell how it went.
    constexpr int TOOK_THE_TERMINAL = 90;
    constexpr int NO_SESSION = 91;
    const pid_t pid = fork();
    if (pid == 0) {
        if (setsid() < 0) _exit(NO_SESSION);
        TextFile f;
        const int code = text_reset(f, "logo.dat");
        const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        _exit(tty >= 0 ? TOOK_THE_TERMINAL : code);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), IO_ACCESS_DENIED);
    close(master);
}

// The new record is the player's own new file, as their umask makes one, whatever stood
// under its name: a link is replaced as a name, never written through, and lends neither
// its target's owner nor its mode, nor does another user's file. Needs root, to give files
// away and to play as another user.
TEST(PlantedFiles, TheNewRecordIsThePlayersOwnFile) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
    constexpr int NOBODY = 65534;
    struct Case {
        const char* name;
        void (*plant)();
        int player;
    };
    const Case cases[] = {
        {"a link to another user's file of mode 0666",
         [] {
             write_file("target", "-5");
             ASSERT_EQ(chmod("target", 0666), 0);
             ASSERT_EQ(chown("target", NOBODY, NOBODY), 0);
             fs::create_symlink("target", "score.dat");
         },
         0},
        {"a link to a file the player may not write",
         [] {
             write_file("target", "-5");
             ASSERT_EQ(chmod("target", 0644), 0);
             fs::create_symlink("target", "score.dat");
         },
         NOBODY},
        {"another user's file that all may write",
         [] {
             write_file("score.dat", "-5");
             ASSERT_EQ(chmod("score.dat", 0666), 0);
             ASSERT_EQ(chown("score.dat", NOBODY, NOBODY), 0);
         },
         0},
        {"a dangling link", [] { fs::create_symlink("nowhere", "score.dat"); }, NOBODY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        c.plant();
        if (HasFatalFailure()) return;
        struct stat target_before = {};
        const bool has_target = stat("target", &target_before) == 0;
        const int player = c.player;
        const pid_t pid = fork();
        if (pid == 0) {
            if (player != 0 &&
                (setresgid(player, player, player) != 0 || setresuid(player, player, player) != 0))
                _exit(99);
            umask(022);
            TextFile f;
            DirLock lock;
            int code = dir_lock(lock, "score.dat");
            if (code == 0) code = text_rewrite_replace(f, "score.dat", lock);
            if (code == 0) code = text_write_int(f, 0);
            const int closed = text_close(f);
            _exit(code != 0 ? code : closed);
        }
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        ASSERT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), 0);
        struct stat st = {};
        ASSERT_EQ(lstat("score.dat", &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "replaced as a name";
        EXPECT_EQ(st.st_uid, static_cast<uid_t>(c.player));
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(read_file("score.dat"), "0");
        if (has_target) {
            struct stat target_after = {};
            ASSERT_EQ(stat("target", &target_after), 0);
            EXPECT_EQ(read_file("target"), "-5");
            EXPECT_EQ(target_after.st_mode, target_before.st_mode);
            EXPECT_EQ(target_after.st_uid, target_before.st_uid);
        }
        EXPECT_FALSE(file_exists("nowhere"));
    }
}
