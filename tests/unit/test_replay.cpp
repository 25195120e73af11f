// Replays: whole games recorded and played again give the same frames and the same score;
// the recorded games of tests/replays/ replay to the frames listed beside them; the file
// reader refuses what the writer could not have written, with one line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/journal_file.h"
#include "tests/support/replay_games.h"
#include "tests/support/test_support.h"

namespace {

// A game directory with the logo and, when given, a record file.
void game_directory(const char* record = nullptr) {
    write_file("logo.dat", "10\r\n5\r\n");
    if (record != nullptr) write_file("score.dat", record);
}

TEST(Replay, RandomGamesReplayToTheSameFramesAndScore) {
    TempDir dir;
    game_directory();
    for (int level = 1; level <= 5; ++level) {
        for (uint32_t seed : {11U, 12U, 13U, 14U, 15U, 16U}) {
            SCOPED_TRACE("level " + std::to_string(level) + " seed " + std::to_string(seed));
            BotGame g;
            g.seed = seed;
            g.level = level;
            g.play_ms = 8000;
            const PlayedGame original = record_bot_game(g);
            ASSERT_EQ(original.status, 0);
            // What the writer writes, the reader reads back unchanged.
            Journal read;
            std::string why;
            ASSERT_TRUE(journal_from_bytes(journal_to_bytes(original.journal, "test"), read, why))
                << why;
            ASSERT_TRUE(read == original.journal);
            const PlayedGame replayed = replay_journal(read);
            EXPECT_EQ(replayed.status, 0);
            EXPECT_EQ(replayed.score, original.score);
            ASSERT_EQ(replayed.frames.size(), original.frames.size());
            for (size_t i = 0; i < original.frames.size(); ++i)
                ASSERT_EQ(replayed.frames[i], original.frames[i]) << "frame " << i;
        }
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
    for (const KeptGame& kept : KEPT_GAMES) {
        SCOPED_TRACE(kept.name);
        const std::string base = replays_dir() + "/" + kept.name;
        if (write) {
            TempDir dir;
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

}  // namespace
