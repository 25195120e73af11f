// The lock on the record that copies of the game side by side take turns with: the wait
// for another copy, what a stop and the display do meanwhile, and what stands under the
// lock file's name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/devices/scripted/scripted_device.h"
#include "platform/dir_lock.h"
#include "platform/graphics.h"
#include "platform/machine/compose.h"
#include "platform/machine/machine.h"
#include "platform/runtime.h"
#include "platform/textfile.h"
#include "tests/support/child_process.h"
#include "tests/support/record_files.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int NOBODY = 65534;

// As nobody when root, so that permissions hold; returns what `body` returns.
template <typename Body>
int as_ordinary_user(Body body) {
    const bool as_root = ::geteuid() == 0;
    return in_child([&] {
        if (as_root && (::setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
                        ::setresuid(NOBODY, NOBODY, NOBODY) != 0)) {
            return 99;
        }
        return body();
    });
}

// flock holds per open of the lock file, so two holders in one process meet as two copies
// would (a forked child would share the first one's open and with it its lock).
TEST(DirLock, SecondHolderWaitsForTheFirst) {
    TempDir dir;
    DirLock first;
    ASSERT_EQ(dir_lock(first, "score.dat"), 0);
    EXPECT_TRUE(is_regular_not_link("score.dat.lock"));

    // Let go of while the other waits: the other gets it.
    const auto start = std::chrono::steady_clock::now();
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        dir_unlock(first);
    });
    DirLock second;
    EXPECT_EQ(dir_lock(second, "score.dat"), 0);
    release.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    // Held all along: the wait is bounded, then the lock is refused.
    DirLock third;
    EXPECT_EQ(dir_lock(third, "score.dat"), IO_ACCESS_DENIED);
    EXPECT_EQ(third.fd, -1);
    EXPECT_FALSE(third.held()) << "a lock another copy holds is never taken alone";
    // The lock file is never removed.
    dir_unlock(second);
    EXPECT_TRUE(file_exists("score.dat.lock"));
    EXPECT_EQ(dir_lock(third, "score.dat"), 0);
}

// A copy waiting for the lock still ends at once on a stop (a signal, a window close).
TEST(DirLock, StopDuringTheWaitEndsTheProgram) {
    TempDir dir;
    static DirLock held;
    ASSERT_EQ(dir_lock(held, "score.dat"), 0);
    ScriptedDevice dev;
    dev.stop_at(0);
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    const int status = run_scripted(dev, [] {
        DirLock waiting;
        dir_lock(waiting, "score.dat");
    });
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string out = testing::internal::GetCapturedStdout();
    set_device(nullptr);
    dir_unlock(held);
    EXPECT_EQ(status, 255);
    EXPECT_EQ(out, "^C\n");
    // Well before the wait of five seconds would have run out.
    EXPECT_LT(took, std::chrono::seconds(3));
}

// A copy waiting for the lock keeps its window live: the cursor follows the pointer and a
// change drawn before the wait goes out. The other copy lets go once the waiting one has
// shown the pointer's last place (or after a bound far beyond what that takes).
TEST(DirLock, TheWaitKeepsTheDisplayLive) {
    TempDir dir;
    DirLock holder;
    ASSERT_EQ(dir_lock(holder, "score.dat"), 0);
    constexpr int LAST_X = 300;
    ScriptedDevice dev;
    for (int i = 1; i <= 20; ++i) dev.pointer_at(static_cast<uint64_t>(i) * 10, 100 + i * 10, 200);
    std::atomic<bool> live{false};
    dev.on_present = [&](bool shown) {
        if (!shown || machine().mouse.x != LAST_X) return;
        std::vector<uint32_t> now(static_cast<size_t>(SCREEN_W) * SCREEN_H);
        compose(now.data(), Rect{0, 0, SCREEN_W, SCREEN_H});
        if (now == dev.screen) live = true;
    };
    std::thread other([&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        while (!live && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        dir_unlock(holder);
    });
    static int result = -1;
    run_scripted(dev, [] {
        start_graphics_and_mouse();
        delay(5);
        setfillstyle(1, 4);
        bar(100, 100, 199, 199);
        DirLock waiting;
        result = dir_lock(waiting, "score.dat");
    });
    other.join();
    set_device(nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(live) << "the cursor stood still during the wait, or the drawing never showed";
}

// What stands under the lock file's name can keep the lock from being had, but never the
// game from being played: a lock file that cannot be used leaves the copy to go on alone,
// its record still replaced whole through the temporary file. Nothing planted there is
// followed, blocked on or written. Run as an ordinary user, so that a file of mode 000
// keeps even the tests' root out.
TEST(DirLock, UnusableLockFilesLeaveTheCopyAlone) {
    struct Case {
        const char* name;
        void (*plant)();
        bool alone;
    };
    const Case cases[] = {
        {"link to a file", [] { fs::create_symlink("victim", "score.dat.lock"); }, true},
        {"dangling link", [] { fs::create_symlink("nowhere", "score.dat.lock"); }, true},
        {"directory", [] { fs::create_directory("score.dat.lock"); }, true},
        {"fifo", [] { ASSERT_EQ(::mkfifo("score.dat.lock", 0666), 0); }, true},
        {"mode 000",
         [] {
             write_file("score.dat.lock", "");
             ASSERT_EQ(::chmod("score.dat.lock", 0), 0);
         },
         true},
        {"hard link", [] { fs::create_hard_link("victim", "score.dat.lock"); }, false},
    };
    // Exit statuses of the child that tell how it went.
    constexpr int HELD_ALONE = 0;
    constexpr int HELD_BY_FILE = 1;
    constexpr int WRITTEN_IN_PLACE = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
        write_file("victim", "keep");
        write_file("score.dat", "7");
        ASSERT_EQ(::chmod("score.dat", 0666), 0);
        c.plant();
        if (HasFatalFailure()) return;
        struct stat before = {};
        ASSERT_EQ(::lstat("score.dat.lock", &before), 0);
        const fs::path link_target =
            S_ISLNK(before.st_mode) ? fs::read_symlink("score.dat.lock") : fs::path();

        const int status = as_ordinary_user([] {
            TextFile f;
            DirLock lock;
            int code = replace(f, lock);
            if (code != 0) return code;
            if (text_write_int(f, 8) != 0) return 98;
            // Until the close, the old record stands whole beside the temporary file.
            if (read_file("score.dat") != "7" || !is_regular_not_link("score.dat.tmp")) {
                return WRITTEN_IN_PLACE;
            }
            if (text_close(f) != 0) return 97;
            return lock.alone ? HELD_ALONE : HELD_BY_FILE;
        });
        EXPECT_EQ(status, c.alone ? HELD_ALONE : HELD_BY_FILE);
        EXPECT_EQ(read_file("score.dat"), "8");
        EXPECT_TRUE(is_regular_not_link("score.dat"));
        EXPECT_EQ(read_file("victim"), "keep");
        EXPECT_FALSE(file_exists("nowhere"));
        EXPECT_TRUE(no_temp_file());

        // The lock file as it was planted: same entry, mode, size and link target.
        struct stat after = {};
        ASSERT_EQ(::lstat("score.dat.lock", &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        if (S_ISLNK(before.st_mode)) {
            EXPECT_EQ(fs::read_symlink("score.dat.lock"), link_target);
        }
    }
}

TEST(DirLock, ReadOnlyDirectory) {
    TempDir dir;
    write_file("score.dat", "7");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    // No lock file, and none can be made: refused with the creation's code.
    EXPECT_EQ(as_ordinary_user([] {
                  DirLock lock;
                  return dir_lock(lock, "score.dat");
              }),
              IO_ACCESS_DENIED);
    EXPECT_FALSE(file_exists("score.dat.lock"));

    // One that is there serves as the lock, even when this user may not write it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    write_file("score.dat.lock", "");
    ASSERT_EQ(::chmod("score.dat.lock", 0444), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    EXPECT_EQ(as_ordinary_user([] {
                  DirLock lock;
                  const int code = dir_lock(lock, "score.dat");
                  return code != 0 ? code : lock.fd >= 0 && !lock.alone ? 0 : 1;
              }),
              0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
}

}  // namespace
