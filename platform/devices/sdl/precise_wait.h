// The window device's waits: until a deadline or input, whichever comes first. The exact
// wait sleeps on the window system's connection and a timer of its own, then spins the
// last stretch, as long as recent sleeps have woken late; the coarse one only sleeps.
#pragma once

#include <cstdint>
#include <functional>

class PreciseWait {
   public:
    // `input_pending` looks at the window system and says whether input waits; told that a
    // sleep on the connection follows, it may trust a look that still holds.
    // `upkeep` is the window system's own work, done at the start of a sleep with room for
    // it; it says whether input came with it. `quiet` is told when a sleep on the
    // connection ends at its timer with nothing come from the window system: as good as a
    // look at it that found nothing.
    PreciseWait(std::function<bool(bool before_sleep)> input_pending, std::function<bool()> upkeep,
                std::function<void()> quiet = {});
    ~PreciseWait();

    PreciseWait(const PreciseWait&) = delete;
    PreciseWait& operator=(const PreciseWait&) = delete;

    // The window system's connection, readable when it has sent something; without it the
    // waits sleep on SDL's own event wait.
    void watch(int fd) { x_fd_ = fd; }

    // Returns when input is pending, a stop is requested or the clock reaches
    // `deadline_us`; then as close to the deadline as can be.
    void exact(uint64_t deadline_us);
    // The same, sleeping only: it may end somewhat late.
    void coarse(uint64_t deadline_us);

   private:
    bool sleeps_on_connection() const { return x_fd_ >= 0 && timer_fd_ >= 0; }
    void learn_lateness(uint64_t late_us);
    uint64_t spin_us() const;
    bool sleep_for_input(uint64_t wake_us);
    bool sleep_on_sdl(uint64_t wake_us);

    std::function<bool(bool)> input_pending_;
    std::function<bool()> upkeep_;
    std::function<void()> quiet_;
    static constexpr int LATENESS_SAMPLES = 32;
    uint64_t lateness_us_[LATENESS_SAMPLES] = {};
    int lateness_count_ = 0;
    int lateness_next_ = 0;
    // Until then delays do not spin: the machine has lately put the waiting thread aside.
    uint64_t busy_until_us_ = 0;
    int x_fd_ = -1;
    int timer_fd_ = -1;
};

// Sleeps until the monotonic clock reaches `deadline_us` (or a signal comes), with no
// input to watch.
void sleep_until(uint64_t deadline_us);
