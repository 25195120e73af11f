// The time of day a test fixes for the window's seed: only a whole HH:MM:SS.CC counts.
#include <gtest/gtest.h>

#include "platform/devices/sdl/time_of_day.h"

TEST(TimeOfDay, OnlyAWholeTimeFixesTheSeed) {
    const struct {
        const char* text;
        int32_t cs;
    } cases[] = {
        {"00:00:00.00", 0},
        {"12:00:00.04", 4320004},
        {"23:59:59.99", 8639999},
        {nullptr, -1},
        {"", -1},
        {"12:00:00", -1},
        {"24:00:00.00", -1},
        {"12:60:00.00", -1},
        {"12:00:60.00", -1},
        {"12:00:00.04 ", -1},
        {"12:00:00.100", -1},
        {"noon", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(time_of_day_from(c.text), c.cs) << (c.text ? c.text : "(none)");
    }
}
