// Memory: the real program's peak in play, and the empty SDL2 program's beside it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/figures.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/machine.h"

// After our own headers: X11 defines macros that clash with them.
#include "bench/bench.h"
#include "bench/x_display.h"
#include "tests/support/x11_window.h"
#include "tests/support/xvfb.h"

namespace bench {

double vm_hwm_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0.0;
}

// Peak memory of the real program well into a level-5 game (the pointer moving over it),
// and of the empty program with a window of the same size, on a desktop where the game's
// window starts at `scale`.
void bench_game_memory(int scale, const std::string& dir) {
    XServer server(SCREEN_W * scale + 40, SCREEN_H * scale + 80);
    if (!server.ok()) {
        std::fprintf(stderr, "strelnice-bench: no X server for the memory figures: %s\n",
                     server.error().c_str());
        return;
    }
    const std::string name = server.name();
    Display* dpy = server.dpy();
    auto start = [&](const std::vector<std::string>& argv) {
        const pid_t pid = spawn(argv, dir, name.c_str());
        Window win = 0;
        WindowLayout shown;
        const uint64_t give_up = host_now_us() + 10000000u;
        while ((win == 0 || !locate(dpy, win, shown)) && host_now_us() < give_up) {
            if (win == 0) win = find_window_of(dpy, DefaultRootWindow(dpy), pid);
            usleep(10000);
        }
        return std::pair{pid, win};
    };
    auto stop = [](pid_t pid) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    };

    const auto [game_pid, win] = start({STRELNICE_EXE});
    WindowLayout l;
    double game_mib = 0.0;
    int w = 0;
    int h = 0;
    if (win != 0 && locate(dpy, win, l)) {
        w = l.place.w;
        h = l.place.h;
        usleep(500000);
        XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
        // Past the logo and the title to the menu, then level 5.
        for (int i = 0; i < 2; ++i) {
            press_key(dpy, XK_space);
            usleep(700000);
        }
        press_key(dpy, XK_5);
        // Five seconds of play with the sight moving over it.
        for (int i = 0; i < 250; ++i) {
            move_pointer_to_pixel(dpy, l, 100 + (i * 7) % 440, 100 + (i * 3) % 280);
            usleep(20000);
        }
        game_mib = vm_hwm_mib(game_pid);
    }
    stop(game_pid);
    const auto [empty_pid, empty_win] =
        start({EMPTY_WINDOW_EXE, std::to_string(w), std::to_string(h)});
    usleep(500000);
    const double empty_mib = empty_win != 0 ? vm_hwm_mib(empty_pid) : 0.0;
    stop(empty_pid);
    server.stop();

    const std::string base = "game_peak_rss_" + std::to_string(scale) + "x";
    figure(base + "_mib", game_mib, "MiB");
    figure(base + "_mib_empty_sdl", empty_mib, "MiB");
    figure(base + "_own_mib", game_mib - empty_mib, "MiB");
}

}  // namespace bench
