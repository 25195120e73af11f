// Presents: composing and presenting a whole frame, and a frame where only the cursor
// moved, sent as its rectangles and as a whole frame.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "platform/devices/sdl/letterbox.h"
#include "platform/machine/compose.h"
#include "platform/machine/frame_pacer.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/machine.h"

// After our own headers: X11 defines macros that clash with them.
#include "bench/bench.h"

namespace bench {

namespace {

// The machine's write bandwidth, in bytes per microsecond: the best of a few fills of a
// buffer far larger than the caches.
double write_bytes_per_us() {
    std::vector<uint8_t> buffer(64u << 20);
    double best = 0.0;
    for (int i = 0; i < 7; ++i) {
        const uint64_t t = host_now_us();
        std::memset(buffer.data(), i, buffer.size());
        const uint64_t took = std::max<uint64_t>(host_now_us() - t, 1);
        // Keeps the fill from being left out as unused.
        if (buffer[static_cast<size_t>(i) * 4096] != static_cast<uint8_t>(i)) return 0.0;
        best = std::max(best, static_cast<double>(buffer.size()) / static_cast<double>(took));
    }
    return best;
}

// A whole frame at `scale`: composed, scaled into a surface of the window's size, and
// presented through the window (the scaling, SDL's update and the X server's copy), each
// stage timed on its own; beside the least that writing the picture's pixels once costs.
// The screen of lines leaves few areas of one colour, so nearly all of it goes as pixels;
// a new screen in play goes mostly as fills.
void whole_frame_at(Device& window, Display* dpy, WindowLayout& l, int scale, double bytes_per_us) {
    constexpr int FRAMES = 100;
    set_scale(dpy, l, scale);
    std::vector<uint32_t> frame(static_cast<size_t>(SCREEN_W) * SCREEN_H, 0);
    const Rect whole{0, 0, SCREEN_W, SCREEN_H};
    std::vector<double> composing;
    std::vector<double> scaling;
    std::vector<double> presenting;
    Letterbox letterbox;
    letterbox.lay_out(l.place.w, l.place.h);
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, l.place.w, l.place.h, 32, SDL_PIXELFORMAT_RGB888);
    for (int i = 0; i < FRAMES && surface != nullptr; ++i) {
        uint64_t t = host_now_us();
        compose(frame.data(), whole);
        composing.push_back(static_cast<double>(host_now_us() - t) / 1000.0);
        t = host_now_us();
        SDL_Rect out{};
        letterbox.blit(frame.data(), surface, whole, out);
        scaling.push_back(static_cast<double>(host_now_us() - t) / 1000.0);
        t = host_now_us();
        window.present(frame.data(), nullptr, 0);
        presenting.push_back(static_cast<double>(host_now_us() - t) / 1000.0);
    }
    if (surface != nullptr) SDL_FreeSurface(surface);

    // A new screen in play: cleared, the status line's row of marks and a target. Most
    // of it is one colour, which the window system fills.
    static Machine kept;
    kept = machine();
    Machine& m = machine();
    std::fill(&m.fb[0][0], &m.fb[0][0] + sizeof m.fb, static_cast<uint8_t>(0));
    for (int x = 10; x < 400; x += 6)
        for (int y = 4; y < 14; ++y) m.fb[y][x] = 15;
    for (int y = 200; y < 260; ++y)
        for (int x = 300; x < 340; ++x) m.fb[y][x] = static_cast<uint8_t>(6 + (x + y) % 3);
    std::vector<double> new_screen;
    for (int i = 0; i < FRAMES; ++i) {
        const uint64_t t = host_now_us();
        compose(frame.data(), whole);
        window.present(frame.data(), nullptr, 0);
        new_screen.push_back(static_cast<double>(host_now_us() - t) / 1000.0);
    }
    m = kept;

    // The X server alone filling the whole window with one colour, from a client of its
    // own: the least that a new screen of one colour costs there, whatever the game does.
    std::vector<double> server_fill;
    GC gc = XCreateGC(dpy, l.win, 0, nullptr);
    for (int i = 0; i < FRAMES; ++i) {
        XSetForeground(dpy, gc, i % 2 == 0 ? 0xAA0000u : 0u);
        const uint64_t t = host_now_us();
        XFillRectangle(dpy, l.win, gc, 0, 0, static_cast<unsigned>(l.place.w),
                       static_cast<unsigned>(l.place.h));
        XSync(dpy, False);
        server_fill.push_back(static_cast<double>(host_now_us() - t) / 1000.0);
    }
    XFreeGC(dpy, gc);
    // The window shows again what the device last sent it.
    window.present(frame.data(), nullptr, 0);

    const std::string base = "present_whole_" + std::to_string(scale) + "x";
    const double present_ms = quantile(presenting, 0.5);
    const double scale_ms = quantile(scaling, 0.5);
    figure(base + "_new_screen_ms_median", quantile(new_screen, 0.5), "ms");
    figure(base + "_new_screen_ms_p99", quantile(new_screen, 0.99), "ms");
    figure(base + "_server_fill_ms_median", quantile(server_fill, 0.5), "ms");
    figure(base + "_server_fill_ms_p99", quantile(server_fill, 0.99), "ms");
    figure(base + "_ms_median", present_ms, "ms");
    figure(base + "_ms_p99", quantile(presenting, 0.99), "ms");
    figure(base + "_compose_ms_median", quantile(composing, 0.5), "ms");
    figure(base + "_scale_ms_median", scale_ms, "ms");
    figure(base + "_update_ms_median", std::max(present_ms - scale_ms, 0.0), "ms");
    const double bytes = static_cast<double>(l.place.w) * l.place.h * 4.0;
    figure(base + "_bound_ms", bytes_per_us > 0.0 ? bytes / bytes_per_us / 1000.0 : 0.0, "ms");
}

}  // namespace

void bench_present(Device& window, Display* dpy, WindowLayout& l) {
    const int home_scale = l.picture.scale;
    const double bytes_per_us = write_bytes_per_us();
    figure("memory_write_gb_per_s", bytes_per_us / 1000.0, "GB/s");
    for (int scale : {1, 2, 4}) whole_frame_at(window, dpy, l, scale, bytes_per_us);
    set_scale(dpy, l, home_scale);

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
        uint64_t t = host_now_us();
        compose(frame.data(), whole);
        window.present(frame.data(), nullptr, 0);
        full.push_back(static_cast<double>(host_now_us() - t) / 1000.0);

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
        t = host_now_us();
        compose(frame.data(), r);
        window.present(frame.data(), &r, 1);
        cursor_rects.push_back(static_cast<double>(host_now_us() - t) / 1000.0);

        m.x += 1;
        t = host_now_us();
        compose(frame.data(), whole);
        window.present(frame.data(), nullptr, 0);
        cursor_whole.push_back(static_cast<double>(host_now_us() - t) / 1000.0);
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

}  // namespace bench
