// The desktop process's signals: those that end a program become stop requests, which the
// service loop acts on as it acts on the window's close.
#include "platform/devices/sdl/process_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/devices/host_device.h"
#include "platform/machine/intake.h"

namespace {

// Written to by the handler, polled by the waits: a flag alone would be missed by a sleep
// that begins right after the signal.
int g_stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
    const int saved = errno;
    request_stop_from_signal();
    if (g_stop_pipe[1] >= 0) {
        const char note = 1;
        const ssize_t written = write(g_stop_pipe[1], &note, 1);
        (void)written;
    }
    errno = saved;
}

}  // namespace

int stop_signal_fd() {
    return g_stop_pipe[0];
}

void take_over_process_signals() {
    if (g_stop_pipe[0] < 0 && pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_stop_pipe[0] = -1;
        g_stop_pipe[1] = -1;
    }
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
