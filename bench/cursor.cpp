// Cursor: pointer moves during a delay, to the frame that shows the cursor there.
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "platform/console.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/machine.h"

// After our own headers: X11 defines macros that clash with them.
#include "bench/bench.h"
#include "bench/recording_device.h"
#include "bench/x_display.h"

namespace bench {

namespace {

// Pointer moves injected at random moments of a delay(630); for each, the time until a
// frame showing the cursor there (or at a later move's place) has been presented.
std::vector<double> cursor_latencies(Pacing pacing, const WindowLayout& l, std::mt19937& rng,
                                     int& missed) {
    constexpr int DELAYS = 12;
    constexpr int MOVES = 5;  // per delay, at least 60 ms apart
    Display* injector = open_display();
    std::vector<double> out;
    std::uniform_int_distribution<int> px(20, SCREEN_W - 21);
    std::uniform_int_distribution<int> py(20, SCREEN_H - 21);
    std::uniform_int_distribution<int> gap(60000, 110000);
    g_dev->pacing = pacing;
    for (int d = 0; d < DELAYS; ++d) {
        Target targets[MOVES];
        uint64_t offsets[MOVES];
        uint64_t at = 20000;
        for (int i = 0; i < MOVES; ++i) {
            at += static_cast<uint64_t>(gap(rng));
            offsets[i] = at;
            do {
                targets[i] = Target{px(rng), py(rng)};
            } while (targets[i].x == machine().mouse.x ||
                     (i > 0 && targets[i].x == targets[i - 1].x));
        }
        uint64_t injected[MOVES] = {};
        g_dev->presents.clear();
        g_dev->recording = true;
        const uint64_t start = host_now_us();
        std::thread mover([&] {
            for (int i = 0; i < MOVES; ++i) {
                sleep_until_us(start + offsets[i]);
                injected[i] = host_now_us();
                move_pointer_to_pixel(injector, l, targets[i].x, targets[i].y);
            }
        });
        delay(630);
        mover.join();
        // A blind sleep shows the last moves only at its next call.
        delay(20);
        g_dev->recording = false;
        for (int i = 0; i < MOVES; ++i) {
            double found = -1.0;
            for (const BenchDevice::Present& p : g_dev->presents) {
                if (p.done_us < injected[i]) continue;
                bool here = false;
                for (int j = i; j < MOVES; ++j)
                    here = here || (p.x == targets[j].x && p.y == targets[j].y);
                if (here) {
                    found = static_cast<double>(p.done_us - injected[i]) / 1000.0;
                    break;
                }
            }
            if (found < 0.0) {
                ++missed;
            } else {
                out.push_back(found);
            }
        }
    }
    g_dev->pacing = Pacing::PLATFORM;
    XCloseDisplay(injector);
    return out;
}

}  // namespace

void bench_cursor(const WindowLayout& l) {
    std::mt19937 rng(630);
    int missed = 0;
    int missed_peer = 0;
    const std::vector<double> ours = cursor_latencies(Pacing::PLATFORM, l, rng, missed);
    const std::vector<double> peer = cursor_latencies(Pacing::BLIND_SLEEP, l, rng, missed_peer);
    const double o = quantile(ours, 0.99);
    const double p = quantile(peer, 0.99);
    figure("cursor_latency_p99_ms", o, "ms");
    figure("cursor_latency_p99_ms_blind_sleep", p, "ms");
    ratio("cursor_latency_p99_ms", o, p);
    figure("cursor_latency_median_ms", quantile(ours, 0.5), "ms");
    figure("cursor_latency_median_ms_blind_sleep", quantile(peer, 0.5), "ms");
    figure("cursor_moves_never_shown", missed, "moves");
    figure("cursor_moves_never_shown_blind_sleep", missed_peer, "moves");
}

}  // namespace bench
