// The real program at the fastest level, keys only, on an X server of its own: every man
// fires in the cycle he is placed and the death screen wipes him at once, yet the window
// shows him with the status line before each red screen, for the moment a PC took to
// draw him. Watched through the picture the server shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr auto SHOWN_AT_LEAST = milliseconds(50);

bool man_with_status(const Session& s) {
    if (s.screen() != Stage::PLAYING) return false;
    const auto target = find_target(s.frame());
    return target && target->man;
}

struct Deaths {
    int watched = 0;
    int missed_by_looks = 0;
};

// One game at the fastest level, keys only, to its end; counts the deaths after a key.
void play_watching(XServer& x, Deaths& deaths) {
    TempDir dir;
    const fs::path game_dir = dir.path() / "game";
    fs::create_directory(game_dir);
    fs::copy_file(fs::path(STRELNICE_SOURCE_DIR) / "data" / "logo.dat", game_dir / "logo.dat");
    Session s(x, game_dir, dir.path() / "game.out");
    ASSERT_NO_FATAL_FAILURE(start_game(s, XK_5));

    // After each key on a death screen, until the next red screen: whether the man showed,
    // when he was first seen and the look before that, and the longest gap between looks
    // (a loaded machine may look too seldom to catch 50 ms).
    bool keyed = false;
    bool man_seen = false;
    Clock::time_point look_before_man{};
    Clock::duration longest_gap{};
    Clock::time_point last_look = Clock::now();
    Clock::time_point key_at{};
    int deaths_after_keys = 0;
    const auto give_up = Clock::now() + seconds(90);
    while (Clock::now() < give_up) {
        ASSERT_TRUE(s.process().running()) << "the program ended; its output: " << s.output();
        if (!s.look()) continue;
        const auto now = Clock::now();
        longest_gap = std::max(longest_gap, now - last_look);
        const auto before = last_look;
        last_look = now;
        if (s.screen() == Stage::RESULT) break;
        if (man_with_status(s) && !man_seen) {
            man_seen = true;
            look_before_man = before;
        }
        if (s.screen() != Stage::DEATH) continue;
        // The red screen of the key just sent, still up: the man would come after it.
        if (keyed && !man_seen && now - key_at < seconds(3)) {
            if (longest_gap < SHOWN_AT_LEAST) {
                pause_ms(static_cast<int>(POLL_PAUSE.count()));
                continue;
            }
        }
        if (keyed) {
            ++deaths_after_keys;
            SCOPED_TRACE("death " + std::to_string(deaths_after_keys) + " after a key");
            if (man_seen) {
                ++deaths.watched;
                // From the look before he showed to the first look at the red screen: at
                // least as long as he was on the screen.
                EXPECT_GE(now - look_before_man, SHOWN_AT_LEAST);
            } else if (longest_gap >= SHOWN_AT_LEAST) {
                ++deaths.missed_by_looks;
            } else {
                ADD_FAILURE() << "the red screen stayed after its key: the next man never showed";
            }
        }
        s.window().key(XK_space);
        keyed = true;
        key_at = Clock::now();
        man_seen = false;
        longest_gap = {};
        // The key's screen may still be the same red one for a moment: wait for it to go.
    }
    ASSERT_EQ(s.screen(), Stage::RESULT) << "the game did not end in time";
    s.window().key(XK_space);
    ASSERT_TRUE(s.wait_for(Stage::END)) << s.why();
    s.window().key(XK_space);
    EXPECT_TRUE(s.process().wait_exit(seconds(10)));
}

TEST(UnseenPictureWindow, AtTheFastestLevelTheManShowsBeforeEveryDeathScreen) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    // A busy machine may look at the screen too seldom to judge a death: games follow each
    // other until one death was watched closely enough, within a generous bound.
    Deaths deaths;
    const auto give_up = Clock::now() + seconds(150);
    for (int game = 1; deaths.watched == 0 && Clock::now() < give_up; ++game) {
        SCOPED_TRACE("game " + std::to_string(game));
        ASSERT_NO_FATAL_FAILURE(play_watching(x, deaths));
        if (HasFailure()) return;
    }
    if (deaths.watched == 0) {
        GTEST_SKIP() << deaths.missed_by_looks
                     << " deaths came while the screen was looked at too seldom to judge; the "
                        "scripted games of test_unseen_picture judge every one";
    }
}

}  // namespace
