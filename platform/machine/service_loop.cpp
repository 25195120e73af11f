#include "platform/machine/service_loop.h"

#include <algorithm>

#include "platform/machine/device.h"
#include "platform/machine/frame_pacer.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/intake.h"
#include "platform/machine/machine.h"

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

// The run of busy-wait polls with nothing else happening, and when it began.
struct IdleRun {
    int polls = 0;
    uint64_t start_us = 0;
};
IdleRun g_idle;

// New buttons or a key end a run of idle polls.
void take_input_of(Device& d) {
    if (take_input(d)) g_idle = IdleRun{};
}

}  // namespace

void service_loop_power_on() {
    g_idle = IdleRun{};
}

void service() {
    act_on_stop_request();
    take_input_of(device());
    // Other calls than busy-wait polls have no time to spare for a frame.
    present_if_due(NO_ROOM);
}

void service_busy_poll() {
    act_on_stop_request();
    Device& d = device();
    uint64_t room = NO_ROOM;
    const uint64_t now = d.now_us();
    if (g_idle.polls == 0) g_idle.start_us = now;
    if (g_idle.polls < IDLE_RUN_LONG_POLLS) ++g_idle.polls;
    const bool old =
        now - g_idle.start_us >= IDLE_RUN_MIN_AGE_US || g_idle.polls >= IDLE_RUN_LONG_POLLS;
    if (g_idle.polls >= IDLE_RUN_MIN_POLLS && old) {
        // A busy-wait loop has all the time there is for a frame.
        room = ANY_ROOM;
        present_if_due(room);
        d.wait_coarse(wake_time(d.now_us(), now + IDLE_SLEEP_US, room));
        act_on_stop_request();
    }
    take_input_of(d);
    present_if_due(room);
}

void note_activity() {
    g_idle.polls = 0;
}

void wait_for_event(uint64_t deadline_us) {
    present_if_due(ANY_ROOM);
    Device& d = device();
    const uint64_t wake = wake_time(d.now_us(), deadline_us, ANY_ROOM);
    // With no frame due first, the deadline is only the caller's slice of its loop.
    if (wake < deadline_us) {
        d.wait_coarse(wake);
    } else {
        d.wait_for_input(deadline_us);
    }
}

void wait_until(uint64_t deadline_us) {
    Device& d = device();
    for (;;) {
        act_on_stop_request();
        take_input_of(d);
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
    const Machine& m = machine();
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
        take_input_of(d);
        if (d.now_us() >= until) break;
        d.wait_coarse(std::min(until, present_cursor_over_unseen()));
    }
    // The picture of the moment follows at once, also when a key came meanwhile.
    present_if_due(ANY_ROOM);
}

void service_pause(uint64_t us) {
    const uint64_t host_end = host_now_us() + us;
    Device* dev = device_if_any();
    if (dev == nullptr) {
        service_stop_requests();
    } else {
        Device& d = *dev;
        const uint64_t deadline = d.now_us() + us;
        for (;;) {
            act_on_stop_request();
            take_input_of(d);
            present_if_due(ANY_ROOM);
            const uint64_t now = d.now_us();
            if (now >= deadline) break;
            d.wait_coarse(wake_time(now, deadline, ANY_ROOM));
        }
    }
    // A virtual clock passes no host time, and whatever is waited for needs it.
    if (host_now_us() < host_end) host_sleep_until_us(host_end);
}

void service_stop_requests() {
    act_on_stop_request();
    // The device's events are taken in as the service loop takes them, so a STOP among
    // them ends the program here; no frame goes out.
    if (Device* d = device_if_any()) take_input_of(*d);
}
