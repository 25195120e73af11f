// The result screen run whole on the scripted device, against record files on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "game/result.h"
#include "mouse/mouse.h"
#include "platform/devices/scripted/scripted_device.h"
#include "platform/graphics.h"
#include "platform/machine/machine.h"
#include "platform/runtime.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The three verdicts for a score above, equal to and below the old record. They reach the screen
// as pixels, so a changed letter shows up as a picture difference, not as a string mismatch.
constexpr const char* NEW_RECORD = "Toto je novy rekord !!!";
constexpr const char* EQUAL = "Mas stejne, jako byl minuly rekord !";
constexpr const char* LESS = "Na zapsani to bohuzel nestaci";

void body_show_result() {
    start_graphics();
    show_result();
}

using Screen = std::vector<uint8_t>;

// Copies colour numbers, not shown colours, out of the one shared machine. The copy matters
// because reference_screen draws on that same machine and would otherwise overwrite the picture
// under test.
Screen grab_screen() {
    const Machine& m = machine();
    return Screen(&m.fb[0][0], &m.fb[0][0] + SCREEN_W * SCREEN_H);
}

// Runs show_result with this score and a key that ends its wait; returns the status.
int run_result(int32_t score, std::string* out = nullptr) {
    ScriptedDevice dev;
    dev.key_at(1000, ' ');
    reset_program_state();
    // Set after the reset, so the run starts with this score whatever the reset does to the game
    // state.
    game.score = score;
    if (out != nullptr) testing::internal::CaptureStdout();
    int status = run_scripted(dev, body_show_result);
    // Needed even when nothing is captured: the child in run_unprivileged leaves through _exit,
    // which drops whatever stdio still holds in its buffer.
    std::fflush(stdout);
    if (out != nullptr) *out = testing::internal::GetCapturedStdout();
    return status;
}

// The result screen drawn straight from its description, to compare with what
// show_result left.
Str255 ref_points;
Str255 ref_verdict;
Str255 ref_old_record;

// Takes its texts from the ref_ variables because a body handed to run_scripted has no parameters.
// The points are drawn twice, first in colour 12 one pixel right and down, then in colour 4 on
// top, so swapping the two calls would change the pixels. The background colour is not set here;
// the table test checks it separately.
void draw_reference_screen() {
    start_graphics();
    setfillstyle(1, 8);
    bar(3, 3, 636, 476);
    settextjustify(1, 1);
    settextstyle(0, 0, 3);
    setcolor(12);
    outtextxy(321, 101, ref_points);
    setcolor(4);
    outtextxy(320, 100, ref_points);
    settextstyle(0, 0, 2);
    setcolor(1);
    outtextxy(320, 200, ref_verdict);
    settextstyle(0, 0, 1);
    setcolor(14);
    outtextxy(320, 300, ref_old_record);
}

// Overwrites the machine's screen and settings, so a caller must first save whatever it still
// wants from the run being tested.
Screen reference_screen(const std::string& points, const std::string& verdict,
                        const std::string& old_record) {
    ref_points = Str255(std::string_view(points));
    ref_verdict = Str255(std::string_view(verdict));
    ref_old_record = Str255(std::string_view(old_record));
    ScriptedDevice dev;
    EXPECT_EQ(run_scripted(dev, draw_reference_screen), -1);
    return grab_screen();
}

// Writes a binary PPM, three bytes per pixel. Colour 0 stands for the background, so it is
// replaced by bkcolor before the palette lookup; each cast keeps the low eight bits of the shifted
// value, giving red, green and blue in turn.
void write_ppm(const std::string& path, const Screen& s, uint8_t bkcolor) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << SCREEN_W << " " << SCREEN_H << "\n255\n";
    for (uint8_t k : s) {
        uint32_t rgb = PC_PALETTE[k == 0 ? bkcolor : k];
        out.put(static_cast<char>(rgb >> 16))
            .put(static_cast<char>(rgb >> 8))
            .put(static_cast<char>(rgb));
    }
}

// Equal pictures, or both written beside each other under the system's temp folder.
void expect_same_screen(const Screen& actual, const Screen& expected, const std::string& name) {
    size_t differing = 0;
    size_t first = 0;
    // Runs backwards so that the last assignment to first is the lowest differing index. With rows
    // of 640 pixels, index 645 is then reported as (5, 1). Both screens must have the same length,
    // which grab_screen guarantees.
    for (size_t i = actual.size(); i-- > 0;) {
        if (actual[i] != expected[i]) {
            ++differing;
            first = i;
        }
    }
    if (differing == 0) return;
    std::string base = (fs::temp_directory_path() / ("strelnice-result-" + name)).string();
    write_ppm(base + "-actual.ppm", actual, 7);
    write_ppm(base + "-expected.ppm", expected, 7);
    ADD_FAILURE() << differing << " pixels differ, the first at (" << first % SCREEN_W << ", "
                  << first / SCREEN_W << "); see " << base << "-{actual,expected}.ppm";
}

size_t count_colour(const Screen& s, uint8_t k) {
    return static_cast<size_t>(std::count(s.begin(), s.end(), k));
}

// One record file and score with the outcome expected. expected_record is the record as read
// before the update, while expected_file is the content on disk afterwards. The verdict is null
// where the run ends in an error, since no text is compared then.
struct RecordCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no score.dat
    int32_t score;
    int expected_status;  // -1: returned normally
    int32_t expected_record;
    std::string expected_file;
    const char* verdict;
    std::string old_record_line;  // the file's first line as read
};

// GoogleTest finds this overload by argument type and prints the case name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

// A lone LF does not end a line here, so all 302 characters count as the first line. Cut at 255,
// it is "7", the LF and 253 times x.
std::string long_lf_file() {
    return "7\n" + std::string(300, 'x');
}

// The number and the displayed line are read by different rules. The number skips leading blanks
// and line ends and stops at the next blank, while the line runs to the CR. So "\r\n120" gives
// record 120 with an empty line, and "15\n200\r\n7" gives record 15 with the line "15\n200". An
// equal score leaves an existing file untouched, but a missing file is created even for a score of
// 0.
const RecordCase RECORD_CASES[] = {
    {"no_file_beaten", std::nullopt, 25, -1, 0, "25", NEW_RECORD, "0"},
    {"no_file_zero", std::nullopt, 0, -1, 0, "0", EQUAL, "0"},
    {"below_record", std::string("300"), 25, -1, 300, "300", LESS, "300"},
    {"negative_score", std::string("0"), -3, -1, 0, "0", LESS, "0"},
    {"lowest_record_beaten", std::string("-2147483648"), -2147483647, -1, INT32_MIN, "-2147483647",
     NEW_RECORD, "-2147483648"},
    {"highest_record_equalled", std::string("2147483647"), 2147483647, -1, INT32_MAX, "2147483647",
     EQUAL, "2147483647"},
    {"word_and_second_line_beaten", std::string("  120 word\r\n99"), 121, -1, 120, "121",
     NEW_RECORD, "  120 word"},
    {"word_and_second_line_kept", std::string("  120 word\r\n99"), 5, -1, 120, "  120 word\r\n99",
     LESS, "  120 word"},
    {"empty_file", std::string(""), 0, -1, 0, "", EQUAL, ""},
    {"empty_first_line", std::string("\r\n120"), 120, -1, 120, "\r\n120", EQUAL, ""},
    {"lf_lines_run_on", std::string("15\n200\r\n7"), 3, -1, 15, "15\n200\r\n7", LESS, "15\n200"},
    {"lf_lines_cut_at_255", long_lf_file(), 3, -1, 7, long_lf_file(), LESS,
     long_lf_file().substr(0, 255)},
    {"letters_first", std::string("abc 5"), 10, IO_INVALID_NUMBER, 0, "abc 5", nullptr, ""},
    {"digits_then_letters", std::string("12ab\r\n"), 10, IO_INVALID_NUMBER, 0, "12ab\r\n", nullptr,
     ""},
};

class RecordFileTable : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordFileTable, RecordTextsAndFileAfterwards) {
    const RecordCase& c = GetParam();
    TempDir dir;
    if (c.file) write_file(RECORD_FILE, *c.file);

    std::string out;
    int status = run_result(c.score, &out);
    // The picture and the background colour are both taken now, before reference_screen reuses the
    // machine.
    Screen actual = grab_screen();
    uint8_t bkcolor = machine().gfx.bkcolor;

    ASSERT_EQ(status, c.expected_status) << out;
    EXPECT_EQ(read_file(RECORD_FILE), c.expected_file);
    EXPECT_FALSE(file_exists("kavrin.tmp"));
    EXPECT_FALSE(file_exists("score.dat.tmp"));

    // A malformed number must stop the run before any drawing: every pixel is still 0 and the
    // background colour has not been set.
    if (c.expected_status != -1) {
        EXPECT_NE(out.find("Runtime error 106"), std::string::npos) << out;
        EXPECT_EQ(count_colour(actual, 0), actual.size()) << "the panel was drawn";
        EXPECT_EQ(bkcolor, 0);
        return;
    }
    // game.record keeps the old record even when it is beaten: with 120 on file and a score of
    // 121, it stays 120 while the file gets 121.
    EXPECT_EQ(game.record, c.expected_record);
    EXPECT_EQ(bkcolor, 7);
    // The whole text is limited to 255 characters, not just the line read. The prefix takes 19, so
    // the 255-character line of the long LF case keeps only its first 236.
    std::string old_text = ("Minuly rekord byl: " + c.old_record_line).substr(0, 255);
    Screen expected =
        reference_screen("Dosahl si " + std::to_string(c.score) + " bodu", c.verdict, old_text);
    // Each of these colours belongs to one of the drawn texts. Without this check, two screens
    // that both lack a text would compare as equal.
    for (uint8_t k : {12, 4, 1, 14})
        EXPECT_GT(count_colour(expected, k), 0u) << "colour " << int(k);
    expect_same_screen(actual, expected, c.name);
}

INSTANTIATE_TEST_SUITE_P(Result, RecordFileTable, testing::ValuesIn(RECORD_CASES),
                         [](const testing::TestParamInfo<RecordCase>& param_info) {
                             // The name becomes part of the test's name, so case names must be
                             // unique and use only letters, digits and underscores.
                             return param_info.param.name;
                         });

TEST(Result, LeavesItsSettingsAndWaitsForInputLeavingTheKey) {
    TempDir dir;
    ScriptedDevice dev;
    dev.key_at(5000, 'x');
    reset_program_state();
    game.score = 1;
    ASSERT_EQ(run_scripted(dev, body_show_result), -1);

    const Machine& m = machine();
    // The panel's texts are centred with justification 1, 1, so 0 and 2 here mean that show_result
    // sets it back. The drawing colour 14 and the fill 1, 8 are simply those last used.
    EXPECT_EQ(m.gfx.justify_h, 0);
    EXPECT_EQ(m.gfx.justify_v, 2);
    EXPECT_EQ(m.gfx.font, 0);
    EXPECT_EQ(m.gfx.direction, 0);
    EXPECT_EQ(m.gfx.char_size, 1);
    EXPECT_EQ(m.gfx.color, 14);
    EXPECT_EQ(m.gfx.fill_pattern, 1);
    EXPECT_EQ(m.gfx.fill_color, 8);
    EXPECT_EQ(m.gfx.bkcolor, 7);
    EXPECT_EQ(m.mouse.hot_x, 0);
    EXPECT_EQ(m.mouse.hot_y, 0);
    EXPECT_EQ(0, std::memcmp(m.mouse.screen_mask, CURSOR_XOR_ARROW.screen_mask,
                             sizeof m.mouse.screen_mask));
    EXPECT_EQ(0, std::memcmp(m.mouse.cursor_mask, CURSOR_XOR_ARROW.cursor_mask,
                             sizeof m.mouse.cursor_mask));

    EXPECT_EQ(std::count(dev.delays.begin(), dev.delays.end(), 700), 1);
    // The key arrives at 5000 ms, well after the single 700 ms delay, so this fails if the screen
    // returns without waiting for input.
    EXPECT_GE(dev.now_ms(), 5000u);
    EXPECT_EQ(m.key_count, 1) << "the key that ended the wait must stay pending";
}

// What the game left on the screen shows in the three-pixel margin around the panel.
void body_over_last_screen() {
    start_graphics();
    putpixel(0, 0, 4);
    putpixel(639, 479, 13);
    // This pixel is the panel's top left corner and must be painted over, unlike the two marks in
    // the margin.
    putpixel(3, 3, 4);
    show_result();
}

TEST(Result, PanelCoversAllButTheMarginWithoutClearing) {
    TempDir dir;
    ScriptedDevice dev;
    dev.key_at(1000, ' ');
    reset_program_state();
    ASSERT_EQ(run_scripted(dev, body_over_last_screen), -1);

    const Machine& m = machine();
    // The frame buffer is indexed by row, then column, the reverse of putpixel's x, y. The panel
    // includes its corners (3, 3) and (636, 476), so row 477 is already margin.
    EXPECT_EQ(m.fb[0][0], 4);
    EXPECT_EQ(m.fb[479][639], 13);
    EXPECT_EQ(m.fb[2][2], 0);  // background colour, now shown light grey
    EXPECT_EQ(m.fb[3][3], 8);
    EXPECT_EQ(m.fb[476][636], 8);
    EXPECT_EQ(m.fb[477][636], 0);
}

TEST(Result, DirectoryNamedLikeTheRecordFileEndsWithTheGreenMessage) {
    TempDir dir;
    fs::create_directory(RECORD_FILE);

    std::string out;
    int status = run_result(10, &out);

    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "\nNelze pracovat se souborem SCORE.DAT\n");
    const Machine& m = machine();
    // The current text colours are back to 7 on 0 after the message, so the green can only be
    // found in the cells themselves.
    EXPECT_EQ(m.text_fg, 7);
    EXPECT_EQ(m.text_bg, 0);
    Screen screen = grab_screen();
    EXPECT_EQ(count_colour(screen, 0), screen.size()) << "the result screen was drawn";
    EXPECT_TRUE(fs::is_directory(RECORD_FILE));

    // The message itself in green on the (hidden) text screen.
    bool found_green = false;
    // Each cell adds one character to line, so a position found in the string is also the column
    // of that cell in the row.
    for (const auto& row : m.text) {
        std::string line;
        for (const TextCell& cell : row) line.push_back(static_cast<char>(cell.ch));
        size_t at = line.find("Nelze pracovat");
        if (at != std::string::npos) found_green = row[at].fg == 2;
    }
    EXPECT_TRUE(found_green);
}

TEST(Result, SymbolicLinkIsReadThroughButReplacedAsAName) {
    TempDir dir;
    fs::create_directory("elsewhere");
    std::string target = (dir.path() / "elsewhere" / "best").string();

    write_file(target, "40");
    fs::create_symlink(target, RECORD_FILE);
    ASSERT_EQ(run_result(10), -1);
    EXPECT_EQ(game.record, 40);
    EXPECT_TRUE(fs::is_symlink(RECORD_FILE)) << "a record not beaten leaves the file alone";

    // A beaten record replaces the link itself with a regular file. The file it pointed to keeps
    // 40, so the new record is not written through the link.
    ASSERT_EQ(run_result(100), -1);
    EXPECT_EQ(game.record, 40);
    EXPECT_EQ(read_file(target), "40");
    EXPECT_FALSE(fs::is_symlink(RECORD_FILE));
    EXPECT_TRUE(fs::is_regular_file(RECORD_FILE));
    EXPECT_EQ(read_file(RECORD_FILE), "100");
}

TEST(Result, LeftoverTemporaryFileIsRemovedAndNeverWrittenThrough) {
    TempDir dir;
    write_file(RECORD_FILE, "10");
    write_file("score.dat.tmp", "99999");
    // Each score in this test beats the record on file, 50 over 10 and then 60 over 50, so both
    // runs really go through the temporary file.
    ASSERT_EQ(run_result(50), -1);
    EXPECT_EQ(read_file(RECORD_FILE), "50");
    EXPECT_FALSE(file_exists("score.dat.tmp"));

    // A link planted under the temporary name must not lead the new record elsewhere.
    write_file("planted", "keep");
    fs::create_symlink(dir.path() / "planted", "score.dat.tmp");
    ASSERT_EQ(run_result(60), -1);
    EXPECT_EQ(read_file(RECORD_FILE), "60");
    EXPECT_EQ(read_file("planted"), "keep");
    EXPECT_FALSE(file_exists("score.dat.tmp"));
}

// Root may write anything, so the write-protected cases run in a child that has dropped
// to an unprivileged user; it reports through its exit status (0 = all as expected).
int run_unprivileged(int32_t score, int expected_status) {
    // The caller must have put "300" in the record file, which the child expects to find
    // unchanged. Exit codes tell the failures apart: 90 for not dropping privileges, 91 for a
    // wrong status, 92 for a changed record, 93 for a leftover temporary file. _exit keeps the
    // child from returning into the test as a second runner.
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first, because a process that has given up user 0 may no longer change
        // its group.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(90);
        int status = run_result(score);
        if (status != expected_status) {
            std::fprintf(stderr, "status %d, expected %d\n", status, expected_status);
            _exit(91);
        }
        if (read_file(RECORD_FILE) != "300") _exit(92);
        if (file_exists("score.dat.tmp") || file_exists("kavrin.tmp")) _exit(93);
        _exit(0);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // Death by a signal is reported as 128 plus its number, for example 139 for signal 11, which
    // cannot be mistaken for 0 or the codes 90 to 93.
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

TEST(Result, WriteProtectedRecordFileFailsOnlyWhenBeaten) {
    TempDir dir;
    // With the directory open to all, the child could create files there and rename one over the
    // record. The refusal must therefore come from the permissions of the record file itself.
    fs::permissions(dir.path(), fs::perms::all);
    write_file(RECORD_FILE, "300");
    fs::permissions(RECORD_FILE,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    EXPECT_EQ(run_unprivileged(500, IO_ACCESS_DENIED), 0)
        << "beaten: run-time error 5, old record kept";
    EXPECT_EQ(run_unprivileged(100, -1), 0) << "not beaten: only read";
}

}  // namespace

namespace {

// Deliberately unlike a missing file: a record file that is there but cannot be read is
// neither opened nor created, so the record in it is never written over with "0".
TEST(Result, RecordFileThatIsThereButCannotBeReadIsKept) {
    struct Case {
        const char* what;
        bool fifo;
    };
    const Case cases[] = {{"no read permission", false}, {"a FIFO", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::permissions(dir.path(), fs::perms::all);
        // Writable by anyone, so that only reading it stands between the record and a "0".
        const fs::perms writable =
            fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        if (c.fifo) {
            ASSERT_EQ(mkfifo(RECORD_FILE, 0666), 0);
            // mkfifo's mode is reduced by the umask, so the permissions are set again explicitly.
            // The FIFO is readable, so its type alone must cause the refusal; a plain blocking
            // open for reading would wait for a writer.
            fs::permissions(RECORD_FILE, writable | fs::perms::owner_read | fs::perms::group_read |
                                             fs::perms::others_read);
        } else {
            write_file(RECORD_FILE, "300");
            fs::permissions(RECORD_FILE, writable);
        }
        // Root reads anything: the child drops to an unprivileged user first.
        pid_t pid = fork();
        if (pid == 0) {
            // Only root has privileges to drop; an ordinary user is already stopped by the missing
            // read permission.
            if (geteuid() == 0 &&
                (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) {
                _exit(90);
            }
            std::string out;
            int status = run_result(500, &out);
            // The score of 500 would beat the 300 on file, so a run that took the unreadable
            // record for 0 would go on to write. Both the status and the exact message must match.
            _exit(status == 1 && out == "\nNelze pracovat se souborem SCORE.DAT\n" ? 0 : 91);
        }
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        ASSERT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "status 1 with the message expected";
        if (c.fifo) {
            EXPECT_TRUE(fs::is_fifo(RECORD_FILE));
        } else {
            // Read permission was taken from the owner too, so it has to be given back before the
            // content can be checked.
            fs::permissions(RECORD_FILE, fs::perms::owner_read);
            EXPECT_EQ(read_file(RECORD_FILE), "300");
        }
    }
}

}  // namespace
