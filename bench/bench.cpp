// strelnice-bench: how exact, how live and how frugal the display is, each figure beside a
// naive peer measured in the same process and the same run. One figure a line, as
// "name: value unit"; a peer's figure carries the peer's name, and "_ratio" lines divide
// ours by the peer's.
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
#include "platform/graphics.h"
#include "platform/machine.h"
#include "platform/window.h"

// After our own headers: X11 defines macros (CursorShape among them) that clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/x11_window.h"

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

void figure(const std::string& name, double value, const char* unit) {
    std::printf("%s: %.3f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

void ratio(const std::string& name, double ours, double peer) {
    figure(name + "_ratio", peer > 0.0 ? ours / peer : 0.0, "x");
}

// ---------------------------------------------------------------- the X side

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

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

// Forwards every call to the real window device, records each present (when it was
// done, where the cursor was, what it cost) and each delay the game asks for, and does
// the waits the way `pacing` says.
class BenchDevice : public Device {
public:
    struct Present {
        uint64_t done_us = 0;
        uint64_t cost_us = 0;
        int x = 0;
        int y = 0;
    };

    explicit BenchDevice(Device& inner) : inner_(inner) {}

    Pacing pacing = Pacing::PLATFORM;
    bool recording = false;
    std::vector<Present> presents;
    uint64_t delay_sum_ms = 0;
    // Called when a wait comes outside any delay (the game waits for the player).
    Display* player_keys = nullptr;
    uint64_t player_wait_us = 0;

    bool pointer_available() override { return inner_.pointer_available(); }
    bool start_graphics() override { return inner_.start_graphics(); }
    uint64_t now_us() override { return inner_.now_us(); }
    // A fixed time of day, so that every game of the run draws the same targets.
    uint32_t time_of_day_cs() override { return 4321000; }

    bool poll(DeviceEvent& ev) override {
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
        case Pacing::PLATFORM: inner_.wait(deadline_us); break;
        case Pacing::SDL_DELAY: {
            const uint64_t now = inner_.now_us();
            if (now < deadline_us) SDL_Delay(static_cast<Uint32>((deadline_us - now + 999) / 1000));
            break;
        }
        case Pacing::BLIND_SLEEP: sleep_until_us(deadline_us); break;
        case Pacing::PLAIN_POLL: spin(deadline_us); break;
        }
    }

    // Only the game's delays are paced by the peers; the rest wait the platform's way.
    void wait_idle(uint64_t deadline_us) override {
        const bool in_delay = deadline_us <= delay_deadline_us_ + 1000;
        if (!in_delay) {
            wait_for_player(deadline_us, true);
        } else if (pacing == Pacing::PLAIN_POLL) {
            spin(deadline_us);
        } else {
            inner_.wait_idle(deadline_us);
        }
    }

    void present(const uint32_t* rgb, const Rect* rects, int count) override {
        const uint64_t start = inner_.now_us();
        inner_.present(rgb, rects, count);
        const uint64_t done = inner_.now_us();
        if (recording) presents.push_back(Present{done, done - start, machine().mouse.x, machine().mouse.y});
    }

    void note_delay(uint16_t ms) override {
        delay_sum_ms += ms;
        delay_deadline_us_ = inner_.now_us() + static_cast<uint64_t>(ms) * 1000u;
        key_sent_ = false;
        inner_.note_delay(ms);
    }

    [[noreturn]] void halt(int status) override {
        inner_.halt(status);
        std::_Exit(status);
    }

private:
    void wait_for_player(uint64_t deadline_us, bool idle) {
        const uint64_t start = inner_.now_us();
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
            inner_.wait_idle(deadline_us);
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

    Device& inner_;
    uint64_t delay_deadline_us_ = 0;
    bool key_sent_ = false;
    DeviceEvent held_;
    bool has_held_ = false;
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
bool shows_colour(Display* dpy, Window win, int x, int y, int w, int h, uint32_t rgb_a, uint32_t rgb_b) {
    XImage* img = XGetImage(dpy, win, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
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

// Starts `argv` in `dir` and times it until its window shows its first frame: the first
// logo cell for the game (`logo_col`, `logo_row` counted from 1), the solid red of the
// empty program otherwise.
Launch launch(Display* dpy, const std::vector<std::string>& argv, const std::string& dir, int logo_col,
              int logo_row) {
    Launch out;
    const uint64_t start = mono_us();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        std::freopen("/dev/null", "w", stdout);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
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
                shown = shows_colour(dpy, win, l.w / 2, l.h / 2, 1, 1, PC_PALETTE[4], PC_PALETTE[4]);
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
    if (!shown) std::fprintf(stderr, "strelnice-bench: %s showed no frame within 10 s\n", argv[0].c_str());
    return out;
}

void bench_startup(Display* dpy) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("strelnice-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(STRELNICE_SOURCE_DIR) / "data" / "logo.dat", dir / "logo.dat",
                  fs::copy_options::overwrite_existing);
    int col = 0;
    int row = 0;
    {
        std::ifstream logo(dir / "logo.dat");
        logo >> col >> row;
    }

    constexpr int RUNS = 7;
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
        const Launch e = launch(dpy, {EMPTY_WINDOW_EXE, std::to_string(w), std::to_string(h)}, dir.string(), 0, 0);
        empty_ms.push_back(e.startup_ms);
        empty_mib.push_back(e.rss_mib);
    }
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

// ---------------------------------------------------------------- delays

void bench_delays() {
    constexpr int REPEATS = 200;
    for (const uint16_t ms : {uint16_t{1}, uint16_t{20}, uint16_t{111}}) {
        std::vector<double> ours;
        std::vector<double> sdl;
        std::vector<double> std_sleep;
        const double want_us = ms * 1000.0;
        // Interleaved, so that all three see the same moments of the machine.
        for (int i = 0; i < REPEATS; ++i) {
            uint64_t t = mono_us();
            delay(ms);
            ours.push_back(static_cast<double>(mono_us() - t) - want_us);
            t = mono_us();
            SDL_Delay(ms);
            sdl.push_back(static_cast<double>(mono_us() - t) - want_us);
            t = mono_us();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            std_sleep.push_back(static_cast<double>(mono_us() - t) - want_us);
        }
        const std::string base = "delay_" + std::to_string(ms) + "ms_overshoot";
        for (const auto& [q, tag] : {std::pair{0.5, "_median_us"}, std::pair{0.99, "_p99_us"}}) {
            const double o = quantile(ours, q);
            const double s = quantile(sdl, q);
            const double p = quantile(std_sleep, q);
            figure(base + tag, o, "us");
            figure(base + tag + "_sdl_delay", s, "us");
            figure(base + tag + "_sleep_for", p, "us");
            ratio(base + tag, o, std::min(s, p));
        }
    }
}

// ---------------------------------------------------------------- cursor latency

struct Target {
    int x = 0;
    int y = 0;
};

// Pointer moves injected at random moments of a delay(630); for each, the time until a
// frame showing the cursor there (or at a later move's place) has been presented.
std::vector<double> cursor_latencies(Pacing pacing, const Layout& l, std::mt19937& rng, int& missed) {
    constexpr int DELAYS = 24;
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
            } while (targets[i].x == machine().mouse.x || (i > 0 && targets[i].x == targets[i - 1].x));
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
                for (int j = i; j < MOVES; ++j) here = here || (p.x == targets[j].x && p.y == targets[j].y);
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
// moves the pointer at 100 Hz meanwhile.
double wait_cpu_percent(Pacing pacing, bool moving, const Layout& l) {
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
                next += 10000;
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
}

// ---------------------------------------------------------------- a whole game

struct GameRun {
    double wall_ms = 0.0;
    double budget_ms = 0.0;
    double player_ms = 0.0;
};

GameRun scripted_game(Pacing pacing, Display* keys) {
    g_dev->pacing = pacing;
    g_dev->delay_sum_ms = 0;
    g_dev->player_wait_us = 0;
    g_dev->player_keys = keys;
    game.difficulty = 1;
    const uint64_t t0 = mono_us();
    play_game(game.score);
    const uint64_t t1 = mono_us();
    g_dev->player_keys = nullptr;
    g_dev->pacing = Pacing::PLATFORM;
    GameRun r;
    r.wall_ms = static_cast<double>(t1 - t0) / 1000.0;
    r.budget_ms = static_cast<double>(g_dev->delay_sum_ms);
    r.player_ms = static_cast<double>(g_dev->player_wait_us) / 1000.0;
    return r;
}

void bench_game(Display* keys) {
    constexpr int GAMES = 3;
    std::vector<double> ours;
    std::vector<double> peer;
    GameRun last;
    for (int i = 0; i < GAMES; ++i) {
        last = scripted_game(Pacing::PLATFORM, keys);
        ours.push_back(last.wall_ms / last.budget_ms);
        const GameRun p = scripted_game(Pacing::SDL_DELAY, keys);
        peer.push_back(p.wall_ms / p.budget_ms);
    }
    figure("game_budget_ms", last.budget_ms, "ms");
    figure("game_player_wait_ms", last.player_ms, "ms");
    const double o = quantile(ours, 0.5);
    const double p = quantile(peer, 0.5);
    figure("game_wall_over_budget", o, "x");
    figure("game_wall_over_budget_sdl_delay", p, "x");
    ratio("game_wall_over_budget", o, p);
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
    for (int i = 0; i < 100 && !(machine().mouse.x == 320 && machine().mouse.y == 240); ++i) delay(10);
    delay(100);
}

}  // namespace

int main() {
    if (std::getenv("DISPLAY") == nullptr) {
        std::fputs("strelnice-bench: no $DISPLAY; run it through bench/run, which starts Xvfb\n", stderr);
        return 1;
    }
    XSetErrorHandler(ignore_x_errors);
    Display* dpy = open_display();

    // Before our own window opens, so that nothing covers the ones being timed.
    bench_startup(dpy);

    auto window = open_window_device();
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

    bench_present(*window);
    bench_delays();
    bench_cursor(l);
    bench_wait(l);
    bench_game(dpy);
    XCloseDisplay(dpy);
    std::fflush(stdout);
    // The window device ends the process the way the program does.
    halt(0);
}
