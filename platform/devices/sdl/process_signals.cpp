// The desktop process's signals: those that end a program become stop requests, which the
// service loop acts on as it acts on the window's close.
#include <csignal>
#include <cstring>

#include "platform/devices/host_device.h"
#include "platform/machine/machine.h"

namespace {

void on_stop_signal(int) {
    request_stop_from_signal();
}

}  // namespace

void take_over_process_signals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a sleeping wait wakes up and the service loop sees the request.
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // The terminal closed under the game: an end like any other stop, not a kill.
    sigaction(SIGHUP, &sa, nullptr);
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}
