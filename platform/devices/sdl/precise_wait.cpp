#include "platform/devices/sdl/precise_wait.h"

#include <SDL2/SDL.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include "platform/devices/sdl/process_signals.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/intake.h"

namespace {

// The last stretch of a delay is spun, no sleep is that exact. It is as long as most of
// the recent sleeps (nine in ten) have woken late, plus a margin, within these bounds. A
// wake-up later than that is the thread put aside on a busy machine: a longer spin would
// not help there, it would only burn the time slice and be put aside again.
constexpr int LATENESS_COVERED = 29;  // of LATENESS_SAMPLES
constexpr uint64_t SPIN_MIN_US = 20;
constexpr uint64_t SPIN_MAX_US = 300;
constexpr uint64_t SPIN_MARGIN_US = 20;
// On a machine with more work than processors, a thread that spins is put aside for
// another's whole time slice (about a millisecond), and the scheduler wakes it later than
// one that only slept. A wake-up or a gap in the spin this long says so, and delays then
// sleep to the deadline itself, spinning not at all, until none has been seen for a while.
constexpr uint64_t PUT_ASIDE_US = 500;
constexpr uint64_t BUSY_HOLD_US = 5000000;
// Timer slack of the thread that waits, in nanoseconds: the kernel's default 50 us would
// let every sleep end that much late.
constexpr unsigned long TIMER_SLACK_NS = 1000;
// The slice the waiting thread asks the kernel's fair scheduler for, in nanoseconds (its
// least): it runs some tens of microseconds between its sleeps. On a busy machine a thread
// that wakes with a slice this short takes the processor from the one running there,
// where with the default slice it often waits for that one's to end, a millisecond or
// more. Kernels before the scheduler took such requests ignore it.
constexpr uint64_t SLICE_NS = 100000;

// SDL's own event wait may wake up to a millisecond early and counts in whole
// milliseconds: it ends this long before the wake time, and an absolute sleep takes over.
constexpr uint64_t SDL_WAIT_EARLY_US = 2000;
// Sleeps on SDL's own event wait (when the window system's connection is out of reach)
// are cut into slices this long, so that a stop signal that does not interrupt it is
// still seen soon.
constexpr int WAIT_SLICE_MS = 50;
// The window system's upkeep (tens of microseconds) is done at the start of sleeps at
// least this long, so that it never makes the end of one late.
constexpr uint64_t UPKEEP_ROOM_US = 1000;

// The kernel's struct sched_attr (its first, 48-byte version), which its header cannot
// declare beside the C library's.
struct SchedAttr {
    uint32_t size;
    uint32_t sched_policy;
    uint64_t sched_flags;
    int32_t sched_nice;
    uint32_t sched_priority;
    uint64_t sched_runtime;
    uint64_t sched_deadline;
    uint64_t sched_period;
};
static_assert(sizeof(SchedAttr) == 48);

// Asks for short slices for the calling thread, keeping its policy and nice value; only
// an ordinary time-shared thread asks.
void ask_for_short_slices() {
    SchedAttr attr{};
    if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 ||
        attr.sched_policy != SCHED_OTHER)
        return;
    attr.size = sizeof attr;
    attr.sched_runtime = SLICE_NS;
    syscall(SYS_sched_setattr, 0, &attr, 0);
}

}  // namespace

void sleep_until(uint64_t deadline_us) {
    if (host_now_us() < deadline_us) host_sleep_until_us(deadline_us);
}

PreciseWait::PreciseWait(std::function<bool(bool)> input_pending, std::function<bool()> upkeep,
                         std::function<void()> quiet)
    : input_pending_(std::move(input_pending)),
      upkeep_(std::move(upkeep)),
      quiet_(std::move(quiet)) {
    prctl(PR_SET_TIMERSLACK, TIMER_SLACK_NS, 0, 0, 0);
    ask_for_short_slices();
    timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
}

PreciseWait::~PreciseWait() {
    if (timer_fd_ >= 0) close(timer_fd_);
}

void PreciseWait::exact(uint64_t deadline_us) {
    if (input_pending_(sleeps_on_connection())) return;
    // Asleep until input comes or the spin must begin; then only the clock is watched:
    // a pump can take longer than the whole stretch, and input that comes now is taken
    // right after.
    const uint64_t spin = spin_us();
    if (host_now_us() + spin < deadline_us) {
        const uint64_t wake = deadline_us - spin;
        if (sleep_for_input(wake)) return;
        const uint64_t woke = host_now_us();
        // A sleep cut short says nothing of how late it wakes.
        if (woke >= wake) {
            learn_lateness(woke - wake);
            if (woke - wake >= PUT_ASIDE_US) busy_until_us_ = woke + BUSY_HOLD_US;
        }
    }
    uint64_t last = host_now_us();
    while (last < deadline_us) {
        const uint64_t now = host_now_us();
        if (now - last >= PUT_ASIDE_US) busy_until_us_ = now + BUSY_HOLD_US;
        last = now;
    }
}

void PreciseWait::coarse(uint64_t deadline_us) {
    if (input_pending_(sleeps_on_connection())) return;
    sleep_for_input(deadline_us);
}

void PreciseWait::learn_lateness(uint64_t late_us) {
    lateness_us_[lateness_next_] = late_us;
    lateness_next_ = (lateness_next_ + 1) % LATENESS_SAMPLES;
    lateness_count_ = std::min(lateness_count_ + 1, LATENESS_SAMPLES);
}

uint64_t PreciseWait::spin_us() const {
    if (host_now_us() < busy_until_us_) return 0;
    if (lateness_count_ < LATENESS_SAMPLES) return SPIN_MAX_US;
    uint64_t sorted[LATENESS_SAMPLES] = {};
    std::copy(lateness_us_, lateness_us_ + LATENESS_SAMPLES, sorted);
    std::nth_element(sorted, sorted + LATENESS_COVERED - 1, sorted + LATENESS_SAMPLES);
    return std::clamp(sorted[LATENESS_COVERED - 1] + SPIN_MARGIN_US, SPIN_MIN_US, SPIN_MAX_US);
}

// Sleeps until input is pending or the monotonic clock reaches `wake_us`; true when it
// ended for input (or a signal). The timer is absolute, so a thread put aside before it
// sleeps still wakes at the same moment.
bool PreciseWait::sleep_for_input(uint64_t wake_us) {
    if (x_fd_ < 0 || timer_fd_ < 0) return sleep_on_sdl(wake_us);
    if (upkeep_ && host_now_us() + UPKEEP_ROOM_US <= wake_us && upkeep_()) return true;
    itimerspec at{};
    at.it_value.tv_sec = static_cast<time_t>(wake_us / 1000000u);
    at.it_value.tv_nsec = static_cast<long>((wake_us % 1000000u) * 1000u);
    if (timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &at, nullptr) != 0)
        return sleep_on_sdl(wake_us);
    for (;;) {
        // A stop signal that came before the poll began still ends it at once.
        const int stop_fd = stop_signal_fd();
        pollfd fds[3] = {{x_fd_, POLLIN, 0}, {timer_fd_, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        const int n = ::poll(fds, stop_fd >= 0 ? 3 : 2, -1);
        if (n < 0) return errno == EINTR;
        // The timer's wake-up ends the sleep at once, whatever else came with it: a look
        // at the window system now (a pump, tens of microseconds, and on a busy machine
        // the thread put aside after it) would make the delay late. Input that came is
        // taken by the next call, right after. The timer is not read: arming it again
        // clears it, and a read would be one more call of work after every delay. A
        // connection found silent then spares the game's next queries a look of their own.
        if (fds[1].revents != 0) {
            if (fds[0].revents == 0 && quiet_) quiet_();
            return stop_requested();
        }
        // Data from the window system may be no input at all (a reply, a property).
        if (fds[0].revents != 0 && input_pending_(false)) return true;
        if (stop_requested()) return true;
        if (host_now_us() >= wake_us) return false;
    }
}

// Without a connection to watch: SDL's own wait, which counts in whole milliseconds and
// may wake one early, then the absolute sleep for the rest.
bool PreciseWait::sleep_on_sdl(uint64_t wake_us) {
    for (;;) {
        const uint64_t now = host_now_us();
        if (now + SDL_WAIT_EARLY_US >= wake_us) break;
        const uint64_t ms = (wake_us - SDL_WAIT_EARLY_US - now) / 1000u;
        if (ms == 0) break;
        if (SDL_WaitEventTimeout(nullptr,
                                 static_cast<int>(std::min<uint64_t>(ms, WAIT_SLICE_MS))) == 1)
            return true;
        if (stop_requested()) return true;
    }
    sleep_until(wake_us);
    return false;
}
