// Whole games recorded on the scripted device and replayed on the replay device, with the
// hash of every frame presented while the journal runs. The games are played by a small
// bot that reads the machine as a player reads the screen: it aims at a target it sees,
// shoots a man, shoots or picks up a box, wanders now and then, and presses space to get
// past the screens that wait; after `play_ms` it only wanders, and the men end the game.
// Its pointer and buttons change seldom enough that the game asks for each state they
// take. With `move_every_ms` its pointer moves all the time instead, as a mouse reports a
// moving hand, also while the game delays and never asks: the journal keeps every place a
// frame showed, so its replay shows the same cursor frame for frame.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "game/flow.h"
#include "game/game_state.h"
#include "mouse/mouse.h"
#include "platform/devices/replay/replay_device.h"
#include "platform/devices/scripted/scripted_device.h"
#include "platform/journal.h"
#include "platform/journal_file.h"
#include "platform/machine/machine.h"
#include "platform/machine/power_on.h"

struct BotGame {
    uint32_t seed = 1;
    int level = 1;             // the menu's digit
    uint64_t play_ms = 20000;  // how long the bot shoots
    int pick_up_in = 2;        // one box in this many is picked up rather than shot
    // 0: the pointer rests between the bot's moves; else it moves every this many ms,
    // gliding toward where the bot aims and trembling there.
    uint32_t move_every_ms = 0;
};

class BotDevice : public ScriptedDevice {
   public:
    explicit BotDevice(const BotGame& g) : game_(g), rng_(g.seed * 2654435761U + 1) {
        time_of_day = g.seed;
        idle_limit_ms = 60000;
        // The logo and the title, then the level.
        key_at(300, ' ');
        key_at(1300, ' ');
        key_at(2500, static_cast<uint8_t>('0' + g.level));
    }

    bool poll(DeviceEvent& ev) override {
        act();
        return ScriptedDevice::poll(ev);
    }
    void wait(uint64_t deadline_us) override {
        act();
        ScriptedDevice::wait(std::min(deadline_us, next_us_));
    }
    void wait_coarse(uint64_t deadline_us) override { wait(deadline_us); }

   private:
    static constexpr uint64_t STEP_US = 20000;
    // Longer than the game goes between two looks at the mouse (a level-1 man's longest
    // pacing delay and a shot).
    static constexpr uint64_t QUIET_MS = 800;

    uint32_t next_random() {
        rng_ = rng_ * 1103515245U + 12345U;
        return rng_ >> 8;
    }

    void act() {
        const uint64_t step_us = game_.move_every_ms == 0 ? STEP_US : game_.move_every_ms * 1000;
        while (now_us() >= next_us_) {
            if (game_.move_every_ms == 0) {
                step(next_us_ / 1000);
            } else {
                glide(next_us_ / 1000);
            }
            next_us_ += step_us;
        }
    }

    // A target's pixel: a man's green body or a box's grey front, below the status line.
    bool find_target(int& x, int& y) const {
        const Machine& m = machine();
        for (int row = 60; row < SCREEN_H - 10; row += 3) {
            for (int col = 40; col < SCREEN_W - 40; col += 3) {
                const uint8_t c = m.fb[row][col];
                if (c == 2 || c == 8) {
                    x = col;
                    y = row;
                    return true;
                }
            }
        }
        return false;
    }

    // What the cursor shows, as a player sees it: the sight (or the cursor over a target at
    // all), and whether it is over the man or over the box.
    struct CursorSeen {
        bool sight;
        bool over_man;
        bool over_box;
    };
    static CursorSeen cursor_seen() {
        const MouseDriverState& m = machine().mouse;
        const bool over_box = m.hot_x == 8;
        const bool over_man =
            m.hot_x == 7 &&
            std::memcmp(m.screen_mask, CURSOR_OVER_MAN.screen_mask, sizeof m.screen_mask) == 0;
        return {m.hot_x == 7 || over_box, over_man, over_box};
    }

    void step(uint64_t ms) {
        const auto [sight, over_man, over_box] = cursor_seen();
        if (ms >= 4000 && ms % 1500 == 0) key_at(ms, ' ');
        if (held_) {
            if (ms - changed_ms_ >= 150) {
                buttons_at(ms, 0);
                held_ = false;
                changed_ms_ = ms;
            }
            return;
        }
        if (!sight || ms - changed_ms_ < 300) return;
        const bool shooting = ms < game_.play_ms;
        if (shooting && (over_man || over_box)) {
            const bool pick_up =
                over_box && next_random() % static_cast<uint32_t>(game_.pick_up_in) == 0;
            buttons_at(ms, pick_up ? 2 : 1);
            held_ = true;
            changed_ms_ = ms;
            return;
        }
        int x = 0;
        int y = 0;
        if (shooting && ms - changed_ms_ >= QUIET_MS && find_target(x, y)) {
            pointer_at(ms, x, y);
            changed_ms_ = ms;
        } else if (ms - changed_ms_ >= QUIET_MS + 300) {
            pointer_at(ms, static_cast<int>(next_random() % 640),
                       static_cast<int>(next_random() % 480));
            changed_ms_ = ms;
        }
    }

    // The restless player: the pointer goes a few pixels toward its goal at every report,
    // and a pixel to and fro once there; a waiting screen gets a key within 0.3 s.
    void glide(uint64_t ms) {
        constexpr int SPEED = 6;  // pixels a report: a quick hand
        const auto [sight, over_man, over_box] = cursor_seen();
        const bool shooting = ms < game_.play_ms;
        if (!sight && ms >= 4000 && ms - key_ms_ >= 300) {
            key_at(ms, ' ');
            key_ms_ = ms;
        }
        if (held_ && ms - changed_ms_ >= 150) {
            buttons_at(ms, 0);
            held_ = false;
            changed_ms_ = ms;
        } else if (!held_ && sight && shooting && (over_man || over_box) &&
                   ms - changed_ms_ >= 300) {
            const bool pick_up =
                over_box && next_random() % static_cast<uint32_t>(game_.pick_up_in) == 0;
            buttons_at(ms, pick_up ? 2 : 1);
            held_ = true;
            changed_ms_ = ms;
        }
        int x = 0;
        int y = 0;
        const bool aiming = sight && shooting && !held_ && find_target(x, y);
        if (aiming && (std::abs(goal_x_ - x) > 1 || std::abs(goal_y_ - y) > 1)) {
            goal_x_ = x;
            goal_y_ = y;
        } else if (!aiming && !held_ && x_ == goal_x_ && y_ == goal_y_) {
            goal_x_ = 40 + static_cast<int>(next_random() % 560);
            goal_y_ = 60 + static_cast<int>(next_random() % 400);
        }
        if (x_ == goal_x_ && y_ == goal_y_) {
            tremble_ = -tremble_;
            x_ += tremble_;
        } else {
            x_ += std::clamp(goal_x_ - x_, -SPEED, SPEED);
            y_ += std::clamp(goal_y_ - y_, -SPEED, SPEED);
        }
        pointer_at(ms, x_, y_);
    }

    BotGame game_;
    uint32_t rng_;
    int x_ = 320;
    int y_ = 240;
    int goal_x_ = 320;
    int goal_y_ = 240;
    int tremble_ = 1;
    uint64_t key_ms_ = 0;
    uint64_t next_us_ = 0;
    bool held_ = false;
    uint64_t changed_ms_ = 0;  // the last move or button change
};

inline uint32_t frame_hash(const uint32_t* rgb) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(rgb), static_cast<uInt>(SCREEN_W * SCREEN_H * 4)));
}

struct PlayedGame {
    Journal journal;
    std::vector<uint32_t> frames;    // every frame presented while the journal ran
    std::vector<uint64_t> frame_us;  // and when, on the device's clock
    int32_t score = 0;
    int32_t record = 0;
    bool wrote_record = false;
    int status = -1;
};

namespace replay_games_detail {
inline PlayedGame* g_played = nullptr;
inline void keep_end(const Journal& j, bool wrote_record) {
    g_played->journal = j;
    g_played->score = game.score;
    g_played->record = game.record;
    g_played->wrote_record = wrote_record;
}
}  // namespace replay_games_detail

// Plays the bot's game in the working directory (its record file there as the test left
// it) and returns its journal and frames.
inline PlayedGame record_bot_game(const BotGame& g) {
    PlayedGame played;
    replay_games_detail::g_played = &played;
    reset_program_state();
    journal_reset();
    journal_record_games();
    set_journal_end_hook(replay_games_detail::keep_end);
    BotDevice dev(g);
    dev.on_present = [&](bool) {
        if (journal_mode() == JournalMode::OFF) return;
        played.frames.push_back(frame_hash(dev.screen.data()));
        played.frame_us.push_back(dev.now_us());
    };
    machine_power_on();
    JournalTap tap(dev);
    set_device(&tap);
    try {
        main_program();
    } catch (const HaltException& h) {
        played.status = h.status;
    }
    set_device(nullptr);
    journal_reset();
    return played;
}

// Replays `j` on the replay device's virtual clock; status 0 at the end of its result
// screen, 3 when it departs.
inline PlayedGame replay_journal(const Journal& j) {
    PlayedGame played;
    replay_games_detail::g_played = &played;
    reset_program_state();
    journal_reset();
    journal_replay(j);
    set_journal_end_hook([](const Journal& jj, bool wrote) {
        replay_games_detail::keep_end(jj, wrote);
        throw HaltException(0);
    });
    ReplayDevice dev;
    dev.next_event = journal_replay_event;
    dev.event_due = journal_next_event_us;
    dev.answer_due = journal_next_answer_us;
    dev.on_present = [&](const uint32_t* rgb) {
        if (journal_mode() == JournalMode::OFF) return;
        played.frames.push_back(frame_hash(rgb));
        played.frame_us.push_back(dev.now_us());
    };
    dev.on_halt = [](int status) { throw HaltException(status); };
    machine_power_on();
    set_device(&dev);
    try {
        replay_program();
    } catch (const HaltException& h) {
        played.status = h.status;
    }
    set_device(nullptr);
    journal_reset();
    return played;
}

// A bot game recorded, its journal written as a file's bytes and read back, and replayed:
// what the test asserts game by game and the benchmark counts over many.
struct ReplayCheck {
    PlayedGame original;
    PlayedGame replayed;  // not played (status -1) when the journal did not come back
    size_t bytes = 0;     // the journal as the file's writer writes it
    bool read_back = false;
    std::string why;  // what the reader refused, or that it gave back another journal
    // The first frame of the replay that differs from the game's (the shorter one's
    // length when one ends early), or npos; and how many differ, the missing ones too.
    size_t first_difference = std::string::npos;
    size_t frames_differing = 0;
};

inline ReplayCheck record_and_replay(const BotGame& g, std::string_view program = "test") {
    ReplayCheck c;
    c.original = record_bot_game(g);
    const std::string bytes = journal_to_bytes(c.original.journal, program);
    c.bytes = bytes.size();
    Journal read;
    c.read_back = journal_from_bytes(bytes, read, c.why);
    if (c.read_back && !(read == c.original.journal)) {
        c.read_back = false;
        c.why = "read back as another journal";
    }
    if (!c.read_back) return c;
    c.replayed = replay_journal(read);
    const std::vector<uint32_t>& a = c.original.frames;
    const std::vector<uint32_t>& b = c.replayed.frames;
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i] == b[i]) continue;
        if (c.frames_differing++ == 0) c.first_difference = i;
    }
    if (a.size() != b.size() && c.frames_differing == 0) c.first_difference = common;
    c.frames_differing += std::max(a.size(), b.size()) - common;
    return c;
}
