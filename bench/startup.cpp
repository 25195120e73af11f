// Start-up: the real program and an empty SDL2 program, each started five times, timed
// to their first frame on the screen and their peak memory then.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/machine.h"

// After our own headers: X11 defines macros that clash with them.
#include <X11/Xutil.h>

#include "bench/bench.h"
#include "bench/x_display.h"
#include "tests/support/x11_window.h"

namespace bench {

namespace {

// Runs a program in a child process, watches the X server until the expected pixels show in its
// window, then takes time, memory and window size before ending it. bench_startup launches the
// game and the empty program in turn, the game first, since the empty one is told the window size
// found for the game. The scratch directory holds logo.dat, which also tells launch where to look
// for the game's first frame, and it has to stand until the game memory runs are over.
struct Launch {
    double startup_ms = 0.0;
    double rss_mib = 0.0;
    int w = 0;
    int h = 0;
};

// True when the window shows any pixel of `rgb` in the box.
bool shows_colour(Display* dpy, Window win, int x, int y, int w, int h, uint32_t rgb_a,
                  uint32_t rgb_b) {
    XImage* img = XGetImage(dpy, win, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            AllPlanes, ZPixmap);
    if (img == nullptr) return false;
    bool found = false;
    for (int yy = 0; yy < h && !found; ++yy) {
        for (int xx = 0; xx < w && !found; ++xx) {
            // Only the low 24 bits are compared, so whatever the top byte of a 32-bit pixel holds
            // does not matter.
            const uint32_t p = static_cast<uint32_t>(XGetPixel(img, xx, yy)) & 0xFFFFFF;
            found = p == rgb_a || p == rgb_b;
        }
    }
    // XGetImage hands over an image that the caller has to free, and launch comes here again and
    // again while it polls.
    XDestroyImage(img);
    return found;
}

}  // namespace

// Runs argv[0] as a path, since execv searches no PATH; a relative one counts from `dir`, because
// the chdir comes first. A null `display` leaves DISPLAY as inherited, and standard error stays
// the caller's. The parent gets the pid, or -1 when fork fails, and has to wait for the child
// itself; a failed chdir or exec shows there as exit status 127.
pid_t spawn(const std::vector<std::string>& argv, const std::string& dir, const char* display) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (display != nullptr) setenv("DISPLAY", display, 1);
        std::freopen("/dev/null", "w", stdout);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

namespace {

// Starts `argv` in `dir` and times it until its window shows its first frame: the first
// logo cell for the game (`logo_col`, `logo_row` counted from 1), the solid red of the
// empty program otherwise.
Launch launch(Display* dpy, const std::vector<std::string>& argv, const std::string& dir,
              int logo_col, int logo_row) {
    Launch out;
    const uint64_t start = host_now_us();
    const pid_t pid = spawn(argv, dir, nullptr);
    Window win = 0;
    WindowLayout l;
    const uint64_t give_up = start + 10000000u;
    bool shown = false;
    while (!shown && host_now_us() < give_up) {
        if (win == 0) win = find_window_of(dpy, DefaultRootWindow(dpy), pid);
        if (win != 0 && locate(dpy, win, l)) {
            if (logo_col > 0) {
                // Cells are 8 picture pixels wide: column 10 at scale 2 starts (10 - 1) * 8 * 2 =
                // 144 window pixels right of the picture's left edge.
                const int x = l.picture.x + (logo_col - 1) * 8 * l.picture.scale;
                const int y = l.picture.y + text_row_top(logo_row - 1) * l.picture.scale;
                const int h =
                    (text_row_top(logo_row) - text_row_top(logo_row - 1)) * l.picture.scale;
                shown = shows_colour(dpy, win, x, y, 8 * l.picture.scale, h, PC_PALETTE[4],
                                     PC_PALETTE[12]);
            } else {
                shown = shows_colour(dpy, win, l.place.w / 2, l.place.h / 2, 1, 1, PC_PALETTE[4],
                                     PC_PALETTE[4]);
            }
        }
        // The pause limits how finely the start is timed; it is skipped once the frame is seen, so
        // that it adds nothing to the figure.
        if (!shown) usleep(250);
    }
    const uint64_t seen = host_now_us();
    // Read while the child has not yet been told to end: after the kill and the waitpid its pid no
    // longer names it.
    out.rss_mib = vm_hwm_mib(pid);
    out.startup_ms = shown ? static_cast<double>(seen - start) / 1000.0 : 0.0;
    out.w = l.place.w;
    out.h = l.place.h;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!shown)
        std::fprintf(stderr, "strelnice-bench: %s showed no frame within 10 s\n", argv[0].c_str());
    return out;
}

}  // namespace

void bench_startup(Display* dpy) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("strelnice-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(STRELNICE_SOURCE_DIR) / "data" / "logo.dat", dir / "logo.dat",
                  fs::copy_options::overwrite_existing);
    int col = 0;
    int row = 0;
    {
        std::ifstream logo(dir / "logo.dat");
        logo >> col >> row;
    }

    constexpr int RUNS = 5;
    std::vector<double> game_ms;
    std::vector<double> game_mib;
    std::vector<double> empty_ms;
    std::vector<double> empty_mib;
    int w = 0;
    int h = 0;
    for (int i = 0; i < RUNS; ++i) {
        const Launch g = launch(dpy, {STRELNICE_EXE}, dir.string(), col, row);
        game_ms.push_back(g.startup_ms);
        game_mib.push_back(g.rss_mib);
        // A launch that reports no width leaves the size from an earlier run in place.
        if (g.w > 0) {
            w = g.w;
            h = g.h;
        }
        // The empty program opens a window of the same size as the game's.
        const Launch e = launch(dpy, {EMPTY_WINDOW_EXE, std::to_string(w), std::to_string(h)},
                                dir.string(), 0, 0);
        empty_ms.push_back(e.startup_ms);
        empty_mib.push_back(e.rss_mib);
    }
    bench_game_memory(1, dir.string());
    bench_game_memory(2, dir.string());
    bench_game_memory(4, dir.string());
    fs::remove_all(dir);

    const double gms = quantile(game_ms, 0.5);
    const double ems = quantile(empty_ms, 0.5);
    const double gmib = quantile(game_mib, 0.5);
    const double emib = quantile(empty_mib, 0.5);
    figure("startup_ms", gms, "ms");
    figure("startup_ms_empty_sdl", ems, "ms");
    ratio("startup_ms", gms, ems);
    figure("rss_mib", gmib, "MiB");
    figure("rss_mib_empty_sdl", emib, "MiB");
    ratio("rss_mib", gmib, emib);
}

}  // namespace bench
