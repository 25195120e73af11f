// The logo screen: what a logo file puts on the text console, and its failures.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/flow.h"
#include "game/game_state.h"
#include "game/logo.h"
#include "platform/console.h"
#include "platform/devices/scripted/scripted_device.h"
#include "platform/machine/machine.h"
#include "tests/support/test_support.h"

namespace {

using Cell = std::pair<int, int>;  // column, row, counted from 1

// Collects the positions of character 176, the one the logo is drawn with, and turns the
// zero-based array indices into console coordinates.
std::set<Cell> light_shade_cells() {
    std::set<Cell> cells;
    for (int row = 0; row < TEXT_ROWS; ++row) {
        for (int col = 0; col < TEXT_COLS; ++col) {
            if (machine().text[row][col].ch == 176) cells.insert({col + 1, row + 1});
        }
    }
    return cells;
}

// The logo screen alone, left with a key at 10 ms.
int run_logo(ScriptedDevice& dev) {
    // Comes before the run because logo_cells, logo_index and the screen are global and would
    // carry over from the previous case.
    reset_program_state();
    dev.key_at(10, ' ');
    // The result is the exit status: 0 if show_logo returns and halt(0) is reached, otherwise the
    // status with which the program ended inside show_logo.
    return run_scripted(dev, [] {
        show_logo();
        halt(0);
    });
}

// Ends each number with CR LF, since a lone LF does not end a line for the reader under test.
std::string lines(const std::vector<int>& values) {
    std::string s;
    for (int v : values) s += std::to_string(v) + "\r\n";
    return s;
}

// Both end columns are included.
std::set<Cell> row_of(int first_col, int last_col, int row) {
    std::set<Cell> cells;
    for (int col = first_col; col <= last_col; ++col) cells.insert({col, row});
    return cells;
}

}  // namespace

// A file holds up to twenty values, read as ten pairs of column and row. Each pair places one
// cell, but a pair with a 0 in it, which is also what missing values become, does not move the
// cursor, so its cell follows the previous one. That is why the single pair 10, 5 gives ten cells
// in columns 10 to 19 of row 5, and an empty file gives ten from the top left corner.
TEST(Logo, FilesAndTheCellsTheyDraw) {
    struct Case {
        const char* name;
        std::string file;
        std::set<Cell> drawn;
        std::vector<uint8_t> stored;  // logo_cells from the start, the rest zero
    };
    std::vector<int> every_second;
    std::set<Cell> every_second_drawn;
    for (int k = 1; k <= 10; ++k) {
        // Produces 1, 1, 3, 1 and so on up to 19, 1: ten separate cells in row 1 with gaps between
        // them, so each pair must really position its own cell.
        every_second.push_back(2 * k - 1);
        every_second.push_back(1);
        every_second_drawn.insert({2 * k - 1, 1});
    }
    std::vector<uint8_t> every_second_stored(every_second.begin(), every_second.end());
    // Nine cells go to row 1 and the tenth to column 80 of row 25. Writing there scrolls the
    // screen by one line, which drops row 1 and lifts the last cell to row 24.
    std::set<Cell> last_at_bottom_right = {{80, 24}};  // everything above scrolled off

    const std::vector<Case> cases = {
        {"every second column", lines(every_second), every_second_drawn, every_second_stored},
        {"one pair, the rest behind it", "10\r\n5\r\n", row_of(10, 19, 5), {10, 5}},
        {"empty file", "", row_of(1, 10, 1), {}},
        {"odd count: row 0 keeps the cell in line",
         "10\r\n5\r\n20\r\n",
         row_of(10, 19, 5),
         {10, 5, 20, 0}},
        {"low 8 bits: 300 is 44, -1 is 255",
         "300\r\n2\r\n-1\r\n3\r\n",
         row_of(44, 53, 2),
         {44, 2, 255, 3}},
        {"rest of the line ignored", "7 9\r\n4\r\n", row_of(7, 16, 4), {7, 4}},
        {"LF alone ends no line", "5\n6\n7\n8\n", row_of(1, 10, 1), {5, 0}},
        {"blank lines and tabs before a number",
         "\r\n\t 12\r\n\r\n  3\r\n",
         row_of(12, 21, 3),
         {12, 3}},
        {"hex number", "$10\r\n$2\r\n", row_of(16, 25, 2), {16, 2}},
        {"more than twenty values: the rest not read", lines(every_second) + "7,9\r\nx\r\n",
         every_second_drawn, every_second_stored},
        {"column 80 wraps the next cell",
         "80\r\n3\r\n",
         [] {
             // The first cell fills column 80 of row 3 and the cursor wraps, so the other nine
             // start row 4.
             std::set<Cell> c = row_of(1, 9, 4);
             c.insert({80, 3});
             return c;
         }(),
         {80, 3}},
        {"column 80 of row 25 scrolls",
         lines({1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 80, 25}),
         last_at_bottom_right,
         {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 80, 25}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file("logo.dat", c.file);
        ScriptedDevice dev;

        // A run that failed leaves nothing worth comparing, so the test stops here.
        ASSERT_EQ(run_logo(dev), 0);
        EXPECT_EQ(light_shade_cells(), c.drawn);
        for (const Cell& cell : c.drawn) {
            const TextCell& t = machine().text[cell.second - 1][cell.first - 1];
            EXPECT_EQ(t.fg, 12);
            EXPECT_EQ(t.bg, 4);
        }
        std::vector<uint8_t> stored = c.stored;
        // Values the file did not supply must read as zero, and the index ends at 20 however short
        // the file was.
        stored.resize(20, 0);
        EXPECT_EQ(std::vector<uint8_t>(std::begin(logo_cells), std::end(logo_cells)), stored);
        EXPECT_EQ(logo_index, 20);
        // Light red on red stays in force for whatever the console writes next.
        EXPECT_EQ(machine().text_fg, 12);
        EXPECT_EQ(machine().text_bg, 4);
        // The rest of the screen was cleared to black.
        EXPECT_EQ(machine().text[12][70].bg, 0);
    }
}

TEST(Logo, MalformedNumberIsRuntimeError106) {
    // A comma does not end a number as a blank does, letters are no number, and a sign needs
    // digits after it. The second file fails on its second value, after a good first one.
    for (const char* file : {"7,9\r\n", "10\r\nabc\r\n", "-\r\n"}) {
        SCOPED_TRACE(file);
        TempDir dir;
        write_file("logo.dat", file);
        ScriptedDevice dev;

        // The message goes to standard output, so the capture has to begin before the run.
        testing::internal::CaptureStdout();
        const int status = run_logo(dev);
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_EQ(status, 106);
        EXPECT_NE(out.find("Runtime error 106"), std::string::npos) << out;
        EXPECT_TRUE(light_shade_cells().empty());
    }
}

TEST(Logo, MissingFileIsReportedInGreenOnTheSecondRow) {
    TempDir dir;
    ScriptedDevice dev;
    const std::string message = "Nelze pracovat se souborem LOGO.DAT";

    testing::internal::CaptureStdout();
    const int status = run_logo(dev);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(status, 1);
    // The first row stays blank; the message begins in the first column of the second.
    for (int col = 0; col < TEXT_COLS; ++col) EXPECT_EQ(machine().text[0][col].ch, ' ');
    for (size_t col = 0; col < message.size(); ++col) {
        EXPECT_EQ(machine().text[1][col].ch, static_cast<uint8_t>(message[col]));
        EXPECT_EQ(machine().text[1][col].fg, 2);
        EXPECT_EQ(machine().text[1][col].bg, 0);
    }
    // The green was for the message alone: the console is back to light grey on black afterwards.
    EXPECT_EQ(machine().text_fg, 7);
    EXPECT_EQ(machine().text_bg, 0);
    EXPECT_NE(out.find(message), std::string::npos);
}

// The name exists here, so a check for existence alone would not be enough to report the error.
TEST(Logo, DirectoryInPlaceOfTheFileIsReportedLikeAMissingOne) {
    TempDir dir;
    std::filesystem::create_directory("logo.dat");
    ScriptedDevice dev;
    EXPECT_EQ(run_logo(dev), 1);
}

// The key that leaves the logo screen is still there for whatever reads keys next.
TEST(Logo, KeyThatEndsTheScreenStaysPending) {
    TempDir dir;
    write_file("logo.dat", "10\r\n5\r\n");
    ScriptedDevice dev;
    reset_program_state();
    // Uses its own run instead of run_logo, with a key other than the space, so that the key can
    // be recognised afterwards.
    dev.key_at(10, 'z');
    const int status = run_scripted(dev, [] {
        show_logo();
        // Status 3 stands for a key that was swallowed or changed. Asking keypressed first keeps
        // readkey from being called with nothing pending.
        halt(keypressed() && readkey() == 'z' ? 0 : 3);
    });
    EXPECT_EQ(status, 0);
}

TEST(Logo, ShippedFileShowsTenCellsWellInside) {
    TempDir dir;
    write_file("logo.dat", read_file(std::string(STRELNICE_SOURCE_DIR) + "/data/logo.dat"));
    ScriptedDevice dev;

    ASSERT_EQ(run_logo(dev), 0);
    const std::set<Cell> cells = light_shade_cells();
    // The cells are in a set, so ten of them means that no two pairs of the file fall on the same
    // place.
    EXPECT_EQ(cells.size(), 10u);
    for (const Cell& c : cells) {
        EXPECT_GE(c.first, 20);
        EXPECT_LE(c.first, 60);
        EXPECT_GE(c.second, 5);
        EXPECT_LE(c.second, 20);
    }
}
