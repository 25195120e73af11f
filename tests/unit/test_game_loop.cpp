// Whole games on the virtual clock. Every delay the game asks for is recorded with what
// stood on screen and the counters at that moment, so a run reads back as its cycles and
// its targets. A scenario first plays its seed without input to learn where the targets
// stand and when the cycles begin, then replays it with the player's input on that
// timeline: the seeded draws do not depend on the input that comes before them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/game_loop.h"
#include "game/game_state.h"
#include "game/targets.h"
#include "mouse/mouse.h"
#include "platform/console.h"
#include "platform/devices/scripted/scripted_device.h"
#include "platform/graphics.h"
#include "platform/machine/machine.h"
#include "platform/runtime.h"
#include "tests/support/test_support.h"

namespace {

// What stood on screen at a delay.
enum class Seen : uint8_t { NOTHING, MAN, BOX, DEATH };

const char* seen_name(Seen s) {
    switch (s) {
        case Seen::MAN:
            return "man";
        case Seen::BOX:
            return "box";
        case Seen::DEATH:
            return "death screen";
        default:
            return "nothing";
    }
}

struct Tick {
    uint16_t ms = 0;
    uint64_t at_ms = 0;
    Seen seen = Seen::NOTHING;
    int x = -1;  // the target's point, read from its picture
    int y = -1;
    std::string cursor;
    int32_t lives = 0, hits = 0, ammo = 0, score = 0;
    uint8_t key = 0;
};

// The bounding box of one colour's pixels, or false when there are none.
bool colour_extent(uint8_t colour, int& x1, int& y1, int& x2, int& y2) {
    const Machine& m = machine();
    x1 = y1 = 1 << 20;
    x2 = y2 = -1;
    for (int y = 0; y < SCREEN_H; ++y) {
        const uint8_t* row = m.fb[y];
        const void* hit = std::memchr(row, colour, SCREEN_W);
        if (hit == nullptr) continue;
        int first = static_cast<int>(static_cast<const uint8_t*>(hit) - row);
        int last = SCREEN_W - 1;
        while (row[last] != colour) --last;
        x1 = std::min(x1, first);
        x2 = std::max(x2, last);
        y1 = std::min(y1, y);
        y2 = y;
    }
    return x2 >= 0;
}

// A target as it appeared: the man is the only green on the playing screen (his body
// spans x-9..x+9 and y-55..y+5), the box the only dark grey (its face, x-29..x+29 and
// y-14..y+14).
struct Sighting {
    Seen kind = Seen::NOTHING;
    int x = -1;
    int y = -1;
    size_t ticks_before = 0;  // delays asked for before it appeared
};

bool find_target(Sighting& s) {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (colour_extent(2, x1, y1, x2, y2)) {
        s = Sighting{Seen::MAN, (x1 + x2) / 2, y2 - 5};
        return true;
    }
    if (colour_extent(8, x1, y1, x2, y2)) {
        s = Sighting{Seen::BOX, (x1 + x2) / 2, (y1 + y2) / 2};
        return true;
    }
    return false;
}

// One pixel that only this target's picture sets: the man's left eye, the box's left edge.
bool still_shown(const Sighting& s) {
    const Machine& m = machine();
    if (s.kind == Seen::MAN) return m.fb[s.y - 70][s.x - 5] == 1;
    return m.fb[s.y][s.x - 30] == 6;
}

std::string cursor_now() {
    const MouseDriverState& m = machine().mouse;
    struct Named {
        const char* name;
        const CursorShape& shape;
    };
    const Named shapes[] = {
        {"sight", CURSOR_SIGHT},         {"over man", CURSOR_OVER_MAN},
        {"over box", CURSOR_OVER_BOX},   {"arrow", CURSOR_ARROW},
        {"xor arrow", CURSOR_XOR_ARROW}, {"hollow arrow", CURSOR_HOLLOW_ARROW},
    };
    std::string name = "unknown";
    for (const Named& n : shapes) {
        if (std::memcmp(m.screen_mask, n.shape.screen_mask, sizeof m.screen_mask) == 0 &&
            std::memcmp(m.cursor_mask, n.shape.cursor_mask, sizeof m.cursor_mask) == 0) {
            name = n.name;
        }
    }
    return name + " " + std::to_string(m.hot_x) + "," + std::to_string(m.hot_y);
}

// Thrown from a delay once a run has shown what it was played for.
struct StopRun {};

class Recorder;
using StopWhen = std::function<bool(const Recorder&)>;

// Records every delay, and every new target: the game queries the mouse right after
// placing one (and before a man can fire), which is when the device is polled.
class Recorder : public ScriptedDevice {
   public:
    std::vector<Tick> ticks;
    std::vector<Sighting> sightings;
    StopWhen stop_when;

    void note_delay(uint16_t ms) override {
        ScriptedDevice::note_delay(ms);
        Tick t;
        t.ms = ms;
        t.at_ms = now_ms();
        if (machine().gfx.bkcolor == 4) {
            t.seen = Seen::DEATH;
        } else if (!sightings.empty() && still_shown(sightings.back())) {
            t.seen = sightings.back().kind;
        }
        t.cursor = cursor_now();
        t.lives = game.lives;
        t.hits = game.hits;
        t.ammo = game.ammo;
        t.score = game.score;
        t.key = game.key;
        ticks.push_back(t);
        if (stop_when && stop_when(*this)) throw StopRun{};
    }

    bool poll(DeviceEvent& ev) override {
        const Machine& m = machine();
        if (m.graphics_active && m.gfx.bkcolor != 4 &&
            (sightings.empty() || !still_shown(sightings.back()))) {
            Sighting s;
            if (find_target(s)) {
                s.ticks_before = ticks.size();
                sightings.push_back(s);
            }
        }
        return ScriptedDevice::poll(ev);
    }
};

// One cycle, read back from its delays: a shot's 111 ms, the death's 10 ms on the red
// screen, and the pacing delay that ends every cycle.
struct Cycle {
    int stay = 0;  // stay_cycles as the pacing delay found it
    bool shot = false;
    bool death = false;
    Seen seen = Seen::NOTHING;
    std::string cursor;
    uint64_t start_ms = 0;
    uint64_t end_ms = 0;
    size_t pacing_tick = 0;
};

// One target, and the stay_cycles of each of its cycles.
struct Placement {
    Seen kind = Seen::NOTHING;
    int x = -1;
    int y = -1;
    size_t first_cycle = 0;
    std::vector<int> stays;
    int fired_in = 0;  // the cycle of its stay in which the man fired, 0 if he did not
    int stay_limit() const {
        return stays.empty() ? 0 : *std::max_element(stays.begin(), stays.end());
    }
};

enum class End { RETURNED, HALTED, WAITING, STOPPED };

struct Game {
    End end = End::WAITING;
    int status = -1;
    std::vector<Tick> ticks;
    std::vector<Cycle> cycles;
    std::vector<Placement> placements;
    GameState after{};
    bool graphics_active = false;
    bool death_screen = false;  // the red screen is up at the end

    int deaths() const {
        return static_cast<int>(
            std::count_if(cycles.begin(), cycles.end(), [](const Cycle& c) { return c.death; }));
    }
    // Where the k-th cycle (from 0) begins, and so where the one before it ends.
    uint64_t start_of(size_t k) const { return cycles.at(k).start_ms; }
};

std::vector<Cycle> read_cycles(const std::vector<Tick>& ticks, uint8_t difficulty) {
    std::vector<Cycle> cycles;
    if (ticks.empty()) return cycles;
    Cycle c;
    c.start_ms = ticks[0].at_ms + ticks[0].ms;  // after the start's 111 ms
    int tail = 0;  // the death cycle's and the next cycle's pacing are on the red screen too
    for (size_t i = 1; i < ticks.size(); ++i) {
        const Tick& t = ticks[i];
        if (t.ms == 111) {
            c.shot = true;
        } else if (t.ms == 10 && t.seen == Seen::DEATH && tail == 0) {
            c.death = true;
            tail = 2;
        } else {
            c.stay = t.ms / difficulty;
            c.seen = t.seen;
            c.cursor = t.cursor;
            c.end_ms = t.at_ms + t.ms;
            c.pacing_tick = i;
            if (tail > 0) --tail;
            cycles.push_back(c);
            c = Cycle{};
            c.start_ms = cycles.back().end_ms;
        }
    }
    return cycles;
}

// Each target owns the cycles from the one it appeared in to the next target's.
std::vector<Placement> read_placements(const std::vector<Sighting>& sightings,
                                       const std::vector<Cycle>& cycles) {
    std::vector<Placement> placements;
    size_t c = 0;
    for (size_t i = 0; i < sightings.size(); ++i) {
        Placement p;
        p.kind = sightings[i].kind;
        p.x = sightings[i].x;
        p.y = sightings[i].y;
        while (c < cycles.size() && cycles[c].pacing_tick < sightings[i].ticks_before) ++c;
        p.first_cycle = c;
        size_t end = i + 1 < sightings.size() ? sightings[i + 1].ticks_before : SIZE_MAX;
        for (; c < cycles.size() && cycles[c].pacing_tick < end; ++c) {
            p.stays.push_back(cycles[c].stay);
            if (cycles[c].death) p.fired_in = static_cast<int>(p.stays.size());
        }
        placements.push_back(p);
    }
    return placements;
}

using Script = std::function<void(ScriptedDevice&)>;

// Plays one game from play_game's start to its return, the program's end, or the moment
// the game waits longer than the script goes (idle_ms after its last event).
Game play(uint8_t difficulty, uint32_t seed, const Script& script, uint64_t idle_ms = 60000,
          const StopWhen& stop_when = nullptr) {
    Recorder dev;
    dev.time_of_day = seed;
    dev.idle_limit_ms = idle_ms;
    dev.stop_when = stop_when;
    if (script) script(dev);
    reset_program_state();
    machine_power_on();
    set_device(&dev);
    start_graphics_and_mouse();
    game.difficulty = difficulty;

    Game g;
    try {
        play_game(game.score);
        g.end = End::RETURNED;
    } catch (const HaltException& h) {
        g.end = End::HALTED;
        g.status = h.status;
    } catch (const ScriptExhausted&) {
        g.end = End::WAITING;
    } catch (const StopRun&) {
        g.end = End::STOPPED;
    }
    g.ticks = dev.ticks;
    g.cycles = read_cycles(g.ticks, difficulty);
    g.placements = read_placements(dev.sightings, g.cycles);
    g.after = game;
    g.graphics_active = machine().graphics_active;
    g.death_screen = machine().gfx.bkcolor == 4;
    return g;
}

// The seed's game with no mouse input and a key every 250 ms, which only the death
// screens take notice of, up to `until_ms` or what `stop` asks for.
Game probe(uint8_t difficulty, uint32_t seed, const StopWhen& stop = nullptr,
           uint64_t until_ms = 40000) {
    StopWhen stop_or_late = [&](const Recorder& r) {
        return r.ticks.back().at_ms > until_ms || (stop && stop(r));
    };
    Script keys = [until_ms](ScriptedDevice& dev) {
        for (uint64_t t = 250; t <= until_ms + 1000; t += 250) dev.key_at(t, 'x');
    };
    return play(difficulty, seed, keys, 60000, stop_or_late);
}

// The first seeds from 1 on whose game, played without input, is as wanted.
std::vector<uint32_t> seeds_where(uint8_t difficulty, size_t how_many,
                                  const std::function<bool(const Game&)>& wanted) {
    std::vector<uint32_t> seeds;
    for (uint32_t seed = 1; seed < 5000 && seeds.size() < how_many; ++seed) {
        if (wanted(probe(difficulty, seed))) seeds.push_back(seed);
    }
    if (seeds.size() < how_many) ADD_FAILURE() << "not enough seeds found";
    return seeds;
}

// Nothing on screen and no zone a target can have: x 5 is left of every zone.
constexpr int OFF_X = 5;
constexpr int OFF_Y = 475;

constexpr uint8_t D = 8;  // pacing 8 x stay: never 10 (death) nor 111 (shot)
constexpr uint16_t START_AMMO = D + 5;

// A man first, who does not fire in his first two cycles.
bool man_first_and_holding_fire(const Game& g) {
    return !g.placements.empty() && g.placements[0].kind == Seen::MAN &&
           (g.placements[0].fired_in == 0 || g.placements[0].fired_in > 2) &&
           g.placements[0].stays.size() > 2;
}

bool box_first(const Game& g) {
    return !g.placements.empty() && g.placements[0].kind == Seen::BOX;
}

class GameLoop : public ::testing::Test {
   protected:
    TempDir dir;
};

// The player's left click at the start of cycle k (from 0) of a known timeline: the
// button goes down during the delay before it and up during its shot's delay.
void click_at_cycle(ScriptedDevice& dev, const Game& timeline, size_t k, uint16_t buttons = 1) {
    uint64_t t = timeline.start_of(k);
    dev.buttons_at(t - 1, buttons);
    dev.buttons_at(t + 1, 0);
}

TEST_F(GameLoop, LeftHitOnTheMan) {
    uint32_t seed = seeds_where(D, 1, man_first_and_holding_fire).at(0);
    Game probed = probe(D, seed);
    const Placement& man = probed.placements[0];
    Game g = play(D, seed, [&](ScriptedDevice& dev) {
        dev.pointer_at(0, man.x, man.y - 40);
        click_at_cycle(dev, probed, 1);
        dev.key_at(probed.start_of(1) + 2, 'q');
    });
    ASSERT_EQ(g.end, End::HALTED);
    EXPECT_EQ(g.after.hits, 1);
    EXPECT_EQ(g.after.score, 13);
    EXPECT_EQ(g.after.ammo, START_AMMO - 1);
    EXPECT_EQ(g.after.lives, 3);
    // The hit cycle waits the longest delay of the man's stay, and his stay ends there.
    ASSERT_EQ(g.cycles.size(), 2u);
    EXPECT_TRUE(g.cycles[1].shot);
    EXPECT_EQ(g.cycles[1].stay, man.stay_limit());
    EXPECT_EQ(g.cycles[1].cursor, "over man 7,7");
    EXPECT_EQ(g.cycles[0].cursor, "over man 7,7");
    // The quit came in the next cycle, after a new target had been placed.
    EXPECT_NE(machine().fb[man.y - 70][man.x - 5], 1) << "his eye is gone";
}

TEST_F(GameLoop, HitInTheCycleTheCountdownRunsOutStillKills) {
    uint32_t seed = seeds_where(D, 1, [](const Game& g) {
                        return !g.placements.empty() && g.placements[0].kind == Seen::MAN &&
                               g.placements[0].fired_in >= 2;
                    }).at(0);
    Game probed = probe(D, seed);
    const Placement& man = probed.placements[0];
    size_t k = static_cast<size_t>(man.fired_in - 1);
    Game g = play(D, seed, [&](ScriptedDevice& dev) {
        dev.pointer_at(0, man.x, man.y);
        click_at_cycle(dev, probed, k);
        dev.key_at(probed.start_of(k) + 1, 'x');  // for the death screen
        dev.key_at(probed.start_of(k) + 2, 'q');  // for the cycle after it
    });
    ASSERT_EQ(g.end, End::HALTED);
    EXPECT_EQ(g.after.hits, 1);
    EXPECT_EQ(g.after.score, 13);
    EXPECT_EQ(g.after.ammo, START_AMMO - 1);
    EXPECT_EQ(g.after.lives, 2);
    ASSERT_EQ(g.cycles.size(), k + 1);
    EXPECT_TRUE(g.cycles[k].shot);
    EXPECT_TRUE(g.cycles[k].death);
    // The death puts the stay one short of its end, so its screen stays a cycle more.
    EXPECT_EQ(g.cycles[k].stay, man.stay_limit() - 1);
}

TEST_F(GameLoop, RightButtonHeldOnTheBoxPicksUpInEveryCycleThenTheCapAt40) {
    uint32_t seed = seeds_where(D, 1, box_first).at(0);
    Game probed = probe(D, seed);
    const Placement& box = probed.placements[0];
    const int stay = box.stay_limit();
    ASSERT_EQ(static_cast<int>(box.stays.size()), stay);
    auto hold_right_until = [&](size_t cycle) {
        return [&, cycle](ScriptedDevice& dev) {
            dev.pointer_at(0, box.x, box.y);
            dev.buttons_at(0, 2);
            dev.buttons_at(probed.start_of(cycle) - 1, 0);
            dev.key_at(probed.start_of(cycle) - 1, 'q');
        };
    };
    // Quitting in the box's last cycle, before its pick-up.
    Game before_last = play(D, seed, hold_right_until(stay - 1));
    ASSERT_EQ(before_last.end, End::HALTED);
    EXPECT_EQ(before_last.after.score, 5 * (stay - 1));
    EXPECT_EQ(before_last.after.ammo, START_AMMO + 5 * (stay - 1));
    EXPECT_EQ(before_last.after.hits, 0);
    EXPECT_EQ(before_last.cycles[0].cursor, "over box 8,8");
    // Quitting right after the next placement: the whole stay counted, the ammunition cut.
    Game after = play(D, seed, hold_right_until(stay));
    ASSERT_EQ(after.end, End::HALTED);
    EXPECT_EQ(after.after.score, 5 * stay);
    EXPECT_EQ(after.after.ammo, 40);
}

TEST_F(GameLoop, BothButtonsTogetherNeitherShootNorPickUp) {
    const uint32_t seeds[] = {seeds_where(D, 1, man_first_and_holding_fire).at(0),
                              seeds_where(D, 1, box_first).at(0)};
    for (uint32_t seed : seeds) {
        Game probed = probe(D, seed);
        const Placement& target = probed.placements[0];
        SCOPED_TRACE(seen_name(target.kind));
        Game g = play(D, seed, [&](ScriptedDevice& dev) {
            dev.pointer_at(0, target.x, target.y);
            dev.buttons_at(0, 3);
            dev.key_at(probed.start_of(2) - 1, 'q');
        });
        ASSERT_EQ(g.end, End::HALTED);
        EXPECT_EQ(g.after.score, 0);
        EXPECT_EQ(g.after.hits, 0);
        EXPECT_EQ(g.after.ammo, START_AMMO);
        for (const Cycle& c : g.cycles) EXPECT_FALSE(c.shot);
    }
}

TEST_F(GameLoop, LeftClickWhereTheLastManStoodScoresWhileABoxIsShown) {
    // A man hit in his second cycle, then a box somewhere else.
    Game hit_run;
    uint32_t seed = 0;
    auto hit_the_man = [&](const Game& probed) {
        return [&probed](ScriptedDevice& dev) {
            const Placement& m = probed.placements[0];
            dev.pointer_at(0, m.x, m.y - 40);
            click_at_cycle(dev, probed, 1);
        };
    };
    for (uint32_t candidate : seeds_where(D, 20, man_first_and_holding_fire)) {
        Game probed = probe(D, candidate);
        Game run = play(D, candidate, hit_the_man(probed));
        if (run.placements.size() < 2 || run.placements[1].kind != Seen::BOX) continue;
        const Placement& box = run.placements[1];
        const Placement& m = probed.placements[0];
        if (std::abs(box.x - m.x) <= 30 && std::abs(box.y - (m.y - 40)) <= 15) continue;
        seed = candidate;
        hit_run = run;
        break;
    }
    ASSERT_NE(seed, 0u);
    const size_t box_cycle = hit_run.placements[1].first_cycle;
    EXPECT_EQ(hit_run.cycles[box_cycle].cursor, "over man 7,7") << "the box is shown";

    Game probed = probe(D, seed);
    Game g = play(D, seed, [&](ScriptedDevice& dev) {
        hit_the_man(probed)(dev);
        click_at_cycle(dev, hit_run, box_cycle + 1);
        dev.key_at(hit_run.start_of(box_cycle + 1) + 2, 'q');
    });
    ASSERT_EQ(g.end, End::HALTED);
    EXPECT_EQ(g.after.hits, 2);
    EXPECT_EQ(g.after.score, 26);
    EXPECT_EQ(g.after.ammo, START_AMMO - 2);
    // The box's stay ended with that click.
    ASSERT_EQ(g.cycles.size(), box_cycle + 2);
    EXPECT_EQ(g.cycles[box_cycle + 1].stay, hit_run.placements[1].stay_limit());
}

TEST_F(GameLoop, WhileAManIsShownTheLastBoxStillTakesShotsAndPickUps) {
    // A box first, then a man who holds his fire for two cycles, away from the box.
    uint32_t seed =
        seeds_where(D, 1, [](const Game& g) {
            if (g.placements.size() < 2 || g.placements[0].kind != Seen::BOX) return false;
            const Placement& box = g.placements[0];
            const Placement& man = g.placements[1];
            return man.kind == Seen::MAN && (man.fired_in == 0 || man.fired_in > 2) &&
                   man.stays.size() > 2 &&
                   (std::abs(man.x - box.x) > 9 || box.y > man.y + 5 || box.y < man.y - 87);
        }).at(0);
    Game probed = probe(D, seed);
    const Placement& box = probed.placements[0];
    const Placement& man = probed.placements[1];
    const size_t second = man.first_cycle + 1;
    struct Case {
        const char* what;
        uint16_t buttons;
        int32_t score, hits, ammo;
        bool stay_ends;
    };
    const Case cases[] = {
        {"left: a hit on the box", 1, 1, 1, START_AMMO - 1, true},
        {"right: a pick-up", 2, 5, 0, START_AMMO + 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Game g = play(D, seed, [&](ScriptedDevice& dev) {
            dev.pointer_at(0, box.x, box.y);
            click_at_cycle(dev, probed, second, c.buttons);
            dev.key_at(probed.start_of(second) + 2, 'q');
        });
        ASSERT_EQ(g.end, End::HALTED);
        EXPECT_EQ(g.after.score, c.score);
        EXPECT_EQ(g.after.hits, c.hits);
        EXPECT_EQ(g.after.ammo, c.ammo);
        EXPECT_EQ(g.cycles.at(man.first_cycle).cursor, "over box 8,8");
        EXPECT_EQ(g.cycles.at(second).stay == man.stay_limit(), c.stay_ends);
    }
}

TEST_F(GameLoop, AManRightAfterAManGoesOnFromTheCountTheFirstReached) {
    // The first man leaves unfired after his stay of L cycles, counting L; the second
    // then fires in his cycle k where L + k reaches his countdown.
    const std::set<int> countdowns = {32, 40, 48, 56, 64, 72};
    auto two_men_settled = [](const Recorder& r) {
        if (r.sightings.empty()) return false;
        if (r.sightings[0].kind == Seen::BOX) return true;
        return r.sightings.size() > 2 ||
               (r.ticks.back().seen == Seen::DEATH && r.ticks.back().ms != 10);
    };
    int early = 0;  // fired before any countdown of his own could run out
    for (uint32_t seed = 1; seed <= 1500; ++seed) {
        Game g = probe(D, seed, two_men_settled);
        const std::vector<Placement>& p = g.placements;
        if (p.size() < 2 || p[0].kind != Seen::MAN || p[0].fired_in != 0 ||
            p[1].kind != Seen::MAN || p[1].fired_in == 0) {
            continue;
        }
        SCOPED_TRACE(seed);
        const int carried = p[0].stay_limit();
        const int k = p[1].fired_in;
        EXPECT_TRUE(k == 1 || countdowns.count(carried + k) == 1) << carried << " + " << k;
        early += k > 1 && k < 32;
    }
    EXPECT_GT(early, 0);
}

// Shoots `shots` times into nothing from the first cycle on, then lets the game run by
// itself, a key every 300 ms getting it past the death screens.
Game shoot_then_idle(uint32_t seed, int shots) {
    Game shooting = play(
        D, seed,
        [](ScriptedDevice& dev) {
            dev.pointer_at(0, OFF_X, OFF_Y);
            dev.buttons_at(0, 1);
        },
        5000);
    std::vector<uint64_t> shot_times;
    for (size_t i = 1; i < shooting.ticks.size(); ++i)
        if (shooting.ticks[i].ms == 111) shot_times.push_back(shooting.ticks[i].at_ms);
    uint64_t release = shot_times.at(static_cast<size_t>(shots - 1)) + 1;
    return play(D, seed, [release](ScriptedDevice& dev) {
        dev.pointer_at(0, OFF_X, OFF_Y);
        dev.buttons_at(0, 1);
        dev.buttons_at(release, 0);
        for (uint64_t t = 300; t < 400000; t += 300) dev.key_at(t, 'x');
    });
}

TEST_F(GameLoop, NoAmmunitionForcesBoxesTwoBeforeTheFirstManFiveAfterEachMan) {
    std::vector<uint32_t> seeds = seeds_where(D, 12, box_first);
    int random_after_two = 0;  // a man as the fourth target: forcing stopped after two
    int random_after_five = 0;
    int men_unforced = 0;  // with ammunition below 0 a man can come second or third
    for (uint32_t seed : seeds) {
        SCOPED_TRACE(seed);
        Game g = shoot_then_idle(seed, START_AMMO);
        ASSERT_EQ(g.end, End::RETURNED);
        EXPECT_EQ(g.after.ammo, 0);
        const std::vector<Placement>& p = g.placements;
        ASSERT_GE(p.size(), 4u);
        EXPECT_EQ(p[1].kind, Seen::BOX);
        EXPECT_EQ(p[2].kind, Seen::BOX);
        random_after_two += p[3].kind == Seen::MAN;
        auto first_man = std::find_if(p.begin(), p.end(),
                                      [](const Placement& t) { return t.kind == Seen::MAN; });
        ASSERT_NE(first_man, p.end());
        size_t m = static_cast<size_t>(first_man - p.begin());
        ASSERT_GE(p.size(), m + 7);
        for (size_t i = m + 1; i <= m + 5; ++i) EXPECT_EQ(p[i].kind, Seen::BOX) << "target " << i;
        random_after_five += p[m + 6].kind == Seen::MAN;
        for (const Cycle& c : g.cycles) {
            if (!c.death) {
                EXPECT_EQ(c.cursor, "sight 7,7");
            }
        }

        Game negative = shoot_then_idle(seed, START_AMMO + 1);
        EXPECT_EQ(negative.after.ammo, -1);
        ASSERT_GE(negative.placements.size(), 3u);
        men_unforced +=
            negative.placements[1].kind == Seen::MAN || negative.placements[2].kind == Seen::MAN;
    }
    EXPECT_GT(random_after_two, 0);
    EXPECT_GT(random_after_five, 0);
    EXPECT_GT(men_unforced, 0);
}

// Stops a run once its first target is known: a box, a man who has fired, or the next
// target.
bool first_target_settled(const Recorder& r) {
    if (r.sightings.empty()) return false;
    return r.sightings[0].kind == Seen::BOX || r.sightings.size() > 1 ||
           (r.ticks.back().seen == Seen::DEATH && r.ticks.back().ms != 10);
}

TEST_F(GameLoop, CountdownValuesForEachDifficulty) {
    // A first man has nothing carried over, so he fires in the cycle his countdown
    // gives (cycle 1 for a countdown of 0), if his stay of 47 to 63 cycles lasts so long.
    struct Case {
        uint8_t difficulty;
        std::set<int> fired_in;  // countdown 0 shows as cycle 1
        bool some_leave_unfired;
        double chance_of_zero;
    };
    const Case cases[] = {
        {10, {1, 40, 50, 60}, true, 0.4},
        {8, {1, 32, 40, 48, 56}, true, 0.4},
        {6, {1, 36, 42, 48, 54}, true, 0.5},
        {4, {1, 32, 36}, false, 4.0 / 6},
        {1, {1}, false, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.difficulty));
        std::set<int> fired_in;
        int men = 0, unfired = 0, at_once = 0;
        for (uint32_t seed = 1; seed <= 700; ++seed) {
            Game g = probe(c.difficulty, seed, first_target_settled);
            if (g.placements.empty() || g.placements[0].kind != Seen::MAN) continue;
            const Placement& man = g.placements[0];
            if (man.fired_in == 0 && g.placements.size() < 2) continue;
            ++men;
            if (man.fired_in == 0) {
                ++unfired;
            } else {
                fired_in.insert(man.fired_in);
                at_once += man.fired_in == 1;
            }
        }
        EXPECT_EQ(fired_in, c.fired_in);
        EXPECT_EQ(unfired > 0, c.some_leave_unfired);
        ASSERT_GT(men, 200);
        EXPECT_NEAR(static_cast<double>(at_once) / men, c.chance_of_zero, 0.08);
    }
}

TEST_F(GameLoop, AtDifficultyOneThreeMenEndTheGameWhateverThePlayerDoes) {
    const Script players[] = {
        [](ScriptedDevice& dev) {
            for (uint64_t t = 300; t < 100000; t += 300) dev.key_at(t, 'x');
        },
        [](ScriptedDevice& dev) {
            dev.pointer_at(0, 320, 240);
            dev.buttons_at(0, 1);
            for (uint64_t t = 300; t < 100000; t += 300) dev.key_at(t, 'x');
        },
    };
    for (uint32_t seed : {1u, 2u, 3u}) {
        for (const Script& player : players) {
            SCOPED_TRACE(seed);
            Game g = play(1, seed, player);
            ASSERT_EQ(g.end, End::RETURNED);
            EXPECT_EQ(g.after.lives, 0);
            EXPECT_EQ(g.deaths(), 3);
            for (const Placement& p : g.placements) {
                if (p.kind == Seen::MAN) {
                    EXPECT_EQ(p.fired_in, 1) << "a man outlived his first cycle";
                }
            }
        }
    }
    // Shooting all game long runs the ammunition below zero.
    Game shooter = play(1, 1, players[1]);
    EXPECT_LT(shooter.after.ammo, 0);
}

TEST_F(GameLoop, DeathScreenIgnoresClicksAndGoesOnAtAKey) {
    uint32_t seed = seeds_where(D, 1, [](const Game& g) {
                        return !g.placements.empty() && g.placements[0].fired_in >= 2;
                    }).at(0);
    Game probed = probe(D, seed);
    size_t k = static_cast<size_t>(probed.placements[0].fired_in - 1);
    const uint64_t shown = probed.start_of(k);
    Game g = play(D, seed, [&](ScriptedDevice& dev) {
        dev.pointer_at(0, OFF_X, OFF_Y);
        for (uint16_t b : {1, 2, 3}) {
            dev.buttons_at(shown + 100 * b, b);
            dev.buttons_at(shown + 100 * b + 50, 0);
        }
        dev.key_at(shown + 1000, 'x');
        dev.key_at(shown + 1001, 'q');
    });
    ASSERT_EQ(g.end, End::HALTED);
    const auto death = std::find_if(g.ticks.begin(), g.ticks.end(), [](const Tick& t) {
        return t.ms == 10 && t.seen == Seen::DEATH;
    });
    ASSERT_NE(death, g.ticks.end());
    EXPECT_EQ(death->at_ms, shown + 1000);
    EXPECT_EQ(death->cursor, "arrow 0,0");
    EXPECT_EQ(death->key, ' ');
    EXPECT_EQ(g.after.ammo, START_AMMO);
    EXPECT_EQ(g.after.lives, 2);
    // Still the death screen: the message in the dark grey the man's picture left.
    std::set<uint8_t> colours;
    for (auto& row : machine().fb) colours.insert(row, row + SCREEN_W);
    EXPECT_EQ(colours, (std::set<uint8_t>{0, 8}));
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_TRUE(colour_extent(8, x1, y1, x2, y2));
    EXPECT_LE(y1, 240);
    EXPECT_GE(y2, 240);
}

TEST_F(GameLoop, QuitKeysEndTheProgramAtTheNextCycle) {
    uint32_t seed = seeds_where(D, 1, box_first).at(0);
    Game probed = probe(D, seed);
    constexpr uint64_t PRESSED = 300;
    size_t next_cycle = 0;
    while (probed.start_of(next_cycle) < PRESSED) ++next_cycle;
    struct Case {
        const char* key;
        uint8_t ascii, scan;
        int cycles_more;  // -1: does not quit
    };
    const Case cases[] = {
        {"q", 'q', 0, 0},  {"Q", 'Q', 0, 0},     {"Page Down", 0, 81, 1}, {"Alt+F10", 0, 113, 1},
        {"x", 'x', 0, -1}, {"Alt+Q", 0, 16, -1}, {"Esc", 27, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Game g = play(D, seed, [&](ScriptedDevice& dev) {
            dev.key_at(PRESSED, c.ascii, c.scan);
            dev.key_at(probed.start_of(next_cycle + 5), 'q');
        });
        ASSERT_EQ(g.end, End::HALTED);
        EXPECT_EQ(g.status, 0);
        EXPECT_FALSE(g.graphics_active);
        EXPECT_FALSE(file_exists("score.dat"));
        size_t expected = c.cycles_more < 0 ? next_cycle + 5 : next_cycle + c.cycles_more;
        EXPECT_EQ(g.cycles.size(), expected);
    }
}

TEST_F(GameLoop, WithoutInputTheGameGoesOnByItselfToItsEnd) {
    // Keys only on the death screens, each scripted once the run before has found it.
    std::vector<uint64_t> death_keys;
    Game g;
    for (int run = 0; run < 4; ++run) {
        g = play(
            D, 7,
            [&](ScriptedDevice& dev) {
                for (uint64_t t : death_keys) dev.key_at(t, ' ');
            },
            600000);
        if (g.end != End::WAITING) break;
        ASSERT_TRUE(g.death_screen);
        // The death screen came up where the last counted cycle ended.
        uint64_t shown =
            g.cycles.empty() ? g.ticks.at(0).at_ms + g.ticks.at(0).ms : g.cycles.back().end_ms;
        death_keys.push_back(shown + 1);
    }
    ASSERT_EQ(g.end, End::RETURNED);
    EXPECT_EQ(death_keys.size(), 3u);
    EXPECT_EQ(g.after.lives, 0);
    EXPECT_EQ(g.after.key, ' ');
    EXPECT_EQ(g.after.hits, 0);
    EXPECT_EQ(g.after.score, 0);
    EXPECT_EQ(g.after.ammo, START_AMMO);
    EXPECT_EQ(g.deaths(), 3);
    EXPECT_EQ(machine().gfx.bkcolor, 4) << "the last death screen is still shown";
    // Every target stays its own time: 1, 2, ... up to its limit, or cut one short by a
    // death and finished in the cycle after it; the last death ends the game at once.
    ASSERT_GE(g.placements.size(), 4u);
    for (size_t i = 0; i < g.placements.size(); ++i) {
        const Placement& p = g.placements[i];
        SCOPED_TRACE(testing::Message() << "target " << i << ", " << seen_name(p.kind));
        const bool last = i + 1 == g.placements.size();
        int limit = p.stay_limit() + (last ? 1 : 0);
        if (p.kind == Seen::MAN) {
            EXPECT_TRUE(limit >= 47 && limit <= 63) << limit;
        } else {
            EXPECT_EQ(p.kind, Seen::BOX);
            EXPECT_TRUE(limit >= 16 && limit <= 24) << limit;
        }
        std::vector<int> expected;
        int counted = p.fired_in == 0 ? limit : p.fired_in - 1;
        for (int s = 1; s <= counted; ++s) expected.push_back(s);
        if (p.fired_in != 0) {
            expected.push_back(limit - 1);
            if (!last) expected.push_back(limit);
        }
        EXPECT_EQ(p.stays, expected);
    }
    EXPECT_NE(g.placements.back().fired_in, 0);
}

// The draws of a seed's game without input, read off the random source itself: the
// game draws only when it places a target, so replaying its placements from the same
// seed gives every kind, point, stay limit and countdown draw it will see.
struct Drawn {
    Seen kind = Seen::NOTHING;
    uint16_t x = 0;
    uint16_t y = 0;
    uint8_t stay = 0;
    std::vector<uint16_t> r;  // a man's countdown draws, the last one kept
    int fire_after = 0;
};

std::vector<Drawn> draws_of(uint8_t difficulty, uint32_t seed, size_t targets) {
    ScriptedDevice dev;
    dev.time_of_day = seed;
    machine_power_on();
    set_device(&dev);
    start_graphics();
    randomize();
    std::vector<Drawn> drawn;
    for (size_t i = 0; i < targets; ++i) {
        Drawn d;
        if (random(2) == TARGET_MAN) {
            d.kind = Seen::MAN;
            place_man(d.x, d.y, d.stay);
            do {
                d.r.push_back(random(10));
                d.fire_after = d.r.back() > 3 ? difficulty * d.r.back() : 0;
            } while (d.fire_after != 0 && d.fire_after <= 30);
        } else {
            d.kind = Seen::BOX;
            place_box(d.x, d.y, d.stay);
        }
        drawn.push_back(d);
    }
    return drawn;
}

// Stops a run once `n` targets have come and the last one has had its first cycle.
StopWhen after_first_cycle_of_target(size_t n) {
    return [n](const Recorder& r) {
        return r.sightings.size() >= n && r.ticks.size() > r.sightings[n - 1].ticks_before;
    };
}

TEST_F(GameLoop, CountdownOnFixedDrawsOfTheRandomSource) {
    // The first man's first countdown draw r: 3 and below mean no countdown at all, he
    // fires in his first cycle; above 3 it is difficulty x r when that exceeds 30.
    struct Case {
        uint8_t difficulty;
        uint16_t r;
        int fired_in;
    };
    const Case cases[] = {{10, 3, 1}, {10, 4, 40}, {8, 3, 1}, {8, 4, 32},
                          {6, 3, 1},  {6, 6, 36},  {4, 8, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "difficulty " << int(c.difficulty) << ", r " << c.r);
        uint32_t seed = 1;
        while (seed < 2000) {
            const Drawn first = draws_of(c.difficulty, seed, 1).at(0);
            if (first.kind == Seen::MAN && first.r.front() == c.r) break;
            ++seed;
        }
        ASSERT_LT(seed, 2000u) << "no seed draws it";
        Game g = probe(c.difficulty, seed, first_target_settled);
        ASSERT_FALSE(g.placements.empty());
        EXPECT_EQ(g.placements[0].kind, Seen::MAN);
        EXPECT_EQ(g.placements[0].fired_in, c.fired_in) << "seed " << seed;
    }
}

TEST_F(GameLoop, ABoxBetweenTwoMenClearsTheCount) {
    // A man who leaves unfired has counted his whole stay; after a box the next man
    // starts from 0 and fires exactly when his own countdown runs out.
    int checked = 0;
    for (uint32_t seed = 1; seed < 3000 && checked < 3; ++seed) {
        const std::vector<Drawn> d = draws_of(D, seed, 3);
        if (d[0].kind != Seen::MAN || d[0].fire_after <= d[0].stay || d[1].kind != Seen::BOX ||
            d[2].kind != Seen::MAN || d[2].fire_after == 0 || d[2].fire_after > d[2].stay) {
            continue;
        }
        SCOPED_TRACE(seed);
        Game g = probe(
            D, seed, [](const Recorder& r) { return r.sightings.size() > 3; }, 120000);
        ASSERT_GE(g.placements.size(), 3u);
        EXPECT_EQ(g.placements[0].fired_in, 0);
        EXPECT_EQ(g.placements[2].fired_in, d[2].fire_after);
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

TEST_F(GameLoop, PointerInBothZonesShowsTheBoxShape) {
    // A box, then a man standing over it who holds his fire; the pointer where the two
    // zones meet gets the box's shape, set last in the cycle.
    for (uint32_t seed = 1; seed < 20000; ++seed) {
        const std::vector<Drawn> d = draws_of(D, seed, 2);
        const Drawn& box = d[0];
        const Drawn& man = d[1];
        if (box.kind != Seen::BOX || man.kind != Seen::MAN || man.fire_after == 0) continue;
        const int left = std::max(man.x - 9, box.x - 30), right = std::min(man.x + 9, box.x + 30);
        const int top = std::max(man.y - 87, box.y - 15), bottom = std::min(man.y + 5, box.y + 15);
        if (left > right || top > bottom) continue;
        SCOPED_TRACE(seed);
        Game g = play(
            D, seed, [&](ScriptedDevice& dev) { dev.pointer_at(0, left, top); }, 60000,
            after_first_cycle_of_target(2));
        ASSERT_EQ(g.end, End::STOPPED);
        ASSERT_EQ(g.placements.size(), 2u);
        EXPECT_EQ(g.cycles.front().cursor, "over box 8,8") << "the box alone";
        EXPECT_EQ(g.cycles.back().cursor, "over box 8,8") << "both zones";
        return;
    }
    FAIL() << "no seed puts a man over the box before him";
}

TEST_F(GameLoop, CtrlBreakInAGameWaitsForTheDeathScreensReadkey) {
    // Neither step 5's keypressed nor the delays act on it: the game goes on until the
    // first man fires and his screen reads a key.
    uint32_t seed = seeds_where(D, 1, box_first).at(0);
    Game g = play(D, seed, [](ScriptedDevice& dev) { dev.ctrl_break_at(50); });
    ASSERT_EQ(g.end, End::HALTED);
    EXPECT_EQ(g.status, 255);
    EXPECT_TRUE(g.death_screen);
    ASSERT_GE(g.placements.size(), 2u);
    EXPECT_GT(g.cycles.size(), 10u);
}

}  // namespace
