// The machine core: the one emulated PC, the device it is shown on, the input it takes in,
// and the service loop that keeps the display live while the program waits or polls. What
// goes to the screen, and when, is the frame pacer's (frame_pacer.cpp).
#include "platform/machine/machine.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/machine/frame_pacer.h"
#include "platform/machine/host_clock.h"

const uint32_t PC_PALETTE[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

// A run of idle polls this long, and this old, is a busy-wait loop worth sleeping in.
constexpr int IDLE_RUN_MIN_POLLS = 64;
constexpr uint64_t IDLE_RUN_MIN_AGE_US = 1000;
// Under a virtual clock no time passes between polls, so a run this long counts as old.
constexpr int IDLE_RUN_LONG_POLLS = 4096;
// With nothing to show, a busy-wait loop sleeps until input comes or a frame falls due:
// this bound only keeps the deadline finite for the devices. A stop signal ends the sleep.
constexpr uint64_t IDLE_SLEEP_US = 60000000;
// A picture wiped before it was shown stays on the screen at least this long.
constexpr uint64_t UNSEEN_SHOW_US = 50000;
// A wait cut short for a frame may end this late; nearer a delay's end the exact wait is used.
constexpr uint64_t IDLE_WAKE_MARGIN_US = 2000;

Machine g_machine;
Device* g_device = nullptr;

int g_idle_run = 0;
uint64_t g_idle_run_start_us = 0;

volatile sig_atomic_t g_stop_requested = 0;

ConsoleHooks g_console;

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
    frame_pacer_reset();
    g_idle_run = 0;
    g_idle_run_start_us = 0;
    g_stop_requested = 0;
    if (g_console.on_reset != nullptr) g_console.on_reset();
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

void show_unseen_picture() {
    const Machine& m = g_machine;
    if (m.key_count > 0 || m.pending_scan >= 0) {
        drop_unseen();
        return;
    }
    Device& d = device();
    if (!present_unseen()) return;
    const uint64_t until = d.now_us() + UNSEEN_SHOW_US;
    // Only the cursor's frames meanwhile, over the kept picture.
    for (;;) {
        act_on_stop_request();
        take_input(d);
        if (d.now_us() >= until) break;
        d.wait_coarse(std::min(until, present_cursor_over_unseen()));
    }
    // The picture of the moment follows at once, also when a key came meanwhile.
    present_if_due(ANY_ROOM);
}

void service_pause(uint64_t us) {
    const uint64_t host_end = host_now_us() + us;
    if (g_device == nullptr) {
        service_stop_requests();
    } else {
        Device& d = device();
        const uint64_t deadline = d.now_us() + us;
        for (;;) {
            act_on_stop_request();
            take_input(d);
            present_if_due(ANY_ROOM);
            const uint64_t now = d.now_us();
            if (now >= deadline) break;
            d.wait_coarse(wake_time(now, deadline, ANY_ROOM));
        }
    }
    // A virtual clock passes no host time, and whatever is waited for needs it.
    if (host_now_us() < host_end) host_sleep_until_us(host_end);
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
