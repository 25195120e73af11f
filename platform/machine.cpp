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

Machine g_machine;
Device* g_device = nullptr;

struct DirtyState {
    bool any = false;
    bool all = false;
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
};
// From power-on the first frame shows the blank console.
DirtyState g_dirty{true, true, 0, 0, 0, 0};

bool g_presented_ever = false;
uint64_t g_last_present_us = 0;
int g_idle_run = 0;
uint64_t g_idle_run_start_us = 0;

volatile sig_atomic_t g_stop_requested = 0;

uint32_t g_frame[SCREEN_W * SCREEN_H];

uint64_t frame_due_us() { return g_presented_ever ? g_last_present_us + FRAME_INTERVAL_US : 0; }

// The deadline cut short to the next frame when something waits to be shown.
uint64_t wake_time(uint64_t deadline_us) {
    return g_dirty.any ? std::min(deadline_us, frame_due_us()) : deadline_us;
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
    case DeviceEvent::Type::BUTTONS:
        m.mouse.buttons = ev.buttons;
        break;
    case DeviceEvent::Type::KEY:
        take_key(ev);
        break;
    case DeviceEvent::Type::CTRL_BREAK:
        // Acted on by the next readkey or console output, as the console noticed it then.
        m.break_pending = true;
        break;
    case DeviceEvent::Type::STOP:
        console_break();
    }
}

void present_if_due() {
    if (!g_dirty.any) return;
    Device& d = device();
    uint64_t now = d.now_us();
    if (g_presented_ever && now < frame_due_us()) return;
    if (g_dirty.all) {
        compose(g_frame, Rect{0, 0, SCREEN_W, SCREEN_H});
        d.present(g_frame, nullptr, 0);
    } else {
        Rect r{g_dirty.x1, g_dirty.y1, g_dirty.x2 - g_dirty.x1 + 1, g_dirty.y2 - g_dirty.y1 + 1};
        compose(g_frame, r);
        d.present(g_frame, &r, 1);
    }
    g_dirty = DirtyState{};
    g_presented_ever = true;
    g_last_present_us = now;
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
    if (!g_dirty.any) {
        g_dirty.any = true;
        g_dirty.x1 = x1;
        g_dirty.y1 = y1;
        g_dirty.x2 = x2;
        g_dirty.y2 = y2;
        return;
    }
    g_dirty.x1 = std::min(g_dirty.x1, x1);
    g_dirty.y1 = std::min(g_dirty.y1, y1);
    g_dirty.x2 = std::max(g_dirty.x2, x2);
    g_dirty.y2 = std::max(g_dirty.y2, y2);
}

void mark_all_dirty() {
    g_dirty.any = true;
    g_dirty.all = true;
}

void service(bool idle_poll) {
    act_on_stop_request();
    Device& d = device();
    if (idle_poll) {
        uint64_t now = d.now_us();
        if (g_idle_run == 0) g_idle_run_start_us = now;
        if (g_idle_run < IDLE_RUN_LONG_POLLS) ++g_idle_run;
        bool old = now - g_idle_run_start_us >= IDLE_RUN_MIN_AGE_US || g_idle_run >= IDLE_RUN_LONG_POLLS;
        if (g_idle_run >= IDLE_RUN_MIN_POLLS && old) {
            d.wait(wake_time(now + IDLE_SLEEP_US));
            act_on_stop_request();
        }
    }
    DeviceEvent ev;
    while (d.poll(ev)) take_event(ev);
    present_if_due();
}

void note_activity() { g_idle_run = 0; }

void wait_for_event(uint64_t deadline_us) { device().wait(wake_time(deadline_us)); }

void wait_until(uint64_t deadline_us) {
    for (;;) {
        service(false);
        if (device().now_us() >= deadline_us) return;
        wait_for_event(deadline_us);
    }
}

void request_stop_from_signal() { g_stop_requested = 1; }
