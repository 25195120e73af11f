// The window device's waits, on a connection that never speaks: where SDL's upkeep runs,
// what it ends, and when a sleep counts as a look at the connection.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/devices/host_device.h"
#include "platform/devices/sdl/precise_wait.h"
#include "platform/devices/sdl/process_signals.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/intake.h"

namespace {

struct QuietConnection {
    QuietConnection() { EXPECT_EQ(pipe(fds), 0); }
    ~QuietConnection() {
        close(fds[0]);
        close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

struct Case {
    const char* what;
    uint64_t wait_us;
    bool coarse;
    int upkeeps;
};

// The upkeep comes at the start of a sleep with a millisecond of room, never at the end of
// a short one, where it could make the delay late.
TEST(PreciseWait, UpkeepRunsOnlyWhereASleepHasRoomForIt) {
    const Case cases[] = {
        {"an exact wait of 5 ms", 5000, false, 1},
        {"a coarse wait of 5 ms", 5000, true, 1},
        {"an exact wait of 500 us", 500, false, 0},
        {"a coarse wait of 500 us", 500, true, 0},
    };
    for (const Case& c : cases) {
        QuietConnection x;
        int upkeeps = 0;
        PreciseWait waits([](bool) { return false; },
                          [&] {
                              ++upkeeps;
                              return false;
                          });
        waits.watch(x.fds[0]);
        const uint64_t deadline = host_now_us() + c.wait_us;
        if (c.coarse)
            waits.coarse(deadline);
        else
            waits.exact(deadline);
        EXPECT_GE(host_now_us(), deadline) << c.what;
        EXPECT_EQ(upkeeps, c.upkeeps) << c.what;
    }
}

// Input that the upkeep's pump finds ends the wait at once, as input on the connection does.
TEST(PreciseWait, InputFoundByTheUpkeepEndsTheWait) {
    QuietConnection x;
    PreciseWait waits([](bool) { return false; }, [] { return true; });
    waits.watch(x.fds[0]);
    const uint64_t start = host_now_us();
    waits.exact(start + 5000000);
    EXPECT_LT(host_now_us() - start, 2500000u);
}

// A sleep that ends at its timer with the connection silent counts as a look at it; one in
// which the window system sent something (here no input) does not.
TEST(PreciseWait, OnlyASilentConnectionAtTheTimerCountsAsALook) {
    for (const bool speaks : {false, true}) {
        QuietConnection x;
        if (speaks) {
            EXPECT_EQ(write(x.fds[1], "r", 1), 1);
        }
        int quiet = 0;
        PreciseWait waits([](bool) { return false; }, [] { return false; }, [&] { ++quiet; });
        waits.watch(x.fds[0]);
        waits.coarse(host_now_us() + 3000);
        EXPECT_EQ(quiet, speaks ? 0 : 1) << (speaks ? "data came" : "silent");
    }
}

// A stop signal ends the wait at once, exact or coarse, not when its deadline (up to a
// minute for an idle wait) comes: one that came before the wait began its sleep, and one
// that interrupts the sleep.
TEST(PreciseWait, AStopSignalEndsTheSleep) {
    take_over_process_signals();
    for (const bool during : {false, true}) {
        for (const bool coarse : {false, true}) {
            SCOPED_TRACE(std::string(during ? "during" : "before") + " a " +
                         (coarse ? "coarse" : "exact") + " wait");
            QuietConnection x;
            PreciseWait waits([](bool) { return false; }, [] { return false; });
            waits.watch(x.fds[0]);
            std::thread sender;
            if (during) {
                sender = std::thread([waiting = pthread_self()] {
                    usleep(50'000);
                    pthread_kill(waiting, SIGTERM);
                });
            } else {
                raise(SIGTERM);
            }
            const uint64_t deadline = host_now_us() + 20'000'000;
            if (coarse)
                waits.coarse(deadline);
            else
                waits.exact(deadline);
            EXPECT_LT(host_now_us(), deadline);
            if (sender.joinable()) sender.join();
            EXPECT_TRUE(stop_requested());
            clear_stop_request();
            char note = 0;
            while (read(stop_signal_fd(), &note, 1) == 1) {
            }
        }
    }
}

}  // namespace
