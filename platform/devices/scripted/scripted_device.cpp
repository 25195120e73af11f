// The test device: input on a virtual clock that jumps instead of sleeping.
#include "platform/devices/scripted/scripted_device.h"

#include <algorithm>

// Plays a script of input to a program on a clock that moves only in wait. Scripted events stay
// sorted by time; poll moves those that are due into a queue and hands out one per call, while
// wait jumps to the next event or the deadline. Presents are copied into a screen a test can
// inspect, and halt ends the run by an exception that run_scripted turns into a status.
ScriptedDevice::ScriptedDevice() = default;

void ScriptedDevice::at(uint64_t ms, const DeviceEvent& ev) {
    uint64_t at_us = ms * 1000;
    // After the events of the same moment (the script's order stands), and never among
    // the events already given out.
    auto pos = std::upper_bound(script_.begin() + static_cast<std::ptrdiff_t>(next_), script_.end(),
                                at_us, [](uint64_t t, const Scheduled& s) { return t < s.at_us; });
    script_.insert(pos, Scheduled{at_us, ev});
}

void ScriptedDevice::pointer_at(uint64_t ms, int x, int y) {
    at(ms, DeviceEvent::pointer(x, y));
}

void ScriptedDevice::buttons_at(uint64_t ms, uint16_t buttons) {
    at(ms, DeviceEvent::button_level(buttons));
}

void ScriptedDevice::key_at(uint64_t ms, uint8_t ascii, uint8_t scan) {
    at(ms, DeviceEvent::key(ascii, scan));
}

void ScriptedDevice::ctrl_break_at(uint64_t ms) {
    at(ms, DeviceEvent::ctrl_break());
}

void ScriptedDevice::stop_at(uint64_t ms) {
    at(ms, DeviceEvent::stop());
}

bool ScriptedDevice::pointer_available() {
    // Counts every call, even without a mouse: with mouse_resets_allowed at 2, the third call is
    // the first to fail.
    ++resets_;
    if (!has_mouse) return false;
    return mouse_resets_allowed < 0 || resets_ <= mouse_resets_allowed;
}

bool ScriptedDevice::poll(DeviceEvent& ev) {
    // What the script holds for this moment is given out as written, unchanged levels too.
    while (next_ < script_.size() && script_[next_].at_us <= now_us_)
        queue_.push(script_[next_++].ev);
    return queue_.pop(ev);
}

void ScriptedDevice::wait(uint64_t deadline_us) {
    ++waits;
    // Events already queued are due now, so the clock must not move before poll has given them
    // out.
    if (!queue_.empty()) return;
    if (next_ < script_.size()) {
        uint64_t next_at = script_[next_].at_us;
        // With the next event at 5000 us and a deadline of 8000, the clock stops at 5000; an event
        // already due leaves it where it is, never moving it back.
        now_us_ = std::max(now_us_, std::min(next_at, deadline_us));
        return;
    }
    uint64_t last_us = script_.empty() ? 0 : script_.back().at_us;
    // Tested on the deadline, so one overlong wait throws at once with the clock unmoved; a
    // deadline exactly at the limit still passes.
    if (deadline_us > last_us + idle_limit_ms * 1000) throw ScriptExhausted();
    now_us_ = std::max(now_us_, deadline_us);
}

bool ScriptedDevice::present(const uint32_t* rgb, const Rect* rects, int count) {
    ++presents;
    const bool shown = lose_presents == 0;
    if (shown) {
        const Rect whole{0, 0, SCREEN_W, SCREEN_H};
        // No rectangles means the whole screen.
        if (count == 0) {
            rects = &whole;
            count = 1;
        }
        for (int i = 0; i < count; ++i) {
            const Rect& r = rects[i];
            for (int y = r.y; y < r.y + r.h; ++y) {
                const size_t row = static_cast<size_t>(y) * SCREEN_W;
                std::copy(rgb + row + r.x, rgb + row + r.x + r.w,
                          screen.begin() + static_cast<std::ptrdiff_t>(row + r.x));
            }
        }
    } else {
        --lose_presents;
    }
    if (on_present) on_present(shown);
    return shown;
}

void ScriptedDevice::halt(int status) {
    throw HaltException(status);
}

int run_scripted(ScriptedDevice& dev, void (*body)()) {
    machine_power_on();
    set_device(&dev);
    try {
        body();
    } catch (const HaltException& h) {
        // Only a halt is caught: ScriptExhausted goes on to the caller, and -1 means body returned
        // without halting.
        return h.status;
    }
    return -1;
}
