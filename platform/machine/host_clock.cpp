#include "platform/machine/host_clock.h"

#include <time.h>

uint64_t host_now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void host_sleep_until_us(uint64_t deadline_us) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadline_us / 1000000u);
    ts.tv_nsec = static_cast<long>((deadline_us % 1000000u) * 1000u);
    // A signal cuts the sleep short; callers look at the clock again.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}
