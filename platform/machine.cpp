// The machine core: the one emulated PC, the device it is shown on, and the service loop
// that keeps the display live while the program waits or polls.
#include "platform/machine.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>


const uint32_t PC_PALETTE[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

// At most one frame per display refresh.
constexpr uint64_t FRAME_INTERVAL_US = 16000;
// A run of idle polls this long, and this old, is a busy-wait loop worth sleeping in.
constexpr int IDLE_RUN_MIN_POLLS = 64;
constexpr uint64_t IDLE_RUN_MIN_AGE_US = 1000;
// Under a virtual clock no time passes between polls, so a run this long counts as old.
constexpr int IDLE_RUN_LONG_POLLS = 4096;
constexpr uint64_t IDLE_SLEEP_US = 10000;
// A frame is shown when the caller has the time to spare for it (a delay long enough, a
// wait for the player), so that presenting never stretches the game's pacing; a change
// that found no such time is shown anyway once it has waited this long.
constexpr uint64_t FRAME_OVERDUE_US = 50000;
// How much time a caller can spare for a frame: none, or as much as it takes.
constexpr uint64_t NO_ROOM = 0;
constexpr uint64_t ANY_ROOM = UINT64_MAX;
constexpr int SCREEN_PIXELS = SCREEN_W * SCREEN_H;

Machine g_machine;
Device* g_device = nullptr;

// Changes are kept as a few separate rectangles, so that a cursor that jumps across the
// screen sends its old and new place, not everything in between.
constexpr int MAX_DIRTY_RECTS = 4;

struct DirtyBox {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
};

struct DirtyState {
    bool any = false;
    bool all = false;
    int count = 0;
    DirtyBox boxes[MAX_DIRTY_RECTS];
};
// From power-on the first frame shows the blank console.
DirtyState g_dirty{true, true, 0, {}};

int box_area(const DirtyBox& b) { return (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1); }

DirtyBox box_union(const DirtyBox& a, const DirtyBox& b) {
    return DirtyBox{std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

// Touching or overlapping boxes are sent as one.
bool boxes_meet(const DirtyBox& a, const DirtyBox& b) {
    return a.x1 <= b.x2 + 1 && b.x1 <= a.x2 + 1 && a.y1 <= b.y2 + 1 && b.y1 <= a.y2 + 1;
}

bool g_presented_ever = false;
uint64_t g_last_present_us = 0;
// When the service loop first saw the change that is waiting to be shown.
bool g_dirty_seen = false;
uint64_t g_dirty_seen_us = 0;
// What composing and presenting cost lately, on the device's clock: a whole frame, and a
// small one (the cursor's two places). Each rises at once and falls slowly.
uint64_t g_full_cost_us = 0;
uint64_t g_small_cost_us = 0;
int g_idle_run = 0;
uint64_t g_idle_run_start_us = 0;

volatile sig_atomic_t g_stop_requested = 0;

uint32_t g_frame[SCREEN_W * SCREEN_H];

uint64_t frame_due_us() { return g_presented_ever ? g_last_present_us + FRAME_INTERVAL_US : 0; }

int dirty_area() {
    if (g_dirty.all) return SCREEN_PIXELS;
    int area = 0;
    for (int i = 0; i < g_dirty.count; ++i) area += box_area(g_dirty.boxes[i]);
    return std::min(area, SCREEN_PIXELS);
}

uint64_t estimated_cost_us(int area) {
    return std::max(g_small_cost_us, g_full_cost_us * static_cast<uint64_t>(area) / SCREEN_PIXELS);
}

void learn_cost(int area, uint64_t cost_us) {
    const bool big = area > SCREEN_PIXELS / 4;
    uint64_t& est = big ? g_full_cost_us : g_small_cost_us;
    const uint64_t seen = big ? cost_us * SCREEN_PIXELS / static_cast<uint64_t>(area) : cost_us;
    est = seen > est ? seen : est - (est - seen) / 8;
}

// Whether the waiting frame may go out at `t` for a caller that can spare the time up to
// `room_until_us`.
bool frame_allowed_at(uint64_t t, uint64_t room_until_us) {
    if (!g_dirty.any) return false;
    if (g_presented_ever && t < frame_due_us()) return false;
    const bool fits = room_until_us > t && room_until_us - t >= estimated_cost_us(dirty_area());
    const bool overdue = g_dirty_seen && t - g_dirty_seen_us >= FRAME_OVERDUE_US;
    return fits || overdue;
}

// The deadline cut short to when the waiting frame may go out, if that comes first. Always
// after `now_us`: a frame allowed now has just been presented or found no time.
uint64_t wake_time(uint64_t now_us, uint64_t deadline_us, uint64_t room_until_us) {
    if (!g_dirty.any) return deadline_us;
    const uint64_t due = std::max(frame_due_us(), now_us + 1);
    if (due >= deadline_us) return deadline_us;
    if (frame_allowed_at(due, room_until_us)) return due;
    const uint64_t overdue_at = g_dirty_seen_us + FRAME_OVERDUE_US;
    if (g_dirty_seen && overdue_at < deadline_us) return std::max(due, overdue_at);
    return deadline_us;
}

// The picture area the mouse cursor covers with the pointer at (x, y).
void mark_cursor_area(int x, int y) {
    const Machine& m = g_machine;
    if (m.graphics_active) {
        int left = x - m.mouse.hot_x;
        int top = y - m.mouse.hot_y;
        mark_dirty(left, top, left + 15, top + 15);
    } else {
        int col = text_col_at(x);
        int row = text_row_at(y);
        mark_dirty(col * 8, text_row_top(row), col * 8 + 7, text_row_top(row + 1) - 1);
    }
}

void take_key(const DeviceEvent& ev) {
    Machine& m = g_machine;
    if (m.key_count >= KEYBOARD_BUFFER_KEYS) return;  // a full buffer drops the key
    PcKey& slot = m.keys[(m.key_head + m.key_count) % KEYBOARD_BUFFER_KEYS];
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
        console_break();
    }
}

void present_if_due(uint64_t room_until_us) {
    if (!g_dirty.any) return;
    Device& d = device();
    uint64_t now = d.now_us();
    if (!g_dirty_seen) {
        g_dirty_seen = true;
        g_dirty_seen_us = now;
    }
    if (!frame_allowed_at(now, room_until_us)) return;
    const int area = dirty_area();
    if (g_dirty.all) {
        compose(g_frame, Rect{0, 0, SCREEN_W, SCREEN_H});
        d.present(g_frame, nullptr, 0);
    } else {
        Rect rects[MAX_DIRTY_RECTS];
        for (int i = 0; i < g_dirty.count; ++i) {
            const DirtyBox& b = g_dirty.boxes[i];
            rects[i] = Rect{b.x1, b.y1, b.x2 - b.x1 + 1, b.y2 - b.y1 + 1};
            compose(g_frame, rects[i]);
        }
        d.present(g_frame, rects, g_dirty.count);
    }
    learn_cost(area, d.now_us() - now);
    g_dirty = DirtyState{};
    g_dirty_seen = false;
    g_presented_ever = true;
    g_last_present_us = now;
}

void take_input(Device& d) {
    DeviceEvent ev;
    while (d.poll(ev)) take_event(ev);
}

void act_on_stop_request() {
    if (g_stop_requested == 0) return;
    g_stop_requested = 0;
    console_break();
}

}  // namespace

Machine& machine() { return g_machine; }

void set_device(Device* dev) { g_device = dev; }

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
    mark_all_dirty();
    g_presented_ever = false;
    g_last_present_us = 0;
    g_dirty_seen = false;
    g_dirty_seen_us = 0;
    g_full_cost_us = 0;
    g_small_cost_us = 0;
    g_idle_run = 0;
    g_idle_run_start_us = 0;
    g_stop_requested = 0;
    console_reset();
}

void mark_dirty(int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, SCREEN_W - 1);
    y2 = std::min(y2, SCREEN_H - 1);
    if (x1 > x2 || y1 > y2) return;
    if (g_dirty.all) return;
    g_dirty.any = true;
    DirtyBox box{x1, y1, x2, y2};
    // Merging may make a box meet another one, so merge until none meets.
    for (bool merged = true; merged;) {
        merged = false;
        for (int i = 0; i < g_dirty.count; ++i) {
            if (!boxes_meet(g_dirty.boxes[i], box)) continue;
            box = box_union(g_dirty.boxes[i], box);
            g_dirty.boxes[i] = g_dirty.boxes[--g_dirty.count];
            merged = true;
            break;
        }
    }
    if (g_dirty.count < MAX_DIRTY_RECTS) {
        g_dirty.boxes[g_dirty.count++] = box;
        return;
    }
    // No room for another box: it joins the one that grows least by it.
    int best = 0;
    int best_growth = INT32_MAX;
    for (int i = 0; i < g_dirty.count; ++i) {
        const int growth = box_area(box_union(g_dirty.boxes[i], box)) - box_area(g_dirty.boxes[i]);
        if (growth < best_growth) {
            best_growth = growth;
            best = i;
        }
    }
    g_dirty.boxes[best] = box_union(g_dirty.boxes[best], box);
}

void mark_all_dirty() {
    g_dirty.any = true;
    g_dirty.all = true;
}

void service(bool idle_poll) {
    act_on_stop_request();
    Device& d = device();
    // A busy-wait loop has all the time there is for a frame; other calls have none.
    uint64_t room = NO_ROOM;
    if (idle_poll) {
        uint64_t now = d.now_us();
        if (g_idle_run == 0) g_idle_run_start_us = now;
        if (g_idle_run < IDLE_RUN_LONG_POLLS) ++g_idle_run;
        bool old = now - g_idle_run_start_us >= IDLE_RUN_MIN_AGE_US || g_idle_run >= IDLE_RUN_LONG_POLLS;
        if (g_idle_run >= IDLE_RUN_MIN_POLLS && old) {
            room = ANY_ROOM;
            present_if_due(room);
            d.wait_idle(wake_time(d.now_us(), now + IDLE_SLEEP_US, room));
            act_on_stop_request();
        }
    }
    take_input(d);
    present_if_due(room);
}

void note_activity() { g_idle_run = 0; }

void wait_for_event(uint64_t deadline_us) {
    present_if_due(ANY_ROOM);
    Device& d = device();
    d.wait_idle(wake_time(d.now_us(), deadline_us, ANY_ROOM));
}

void wait_until(uint64_t deadline_us) {
    Device& d = device();
    for (;;) {
        act_on_stop_request();
        take_input(d);
        present_if_due(deadline_us);
        const uint64_t now = d.now_us();
        if (now >= deadline_us) return;
        d.wait(wake_time(now, deadline_us, deadline_us));
        // At the deadline the delay ends at once: input that came meanwhile is taken by
        // the next call, microseconds later.
        if (d.now_us() >= deadline_us) {
            act_on_stop_request();
            return;
        }
    }
}

void request_stop_from_signal() { g_stop_requested = 1; }

void service_stop_requests() {
    act_on_stop_request();
    // The device's events are taken in as the service loop takes them, so a STOP among
    // them ends the program here; no frame goes out.
    if (g_device != nullptr) take_input(*g_device);
}
