// strelnice-bench: how exact, how live and how frugal the display is, each figure beside a
// naive peer measured in the same process and the same run where there is one. One figure
// a line, as "name: value unit"; a peer's figure carries the peer's name, and "_ratio"
// lines divide ours by the peer's.
#include <SDL2/SDL.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/flow.h"
#include "game/game_loop.h"
#include "game/game_state.h"
#include "mouse/mouse.h"
#include "platform/console.h"
#include "platform/devices/host_device.h"
#include "platform/graphics.h"
#include "platform/machine/compose.h"
#include "platform/machine/machine.h"

// After our own headers: X11 defines macros (CursorShape among them) that clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/support/x11_window.h"
#include "tests/support/xvfb.h"

namespace {

// ---------------------------------------------------------------- clocks and figures

uint64_t mono_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void sleep_until_us(uint64_t t) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(t / 1000000u);
    ts.tv_nsec = static_cast<long>((t % 1000000u) * 1000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// CPU time of the whole process, user and system, in microseconds.
uint64_t process_cpu_us() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto us = [](const timeval& tv) {
        return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
    };
    return us(ru.ru_utime) + us(ru.ru_stime);
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const auto at = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

double median3(double a, double b, double c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// CPU time of the calling thread, in microseconds.
uint64_t thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void figure(const std::string& name, double value, const char* unit) {
    std::printf("%s: %.3f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

void ratio(const std::string& name, double ours, double peer) {
    figure(name + "_ratio", peer > 0.0 ? ours / peer : 0.0, "x");
}

// ---------------------------------------------------------------- the X side

int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

Display* open_display() {
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::fputs("strelnice-bench: cannot reach the X server of $DISPLAY\n", stderr);
        std::exit(1);
    }
    return dpy;
}

// Where a window shows the 640x480 picture: integer scale, letterboxed, as the window
// device lays it out.
struct Layout {
    Window win = 0;
    int root_x = 0;
    int root_y = 0;
    int w = 0;
    int h = 0;
    int scale = 1;
    int pic_x = 0;
    int pic_y = 0;
};

bool locate(Display* dpy, Window win, Layout& out) {
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(dpy, win, &attrs) == 0 || attrs.map_state != IsViewable) return false;
    Window child = 0;
    out.win = win;
    XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), 0, 0, &out.root_x, &out.root_y, &child);
    out.w = attrs.width;
    out.h = attrs.height;
    out.scale = std::max(1, std::min(out.w / SCREEN_W, out.h / SCREEN_H));
    out.pic_x = (out.w - SCREEN_W * out.scale) / 2;
    out.pic_y = (out.h - SCREEN_H * out.scale) / 2;
    return true;
}

// Pointer motion to the middle of screen pixel (x, y), as a real mouse would send it.
void inject_motion(Display* dpy, const Layout& l, int x, int y) {
    XTestFakeMotionEvent(dpy, -1, l.root_x + l.pic_x + x * l.scale + l.scale / 2,
                         l.root_y + l.pic_y + y * l.scale + l.scale / 2, 0);
    XFlush(dpy);
}

void inject_key(Display* dpy, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    XTestFakeKeyEvent(dpy, code, True, 0);
    XTestFakeKeyEvent(dpy, code, False, 0);
    XFlush(dpy);
}

// ---------------------------------------------------------------- the device under test

// How the waits of the machine are done: the real window device's own way, or a peer's.
enum class Pacing {
    PLATFORM,     // the window device's wait
    SDL_DELAY,    // delays slept with SDL_Delay, whole milliseconds rounded up
    BLIND_SLEEP,  // every wait sleeps to its deadline, deaf to input
    PLAIN_POLL,   // every wait spins on the event queue
};

// Thrown out of a game when its time is up (at the start of a delay, so that the delay
// budget counts only whole delays).
struct GameTimeUp {};

// Forwards every call to the real window device, records each present (when it was
// done, where the cursor was, what it cost) and each delay the game asks for, and does
// the waits the way `pacing` says. In a game it also follows each new target from the
// end of its drawing to the present that completes it on the screen.
class BenchDevice : public Device {
   public:
    struct Present {
        uint64_t done_us = 0;
        uint64_t cost_us = 0;
        int x = 0;
        int y = 0;
    };

    explicit BenchDevice(Device& inner)
        : inner_(inner), fb_before_(SCREEN_PIXELS, 0), pending_(SCREEN_PIXELS, 0) {}

    Pacing pacing = Pacing::PLATFORM;
    bool recording = false;
    std::vector<Present> presents;
    uint64_t delay_sum_ms = 0;
    // Called when a wait comes outside any delay (the game waits for the player).
    Display* player_keys = nullptr;
    uint64_t player_wait_us = 0;
    // The time of day randomize takes: the seed of the game.
    uint32_t seed_cs = 4321000;

    // --- a game under watch ---
    uint64_t game_end_us = 0;        // 0: no game, or no end set
    uint16_t target_delay_ms = 0;    // the delay of a target's first cycle (the pacing factor)
    std::vector<double> target_ms;   // end of drawing to the present that completes it
    std::vector<double> repaint_ms;  // the same for targets on a new background (after a death)
    int targets_never_shown = 0;
    uint64_t hook_us = 0;  // time spent watching, taken off the game's wall time

    void start_watch(uint16_t first_delay_ms, uint64_t end_us) {
        target_delay_ms = first_delay_ms;
        game_end_us = end_us;
        target_ms.clear();
        repaint_ms.clear();
        targets_never_shown = 0;
        hook_us = 0;
        pending_count_ = 0;
        std::memcpy(fb_before_.data(), &machine().fb[0][0], SCREEN_PIXELS);
    }
    void stop_watch() {
        if (pending_count_ > 0) ++targets_never_shown;
        pending_count_ = 0;
        game_end_us = 0;
        target_delay_ms = 0;
    }

    bool pointer_available() override { return inner_.pointer_available(); }
    bool start_graphics() override { return inner_.start_graphics(); }
    uint64_t now_us() override { return inner_.now_us(); }
    uint32_t time_of_day_cs() override { return seed_cs; }

    // How late each of the game's delays ended, and the time between the end of one and
    // the start of the next (the game's own work).
    std::vector<double> delay_late_us;
    uint64_t between_delays_us = 0;

    bool poll(DeviceEvent& ev) override {
        if (delay_open_ && inner_.now_us() >= delay_deadline_us_) {
            const uint64_t now = inner_.now_us();
            delay_open_ = false;
            if (target_delay_ms != 0)
                delay_late_us.push_back(static_cast<double>(now - delay_deadline_us_));
            delay_ended_us_ = now;
        }
        if (has_held_) {
            ev = held_;
            has_held_ = false;
            return true;
        }
        return inner_.poll(ev);
    }

    void wait(uint64_t deadline_us) override {
        const bool in_delay = deadline_us <= delay_deadline_us_ + 1000;
        if (!in_delay) {
            wait_for_player(deadline_us, false);
            return;
        }
        switch (pacing) {
            case Pacing::PLATFORM:
                inner_.wait(deadline_us);
                break;
            case Pacing::SDL_DELAY: {
                const uint64_t now = inner_.now_us();
                if (now < deadline_us)
                    SDL_Delay(static_cast<Uint32>((deadline_us - now + 999) / 1000));
                break;
            }
            case Pacing::BLIND_SLEEP:
                sleep_until_us(deadline_us);
                break;
            case Pacing::PLAIN_POLL:
                spin(deadline_us);
                break;
        }
    }

    // Only the game's delays are paced by the peers; the rest wait the platform's way.
    void wait_coarse(uint64_t deadline_us) override {
        const bool in_delay = deadline_us <= delay_deadline_us_ + 1000;
        if (!in_delay) {
            wait_for_player(deadline_us, true);
        } else if (pacing == Pacing::PLAIN_POLL) {
            spin(deadline_us);
        } else if (pacing == Pacing::SDL_DELAY) {
            wait(deadline_us);
        } else {
            inner_.wait_coarse(deadline_us);
        }
    }

    bool present(const uint32_t* rgb, const Rect* rects, int count) override {
        const uint64_t start = inner_.now_us();
        const bool shown = inner_.present(rgb, rects, count);
        const uint64_t done = inner_.now_us();
        if (recording)
            presents.push_back(Present{done, done - start, machine().mouse.x, machine().mouse.y});
        if (pending_count_ > 0) {
            const Rect whole{0, 0, SCREEN_W, SCREEN_H};
            if (count <= 0) {
                rects = &whole;
                count = 1;
            }
            for (int i = 0; i < count; ++i) clear_pending(rects[i]);
            if (pending_count_ == 0) {
                (pending_repaint_ ? repaint_ms : target_ms)
                    .push_back(static_cast<double>(done - pending_since_us_) / 1000.0);
            }
        }
        // A frame shown while the game waits for the player (the death screen) is part
        // of that wait, which the scripted player makes far shorter than a real one.
        if (!delay_open_) player_wait_us += done - start;
        hook_us += inner_.now_us() - done;
        return shown;
    }

    void note_delay(uint16_t ms) override {
        const uint64_t start = inner_.now_us();
        if (game_end_us != 0 && start >= game_end_us) throw GameTimeUp{};
        if (target_delay_ms != 0) watch_targets(ms, start);
        player_waited_ = false;
        delay_sum_ms += ms;
        key_sent_ = false;
        inner_.note_delay(ms);
        const uint64_t end = inner_.now_us();
        if (target_delay_ms != 0) hook_us += end - start;
        delay_deadline_us_ = end + static_cast<uint64_t>(ms) * 1000u;
        if (target_delay_ms != 0 && delay_ended_us_ != 0)
            between_delays_us += start - delay_ended_us_;
        delay_ended_us_ = 0;
        delay_open_ = true;
    }

    [[noreturn]] void halt(int status) override {
        inner_.halt(status);
        std::_Exit(status);
    }

   private:
    // A target's first cycle ends with a delay of the pacing factor, right after the
    // screen was cleared and drawn again; the death screen's delay comes after a wait for
    // the player. What changed since the last delay (the old target, the new one, the
    // digits of the status line; not the block under the cursor, which hides it) must
    // then reach the screen.
    void watch_targets(uint16_t ms, uint64_t now) {
        const uint8_t* fb = &machine().fb[0][0];
        if (ms == target_delay_ms && !player_waited_ &&
            std::memcmp(fb, fb_before_.data(), SCREEN_PIXELS) != 0) {
            if (pending_count_ > 0) ++targets_never_shown;
            const MouseDriverState& m = machine().mouse;
            const int cx = m.x - m.hot_x;
            const int cy = m.y - m.hot_y;
            pending_count_ = 0;
            for (int y = 0; y < SCREEN_H; ++y) {
                for (int x = 0; x < SCREEN_W; ++x) {
                    const size_t at = static_cast<size_t>(y) * SCREEN_W + static_cast<size_t>(x);
                    const bool under_cursor =
                        m.visible_counter == 0 && x >= cx && x < cx + 16 && y >= cy && y < cy + 16;
                    const bool changed = fb[at] != fb_before_[at] && !under_cursor;
                    pending_[at] = changed ? 1 : 0;
                    pending_count_ += changed ? 1 : 0;
                }
            }
            pending_since_us_ = now;
            // The whole screen changes with the background: the death screen's red goes.
            pending_repaint_ = machine().gfx.bkcolor != bk_before_;
        }
        std::memcpy(fb_before_.data(), fb, SCREEN_PIXELS);
        bk_before_ = machine().gfx.bkcolor;
    }

    void clear_pending(const Rect& r) {
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, SCREEN_H); ++y) {
            for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, SCREEN_W); ++x) {
                uint8_t& p = pending_[static_cast<size_t>(y) * SCREEN_W + static_cast<size_t>(x)];
                pending_count_ -= p;
                p = 0;
            }
        }
    }

    void wait_for_player(uint64_t deadline_us, bool idle) {
        const uint64_t start = inner_.now_us();
        player_waited_ = true;
        // The scripted player answers the death screen at once.
        if (player_keys != nullptr && !key_sent_) {
            inject_key(player_keys, XK_space);
            key_sent_ = true;
        }
        if (pacing == Pacing::PLAIN_POLL) {
            spin(deadline_us);
        } else if (pacing == Pacing::BLIND_SLEEP) {
            sleep_until_us(deadline_us);
        } else if (idle) {
            inner_.wait_coarse(deadline_us);
        } else {
            inner_.wait(deadline_us);
        }
        player_wait_us += inner_.now_us() - start;
    }

    void spin(uint64_t deadline_us) {
        if (has_held_) return;
        while (inner_.now_us() < deadline_us) {
            if (inner_.poll(held_)) {
                has_held_ = true;
                return;
            }
        }
    }

    static constexpr int SCREEN_PIXELS = SCREEN_W * SCREEN_H;

    Device& inner_;
    uint64_t delay_deadline_us_ = 0;
    bool key_sent_ = false;
    bool player_waited_ = false;
    bool delay_open_ = false;
    uint64_t delay_ended_us_ = 0;
    DeviceEvent held_;
    bool has_held_ = false;
    std::vector<uint8_t> fb_before_;
    std::vector<uint8_t> pending_;
    int pending_count_ = 0;
    uint64_t pending_since_us_ = 0;
    bool pending_repaint_ = false;
    uint8_t bk_before_ = 0;
};

BenchDevice* g_dev = nullptr;

// ---------------------------------------------------------------- start-up and memory

struct Launch {
    double startup_ms = 0.0;
    double rss_mib = 0.0;
    int w = 0;
    int h = 0;
};

double vm_hwm_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0.0;
}

// True when the window shows any pixel of `rgb` in the box.
bool shows_colour(Display* dpy, Window win, int x, int y, int w, int h, uint32_t rgb_a,
                  uint32_t rgb_b) {
    XImage* img = XGetImage(dpy, win, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            AllPlanes, ZPixmap);
    if (img == nullptr) return false;
    bool found = false;
    for (int yy = 0; yy < h && !found; ++yy) {
        for (int xx = 0; xx < w && !found; ++xx) {
            const uint32_t p = static_cast<uint32_t>(XGetPixel(img, xx, yy)) & 0xFFFFFF;
            found = p == rgb_a || p == rgb_b;
        }
    }
    XDestroyImage(img);
    return found;
}

// Starts `argv` in `dir`, its standard output discarded, on `display` when one is named
// (the current one otherwise). Returns the child's process id.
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

// Starts `argv` in `dir` and times it until its window shows its first frame: the first
// logo cell for the game (`logo_col`, `logo_row` counted from 1), the solid red of the
// empty program otherwise.
Launch launch(Display* dpy, const std::vector<std::string>& argv, const std::string& dir,
              int logo_col, int logo_row) {
    Launch out;
    const uint64_t start = mono_us();
    const pid_t pid = spawn(argv, dir, nullptr);
    Window win = 0;
    Layout l;
    const uint64_t give_up = start + 10000000u;
    bool shown = false;
    while (!shown && mono_us() < give_up) {
        if (win == 0) win = find_window_of(dpy, DefaultRootWindow(dpy), pid);
        if (win != 0 && locate(dpy, win, l)) {
            if (logo_col > 0) {
                const int x = l.pic_x + (logo_col - 1) * 8 * l.scale;
                const int y = l.pic_y + text_row_top(logo_row - 1) * l.scale;
                const int h = (text_row_top(logo_row) - text_row_top(logo_row - 1)) * l.scale;
                shown = shows_colour(dpy, win, x, y, 8 * l.scale, h, PC_PALETTE[4], PC_PALETTE[12]);
            } else {
                shown =
                    shows_colour(dpy, win, l.w / 2, l.h / 2, 1, 1, PC_PALETTE[4], PC_PALETTE[4]);
            }
        }
        if (!shown) usleep(250);
    }
    const uint64_t seen = mono_us();
    out.rss_mib = vm_hwm_mib(pid);
    out.startup_ms = shown ? static_cast<double>(seen - start) / 1000.0 : 0.0;
    out.w = l.w;
    out.h = l.h;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!shown)
        std::fprintf(stderr, "strelnice-bench: %s showed no frame within 10 s\n", argv[0].c_str());
    return out;
}

void bench_game_memory(int scale, const std::string& dir);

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
        Layout shown;
        const uint64_t give_up = mono_us() + 10000000u;
        while ((win == 0 || !locate(dpy, win, shown)) && mono_us() < give_up) {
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
    Layout l;
    double game_mib = 0.0;
    int w = 0;
    int h = 0;
    if (win != 0 && locate(dpy, win, l)) {
        w = l.w;
        h = l.h;
        usleep(500000);
        XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
        // Past the logo and the title to the menu, then level 5.
        for (int i = 0; i < 2; ++i) {
            inject_key(dpy, XK_space);
            usleep(700000);
        }
        inject_key(dpy, XK_5);
        // Five seconds of play with the sight moving over it.
        for (int i = 0; i < 250; ++i) {
            inject_motion(dpy, l, 100 + (i * 7) % 440, 100 + (i * 3) % 280);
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

// ---------------------------------------------------------------- delays

// How late delays end, in microseconds, of one way of delaying.
struct Overshoot {
    std::vector<double> late_us;
    uint64_t cpu_us = 0;
    uint64_t wall_us = 0;
};

enum class Peer { OURS, CLOCK_NANOSLEEP, SDL_DELAY, SLEEP_FOR };

// DELAYS delays of each length, one way. Ours run on the main thread (the machine's);
// each peer runs on a thread of its own at the same moments, so that all see the same
// machine.
Overshoot run_delays(Peer peer, const std::vector<uint16_t>& lengths, int delays_each,
                     size_t length_index) {
    Overshoot out;
    const uint16_t ms = lengths[length_index];
    const uint64_t cpu0 = thread_cpu_us();
    const uint64_t wall0 = mono_us();
    for (int i = 0; i < delays_each; ++i) {
        const uint64_t t = mono_us();
        const uint64_t want = t + ms * 1000u;
        switch (peer) {
            case Peer::OURS:
                delay(ms);
                break;
            case Peer::CLOCK_NANOSLEEP:
                sleep_until_us(want);
                break;
            case Peer::SDL_DELAY:
                SDL_Delay(ms);
                break;
            case Peer::SLEEP_FOR:
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                break;
        }
        out.late_us.push_back(static_cast<double>(mono_us()) - static_cast<double>(want));
    }
    out.cpu_us = thread_cpu_us() - cpu0;
    out.wall_us = mono_us() - wall0;
    return out;
}

// Threads that do nothing but burn the processor, one per core, while they live.
class BusyThreads {
   public:
    explicit BusyThreads(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            threads_.emplace_back([this] {
                volatile uint64_t n = 0;
                while (!stop_.load(std::memory_order_relaxed)) n = n + 1;
            });
        }
    }
    ~BusyThreads() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

   private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

void bench_delays_under(const char* condition) {
    const std::vector<uint16_t> lengths = {1, 3, 10};
    constexpr int DELAYS = 2000;
    constexpr int REPEATS = 3;
    const Peer peers[] = {Peer::OURS, Peer::CLOCK_NANOSLEEP, Peer::SDL_DELAY, Peer::SLEEP_FOR};
    const char* peer_names[] = {"", "_clock_nanosleep", "_sdl_delay", "_sleep_for"};
    for (size_t li = 0; li < lengths.size(); ++li) {
        // [peer][figure][repeat]
        double figs[4][4][REPEATS] = {};
        for (int rep = 0; rep < REPEATS; ++rep) {
            Overshoot results[4];
            std::vector<std::thread> threads;
            for (int p = 1; p < 4; ++p) {
                threads.emplace_back(
                    [&, p] { results[p] = run_delays(peers[p], lengths, DELAYS, li); });
            }
            results[0] = run_delays(Peer::OURS, lengths, DELAYS, li);
            for (std::thread& t : threads) t.join();
            for (int p = 0; p < 4; ++p) {
                figs[p][0][rep] = quantile(results[p].late_us, 0.5);
                figs[p][1][rep] = quantile(results[p].late_us, 0.99);
                figs[p][2][rep] = quantile(results[p].late_us, 0.999);
                figs[p][3][rep] = 100.0 * static_cast<double>(results[p].cpu_us) /
                                  static_cast<double>(std::max<uint64_t>(results[p].wall_us, 1));
            }
        }
        const std::string base = "delay_" + std::to_string(lengths[li]) + "ms_" + condition;
        const char* tags[] = {"_overshoot_median_us", "_overshoot_p99_us", "_overshoot_p99_9_us",
                              "_cpu_percent"};
        const char* units[] = {"us", "us", "us", "%"};
        for (int f = 0; f < 4; ++f) {
            double med[4] = {};
            for (int p = 0; p < 4; ++p) {
                med[p] = median3(figs[p][f][0], figs[p][f][1], figs[p][f][2]);
                figure(base + tags[f] + peer_names[p], med[p], units[f]);
            }
            if (f < 3) ratio(base + tags[f], med[0], med[1]);
        }
    }
}

void bench_delays() {
    bench_delays_under("idle");
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    figure("delay_busy_threads", cores, "threads");
    BusyThreads busy(cores);
    bench_delays_under("loaded");
}

// ---------------------------------------------------------------- cursor latency

struct Target {
    int x = 0;
    int y = 0;
};

// Pointer moves injected at random moments of a delay(630); for each, the time until a
// frame showing the cursor there (or at a later move's place) has been presented.
std::vector<double> cursor_latencies(Pacing pacing, const Layout& l, std::mt19937& rng,
                                     int& missed) {
    constexpr int DELAYS = 12;
    constexpr int MOVES = 5;  // per delay, at least 60 ms apart
    Display* injector = open_display();
    std::vector<double> out;
    std::uniform_int_distribution<int> px(20, SCREEN_W - 21);
    std::uniform_int_distribution<int> py(20, SCREEN_H - 21);
    std::uniform_int_distribution<int> gap(60000, 110000);
    g_dev->pacing = pacing;
    for (int d = 0; d < DELAYS; ++d) {
        Target targets[MOVES];
        uint64_t offsets[MOVES];
        uint64_t at = 20000;
        for (int i = 0; i < MOVES; ++i) {
            at += static_cast<uint64_t>(gap(rng));
            offsets[i] = at;
            do {
                targets[i] = Target{px(rng), py(rng)};
            } while (targets[i].x == machine().mouse.x ||
                     (i > 0 && targets[i].x == targets[i - 1].x));
        }
        uint64_t injected[MOVES] = {};
        g_dev->presents.clear();
        g_dev->recording = true;
        const uint64_t start = mono_us();
        std::thread mover([&] {
            for (int i = 0; i < MOVES; ++i) {
                sleep_until_us(start + offsets[i]);
                injected[i] = mono_us();
                inject_motion(injector, l, targets[i].x, targets[i].y);
            }
        });
        delay(630);
        mover.join();
        // A blind sleep shows the last moves only at its next call.
        delay(20);
        g_dev->recording = false;
        for (int i = 0; i < MOVES; ++i) {
            double found = -1.0;
            for (const BenchDevice::Present& p : g_dev->presents) {
                if (p.done_us < injected[i]) continue;
                bool here = false;
                for (int j = i; j < MOVES; ++j)
                    here = here || (p.x == targets[j].x && p.y == targets[j].y);
                if (here) {
                    found = static_cast<double>(p.done_us - injected[i]) / 1000.0;
                    break;
                }
            }
            if (found < 0.0) {
                ++missed;
            } else {
                out.push_back(found);
            }
        }
    }
    g_dev->pacing = Pacing::PLATFORM;
    XCloseDisplay(injector);
    return out;
}

void bench_cursor(const Layout& l) {
    std::mt19937 rng(630);
    int missed = 0;
    int missed_peer = 0;
    const std::vector<double> ours = cursor_latencies(Pacing::PLATFORM, l, rng, missed);
    const std::vector<double> peer = cursor_latencies(Pacing::BLIND_SLEEP, l, rng, missed_peer);
    const double o = quantile(ours, 0.99);
    const double p = quantile(peer, 0.99);
    figure("cursor_latency_p99_ms", o, "ms");
    figure("cursor_latency_p99_ms_blind_sleep", p, "ms");
    ratio("cursor_latency_p99_ms", o, p);
    figure("cursor_latency_median_ms", quantile(ours, 0.5), "ms");
    figure("cursor_latency_median_ms_blind_sleep", quantile(peer, 0.5), "ms");
    figure("cursor_moves_never_shown", missed, "moves");
    figure("cursor_moves_never_shown_blind_sleep", missed_peer, "moves");
}

// ---------------------------------------------------------------- waiting screens

// CPU share of the process over a 5 s wait_for_input that a key press ends; `moving`
// moves the pointer meanwhile, every `move_every_us`.
double wait_cpu_percent(Pacing pacing, bool moving, const Layout& l,
                        uint64_t move_every_us = 10000) {
    constexpr uint64_t WAIT_US = 5000000;
    Display* injector = open_display();
    g_dev->pacing = pacing;
    std::atomic<bool> done{false};
    const uint64_t start = mono_us();
    std::thread player([&] {
        uint64_t next = start;
        int step = 0;
        while (mono_us() < start + WAIT_US) {
            if (moving) {
                next += move_every_us;
                sleep_until_us(next);
                ++step;
                inject_motion(injector, l, 120 + (step * 7) % 400, 100 + (step * 3) % 280);
            } else {
                sleep_until_us(start + WAIT_US);
            }
        }
        inject_key(injector, XK_a);
        done = true;
    });
    const uint64_t cpu0 = process_cpu_us();
    const uint64_t t0 = mono_us();
    wait_for_input();
    const uint64_t t1 = mono_us();
    const uint64_t cpu1 = process_cpu_us();
    player.join();
    // Whatever key ended the wait is taken out again.
    delay(20);
    while (keypressed()) readkey();
    g_dev->pacing = Pacing::PLATFORM;
    XCloseDisplay(injector);
    if (!done) std::fputs("strelnice-bench: the wait ended before its key\n", stderr);
    return 100.0 * static_cast<double>(cpu1 - cpu0) / static_cast<double>(t1 - t0);
}

void bench_wait(const Layout& l) {
    const double still = wait_cpu_percent(Pacing::PLATFORM, false, l);
    const double still_peer = wait_cpu_percent(Pacing::PLAIN_POLL, false, l);
    figure("wait_cpu_percent", still, "%");
    figure("wait_cpu_percent_plain_poll", still_peer, "%");
    ratio("wait_cpu_percent", still, still_peer);
    const double moving = wait_cpu_percent(Pacing::PLATFORM, true, l);
    const double moving_peer = wait_cpu_percent(Pacing::PLAIN_POLL, true, l);
    figure("wait_cpu_moving_percent", moving, "%");
    figure("wait_cpu_moving_percent_plain_poll", moving_peer, "%");
    ratio("wait_cpu_moving_percent", moving, moving_peer);
    // A pointer faster than the frames may follow (500 Hz): the cost of cursor frames at
    // their most frequent.
    figure("wait_cpu_moving_500hz_percent", wait_cpu_percent(Pacing::PLATFORM, true, l, 2000), "%");
}

// ---------------------------------------------------------------- whole games

// Pointer moves at random moments, each at least 60 ms after the last, to random places;
// for each, the time until a present with the cursor there (or at a later move's place)
// returned. Moves never shown are counted.
class PointerMover {
   public:
    PointerMover(const Layout& l, uint32_t seed) : layout_(l), rng_(seed) {}

    void start(uint64_t until_us) {
        injector_ = open_display();
        thread_ = std::thread([this, until_us] {
            std::uniform_int_distribution<int> px(20, SCREEN_W - 21);
            std::uniform_int_distribution<int> py(20, SCREEN_H - 21);
            std::uniform_int_distribution<int> gap(60000, 110000);
            uint64_t at = mono_us() + static_cast<uint64_t>(gap(rng_));
            while (at < until_us) {
                Target t{px(rng_), py(rng_)};
                if (!moves_.empty() && moves_.back().target.x == t.x) continue;
                sleep_until_us(at);
                moves_.push_back(Move{mono_us(), t});
                inject_motion(injector_, layout_, t.x, t.y);
                at += static_cast<uint64_t>(gap(rng_));
            }
        });
    }

    // Joins the mover; the presents must have been recorded meanwhile.
    void finish(const std::vector<BenchDevice::Present>& presents,
                std::vector<double>& latencies_ms, int& missed) {
        thread_.join();
        XCloseDisplay(injector_);
        for (size_t i = 0; i < moves_.size(); ++i) {
            double found = -1.0;
            for (const BenchDevice::Present& p : presents) {
                if (p.done_us < moves_[i].at_us) continue;
                bool here = false;
                for (size_t j = i; j < moves_.size() && !here; ++j)
                    here = p.x == moves_[j].target.x && p.y == moves_[j].target.y;
                if (here) {
                    found = static_cast<double>(p.done_us - moves_[i].at_us) / 1000.0;
                    break;
                }
            }
            if (found < 0.0) {
                ++missed;
            } else {
                latencies_ms.push_back(found);
            }
        }
    }

   private:
    struct Move {
        uint64_t at_us = 0;
        Target target;
    };
    Layout layout_;
    std::mt19937 rng_;
    Display* injector_ = nullptr;
    std::thread thread_;
    std::vector<Move> moves_;
};

struct GameFigures {
    std::vector<double> over_budget;  // one per game
    std::vector<double> cpu_percent;  // one per game, pointer still
    std::vector<double> target_ms;
    std::vector<double> repaint_ms;
    std::vector<double> cursor_ms;
    int targets_never_shown = 0;
    int moves_never_shown = 0;
};

// One game at a menu level, from a seed, for `still_us` with the pointer still and then
// `moving_us` with pointer moves at random moments; cut off when the time is up.
void timed_game(int level, uint32_t seed, Pacing pacing, Display* keys, const Layout& l,
                uint64_t still_us, uint64_t moving_us, GameFigures& out) {
    static const uint8_t PACING_FACTOR[6] = {0, 10, 8, 6, 4, 1};
    g_dev->pacing = pacing;
    g_dev->delay_sum_ms = 0;
    g_dev->player_wait_us = 0;
    g_dev->player_keys = keys;
    g_dev->seed_cs = seed;
    game.difficulty = PACING_FACTOR[level];
    const uint64_t t0 = mono_us();
    const uint64_t moving_from = t0 + still_us;
    const uint64_t end = moving_from + moving_us;
    g_dev->start_watch(game.difficulty, moving_from);
    const uint64_t cpu0 = process_cpu_us();
    PointerMover mover(l, seed);
    uint64_t still_wall = 0;
    uint64_t still_cpu = 0;
    uint64_t delay_ms_still = 0;
    uint64_t player_us_still = 0;
    uint64_t hook_us_still = 0;
    // The still part, then the moving part, of the same game: a game ends only at its
    // third death, so each part ends by time.
    for (int part = 0; part < 2; ++part) {
        // The moving part plays the same game again from its start.
        // A game at level 5 lasts about a second (every man fires at once): games follow
        // each other, each from a seed of its own, until the time is up.
        try {
            for (uint32_t k = 0;; ++k) {
                g_dev->seed_cs = seed + k * 100;
                play_game(game.score);
            }
        } catch (const GameTimeUp&) {
        }
        if (part == 0) {
            still_wall = mono_us() - t0;
            still_cpu = process_cpu_us() - cpu0;
            delay_ms_still = g_dev->delay_sum_ms;
            player_us_still = g_dev->player_wait_us;
            hook_us_still = g_dev->hook_us;
            out.target_ms.insert(out.target_ms.end(), g_dev->target_ms.begin(),
                                 g_dev->target_ms.end());
            out.repaint_ms.insert(out.repaint_ms.end(), g_dev->repaint_ms.begin(),
                                  g_dev->repaint_ms.end());
            g_dev->stop_watch();
            out.targets_never_shown += g_dev->targets_never_shown;
            if (moving_us == 0) break;
            g_dev->presents.clear();
            g_dev->recording = true;
            g_dev->start_watch(game.difficulty, end);
            mover.start(end - 20000);
        }
    }
    if (moving_us != 0) {
        g_dev->recording = false;
        mover.finish(g_dev->presents, out.cursor_ms, out.moves_never_shown);
        out.target_ms.insert(out.target_ms.end(), g_dev->target_ms.begin(), g_dev->target_ms.end());
        out.repaint_ms.insert(out.repaint_ms.end(), g_dev->repaint_ms.begin(),
                              g_dev->repaint_ms.end());
        g_dev->stop_watch();
        out.targets_never_shown += g_dev->targets_never_shown;
    }
    g_dev->player_keys = nullptr;
    g_dev->pacing = Pacing::PLATFORM;
    // Wall time of the still part against its delays; the player's answers and the
    // benchmark's own watching are no part of the game's pacing.
    const double paced = static_cast<double>(still_wall - player_us_still - hook_us_still) / 1000.0;
    if (delay_ms_still > 0) out.over_budget.push_back(paced / static_cast<double>(delay_ms_still));
    out.cpu_percent.push_back(100.0 * static_cast<double>(still_cpu) /
                              static_cast<double>(still_wall));
}

// Resizes the game window to `scale` times the screen and waits until it shows at that size.
void set_scale(Display* dpy, Layout& l, int scale) {
    XResizeWindow(dpy, l.win, static_cast<unsigned>(SCREEN_W * scale),
                  static_cast<unsigned>(SCREEN_H * scale));
    XSync(dpy, False);
    const uint64_t give_up = mono_us() + 5000000u;
    Layout now;
    while (mono_us() < give_up &&
           !(locate(dpy, l.win, now) && now.scale == scale && now.w == SCREEN_W * scale))
        delay(20);
    delay(200);
    locate(dpy, l.win, l);
}

void bench_games(Display* dpy, Layout& l) {
    // Level 1 is slow: a box stands 2 s, a man up to 20 s.
    constexpr uint64_t STILL_US[6] = {0, 6000000, 0, 0, 0, 4000000};
    constexpr uint64_t MOVING_US[6] = {0, 6000000, 0, 0, 0, 4000000};
    const uint32_t seeds[] = {4321000, 1234500, 7777700};
    for (int scale : {1, 2, 4}) {
        set_scale(dpy, l, scale);
        // The pointer back in the picture after the resize.
        inject_motion(dpy, l, 320, 240);
        delay(100);
        for (int level : {1, 5}) {
            GameFigures f;
            for (uint32_t seed : seeds)
                timed_game(level, seed, Pacing::PLATFORM, dpy, l, STILL_US[level], MOVING_US[level],
                           f);
            const std::string base =
                "game_level" + std::to_string(level) + "_" + std::to_string(scale) + "x";
            figure(base + "_wall_over_budget", quantile(f.over_budget, 0.5), "x");
            figure(base + "_delay_late_p99_us", quantile(g_dev->delay_late_us, 0.99), "us");
            figure(base + "_delay_late_max_us", quantile(g_dev->delay_late_us, 1.0), "us");
            figure(base + "_between_delays_ms",
                   static_cast<double>(g_dev->between_delays_us) / 1000.0, "ms");
            g_dev->delay_late_us.clear();
            g_dev->between_delays_us = 0;
            figure(base + "_cpu_percent", quantile(f.cpu_percent, 0.5), "%");
            figure(base + "_target_latency_median_ms", quantile(f.target_ms, 0.5), "ms");
            figure(base + "_target_latency_p99_ms", quantile(f.target_ms, 0.99), "ms");
            figure(base + "_target_latency_max_ms", quantile(f.target_ms, 1.0), "ms");
            figure(base + "_targets", static_cast<double>(f.target_ms.size()), "targets");
            figure(base + "_target_after_death_latency_median_ms", quantile(f.repaint_ms, 0.5),
                   "ms");
            figure(base + "_target_after_death_latency_p99_ms", quantile(f.repaint_ms, 0.99), "ms");
            figure(base + "_targets_after_death", static_cast<double>(f.repaint_ms.size()),
                   "targets");
            figure(base + "_targets_never_shown", f.targets_never_shown, "targets");
            figure(base + "_cursor_latency_median_ms", quantile(f.cursor_ms, 0.5), "ms");
            figure(base + "_cursor_latency_p99_ms", quantile(f.cursor_ms, 0.99), "ms");
            figure(base + "_cursor_moves", static_cast<double>(f.cursor_ms.size()), "moves");
            figure(base + "_cursor_moves_never_shown", f.moves_never_shown, "moves");
        }
    }
    // The naive peer: the same level-5 games at 2x paced by SDL_Delay.
    set_scale(dpy, l, 2);
    GameFigures ours;
    GameFigures peer;
    for (uint32_t seed : seeds) {
        timed_game(5, seed, Pacing::PLATFORM, dpy, l, STILL_US[5], 0, ours);
        timed_game(5, seed, Pacing::SDL_DELAY, dpy, l, STILL_US[5], 0, peer);
    }
    const double o = quantile(ours.over_budget, 0.5);
    const double p = quantile(peer.over_budget, 0.5);
    figure("game_level5_2x_wall_over_budget_again", o, "x");
    figure("game_level5_2x_wall_over_budget_sdl_delay", p, "x");
    ratio("game_level5_2x_wall_over_budget", o, p);
}

// ---------------------------------------------------------------- presenting

void bench_present(Device& window) {
    constexpr int FRAMES = 200;
    std::vector<uint32_t> frame(static_cast<size_t>(SCREEN_W) * SCREEN_H, 0);
    const Rect whole{0, 0, SCREEN_W, SCREEN_H};
    std::vector<double> full;
    std::vector<double> cursor_rects;
    std::vector<double> cursor_whole;
    MouseDriverState& m = machine().mouse;
    const int home_x = m.x;
    const int home_y = m.y;
    for (int i = 0; i < FRAMES; ++i) {
        uint64_t t = mono_us();
        compose(frame.data(), whole);
        window.present(frame.data(), nullptr, 0);
        full.push_back(static_cast<double>(mono_us() - t) / 1000.0);

        // The cursor one step along: its old and new place are all that changed.
        const int ox = m.x - m.hot_x;
        const int oy = m.y - m.hot_y;
        m.x = 100 + (i * 5) % 440;
        m.y = 100 + (i * 3) % 280;
        const int nx = m.x - m.hot_x;
        const int ny = m.y - m.hot_y;
        const int x1 = std::max(std::min(ox, nx), 0);
        const int y1 = std::max(std::min(oy, ny), 0);
        const Rect r{x1, y1, std::min(std::max(ox, nx) + 16, SCREEN_W) - x1,
                     std::min(std::max(oy, ny) + 16, SCREEN_H) - y1};
        t = mono_us();
        compose(frame.data(), r);
        window.present(frame.data(), &r, 1);
        cursor_rects.push_back(static_cast<double>(mono_us() - t) / 1000.0);

        m.x += 1;
        t = mono_us();
        compose(frame.data(), whole);
        window.present(frame.data(), nullptr, 0);
        cursor_whole.push_back(static_cast<double>(mono_us() - t) / 1000.0);
    }
    m.x = home_x;
    m.y = home_y;
    mark_all_dirty();
    figure("present_full_ms_p99", quantile(full, 0.99), "ms");
    figure("present_full_ms_median", quantile(full, 0.5), "ms");
    const double o = quantile(cursor_rects, 0.99);
    const double p = quantile(cursor_whole, 0.99);
    figure("present_cursor_ms_p99", o, "ms");
    figure("present_cursor_ms_p99_whole_frame", p, "ms");
    ratio("present_cursor_ms_p99", o, p);
}

// A picture with something on it, the cursor shown, the pointer resting in the window.
void set_up_screen(Display* dpy, Layout& l) {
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
    const uint64_t give_up = mono_us() + 10000000u;
    while ((win == 0 || !locate(dpy, win, l)) && mono_us() < give_up) {
        if (win == 0) win = find_window_of(dpy, DefaultRootWindow(dpy), getpid());
        delay(10);
    }
    if (win == 0) {
        std::fputs("strelnice-bench: cannot find the game window\n", stderr);
        std::exit(1);
    }
    inject_motion(dpy, l, 320, 240);
    XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
    XSync(dpy, False);
    for (int i = 0; i < 100 && !(machine().mouse.x == 320 && machine().mouse.y == 240); ++i)
        delay(10);
    delay(100);
}

// STRELNICE_BENCH_ONLY (a comma-separated list of the parts above) runs only those.
bool wanted(const char* part) {
    const char* only = std::getenv("STRELNICE_BENCH_ONLY");
    if (only == nullptr || *only == 0) return true;
    const std::string list = std::string(",") + only + ",";
    return list.find(std::string(",") + part + ",") != std::string::npos;
}

}  // namespace

int main() {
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
    machine_reset();
    set_device(&dev);
    Layout l;
    set_up_screen(dpy, l);
    figure("window_scale", l.scale, "x");

    if (wanted("present")) bench_present(*window);
    if (wanted("delays")) bench_delays();
    if (wanted("cursor")) bench_cursor(l);
    if (wanted("wait")) bench_wait(l);
    if (wanted("games")) bench_games(dpy, l);
    XCloseDisplay(dpy);
    std::fflush(stdout);
    // The window device ends the process the way the program does.
    halt(0);
}
