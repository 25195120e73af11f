// The real program in a real window on an X server of the test's own, driven with real
// pointer and key events and watched through the picture the server shows, from the
// logo screen to the exit, in a fresh game directory each.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

class Journey : public ::testing::Test {
   protected:
    void SetUp() override {
        x_ = std::make_unique<XServer>();
        ASSERT_TRUE(x_->ok()) << x_->error();
    }

    // A fresh game directory holding the shipped logo file, and a session in it.
    Session& new_game(const std::string& name = "game") {
        game_dir_ = dir_.path() / name;
        fs::create_directory(game_dir_);
        fs::copy_file(fs::path(STRELNICE_SOURCE_DIR) / "data" / "logo.dat", game_dir_ / "logo.dat");
        session_ = std::make_unique<Session>(*x_, game_dir_, dir_.path() / (name + ".out"));
        return *session_;
    }

    std::string game_file(const std::string& name) const {
        return read_file((game_dir_ / name).string());
    }
    bool game_file_exists(const std::string& name) const { return fs::exists(game_dir_ / name); }

    TempDir dir_;
    std::unique_ptr<XServer> x_;
    fs::path game_dir_;
    std::unique_ptr<Session> session_;
};

TEST_F(Journey, FastestGameWithoutAShotEndsWithARecordOfZero) {
    Session& s = new_game();
    ASSERT_TRUE(s.start(STRELNICE_EXE)) << s.why();
    // A 1920x1080 desktop takes the picture twice over, window decorations allowed for.
    EXPECT_EQ(s.window().width(), 2 * GAME_W);
    EXPECT_EQ(s.window().height(), 2 * GAME_H);

    ASSERT_TRUE(s.wait_for(Stage::LOGO)) << s.why();
    // The cells stand around the middle of the console: columns 37 to 45, rows 11 to 15.
    const auto cells = s.frame().find(LIGHT_RED);
    ASSERT_TRUE(cells);
    EXPECT_GE(cells->x1, 36 * 8);
    EXPECT_LT(cells->x2, 45 * 8);
    s.window().key(XK_space);
    ASSERT_TRUE(s.wait_for(Stage::TITLE)) << s.why();
    EXPECT_EQ(s.frame().centred_text(320, 200, 4, YELLOW), "Zacatek hry");
    s.window().key(XK_space);
    ASSERT_TRUE(s.wait_for(Stage::MENU)) << s.why();
    EXPECT_EQ(s.frame().centred_text(320, 111, 3, WHITE), "Zvolte prosim obtiznost");
    EXPECT_EQ(s.frame().text(30, 450 - 8, 36, 2, YELLOW), "5 : Obtiznost cislo 5 (nejrychlejsi)");
    s.window().key(XK_5);
    ASSERT_TRUE(s.wait_for(Stage::PLAYING, seconds(20), Stage::DEATH)) << s.why();

    PlayLog log;
    ASSERT_TRUE(s.play_to_result(false, log, seconds(60))) << s.why();
    EXPECT_EQ(log.deaths, 3);
    // At this pace a status line may be replaced before it is shown; those shown count
    // only lives lost.
    for (const StatusLine& st : log.statuses) {
        EXPECT_EQ(st.hits, 0);
        EXPECT_EQ(st.score, 0);
        EXPECT_GE(st.lives, 1);
        EXPECT_LE(st.lives, 3);
    }
    // Over the last screen of the game, whose background is now light grey.
    EXPECT_EQ(s.frame().at(1, 1), LIGHT_GREY);
    ASSERT_NO_FATAL_FAILURE(finish_game(s, "0", "Mas stejne, jako byl minuly rekord !", "0"));

    EXPECT_EQ(game_file("score.dat"), "0");
    // The lock file that keeps copies of the game from meeting stays, empty of data; the
    // game is kept as last.rep (0 sets no new record, so no record.rep).
    EXPECT_EQ(files_in(game_dir_),
              (std::set<std::string>{"last.rep", "logo.dat", "score.dat", "score.dat.lock"}));
    EXPECT_EQ(s.output(), logo_echo());
}

TEST_F(Journey, ShootingTheManScoresThirteenAHit) {
    // A known game: with this time of day as its seed the first target is a man who stands
    // long enough to be shot.
    {
        Session& s = new_game("game");
        ASSERT_TRUE(s.start(STRELNICE_EXE, {{"STRELNICE_TIME_OF_DAY", "12:00:00.04"}})) << s.why();
        ASSERT_TRUE(s.wait_for(Stage::LOGO)) << s.why();
        // "1" ends the logo, is still pending through the title and chooses in the menu.
        s.window().key(XK_1);
        ASSERT_TRUE(s.wait_for(Stage::PLAYING, seconds(20), Stage::DEATH)) << s.why();

        PlayLog log;
        ASSERT_TRUE(s.play_to_result(true, log, seconds(150))) << s.why();
        EXPECT_EQ(log.deaths, 3);
        ASSERT_FALSE(log.statuses.empty());
        const StatusLine last = log.statuses.back();
        const int record = std::stoi(game_file("score.dat"));
        // No right button was used: 13 for each man hit, 1 for each box hit.
        const int men = (last.score - last.hits) / 12;
        EXPECT_EQ((last.score - last.hits) % 12, 0)
            << last.hits << " hits, " << last.score << " points";
        EXPECT_LE(men, last.hits);
        if (log.unread_scoring) {
            EXPECT_GE(record, last.score);
        } else {
            EXPECT_EQ(record, last.score);
        }
        for (size_t i = 1; i < log.statuses.size(); ++i) {
            EXPECT_GE(log.statuses[i].score, log.statuses[i - 1].score);
            EXPECT_LE(log.statuses[i].lives, log.statuses[i - 1].lives);
        }
        if (record == 0) {
            ASSERT_NO_FATAL_FAILURE(
                finish_game(s, "0", "Mas stejne, jako byl minuly rekord !", "0"));
        } else {
            ASSERT_NO_FATAL_FAILURE(
                finish_game(s, std::to_string(record), "Toto je novy rekord !!!", "0"));
        }
        EXPECT_EQ(game_file("score.dat"), std::to_string(record));
        EXPECT_FALSE(game_file_exists("kavrin.tmp"));
        EXPECT_EQ(s.output(), logo_echo());
        EXPECT_GT(men, 0) << "the first man was not hit";
        std::printf(
            "%d holds (%d over a man); last status %d lives, %d hits, %d points; record %d\n",
            log.holds, log.men_held, last.lives, last.hits, last.score, record);
    }
}

TEST_F(Journey, QuitKeysEndWithoutTouchingTheRecord) {
    struct Case {
        const char* where;
        bool in_game;
    };
    for (const Case c : {Case{"menu", false}, Case{"game", true}}) {
        SCOPED_TRACE(std::string("q in the ") + c.where);
        Session& s = new_game(c.where);
        write_file((game_dir_ / "score.dat").string(), "42\r\n");
        if (c.in_game) {
            ASSERT_NO_FATAL_FAILURE(start_game(s, XK_1));
            // Sent on a playing screen that has stood a while: a frame that a man's
            // death screen replaces within one refresh does not count.
            const auto give_up = Clock::now() + seconds(60);
            auto sent = Clock::now() - seconds(60);
            auto playing_since = Clock::now();
            bool was_playing = false;
            while (s.process().running() && Clock::now() < give_up) {
                if (!s.look()) continue;
                ASSERT_NE(s.screen(), Stage::RESULT) << "the game ran to its end";
                const bool playing = s.screen() == Stage::PLAYING;
                if (playing && !was_playing) playing_since = Clock::now();
                was_playing = playing;
                const auto now = Clock::now();
                if (now - sent < seconds(2)) continue;
                if (s.screen() == Stage::DEATH) {
                    s.window().key(XK_space);
                    sent = now;
                } else if (playing && now - playing_since > milliseconds(50)) {
                    // A man placed meanwhile who fires at once has his death screen take
                    // the first q as its key; the second then quits in that screen's
                    // extra cycle.
                    s.window().key(XK_q);
                    s.window().key(XK_q);
                    sent = now;
                }
                pause_ms(3);
            }
        } else {
            ASSERT_TRUE(s.start(STRELNICE_EXE)) << s.why();
            ASSERT_TRUE(s.wait_for(Stage::LOGO)) << s.why();
            s.window().key(XK_space);
            ASSERT_TRUE(s.wait_for(Stage::MENU)) << s.why();
            s.window().key(XK_q);
        }
        const auto status = s.process().wait_exit(seconds(10));
        ASSERT_TRUE(status) << "the program did not end on q";
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(game_file("score.dat"), "42\r\n");
        // A game that drew its status line has made the lock file; the menu has not.
        std::set<std::string> files = {"logo.dat", "score.dat"};
        if (c.in_game) files.insert("score.dat.lock");
        EXPECT_EQ(files_in(game_dir_), files);
        EXPECT_EQ(s.output(), logo_echo());
    }
}

TEST_F(Journey, FailuresReportOnStandardOutputWithTheirStatus) {
    struct Case {
        const char* what;
        bool display;
        bool logo;
        std::string expected_output;
        int expected_status;
    };
    const Case cases[] = {
        {"no display", false, true, "\nTento program vyzaduje mys\n", 2},
        {"no logo file", true, false, "\nNelze pracovat se souborem LOGO.DAT\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = dir_.path() / c.what;
        fs::create_directory(dir);
        if (c.logo)
            fs::copy_file(fs::path(STRELNICE_SOURCE_DIR) / "data" / "logo.dat", dir / "logo.dat");
        const fs::path out = dir_.path() / (std::string(c.what) + ".out");
        std::vector<GameProcess::Env> env;
        env.push_back(
            {"DISPLAY", c.display ? std::optional<std::string>(x_->name()) : std::nullopt});
        GameProcess p(STRELNICE_EXE, dir, out, env);
        const auto status = p.wait_exit(seconds(20));
        ASSERT_TRUE(status) << "the program did not end";
        EXPECT_EQ(*status, c.expected_status);
        EXPECT_EQ(read_whole(out), c.expected_output);
        EXPECT_EQ(files_in(dir).count("score.dat"), 0u);
    }
}

TEST_F(Journey, LettersInTheRecordFileAreRuntimeError106) {
    Session& s = new_game();
    write_file((game_dir_ / "score.dat").string(), "abc\r\n");
    ASSERT_NO_FATAL_FAILURE(start_game(s, XK_5));
    PlayLog log;
    EXPECT_FALSE(s.play_to_result(false, log, seconds(60)));
    EXPECT_EQ(log.deaths, 3);
    const auto status = s.process().wait_exit(seconds(10));
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 106);
    const std::string out = s.output();
    EXPECT_EQ(out.rfind(logo_echo() + "Runtime error 106 at ", 0), 0u) << out;
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(game_file("score.dat"), "abc\r\n");
}

TEST_F(Journey, ClosingTheWindowDuringTheGameEndsAtOnceWith255) {
    Session& s = new_game();
    ASSERT_NO_FATAL_FAILURE(start_game(s, XK_1));
    s.window().close();
    const auto status = s.process().wait_exit(seconds(5));
    ASSERT_TRUE(status) << "the program did not end when its window was closed";
    EXPECT_EQ(*status, 255);
    EXPECT_EQ(s.output(), logo_echo() + "^C\n");
    EXPECT_FALSE(game_file_exists("score.dat"));
}

}  // namespace
