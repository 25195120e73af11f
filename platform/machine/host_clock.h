// The one host clock: monotonic time and an absolute sleep on it. The devices, the
// record's lock wait and the benchmark all count on this clock, so their times compare.
#pragma once

#include <cstdint>

// Microseconds on the monotonic clock; never goes back.
uint64_t host_now_us();

// Sleeps until the monotonic clock reaches `deadline_us`, or a signal comes first. The
// deadline is absolute, so a thread put aside before it sleeps still wakes at that moment.
void host_sleep_until_us(uint64_t deadline_us);
