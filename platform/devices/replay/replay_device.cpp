// The replay's device.
#include "platform/devices/replay/replay_device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint8_t ESCAPE = 27;
constexpr int FASTEST = 8;
constexpr uint64_t LATE_SLEEP_US = 1000;
// Behind the journal, a wait this long is a busy-wait loop's sleep until input (the
// machine's idle sleep), which the journal already holds; the game's delays are shorter.
constexpr uint64_t LATE_LOOP_US = 10000000;
// Such a loop runs on without sleeping, but for the host's turn (its frames, its input)
// after this much of the host's time awake: the page's every wake costs milliseconds, so a
// sleep at each poll would hold a long run of answers far behind its moments.
constexpr uint64_t LATE_AWAKE_US = 8000;
// The host's clock moving on this much between two of the replay's looks at it, or a wait
// woken this much after its time, is a stall: longer than any step of the program's work,
// short of what a player notices.
constexpr uint64_t STALL_US = 10000;

}  // namespace

ReplayDevice::ReplayDevice(Device* shown_on) : inner_(shown_on) {
    if (inner_ != nullptr) inner_base_ = seen_at_ = inner_->now_us();
}

uint64_t ReplayDevice::host_now() {
    const uint64_t now = inner_->now_us();
    if (now - seen_at_ > STALL_US) stalled_ += now - seen_at_;
    seen_at_ = now;
    return now;
}

void ReplayDevice::host_wait(uint64_t host_deadline_us, bool coarse) {
    if (coarse) {
        inner_->wait_coarse(host_deadline_us);
    } else {
        inner_->wait(host_deadline_us);
    }
    const uint64_t now = inner_->now_us();
    // Sleeping is no stall; waking long after the deadline is.
    if (now > host_deadline_us && now - host_deadline_us > STALL_US)
        stalled_ += now - host_deadline_us;
    seen_at_ = now;
}

bool ReplayDevice::start_graphics() {
    return inner_ == nullptr || inner_->start_graphics();
}

uint64_t ReplayDevice::now_us() {
    if (inner_ == nullptr) return now_us_;
    const uint64_t host = host_now();
    return base_ + (host - inner_base_ - stalled_) * static_cast<uint64_t>(pace_);
}

void ReplayDevice::set_pace(int pace) {
    base_ = now_us();
    inner_base_ = seen_at_;
    stalled_ = 0;
    pace_ = pace;
    if (on_pace) on_pace(pace_);
}

// The deadline, or sooner the moment the journal's next event is due (at once when it is
// already) or its next answer, where that is still to come (one due already is the
// program's to ask for).
uint64_t ReplayDevice::until(uint64_t now, uint64_t deadline_us) {
    const uint64_t event = event_due ? event_due() : UINT64_MAX;
    if (event <= now) return now;
    uint64_t end = std::min(deadline_us, event);
    const uint64_t answer = answer_due ? answer_due() : UINT64_MAX;
    if (answer > now) return std::min(end, answer);
    // Behind the game over a window: a delay goes on in short sleeps, a busy-wait loop's
    // sleep is skipped, so that it catches up (a virtual clock loses nothing by moving on).
    if (inner_ != nullptr) {
        const bool loop = deadline_us > now && deadline_us - now >= LATE_LOOP_US;
        if (loop && seen_at_ - slept_at_ < LATE_AWAKE_US) return now;
        end = std::min(end, now + LATE_SLEEP_US);
    }
    return end;
}

bool ReplayDevice::poll(DeviceEvent& ev) {
    if (next_event && next_event(now_us(), ev)) return true;
    if (inner_ == nullptr) return false;
    // The player's pointer and keys are no part of the game: only the replay's own keys,
    // a Ctrl-Break and the window's close reach the machine.
    while (inner_->poll(ev)) {
        if (ev.type == DeviceEvent::Type::KEY) {
            if (ev.ascii == '+' && pace_ < FASTEST) set_pace(pace_ * 2);
            if (ev.ascii == '-' && pace_ > 1) set_pace(pace_ / 2);
            if (ev.ascii == 'q' || ev.ascii == 'Q' || ev.ascii == ESCAPE) halt(0);
            continue;
        }
        if (ev.type == DeviceEvent::Type::CTRL_BREAK || ev.type == DeviceEvent::Type::STOP)
            return true;
    }
    return false;
}

uint64_t ReplayDevice::inner_deadline(uint64_t deadline_us) {
    const uint64_t now = now_us();
    const uint64_t end = until(now, deadline_us);
    if (end <= now) return seen_at_;
    slept_at_ = seen_at_;
    return slept_at_ +
           (end - now + static_cast<uint64_t>(pace_) - 1) / static_cast<uint64_t>(pace_);
}

void ReplayDevice::wait(uint64_t deadline_us) {
    if (inner_ == nullptr) {
        now_us_ = std::max(now_us_, until(now_us_, deadline_us));
        return;
    }
    host_wait(inner_deadline(deadline_us), false);
}

void ReplayDevice::wait_coarse(uint64_t deadline_us) {
    if (inner_ == nullptr) {
        wait(deadline_us);
        return;
    }
    host_wait(inner_deadline(deadline_us), true);
}

bool ReplayDevice::present(const uint32_t* rgb, const Rect* rects, int count) {
    if (inner_ != nullptr) return inner_->present(rgb, rects, count);
    if (on_present) on_present(rgb);
    return true;
}

uint64_t ReplayDevice::output_size() {
    return inner_ == nullptr ? 0 : inner_->output_size();
}

void ReplayDevice::halt(int status) {
    if (on_halt) on_halt(status);
    if (inner_ != nullptr) inner_->halt(status);
    std::fflush(stdout);
    std::_Exit(status);
}
