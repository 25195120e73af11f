// Several copies of the game ending games side by side in one directory, as two windows
// of the same game would: each copy must end as a single copy would, the record must
// only ever rise through the records that the copies reported, and nothing temporary
// may stay behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct Round {
    int score = 0;
    int record = 0;  // the record the result screen read
};

std::vector<Round> parse_rounds(const std::string& out) {
    std::vector<Round> rounds;
    std::istringstream in(out);
    Round r;
    while (in >> r.score >> r.record) rounds.push_back(r);
    return rounds;
}

std::vector<std::string> left_over_files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n != "score.dat" && n != "score.dat.lock") names.push_back(n);
    }
    return names;
}

TEST(Copies, SideBySideInOneDirectoryEachEndsAsAloneAndTheRecordOnlyRises) {
    const std::string helper = helper_program("result_rounds");
    ASSERT_TRUE(fs::exists(helper)) << helper << " is not built";
    constexpr int ROUNDS = 300;

    for (int copies : {2, 4}) {
        SCOPED_TRACE(testing::Message() << copies << " copies");
        TempDir dir;
        std::vector<ChildResult> results(static_cast<size_t>(copies));
        std::vector<std::thread> threads;
        for (int i = 0; i < copies; ++i) {
            threads.emplace_back([&, i] {
                results[static_cast<size_t>(i)] = run_child(
                    {helper, dir.path().string(), std::to_string(1000 + i), std::to_string(ROUNDS)},
                    dir.path().string());
            });
        }
        for (std::thread& t : threads) t.join();

        // Every record that a copy reported beating, with the record it read then.
        std::map<int, int> beaten;  // new record -> the record before it
        std::vector<int> read_records;
        int highest = 0;
        for (int i = 0; i < copies; ++i) {
            const ChildResult& r = results[static_cast<size_t>(i)];
            ASSERT_FALSE(r.killed) << "copy " << i << " did not end";
            ASSERT_EQ(r.status, 0) << "copy " << i << " ended otherwise than alone";
            const std::vector<Round> rounds = parse_rounds(r.out);
            ASSERT_EQ(rounds.size(), static_cast<size_t>(ROUNDS)) << "copy " << i;
            for (const Round& round : rounds) {
                highest = std::max(highest, round.score);
                read_records.push_back(round.record);
                if (round.score <= round.record) continue;
                const auto [at, fresh] = beaten.emplace(round.score, round.record);
                EXPECT_TRUE(fresh) << round.score << " reported as a new record twice";
            }
        }

        // One transaction at a time: the records beaten form one chain from the first
        // "0", each new record having read the one before it. Two copies that read the
        // same record and both replaced it would break the chain.
        ASSERT_FALSE(beaten.empty());
        int expected_before = 0;
        for (const auto& [record, before] : beaten) {
            EXPECT_EQ(before, expected_before) << "the new record " << record;
            expected_before = record;
        }
        // And nothing was ever read that no copy wrote whole.
        for (int record : read_records) {
            EXPECT_TRUE(record == 0 || beaten.count(record) == 1) << "read a record " << record;
        }
        EXPECT_EQ(beaten.rbegin()->first, highest);
        EXPECT_EQ(read_file("score.dat"), std::to_string(highest));
        EXPECT_TRUE(left_over_files(dir.path()).empty())
            << "left behind: " << left_over_files(dir.path()).front();
        std::printf("%d copies: %d rounds each, %zu new records\n", copies, ROUNDS, beaten.size());
    }
}

}  // namespace

namespace {

// Whole games of the program side by side (on the scripted device, so each takes a
// blink): every status line's scratch file and every result screen meet the other
// copies' in the one directory.
TEST(Copies, WholeGamesSideBySide) {
    const std::string game = helper_program("scripted_game");
    ASSERT_TRUE(fs::exists(game)) << game << " is not built";
    constexpr int GAMES = 25;
    constexpr int COPIES = 4;
    TempDir dir;
    fs::copy_file(fs::path(STRELNICE_SOURCE_DIR) / "data" / "logo.dat", dir.path() / "logo.dat");

    std::vector<int> statuses;
    std::mutex statuses_lock;
    std::vector<std::thread> threads;
    for (int i = 0; i < COPIES; ++i) {
        threads.emplace_back([&] {
            for (int g = 0; g < GAMES; ++g) {
                const ChildResult r = run_child({game, dir.path().string()}, dir.path().string());
                std::lock_guard<std::mutex> hold(statuses_lock);
                statuses.push_back(r.killed ? -1 : r.status);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(statuses, std::vector<int>(COPIES * GAMES, 0));
    // Every game ends with 0 points: the record is created once, as "0", and stays.
    EXPECT_EQ(read_file("score.dat"), "0");
    const std::vector<std::string> left = left_over_files(dir.path());
    EXPECT_EQ(left, std::vector<std::string>{"logo.dat"});
}

}  // namespace

namespace {

// A file system without locks (flock refused, as strace makes it): the game cannot wait
// for other copies, so it plays as a lone copy, its record replaced whole as ever.
TEST(Copies, NoLocksOnTheFileSystemPlaysAlone) {
    std::string strace;
    for (const char* p : {"/usr/bin/strace", "/bin/strace"}) {
        if (access(p, X_OK) == 0) strace = p;
    }
    if (strace.empty()) GTEST_SKIP() << "strace is not installed (./check installs it)";
    const std::string game = helper_program("scripted_game");
    ASSERT_TRUE(fs::exists(game)) << game << " is not built";
    no_leak_check_under_tracer();
    for (const char* error : {"ENOLCK", "EOPNOTSUPP"}) {
        SCOPED_TRACE(error);
        TempDir dir;
        write_file("logo.dat", "10\r\n5\r\n");
        write_file("score.dat", "-5");

        const ChildResult r =
            run_child({strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=flock", "-e",
                       std::string("inject=flock:error=") + error, game, dir.path().string()},
                      dir.path().string(), -1, true);
        EXPECT_FALSE(r.killed);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(read_file("score.dat"), "0");
        EXPECT_EQ(left_over_files(dir.path()), std::vector<std::string>{"logo.dat"});
        EXPECT_EQ(fs::file_size("score.dat.lock"), 0u);
    }
}

// Another copy holding the lock all along (here this test's own process): the game waits
// its five seconds at the first status line, then ends with error 5, the record as it was.
TEST(Copies, LockHeldElsewhereIsWaitedForThenFailsWith5) {
    const std::string game = helper_program("scripted_game");
    ASSERT_TRUE(fs::exists(game)) << game << " is not built";
    TempDir dir;
    write_file("logo.dat", "10\r\n5\r\n");
    write_file("score.dat", "-5");
    const int held = open("score.dat.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

    const ChildResult r = run_child({game, dir.path().string()}, dir.path().string());
    close(held);
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.status, 5) << r.out;
    EXPECT_NE(r.out.find("Runtime error 005 at "), std::string::npos) << r.out;
    EXPECT_GE(r.seconds, 5.0) << "gave up without waiting";
    EXPECT_EQ(read_file("score.dat"), "-5");
    EXPECT_FALSE(file_exists("kavrin.tmp"));
    EXPECT_FALSE(file_exists("score.dat.tmp"));
}

}  // namespace
