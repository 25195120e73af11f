// Replays: whole games recorded and played again give the same frames and the same score;
// the recorded games of tests/replays/ replay to the frames listed beside them; the file
// reader refuses what the writer could not have written, with one line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "game/settings.h"
#include "platform/devices/replay/replay_device.h"
#include "platform/journal_file.h"
#include "tests/support/child_process.h"
#include "tests/support/replay_games.h"
#include "tests/support/test_support.h"

namespace {

// A game directory with the logo and, when given, a record file.
void game_directory(const char* record = nullptr) {
    write_file("logo.dat", "10\r\n5\r\n");
    if (record != nullptr) write_file("score.dat", record);
}

// Six games a level; STRELNICE_REPLAY_GAMES asks for more (the benchmark counts 1,000).
uint32_t games_a_level() {
    const char* asked = std::getenv("STRELNICE_REPLAY_GAMES");
    const long n = asked == nullptr ? 0 : std::strtol(asked, nullptr, 10);
    return n > 0 ? static_cast<uint32_t>(n) : 6;
}

TEST(Replay, RandomGamesReplayToTheSameFramesAndScore) {
    TempDir dir;
    game_directory();
    for (int level = 1; level <= 5; ++level) {
        for (uint32_t seed = 11; seed < 11 + games_a_level(); ++seed) {
            SCOPED_TRACE("level " + std::to_string(level) + " seed " + std::to_string(seed));
            BotGame g;
            g.seed = seed;
            g.level = level;
            g.play_ms = 8000;
            // One game a level with a pointer that moves all the time, asked about or not.
            if (seed == 12) g.move_every_ms = 20;
            const ReplayCheck c = record_and_replay(g);
            ASSERT_EQ(c.original.status, 0);
            // What the writer writes, the reader reads back unchanged.
            ASSERT_TRUE(c.read_back) << c.why;
            EXPECT_EQ(c.replayed.status, 0);
            EXPECT_EQ(c.replayed.score, c.original.score);
            ASSERT_EQ(c.replayed.frames.size(), c.original.frames.size());
            ASSERT_EQ(c.first_difference, std::string::npos) << "frame " << c.first_difference;
        }
    }
}

// A pointer that never rests (a report every 8 ms, a mouse's 125 Hz) takes places the game
// never asks about: the journal keeps those a frame showed, and the replay is the same
// game frame for frame.
TEST(Replay, RestlessPointerGamesReplayToTheSameGame) {
    TempDir dir;
    game_directory();
    for (int level : {1, 5}) {
        SCOPED_TRACE("level " + std::to_string(level));
        BotGame g;
        g.seed = 31;
        g.level = level;
        g.play_ms = 3600000;
        g.move_every_ms = 8;
        const ReplayCheck c = record_and_replay(g);
        ASSERT_EQ(c.original.status, 0);
        ASSERT_TRUE(c.read_back) << c.why;
        // The journal holds the pointer's many places.
        ASSERT_GT(c.original.journal.mouse.size(), 50u);
        EXPECT_EQ(c.replayed.status, 0);
        EXPECT_EQ(c.replayed.score, c.original.score);
        EXPECT_EQ(c.first_difference, std::string::npos) << "frame " << c.first_difference;
    }
}

// ---------------------------------------------------------------------------------------
// The recorded games of tests/replays/: NAME.rep and NAME.frames (its points, then one
// frame hash a line). STRELNICE_WRITE_REPLAYS=1 plays them anew on the bot and writes both.

struct KeptGame {
    const char* name;
    BotGame bot;
    const char* record;   // score.dat before the game; nullptr: none
    const char* verdict;  // the start of the verdict it must reach
};

const KeptGame KEPT_GAMES[] = {
    {"level1_new_record", {21, 1, 15000, 2}, nullptr, "a new record"},
    {"level5_short", {22, 5, 6000, 2}, "500\r\n", "short of the record"},
    {"level3_boxes", {23, 3, 12000, 1}, "3\r\n", ""},
    {"level2_equal", {24, 2, 9000, 2}, nullptr, "equal to the record"},
};

std::string replays_dir() {
    return STRELNICE_REPLAYS_DIR;
}

std::string frames_text(const PlayedGame& g) {
    std::string out = "points " + std::to_string(g.score) + "\n";
    char line[16];
    for (uint32_t h : g.frames) {
        std::snprintf(line, sizeof line, "%08x\n", h);
        out += line;
    }
    return out;
}

TEST(Replay, KeptGamesReplayToTheirFrames) {
    const char* writing = std::getenv("STRELNICE_WRITE_REPLAYS");
    const bool write = writing != nullptr && std::string(writing) == "1";
    // The status screen's scratch file goes where the game runs.
    TempDir dir;
    for (const KeptGame& kept : KEPT_GAMES) {
        SCOPED_TRACE(kept.name);
        const std::string base = replays_dir() + "/" + kept.name;
        if (write) {
            std::filesystem::remove("score.dat");
            game_directory(kept.record);
            PlayedGame g = record_bot_game(kept.bot);
            ASSERT_EQ(g.status, 0);
            // The equal game takes the record it reaches.
            if (std::string(kept.verdict).starts_with("equal")) {
                write_file("score.dat", std::to_string(g.score) + "\r\n");
                g = record_bot_game(kept.bot);
            }
            std::string why;
            ASSERT_TRUE(write_replay_file((base + ".rep").c_str(), g.journal, "test", why)) << why;
            write_file(base + ".frames", frames_text(g));
        }
        Journal j;
        std::string why;
        ASSERT_TRUE(read_replay_file((base + ".rep").c_str(), j, why)) << why;
        const PlayedGame replayed = replay_journal(j);
        ASSERT_EQ(replayed.status, 0);
        EXPECT_TRUE(replay_verdict(j.level, replayed.score, j.record)
                        .find(std::string(", ") + kept.verdict) != std::string::npos)
            << replay_verdict(j.level, replayed.score, j.record);
        const std::string want = read_file(base + ".frames");
        const std::string got = frames_text(replayed);
        if (want == got) continue;
        // The first line that differs names the frame.
        size_t line = 0, at = 0;
        while (at < want.size() && at < got.size() && want[at] == got[at]) {
            if (want[at] == '\n') ++line;
            ++at;
        }
        ADD_FAILURE() << kept.name << ": "
                      << (line == 0
                              ? "the points differ"
                              : "frame " + std::to_string(line - 1) + " is the first that differs")
                      << " (STRELNICE_WRITE_REPLAYS=1 writes the games anew)";
    }
}

// ---------------------------------------------------------------------------------------
// The reader: what the writer could not have written is refused, in a few words.

std::string kept_bytes() {
    return read_file(replays_dir() + "/level1_new_record.rep");
}

std::string refusal(const std::string& bytes) {
    Journal j;
    std::string why;
    if (journal_from_bytes(bytes, j, why)) return "accepted";
    return why;
}

// `good`'s header line, `stored` as its body, and the CRC that makes the file whole.
std::string with_body(const std::string& good, const std::string& stored) {
    std::string bytes = good.substr(0, good.find('\n') + 1) + stored;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((crc >> (8 * i)) & 0xFF);
    return bytes;
}

std::string deflated(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uLong>(data.size()), Z_BEST_COMPRESSION),
              Z_OK);
    out.resize(size);
    return out;
}

TEST(ReplayFile, AFileOfFormatVersion2IsReadAsItsGame) {
    Journal now, before;
    std::string why;
    ASSERT_TRUE(read_replay_file((replays_dir() + "/level1_new_record.rep").c_str(), now, why))
        << why;
    ASSERT_TRUE(
        read_replay_file((replays_dir() + "/format2/level1_new_record.rep").c_str(), before, why))
        << why;
    EXPECT_TRUE(before == now);
}

TEST(ReplayFile, DamagedOrForeignBytesAreRefused) {
    const std::string good = kept_bytes();
    ASSERT_EQ(refusal(good), "accepted");
    const size_t header_end = good.find('\n');
    std::string other_format = good;
    other_format.replace(0, std::strlen("strelnice-replay 3"), "strelnice-replay 4");
    std::string first_format = good;
    first_format.replace(0, std::strlen("strelnice-replay 3"), "strelnice-replay 1");
    // The deflate stream as kept, between the header line and the CRC.
    const std::string stream = good.substr(header_end + 1, good.size() - header_end - 1 - 4);
    std::string other_rules = good;
    other_rules.replace(other_rules.find("rules=1"), 7, "rules=9");
    const struct {
        const char* what;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"empty", "", "is empty"},
        {"cut in its header", good.substr(0, 20), "is cut short"},
        {"cut in its body", good.substr(0, good.size() - 9), "CRC does not match"},
        {"cut after its header", good.substr(0, header_end + 1), "is cut short"},
        {"not a replay", "P6\n640 480\n255\n", "is not a replay"},
        {"another format version", other_format,
         "format version 4; this program reads versions 2 and 3"},
        {"the first format version", first_format, "format version 1;"},
        // Whole by its CRC, yet no deflate stream that the writer makes.
        {"its stream cut short", with_body(good, stream.substr(0, stream.size() - 3)),
         "deflate stream is broken"},
        {"more after its stream", with_body(good, stream + '\0'), "deflate stream is broken"},
        {"its body not deflated", with_body(good, "\x01\x00\x00\x00"), "deflate stream is broken"},
        {"a stream of no body", with_body(good, deflated("\x05")), "has a damaged body"},
        // A few kilobytes that would fill the memory.
        {"its body past the bound",
         with_body(good, deflated(std::string(REPLAY_BODY_LIMIT + 1, '\0'))), "inflates past 4 MB"},
        {"another rules version", other_rules, "rules version 9; this program plays version 1"},
        {"huge", std::string(REPLAY_FILE_LIMIT + 1, 'x'), "too large"},
    };
    for (const auto& c : cases)
        EXPECT_NE(refusal(c.bytes).find(c.why), std::string::npos)
            << c.what << ": " << refusal(c.bytes);
    // One bit flipped anywhere.
    for (size_t at = 0; at < good.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string flipped = good;
            flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit));
            ASSERT_NE(refusal(flipped), "accepted") << "byte " << at << " bit " << bit;
        }
    }
}

TEST(ReplayFile, FilesThatAreNoReplayAreRefused) {
    TempDir dir;
    mkdir("a-directory", 0755);
    mkfifo("a-fifo", 0644);
    write_file("sparse", "");
    ASSERT_EQ(truncate("sparse", 32LL << 30), 0);
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"a-directory", "is a directory"},
        {"a-fifo", "is not a regular file"},
        {"sparse", "too large"},
        {"missing", "cannot be read (No such file or directory)"},
    };
    for (const auto& c : cases) {
        Journal j;
        std::string why;
        EXPECT_FALSE(read_replay_file(c.name, j, why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
}

// ---------------------------------------------------------------------------------------
// The options: --replay takes a file when one follows, --verify-replay needs one.

TEST(ReplayOptions, CommandLine) {
    const struct {
        std::vector<const char*> argv;
        CommandLine result;
        Settings::Replay replay;
        const char* file;
    } cases[] = {
        {{"strelnice"}, CommandLine::PLAY, Settings::Replay::NONE, ""},
        {{"strelnice", "--replay"}, CommandLine::PLAY, Settings::Replay::WINDOW, "record.rep"},
        {{"strelnice", "--replay", "last.rep"},
         CommandLine::PLAY,
         Settings::Replay::WINDOW,
         "last.rep"},
        {{"strelnice", "--replay", "--english"},
         CommandLine::PLAY,
         Settings::Replay::WINDOW,
         "record.rep"},
        {{"strelnice", "--verify-replay", "a.rep"},
         CommandLine::PLAY,
         Settings::Replay::VERIFY,
         "a.rep"},
        {{"strelnice", "--verify-replay"}, CommandLine::REFUSED, Settings::Replay::NONE, ""},
    };
    for (const auto& c : cases) {
        Settings settings;
        std::string error;
        EXPECT_EQ(
            parse_command_line(static_cast<int>(c.argv.size()), c.argv.data(), settings, error),
            c.result)
            << c.argv.back();
        if (c.result == CommandLine::REFUSED) {
            EXPECT_EQ(error, "strelnice: --verify-replay needs a replay file");
            continue;
        }
        EXPECT_EQ(settings.replay, c.replay) << c.argv.back();
        EXPECT_EQ(settings.replay_file, c.file) << c.argv.back();
    }
}

// ---------------------------------------------------------------------------------------
// The program: --verify-replay's line and status, before any window and with nothing
// written where it runs.

ChildResult verify(const std::string& file, const std::string& cwd) {
    ChildOptions options;
    options.cwd = cwd;
    options.err = ChildOptions::Err::KEPT;
    ChildProcess child({STRELNICE_EXE, "--verify-replay", file}, options);
    return child.finish(ChildProcess::Clock::now() + std::chrono::seconds(60));
}

TEST(VerifyReplay, SaysHowTheGameEndedAndDepartureAndBadFiles) {
    TempDir dir;
    mkdir("game", 0755);
    const std::string game_dir = (dir.path() / "game").string();
    const ChildResult good = verify(replays_dir() + "/level1_new_record.rep", game_dir);
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.out, "level 1: 57 points, a new record over 0\n");

    Journal j;
    std::string why;
    ASSERT_TRUE(read_replay_file((replays_dir() + "/level1_new_record.rep").c_str(), j, why));
    j.checks[1] ^= 1U;
    ASSERT_TRUE(write_replay_file("departs.rep", j, "test", why)) << why;
    const ChildResult departs = verify((dir.path() / "departs.rep").string(), game_dir);
    EXPECT_EQ(departs.status, 3);
    EXPECT_EQ(departs.err, "strelnice: the replay departs from its game at target 2\n");

    write_file("cut.rep", kept_bytes().substr(0, 100));
    const ChildResult cut = verify((dir.path() / "cut.rep").string(), game_dir);
    EXPECT_EQ(cut.status, 2);
    EXPECT_EQ(cut.out, "");
    EXPECT_EQ(cut.err, "strelnice: " + (dir.path() / "cut.rep").string() +
                           " is damaged or cut short (its CRC does not match)\n");
    EXPECT_TRUE(std::filesystem::is_empty(game_dir));
}

// ---------------------------------------------------------------------------------------
// Keeping the game: last.rep always, record.rep on a new record; a name planted as a
// directory or a link is never written through, and costs only that file and a line.

TEST(KeepReplays, KeepsBothAndNeverWritesThroughPlantedNames) {
    TempDir dir;
    Journal j;
    std::string why;
    ASSERT_TRUE(read_replay_file((replays_dir() + "/level1_new_record.rep").c_str(), j, why));
    write_file("elsewhere", "untouched");
    ASSERT_EQ(symlink("elsewhere", "last.rep"), 0);
    mkdir("record.rep", 0755);
    write_file("score.dat", "57");
    testing::internal::CaptureStdout();
    keep_replays(j, true, 57, "score.dat", "test");
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file("elsewhere"), "untouched");
    Journal back;
    EXPECT_TRUE(read_replay_file("last.rep", back, why)) << why;
    EXPECT_TRUE(back == j);
    EXPECT_TRUE(std::filesystem::is_directory("record.rep"));
    EXPECT_EQ(said,
              "strelnice: the record's game could not be kept in record.rep (Is a directory)\n");

    std::filesystem::remove("record.rep");
    testing::internal::CaptureStdout();
    keep_replays(j, false, 57, "score.dat", "test");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(file_exists("record.rep"));
    // Another copy's newer record is its game's.
    write_file("score.dat", "60");
    keep_replays(j, true, 57, "score.dat", "test");
    EXPECT_FALSE(file_exists("record.rep"));
    write_file("score.dat", "57");
    keep_replays(j, true, 57, "score.dat", "test");
    EXPECT_TRUE(read_replay_file("record.rep", back, why)) << why;
    EXPECT_FALSE(file_exists("record.rep.tmp"));
}

// The host a replay is shown on, on a clock of its own: a wait that is not yet due sleeps
// to its deadline; one already due returns at once, after the program's work of a poll.
class Host : public Device {
   public:
    static constexpr uint64_t POLL_US = 100;
    uint64_t t = 1000;
    int sleeps = 0;
    int awake = 0;
    // A sleep wakes this long after its deadline.
    uint64_t late_us = 0;
    std::deque<DeviceEvent> keys;

    bool pointer_available() override { return true; }
    bool start_graphics() override { return true; }
    uint64_t now_us() override { return t; }
    uint32_t time_of_day_cs() override { return 0; }
    bool poll(DeviceEvent& ev) override {
        if (keys.empty()) return false;
        ev = keys.front();
        keys.pop_front();
        return true;
    }
    void wait(uint64_t deadline_us) override {
        if (deadline_us > t) {
            ++sleeps;
            t = deadline_us + late_us;
        } else {
            ++awake;
            t += POLL_US;
        }
    }
    void wait_coarse(uint64_t deadline_us) override { wait(deadline_us); }
    bool present(const uint32_t*, const Rect*, int) override { return true; }
    void halt(int) override { std::abort(); }
};

TEST(ReplayDevice, PlusAndMinusChangeThePaceFromOneToEightAndTellIt) {
    Host host;
    ReplayDevice replay(&host);
    std::vector<int> told;
    replay.on_pace = [&](int pace) { told.push_back(pace); };
    for (const char c : std::string("++++----+")) host.keys.push_back(DeviceEvent::key(c, 0));
    DeviceEvent ev;
    EXPECT_FALSE(replay.poll(ev));
    // Beyond 8x and below 1x a key changes nothing, and nothing is told.
    EXPECT_EQ(told, (std::vector<int>{2, 4, 8, 4, 2, 1, 2}));
    EXPECT_EQ(replay.pace(), 2);
    // The replay's time runs at its pace on the host's clock.
    const uint64_t from = replay.now_us();
    host.t += 1000;
    EXPECT_EQ(replay.now_us() - from, 2000u);
}

TEST(ReplayDevice, BehindItsJournalABusyLoopCatchesUpAndADelayStillSleeps) {
    // Every answer is due already: the program is behind its journal.
    Host host;
    ReplayDevice replay(&host);
    replay.answer_due = [] { return uint64_t{0}; };
    // A busy-wait loop's sleep until input: no sleep but the host's turn now and then.
    for (int i = 0; i < 1000; ++i) replay.wait_coarse(replay.now_us() + 60000000);
    EXPECT_GE(host.sleeps, 5);
    EXPECT_LE(host.sleeps, 20);
    // A delay of half a second runs to its end in short sleeps, never awake.
    host.sleeps = host.awake = 0;
    const uint64_t end = replay.now_us() + 500000;
    while (replay.now_us() < end) replay.wait(end);
    EXPECT_EQ(host.awake, 0);
    EXPECT_GE(host.sleeps, 400);
}

TEST(ReplayDevice, TheClockStandsStillWhileTheHostStallsTheReplay) {
    for (const int pace : {1, 8}) {
        SCOPED_TRACE(pace);
        Host host;
        ReplayDevice replay(&host);
        for (int p = 1; p < pace; p *= 2) host.keys.push_back(DeviceEvent::key('+', 0));
        DeviceEvent ev;
        replay.poll(ev);
        const uint64_t start = replay.now_us();
        // The program's work between two looks at the clock runs at the pace.
        host.t += 4000;
        EXPECT_EQ(replay.now_us() - start, 4000u * pace);
        // The process stopped for 300 ms: the replay goes on from where it stood.
        host.t += 300000;
        EXPECT_EQ(replay.now_us() - start, 4000u * pace);
        // A sleep is no stall, however long; a wake long after its deadline is, but for
        // the sleep; a wake a moment late is a moment late.
        replay.wait(replay.now_us() + 500000);
        EXPECT_EQ(replay.now_us() - start, 4000u * pace + 500000);
        host.late_us = 300000;
        replay.wait(replay.now_us() + 8000 * pace);
        EXPECT_EQ(replay.now_us() - start, 12000u * pace + 500000);
        host.late_us = 2000;
        replay.wait(replay.now_us() + 8000 * pace);
        EXPECT_EQ(replay.now_us() - start, 22000u * pace + 500000);
    }
}

}  // namespace
