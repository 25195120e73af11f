#include "platform/machine/frame_diff.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/machine/compose.h"
#include "platform/machine/machine.h"

namespace {

// The screen is compared in tiles; tiles with a difference that touch (diagonally too)
// make one box, cut to the pixels that really differ.
constexpr int TILE = 16;
constexpr int TILES_X = SCREEN_W / TILE;
constexpr int TILES_Y = SCREEN_H / TILE;
// Boxes this close are sent as one: each one sent has a cost of its own.
constexpr int MERGE_SLACK_PIXELS = 1024;
// Scattered changes (a screen of text) are gathered into this many before they are merged.
constexpr int MAX_FOUND_RECTS = 48;

struct TileBounds {
    int16_t x1 = SCREEN_W;
    int16_t y1 = SCREEN_H;
    int16_t x2 = -1;
    int16_t y2 = -1;
};

// The comparison's working space is static: with the band it is some 50 KiB, too much
// for the stack of a call that every poll may make.
TileBounds g_tiles[TILES_Y][TILES_X];
bool g_tile_marked[TILES_Y][TILES_X];

// Rows composed for comparing, at most this many at once.
constexpr int BAND_ROWS = TILE;
uint32_t g_band[BAND_ROWS * SCREEN_W];

// Marks the tiles in which the pixels of row y from x1 to x2 (inclusive) differ from
// `shown_row`, the same row as shown; `now` is the row as composed.
void compare_row(int y, int x1, int x2, const uint32_t* now, const uint32_t* shown_row) {
    // Most rows are as shown, or differ from their first pixel on.
    if (std::memcmp(now + x1, shown_row + x1,
                    static_cast<size_t>(x2 - x1 + 1) * sizeof(uint32_t)) == 0)
        return;
    for (int t = x1 / TILE; t <= x2 / TILE; ++t) {
        const int a = std::max(x1, t * TILE);
        const int b = std::min(x2, t * TILE + TILE - 1);
        int first = a;
        while (first <= b && now[first] == shown_row[first]) ++first;
        if (first > b) continue;
        int last = b;
        while (now[last] == shown_row[last]) --last;
        TileBounds& tb = g_tiles[y / TILE][t];
        tb.x1 = static_cast<int16_t>(std::min<int>(tb.x1, first));
        tb.x2 = static_cast<int16_t>(std::max<int>(tb.x2, last));
        tb.y1 = static_cast<int16_t>(std::min<int>(tb.y1, y));
        tb.y2 = static_cast<int16_t>(std::max<int>(tb.y2, y));
        g_tile_marked[y / TILE][t] = true;
    }
}

// Gathers the tile at (tx, ty) and every marked tile it touches into `box`.
void gather_tiles(int tx, int ty, Box& box) {
    struct At {
        int8_t x;
        int8_t y;
    };
    At stack[TILES_X * TILES_Y];
    int depth = 0;
    stack[depth++] = At{static_cast<int8_t>(tx), static_cast<int8_t>(ty)};
    g_tile_marked[ty][tx] = false;
    while (depth > 0) {
        const At at = stack[--depth];
        const TileBounds& tb = g_tiles[at.y][at.x];
        box = box_union(box, Box{tb.x1, tb.y1, tb.x2, tb.y2});
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = at.x + dx;
                const int ny = at.y + dy;
                if (nx < 0 || ny < 0 || nx >= TILES_X || ny >= TILES_Y || !g_tile_marked[ny][nx])
                    continue;
                g_tile_marked[ny][nx] = false;
                stack[depth++] = At{static_cast<int8_t>(nx), static_cast<int8_t>(ny)};
            }
        }
    }
}

// Marks the tiles that differ within the marked boxes.
void compare_marked(const Machine& m, const uint32_t* shown, const Box* marked, int marked_count,
                    uint32_t* composed) {
    for (auto& row : g_tiles) std::fill(std::begin(row), std::end(row), TileBounds{});
    for (int i = 0; i < marked_count; ++i) {
        const Box& b = marked[i];
        for (int top = b.y1; top <= b.y2; top += BAND_ROWS) {
            const int rows = std::min(BAND_ROWS, b.y2 - top + 1);
            // Composed where it is kept, or into the band; compared while it is still warm.
            uint32_t* band =
                composed != nullptr ? composed + static_cast<size_t>(top) * SCREEN_W : g_band;
            compose_band_from(m, band, Rect{b.x1, top, b.x2 - b.x1 + 1, rows});
            for (int y = top; y < top + rows; ++y) {
                const uint32_t* now = band + static_cast<size_t>(y - top) * SCREEN_W;
                compare_row(y, b.x1, b.x2, now, shown + static_cast<size_t>(y) * SCREEN_W);
            }
        }
    }
}

// The marked tiles as boxes of touching tiles, at most MAX_FOUND_RECTS of them.
int gather_found(Box* found) {
    int found_count = 0;
    for (int ty = 0; ty < TILES_Y; ++ty) {
        for (int tx = 0; tx < TILES_X; ++tx) {
            if (!g_tile_marked[ty][tx]) continue;
            Box box{SCREEN_W, SCREEN_H, -1, -1};
            gather_tiles(tx, ty, box);
            if (found_count < MAX_FOUND_RECTS) {
                found[found_count++] = box;
                continue;
            }
            join_least_grown(found, found_count, box);
        }
    }
    return found_count;
}

// Close boxes go as one, then the pair that grows least by it until few are left.
void merge_found(Box* found, int& found_count) {
    for (bool merged = true; merged && found_count > 1;) {
        merged = false;
        int best_i = 0;
        int best_j = 1;
        int best_growth = INT32_MAX;
        for (int i = 0; i < found_count; ++i) {
            for (int j = i + 1; j < found_count; ++j) {
                const int growth = box_area(box_union(found[i], found[j])) - box_area(found[i]) -
                                   box_area(found[j]);
                if (growth < best_growth) {
                    best_growth = growth;
                    best_i = i;
                    best_j = j;
                }
            }
        }
        if (best_growth <= MERGE_SLACK_PIXELS || found_count > MAX_DIRTY_RECTS) {
            found[best_i] = box_union(found[best_i], found[best_j]);
            found[best_j] = found[--found_count];
            merged = true;
        }
    }
}

}  // namespace

BoxList find_difference(const uint32_t* shown, const Box* marked, int marked_count,
                        const Machine& m, uint32_t* composed) {
    compare_marked(m, shown, marked, marked_count, composed);
    Box found[MAX_FOUND_RECTS];
    int found_count = gather_found(found);
    merge_found(found, found_count);
    BoxList diff;
    for (int i = 0; i < found_count; ++i) {
        diff.boxes[diff.count++] = found[i];
        diff.area += box_area(found[i]);
    }
    return diff;
}
