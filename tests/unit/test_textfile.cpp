/*
 * Checks the text file routines against real files on disk: the bytes a read consumes, the bytes a
 * write leaves, and the code each failure returns. The tests make a TempDir before they touch a
 * file and then use plain relative names. Reading is driven by tables whose rows give a whole file
 * and the results expected from it, in call order. The replace tests take a DirLock, write through
 * a temporary file and look at the directory before or after the close that puts the new content
 * in place. Tests that change user, limits or signals run their body in a child process and judge
 * its exit code.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/devices/scripted/scripted_device.h"
#include "platform/machine/intake.h"
#include "platform/runtime.h"
#include "platform/textfile.h"
#include "tests/support/child_process.h"
#include "tests/support/record_files.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// One row: the whole file, the result of a single number read, then what a line read and an end
// test see straight afterwards. The last two fields show where the number read stopped, on errors
// as well.
struct ReadIntCase {
    std::string bytes;
    int code;
    int32_t value;  // expected when code is 0; on an error the old value must stay
    std::string next_line;
    // Tested after the line read, not after the number. "$FF\r\nnext" gives false because the line
    // read stops in front of the line end.
    bool eof_after;
};

// At any length used here the value is far out of range, so these rows test that the whole run of
// digits is consumed, however many blocks it fills.
std::string long_digits(size_t n) {
    return std::string(n, '7');
}

// Blanks and line ends that end `offset` bytes from the end of the reader's first block.
std::string blanks_to_block_edge(int offset) {
    // A line end goes in whenever the length is 6 modulo 7: six spaces, then "\r\n" makes 8, five
    // more spaces make 13, and so on. The blanks therefore include line ends at changing
    // positions.
    std::string pad;
    while (static_cast<int>(pad.size()) < TextFile::BUFFER_BYTES + offset)
        pad += (pad.size() % 7 == 6) ? "\r\n" : " ";
    // The loop can overshoot by one when its last piece is "\r\n", so this cuts the string to the
    // exact length. That may leave a lone "\r" at the end, which the number read skips too.
    pad.resize(static_cast<size_t>(TextFile::BUFFER_BYTES + offset), ' ');
    return pad;
}

// Uses lstat, so a link reports its own mode and not its target's. A name that cannot be examined
// gives 0, which no caller expects.
mode_t perm_bits(const char* name) {
    struct stat st = {};
    if (::lstat(name, &st) != 0) return 0;
    // 07777 removes the file type but keeps the set-ID and sticky bits, so a special bit left
    // behind shows up in a comparison.
    return st.st_mode & 07777;
}

TEST(TextFileReadInt, TableOfInputs) {
    // A number is the whole run up to a blank, a line end or code 26, and one bad character spoils
    // all of it: "7,9" is an error, while "7 9" gives 7 and leaves " 9". Hex may fill all 32 bits,
    // so "$FFFFFFFF" is -1 but "$100000000" is too large. Data that ends before any number starts
    // gives 0 without an error.
    const std::vector<ReadIntCase> cases = {
        {" \t\r\n\x01\x1f\r\n\r\n  42 rest\r\n", 0, 42, " rest", false},
        {"\n\n\n-17\r\n", 0, -17, "", false},
        {"$ff", 0, 255, "", true},
        {"$FF\r\nnext", 0, 255, "", false},
        {"$FFFFFFFF", 0, -1, "", true},
        {"-$10", 0, -16, "", true},
        {"+$7f", 0, 127, "", true},
        {"-$80000000", 0, INT32_MIN, "", true},
        {"$100000000", IO_INVALID_NUMBER, 0, "", true},
        {"+5", 0, 5, "", true},
        {"-5", 0, -5, "", true},
        {"2147483647", 0, INT32_MAX, "", true},
        {"-2147483648", 0, INT32_MIN, "", true},
        {"000000000000000000000000042", 0, 42, "", true},
        {"2147483648", IO_INVALID_NUMBER, 0, "", true},
        {"-2147483649", IO_INVALID_NUMBER, 0, "", true},
        {"99999999999999999999", IO_INVALID_NUMBER, 0, "", true},
        {"-", IO_INVALID_NUMBER, 0, "", true},
        {"+", IO_INVALID_NUMBER, 0, "", true},
        {"$", IO_INVALID_NUMBER, 0, "", true},
        {"-$", IO_INVALID_NUMBER, 0, "", true},
        {"--5", IO_INVALID_NUMBER, 0, "", true},
        {"$-5", IO_INVALID_NUMBER, 0, "", true},
        {"5$", IO_INVALID_NUMBER, 0, "", true},
        {"$fg", IO_INVALID_NUMBER, 0, "", true},
        {"12ab\r\nnext", IO_INVALID_NUMBER, 0, "", false},
        {"ff", IO_INVALID_NUMBER, 0, "", true},
        {"7,9", IO_INVALID_NUMBER, 0, "", true},
        {"7 9", 0, 7, " 9", true},
        {"12\x1a"
         "34",
         0, 12, "", true},
        {"  \r\n\x1a"
         "5",
         0, 0, "", true},
        {"", 0, 0, "", true},
        {"\r\n \t\r\n", 0, 0, "", true},
        // Too large whatever its low bits: 2^64 + 5 and 2^32 + 5, in decimal and hex.
        {"18446744073709551621", IO_INVALID_NUMBER, 0, "", true},
        {"-18446744073709551621", IO_INVALID_NUMBER, 0, "", true},
        {"4294967301", IO_INVALID_NUMBER, 0, "", true},
        {"$10000000000000005", IO_INVALID_NUMBER, 0, "", true},
        {"$100000005", IO_INVALID_NUMBER, 0, "", true},
        // Code 26 ends the data before a number, ends a run, and leaves a sign alone.
        {"\x1a"
         "abc",
         0, 0, "", true},
        {"-\x1a"
         "5",
         IO_INVALID_NUMBER, 0, "", true},
        {"$\x1a"
         "f",
         IO_INVALID_NUMBER, 0, "", true},
        {"5\x1a"
         "z",
         0, 5, "", true},
        // Across the edge of the reader's block: blanks up to it, then 26 or a number.
        {blanks_to_block_edge(0) + "\x1a"
                                   "7",
         0, 0, "", true},
        {blanks_to_block_edge(1) + "\x1a"
                                   "7",
         0, 0, "", true},
        {blanks_to_block_edge(-2) + "12345 x", 0, 12345, " x", true},
        {blanks_to_block_edge(-3) + "12\x1a"
                                    "34",
         0, 12, "", true},
        {blanks_to_block_edge(-4) + "12345678901", IO_INVALID_NUMBER, 0, "", true},
        {long_digits(10000), IO_INVALID_NUMBER, 0, "", true},
        {long_digits(1000000) + " 8", IO_INVALID_NUMBER, 0, " 8", true},
    };
    TempDir dir;
    for (const ReadIntCase& c : cases) {
        // Cut to 40 characters because a row can hold a million digits.
        SCOPED_TRACE(c.bytes.substr(0, 40));
        write_file("n.dat", c.bytes);
        TextFile f;
        ASSERT_EQ(text_reset(f, "n.dat"), 0);
        // No row expects 777, so a read that fails but still stores something, even 0, is noticed.
        Int32 value = 777;
        EXPECT_EQ(text_read_int(f, value), c.code);
        EXPECT_EQ(static_cast<int32_t>(value), c.code == 0 ? c.value : 777);
        Str255 line;
        // Nothing is skipped in between, so this line starts exactly where the number read
        // stopped. For "12ab\r\nnext" it is empty: the bad run is used up and the line end is
        // still ahead.
        EXPECT_EQ(text_read_line(f, line), 0);
        EXPECT_EQ(line.view(), c.next_line);
        bool at_end = false;
        EXPECT_EQ(text_eof(f, at_end), 0);
        EXPECT_EQ(at_end, c.eof_after);
        EXPECT_EQ(text_close(f), 0);
    }
}

// Each step: "L:text" reads a line and expects text, "S" skips a line, "E:1"/"E:0" tests
// the end of the file.
struct LineCase {
    std::string bytes;
    std::vector<std::string> steps;
};

TEST(TextFileLines, TableOfInputs) {
    const std::string x300(300, 'x');
    // A line read stops in front of the line end and only a skip passes it, so two reads in a row
    // do not advance to the next line. "\r" ends a line with or without "\n" after it, while a
    // "\n" on its own is ordinary text. A string takes 255 characters, so 300 come back as 255 and
    // then 45.
    const std::vector<LineCase> cases = {
        {"ab\r\ncd\r\n", {"E:0", "L:ab", "S", "L:cd", "S", "E:1", "L:"}},
        {"ab\rcd\r", {"L:ab", "S", "L:cd", "S", "E:1"}},
        {"ab\ncd\n", {"L:ab\ncd\n", "S", "E:1"}},
        {"ab\r\r\ncd", {"L:ab", "S", "L:", "S", "L:cd", "E:1", "S", "E:1"}},
        {"\r\n\nz", {"S", "L:\nz"}},
        {x300 + "\r\nz", {"L:" + x300.substr(0, 255), "L:" + x300.substr(255), "S", "L:z"}},
        {x300 + "\r\nz", {"L:" + x300.substr(0, 255), "S", "L:z", "E:1"}},
        {"ab\x1a"
         "cd\r\n",
         {"L:ab", "E:1", "S", "E:1", "L:"}},
        {"ab\r\n\x1a", {"L:ab", "S", "E:1", "L:"}},
        // A skip stops at code 26 as a read does: nothing behind it is reached.
        {"ab\x1a"
         "cd\r\nef",
         {"S", "E:1", "L:", "S", "L:"}},
        {"", {"E:1", "L:", "S", "E:1"}},
    };
    TempDir dir;
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        write_file("l.dat", c.bytes);
        TextFile f;
        ASSERT_EQ(text_reset(f, "l.dat"), 0);
        for (const std::string& step : c.steps) {
            SCOPED_TRACE(step.substr(0, 10));
            if (step[0] == 'L') {
                // Filled beforehand so that a step expecting an empty line proves that the read
                // cleared the old text.
                Str255 line = "junk";
                EXPECT_EQ(text_read_line(f, line), 0);
                EXPECT_EQ(line.view(), step.substr(2));
            } else if (step[0] == 'S') {
                // Must succeed at the end of the data too, where there is nothing left to skip.
                EXPECT_EQ(text_skip_line(f), 0);
            } else {
                bool at_end = false;
                EXPECT_EQ(text_eof(f, at_end), 0);
                EXPECT_EQ(at_end, step == "E:1");
            }
        }
        EXPECT_EQ(text_close(f), 0);
    }
}

TEST(TextFileWrite, NumbersAndLineEnds) {
    TempDir dir;
    TextFile f;
    ASSERT_EQ(text_rewrite(f, "kavrin.tmp"), 0);
    for (int32_t v : {3, 0, 0}) {
        ASSERT_EQ(text_write_int(f, v), 0);
        ASSERT_EQ(text_write_line_end(f), 0);
    }
    ASSERT_EQ(text_close(f), 0);
    EXPECT_EQ(read_file("kavrin.tmp"), std::string("3\r\n0\r\n0\r\n"));

    // Reuses the same TextFile after its close, on a file that already has content. The exact
    // comparison below shows that nothing of the first round remains.
    ASSERT_EQ(text_rewrite(f, "kavrin.tmp"), 0);
    // The lowest value has no positive counterpart in 32 bits, so conversion code that simply
    // negates its argument would fail here.
    ASSERT_EQ(text_write_int(f, INT32_MIN), 0);
    ASSERT_EQ(text_write_char(f, ' '), 0);
    ASSERT_EQ(text_write_int(f, INT32_MAX), 0);
    ASSERT_EQ(text_write_char(f, ' '), 0);
    ASSERT_EQ(text_write_int(f, -40), 0);
    // A code above 127 must come out as one raw byte, with no conversion to a multi-byte encoding.
    ASSERT_EQ(text_write_char(f, 0xB0), 0);
    ASSERT_EQ(text_close(f), 0);
    EXPECT_EQ(read_file("kavrin.tmp"), std::string("-2147483648 2147483647 -40\xB0"));
}

// Far more than one buffer each way, so every refill and flush boundary is crossed.
TEST(TextFileWrite, ManyNumbersRoundTrip) {
    TempDir dir;
    TextFile f;
    ASSERT_EQ(text_rewrite(f, "many.dat"), 0);
    for (int32_t i = 0; i < 20000; ++i) {
        // Runs from -50000000 up to 108372081 without overflow. The sign changes between i = 6313
        // (-7353) and i = 6314 (566), so the lengths vary and numbers meet the buffer edges at
        // different offsets.
        ASSERT_EQ(text_write_int(f, i * 7919 - 50000000), 0);
        ASSERT_EQ(text_write_line_end(f), 0);
    }
    ASSERT_EQ(text_close(f), 0);
    ASSERT_EQ(text_reset(f, "many.dat"), 0);
    for (int32_t i = 0; i < 20000; ++i) {
        Int32 v = 0;
        // No skip is needed between numbers, since each read passes the previous line end as a
        // blank.
        ASSERT_EQ(text_read_int(f, v), 0);
        ASSERT_EQ(static_cast<int32_t>(v), i * 7919 - 50000000) << i;
    }
    bool at_end = false;
    EXPECT_EQ(text_eof(f, at_end), 0);
    EXPECT_FALSE(at_end);  // the last line end is still unread
    EXPECT_EQ(text_skip_line(f), 0);
    EXPECT_EQ(text_eof(f, at_end), 0);
    EXPECT_TRUE(at_end);
    EXPECT_EQ(text_close(f), 0);
}

TEST(TextFileModes, WrongDirectionAndClosedFiles) {
    TempDir dir;
    write_file("r.dat", "1\r\n");
    TextFile closed;
    TextFile reading;
    TextFile writing;
    ASSERT_EQ(text_reset(reading, "r.dat"), 0);
    ASSERT_EQ(text_rewrite(writing, "w.dat"), 0);
    Int32 v = 0;
    Str255 line;
    bool at_end = false;

    // A TextFile that was never opened reports "not open" for reads, writes and close alike, ahead
    // of any complaint about direction.
    EXPECT_EQ(text_close(closed), IO_FILE_NOT_OPEN);
    EXPECT_EQ(text_read_int(closed, v), IO_FILE_NOT_OPEN);
    EXPECT_EQ(text_read_line(closed, line), IO_FILE_NOT_OPEN);
    EXPECT_EQ(text_eof(closed, at_end), IO_FILE_NOT_OPEN);
    EXPECT_EQ(text_write_char(closed, 'a'), IO_FILE_NOT_OPEN);

    EXPECT_EQ(text_write_int(reading, 5), IO_NOT_FOR_OUTPUT);
    EXPECT_EQ(text_write_line_end(reading), IO_NOT_FOR_OUTPUT);
    EXPECT_EQ(text_read_int(writing, v), IO_NOT_FOR_INPUT);
    EXPECT_EQ(text_skip_line(writing), IO_NOT_FOR_INPUT);
    EXPECT_EQ(text_eof(writing, at_end), IO_NOT_FOR_INPUT);

    EXPECT_EQ(text_close(reading), 0);
    EXPECT_EQ(text_close(reading), IO_FILE_NOT_OPEN);
    EXPECT_EQ(text_close(writing), 0);
    // Before the close the same kind of call gave IO_NOT_FOR_INPUT. Closing must forget the
    // direction, so now only "not open" is right.
    EXPECT_EQ(text_read_line(writing, line), IO_FILE_NOT_OPEN);
}

TEST(TextFileOpen, RefusedNames) {
    TempDir dir;
    fs::create_directory("sub");
    write_file("plain", "x");
    ASSERT_EQ(::mkfifo("pipe", 0666), 0);
    TextFile f;
    EXPECT_EQ(text_reset(f, "missing.dat"), IO_FILE_NOT_FOUND);
    EXPECT_EQ(text_reset(f, "sub"), IO_ACCESS_DENIED);
    EXPECT_EQ(text_reset(f, "pipe"), IO_ACCESS_DENIED);  // no writer: a blocking open would hang
    // Here a regular file stands where a directory is needed, which the system reports differently
    // from a missing name. A missing directory, as in "nodir/x" below, looks like a missing file.
    EXPECT_EQ(text_reset(f, "plain/x"), IO_PATH_NOT_FOUND);
    // A device is refused at opening, as this one would supply zeros without end.
    EXPECT_EQ(text_reset(f, "/dev/zero"), IO_ACCESS_DENIED);
    EXPECT_EQ(text_rewrite(f, "sub"), IO_ACCESS_DENIED);
    EXPECT_EQ(text_rewrite(f, "nodir/x"), IO_FILE_NOT_FOUND);
    EXPECT_EQ(text_erase("sub"), IO_ACCESS_DENIED);
    EXPECT_EQ(text_erase("missing.dat"), IO_FILE_NOT_FOUND);
    EXPECT_TRUE(fs::is_directory("sub"));
    // One TextFile went through every failed open above, and none of them may leave it looking
    // open.
    EXPECT_EQ(f.mode, TextFile::Mode::CLOSED);
}

// Reading goes through a link to its target, unlike rewriting and replacing, which act on the
// link's own name.
TEST(TextFileOpen, ResetFollowsLinkToRegularFile) {
    TempDir dir;
    write_file("real.dat", "  120 zdar\r\n99\r\n");
    fs::create_symlink("real.dat", "score.dat");
    TextFile f;
    ASSERT_EQ(text_reset(f, "score.dat"), 0);
    Int32 v = 0;
    EXPECT_EQ(text_read_int(f, v), 0);
    EXPECT_EQ(static_cast<int32_t>(v), 120);
    EXPECT_EQ(text_close(f), 0);
}

TEST(TextFileOpen, EraseRemovesTheFile) {
    TempDir dir;
    write_file("kavrin.tmp", "1");
    EXPECT_EQ(text_erase("kavrin.tmp"), 0);
    EXPECT_FALSE(file_exists("kavrin.tmp"));
}

TEST(TextFileRewrite, PlantedLinkIsRemovedNotFollowed) {
    TempDir dir;
    write_file("victim", "keep");
    fs::create_symlink("victim", "kavrin.tmp");
    TextFile f;
    // Opening through the link would empty "victim" at once, so the link has to go before the new
    // file is created.
    ASSERT_EQ(text_rewrite(f, "kavrin.tmp"), 0);
    ASSERT_EQ(text_write_int(f, 60), 0);
    ASSERT_EQ(text_close(f), 0);
    EXPECT_EQ(read_file("victim"), "keep");
    EXPECT_TRUE(is_regular_not_link("kavrin.tmp"));
    EXPECT_EQ(read_file("kavrin.tmp"), "60");
}

TEST(TextFileReplace, OldContentUntilCloseThenNew) {
    TempDir dir;
    write_file("score.dat", "  120 zdar\r\n99");
    // Differs from the 0644 that a new file would get under the common mask, so the check at the
    // end can tell kept bits from default ones.
    ASSERT_EQ(::chmod("score.dat", 0640), 0);
    TextFile f;
    DirLock lock;
    ASSERT_EQ(replace(f, lock), 0);
    ASSERT_EQ(text_write_int(f, 121), 0);
    // Until the close, anyone who opens the record still reads the complete old text. The new text
    // exists only apart from it.
    EXPECT_EQ(read_file("score.dat"), "  120 zdar\r\n99");
    ASSERT_EQ(text_close(f), 0);
    EXPECT_EQ(read_file("score.dat"), "121");
    EXPECT_EQ(perm_bits("score.dat"), 0640u);
    EXPECT_TRUE(no_temp_file());
}

TEST(TextFileReplace, MissingFileIsCreated) {
    TempDir dir;
    // The mode of a new file depends on the process-wide mask, so it is fixed for this test: 0666
    // without 022 gives the 0644 expected below. The old mask is put back for the tests that
    // follow.
    mode_t old_mask = ::umask(022);
    TextFile f;
    DirLock lock;
    ASSERT_EQ(replace(f, lock), 0);
    ASSERT_EQ(text_write_char(f, '0'), 0);
    ASSERT_EQ(text_close(f), 0);
    ::umask(old_mask);
    EXPECT_EQ(read_file("score.dat"), "0");
    EXPECT_EQ(perm_bits("score.dat"), 0644u);
}

TEST(TextFileReplace, LinkIsReplacedAsName) {
    TempDir dir;
    write_file("real.dat", "50");
    fs::create_symlink("real.dat", "score.dat");
    TextFile f;
    DirLock lock;
    ASSERT_EQ(replace(f, lock), 0);
    ASSERT_EQ(text_write_int(f, 51), 0);
    ASSERT_EQ(text_close(f), 0);
    // The link gives way to a regular file, and the file it pointed to keeps its content.
    EXPECT_EQ(read_file("real.dat"), "50");
    EXPECT_TRUE(is_regular_not_link("score.dat"));
    EXPECT_EQ(read_file("score.dat"), "51");
}

// Under the lock no live copy has a temporary file, so whatever the next holder finds
// under "score.dat.tmp" is a dead copy's (or planted): removed as a name, never followed,
// and the lock file is never written to note anything.
TEST(TextFileReplace, LeftoverTempIsRemovedAsAName) {
    struct Case {
        const char* name;
        void (*plant)();
    };
    const Case cases[] = {
        {"a dead copy's half-written file", [] { write_file("score.dat.tmp", "1"); }},
        {"a link to a file", [] { fs::create_symlink("victim", "score.dat.tmp"); }},
        {"a dangling link", [] { fs::create_symlink("nowhere", "score.dat.tmp"); }},
        {"another user's read-only file",
         [] {
             write_file("score.dat.tmp", "99999");
             // Removing a name needs write permission on the directory, not on the file, so a
             // read-only leftover must not block the replacement.
             ASSERT_EQ(::chmod("score.dat.tmp", 0444), 0);
             // Only root can give a file away; for anyone else it stays their own.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown("score.dat.tmp", 65534, 65534), 0);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file("score.dat", "7");
        write_file("victim", "keep");
        c.plant();
        TextFile f;
        DirLock lock;
        ASSERT_EQ(replace(f, lock), 0);
        // The name is in use again, now by the new temporary file. It must be a real file before
        // anything is written, or the output would land in the link's target.
        EXPECT_TRUE(is_regular_not_link("score.dat.tmp"));
        EXPECT_EQ(fs::file_size("score.dat.tmp"), 0u) << "created afresh";
        ASSERT_EQ(text_write_int(f, 8), 0);
        ASSERT_EQ(text_close(f), 0);
        EXPECT_EQ(read_file("score.dat"), "8");
        EXPECT_EQ(read_file("victim"), "keep");
        // Creating through the dangling link would have made this file.
        EXPECT_FALSE(file_exists("nowhere"));
        EXPECT_TRUE(no_temp_file());
        EXPECT_EQ(fs::file_size("score.dat.lock"), 0u);
    }
}

// A link under the record's name may lead to a set-user-ID program: its permission bits
// are kept, the special bits never.
TEST(TextFileReplace, SpecialModeBitsAreDropped) {
    for (mode_t mode : {mode_t{04755}, mode_t{02750}, mode_t{01777}, mode_t{07644}}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        write_file("target", "5");
        ASSERT_EQ(::chmod("target", mode), 0);
        // The mode has to come from the target, because the link is what lies under the record's
        // name. With 04755 on the target the new record gets 0755, and with 01777 it gets 0777,
        // whatever the process mask would remove.
        fs::create_symlink("target", "score.dat");
        TextFile f;
        DirLock lock;
        ASSERT_EQ(replace(f, lock), 0);
        ASSERT_EQ(text_write_int(f, 6), 0);
        ASSERT_EQ(text_close(f), 0);
        EXPECT_EQ(perm_bits("score.dat"), mode & 0777);
        // The target keeps its special bits too: only the new file goes without them.
        EXPECT_EQ(perm_bits("target"), mode);
    }
}

TEST(TextFileReplace, NeedsTheLockOnTheSameName) {
    TempDir dir;
    TextFile f;
    DirLock none;
    EXPECT_EQ(text_rewrite_replace(f, "score.dat", none), IO_ACCESS_DENIED);
    DirLock other;
    // This lock is really held, but for another name, so being locked is not enough: the name has
    // to match as well.
    ASSERT_EQ(dir_lock(other, "other.dat"), 0);
    EXPECT_EQ(text_rewrite_replace(f, "score.dat", other), IO_ACCESS_DENIED);
    // The refusal comes before anything is created, so neither the record nor a temporary file
    // appears.
    EXPECT_FALSE(file_exists("score.dat"));
    EXPECT_TRUE(no_temp_file());
}

TEST(TextFileReplace, DirectoryAsNameIsRefused) {
    TempDir dir;
    fs::create_directory("score.dat");
    TextFile f;
    DirLock lock;
    EXPECT_EQ(replace(f, lock), IO_ACCESS_DENIED);
    EXPECT_EQ(f.mode, TextFile::Mode::CLOSED);
    EXPECT_TRUE(no_temp_file());
}

// The permission check must hold for an ordinary user; root would pass it, so as root the
// attempt runs in a child that has become nobody.
TEST(TextFileReplace, WriteProtectedRecordFailsAndStays) {
    TempDir dir;
    write_file("score.dat", "120");
    ASSERT_EQ(::chmod("score.dat", 0444), 0);
    // The directory is opened to everyone so that the record's own mode is the only reason left to
    // refuse. Renaming over a read-only file needs no write permission on that file, so the
    // replace code has to check for it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    bool as_root = ::geteuid() == 0;
    int code = in_child([as_root] {
        // The group is changed first, because a process that has given up root can no longer
        // change it.
        if (as_root &&
            (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) {
            return 99;
        }
        TextFile f;
        DirLock lock;
        return replace(f, lock);
    });
    EXPECT_EQ(code, IO_ACCESS_DENIED);
    EXPECT_EQ(read_file("score.dat"), "120");
    EXPECT_TRUE(no_temp_file());
}

// A full disk at the last moment: the size limit makes the writes fail with EFBIG.
TEST(TextFileReplace, FailedWriteLeavesOldContent) {
    TempDir dir;
    write_file("score.dat", "120");
    // The ignored signal and the size limit apply to a whole process, so they are set in a child
    // and end with it. Without ignoring SIGXFSZ, the first write over the limit would kill the
    // child instead of returning an error.
    int code = in_child([] {
        ::signal(SIGXFSZ, SIG_IGN);
        // In bytes: eleven of the nine-digit numbers make 99 and fit, the twelfth does not.
        struct rlimit limit = {100, 100};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 99;
        TextFile f;
        DirLock lock;
        int c = replace(f, lock);
        if (c != 0) return 98;
        for (int i = 0; i < 1000 && c == 0; ++i) c = text_write_int(f, 123456789);
        // Closed even after a failed write, since the temporary file must be gone afterwards. With
        // buffered output the error may also appear only here, so the first code that is not 0 is
        // the one returned.
        int closed = text_close(f);
        return c != 0 ? c : closed;
    });
    EXPECT_EQ(code, IO_DISK_WRITE);
    EXPECT_EQ(read_file("score.dat"), "120");
    EXPECT_TRUE(no_temp_file());
}

// A huge file of zeros holds no number; reading must get through it to the end.
TEST(TextFileReadInt, HugeSparseFileOfZeros) {
    TempDir dir;
    int fd = ::open("logo.dat", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length to 1 GiB without writing data, so the file takes almost no disk space and
    // reads as zero bytes, which count as blanks.
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    ::close(fd);
    TextFile f;
    ASSERT_EQ(text_reset(f, "logo.dat"), 0);
    // Starts at 5 so that the 0 expected below must have been stored by the read.
    Int32 v = 5;
    EXPECT_EQ(text_read_int(f, v), 0);
    EXPECT_EQ(static_cast<int32_t>(v), 0);
    bool at_end = false;
    EXPECT_EQ(text_eof(f, at_end), 0);
    EXPECT_TRUE(at_end);
    EXPECT_EQ(text_close(f), 0);
}

// A plain function, so it fits the `body` pointer in the test below directly and can also be
// called from the signal case.
void read_huge_logo() {
    TextFile f;
    io_check(text_reset(f, "logo.dat"), "test");
    Int32 v = 0;
    io_check(text_read_int(f, v), "test");
}

// A reader going through a huge file acts on a stop request (a signal's, or the window's
// close among the device's events) long before the file ends.
TEST(TextFileReadInt, StopRequestEndsAHugeRead) {
    TempDir dir;
    write_file("logo.dat", "");
    // 32 GiB, sparse like the file above but far too long to read to the end within the time
    // allowed.
    ASSERT_EQ(::truncate("logo.dat", off_t{32} << 30), 0);
    struct Case {
        const char* name;
        void (*body)();
        bool device_stop;
    };
    const Case cases[] = {
        {"signal",
         [] {
             // Raised before the read begins, so the read finds the request already pending.
             request_stop_from_signal();
             read_huge_logo();
         },
         false},
        {"window closed", read_huge_logo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDevice dev;
        // The close event is due at scripted time 0, so only a reader that looks at the device's
        // events while it works will notice it.
        if (c.device_stop) dev.stop_at(0);
        testing::internal::CaptureStdout();
        // Measured on the real clock, because the scripted one says nothing about how long the
        // reading took.
        const auto start = std::chrono::steady_clock::now();
        const int status = run_scripted(dev, c.body);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string out = testing::internal::GetCapturedStdout();
        // The device is local to this pass of the loop, so the global pointer is cleared before it
        // is destroyed.
        set_device(nullptr);
        // Both kinds of stop must end the same way, with this status and the same "^C" line.
        EXPECT_EQ(status, 255);
        EXPECT_EQ(out, "^C\n");
        // The whole file takes half a minute and more; a stop acted on takes a blink.
        EXPECT_LT(seconds, 10.0);
    }
}

}  // namespace
