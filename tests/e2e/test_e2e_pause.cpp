// The pause when away in a whole game: the real program at level 1 with pause-when-away in
// its settings file, a second window of the test's own taking the focus while a man
// stands. The man must neither fire nor go while the game's window is away, and must fire
// after it is back, in what was left of his time: the same man of the same known game
// played once without going away tells how long that is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

// A known game: with this time of day as its seed the first target at level 1 is a man
// who fires in his 40th cycle (about 8 s after he is placed) of the 53 he would stand.
const char* const SEED_TIME = "12:00:00.30";
constexpr auto AWAY = seconds(20);
// Seen from outside through the picture, each end of a span is known to a poll or two,
// and a pause starts and ends with the window system's focus events.
constexpr auto SLACK = milliseconds(1500);

class PauseGame : public ::testing::Test {
   protected:
    void SetUp() override {
        x_ = std::make_unique<XServer>();
        ASSERT_TRUE(x_->ok()) << x_->error();
    }

    // The program in a fresh game directory at level 1, its settings file holding
    // `settings`, until the first target stands; that target.
    Target start(const std::string& name, const std::string& settings) {
        const fs::path game = dir_.path() / name;
        const fs::path config = dir_.path() / (name + "-config");
        fs::create_directories(game);
        fs::create_directories(config / "strelnice");
        fs::copy_file(fs::path(STRELNICE_SOURCE_DIR) / "data" / "logo.dat", game / "logo.dat");
        write_file((config / "strelnice" / "strelnice.conf").string(), settings);
        session_ = std::make_unique<Session>(*x_, game, dir_.path() / (name + ".out"));
        Session& s = *session_;
        Target none;
        [&] {
            ASSERT_TRUE(s.start(STRELNICE_EXE, {{"STRELNICE_TIME_OF_DAY", SEED_TIME},
                                                {"XDG_CONFIG_HOME", config.string()}}))
                << s.why();
            ASSERT_TRUE(s.wait_for(Stage::LOGO)) << s.why();
            // "1" ends the logo, is still pending through the title and chooses in the menu.
            s.window().key(XK_1);
            ASSERT_TRUE(s.wait_for(Stage::PLAYING)) << s.why();
        }();
        if (HasFatalFailure()) return none;
        const auto give_up = Clock::now() + seconds(20);
        while (Clock::now() < give_up) {
            if (s.look() && s.screen() == Stage::PLAYING)
                if (const auto t = find_target(s.frame())) {
                    placed_ = Clock::now();
                    return *t;
                }
            pause_ms(static_cast<int>(POLL_PAUSE.count()));
        }
        ADD_FAILURE() << "no target was placed";
        return none;
    }

    // Polls until the man fires (the death screen) or is gone; true for the death screen.
    bool until_he_fires(const Target& man, Clock::duration bound) {
        Session& s = *session_;
        const auto give_up = Clock::now() + bound;
        while (Clock::now() < give_up) {
            if (s.look()) {
                if (s.screen() == Stage::DEATH) return true;
                const auto t = find_target(s.frame());
                if (s.screen() == Stage::PLAYING && (!t || !t->same_place(man))) {
                    ADD_FAILURE() << "the man went without firing";
                    return false;
                }
            }
            pause_ms(static_cast<int>(POLL_PAUSE.count()));
        }
        ADD_FAILURE() << "the man did not fire in time";
        return false;
    }

    TempDir dir_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<Session> session_;
    Clock::time_point placed_;
};

TEST_F(PauseGame, AManStandsStillWhileTheWindowIsAwayAndFiresInTheRestOfHisTime) {
    // Without going away: how long the first man stands before he fires.
    const Target man = start("steady", "");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(man.man) << "the known game's first target is a man";
    ASSERT_TRUE(until_he_fires(man, seconds(60)));
    const auto stands = Clock::now() - placed_;
    session_.reset();

    // Away a while after he is placed, back after AWAY.
    const Target again = start("paused", "pause-when-away = yes\n");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(again.man && again.same_place(man)) << "the known game went otherwise";
    Session& s = *session_;
    pause_ms(static_cast<int>(duration_cast<milliseconds>(stands).count() / 3));
    Display* dpy = x_->dpy();
    const Window other = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 100, 100, 0, 0, 0);
    XMapWindow(dpy, other);
    XSync(dpy, False);
    const auto gone = Clock::now();
    XSetInputFocus(dpy, other, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    bool band = false;
    while (Clock::now() - gone < AWAY) {
        if (s.look()) {
            ASSERT_EQ(s.screen(), Stage::PLAYING) << "the man fired while the window was away";
            const auto t = find_target(s.frame());
            ASSERT_TRUE(t && t->same_place(man)) << "the man went while the window was away";
            band = band || s.frame().centred_text(320, 240, 2, WHITE) == "PAUZA";
        }
        pause_ms(static_cast<int>(POLL_PAUSE.count()));
    }
    EXPECT_TRUE(band) << "the paused line never showed";
    const auto back = Clock::now();
    XSetInputFocus(dpy, s.window().id(), RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    ASSERT_TRUE(until_he_fires(man, seconds(60)));
    const auto rest = Clock::now() - back;
    const auto before = gone - placed_;
    const auto ms = [](Clock::duration d) { return duration_cast<milliseconds>(d).count(); };
    std::printf("the man stands %lld ms; away after %lld ms, fired %lld ms after the return\n",
                static_cast<long long>(ms(stands)), static_cast<long long>(ms(before)),
                static_cast<long long>(ms(rest)));
    EXPECT_LT(ms(rest), ms(stands - before + SLACK)) << "he fired late";
    EXPECT_GT(ms(rest), ms(stands - before - SLACK)) << "he fired early: his time ran on";
    XDestroyWindow(dpy, other);
    XSync(dpy, False);
}

}  // namespace
