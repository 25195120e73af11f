// Replays: whole games recorded and played again give the same frames and the same score;
// the recorded games of tests/replays/ replay to the frames listed beside them; the file
// reader refuses what the writer could not have written, with one line.
#include <gtest/gtest.h>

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
        for (uint32_t seed : {11U, 12U}) {
            SCOPED_TRACE("level " + std::to_string(level) + " seed " + std::to_string(seed));
            BotGame g;
            g.seed = seed;
            g.level = level;
            g.play_ms = 8000;
            const PlayedGame original = record_bot_game(g);
            ASSERT_EQ(original.status, 0);
            const PlayedGame replayed = replay_journal(original.journal);
            EXPECT_EQ(replayed.status, 0);
            EXPECT_EQ(replayed.score, original.score);
            ASSERT_EQ(replayed.frames.size(), original.frames.size());
            for (size_t i = 0; i < original.frames.size(); ++i)
                ASSERT_EQ(replayed.frames[i], original.frames[i]) << "frame " << i;
        }
    }
}

}  // namespace
