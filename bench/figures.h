// The figures the benchmark prints, one a line as "name: value unit", the statistics they
// are taken from, and the clocks of its measurements (the monotonic one is host_now_us()).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Sleeps until host_now_us() reaches `deadline_us`; a signal does not cut it short.
void sleep_until_us(uint64_t deadline_us);

// CPU time of the whole process, user and system, in microseconds.
uint64_t process_cpu_us();

// CPU time of the calling thread, in microseconds.
uint64_t thread_cpu_us();

double quantile(std::vector<double> v, double q);

void figure(const std::string& name, double value, const char* unit);

// "<name>_ratio": ours divided by the peer's.
void ratio(const std::string& name, double ours, double peer);

}  // namespace bench
