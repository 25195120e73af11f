/*
 * Drains the device's waiting events into the machine's mouse and keyboard state, and turns a stop
 * into the end of the program. Pointer moves also mark the cursor's area with the frame pacer, so
 * that a later present redraws it. A stop comes either as a device event or as a flag set from a
 * signal; both end in the console's break hook, which must be installed by then.
 */
#include "platform/machine/intake.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/machine/frame_pacer.h"
#include "platform/machine/machine.h"

namespace {

// Of a type that a signal handler may write; the break itself runs later, in ordinary code.
volatile sig_atomic_t g_stop_requested = 0;

ConsoleHooks g_console;
bool g_console_installed = false;

void take_key(Machine& m, const DeviceEvent& ev) {
    if (m.key_count >= KEYBOARD_BUFFER_KEYS) return;  // a full buffer drops the key
    // The buffer is a ring: with the head on the last slot and one key held, the new key goes into
    // slot 0.
    BufferedKey& slot = m.keys[(m.key_head + m.key_count) % KEYBOARD_BUFFER_KEYS];
    slot.ascii = ev.ascii;
    slot.scan = ev.scan;
    ++m.key_count;
}

// True for new buttons or a key.
bool take_event(const DeviceEvent& ev) {
    Machine& m = machine();
    switch (ev.type) {
        case DeviceEvent::Type::POINTER: {
            int x = std::clamp<int>(ev.x, 0, SCREEN_W - 1);
            int y = std::clamp<int>(ev.y, 0, SCREEN_H - 1);
            if ((x != m.mouse.x || y != m.mouse.y) && m.mouse.visible_counter == 0) {
                // The old place needs repainting as well as the new one; a hidden cursor changes
                // no pixels.
                mark_cursor_area(m.mouse.x, m.mouse.y);
                mark_cursor_area(x, y);
            }
            m.mouse.x = x;
            m.mouse.y = y;
            return false;
        }
        case DeviceEvent::Type::BUTTONS:
            m.mouse.buttons = ev.buttons;
            return true;
        case DeviceEvent::Type::KEY:
            take_key(m, ev);
            return true;
        case DeviceEvent::Type::CTRL_BREAK:
            // Acted on by the next readkey or console output, as the console noticed it then.
            m.break_pending = true;
            return false;
        case DeviceEvent::Type::STOP:
            machine_break();
    }
    return false;
}

}  // namespace

void install_console_hooks(const ConsoleHooks& hooks) {
    g_console = hooks;
    g_console_installed = true;
}

const ConsoleHooks& console_hooks() {
    if (!g_console_installed) {
        std::fputs("machine core: no console hooks (install_console was not called)\n", stderr);
        std::abort();
    }
    return g_console;
}

bool take_input(Device& d) {
    // Stays true once set; take_event stands first in the `||`, so later events are still taken
    // in.
    bool answered = false;
    DeviceEvent ev;
    while (d.poll(ev)) answered = take_event(ev) || answered;
    return answered;
}

void machine_break() {
    console_hooks().on_break();
    // The console's break halts through the device; should it return, the end is the same.
    device().halt(255);
    std::_Exit(255);
}

void request_stop_from_signal() {
    g_stop_requested = 1;
}

bool stop_requested() {
    return g_stop_requested != 0;
}

void act_on_stop_request() {
    if (g_stop_requested == 0) return;
    // Cleared first, so that a check made during the break does not start it again.
    g_stop_requested = 0;
    machine_break();
}

void clear_stop_request() {
    g_stop_requested = 0;
}
