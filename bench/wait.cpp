// Waits: the process's CPU share while the game waits for a key.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "bench/figures.h"
#include "game/flow.h"
#include "platform/console.h"
#include "platform/machine/host_clock.h"

// After our own headers: X11 defines macros that clash with them.
#include "bench/bench.h"
#include "bench/recording_device.h"
#include "bench/x_display.h"

namespace bench {

namespace {

// CPU share of the process over a 5 s wait_for_input that a key press ends; `moving`
// moves the pointer meanwhile, every `move_every_us`.
double wait_cpu_percent(Pacing pacing, bool moving, const WindowLayout& l,
                        uint64_t move_every_us = 10000) {
    constexpr uint64_t WAIT_US = 5000000;
    Display* injector = open_display();
    g_dev->pacing = pacing;
    std::atomic<bool> done{false};
    const uint64_t start = host_now_us();
    std::thread player([&] {
        uint64_t next = start;
        int step = 0;
        while (host_now_us() < start + WAIT_US) {
            if (moving) {
                next += move_every_us;
                sleep_until_us(next);
                ++step;
                move_pointer_to_pixel(injector, l, 120 + (step * 7) % 400, 100 + (step * 3) % 280);
            } else {
                sleep_until_us(start + WAIT_US);
            }
        }
        press_key(injector, XK_a);
        done = true;
    });
    const uint64_t cpu0 = process_cpu_us();
    const uint64_t t0 = host_now_us();
    wait_for_input();
    const uint64_t t1 = host_now_us();
    const uint64_t cpu1 = process_cpu_us();
    player.join();
    // Whatever key ended the wait is taken out again.
    delay(20);
    while (keypressed()) readkey();
    g_dev->pacing = Pacing::PLATFORM;
    XCloseDisplay(injector);
    if (!done) std::fputs("strelnice-bench: the wait ended before its key\n", stderr);
    return 100.0 * static_cast<double>(cpu1 - cpu0) / static_cast<double>(t1 - t0);
}

}  // namespace

void bench_wait(const WindowLayout& l) {
    const double still = wait_cpu_percent(Pacing::PLATFORM, false, l);
    const double still_peer = wait_cpu_percent(Pacing::PLAIN_POLL, false, l);
    figure("wait_cpu_percent", still, "%");
    figure("wait_cpu_percent_plain_poll", still_peer, "%");
    ratio("wait_cpu_percent", still, still_peer);
    const double moving = wait_cpu_percent(Pacing::PLATFORM, true, l);
    const double moving_peer = wait_cpu_percent(Pacing::PLAIN_POLL, true, l);
    figure("wait_cpu_moving_percent", moving, "%");
    figure("wait_cpu_moving_percent_plain_poll", moving_peer, "%");
    ratio("wait_cpu_moving_percent", moving, moving_peer);
    // A pointer faster than the frames may follow (500 Hz): the cost of cursor frames at
    // their most frequent.
    figure("wait_cpu_moving_500hz_percent", wait_cpu_percent(Pacing::PLATFORM, true, l, 2000), "%");
}

}  // namespace bench
