/*
 * Checks how the runtime ends a program on an error and how it turns errno values into its own I/O
 * codes. The first two tests run a short program through run_scripted with stdout captured, then
 * compare the returned status, the captured text and the text cells and cursor left in machine().
 * The errno test is a plain table lookup that needs no device.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/console.h"
#include "platform/devices/scripted/scripted_device.h"
#include "platform/machine/machine.h"
#include "platform/runtime.h"

namespace {

// Rows and columns count from 1, as gotoxy does, while the cell array counts from 0: row 4, column
// 1 reads text[3][0].
std::string row_text(int row, int from_col, int count) {
    std::string s;
    for (int c = from_col; c < from_col + count; ++c) {
        s.push_back(static_cast<char>(machine().text[row - 1][c - 1].ch));
    }
    return s;
}

struct ReportCase {
    int code;
    const char* place;
    const char* line;
};

// Hands the case to the lambda, which captures nothing. It points into the test's local array, so
// it must be set before each run and not used after that test.
const ReportCase* current_case = nullptr;

TEST(RuntimeError, ReportAndStatus) {
    const ReportCase cases[] = {
        {106, "reading score.dat", "Runtime error 106 at reading score.dat."},
        {2, "opening kavrin.tmp", "Runtime error 002 at opening kavrin.tmp."},
        {101, "closing score.dat", "Runtime error 101 at closing score.dat."},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.line);
        current_case = &c;
        ScriptedDevice dev;
        testing::internal::CaptureStdout();
        int status = run_scripted(dev, [] {
            // Code 0 must let the program go on; stopping here would give the wrong status and
            // line.
            io_check(0, "nothing wrong");
            io_check(current_case->code, current_case->place);
            writeln("not reached");
        });
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.code);
        EXPECT_EQ(out, std::string(c.line) + "\n");
        std::string line(c.line);
        // Reads one cell past the line, which must be blank, so trailing characters on the screen
        // fail too.
        EXPECT_EQ(row_text(1, 1, static_cast<int>(line.size()) + 1), line + " ");
        EXPECT_EQ(wherey(), 2);
        EXPECT_EQ(wherex(), 1);
    }
}

TEST(FailWithMessage, ColoursLineAndStatus) {
    ScriptedDevice dev;
    testing::internal::CaptureStdout();
    int status = run_scripted(dev, [] {
        textcolor(12);
        textbackground(4);
        gotoxy(5, 3);
        write_str("ab");
        fail_with_message(2, "Nelze pracovat se souborem SCORE.DAT", 1);
    });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    // "ab" leaves the cursor in mid-row 3, so the message must first break the line and lands on
    // row 4.
    EXPECT_EQ(out, "ab\nNelze pracovat se souborem SCORE.DAT\n");

    const std::string message = "Nelze pracovat se souborem SCORE.DAT";
    EXPECT_EQ(row_text(4, 1, static_cast<int>(message.size())), message);
    for (int c = 1; c <= static_cast<int>(message.size()); ++c) {
        SCOPED_TRACE(c);
        // The background was never set for the message: it keeps the one in force.
        EXPECT_EQ(machine().text[3][c - 1].fg, 2);
        EXPECT_EQ(machine().text[3][c - 1].bg, 4);
    }
    EXPECT_EQ(machine().text[2][4].fg, 12);  // "ab" before the failure keeps its colour
    EXPECT_EQ(machine().text_fg, 7);
    EXPECT_EQ(machine().text_bg, 0);
    EXPECT_EQ(wherey(), 5);
}

TEST(IoCodeFromErrno, ClassicCodes) {
    const struct {
        int err;
        int code;
    } cases[] = {
        {ENOENT, IO_FILE_NOT_FOUND}, {ENOTDIR, IO_PATH_NOT_FOUND}, {EMFILE, IO_TOO_MANY_FILES},
        {ENFILE, IO_TOO_MANY_FILES}, {EACCES, IO_ACCESS_DENIED},   {EPERM, IO_ACCESS_DENIED},
        {EISDIR, IO_ACCESS_DENIED},  {EROFS, IO_ACCESS_DENIED},    {EEXIST, IO_ACCESS_DENIED},
        {EBADF, IO_FILE_NOT_OPEN},   {ENOSPC, IO_DISK_WRITE},      {EDQUOT, IO_DISK_WRITE},
        {EFBIG, IO_DISK_WRITE},      {ELOOP, IO_ACCESS_DENIED},
    };
    for (const auto& c : cases) EXPECT_EQ(io_code_from_errno(c.err), c.code) << c.err;
}

}  // namespace
