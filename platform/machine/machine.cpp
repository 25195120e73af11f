// The machine core: the one emulated PC, the device it is shown on, and the service loop
// that keeps the display live while the program waits or polls.
#include "platform/machine/machine.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/machine/compose.h"

const uint32_t PC_PALETTE[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

// Cursor-only frames go out at most this often (250 Hz): a moving pointer stays live in
// every cycle of the game and still costs little. A change of the picture itself is not
// held back by it.
constexpr uint64_t CURSOR_FRAME_INTERVAL_US = 4000;
// A run of idle polls this long, and this old, is a busy-wait loop worth sleeping in.
constexpr int IDLE_RUN_MIN_POLLS = 64;
constexpr uint64_t IDLE_RUN_MIN_AGE_US = 1000;
// Under a virtual clock no time passes between polls, so a run this long counts as old.
constexpr int IDLE_RUN_LONG_POLLS = 4096;
constexpr uint64_t IDLE_SLEEP_US = 10000;
// How much time a caller can spare for a frame: none, or as much as it takes.
constexpr uint64_t NO_ROOM = 0;
constexpr uint64_t ANY_ROOM = UINT64_MAX;
// A wait cut short for a frame may end this late; nearer a delay's end the exact wait is used.
constexpr uint64_t IDLE_WAKE_MARGIN_US = 2000;
constexpr int SCREEN_PIXELS = SCREEN_W * SCREEN_H;

Machine g_machine;
Device* g_device = nullptr;

// Changes are kept as a few separate rectangles, so that a cursor that jumps across the
// screen sends its old and new place, not everything in between.
constexpr int MAX_DIRTY_RECTS = 8;

struct DirtyBox {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
};

struct DirtyState {
    bool any = false;
    bool all = false;
    // Something other than the cursor's moves changed: such a frame is not held back.
    bool content = false;
    int count = 0;
    DirtyBox boxes[MAX_DIRTY_RECTS];
};
DirtyState g_dirty;

int box_area(const DirtyBox& b) {
    return (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1);
}

DirtyBox box_union(const DirtyBox& a, const DirtyBox& b) {
    return DirtyBox{std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2),
                    std::max(a.y2, b.y2)};
}

// Touching or overlapping boxes are sent as one.
bool boxes_meet(const DirtyBox& a, const DirtyBox& b) {
    return a.x1 <= b.x2 + 1 && b.x1 <= a.x2 + 1 && a.y1 <= b.y2 + 1 && b.y1 <= a.y2 + 1;
}

// A full list takes a new box into the one of its boxes that grows least by it.
void join_least_grown(DirtyBox* boxes, int count, const DirtyBox& box) {
    int best = 0;
    int best_growth = INT32_MAX;
    for (int i = 0; i < count; ++i) {
        const int growth = box_area(box_union(boxes[i], box)) - box_area(boxes[i]);
        if (growth < best_growth) {
            best_growth = growth;
            best = i;
        }
    }
    boxes[best] = box_union(boxes[best], box);
}

// Adds a box to a list of at most MAX_DIRTY_RECTS, merging it with those it meets; with no
// room left it joins the one that grows least by it.
void add_box(DirtyBox* boxes, int& count, DirtyBox box) {
    // Merging may make a box meet another one, so merge until none meets.
    for (bool merged = true; merged;) {
        merged = false;
        for (int i = 0; i < count; ++i) {
            if (!boxes_meet(boxes[i], box)) continue;
            box = box_union(boxes[i], box);
            boxes[i] = boxes[--count];
            merged = true;
            break;
        }
    }
    if (count < MAX_DIRTY_RECTS) {
        boxes[count++] = box;
        return;
    }
    join_least_grown(boxes, count, box);
}

// ---------------------------------------------------------------- what frames cost

// Recent costs on the device's clock, as a function of area: a fixed part seen on small
// frames and a part per pixel seen on large ones, each the median of the last few, so that
// one slow frame (the first, which creates the window surface) does not count for long.
constexpr int COST_SAMPLES = 9;
constexpr int SMALL_FRAME_PIXELS = 8192;
// Before anything was measured: about what a whole 2x frame costs through the window
// surface. The first frames correct it either way.
constexpr uint64_t DEFAULT_BASE_US = 100;
constexpr double DEFAULT_US_PER_PIXEL = 4000.0 / SCREEN_PIXELS;
// A part of a frame smaller than this is not worth sending on its own.
constexpr int MIN_PART_PIXELS = 2048;
// Estimates are taken this much larger, for the spread of single frames.
constexpr double COST_MARGIN = 1.25;

struct CostModel {
    uint64_t small_us[COST_SAMPLES] = {};
    int small_count = 0;
    int small_next = 0;
    double per_pixel_us[COST_SAMPLES] = {};
    int large_count = 0;
    int large_next = 0;
};

template <typename T>
T median_of(const T* values, int count) {
    T sorted[COST_SAMPLES] = {};
    for (int i = 0; i < count; ++i) {
        int j = i;
        for (; j > 0 && sorted[j - 1] > values[i]; --j) sorted[j] = sorted[j - 1];
        sorted[j] = values[i];
    }
    return sorted[count / 2];
}

uint64_t model_base_us(const CostModel& m) {
    return m.small_count == 0 ? DEFAULT_BASE_US : median_of(m.small_us, m.small_count);
}

double model_rate(const CostModel& m) {
    return m.large_count == 0 ? DEFAULT_US_PER_PIXEL : median_of(m.per_pixel_us, m.large_count);
}

uint64_t model_estimate_us(const CostModel& m, int area) {
    return static_cast<uint64_t>(COST_MARGIN *
                                 (static_cast<double>(model_base_us(m)) + model_rate(m) * area));
}

// The largest area that the model expects to cost no more than `budget_us`.
int model_area_within(const CostModel& m, uint64_t budget_us) {
    const double spare =
        static_cast<double>(budget_us) / COST_MARGIN - static_cast<double>(model_base_us(m));
    const double rate = std::max(model_rate(m), 1e-6);
    return spare <= 0.0
               ? 0
               : static_cast<int>(std::min(spare / rate, static_cast<double>(SCREEN_PIXELS)));
}

void model_learn(CostModel& m, int area, uint64_t cost_us) {
    if (area < SMALL_FRAME_PIXELS) {
        m.small_us[m.small_next] = cost_us;
        m.small_next = (m.small_next + 1) % COST_SAMPLES;
        m.small_count = std::min(m.small_count + 1, COST_SAMPLES);
        return;
    }
    const uint64_t base = model_base_us(m);
    const double rate = cost_us > base ? static_cast<double>(cost_us - base) / area : 0.0;
    m.per_pixel_us[m.large_next] = rate;
    m.large_next = (m.large_next + 1) % COST_SAMPLES;
    m.large_count = std::min(m.large_count + 1, COST_SAMPLES);
}

// Composing and comparing the changed area with the frame last shown, and presenting
// what really differs, are learned apart: they scale with different areas.
CostModel g_compare_cost;
CostModel g_present_cost;

bool g_presented_ever = false;
uint64_t g_last_present_us = 0;
int g_idle_run = 0;
uint64_t g_idle_run_start_us = 0;

volatile sig_atomic_t g_stop_requested = 0;

ConsoleHooks g_console;

// The frame last given to the device. The picture of the moment is composed a band of rows
// at a time and compared with it, and a frame sends only where the two differ, composed
// straight into it. While the device holds nothing of ours (at power on, after a frame it
// lost) the shown frame holds a value that no composed pixel has, so that all of it differs.
uint32_t g_shown[SCREEN_PIXELS];
constexpr uint32_t NOTHING_SHOWN = 0xFF000000u;

void forget_shown() {
    std::fill(std::begin(g_shown), std::end(g_shown), NOTHING_SHOWN);
    mark_all_dirty();
}

// From power-on the first frame shows the blank console.
[[maybe_unused]] const bool g_powered_on = [] {
    forget_shown();
    return true;
}();

int dirty_area() {
    if (g_dirty.all) return SCREEN_PIXELS;
    int area = 0;
    for (int i = 0; i < g_dirty.count; ++i) area += box_area(g_dirty.boxes[i]);
    return std::min(area, SCREEN_PIXELS);
}

bool fits(uint64_t now, uint64_t room_until_us, uint64_t cost_us) {
    return room_until_us > now && room_until_us - now >= cost_us;
}

uint64_t cursor_frame_due_us() {
    return g_presented_ever ? g_last_present_us + CURSOR_FRAME_INTERVAL_US : 0;
}

// Whether the waiting frame may go out at `t` for a caller that can spare the time up to
// `room_until_us`, judged on what is marked (the real difference is smaller or equal).
bool frame_allowed_at(uint64_t t, uint64_t room_until_us) {
    if (!g_dirty.any) return false;
    if (!g_dirty.content && t < cursor_frame_due_us()) return false;
    return fits(t, room_until_us, model_estimate_us(g_compare_cost, dirty_area()));
}

// The deadline cut short to when the waiting frame may go out, if that comes first. Only a
// cursor-only frame waits for a moment of its own; a change that did not fit now will not
// fit later in the same wait.
uint64_t wake_time(uint64_t now_us, uint64_t deadline_us, uint64_t room_until_us) {
    if (!g_dirty.any || g_dirty.content) return deadline_us;
    const uint64_t due = std::max(cursor_frame_due_us(), now_us + 1);
    if (due >= deadline_us) return deadline_us;
    return frame_allowed_at(due, room_until_us) ? due : deadline_us;
}

// ---------------------------------------------------------------- the difference

// The screen is compared in tiles; tiles with a difference that touch (diagonally too)
// make one rectangle, cut to the pixels that really differ.
constexpr int TILE = 16;
constexpr int TILES_X = SCREEN_W / TILE;
constexpr int TILES_Y = SCREEN_H / TILE;
// Rectangles this close are sent as one: each one sent has a cost of its own.
constexpr int MERGE_SLACK_PIXELS = 1024;
// Scattered changes (a screen of text) are gathered into this many before they are merged.
constexpr int MAX_FOUND_RECTS = 48;

struct TileBounds {
    int16_t x1 = SCREEN_W;
    int16_t y1 = SCREEN_H;
    int16_t x2 = -1;
    int16_t y2 = -1;
};

TileBounds g_tiles[TILES_Y][TILES_X];
bool g_tile_marked[TILES_Y][TILES_X];

// Rows composed for comparing, at most this many at once.
constexpr int BAND_ROWS = TILE;
uint32_t g_band[BAND_ROWS * SCREEN_W];

// Marks the pixels of row y from x1 to x2 (inclusive) that differ from the frame shown;
// `now` is the row as composed.
void compare_row(int y, int x1, int x2, const uint32_t* now) {
    const uint32_t* shown = g_shown + static_cast<size_t>(y) * SCREEN_W;
    for (int t = x1 / TILE; t <= x2 / TILE; ++t) {
        const int a = std::max(x1, t * TILE);
        const int b = std::min(x2, t * TILE + TILE - 1);
        if (std::memcmp(now + a, shown + a, static_cast<size_t>(b - a + 1) * sizeof(uint32_t)) == 0)
            continue;
        int first = a;
        while (now[first] == shown[first]) ++first;
        int last = b;
        while (now[last] == shown[last]) --last;
        TileBounds& tb = g_tiles[y / TILE][t];
        tb.x1 = static_cast<int16_t>(std::min<int>(tb.x1, first));
        tb.x2 = static_cast<int16_t>(std::max<int>(tb.x2, last));
        tb.y1 = static_cast<int16_t>(std::min<int>(tb.y1, y));
        tb.y2 = static_cast<int16_t>(std::max<int>(tb.y2, y));
        g_tile_marked[y / TILE][t] = true;
    }
}

// Gathers the tile at (tx, ty) and every marked tile it touches into `box`.
void gather_tiles(int tx, int ty, DirtyBox& box) {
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
        box = box_union(box, DirtyBox{tb.x1, tb.y1, tb.x2, tb.y2});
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

// Composes what is marked and replaces the marks with the rectangles that really differ
// from the frame shown. Returns the number of pixels in them.
int compose_and_compare() {
    DirtyBox marked[MAX_DIRTY_RECTS];
    int count = g_dirty.count;
    if (g_dirty.all) {
        marked[0] = DirtyBox{0, 0, SCREEN_W - 1, SCREEN_H - 1};
        count = 1;
    } else {
        std::copy(g_dirty.boxes, g_dirty.boxes + count, marked);
    }
    const bool content = g_dirty.content;
    g_dirty = DirtyState{};
    for (auto& row : g_tiles) std::fill(std::begin(row), std::end(row), TileBounds{});
    for (int i = 0; i < count; ++i) {
        const DirtyBox& b = marked[i];
        for (int top = b.y1; top <= b.y2; top += BAND_ROWS) {
            const int rows = std::min(BAND_ROWS, b.y2 - top + 1);
            compose_band(g_band, Rect{b.x1, top, b.x2 - b.x1 + 1, rows});
            for (int y = top; y < top + rows; ++y)
                compare_row(y, b.x1, b.x2, g_band + static_cast<size_t>(y - top) * SCREEN_W);
        }
    }
    DirtyBox found[MAX_FOUND_RECTS];
    int found_count = 0;
    for (int ty = 0; ty < TILES_Y; ++ty) {
        for (int tx = 0; tx < TILES_X; ++tx) {
            if (!g_tile_marked[ty][tx]) continue;
            DirtyBox box{SCREEN_W, SCREEN_H, -1, -1};
            gather_tiles(tx, ty, box);
            if (found_count < MAX_FOUND_RECTS) {
                found[found_count++] = box;
                continue;
            }
            join_least_grown(found, found_count, box);
        }
    }
    // Close rectangles go as one, then the pair that grows least by it until few are left.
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
    int area = 0;
    for (int i = 0; i < found_count; ++i) {
        g_dirty.boxes[g_dirty.count++] = found[i];
        area += box_area(found[i]);
    }
    g_dirty.any = found_count > 0;
    g_dirty.content = g_dirty.any && content;
    return area;
}

// The picture area the mouse cursor covers with the pointer at (x, y).
void mark_cursor_area(int x, int y) {
    const Machine& m = g_machine;
    const bool content = g_dirty.content;
    if (m.graphics_active) {
        int left = x - m.mouse.hot_x;
        int top = y - m.mouse.hot_y;
        mark_dirty(left, top, left + 15, top + 15);
    } else {
        int col = text_col_at(x);
        int row = text_row_at(y);
        mark_dirty(col * 8, text_row_top(row), col * 8 + 7, text_row_top(row + 1) - 1);
    }
    g_dirty.content = content;
}

void take_key(const DeviceEvent& ev) {
    Machine& m = g_machine;
    if (m.key_count >= KEYBOARD_BUFFER_KEYS) return;  // a full buffer drops the key
    BufferedKey& slot = m.keys[(m.key_head + m.key_count) % KEYBOARD_BUFFER_KEYS];
    slot.ascii = ev.ascii;
    slot.scan = ev.scan;
    ++m.key_count;
}

void take_event(const DeviceEvent& ev) {
    Machine& m = g_machine;
    switch (ev.type) {
        case DeviceEvent::Type::POINTER: {
            int x = std::clamp<int>(ev.x, 0, SCREEN_W - 1);
            int y = std::clamp<int>(ev.y, 0, SCREEN_H - 1);
            if ((x != m.mouse.x || y != m.mouse.y) && m.mouse.visible_counter == 0) {
                mark_cursor_area(m.mouse.x, m.mouse.y);
                mark_cursor_area(x, y);
            }
            m.mouse.x = x;
            m.mouse.y = y;
            break;
        }
        // New buttons or a key end a run of idle polls: a busy wait that tests several
        // states in turn must get to the matching test before it sleeps again, or a short
        // click would be over by then.
        case DeviceEvent::Type::BUTTONS:
            m.mouse.buttons = ev.buttons;
            g_idle_run = 0;
            break;
        case DeviceEvent::Type::KEY:
            take_key(ev);
            g_idle_run = 0;
            break;
        case DeviceEvent::Type::CTRL_BREAK:
            // Acted on by the next readkey or console output, as the console noticed it then.
            m.break_pending = true;
            break;
        case DeviceEvent::Type::STOP:
            machine_break();
    }
}

// Splits the rectangles waiting in g_dirty into those sent now, at most `budget` pixels
// (the first rectangle that does not fit is cut between rows), and those left waiting.
int take_part(int budget, DirtyBox* sent, int& sent_count) {
    DirtyBox left[MAX_DIRTY_RECTS];
    int left_count = 0;
    int area = 0;
    sent_count = 0;
    for (int i = 0; i < g_dirty.count; ++i) {
        const DirtyBox& b = g_dirty.boxes[i];
        const int width = b.x2 - b.x1 + 1;
        const int rows = std::min((budget - area) / width, b.y2 - b.y1 + 1);
        if (rows <= 0) {
            left[left_count++] = b;
            continue;
        }
        sent[sent_count++] = DirtyBox{b.x1, b.y1, b.x2, b.y1 + rows - 1};
        area += rows * width;
        if (b.y1 + rows <= b.y2) left[left_count++] = DirtyBox{b.x1, b.y1 + rows, b.x2, b.y2};
    }
    std::copy(left, left + left_count, g_dirty.boxes);
    g_dirty.count = left_count;
    g_dirty.any = left_count > 0;
    return area;
}

// Presents the waiting frame if the caller can spare the time up to `room_until_us` for
// it. A frame too large for the room goes out in parts over the calls that have some,
// top first; what is left stays marked, cut to what really differs.
void present_if_due(uint64_t room_until_us) {
    Device& d = device();
    uint64_t now = d.now_us();
    if (!frame_allowed_at(now, room_until_us)) return;
    const int marked_area = dirty_area();
    const int area = compose_and_compare();
    const uint64_t compared = d.now_us();
    model_learn(g_compare_cost, marked_area, compared - now);
    if (!g_dirty.any) return;  // nothing on the screen changes
    now = compared;
    const uint64_t room_us = room_until_us > now ? room_until_us - now : 0;
    const int budget = model_estimate_us(g_present_cost, area) <= room_us
                           ? area
                           : model_area_within(g_present_cost, room_us);
    if (budget < std::min(area, MIN_PART_PIXELS)) return;
    DirtyBox sent[MAX_DIRTY_RECTS];
    int sent_count = 0;
    const int sent_area = take_part(budget, sent, sent_count);
    if (!g_dirty.any) g_dirty = DirtyState{};

    Rect rects[MAX_DIRTY_RECTS];
    for (int i = 0; i < sent_count; ++i) {
        const DirtyBox& b = sent[i];
        rects[i] = Rect{b.x1, b.y1, b.x2 - b.x1 + 1, b.y2 - b.y1 + 1};
        compose(g_shown, rects[i]);
    }
    const bool shown = d.present(g_shown, rects, sent_count);
    model_learn(g_present_cost, sent_area, d.now_us() - now);
    g_presented_ever = true;
    g_last_present_us = now;
    // What the device could not show is sent again, all of it, with the next frame.
    if (!shown) forget_shown();
}

void take_input(Device& d) {
    DeviceEvent ev;
    while (d.poll(ev)) take_event(ev);
}

void act_on_stop_request() {
    if (g_stop_requested == 0) return;
    g_stop_requested = 0;
    machine_break();
}

}  // namespace

Machine& machine() {
    return g_machine;
}

void set_device(Device* dev) {
    g_device = dev;
}

Device& device() {
    if (g_device == nullptr) {
        std::fputs("no device installed\n", stderr);
        std::abort();
    }
    return *g_device;
}

void machine_reset() {
    // Copied from a static so that the 300 KiB machine never sits on the stack.
    static const Machine power_on;
    g_machine = power_on;
    g_dirty = DirtyState{};
    forget_shown();
    g_compare_cost = CostModel{};
    g_present_cost = CostModel{};
    g_presented_ever = false;
    g_last_present_us = 0;
    g_idle_run = 0;
    g_idle_run_start_us = 0;
    g_stop_requested = 0;
    if (g_console.on_reset != nullptr) g_console.on_reset();
}

void mark_dirty(int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, SCREEN_W - 1);
    y2 = std::min(y2, SCREEN_H - 1);
    if (x1 > x2 || y1 > y2) return;
    g_dirty.content = true;
    if (g_dirty.all) return;
    g_dirty.any = true;
    add_box(g_dirty.boxes, g_dirty.count, DirtyBox{x1, y1, x2, y2});
}

void mark_all_dirty() {
    g_dirty.any = true;
    g_dirty.all = true;
    g_dirty.content = true;
}

void service() {
    act_on_stop_request();
    Device& d = device();
    take_input(d);
    // Other calls than busy-wait polls have no time to spare for a frame.
    present_if_due(NO_ROOM);
}

void service_busy_poll() {
    act_on_stop_request();
    Device& d = device();
    uint64_t room = NO_ROOM;
    const uint64_t now = d.now_us();
    if (g_idle_run == 0) g_idle_run_start_us = now;
    if (g_idle_run < IDLE_RUN_LONG_POLLS) ++g_idle_run;
    const bool old =
        now - g_idle_run_start_us >= IDLE_RUN_MIN_AGE_US || g_idle_run >= IDLE_RUN_LONG_POLLS;
    if (g_idle_run >= IDLE_RUN_MIN_POLLS && old) {
        // A busy-wait loop has all the time there is for a frame.
        room = ANY_ROOM;
        present_if_due(room);
        d.wait_coarse(wake_time(d.now_us(), now + IDLE_SLEEP_US, room));
        act_on_stop_request();
    }
    take_input(d);
    present_if_due(room);
}

void note_activity() {
    g_idle_run = 0;
}

void wait_for_event(uint64_t deadline_us) {
    present_if_due(ANY_ROOM);
    Device& d = device();
    d.wait_coarse(wake_time(d.now_us(), deadline_us, ANY_ROOM));
}

void wait_until(uint64_t deadline_us) {
    Device& d = device();
    for (;;) {
        act_on_stop_request();
        take_input(d);
        present_if_due(deadline_us);
        const uint64_t now = d.now_us();
        if (now >= deadline_us) return;
        // A wake for a cursor frame needs no precision unless it is near the end.
        const uint64_t wake = wake_time(now, deadline_us, deadline_us);
        if (wake + IDLE_WAKE_MARGIN_US < deadline_us) {
            d.wait_coarse(wake);
        } else {
            d.wait(wake);
        }
        // At the deadline the delay ends at once: input that came meanwhile is taken by
        // the next call, microseconds later.
        if (d.now_us() >= deadline_us) {
            act_on_stop_request();
            return;
        }
    }
}

void request_stop_from_signal() {
    g_stop_requested = 1;
}

bool stop_requested() {
    return g_stop_requested != 0;
}

void install_console_hooks(const ConsoleHooks& hooks) {
    g_console = hooks;
}

void machine_break() {
    if (g_console.on_break != nullptr) g_console.on_break();
    // Without a console the end is the same, with nothing written.
    device().halt(255);
    std::_Exit(255);
}

void service_stop_requests() {
    act_on_stop_request();
    // The device's events are taken in as the service loop takes them, so a STOP among
    // them ends the program here; no frame goes out.
    if (g_device != nullptr) take_input(*g_device);
}
