// strelnice-bench: how exact, how live and how frugal the display is, each figure beside a
// naive peer measured in the same process and the same run where there is one. One figure
// a line, as "name: value unit"; a peer's figure carries the peer's name, and "_ratio"
// lines divide ours by the peer's.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/figures.h"
#include "mouse/mouse.h"
#include "platform/console.h"
#include "platform/devices/host_device.h"
#include "platform/graphics.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/machine.h"
#include "platform/machine/power_on.h"

// After our own headers: X11 defines macros that clash with them.
#include "bench/bench.h"
#include "bench/recording_device.h"
#include "bench/x_display.h"
#include "tests/support/x11_window.h"

namespace bench {

namespace {

// A picture with something on it, the cursor shown, the pointer resting in the window.
void set_up_screen(Display* dpy, WindowLayout& l) {
    uint16_t buttons = 0;
    mouse_reset(buttons);
    int16_t driver = VGA;
    int16_t mode = VGAHI;
    initgraph(driver, mode, " ");
    mouse_reset(buttons);
    setbkcolor(6);
    cleardevice();
    setfillstyle(1, 2);
    bar(40, 40, 600, 200);
    setcolor(14);
    for (int i = 0; i < 40; ++i) line(0, i * 12, 639, 479 - i * 12);
    mouse_set_cursor(7, 7, CURSOR_SIGHT);
    mouse_show(true);

    Window win = 0;
    const uint64_t give_up = host_now_us() + 10000000u;
    while ((win == 0 || !locate(dpy, win, l)) && host_now_us() < give_up) {
        if (win == 0) win = find_window_of(dpy, DefaultRootWindow(dpy), getpid());
        delay(10);
    }
    if (win == 0) {
        std::fputs("strelnice-bench: cannot find the game window\n", stderr);
        std::exit(1);
    }
    move_pointer_to_pixel(dpy, l, 320, 240);
    XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
    XSync(dpy, False);
    for (int i = 0; i < 100 && !(machine().mouse.x == 320 && machine().mouse.y == 240); ++i)
        delay(10);
    delay(100);
}

// STRELNICE_BENCH_ONLY (a comma-separated list of the parts main names) runs only those.
bool wanted(const char* part) {
    const char* only = std::getenv("STRELNICE_BENCH_ONLY");
    if (only == nullptr || *only == 0) return true;
    const std::string list = std::string(",") + only + ",";
    return list.find(std::string(",") + part + ",") != std::string::npos;
}

}  // namespace

}  // namespace bench

int main() {
    using namespace bench;
    if (std::getenv("DISPLAY") == nullptr) {
        std::fputs("strelnice-bench: no $DISPLAY; run it through bench/run, which starts Xvfb\n",
                   stderr);
        return 1;
    }
    XSetErrorHandler(ignore_x_errors);
    Display* dpy = open_display();

    // Before our own window opens, so that nothing covers the ones being timed.
    if (wanted("startup")) bench_startup(dpy);

    auto window = open_host_device();
    if (!window->pointer_available()) {
        std::fputs("strelnice-bench: the window did not open\n", stderr);
        return 1;
    }
    BenchDevice dev(*window);
    g_dev = &dev;
    // Start-up as the program's main makes it, on the recording device.
    install_console();
    machine_power_on();
    set_device(&dev);
    WindowLayout l;
    set_up_screen(dpy, l);
    figure("window_scale", l.picture.scale, "x");

    if (wanted("present")) bench_present(*window, dpy, l);
    if (wanted("delays")) bench_delays();
    if (wanted("cursor")) bench_cursor(l);
    if (wanted("wait")) bench_wait(l);
    if (wanted("screenshot")) bench_screenshot(dpy);
    if (wanted("games")) bench_games(dpy, l);
    if (wanted("replays")) {
        bench_replays();
        set_device(&dev);
    }
    XCloseDisplay(dpy);
    std::fflush(stdout);
    // The window device ends the process the way the program does.
    halt(0);
}
