// The text console: writing, wrapping, scrolling, the control characters, the echo to
// standard output, Ctrl-Break and the stop request, and upcase.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/devices/scripted/scripted_device.h"
#include "platform/machine/intake.h"
#include "platform/machine/machine.h"

namespace {

// Most tests drive the console calls directly on a freshly powered-on machine with a scripted
// device, then read the cells and the cursor back. Columns and rows count from 1 in those calls
// and in the helpers, but from 0 in the machine's text array. The ConsoleBreak tests go through
// run_scripted instead, because a break or stop ends the program, and they check the exit status
// it returns. Machine state is shared by the whole process, so every test has to start from a
// power-on of its own.
class ConsoleTest : public testing::Test {
   protected:
    void SetUp() override {
        machine_power_on();
        set_device(&dev);
    }

    ScriptedDevice dev;
};

// Takes the column first, as gotoxy does, while the array is indexed row first: cell(80, 3) reads
// text[2][79]. Nothing checks the range.
const TextCell& cell(int col, int row) {
    return machine().text[row - 1][col - 1];
}

// Trailing blanks are dropped, so an untouched row gives "" and spaces written at the end of a row
// can't be told from it.
std::string row_text(int row) {
    std::string s;
    for (const TextCell& c : machine().text[row - 1]) s += static_cast<char>(c.ch);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST_F(ConsoleTest, WritesInCurrentColoursAndWrapsAfterColumn80) {
    textcolor(14);
    textbackground(1);
    gotoxy(79, 3);
    write_str("ABC");
    EXPECT_EQ(cell(79, 3).ch, 'A');
    EXPECT_EQ(cell(80, 3).ch, 'B');
    EXPECT_EQ(cell(1, 4).ch, 'C');
    EXPECT_EQ(cell(1, 4).fg, 14);
    EXPECT_EQ(cell(1, 4).bg, 1);
    EXPECT_EQ(wherex(), 2);
    EXPECT_EQ(wherey(), 4);
}

TEST_F(ConsoleTest, ScrollsUpPastRow25WithNewRowInCurrentColours) {
    gotoxy(1, 2);
    write_str("second");
    gotoxy(1, 25);
    write_str("last");
    textcolor(12);
    textbackground(4);
    // The character in the bottom right corner wraps the cursor off the screen.
    gotoxy(80, 25);
    // The scroll happens with this write, not the next one: Z lands in row 25 and is already in
    // row 24 when checked, while "second" moves from row 2 to row 1.
    write_char('Z');
    EXPECT_EQ(row_text(1), "second");
    // Cut to four characters because Z, in column 80 of the same row, keeps the blanks between
    // them from being trimmed.
    EXPECT_EQ(row_text(24).substr(0, 4), "last");
    EXPECT_EQ(cell(80, 24).ch, 'Z');
    for (int col = 1; col <= TEXT_COLS; ++col) {
        EXPECT_EQ(cell(col, 25).ch, ' ');
        EXPECT_EQ(cell(col, 25).fg, 12);
        EXPECT_EQ(cell(col, 25).bg, 4);
    }
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 25);

    // A line end on the bottom row scrolls as well.
    write_line_end();
    EXPECT_EQ(row_text(1), "");
    EXPECT_EQ(row_text(23).substr(0, 4), "last");
}

TEST_F(ConsoleTest, GotoxyOffTheScreenIsIgnored) {
    struct Case {
        int col, row;
        bool moves;
    } cases[] = {
        {0, 5, false},   {81, 5, false}, {5, 0, false},  {5, 26, false},
        {-1, -1, false}, {1, 1, true},   {80, 25, true}, {40, 12, true},
    };
    for (const Case& c : cases) {
        // Each case starts from (10, 10), so an ignored call differs from one clamped to the edge:
        // column 81 must leave 10, not 80.
        gotoxy(10, 10);
        gotoxy(c.col, c.row);
        EXPECT_EQ(wherex(), c.moves ? c.col : 10) << c.col << "," << c.row;
        EXPECT_EQ(wherey(), c.moves ? c.row : 10) << c.col << "," << c.row;
    }
}

TEST_F(ConsoleTest, ClrscrBlanksInCurrentColoursAndHomesTheCursor) {
    write_str("text");
    textcolor(4);
    textbackground(2);
    gotoxy(30, 20);
    clrscr();
    for (int row = 1; row <= TEXT_ROWS; ++row) {
        for (int col = 1; col <= TEXT_COLS; ++col) {
            ASSERT_EQ(cell(col, row).ch, ' ');
            ASSERT_EQ(cell(col, row).fg, 4);
            ASSERT_EQ(cell(col, row).bg, 2);
        }
    }
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 1);
}

TEST_F(ConsoleTest, ControlCharacters) {
    gotoxy(1, 3);
    // The carriage return only moves the cursor to column 1; X then replaces the a, and b and c
    // stay.
    write_str("abc\rX");
    EXPECT_EQ(row_text(3), "Xbc");
    EXPECT_EQ(wherex(), 2);

    // A lone line feed goes down and keeps the column.
    write_char(10);
    EXPECT_EQ(wherex(), 2);
    EXPECT_EQ(wherey(), 4);

    // The first backspace goes from column 2 to 1; the second stays there and does not climb to
    // the row above.
    write_char(8);
    EXPECT_EQ(wherex(), 1);
    write_char(8);
    EXPECT_EQ(wherex(), 1);

    write_char(7);
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(row_text(4), "");

    // Other control codes are glyphs.
    write_char(1);
    EXPECT_EQ(cell(1, 4).ch, 1);
    EXPECT_EQ(wherex(), 2);

    writeln("end");
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 5);
}

TEST_F(ConsoleTest, EchoesToStandardOutputAsUtf8) {
    testing::internal::CaptureStdout();
    write_char(176);
    write_char(127);
    write_char(1);
    write_char(130);
    write_str("Ab\r");
    gotoxy(5, 5);
    clrscr();
    write_line_end();
    Str255 s("x");
    write_str(s);
    std::string out = testing::internal::GetCapturedStdout();
    // The four codes come out as their code page 437 glyphs. The carriage return, gotoxy and
    // clrscr add nothing; only the line end gives "\n".
    EXPECT_EQ(out, "\u2591\u2302\u263A\u00E9Ab\nx");
}

// Standard output on a terminal gets the colours too, set only when they change and
// reset at each line end.
TEST_F(ConsoleTest, EchoToATerminalCarriesColours) {
    // The slave end of a pseudo-terminal takes the place of standard output, and the master end
    // reads back what was written to it.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios raw{};
    tcgetattr(slave, &raw);
    // Without raw mode the terminal layer would turn "\n" into "\r\n" and the comparison would
    // fail.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);

    // Flushed before each switch of the descriptor, so that buffered text goes to the output it
    // was written for.
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(slave, STDOUT_FILENO);
    write_str("a");
    textcolor(14);
    textbackground(1);
    write_str("bc");
    write_line_end();
    write_str("d");
    textcolor(7);
    textbackground(0);
    write_str("e");
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(slave);

    // The a is in the starting colours and needs no sequence. Colour 14 on 1 becomes 93;44, sent
    // once for b and c, reset before the line end and sent again for d; going back to 7 on 0 is a
    // plain reset.
    const std::string expected = "a\x1b[93;44mbc\x1b[0m\n\x1b[93;44md\x1b[0me";
    std::string got;
    pollfd pfd{master, POLLIN, 0};
    // Reads until the expected length has come; the five-second poll keeps missing output from
    // hanging the test.
    while (got.size() < expected.size() && poll(&pfd, 1, 5000) > 0) {
        char buf[256];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    close(master);
    EXPECT_EQ(got, expected);
}

TEST_F(ConsoleTest, OutputWhileGraphicsIsActiveIsKeptButNotShown) {
    delay(20);  // the first frame, of the blank console
    int shown = dev.presents;
    machine().graphics_active = true;
    write_str("hidden");
    delay(100);
    EXPECT_EQ(row_text(1), "hidden");
    EXPECT_EQ(dev.presents, shown);

    machine().graphics_active = false;
    write_str("!");
    delay(100);
    // A single frame shows the text again, and the rest of the delay adds no other.
    EXPECT_EQ(dev.presents, shown + 1);
}

TEST(ConsoleBreak, CtrlBreakIsActedOnAtTheNextOutputOrReadkey) {
    for (bool by_readkey : {false, true}) {
        ScriptedDevice dev;
        dev.key_at(0, 'a');
        dev.key_at(0, 0, 72);
        dev.ctrl_break_at(10);
        // Static, so the lambda can use it without a capture; it is set anew on each pass.
        static bool s_by_readkey;
        s_by_readkey = by_readkey;
        testing::internal::CaptureStdout();
        int status = run_scripted(dev, [] {
            delay(20);
            // Ctrl-Break is not noticed by keypressed; the keys are still there.
            if (!keypressed()) return;
            if (s_by_readkey) {
                readkey();
            } else {
                write_str("never written");
            }
        });
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 255) << by_readkey;
        EXPECT_EQ(out, "^C\n") << by_readkey;
        // The break also throws away the keys typed before it: both were queued at 0 ms, and
        // neither remains.
        EXPECT_EQ(machine().key_count, 0) << by_readkey;
        EXPECT_EQ(machine().pending_scan, -1) << by_readkey;
        EXPECT_EQ(row_text(1), "^C") << by_readkey;
        // The ^C is followed by a line end, on the screen as in the echo.
        EXPECT_EQ(wherey(), 2) << by_readkey;
    }
}

TEST(ConsoleBreak, KeypressedAndDelaysLeaveItPending) {
    ScriptedDevice dev;
    dev.key_at(0, 'a');
    dev.ctrl_break_at(10);
    static int s_reached;
    // Records the last step passed. Ending at 3 means that the delays and keypressed returned
    // normally and readkey did not, although a key was waiting.
    s_reached = 0;
    testing::internal::CaptureStdout();
    int status = run_scripted(dev, [] {
        delay(20);  // the break comes in during this delay
        s_reached = 1;
        if (!keypressed()) return;
        s_reached = 2;
        delay(5);
        s_reached = 3;
        readkey();
        s_reached = 4;
    });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 255);
    EXPECT_EQ(s_reached, 3) << "noticed before the readkey";
    EXPECT_EQ(out, "^C\n");
}

TEST(ConsoleBreak, StopRequestEndsAtTheNextCall) {
    ScriptedDevice dev;
    testing::internal::CaptureStdout();
    int status = run_scripted(dev, [] {
        request_stop_from_signal();
        keypressed();
        write_str("never written");
    });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 255);
    EXPECT_EQ(out, "^C\n");
}

TEST(ConsoleBreak, StopEventEndsADelayAtOnce) {
    ScriptedDevice dev;
    dev.stop_at(100);
    testing::internal::CaptureStdout();
    int status = run_scripted(dev, [] { delay(1000); });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 255);
    EXPECT_EQ(out, "^C\n");
    // The virtual clock stands at the stop's time, not at 1000, so the delay was cut short.
    EXPECT_EQ(dev.now_ms(), 100u);
}

TEST(Upcase, LettersOnly) {
    struct Case {
        uint8_t in, out;
    } cases[] = {
        {'a', 'A'}, {'q', 'Q'}, {'z', 'Z'}, {'A', 'A'}, {'Q', 'Q'}, {'0', '0'},
        {'9', '9'}, {'`', '`'}, {'{', '{'}, {'@', '@'}, {' ', ' '}, {0, 0},
        {128, 128}, {130, 130}, {164, 164}, {255, 255},
    };
    // The backquote and the brace are the codes just outside a to z. Codes from 128 up, accented
    // letters among them, come back unchanged.
    for (const Case& c : cases) EXPECT_EQ(upcase(c.in), c.out) << int(c.in);
}

}  // namespace
