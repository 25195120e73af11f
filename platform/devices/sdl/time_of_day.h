// The time of day that seeds the game, fixed from outside: a test sets STRELNICE_TIME_OF_DAY
// to HH:MM:SS.CC so that the game, which seeds its random source from the time of day, is
// one known in advance.
#pragma once

#include <cstdint>

// Hundredths of a second since midnight, or -1 for none (nullptr) or a text that is no time.
int32_t time_of_day_from(const char* text);
