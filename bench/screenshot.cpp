// Screenshots: from the F12 press at the X server to the line that names the file written,
// the game going on meanwhile. The window device writes into screenshots/ of the working
// directory (bench/run's own) and says so on standard output, which is taken into a pipe
// while this part runs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "platform/console.h"
#include "platform/machine/host_clock.h"

// After our own headers: X11 defines macros that clash with them.
#include "bench/bench.h"
#include "bench/x_display.h"
#include "tests/support/x11_window.h"

namespace bench {

namespace {

constexpr int SHOTS = 20;
constexpr uint64_t BOUND_US = 5000000;

}  // namespace

void bench_screenshot(Display* dpy) {
    std::fflush(stdout);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return;
    fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    const int saved = dup(STDOUT_FILENO);
    dup2(pipe_fds[1], STDOUT_FILENO);

    std::vector<double> ms;
    int failed = 0;
    std::string said;
    for (int i = 0; i < SHOTS; ++i) {
        const uint64_t start = host_now_us();
        press_key(dpy, XK_F12);
        bool line = false;
        while (!line && host_now_us() - start < BOUND_US) {
            delay(1);
            std::fflush(stdout);
            char buf[512];
            const ssize_t n = read(pipe_fds[0], buf, sizeof buf);
            if (n > 0) said.append(buf, static_cast<size_t>(n));
            line = said.find('\n') != std::string::npos;
        }
        if (line && said.find("screenshots/") != std::string::npos) {
            ms.push_back(static_cast<double>(host_now_us() - start) / 1000.0);
        } else {
            ++failed;
        }
        said.clear();
        delay(50);
    }

    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    if (failed > 0) std::fprintf(stderr, "strelnice-bench: %d screenshots said nothing\n", failed);
    if (ms.empty()) return;
    figure("screenshot_key_to_line_median", quantile(ms, 0.5), "ms");
    figure("screenshot_key_to_line_max", quantile(ms, 1.0), "ms");
}

}  // namespace bench
