// The benchmark's device, put between the machine and the real window device: it records
// the presents and delays that the parts measure and does the waits a peer's way.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/machine/device.h"
#include "platform/machine/machine.h"

// After our own headers: X11 defines macros that clash with them.
#include "bench/x_display.h"

namespace bench {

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

    explicit BenchDevice(Device& inner);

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

    void start_watch(uint16_t first_delay_ms, uint64_t end_us);
    void stop_watch();

    bool pointer_available() override { return inner_.pointer_available(); }
    bool start_graphics() override { return inner_.start_graphics(); }
    uint64_t now_us() override { return inner_.now_us(); }
    uint32_t time_of_day_cs() override { return seed_cs; }
    uint64_t output_size() override { return inner_.output_size(); }

    // How late each of the game's delays ended (where the machine's wait returned), and the
    // time between the end of one and the start of the next (the game's own work).
    std::vector<double> delay_late_us;
    uint64_t between_delays_us = 0;

    bool poll(DeviceEvent& ev) override;
    void wait(uint64_t deadline_us) override;
    // Only the game's delays are paced by the peers; the rest wait the platform's way.
    void wait_coarse(uint64_t deadline_us) override;
    bool present(const uint32_t* rgb, const Rect* rects, int count) override;
    void note_delay(uint16_t ms) override;
    [[noreturn]] void halt(int status) override;

   private:
    void end_delay_if_due();
    void watch_targets(uint16_t ms);
    int count_pending(const Rect& r) const;
    void clear_pending(const Rect& r);
    void wait_for_player(uint64_t deadline_us, bool idle);
    void spin(uint64_t deadline_us);

    static constexpr int SCREEN_PIXELS = SCREEN_W * SCREEN_H;

    Device& inner_;
    uint64_t delay_deadline_us_ = 0;
    bool key_sent_ = false;
    bool player_waited_ = false;
    bool delay_open_ = false;
    uint64_t delay_ended_us_ = 0;
    uint64_t aside_at_end_us_ = 0;  // player_wait_us + hook_us when the last delay ended
    DeviceEvent held_;
    bool has_held_ = false;
    std::vector<uint8_t> fb_before_;
    std::vector<uint8_t> pending_;
    int pending_count_ = 0;
    uint64_t pending_since_us_ = 0;
    bool pending_repaint_ = false;
    uint8_t bk_before_ = 0;
};

// The one benchmark device, installed by main for the parts that run in its process.
extern BenchDevice* g_dev;

}  // namespace bench
