// Presents: composing and presenting a whole frame, and a frame where only the cursor
// moved, sent as its rectangles and as a whole frame.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/figures.h"
#include "platform/machine/compose.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/machine.h"

// After our own headers: X11 defines macros that clash with them.
#include "bench/bench.h"

namespace bench {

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
