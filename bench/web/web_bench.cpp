// The browser figures, one mode a page load (bench.html?MODE): "delays" times the delays
// of the browser device against emscripten_sleep; "game" and "game-peer" play a whole
// game at difficulty 5 with no player (a key always waiting), paced by the device or by
// emscripten_sleep, and compare its wall time with the sum of its delays.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/flow.h"
#include "platform/console.h"
#include "platform/devices/host_device.h"
#include "platform/machine/machine.h"
#include "platform/machine/power_on.h"

namespace {

// Measures in one of two ways, which main picks from the page's query. For "delays" it times delay
// and emscripten_sleep turn by turn and prints how far both overshoot. For any other mode
// UnattendedGame wraps the browser device, feeds keys to main_program and adds up the delays
// noted; the wall time and that sum are printed in halt, so they appear only when the game ends
// through it.
void report(const char* name, std::vector<double>& over_us) {
    std::sort(over_us.begin(), over_us.end());
    const double median = over_us[over_us.size() / 2];
    // With 120 runs this is index 118, the second largest; with 40 it is index 39, the largest.
    // The vector must not be empty.
    const double p99 = over_us[std::min(over_us.size() - 1, over_us.size() * 99 / 100)];
    std::printf("%s_median_us: %.0f us\n%s_p99_us: %.0f us\n", name, median, name, p99);
}

void delays() {
    for (const int ms : {1, 20, 111}) {
        const int runs = ms == 111 ? 40 : 120;
        std::vector<double> ours;
        std::vector<double> peer;
        for (int i = 0; i < runs; ++i) {
            uint64_t t0 = device().now_us();
            delay(static_cast<uint16_t>(ms));
            // Time past the request, in microseconds: a 20 ms delay that returns after 20300 us
            // counts as 300, and an early return counts below zero.
            ours.push_back(static_cast<double>(device().now_us() - t0) - ms * 1000.0);
            t0 = device().now_us();
            emscripten_sleep(static_cast<unsigned>(ms));
            peer.push_back(static_cast<double>(device().now_us() - t0) - ms * 1000.0);
        }
        char name[64];
        std::snprintf(name, sizeof name, "delay_%dms_overshoot", ms);
        const double ours_p99 = (std::sort(ours.begin(), ours.end()), ours[ours.size() * 99 / 100]);
        const double peer_p99 = (std::sort(peer.begin(), peer.end()), peer[peer.size() * 99 / 100]);
        report(name, ours);
        std::snprintf(name, sizeof name, "delay_%dms_overshoot_peer_emscripten_sleep", ms);
        report(name, peer);
        // The divisor is held at 1 us or more, so a peer that wakes on time or early cannot make
        // it zero or negative.
        std::printf("delay_%dms_overshoot_p99_ratio: %.3f\n", ms,
                    ours_p99 / std::max(peer_p99, 1.0));
    }
    std::printf("done\n");
}

// The device with a player who is never there: a key always waits, so no screen waits,
// and every delay is counted into the budget.
class UnattendedGame : public Device {
   public:
    UnattendedGame(Device& d, bool peer) : d_(d), peer_(peer), start_us_(d.now_us()) {}
    bool pointer_available() override { return d_.pointer_available(); }
    bool start_graphics() override { return d_.start_graphics(); }
    uint64_t now_us() override { return d_.now_us(); }
    uint32_t time_of_day_cs() override { return d_.time_of_day_cs(); }
    // Real events go first. A key is made up only when the machine holds none, so that they do not
    // pile up. The third made-up key is '5', for the difficulty; the others are spaces.
    bool poll(DeviceEvent& ev) override {
        if (d_.poll(ev)) return true;
        if (machine().key_count > 0 || machine().pending_scan >= 0) return false;
        ev = keys_ == 2 ? DeviceEvent::key('5', 6) : DeviceEvent::key(' ', 57);
        ++keys_;
        return true;
    }
    void wait(uint64_t deadline_us) override { peer_ ? sleep(deadline_us) : d_.wait(deadline_us); }
    void wait_coarse(uint64_t deadline_us) override {
        peer_ ? sleep(deadline_us) : d_.wait_coarse(deadline_us);
    }
    bool present(const uint32_t* rgb, const Rect* rects, int count) override {
        return d_.present(rgb, rects, count);
    }
    void note_delay(uint16_t ms) override { budget_ms_ += ms; }
    [[noreturn]] void halt(int status) override {
        const double wall_ms = static_cast<double>(d_.now_us() - start_us_) / 1000.0;
        std::printf(
            "game_wall_ms%s: %.0f ms\ngame_budget_ms%s: %.0f ms\ngame_wall_over_budget%s: "
            "%.3f\ndone\n",
            peer_ ? "_peer_emscripten_sleep" : "", wall_ms, peer_ ? "_peer_emscripten_sleep" : "",
            static_cast<double>(budget_ms_), peer_ ? "_peer_emscripten_sleep" : "",
            wall_ms / static_cast<double>(std::max<uint64_t>(budget_ms_, 1)));
        d_.halt(status);
    }

   private:
    // Rounds up so as not to ask for less than the time left: 1500 us gives (1500 + 999) / 1000 =
    // 2 ms. The check for a deadline already past also keeps the unsigned difference from
    // wrapping.
    void sleep(uint64_t deadline_us) {
        const uint64_t now = d_.now_us();
        if (now < deadline_us)
            emscripten_sleep(static_cast<unsigned>((deadline_us - now + 999) / 1000));
    }
    Device& d_;
    bool peer_;
    uint64_t start_us_;
    uint64_t budget_ms_ = 0;
    int keys_ = 0;
};

}  // namespace

int main() {
    install_console();
    machine_power_on();
    auto canvas = open_host_device();
    char mode[32] = {};
    const char* search = emscripten_run_script_string("location.search.substring(1)");
    // Copied because Emscripten reuses the returned buffer on the next such call; a query longer
    // than 31 characters is cut.
    std::snprintf(mode, sizeof mode, "%s", search);
    if (std::strcmp(mode, "delays") == 0) {
        set_device(canvas.get());
        delays();
        return 0;
    }
    UnattendedGame game(*canvas, std::strcmp(mode, "game-peer") == 0);
    set_device(&game);
    main_program();
}
