// Delays: how late they end and what they cost, ours beside the plain sleeps.
#include <SDL2/SDL.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "platform/console.h"
#include "platform/machine/host_clock.h"

// After our own headers: X11 defines macros that clash with them.
#include "bench/bench.h"

namespace bench {

namespace {

// How late delays end, in microseconds, of one way of delaying.
struct Overshoot {
    std::vector<double> late_us;
    uint64_t cpu_us = 0;
    uint64_t wall_us = 0;
};

enum class Peer { OURS, CLOCK_NANOSLEEP, SDL_DELAY, SLEEP_FOR };

// The clock_nanosleep peer: the plain absolute sleep on the monotonic clock, slept again
// when a signal cuts it short.
void clock_nanosleep_until_us(uint64_t t) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(t / 1000000u);
    ts.tv_nsec = static_cast<long>((t % 1000000u) * 1000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// DELAYS delays of each length, one way. Ours run on the main thread (the machine's);
// each peer runs on a thread of its own at the same moments, so that all see the same
// machine.
Overshoot run_delays(Peer peer, const std::vector<uint16_t>& lengths, int delays_each,
                     size_t length_index) {
    Overshoot out;
    const uint16_t ms = lengths[length_index];
    const uint64_t cpu0 = thread_cpu_us();
    const uint64_t wall0 = host_now_us();
    for (int i = 0; i < delays_each; ++i) {
        const uint64_t t = host_now_us();
        const uint64_t want = t + ms * 1000u;
        switch (peer) {
            case Peer::OURS:
                delay(ms);
                break;
            case Peer::CLOCK_NANOSLEEP:
                clock_nanosleep_until_us(want);
                break;
            case Peer::SDL_DELAY:
                SDL_Delay(ms);
                break;
            case Peer::SLEEP_FOR:
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                break;
        }
        out.late_us.push_back(static_cast<double>(host_now_us()) - static_cast<double>(want));
    }
    out.cpu_us = thread_cpu_us() - cpu0;
    out.wall_us = host_now_us() - wall0;
    return out;
}

// Threads that do nothing but burn the processor, one per core, while they live.
class BusyThreads {
   public:
    explicit BusyThreads(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            threads_.emplace_back([this] {
                volatile uint64_t n = 0;
                while (!stop_.load(std::memory_order_relaxed)) n = n + 1;
            });
        }
    }
    ~BusyThreads() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

   private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Each length is delayed REPEATS times DELAYS times by every peer at once; the figures are
// of all of them pooled, so that one stretch of a busy machine weighs as much as it lasted
// instead of flipping a median of three.
void bench_delays_under(const char* condition) {
    const std::vector<uint16_t> lengths = {1, 3, 10};
    constexpr int DELAYS = 2000;
    constexpr int REPEATS = 3;
    constexpr double LATE_US = 500.0;
    const Peer peers[] = {Peer::OURS, Peer::CLOCK_NANOSLEEP, Peer::SDL_DELAY, Peer::SLEEP_FOR};
    const char* peer_names[] = {"", "_clock_nanosleep", "_sdl_delay", "_sleep_for"};
    for (size_t li = 0; li < lengths.size(); ++li) {
        Overshoot pooled[4];
        for (int rep = 0; rep < REPEATS; ++rep) {
            Overshoot results[4];
            std::vector<std::thread> threads;
            for (int p = 1; p < 4; ++p) {
                threads.emplace_back(
                    [&, p] { results[p] = run_delays(peers[p], lengths, DELAYS, li); });
            }
            results[0] = run_delays(Peer::OURS, lengths, DELAYS, li);
            for (std::thread& t : threads) t.join();
            for (int p = 0; p < 4; ++p) {
                pooled[p].late_us.insert(pooled[p].late_us.end(), results[p].late_us.begin(),
                                         results[p].late_us.end());
                pooled[p].cpu_us += results[p].cpu_us;
                pooled[p].wall_us += results[p].wall_us;
            }
        }
        const std::string base = "delay_" + std::to_string(lengths[li]) + "ms_" + condition;
        constexpr int FIGURES = 5;
        const char* tags[FIGURES] = {"_overshoot_median_us", "_overshoot_p99_us",
                                     "_overshoot_p99_9_us", "_late_500us_percent", "_cpu_percent"};
        const char* units[FIGURES] = {"us", "us", "us", "%", "%"};
        double fig[4][FIGURES] = {};
        for (int p = 0; p < 4; ++p) {
            const std::vector<double>& late = pooled[p].late_us;
            const auto late_ones =
                std::count_if(late.begin(), late.end(), [](double us) { return us > LATE_US; });
            fig[p][0] = quantile(late, 0.5);
            fig[p][1] = quantile(late, 0.99);
            fig[p][2] = quantile(late, 0.999);
            fig[p][3] = 100.0 * static_cast<double>(late_ones) /
                        static_cast<double>(std::max<size_t>(late.size(), 1));
            fig[p][4] = 100.0 * static_cast<double>(pooled[p].cpu_us) /
                        static_cast<double>(std::max<uint64_t>(pooled[p].wall_us, 1));
        }
        for (int f = 0; f < FIGURES; ++f) {
            for (int p = 0; p < 4; ++p) figure(base + tags[f] + peer_names[p], fig[p][f], units[f]);
            if (f < 3) ratio(base + tags[f], fig[0][f], fig[1][f]);
        }
    }
}

}  // namespace

void bench_delays() {
    bench_delays_under("idle");
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    figure("delay_busy_threads", cores, "threads");
    BusyThreads busy(cores);
    bench_delays_under("loaded");
}

}  // namespace bench
