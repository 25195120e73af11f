// The 8x8 font: blanks and solids, shade densities and tiling, legible distinct ASCII, the
// baseline, and box-drawing lines that meet their neighbours at the cell edges.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/machine/font8x8.h"

namespace {

// Bit 7 of a row byte is the leftmost column, so col 0 shifts by 7 and col 7 by 0: a row of 0x81
// has columns 0 and 7 set. Nothing here checks the arguments; callers must keep row and col in
// 0..7, by loop bounds, by wrapping with % 8 or by testing first.
bool pixel(int code, int row, int col) {
    return (FONT_8X8[code][row] >> (7 - col) & 1) != 0;
}

// Sums the set bits of the eight row bytes, so the result runs from 0 for a blank to 64 for a
// solid cell.
int pixel_count(int code) {
    int count = 0;
    for (uint8_t bits : FONT_8X8[code]) count += std::popcount(bits);
    return count;
}

// XOR leaves a 1 where exactly one of the two glyphs has a pixel. The operands are promoted to
// int, and std::popcount takes only unsigned types, hence the cast back to uint8_t.
int pixels_differing(int a, int b) {
    int count = 0;
    for (int row = 0; row < 8; ++row)
        count += std::popcount(uint8_t(FONT_8X8[a][row] ^ FONT_8X8[b][row]));
    return count;
}

// True when the glyph repeats with a period below the cell size both ways, so that cells
// laid side by side or stacked continue one pattern with no visible seam.
bool repeats_within_cell(int code) {
    // Compares the glyph with itself moved by (dr, dc), wrapping at the cell edge as a row or
    // column of identical cells would.
    auto shifted_equal = [code](int dr, int dc) {
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                if (pixel(code, r, c) != pixel(code, (r + dr) % 8, (c + dc) % 8)) return false;
        return true;
    };
    // Both directions must repeat. Blank and solid glyphs pass too, so this says nothing about
    // density, which the shade test checks by counting pixels.
    return (shifted_equal(0, 4) || shifted_equal(0, 2)) &&
           (shifted_equal(4, 0) || shifted_equal(2, 0));
}

}  // namespace

TEST(Font, BlanksAreEmptyAndFullBlockIsSolid) {
    for (int code : {0, 32, 255}) EXPECT_EQ(pixel_count(code), 0) << code;
    EXPECT_EQ(pixel_count(219), 64);
}

TEST(Font, HalfBlocksCoverExactlyTheirHalf) {
    struct Case {
        int code;
        int row_from, row_to, col_from, col_to;  // the set rectangle, inclusive
    };
    const Case cases[] = {
        {220, 4, 7, 0, 7}, {221, 0, 7, 0, 3}, {222, 0, 7, 4, 7}, {223, 0, 3, 0, 7}};
    for (const Case& c : cases)
        for (int r = 0; r < 8; ++r)
            for (int col = 0; col < 8; ++col) {
                // All 64 pixels are compared, so a hole inside the rectangle fails just as a stray
                // pixel outside it does.
                const bool inside =
                    r >= c.row_from && r <= c.row_to && col >= c.col_from && col <= c.col_to;
                EXPECT_EQ(pixel(c.code, r, col), inside)
                    << c.code << " at row " << r << " col " << col;
            }
}

TEST(Font, ShadesGetDarkerAndTileSeamlessly) {
    const int light = pixel_count(176), medium = pixel_count(177), dark = pixel_count(178);
    // The shades aim at a quarter, half and three quarters of 64 pixels; light may have 12 to 20
    // and dark 44 to 52, while medium must be exact.
    EXPECT_NEAR(light, 16, 4);
    EXPECT_EQ(medium, 32);
    EXPECT_NEAR(dark, 48, 4);
    EXPECT_LT(light, medium);
    EXPECT_LT(medium, dark);
    for (int code : {176, 177, 178}) EXPECT_TRUE(repeats_within_cell(code)) << code;
    // The light shade is spread out: no two of its pixels touch, not even across the seam
    // to the next cell.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            if (pixel(176, r, c)) {
                // Looking only right and down from every pixel still covers all side-by-side
                // pairs. Column 7 wraps to column 0, which stands for the next cell holding the
                // same character. Diagonal contact is allowed.
                EXPECT_FALSE(pixel(176, r, (c + 1) % 8)) << "row " << r << " col " << c;
                EXPECT_FALSE(pixel(176, (r + 1) % 8, c)) << "row " << r << " col " << c;
            }
}

TEST(Font, ShotMarkIsASolidShape) {
    // Drawn as a row of small marks on the status line, so it must read as a filled blob.
    EXPECT_GT(pixel_count(127), 64 / 3);
}

TEST(Font, PrintableAsciiGlyphsAreDrawnAndAllDifferent) {
    // Starts at 33 because the space is required to be blank. Starting b at a + 1 compares each
    // pair once and never a glyph with itself.
    for (int a = 33; a <= 126; ++a) {
        EXPECT_GT(pixel_count(a), 0) << "character " << a;
        for (int b = a + 1; b <= 126; ++b)
            EXPECT_GT(pixels_differing(a, b), 0) << a << " and " << b;
    }
}

TEST(Font, ConfusableCharactersDifferClearly) {
    const char pairs[][2] = {{'0', 'O'}, {'1', 'l'}, {'1', 'I'},
                             {'l', 'I'}, {'l', '|'}, {'I', '|'}};
    // Stricter than merely being different: one or two differing pixels are not enough for these
    // pairs.
    for (const auto& p : pairs)
        EXPECT_GE(pixels_differing(p[0], p[1]), 3) << p[0] << " and " << p[1];
}

TEST(Font, LettersAndDigitsSitOnTheBaseline) {
    const std::set<char> descenders = {'g', 'j', 'p', 'q', 'y'};
    std::vector<int> codes;
    for (int c = '0'; c <= '9'; ++c) codes.push_back(c);
    for (int c = 'A'; c <= 'Z'; ++c) codes.push_back(c);
    for (int c = 'a'; c <= 'z'; ++c) codes.push_back(c);
    for (int code : codes) {
        EXPECT_NE(FONT_8X8[code][6], 0) << char(code) << " reaches the baseline";
        // Works both ways: a listed descender must use row 7 and every other letter or digit must
        // leave it empty. Capital Q is not listed, so its tail may not go below row 6.
        EXPECT_EQ(FONT_8X8[code][7] != 0, descenders.count(char(code)) == 1)
            << char(code) << " row 7";
    }
}

namespace {

enum Line { kNone, kSingle, kDouble };

// The pixels a line leaves set on the cell edge it crosses: the fixed tracks every box
// glyph shares, which is what makes neighbouring cells join.
std::set<int> track(Line line) {
    switch (line) {
        case kSingle:
            return {3};
        case kDouble:
            return {2, 4};
        case kNone:
            break;
    }
    return {};
}

// The table below fills this by position, and all four directions share one type, so reordering
// the fields would still compile but change what each entry means.
struct BoxCase {
    int code;
    Line up, down, left, right;
};

const BoxCase kBoxCases[] = {
    {179, kSingle, kSingle, kNone, kNone},     {180, kSingle, kSingle, kSingle, kNone},
    {181, kSingle, kSingle, kDouble, kNone},   {182, kDouble, kDouble, kSingle, kNone},
    {183, kNone, kDouble, kSingle, kNone},     {184, kNone, kSingle, kDouble, kNone},
    {185, kDouble, kDouble, kDouble, kNone},   {186, kDouble, kDouble, kNone, kNone},
    {187, kNone, kDouble, kDouble, kNone},     {188, kDouble, kNone, kDouble, kNone},
    {189, kDouble, kNone, kSingle, kNone},     {190, kSingle, kNone, kDouble, kNone},
    {191, kNone, kSingle, kSingle, kNone},     {192, kSingle, kNone, kNone, kSingle},
    {193, kSingle, kNone, kSingle, kSingle},   {194, kNone, kSingle, kSingle, kSingle},
    {195, kSingle, kSingle, kNone, kSingle},   {196, kNone, kNone, kSingle, kSingle},
    {197, kSingle, kSingle, kSingle, kSingle}, {198, kSingle, kSingle, kNone, kDouble},
    {199, kDouble, kDouble, kNone, kSingle},   {200, kDouble, kNone, kNone, kDouble},
    {201, kNone, kDouble, kNone, kDouble},     {202, kDouble, kNone, kDouble, kDouble},
    {203, kNone, kDouble, kDouble, kDouble},   {204, kDouble, kDouble, kNone, kDouble},
    {205, kNone, kNone, kDouble, kDouble},     {206, kDouble, kDouble, kDouble, kDouble},
    {207, kSingle, kNone, kDouble, kDouble},   {208, kDouble, kNone, kSingle, kSingle},
    {209, kNone, kSingle, kDouble, kDouble},   {210, kNone, kDouble, kSingle, kSingle},
    {211, kDouble, kNone, kNone, kSingle},     {212, kSingle, kNone, kNone, kDouble},
    {213, kNone, kSingle, kNone, kDouble},     {214, kNone, kDouble, kNone, kSingle},
    {215, kDouble, kDouble, kSingle, kSingle}, {216, kSingle, kSingle, kDouble, kDouble},
    {217, kSingle, kNone, kSingle, kNone},     {218, kNone, kSingle, kNone, kSingle},
};

// Number of 4-connected groups of set pixels.
int stroke_count(int code) {
    bool seen[8][8] = {};
    int groups = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            if (!pixel(code, r, c) || seen[r][c]) continue;
            ++groups;
            std::vector<std::pair<int, int>> todo = {{r, c}};
            seen[r][c] = true;
            while (!todo.empty()) {
                const auto [y, x] = todo.back();
                todo.pop_back();
                const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (const auto& s : steps) {
                    const int ny = y + s[0], nx = x + s[1];
                    // The bounds tests must stay ahead of the array reads, which short-circuiting
                    // then skips for positions outside the cell.
                    if (ny < 0 || ny > 7 || nx < 0 || nx > 7 || seen[ny][nx] ||
                        !pixel(code, ny, nx))
                        continue;
                    // Marked when pushed rather than when popped, so no pixel enters the list
                    // twice.
                    seen[ny][nx] = true;
                    todo.push_back({ny, nx});
                }
            }
        }
    return groups;
}

}  // namespace

TEST(Font, BoxLinesReachExactlyTheirEdgesOnTheSharedTracks) {
    for (const BoxCase& box : kBoxCases) {
        // Collects every set pixel on each edge. For code 191 the expected sets are top {}, bottom
        // {3}, left {3} and right {}. A corner pixel lies on two edges as index 0 or 7, which no
        // track contains, so corners must stay clear.
        std::set<int> top, bottom, left, right;
        for (int i = 0; i < 8; ++i) {
            if (pixel(box.code, 0, i)) top.insert(i);
            if (pixel(box.code, 7, i)) bottom.insert(i);
            if (pixel(box.code, i, 0)) left.insert(i);
            if (pixel(box.code, i, 7)) right.insert(i);
        }
        EXPECT_EQ(top, track(box.up)) << box.code << " top edge";
        EXPECT_EQ(bottom, track(box.down)) << box.code << " bottom edge";
        EXPECT_EQ(left, track(box.left)) << box.code << " left edge";
        EXPECT_EQ(right, track(box.right)) << box.code << " right edge";
    }
}

TEST(Font, BoxLinesAreUnbroken) {
    for (const BoxCase& box : kBoxCases) {
        // Glyphs with any double line are left out, since their parts need not all connect; only
        // the two straight ones are checked, below.
        const bool all_single =
            box.up != kDouble && box.down != kDouble && box.left != kDouble && box.right != kDouble;
        // Single lines meet in one stroke; the straight double lines are two parallel strokes.
        if (all_single) {
            EXPECT_EQ(stroke_count(box.code), 1) << box.code;
        }
    }
    EXPECT_EQ(stroke_count(186), 2);
    EXPECT_EQ(stroke_count(205), 2);
    // With one stroke reaching both side edges on row 3, eight pixels leave just one per column,
    // so the line has to be straight. The double lines need twice as many.
    EXPECT_EQ(pixel_count(196), 8);
    EXPECT_EQ(pixel_count(179), 8);
    EXPECT_EQ(pixel_count(205), 16);
    EXPECT_EQ(pixel_count(186), 16);
}
