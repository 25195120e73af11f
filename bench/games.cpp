// Games: whole games under watch, their pacing, CPU and the latency of what they show.
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "game/game_loop.h"
#include "game/game_state.h"
#include "platform/console.h"
#include "platform/journal.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/machine.h"

// After our own headers: X11 defines macros that clash with them.
#include "bench/bench.h"
#include "bench/recording_device.h"
#include "bench/x_display.h"

namespace bench {

namespace {

// Pointer moves at random moments, each at least 60 ms after the last, to random places;
// for each, the time until a present with the cursor there (or at a later move's place)
// returned. Moves never shown are counted.
class PointerMover {
   public:
    PointerMover(const WindowLayout& l, uint32_t seed) : layout_(l), rng_(seed) {}

    void start(uint64_t until_us) {
        injector_ = open_display();
        thread_ = std::thread([this, until_us] {
            std::uniform_int_distribution<int> px(20, SCREEN_W - 21);
            std::uniform_int_distribution<int> py(20, SCREEN_H - 21);
            std::uniform_int_distribution<int> gap(60000, 110000);
            uint64_t at = host_now_us() + static_cast<uint64_t>(gap(rng_));
            while (at < until_us) {
                Target t{px(rng_), py(rng_)};
                if (!moves_.empty() && moves_.back().target.x == t.x) continue;
                sleep_until_us(at);
                moves_.push_back(Move{host_now_us(), t});
                move_pointer_to_pixel(injector_, layout_, t.x, t.y);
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
    WindowLayout layout_;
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
// `moving_us` with pointer moves at random moments; cut off when the time is up. With
// `journal`, recorded as the program records its games: the journal's tap between the
// machine and the device, a journal from the menu's digit to the game's end.
void timed_game(int level, uint32_t seed, Pacing pacing, Display* keys, const WindowLayout& l,
                uint64_t still_us, uint64_t moving_us, bool journal, GameFigures& out) {
    static const uint8_t PACING_FACTOR[6] = {0, 10, 8, 6, 4, 1};
    JournalTap tap(*g_dev);
    journal_reset();
    if (journal) {
        journal_record_games();
        set_device(&tap);
    }
    g_dev->pacing = pacing;
    g_dev->delay_sum_ms = 0;
    g_dev->player_wait_us = 0;
    g_dev->player_keys = keys;
    g_dev->seed_cs = seed;
    game.difficulty = PACING_FACTOR[level];
    const uint64_t t0 = host_now_us();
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
                journal_begin(static_cast<uint8_t>('0' + level));
                play_game(game.score);
                journal_end(false);
            }
        } catch (const GameTimeUp&) {
            journal_end(false);
        }
        if (part == 0) {
            still_wall = host_now_us() - t0;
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
    set_device(g_dev);
    journal_reset();
    g_dev->player_keys = nullptr;
    g_dev->pacing = Pacing::PLATFORM;
    // Wall time of the still part against its delays; the player's answers and the
    // benchmark's own watching are no part of the game's pacing.
    const double paced = static_cast<double>(still_wall - player_us_still - hook_us_still) / 1000.0;
    if (delay_ms_still > 0) out.over_budget.push_back(paced / static_cast<double>(delay_ms_still));
    out.cpu_percent.push_back(100.0 * static_cast<double>(still_cpu) /
                              static_cast<double>(still_wall));
}

}  // namespace

// Resizes the game window to `scale` times the screen and waits until it shows at that size.
void set_scale(Display* dpy, WindowLayout& l, int scale) {
    XResizeWindow(dpy, l.win, static_cast<unsigned>(SCREEN_W * scale),
                  static_cast<unsigned>(SCREEN_H * scale));
    XSync(dpy, False);
    const uint64_t give_up = host_now_us() + 5000000u;
    WindowLayout now;
    while (host_now_us() < give_up && !(locate(dpy, l.win, now) && now.picture.scale == scale &&
                                        now.place.w == SCREEN_W * scale))
        delay(20);
    delay(200);
    locate(dpy, l.win, l);
}

void bench_games(Display* dpy, WindowLayout& l) {
    // Level 1 is slow: a box stands 2 s, a man up to 20 s.
    constexpr uint64_t STILL_US[6] = {0, 6000000, 0, 0, 0, 4000000};
    constexpr uint64_t MOVING_US[6] = {0, 6000000, 0, 0, 0, 4000000};
    const uint32_t seeds[] = {4321000, 1234500, 7777700};
    for (int scale : {1, 2, 4}) {
        set_scale(dpy, l, scale);
        // The pointer back in the picture after the resize.
        move_pointer_to_pixel(dpy, l, 320, 240);
        delay(100);
        for (int level : {1, 5}) {
            GameFigures f;
            // At 2x each game is played again without the journal, the two in turns, so
            // that the pair sees the same load.
            GameFigures off;
            const int passes = scale == 2 ? 2 : 1;
            for (size_t i = 0; i < std::size(seeds); ++i) {
                for (int pass = 0; pass < passes; ++pass) {
                    const bool journal = passes == 1 || pass == static_cast<int>(i % 2);
                    // The delays' figures are the journal's games' alone.
                    const size_t late_before = g_dev->delay_late_us.size();
                    const uint64_t between_before = g_dev->between_delays_us;
                    timed_game(level, seeds[i], Pacing::PLATFORM, dpy, l, STILL_US[level],
                               MOVING_US[level], journal, journal ? f : off);
                    if (!journal) {
                        g_dev->delay_late_us.resize(late_before);
                        g_dev->between_delays_us = between_before;
                    }
                }
            }
            const std::string base =
                "game_level" + std::to_string(level) + "_" + std::to_string(scale) + "x";
            figure(base + "_wall_over_budget", quantile(f.over_budget, 0.5), "x");
            figure(base + "_delay_late_p99_us", quantile(g_dev->delay_late_us, 0.99), "us");
            figure(base + "_delay_late_max_us", quantile(g_dev->delay_late_us, 1.0), "us");
            double late_sum_us = 0.0;
            for (double late : g_dev->delay_late_us) late_sum_us += late;
            const double delays = static_cast<double>(g_dev->delay_late_us.size());
            figure(base + "_delays", delays, "delays");
            figure(base + "_delay_late_sum_ms", late_sum_us / 1000.0, "ms");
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
            if (scale != 2) continue;
            const struct {
                const char* name;
                double on;
                double off;
                const char* unit;
            } pairs[] = {
                {"target_latency_p99_ms", quantile(f.target_ms, 0.99),
                 quantile(off.target_ms, 0.99), "ms"},
                {"cursor_latency_p99_ms", quantile(f.cursor_ms, 0.99),
                 quantile(off.cursor_ms, 0.99), "ms"},
                {"wall_over_budget", quantile(f.over_budget, 0.5), quantile(off.over_budget, 0.5),
                 "x"},
                {"cpu_percent", quantile(f.cpu_percent, 0.5), quantile(off.cpu_percent, 0.5), "%"},
                // What each p99 is taken over.
                {"targets", static_cast<double>(f.target_ms.size()),
                 static_cast<double>(off.target_ms.size()), "targets"},
                {"cursor_moves", static_cast<double>(f.cursor_ms.size()),
                 static_cast<double>(off.cursor_ms.size()), "moves"},
            };
            for (const auto& p : pairs) {
                figure(base + "_journal_on_" + p.name, p.on, p.unit);
                figure(base + "_journal_off_" + p.name, p.off, p.unit);
            }
        }
    }
    // The naive peer: the same level-5 games at 2x paced by SDL_Delay.
    set_scale(dpy, l, 2);
    GameFigures ours;
    GameFigures peer;
    for (uint32_t seed : seeds) {
        timed_game(5, seed, Pacing::PLATFORM, dpy, l, STILL_US[5], 0, true, ours);
        timed_game(5, seed, Pacing::SDL_DELAY, dpy, l, STILL_US[5], 0, true, peer);
    }
    const double o = quantile(ours.over_budget, 0.5);
    const double p = quantile(peer.over_budget, 0.5);
    figure("game_level5_2x_wall_over_budget_again", o, "x");
    figure("game_level5_2x_wall_over_budget_sdl_delay", p, "x");
    ratio("game_level5_2x_wall_over_budget", o, p);
}

}  // namespace bench
