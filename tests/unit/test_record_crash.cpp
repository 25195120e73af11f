// A record update killed at random moments leaves the old record or the new one, whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Digits of different lengths, so that a half-written or truncated file cannot pass for
// either record.
constexpr const char* OLD_RECORD = "123456789";
constexpr const char* NEW_RECORD = "42";

// The temporary files of record updates in the directory, whoever's.
int temp_files() {
    int n = 0;
    for (const auto& e : fs::directory_iterator(".")) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("score.dat.") && name.ends_with(".tmp")) ++n;
    }
    return n;
}

std::string helper_path() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "record_update").string();
}

struct HelperRun {
    pid_t pid = -1;
    int ready_fd = -1;
};

HelperRun start_helper(const std::string& helper, const std::string& dir, const char* count) {
    int pipe_fds[2] = {-1, -1};
    if (pipe(pipe_fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        execl(helper.c_str(), helper.c_str(), dir.c_str(), NEW_RECORD, OLD_RECORD, count, nullptr);
        _exit(127);
    }
    close(pipe_fds[1]);
    return {pid, pipe_fds[0]};
}

TEST(RecordCrash, KilledUpdateLeavesOldOrNewRecord) {
    const std::string helper = helper_path();
    ASSERT_TRUE(fs::exists(helper)) << helper << " is not built";
    TempDir dir;

    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    constexpr int RUNS = 300;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(4);

    int runs = 0;
    int old_seen = 0;
    int new_seen = 0;
    int finished_before_kill = 0;
    for (; runs < RUNS && std::chrono::steady_clock::now() < give_up; ++runs) {
        write_file("score.dat", OLD_RECORD);
        // A single update, or a tight loop of them so that most kills land mid-update.
        const bool once = runs % 3 == 0;
        HelperRun run = start_helper(helper, dir.path().string(), once ? "1" : "100000000");
        ASSERT_GE(run.pid, 0);
        char ready = 0;
        ASSERT_EQ(read(run.ready_fd, &ready, 1), 1) << "the helper did not start";
        close(run.ready_fd);
        std::uniform_int_distribution<int> wait_us(0, once ? 400 : 3000);
        std::this_thread::sleep_for(std::chrono::microseconds(wait_us(rng)));
        kill(run.pid, SIGKILL);
        int wstatus = 0;
        ASSERT_EQ(waitpid(run.pid, &wstatus, 0), run.pid);
        if (WIFEXITED(wstatus)) {
            ASSERT_EQ(WEXITSTATUS(wstatus), 0) << "the update itself failed";
            ++finished_before_kill;
        }

        // A killed copy may leave its temporary file under the one temporary name, which
        // the next update removes: there is never more than that one.
        ASSERT_LE(temp_files(), 1) << "after run " << runs;
        ASSERT_EQ(temp_files(), file_exists("score.dat.tmp") ? 1 : 0) << "after run " << runs;
        const std::string now = read_file("score.dat");
        if (now == OLD_RECORD) {
            ++old_seen;
        } else if (now == NEW_RECORD) {
            ++new_seen;
        } else {
            FAIL() << "after run " << runs << " (seed " << seed << ") score.dat holds \"" << now
                   << "\"";
        }
    }

    // An update that is let finish leaves none.
    HelperRun last = start_helper(helper, dir.path().string(), "1");
    ASSERT_GE(last.pid, 0);
    char ready = 0;
    EXPECT_EQ(read(last.ready_fd, &ready, 1), 1);
    close(last.ready_fd);
    int last_status = 0;
    ASSERT_EQ(waitpid(last.pid, &last_status, 0), last.pid);
    EXPECT_TRUE(WIFEXITED(last_status) && WEXITSTATUS(last_status) == 0);
    EXPECT_EQ(temp_files(), 0);

    std::cout << "record crash: " << runs << " kills, old record " << old_seen << ", new record "
              << new_seen << ", finished before the kill " << finished_before_kill << ", seed "
              << seed << "\n";
    RecordProperty("kills", runs);
    RecordProperty("old_record", old_seen);
    RecordProperty("new_record", new_seen);
    RecordProperty("finished_before_kill", finished_before_kill);
    EXPECT_GE(runs, 50);
}

}  // namespace
