/*
 * Samples the other parts collect, timed against these clocks, are reduced by quantile to one
 * number, which figure or ratio prints.
 */
#include "bench/figures.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

#include "platform/machine/host_clock.h"

namespace bench {

void sleep_until_us(uint64_t deadline_us) {
    // host_sleep_until_us returns early on a signal: sleep again until the deadline.
    do {
        host_sleep_until_us(deadline_us);
    } while (host_now_us() < deadline_us);
}

uint64_t process_cpu_us() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto us = [](const timeval& tv) {
        return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
    };
    return us(ru.ru_utime) + us(ru.ru_stime);
}

uint64_t thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// Takes its own copy, so sorting leaves the caller's samples in order; q runs from 0 to 1.
double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    // Rounds to the nearest rank without interpolating: 100 samples at 0.99 give index 98, the
    // second largest.
    const auto at = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

void figure(const std::string& name, double value, const char* unit) {
    std::printf("%s: %.3f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

// A peer of zero, as from an empty quantile, prints 0 instead of dividing by it.
void ratio(const std::string& name, double ours, double peer) {
    figure(name + "_ratio", peer > 0.0 ? ours / peer : 0.0, "x");
}

}  // namespace bench
