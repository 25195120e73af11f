// The player's settings: the settings file's lines as the reader takes or refuses them,
// the file as it is found on disk, the command line, the real program's answer to a bad
// option, and a game whose decisions are the same whatever the settings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/flow.h"
#include "game/game_state.h"
#include "game/settings.h"
#include "platform/devices/scripted/scripted_device.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

// Starts from a default Settings and lets the parser change it, so a field no line sets keeps its
// default. The path is not opened here. It is the name the messages carry before the line number,
// as in "/c/strelnice.conf:2: ".
Settings parsed(const std::string& text, SettingsMessages& messages) {
    Settings settings;
    parse_settings_text(text, "/c/strelnice.conf", settings, messages);
    return settings;
}

// Each line differs in form: CRLF or LF, spaces or none around the equals sign, capitals in key or
// value, a comment after a semicolon, and a last line with no newline. Scale goes 1, 3, 5 and must
// end at 5; english goes on, then no, and must end false.
TEST(SettingsFile, TakesEveryKeyAndTheLastOfTwo) {
    SettingsMessages messages;
    const Settings s = parsed(
        "\xEF\xBB\xBFscale = 1\n"  // a byte-order mark before the first line
        "# mine\n"
        "scale = 3\r\n"
        "  fullscreen=YES\n"
        "english = on ; inline\n"
        "fewer-flashes = true\n"
        "Pause-When-Away = 1\n"
        "\n"
        "; another comment\n"
        "scale = 5\n"
        "english = no",
        messages);
    EXPECT_EQ(s.scale, 5);
    EXPECT_TRUE(s.fullscreen);
    EXPECT_FALSE(s.english);
    EXPECT_TRUE(s.fewer_flashes);
    EXPECT_TRUE(s.pause_when_away);
    // The first scale is overwritten later, so only the empty list shows that its line was taken:
    // a byte-order mark left on the key would have brought a message about an unknown setting.
    EXPECT_EQ(messages, SettingsMessages{});
}

TEST(SettingsFile, ALineThatCannotBeUsedIsNamedAndLeavesItsDefault) {
    const struct {
        const char* line;
        const char* why;
    } cases[] = {
        {"scale = 9", "scale must be a whole number from 1 to 8, not \"9\""},
        {"scale = 2x", "not \"2x\""},
        {"scale =", "not \"\""},
        {"scale = 3 # three", "not \"3 # three\""},
        {"fullscreen = maybe", "fullscreen must be yes or no, not \"maybe\""},
        {"colour = red", "no setting is called \"colour\""},
        {"just words", "not a key = value line"},
        {"= yes", "not a key = value line"},
        {"[game]", "sections are not used"},
        {"scale = \x01", "the line is not text"},
        {"english = \xC3\xA1no", "not \"??no\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SettingsMessages messages;
        const Settings s = parsed(std::string("fewer-flashes = no\n") + c.line + "\n", messages);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("/c/strelnice.conf:2: "), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find(c.why), std::string::npos) << messages[0];
        // A message stays on one line whatever the refused line held.
        EXPECT_EQ(messages[0].find('\n'), std::string::npos);
        EXPECT_FALSE(s.fullscreen || s.english || s.fewer_flashes);
    }
    // A value refused puts its setting back to the default, over what stood before it.
    SettingsMessages messages;
    Settings s = parsed("scale = 4\nenglish = yes\nscale = 0\nenglish = si\n", messages);
    EXPECT_EQ(s.scale, 0);
    EXPECT_FALSE(s.english);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find(":3: scale must be"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("; scale stays at its default"), std::string::npos) << messages[0];
    EXPECT_NE(
        messages[1].find(":4: english must be yes or no, not \"si\"; english stays at its default"),
        std::string::npos)
        << messages[1];
}

TEST(SettingsFile, JunkLongLinesAndManyBadLinesStayWithinTenMessages) {
    SettingsMessages messages;
    std::string text = "scale = 2\n" + std::string(100 * 1024, 'x') + "\nenglish = yes\n";
    Settings s = parsed(text, messages);
    EXPECT_EQ(s.scale, 2);
    EXPECT_TRUE(s.english);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(":2: the line is longer than"), std::string::npos) << messages[0];

    messages.clear();
    std::string junk;
    // 7919 is odd, so each run of 256 steps gives every byte value once, and the 4096 bytes hold
    // each value 16 times. That includes the zero byte and 16 newlines, which cut the junk into 17
    // lines.
    for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919) % 256);
    s = parsed(junk + "\nfewer-flashes = yes\n", messages);
    EXPECT_TRUE(s.fewer_flashes);
    EXPECT_LE(messages.size(), MAX_SETTINGS_MESSAGES);
    for (const std::string& m : messages) {
        // The test holds whether char is signed or not: a byte from 0x80 up is either negative and
        // fails the first half, or large and fails the second.
        for (char c : m) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << m;
    }
}

// ---------------------------------------------------------------------------------------
// The file on disk.

TEST(SettingsFile, WhatStandsUnderItsNameNeverStopsTheGame) {
    TempDir dir;
    SettingsMessages messages;
    // Having no file is ordinary and brings no message. The empty path must behave the same,
    // because settings_file_path gives one when no usable home directory is set.
    EXPECT_EQ(read_settings_file("missing.conf", messages), "");
    EXPECT_EQ(read_settings_file("", messages), "");
    EXPECT_TRUE(messages.empty());

    write_file("empty.conf", "");
    EXPECT_EQ(read_settings_file("empty.conf", messages), "");
    EXPECT_TRUE(messages.empty());

    std::filesystem::create_directory("dir.conf");
    ASSERT_EQ(mkfifo("fifo.conf", 0600), 0);  // no writer: an open without O_NONBLOCK blocks
    // Both kinds must give empty text and exactly one message, so the list is cleared before each
    // name.
    for (const char* name : {"dir.conf", "fifo.conf"}) {
        messages.clear();
        EXPECT_EQ(read_settings_file(name, messages), "");
        ASSERT_EQ(messages.size(), 1u) << name;
        EXPECT_NE(messages[0].find("is not a regular file"), std::string::npos) << messages[0];
    }

    if (geteuid() != 0) {  // root reads whatever the mode says
        write_file("locked.conf", "scale = 2\n");
        ASSERT_EQ(chmod("locked.conf", 0), 0);
        messages.clear();
        EXPECT_EQ(read_settings_file("locked.conf", messages), "");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("cannot be read"), std::string::npos) << messages[0];
    }

    // A huge file is read up to the limit, whole lines only, with one line saying so.
    {
        const int fd = open("huge.conf", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // One good line, then a hole up to 1 GB that reads as zero bytes and has no newline in it.
        // The first line is thus the only whole one within the limit.
        const std::string head = "scale = 6\n";
        ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
        ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);  // 1 GB, sparse
        close(fd);
    }
    messages.clear();
    const std::string text = read_settings_file("huge.conf", messages);
    EXPECT_LE(text.size(), SETTINGS_FILE_LIMIT);
    // rfind from position 0 can match only at the very start, so this asks whether the text begins
    // with that line.
    EXPECT_EQ(text.rfind("scale = 6\n", 0), 0u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("only its first lines are read"), std::string::npos);
}

// XDG_CONFIG_HOME counts only when it is an absolute path; unset, empty or relative, it gives way
// to .config under HOME. HOME must be absolute too, otherwise there is no path at all and the
// answer is empty.
TEST(SettingsFile, ItsPlaceFollowsTheXdgRules) {
    const struct {
        const char* config;  // nullptr: unset
        const char* home;
        const char* path;
    } cases[] = {
        {"/cfg", "/h", "/cfg/strelnice/strelnice.conf"},
        {nullptr, "/h", "/h/.config/strelnice/strelnice.conf"},
        {"", "/h", "/h/.config/strelnice/strelnice.conf"},
        {"relative", "/h", "/h/.config/strelnice/strelnice.conf"},
        {nullptr, "relative", ""},
        {nullptr, nullptr, ""},
    };
    // The environment belongs to the whole test process, so both variables are put back at the
    // end. They are copied into strings because a later setenv or unsetenv may invalidate the
    // pointer getenv returned.
    const std::string saved_config =
        std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const auto& c : cases) {
        c.config ? setenv("XDG_CONFIG_HOME", c.config, 1) : unsetenv("XDG_CONFIG_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(settings_file_path(), c.path) << (c.config ? c.config : "unset");
    }
    // An empty saved value stands for unset as well, and settings_file_path treats the two alike.
    saved_config.empty() ? unsetenv("XDG_CONFIG_HOME")
                         : setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    setenv("HOME", saved_home.c_str(), 1);
}

// ---------------------------------------------------------------------------------------
// The command line.

TEST(CommandLine, OptionsApplyAndABadOneIsRefusedInOneLine) {
    // Options apply from left to right, so --window after --fullscreen leaves a window. A value
    // may follow its option as the next argument or after an equals sign. A newline in a bad
    // option is shown as a question mark, which keeps the error on one line.
    const struct {
        std::vector<const char*> args;
        CommandLine answer;
        int scale;
        bool fullscreen;
        const char* error;  // a part of it
    } cases[] = {
        {{}, CommandLine::PLAY, 0, false, ""},
        {{"--scale", "2", "--fullscreen", "--window"}, CommandLine::PLAY, 2, false, ""},
        {{"--scale=8", "--fullscreen", "--pause-when-away"}, CommandLine::PLAY, 8, true, ""},
        {{"--help"}, CommandLine::HELP, 0, false, ""},
        {{"--english", "--help"}, CommandLine::REFUSED, 0, false, "--help goes alone"},
        {{"--scale", "0"}, CommandLine::REFUSED, 0, false, "from 1 to 8, not \"0\""},
        {{"--scale=12"}, CommandLine::REFUSED, 0, false, "not \"12\""},
        {{"--scale"}, CommandLine::REFUSED, 0, false, "--scale needs a number"},
        {{"--bogus\n"}, CommandLine::REFUSED, 0, false, "unknown option \"--bogus?\""},
        {{"game.dat"}, CommandLine::REFUSED, 0, false, "unknown option"},
    };
    for (const auto& c : cases) {
        // The program's name takes the first place, as in main, and the options follow it. No null
        // pointer closes this array, so the count passed along is what bounds it.
        std::vector<const char*> argv = {"strelnice"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Settings s;
        std::string error;
        EXPECT_EQ(parse_command_line(static_cast<int>(argv.size()), argv.data(), s, error),
                  c.answer)
            << error;
        // An empty part is found at position 0 of any text, so the rows without an error go
        // through the same check.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        // The settings are compared only when the game would go on to play; in the other rows
        // scale and fullscreen are just fillers.
        if (c.answer == CommandLine::PLAY) {
            EXPECT_EQ(s.scale, c.scale);
            EXPECT_EQ(s.fullscreen, c.fullscreen);
        }
    }
}

// The real program: a bad option ends it with one line and status 2 before any window
// (no display is given it); --help lists the options and the file.
TEST(CommandLine, TheProgramRefusesABadOptionBeforeItShowsAnything) {
    TempDir dir;
    // Its standard error joins its output; no display and no settings file.
    auto run = [&dir](const std::string& arg) {
        // The program and its argument reach the shell as $0 and $1, so neither needs quoting
        // inside the script. The exec puts the program in the shell's place, and the status read
        // back is the program's own.
        return run_child(
            {"/bin/sh", "-c", "exec 2>&1; DISPLAY= XDG_CONFIG_HOME=/nonexistent exec \"$0\" \"$1\"",
             STRELNICE_EXE, arg},
            dir.path().string());
    };
    for (const char* bad : {"--scale=9", "--frobnicate"}) {
        const ChildResult r = run(bad);
        EXPECT_EQ(r.status, 2) << bad;
        // Standard error is joined in, so one newline in all means nothing else was printed on
        // either stream.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_EQ(r.out.rfind("strelnice: ", 0), 0u) << r.out;
    }
    const ChildResult help = run("--help");
    EXPECT_EQ(help.status, 0);
    // The last entry is no option but the name of the settings file, which the help must mention
    // too.
    for (const char* option : {"--fullscreen", "--window", "--scale N", "--english",
                               "--fewer-flashes", "--pause-when-away", "strelnice.conf"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// ---------------------------------------------------------------------------------------
// The settings change what is shown, never what the game decides: the same script gives
// the same delays, the same score and the same record in every language and look.

TEST(Settings, TheGameDecidesAlikeInEveryLanguageAndLook) {
    // What one game leaves to compare: the delays the device recorded, the final counters, and the
    // bytes of the score file.
    struct Outcome {
        std::vector<uint16_t> delays;
        int32_t score, hits;
        std::string record;
    };
    auto play = [](bool english, bool fewer_flashes) {
        TempDir dir;
        std::filesystem::copy_file(std::filesystem::path(STRELNICE_SOURCE_DIR) / "data/logo.dat",
                                   "logo.dat");
        ScriptedDevice dev;
        // The time of day seeds the random source, so a fixed one makes every run draw the same
        // targets.
        dev.time_of_day = 2468;
        for (uint64_t t : {1000, 2000}) dev.key_at(t, ' ');
        dev.key_at(3000, '1');
        // Shots across the screen, and keys for the red screens.
        for (uint64_t t = 4000; t < 400000; t += 97) {
            // The pointer stays within x 60 to 579 and y 80 to 399 and jumps about between shots:
            // t = 4000 gives (60, 240), t = 4097 gives (281, 279).
            dev.pointer_at(t, static_cast<int>(60 + (t * 13) % 520),
                           static_cast<int>(80 + (t * 7) % 320));
            // Every third step presses with mask 2, the others with mask 1: 4000 / 97 is 41, so
            // the first shot uses 1 and the next, at 42, uses 2. The press lasts 30 ms.
            dev.buttons_at(t + 10, (t / 97) % 3 == 0 ? 2 : 1);
            dev.buttons_at(t + 40, 0);
            // The steps are 97 ms apart, so exactly one falls in the first 97 ms of each second,
            // and a space comes about once a second.
            if (t % 1000 < 97) dev.key_at(t + 50, ' ');
        }
        reset_program_state();
        // Set after the reset, so that the reset cannot undo them.
        game.english = english;
        game.fewer_flashes = fewer_flashes;
        testing::internal::CaptureStdout();
        run_scripted(dev, [] { main_program(); });
        testing::internal::GetCapturedStdout();
        // The score file is read while the temporary directory still exists; it goes when the
        // lambda returns.
        return Outcome{dev.delays, game.score, game.hits, read_file("score.dat")};
    };
    const Outcome plain = play(false, false);
    // Without a hit the comparisons below could agree on games in which nothing was decided.
    EXPECT_GT(plain.hits, 0) << "the script should hit something";
    for (const auto& [english, fewer] : {std::pair{true, false}, {false, true}, {true, true}}) {
        const Outcome other = play(english, fewer);
        // Every delay must match, in order, so fewer flashes may change what a flash looks like
        // but not how long the game waits.
        EXPECT_EQ(other.delays, plain.delays);
        EXPECT_EQ(other.score, plain.score);
        EXPECT_EQ(other.hits, plain.hits);
        EXPECT_EQ(other.record, plain.record);
    }
}

}  // namespace
