/*
 * Turns a clock text into a count of hundredths: 01:02:03.04 gives 372304.
 */
#include "platform/devices/sdl/time_of_day.h"

#include <cstdio>

int32_t time_of_day_from(const char* text) {
    unsigned h = 0;
    unsigned m = 0;
    unsigned s = 0;
    unsigned cs = 0;
    char more = 0;
    // Text after the hundredths fills `more`, making five conversions, and is refused.
    if (text == nullptr || std::sscanf(text, "%2u:%2u:%2u.%2u%c", &h, &m, &s, &cs, &more) != 4 ||
        h > 23 || m > 59 || s > 59 || cs > 99)
        return -1;
    return static_cast<int32_t>(((h * 60 + m) * 60 + s) * 100 + cs);
}
