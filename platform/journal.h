// The journal of one game: every answer the program gets from outside while it plays (the
// seed, the keyboard's answers, the mouse's answers, the record read before the result),
// in order, each run of equal answers with the moment of its first (ms from the game's
// start), and a checksum of the game's state at every target placed. The console and the
// mouse driver report to it while recording and answer from it while replaying; nothing
// else asks the host for them. With neither, each report is one test of the mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/device.h"

// Raised whenever a change of the game's code would change what a journal replays to.
constexpr uint32_t REPLAY_RULES_VERSION = 1;

// One run of equal answers.
struct KeyRun {
    uint32_t moment_ms = 0;
    // 0: no key waiting (keypressed false), 1: a key waiting (keypressed true), 2 + 2 * byte
    // (+1 when readkey's first look found no key): readkey's answer.
    uint32_t value = 0;
    uint32_t count = 1;
};

// The pointer and buttons the machine took in: every change of the buttons, and every
// place of the pointer that the program asked about or a frame showed.
struct MouseRun {
    // When the machine took in the pointer and buttons that the run holds (a replay shows
    // them from then on), at most the moment of its first answer.
    uint32_t moment_ms = 0;
    uint16_t buttons = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint32_t count = 1;  // the answers that gave them; 0: none, only taken in
    // The program's steps (answers given, delays begun and ended, changes of the cursor)
    // since the journal began when the machine took them in: a replay shows them after as
    // many steps, never after more.
    uint32_t step = 0;
};

struct Journal {
    uint32_t level = 1;  // the menu's digit, 1 to 5
    uint32_t seed = 0;
    int32_t record = 0;       // the record as read before the result
    std::string record_line;  // the record file's first line as read, at most 255 bytes
    std::vector<KeyRun> keys;
    std::vector<MouseRun> mouse;
    std::vector<uint32_t> checks;  // the state checksum at each target placed
    bool operator==(const Journal&) const = default;
};

bool operator==(const KeyRun& a, const KeyRun& b);
bool operator==(const MouseRun& a, const MouseRun& b);

enum class JournalMode : uint8_t { OFF, RECORDING, REPLAYING };

// What the journal is doing now: OFF outside a game and with neither set up.
JournalMode journal_mode();

// Before the program starts: every game is recorded (the desktop program), or the one
// game of `j` is replayed. A replay's end of the result screen calls `on_end`.
void journal_record_games();
void journal_replay(const Journal& j);
bool journal_replay_armed();
// Neither (tests that run several programs in one process).
void journal_reset();

// The game starts with the menu's digit ('1' to '5'): recording, a journal begins; it
// ends with the result screen. While replaying, the level digit comes from here.
void journal_begin(uint8_t level_digit);
uint8_t journal_replay_level_digit();
// The end of the result screen: calls the end hook with the journal taken and whether
// the game wrote a new record, then stops taking answers.
using JournalEndHook = void (*)(const Journal& j, bool wrote_record);
void set_journal_end_hook(JournalEndHook hook);
void journal_end(bool wrote_record);

// The journal of the game now being played (or replayed).
const Journal& current_journal();

// --- the answers, reported where they are given (platform/console.cpp, mousedrv.cpp) ---
uint32_t journal_seed(uint32_t asked);
bool journal_keypressed(bool asked);
// `waited`: readkey's first look found no key (the kept picture went to the screen).
void journal_note_readkey(uint8_t byte, bool waited);
// Replaying only: the next readkey answer and the moment it is due (0: at once); a next
// answer that is no readkey's departs.
void journal_next_readkey(uint8_t& byte, bool& waited, uint64_t& due_us);
// `buttons`, `x`, `y` as the driver answers function 3; replaying, they are replaced, and
// true says that the machine is to hold them (no later pointer has gone to it).
bool journal_mouse(uint16_t& buttons, uint16_t& x, uint16_t& y);
// Replaying: readkey returns the key journal_next_readkey gave.
void journal_readkey_returns();
// A step of the program besides its answers, after which the picture may change: a delay
// begins or ends (platform/console.cpp; `at_wait`, where a replay may wait), the cursor's
// shape or visibility changes (platform/mousedrv.cpp).
void journal_step(bool at_wait);
// The record before the result: recorded, or (replaying) given back.
void journal_note_record(int32_t record, const std::string& line);

// At every target placed: the state, a checksum taken over it; a replay that reaches
// another state stops the program with its line and status 3.
struct PlacedState {
    int32_t score;
    int32_t lives;
    int32_t ammo;
    int32_t hits;
    uint32_t kind;
    uint32_t x;
    uint32_t y;
};
void journal_target_placed(const PlacedState& s);
uint32_t state_checksum(const PlacedState& s);

// Between the machine and the device the game is recorded on: tells the journal when the
// machine takes in a new pointer or buttons, and where the cursor of each frame presented
// stands; changes nothing else.
class JournalTap : public Device {
   public:
    explicit JournalTap(Device& inner) : inner_(inner) {}
    bool pointer_available() override { return inner_.pointer_available(); }
    bool start_graphics() override { return inner_.start_graphics(); }
    uint64_t now_us() override { return inner_.now_us(); }
    uint32_t time_of_day_cs() override { return inner_.time_of_day_cs(); }
    bool poll(DeviceEvent& ev) override;
    void wait(uint64_t deadline_us) override { inner_.wait(deadline_us); }
    void wait_coarse(uint64_t deadline_us) override { inner_.wait_coarse(deadline_us); }
    // The host's own sleep until input (the page's has no timer), never a timed wait.
    void wait_for_input(uint64_t deadline_us) override { inner_.wait_for_input(deadline_us); }
    bool present(const uint32_t* rgb, const Rect* rects, int count) override;
    uint64_t output_size() override { return inner_.output_size(); }
    void note_delay(uint16_t ms) override { inner_.note_delay(ms); }
    [[noreturn]] void halt(int status) override;

   private:
    Device& inner_;
};

// Replaying: the pointer and buttons of the next mouse answer, as events for the machine
// to take in at their moment; false when none is due by `now_us`.
bool journal_replay_event(uint64_t now_us, DeviceEvent& ev);

// Replaying: when journal_replay_event has its next event, and when the next answer is
// due (device microseconds; UINT64_MAX: none), so that a wait of the replay's device ends
// no later.
uint64_t journal_next_event_us();
uint64_t journal_next_answer_us();

// Replaying: the program ends with "the replay departs from its game at target N" (the
// target about to be placed, or at its check), status 3.
[[noreturn]] void journal_departs();
