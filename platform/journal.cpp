// The journal of one game, taken and given back where the console and the mouse driver
// answer the program.
#include "platform/journal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/machine/device.h"
#include "platform/machine/frame_log.h"
#include "platform/machine/frame_pacer.h"
#include "platform/machine/intake.h"
#include "platform/machine/machine.h"
#include "platform/machine/service_loop.h"

namespace {

constexpr uint64_t MENU_SHOWN_US = 100000;

JournalMode g_mode = JournalMode::OFF;
// What starts at the menu's digit: recording, replaying, or nothing.
JournalMode g_armed = JournalMode::OFF;
Journal g_journal;
JournalEndHook g_end_hook = nullptr;
uint64_t g_start_us = 0;

// Replaying: the next run of each stream, and how many of its answers are given.
size_t g_key_run = 0;
uint32_t g_key_used = 0;
size_t g_mouse_run = 0;
uint32_t g_mouse_used = 0;
size_t g_check = 0;
// Replaying: the mouse runs whose pointer and buttons have gone to the machine, and
// whether the buttons of the run after them still have to.
size_t g_mouse_shown = 0;
bool g_buttons_to_show = false;
// Recording: when the machine last took in a pointer or buttons (device microseconds), and
// at which of the program's steps.
uint64_t g_pointer_taken_us = 0;
uint32_t g_pointer_taken_step = 0;
// The program's steps so far: every answer given, every delay begun and ended, every change
// of the cursor.
uint32_t g_step = 0;
// Replaying: the mouse runs of the steps passed go to the machine now, whatever their moment.
bool g_catching_up = false;

uint32_t moment_ms() {
    return static_cast<uint32_t>((device().now_us() - g_start_us) / 1000);
}

uint64_t due_us(uint32_t moment) {
    return g_start_us + static_cast<uint64_t>(moment) * 1000;
}

// A replay answers no sooner than the original did. The original's poll at that moment
// took in what had come and showed it before it answered; so does the replay's, after
// its wait.
void wait_for_moment(uint32_t moment) {
    const uint64_t due = due_us(moment);
    if (device().now_us() >= due) return;
    wait_until(due);
    take_input(device());
    present_if_due(ANY_ROOM);
}

void record_key(uint32_t value) {
    ++g_step;
    std::vector<KeyRun>& keys = g_journal.keys;
    if (!keys.empty() && keys.back().value == value) {
        ++keys.back().count;
        return;
    }
    keys.push_back(KeyRun{moment_ms(), value, 1});
}

// Replaying, at each step of the program: the pointer and buttons the machine took in
// before it (in the original) go to it first, so that what the step draws is drawn with the
// cursor where it stood; then the step is counted. At a wait (`may_wait`: a delay, an
// answer) a replay ahead of its original waits for their moments, showing each as it
// falls due, as the original went on no sooner; elsewhere they go at once.
void take_step(bool may_wait) {
    if (g_mode == JournalMode::REPLAYING && g_mouse_shown < g_journal.mouse.size() &&
        g_journal.mouse[g_mouse_shown].step <= g_step) {
        if (may_wait) {
            size_t last = g_mouse_shown;
            while (last + 1 < g_journal.mouse.size() && g_journal.mouse[last + 1].step <= g_step)
                ++last;
            const uint64_t due = due_us(g_journal.mouse[last].moment_ms);
            if (device().now_us() < due) wait_until(due);
        }
        g_catching_up = true;
        take_input(device());
        g_catching_up = false;
    }
    ++g_step;
}

// The next keyboard answer, given no sooner than its moment unless `wait` is false (the
// caller waits itself, later).
uint32_t replay_key(bool wait, uint64_t* due = nullptr) {
    if (g_key_run >= g_journal.keys.size()) journal_departs();
    const KeyRun& run = g_journal.keys[g_key_run];
    if (g_key_used == 0) {
        if (wait) wait_for_moment(run.moment_ms);
        if (due != nullptr) *due = due_us(run.moment_ms);
    } else if (due != nullptr) {
        *due = 0;
    }
    if (wait) take_step(true);
    const uint32_t value = run.value;
    if (++g_key_used == run.count) {
        ++g_key_run;
        g_key_used = 0;
    }
    return value;
}

// Recording: a run for the pointer and buttons the machine holds, taken in at the last
// pointer or button event, unless the last run holds them already; its count is 0 until
// the program asks.
void note_pointer(uint16_t buttons, uint16_t x, uint16_t y) {
    std::vector<MouseRun>& runs = g_journal.mouse;
    if (!runs.empty() && runs.back().buttons == buttons && runs.back().x == x && runs.back().y == y)
        return;
    const uint64_t taken = std::max(g_pointer_taken_us, g_start_us);
    runs.push_back(MouseRun{static_cast<uint32_t>((taken - g_start_us) / 1000), buttons, x, y, 0,
                            g_pointer_taken_step});
}

// Replaying: the next run that holds answers, from `run` on.
size_t answer_run_from(size_t run) {
    while (run < g_journal.mouse.size() && g_journal.mouse[run].count == 0) ++run;
    return run;
}

uint32_t fnv1a(uint32_t h, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        h ^= (v >> (8 * i)) & 0xFFU;
        h *= 16777619U;
    }
    return h;
}

}  // namespace

bool operator==(const KeyRun& a, const KeyRun& b) {
    return a.moment_ms == b.moment_ms && a.value == b.value && a.count == b.count;
}

bool operator==(const MouseRun& a, const MouseRun& b) {
    return a.moment_ms == b.moment_ms && a.buttons == b.buttons && a.x == b.x && a.y == b.y &&
           a.count == b.count && a.step == b.step;
}

JournalMode journal_mode() {
    return g_mode;
}

void journal_record_games() {
    g_armed = JournalMode::RECORDING;
}

void journal_replay(const Journal& j) {
    g_armed = JournalMode::REPLAYING;
    g_journal = j;
}

void journal_reset() {
    g_mode = JournalMode::OFF;
    g_armed = JournalMode::OFF;
    g_end_hook = nullptr;
    g_journal = Journal{};
    g_pointer_taken_us = 0;
    g_pointer_taken_step = 0;
    g_step = 0;
}

bool journal_replay_armed() {
    return g_armed == JournalMode::REPLAYING;
}

void journal_begin(uint8_t level_digit) {
    if (g_armed == JournalMode::OFF) return;
    g_mode = g_armed;
    g_start_us = device().now_us();
    frame_log_mark("begin");
    if (g_mode == JournalMode::RECORDING) {
        g_journal = Journal{};
        g_journal.level = static_cast<uint32_t>(level_digit - '0');
    }
    g_key_run = 0;
    g_key_used = 0;
    g_mouse_run = 0;
    g_mouse_used = 0;
    g_check = 0;
    g_mouse_shown = 0;
    g_buttons_to_show = false;
    g_step = 0;
    g_pointer_taken_step = 0;
}

uint8_t journal_replay_level_digit() {
    // The menu stays a moment, as it stood while its player chose.
    wait_until(device().now_us() + MENU_SHOWN_US);
    return static_cast<uint8_t>('0' + g_journal.level);
}

void set_journal_end_hook(JournalEndHook hook) {
    g_end_hook = hook;
}

void journal_end(bool wrote_record) {
    if (g_mode == JournalMode::OFF) return;
    const JournalMode was = g_mode;
    g_mode = JournalMode::OFF;
    frame_log_mark("end");
    // A replay that has answers left over is not the game it was taken from.
    if (was == JournalMode::REPLAYING && (g_key_run != g_journal.keys.size() ||
                                          answer_run_from(g_mouse_run) != g_journal.mouse.size() ||
                                          g_check != g_journal.checks.size())) {
        journal_departs();
    }
    if (g_end_hook != nullptr) g_end_hook(g_journal, wrote_record);
}

const Journal& current_journal() {
    return g_journal;
}

uint32_t journal_seed(uint32_t asked) {
    if (g_mode == JournalMode::RECORDING) g_journal.seed = asked;
    if (g_mode == JournalMode::REPLAYING) return g_journal.seed;
    return asked;
}

bool journal_keypressed(bool asked) {
    if (g_mode == JournalMode::RECORDING) record_key(asked ? 1 : 0);
    if (g_mode != JournalMode::REPLAYING) return asked;
    const uint32_t value = replay_key(true);
    if (value > 1) journal_departs();
    return value == 1;
}

void journal_note_readkey(uint8_t byte, bool waited) {
    if (g_mode == JournalMode::RECORDING) record_key(2 + 2U * byte + (waited ? 1 : 0));
}

void journal_next_readkey(uint8_t& byte, bool& waited, uint64_t& due) {
    const uint32_t value = replay_key(false, &due);
    if (value < 2) journal_departs();
    byte = static_cast<uint8_t>((value - 2) / 2);
    waited = ((value - 2) & 1U) != 0;
}

bool journal_mouse(uint16_t& buttons, uint16_t& x, uint16_t& y) {
    if (g_mode == JournalMode::RECORDING) {
        note_pointer(buttons, x, y);
        ++g_journal.mouse.back().count;
        ++g_step;
        return false;
    }
    if (g_mode != JournalMode::REPLAYING) return false;
    if (g_mouse_used == 0) g_mouse_run = answer_run_from(g_mouse_run);
    if (g_mouse_run >= g_journal.mouse.size()) journal_departs();
    const MouseRun& run = g_journal.mouse[g_mouse_run];
    if (g_mouse_used == 0) wait_for_moment(run.moment_ms);
    take_step(true);
    // The answers of a run come as fast as they are asked for, so a later run's pointer
    // may have gone to the machine already: the cursor does not go back for them.
    const bool later_shown =
        g_mouse_shown > g_mouse_run + 1 || (g_mouse_shown == g_mouse_run + 1 && g_buttons_to_show);
    if (g_mouse_shown <= g_mouse_run) {
        g_mouse_shown = g_mouse_run + 1;
        g_buttons_to_show = false;
    }
    buttons = run.buttons;
    x = run.x;
    y = run.y;
    if (++g_mouse_used == run.count) {
        ++g_mouse_run;
        g_mouse_used = 0;
    }
    return !later_shown;
}

void journal_readkey_returns() {
    if (g_mode == JournalMode::REPLAYING) take_step(true);
}

void journal_step(bool at_wait) {
    if (g_mode != JournalMode::OFF) take_step(at_wait);
}

void journal_note_record(int32_t record, const std::string& line) {
    if (g_mode != JournalMode::RECORDING) return;
    g_journal.record = record;
    g_journal.record_line = line;
}

uint32_t state_checksum(const PlacedState& s) {
    uint32_t h = 2166136261U;
    for (uint32_t v :
         {static_cast<uint32_t>(s.score), static_cast<uint32_t>(s.lives),
          static_cast<uint32_t>(s.ammo), static_cast<uint32_t>(s.hits), s.kind, s.x, s.y})
        h = fnv1a(h, v);
    return h;
}

void journal_target_placed(const PlacedState& s) {
    if (g_mode == JournalMode::RECORDING) {
        g_journal.checks.push_back(state_checksum(s));
    } else if (g_mode == JournalMode::REPLAYING) {
        if (g_check >= g_journal.checks.size() || g_journal.checks[g_check] != state_checksum(s))
            journal_departs();
        ++g_check;
    }
}

void JournalTap::halt(int status) {
    inner_.halt(status);
    std::_Exit(status);
}

bool JournalTap::poll(DeviceEvent& ev) {
    if (!inner_.poll(ev)) return false;
    if (ev.type == DeviceEvent::Type::POINTER || ev.type == DeviceEvent::Type::BUTTONS) {
        g_pointer_taken_us = inner_.now_us();
        g_pointer_taken_step = g_step;
    }
    // Every change of the buttons is kept, asked about or not; the pointer's place only
    // where a frame shows it (present), as a moving pointer would fill the journal.
    const Machine& m = machine();
    if (ev.type == DeviceEvent::Type::BUTTONS && g_mode == JournalMode::RECORDING &&
        m.graphics_active)
        note_pointer(ev.buttons, static_cast<uint16_t>(m.mouse.x),
                     static_cast<uint16_t>(m.mouse.y));
    return true;
}

bool JournalTap::present(const uint32_t* rgb, const Rect* rects, int count) {
    // The cursor in this frame stands where the machine holds the pointer: a replay shows
    // it there from the moment the machine took it in.
    const Machine& m = machine();
    if (g_mode == JournalMode::RECORDING && m.graphics_active && m.mouse.visible_counter == 0)
        note_pointer(m.mouse.buttons, static_cast<uint16_t>(m.mouse.x),
                     static_cast<uint16_t>(m.mouse.y));
    return inner_.present(rgb, rects, count);
}

bool journal_replay_event(uint64_t now_us, DeviceEvent& ev) {
    if (g_mode != JournalMode::REPLAYING || g_mouse_shown >= g_journal.mouse.size()) return false;
    const MouseRun& run = g_journal.mouse[g_mouse_shown];
    // Never before the program has gone as far as it had when the machine took them in.
    if (run.step > g_step) return false;
    if (!g_catching_up && now_us < due_us(run.moment_ms)) return false;
    if (!g_buttons_to_show) {
        ev = DeviceEvent::pointer(run.x, run.y);
        g_buttons_to_show = true;
        return true;
    }
    ev = DeviceEvent::button_level(run.buttons);
    g_buttons_to_show = false;
    ++g_mouse_shown;
    return true;
}

uint64_t journal_next_event_us() {
    if (g_mode != JournalMode::REPLAYING || g_mouse_shown >= g_journal.mouse.size() ||
        g_journal.mouse[g_mouse_shown].step > g_step)
        return UINT64_MAX;
    return due_us(g_journal.mouse[g_mouse_shown].moment_ms);
}

uint64_t journal_next_answer_us() {
    if (g_mode != JournalMode::REPLAYING) return UINT64_MAX;
    // Within a run the answers come as fast as they are asked for: what is due next is
    // the run after it.
    uint64_t due = UINT64_MAX;
    const size_t key = g_key_run + (g_key_used == 0 ? 0 : 1);
    if (key < g_journal.keys.size()) due = due_us(g_journal.keys[key].moment_ms);
    const size_t mouse = answer_run_from(g_mouse_run + (g_mouse_used == 0 ? 0 : 1));
    if (mouse < g_journal.mouse.size())
        due = std::min(due, due_us(g_journal.mouse[mouse].moment_ms));
    return due;
}

void journal_departs() {
    g_mode = JournalMode::OFF;
    std::fflush(stdout);
    std::fprintf(stderr, "strelnice: the replay departs from its game at target %zu\n",
                 g_check + 1);
    std::fflush(stderr);
    device().halt(3);
    // A device does not return from halt; should one do so, the program still ends here.
    std::_Exit(3);
}
