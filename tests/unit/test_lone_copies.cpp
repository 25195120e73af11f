// Copies of the game side by side in one directory without a usable lock file, killed at
// random moments and started again. Where the directory itself can be locked they take
// turns as locked copies do: no game is ended by another, and the record only rises.
// Where no lock at all can be had (every flock refused), the record is still never
// missing, emptied or torn, and the next copy that holds a lock removes the temporary
// files that the dead ones left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int ROUNDS = 150;
// A run is killed in one of its first rounds, within this long of that round's start.
constexpr int KILL_BY_ROUND = 6;
constexpr int KILL_WITHIN_US = 2000;

// One run of the helper, its output read once it has ended.
struct Spawned {
    pid_t pid = -1;
    int out = -1;
};

Spawned spawn(const std::vector<std::string>& argv) {
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) dup2(devnull, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

// Waits for the end; returns the status (128 + the signal that ended it) and the output.
int finish(const Spawned& s, std::string& out) {
    char buf[4096];
    for (;;) {
        const ssize_t n = read(s.out, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(s.out);
    int wstatus = 0;
    waitpid(s.pid, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// What the record file showed a reader beside the copies, read over and over.
struct Watch {
    int missing = 0;  // gone after it had been there
    int empty = 0;
    int torn = 0;  // anything but a whole number
    int fell = 0;  // lower than what was read before it
    std::vector<long> values;
};

void watch_record(const std::atomic<bool>& stop, Watch& w) {
    bool seen = false;
    long last = 0;
    while (!stop) {
        const int fd = open("score.dat", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (seen) ++w.missing;
            continue;
        }
        char buf[64] = {};
        const ssize_t n = read(fd, buf, sizeof buf - 1);
        close(fd);
        seen = true;
        if (n == 0) {
            ++w.empty;
            continue;
        }
        char* end = nullptr;
        const long v = n > 0 ? std::strtol(buf, &end, 10) : 0;
        if (n < 0 || end != buf + n) {
            ++w.torn;
            continue;
        }
        if (!w.values.empty() && v < last) ++w.fell;
        if (w.values.empty() || v != last) w.values.push_back(v);
        last = v;
    }
}

struct Copies {
    std::set<long> tried = {0};  // every score a copy may have written, and the first "0"
    long highest_reported = 0;   // the highest new record a copy reported writing
    std::set<long> read_records;
    int rounds = 0;
    int kills = 0;
    std::vector<std::string> ended_otherwise;  // runs that ended neither whole nor killed
};

// `copies` copies, each playing `rounds` rounds; every run of one is killed at a random
// moment of a round drawn from its first `kill_by_round`, and the copy started again from
// the round it was in. The moments count from the round's start as the copy tells it, so
// that a slow start (a sanitizer's) moves them along and every copy gets on.
Copies run_copies(const std::string& mode, int copies, int rounds, unsigned seed,
                  int kill_by_round) {
    const std::string helper = helper_program("lone_rounds");
    Copies all;
    std::mutex all_lock;
    std::vector<std::thread> threads;
    for (int c = 0; c < copies; ++c) {
        threads.emplace_back([&, c] {
            std::mt19937 rng(seed * 31 + static_cast<unsigned>(c));
            std::uniform_int_distribution<int> kill_in_round(1, kill_by_round);
            std::uniform_int_distribution<int> kill_after_us(0, KILL_WITHIN_US);
            int done = 0;
            for (int run = 0; done < rounds; ++run) {
                const Spawned s =
                    spawn({helper, ".", std::to_string(seed * 1000 + c * 100 + run),
                           std::to_string(done), std::to_string(rounds - done), mode});
                if (s.pid < 0) return;
                std::string out;
                const int round = kill_in_round(rng);
                size_t started = 0;
                char buf[4096];
                while (started < static_cast<size_t>(round)) {
                    const ssize_t n = read(s.out, buf, sizeof buf);
                    if (n <= 0) break;
                    out.append(buf, static_cast<size_t>(n));
                    started = 0;
                    for (size_t at = out.find("try "); at != std::string::npos;
                         at = out.find("try ", at + 1))
                        ++started;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(kill_after_us(rng)));
                kill(s.pid, SIGKILL);
                const int status = finish(s, out);
                std::lock_guard<std::mutex> hold(all_lock);
                std::istringstream lines(out);
                std::string line;
                while (std::getline(lines, line)) {
                    long score = 0;
                    long record = 0;
                    if (std::sscanf(line.c_str(), "try %ld", &score) == 1) {
                        all.tried.insert(score);
                    } else if (std::sscanf(line.c_str(), "%ld %ld", &score, &record) == 2) {
                        ++done;
                        ++all.rounds;
                        all.read_records.insert(record);
                        if (score > record)
                            all.highest_reported = std::max(all.highest_reported, score);
                    }
                }
                if (status == 128 + SIGKILL) {
                    ++all.kills;
                } else if (status != 0) {
                    all.ended_otherwise.push_back(
                        "status " + std::to_string(status) + ": " +
                        out.substr(out.size() > 120 ? out.size() - 120 : 0));
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    return all;
}

std::vector<std::string> temp_files() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) {
        const std::string n = e.path().filename().string();
        if (n == "kavrin.tmp" || (n.starts_with("score.dat.") && n.ends_with(".tmp")))
            names.push_back(n);
    }
    return names;
}

constexpr unsigned SEED = 29;

void expect_whole(const Watch& w, const Copies& c) {
    EXPECT_EQ(w.missing, 0) << "the record was gone";
    EXPECT_EQ(w.empty, 0) << "the record was empty";
    EXPECT_EQ(w.torn, 0) << "the record was torn";
    for (long v : w.values)
        EXPECT_TRUE(c.tried.count(v)) << "read " << v << ", which no copy wrote";
    for (long v : c.read_records) EXPECT_TRUE(c.tried.count(v)) << "a copy read " << v;
    const long now = std::stol(read_file("score.dat"));
    EXPECT_TRUE(c.tried.count(now)) << now;
}

TEST(LoneCopies, WithAnUnusableLockFileTheyTakeTurnsOnTheDirectory) {
    struct Case {
        const char* name;
        std::function<void()> plant;
        int copies;
    };
    const Case cases[] = {
        {"the lock file a directory", [] { fs::create_directory("score.dat.lock"); }, 2},
        {"the lock file a dangling link", [] { fs::create_symlink("nowhere", "score.dat.lock"); },
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.copies << " copies");
        TempDir dir;
        c.plant();
        std::atomic<bool> stop{false};
        Watch w;
        std::thread watcher(watch_record, std::cref(stop), std::ref(w));
        const Copies r = run_copies("locks", c.copies, ROUNDS, SEED, KILL_BY_ROUND);
        stop = true;
        watcher.join();

        EXPECT_EQ(r.rounds, c.copies * ROUNDS);
        EXPECT_TRUE(r.ended_otherwise.empty())
            << "a game ended by another copy: " << r.ended_otherwise.front();
        expect_whole(w, r);
        EXPECT_EQ(w.fell, 0) << "a lower record replaced a higher one";
        EXPECT_GE(std::stol(read_file("score.dat")), r.highest_reported);
        // The last round of all ended whole: of a killed copy's files only the one
        // temporary name can stay, until the next replacement removes it.
        for (const std::string& n : temp_files()) EXPECT_EQ(n, "score.dat.tmp");
        EXPECT_FALSE(fs::exists("nowhere"));
        std::printf("%s, %d copies: %d rounds, %d kills, %zu records seen\n", c.name, c.copies,
                    r.rounds, r.kills, w.values.size());
    }
}

TEST(LoneCopies, WithNoLocksAtAllTheRecordIsNeverLostOrTorn) {
    for (int copies : {2, 4}) {
        SCOPED_TRACE(testing::Message() << copies << " copies");
        TempDir dir;
        std::atomic<bool> stop{false};
        Watch w;
        std::thread watcher(watch_record, std::cref(stop), std::ref(w));
        const Copies r = run_copies("no-locks", copies, ROUNDS, SEED, KILL_BY_ROUND);
        stop = true;
        watcher.join();

        EXPECT_EQ(r.rounds, copies * ROUNDS);
        expect_whole(w, r);
        // Without a lock two copies can still end each other's status line (the scratch
        // file has one name for all) and a lower score can follow a higher one; what a
        // killed copy leaves is its own temporary file, under a name of its own.
        for (const std::string& n : temp_files()) {
            EXPECT_TRUE(n == "kavrin.tmp" ||
                        n.size() == std::string("score.dat.12345678.tmp").size())
                << n;
        }
        const size_t left = temp_files().size();

        // The next copy that holds a lock removes them.
        std::string out;
        const int status =
            finish(spawn({helper_program("lone_rounds"), ".", "1", "100000", "1", "locks"}), out);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(temp_files(), std::vector<std::string>{});
        std::printf(
            "no locks, %d copies: %d rounds, %d kills, %zu ended otherwise, %d falls, %zu "
            "left behind\n",
            copies, r.rounds, r.kills, r.ended_otherwise.size(), w.fell, left);
    }
}

}  // namespace
