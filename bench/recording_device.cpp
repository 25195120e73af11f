#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/machine/compose.h"
#include "platform/machine/machine.h"

// After our own headers: X11 defines macros that clash with them.
#include "bench/figures.h"
#include "bench/recording_device.h"

namespace bench {

BenchDevice* g_dev = nullptr;

BenchDevice::BenchDevice(Device& inner)
    : inner_(inner), fb_before_(SCREEN_PIXELS, 0), pending_(SCREEN_PIXELS, 0) {}

void BenchDevice::start_watch(uint16_t first_delay_ms, uint64_t end_us) {
    target_delay_ms = first_delay_ms;
    game_end_us = end_us;
    target_ms.clear();
    repaint_ms.clear();
    targets_never_shown = 0;
    hook_us = 0;
    // The benchmark's own work from the last delay to the first of this watch is no gap.
    delay_ended_us_ = 0;
    pending_count_ = 0;
    std::memcpy(fb_before_.data(), &machine().fb[0][0], SCREEN_PIXELS);
}

void BenchDevice::stop_watch() {
    if (pending_count_ > 0) ++targets_never_shown;
    pending_count_ = 0;
    game_end_us = 0;
    target_delay_ms = 0;
}

// A delay ends where the machine's wait returns past its deadline: at the end of a wait or
// of a present, or at the first poll when neither came (the deadline passed as input was
// taken in). The game's own work after it does not count as lateness.
void BenchDevice::end_delay_if_due() {
    if (!delay_open_) return;
    const uint64_t now = inner_.now_us();
    if (now < delay_deadline_us_) return;
    delay_open_ = false;
    if (target_delay_ms != 0)
        delay_late_us.push_back(static_cast<double>(now - delay_deadline_us_));
    delay_ended_us_ = now;
    aside_at_end_us_ = player_wait_us + hook_us;
}

bool BenchDevice::poll(DeviceEvent& ev) {
    end_delay_if_due();
    if (has_held_) {
        ev = held_;
        has_held_ = false;
        return true;
    }
    return inner_.poll(ev);
}

void BenchDevice::wait(uint64_t deadline_us) {
    const bool in_delay = deadline_us <= delay_deadline_us_ + 1000;
    if (!in_delay) {
        wait_for_player(deadline_us, false);
        return;
    }
    switch (pacing) {
        case Pacing::PLATFORM:
            inner_.wait(deadline_us);
            break;
        case Pacing::SDL_DELAY: {
            const uint64_t now = inner_.now_us();
            if (now < deadline_us) SDL_Delay(static_cast<Uint32>((deadline_us - now + 999) / 1000));
            break;
        }
        case Pacing::BLIND_SLEEP:
            sleep_until_us(deadline_us);
            break;
        case Pacing::PLAIN_POLL:
            spin(deadline_us);
            break;
    }
    end_delay_if_due();
}

void BenchDevice::wait_coarse(uint64_t deadline_us) {
    const bool in_delay = deadline_us <= delay_deadline_us_ + 1000;
    if (!in_delay) {
        wait_for_player(deadline_us, true);
    } else if (pacing == Pacing::PLAIN_POLL) {
        spin(deadline_us);
    } else if (pacing == Pacing::SDL_DELAY) {
        wait(deadline_us);
    } else {
        inner_.wait_coarse(deadline_us);
    }
    end_delay_if_due();
}

bool BenchDevice::present(const uint32_t* rgb, const Rect* rects, int count) {
    const uint64_t start = inner_.now_us();
    const bool shown = inner_.present(rgb, rects, count);
    const uint64_t done = inner_.now_us();
    if (recording)
        presents.push_back(Present{done, done - start, machine().mouse.x, machine().mouse.y});
    if (pending_count_ > 0) {
        const Rect whole{0, 0, SCREEN_W, SCREEN_H};
        if (count <= 0) {
            rects = &whole;
            count = 1;
        }
        for (int i = 0; i < count; ++i) clear_pending(rects[i]);
        if (pending_count_ == 0) {
            (pending_repaint_ ? repaint_ms : target_ms)
                .push_back(static_cast<double>(done - pending_since_us_) / 1000.0);
        }
    }
    // A frame shown while the game waits for the player (the death screen) is part
    // of that wait, which the scripted player makes far shorter than a real one.
    if (!delay_open_) player_wait_us += done - start;
    hook_us += inner_.now_us() - done;
    end_delay_if_due();
    return shown;
}

void BenchDevice::note_delay(uint16_t ms) {
    const uint64_t start = inner_.now_us();
    if (game_end_us != 0 && start >= game_end_us) throw GameTimeUp{};
    // The player's answers and the benchmark's own watching since the last delay are not
    // the game's work.
    if (target_delay_ms != 0 && delay_ended_us_ != 0)
        between_delays_us +=
            start - delay_ended_us_ - (player_wait_us + hook_us - aside_at_end_us_);
    if (target_delay_ms != 0) watch_targets(ms);
    player_waited_ = false;
    delay_sum_ms += ms;
    key_sent_ = false;
    inner_.note_delay(ms);
    const uint64_t end = inner_.now_us();
    if (target_delay_ms != 0) hook_us += end - start;
    delay_deadline_us_ = end + static_cast<uint64_t>(ms) * 1000u;
    delay_ended_us_ = 0;
    delay_open_ = true;
}

void BenchDevice::halt(int status) {
    inner_.halt(status);
    std::_Exit(status);
}

// A target's first cycle ends with a delay of the pacing factor, right after the
// screen was cleared and drawn again; the death screen's delay comes after a wait for
// the player. What changed since the last delay (the old target, the new one, the
// digits of the status line; not the block under the cursor, which hides it) must
// then reach the screen. The latency counts from the end of this look, which is the
// benchmark's own work: the game would be presenting meanwhile. The loops are written
// without branches, so that the look costs tens of microseconds, not most of a delay.
void BenchDevice::watch_targets(uint16_t ms) {
    const uint8_t* fb = &machine().fb[0][0];
    if (ms == target_delay_ms && !player_waited_ &&
        std::memcmp(fb, fb_before_.data(), SCREEN_PIXELS) != 0) {
        if (pending_count_ > 0) ++targets_never_shown;
        uint8_t* pending = pending_.data();
        const uint8_t* before = fb_before_.data();
        for (size_t at = 0; at < SCREEN_PIXELS; ++at)
            pending[at] = static_cast<uint8_t>(fb[at] != before[at]);
        pending_count_ = count_pending(Rect{0, 0, SCREEN_W, SCREEN_H});
        const MouseDriverState& m = machine().mouse;
        if (m.visible_counter == 0) clear_pending(Rect{m.x - m.hot_x, m.y - m.hot_y, 16, 16});
        pending_since_us_ = inner_.now_us();
        // The whole screen changes with the background: the death screen's red goes.
        pending_repaint_ = machine().gfx.bkcolor != bk_before_;
    }
    std::memcpy(fb_before_.data(), fb, SCREEN_PIXELS);
    bk_before_ = machine().gfx.bkcolor;
}

int BenchDevice::count_pending(const Rect& r) const {
    const Rect c = clip_to_screen(r);
    int n = 0;
    for (int y = c.y; y < c.y + c.h; ++y) {
        const uint8_t* row = pending_.data() + static_cast<size_t>(y) * SCREEN_W;
        for (int x = c.x; x < c.x + c.w; ++x) n += row[x];
    }
    return n;
}

void BenchDevice::clear_pending(const Rect& r) {
    const Rect c = clip_to_screen(r);
    if (c.w <= 0) return;
    pending_count_ -= count_pending(c);
    for (int y = c.y; y < c.y + c.h; ++y)
        std::memset(pending_.data() + static_cast<size_t>(y) * SCREEN_W + static_cast<size_t>(c.x),
                    0, static_cast<size_t>(c.w));
}

void BenchDevice::wait_for_player(uint64_t deadline_us, bool idle) {
    const uint64_t start = inner_.now_us();
    player_waited_ = true;
    // The scripted player answers the death screen at once.
    if (player_keys != nullptr && !key_sent_) {
        press_key(player_keys, XK_space);
        key_sent_ = true;
    }
    if (pacing == Pacing::PLAIN_POLL) {
        spin(deadline_us);
    } else if (pacing == Pacing::BLIND_SLEEP) {
        sleep_until_us(deadline_us);
    } else if (idle) {
        inner_.wait_coarse(deadline_us);
    } else {
        inner_.wait(deadline_us);
    }
    player_wait_us += inner_.now_us() - start;
}

void BenchDevice::spin(uint64_t deadline_us) {
    if (has_held_) return;
    while (inner_.now_us() < deadline_us) {
        if (inner_.poll(held_)) {
            has_held_ = true;
            return;
        }
    }
}

}  // namespace bench
