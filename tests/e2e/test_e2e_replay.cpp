// A game played in the real window with real pointer moves, clicks and keys, then its
// last.rep replayed in the window at 1x (stopped now and then for a while, as a busy
// machine stops a process: the replay goes on from where it stood) and at 8x: the pictures
// the window presented, as its frame log (STRELNICE_FRAME_LOG) hashes them, compared
// between the journal's begin and end marks. What is equal: the whole pictures (a frame
// that went out in parts counts once it is whole) that stood on the screen a while in
// either run are, in their order, pictures of the other. The frame pacer decides from the
// host's clock when a cursor-only frame goes out and how a drawing and a pointer move of
// the same few milliseconds meet in one frame, so a picture that stood only milliseconds
// may be left out or have no peer; those are counted and shown. So is whether a drawing
// went out before the wipe that followed it: where it did not, a wait for the player shows
// the picture kept from before the wipe a moment (the log's "kept" frames), where the other
// run may show the pictures of the moment instead: kept pictures are left out of the
// comparison, and so is what the other run showed while they stood; both are counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// One whole picture presented while the journal ran, and how long it stood (until the
// next present, or the end mark), on the host's clock.
struct Shown {
    std::string hash;
    double stood_ms = 0;
};

// What a frame log holds between the journal's marks (and the picture on the screen as
// the journal began).
struct FrameLog {
    // The whole pictures, each run of one picture again and again kept once.
    std::vector<Shown> pictures;
    int parts = 0;  // presents of part of a frame
    int kept = 0;   // presents of the picture kept from before a wipe
    // Each stretch of kept presents, as the whole pictures before and after it ("" where
    // there is none): while it stood, the other run may have shown the pictures of the
    // moment instead.
    std::vector<std::pair<std::string, std::string>> kept_between;
};

FrameLog read_frame_log(const fs::path& file) {
    std::ifstream in(file);
    FrameLog log;
    bool running = false;
    // The last whole picture, while it stands until the next present.
    Shown* standing = nullptr;
    double standing_since = 0;
    bool in_kept = false;
    std::string before;  // the last whole picture before the journal began
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string word;
        double us = 0;
        std::string kind;
        fields >> word >> us >> kind;
        if (!running) {
            running = word == "begin";
            // The picture on the screen as the journal began stands from then on.
            if (running && !before.empty()) {
                log.pictures.push_back(Shown{before, 0});
                standing = &log.pictures.back();
                standing_since = us;
            }
            if (kind == "whole") before = word;
            continue;
        }
        if (standing != nullptr) standing->stood_ms += (us - standing_since) / 1000.0;
        standing = nullptr;
        if (word == "end") break;
        if (kind == "part") ++log.parts;
        if (kind == "kept") {
            ++log.kept;
            if (!in_kept)
                log.kept_between.emplace_back(log.pictures.empty() ? "" : log.pictures.back().hash,
                                              "");
            in_kept = true;
        }
        if (kind != "whole") continue;
        if (in_kept) log.kept_between.back().second = word;
        in_kept = false;
        if (log.pictures.empty() || log.pictures.back().hash != word)
            log.pictures.push_back(Shown{word, 0});
        standing = &log.pictures.back();
        standing_since = us;
    }
    return log;
}

std::vector<std::string> hashes(const std::vector<Shown>& pictures) {
    std::vector<std::string> out;
    for (const Shown& p : pictures) out.push_back(p.hash);
    return out;
}

// Which of `pictures` stood while the other run showed a picture kept from before a wipe:
// those between the pictures that stood before and after that stretch in the other run.
std::vector<bool> while_other_kept(const std::vector<Shown>& pictures, const FrameLog& other) {
    std::vector<bool> out(pictures.size(), false);
    size_t at = 0;
    for (const auto& [before, after] : other.kept_between) {
        size_t from = at;
        if (!before.empty()) {
            while (from < pictures.size() && pictures[from].hash != before) ++from;
            if (from == pictures.size()) continue;
            ++from;
        }
        size_t to = from;
        while (to < pictures.size() && pictures[to].hash != after) ++to;
        if (to == pictures.size()) continue;
        for (size_t i = from; i < to; ++i) out[i] = true;
        at = to;
    }
    return out;
}

// The pictures of `from` that stood at least `ms` (on the game's clock: the replay's
// time runs `pace` times the host's), but for those `passed`, each looked for in `in`, in
// order: the first that is not there in its turn, or none.
std::optional<size_t> first_long_out_of_turn(const std::vector<Shown>& from, int pace, double ms,
                                             const std::vector<bool>& passed,
                                             const std::vector<std::string>& in) {
    size_t at = 0;
    for (size_t i = 0; i < from.size(); ++i) {
        if (from[i].stood_ms * pace < ms || passed[i]) continue;
        size_t j = at;
        while (j < in.size() && in[j] != from[i].hash) ++j;
        if (j == in.size()) return i;
        at = j + 1;
    }
    return std::nullopt;
}

class ReplayJourney : public ::testing::Test {
   protected:
    void SetUp() override {
        x_ = std::make_unique<XServer>();
        ASSERT_TRUE(x_->ok()) << x_->error();
        game_dir_ = dir_.path() / "game";
        fs::create_directory(game_dir_);
        fs::copy_file(fs::path(STRELNICE_SOURCE_DIR) / "data" / "logo.dat", game_dir_ / "logo.dat");
    }

    // The known game, played to its end: the pointer never still (a step along a path over
    // the lower half of the screen, clear of every pixel the test samples, every 40 ms),
    // the left button held on every target found until it goes, a space for each death
    // screen, the result screen and the end screen.
    void play(KeySym level, const char* time_of_day) {
        session_ = std::make_unique<Session>(*x_, game_dir_, dir_.path() / "game.out");
        Session& s = *session_;
        ASSERT_TRUE(s.start(STRELNICE_EXE, {{"STRELNICE_TIME_OF_DAY", time_of_day},
                                            {"STRELNICE_FRAME_LOG", game_log().string()}}))
            << s.why();
        ASSERT_TRUE(s.wait_for(Stage::LOGO)) << s.why();
        // The level's digit ends the logo, stays pending through the title and chooses.
        s.window().key(level);
        ASSERT_TRUE(s.wait_for(Stage::PLAYING, seconds(20), Stage::DEATH)) << s.why();

        const auto give_up = Clock::now() + seconds(240);
        auto last_death_key = Clock::now() - seconds(60);
        auto last_move = Clock::now();
        bool other_since_key = true;
        bool holding = false;
        Target held;
        int step = 0;
        while (s.screen() != Stage::RESULT) {
            ASSERT_LT(Clock::now(), give_up) << "the game did not end in time";
            ASSERT_TRUE(s.process().running()) << "the game ended: " << s.output();
            if (!s.look()) continue;
            const std::optional<Target> target =
                s.screen() == Stage::PLAYING ? find_target(s.frame()) : std::nullopt;
            if (holding && !(target && target->same_place(held))) {
                s.window().button(1, false);
                holding = false;
            }
            if (s.screen() == Stage::DEATH) {
                if (other_since_key || Clock::now() - last_death_key > seconds(3)) {
                    s.window().key(XK_space);
                    last_death_key = Clock::now();
                    other_since_key = false;
                }
            } else if (s.screen() == Stage::PLAYING) {
                other_since_key = true;
            }
            if (target && !holding) {
                holding = true;
                held = *target;
                s.window().move(target->x, target->y);
                s.window().button(1, true);
                last_move = Clock::now();
            } else if (Clock::now() - last_move >= milliseconds(40)) {
                ++step;
                // About the target while held, still inside its zone; else along the path.
                const int x = holding ? held.x + (step % 3) - 1
                                      : 300 + static_cast<int>(150 * std::sin(step * 0.2));
                const int y = holding ? held.y + (step % 2)
                                      : 370 + static_cast<int>(60 * std::cos(step * 0.26));
                s.window().move(x, y);
                last_move = Clock::now();
            }
            pause_ms(2);
        }
        if (holding) s.window().button(1, false);
        s.window().key(XK_space);
        ASSERT_TRUE(s.wait_for(Stage::END)) << s.why();
        s.window().key(XK_space);
        const auto status = s.process().wait_exit(seconds(10));
        ASSERT_TRUE(status) << "the program did not end after the end screen";
        ASSERT_EQ(*status, 0);
        ASSERT_TRUE(fs::exists(game_dir_ / "last.rep"));
    }

    // `strelnice --replay last.rep` in the window at `pace` (1, 2, 4 or 8: "+" pressed
    // at its start), to its end; with `stalls`, the process is stopped for STALL every
    // STALL_EVERY of its run, as a busy machine stops it.
    void replay(int pace, const fs::path& log, bool stalls) {
        session_ = std::make_unique<Session>(*x_, game_dir_, dir_.path() / "replay.out");
        Session& s = *session_;
        ASSERT_TRUE(s.start(STRELNICE_EXE, {{"STRELNICE_FRAME_LOG", log.string()}},
                            {"--replay", "last.rep"}))
            << s.why();
        for (int p = 1; p < pace; p *= 2) s.window().key(XK_KP_Add);
        const auto give_up = Clock::now() + seconds(300);
        auto next_stall = Clock::now() + STALL_EVERY;
        stalls_made_ = 0;
        while (stalls && s.process().running() && Clock::now() < give_up) {
            if (Clock::now() < next_stall) {
                pause_ms(5);
                continue;
            }
            kill(s.process().pid(), SIGSTOP);
            std::this_thread::sleep_for(STALL);
            kill(s.process().pid(), SIGCONT);
            ++stalls_made_;
            next_stall = Clock::now() + STALL_EVERY;
        }
        const auto status = s.process().wait_exit(seconds(300));
        ASSERT_TRUE(status) << "the replay did not end";
        EXPECT_EQ(*status, 0) << s.stderr_text();
    }

    fs::path game_log() const { return dir_.path() / "game.frames"; }

    // How long a stall stops the replay, and how often.
    static constexpr milliseconds STALL{150};
    static constexpr milliseconds STALL_EVERY{1300};

    int stalls_made_ = 0;
    TempDir dir_;
    std::unique_ptr<XServer> x_;
    fs::path game_dir_;
    std::unique_ptr<Session> session_;
};

// A picture that stood this long (on the game's clock) in either run is one of the other
// run's, in its turn: at 1x, well over the few milliseconds by which a drawing and a
// pointer move may meet differently; at 8x, where a present costs the replay eight times
// as much of its time and the pacer merges cursor frames, over what it merges.
constexpr double STOOD_1X_MS = 24;
constexpr double STOOD_8X_MS = 200;

TEST_F(ReplayJourney, TheReplayShowsTheGamesPicturesInTheWindow) {
    const struct {
        KeySym level;
        const char* time_of_day;
    } games[] = {{XK_5, "12:00:00.04"}, {XK_1, "12:00:00.04"}};
    for (const auto& g : games) {
        SCOPED_TRACE(std::string("level ") + XKeysymToString(g.level));
        ASSERT_NO_FATAL_FAILURE(play(g.level, g.time_of_day));
        const FrameLog game_log_read = read_frame_log(game_log());
        const std::vector<Shown>& game = game_log_read.pictures;
        ASSERT_GT(game.size(), 10u) << "no game in the frame log";
        const std::vector<std::string> game_hashes = hashes(game);
        const std::set<std::string> game_set(game_hashes.begin(), game_hashes.end());
        std::printf(
            "level %s: the game presented %zu whole pictures (%d parts, %d kept), last.rep "
            "%ju bytes\n",
            XKeysymToString(g.level), game.size(), game_log_read.parts, game_log_read.kept,
            static_cast<uintmax_t>(fs::file_size(game_dir_ / "last.rep")));
        for (const int pace : {1, 8}) {
            SCOPED_TRACE("at " + std::to_string(pace) + "x");
            const fs::path log = dir_.path() / ("replay" + std::to_string(pace) + ".frames");
            ASSERT_NO_FATAL_FAILURE(replay(pace, log, pace == 1));
            const FrameLog replay_log = read_frame_log(log);
            const std::vector<Shown>& rep = replay_log.pictures;
            const std::vector<std::string> rep_hashes = hashes(rep);
            ASSERT_FALSE(rep.empty());
            const double ms = pace == 1 ? STOOD_1X_MS : STOOD_8X_MS;
            const std::vector<bool> game_passed = while_other_kept(game, replay_log);
            const std::vector<bool> rep_passed = while_other_kept(rep, game_log_read);
            const auto missing = first_long_out_of_turn(game, 1, ms, game_passed, rep_hashes);
            EXPECT_FALSE(missing) << "the game's picture " << *missing << " (of " << game.size()
                                  << ", it stood " << game[*missing].stood_ms
                                  << " ms) is not in the replay in its turn";
            const auto foreign = first_long_out_of_turn(rep, pace, ms, rep_passed, game_hashes);
            EXPECT_FALSE(foreign) << "the replay's picture " << *foreign << " (of " << rep.size()
                                  << ", it stood " << rep[*foreign].stood_ms * pace
                                  << " ms of the game's time) is not the game's in its turn";
            // The result screen, as it stood until its key, is the last of both.
            EXPECT_EQ(rep_hashes.back(), game_hashes.back());
            int no_peer = 0;
            for (const std::string& h : rep_hashes) no_peer += game_set.count(h) == 0 ? 1 : 0;
            const std::set<std::string> rep_set(rep_hashes.begin(), rep_hashes.end());
            int left_out = 0;
            for (const std::string& h : game_hashes) left_out += rep_set.count(h) == 0 ? 1 : 0;
            std::printf(
                "  replay at %dx, stopped %d times: %zu whole pictures (%d parts, %d kept), %s "
                "the game's; %d not the game's, %d of the game's left out; passed over while the "
                "other showed a kept picture: %zu of the game's, %zu of the replay's\n",
                pace, stalls_made_, rep.size(), replay_log.parts, replay_log.kept,
                rep_hashes == game_hashes ? "the same as" : "not all", no_peer, left_out,
                static_cast<size_t>(std::count(game_passed.begin(), game_passed.end(), true)),
                static_cast<size_t>(std::count(rep_passed.begin(), rep_passed.end(), true)));
        }
    }
}

}  // namespace
