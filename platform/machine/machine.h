// The emulated PC's state: the graphics framebuffer and palette, the 80x25 text screen,
// the keyboard buffer and the mouse driver's state, plus the service loop that keeps the
// display live. graphics.cpp, console.cpp and mousedrv.cpp work on it; tests read it.
#pragma once

#include <cstdint>

#include "platform/machine/device.h"

constexpr int SCREEN_W = 640;
constexpr int SCREEN_H = 480;
constexpr int TEXT_COLS = 80;
constexpr int TEXT_ROWS = 25;
constexpr int KEYBOARD_BUFFER_KEYS = 15;

// The text screen is shown as 8x16 cells (640x400) stretched over the same 4:3 picture
// as graphics: picture row y shows text pixel row y * 400 / 480.
constexpr int text_pixel_row(int picture_y) {
    return picture_y * 400 / SCREEN_H;
}
constexpr int text_row_at(int picture_y) {
    return text_pixel_row(picture_y) / 16;
}  // 0-based
constexpr int text_col_at(int picture_x) {
    return picture_x / 8;
}  // 0-based
// First picture row of text row r (0-based); row r ends just before text_row_top(r + 1).
constexpr int text_row_top(int r) {
    return (r * 16 * SCREEN_H + 399) / 400;
}

// The standard 16-colour palette as 0x00RRGGBB.
extern const uint32_t PC_PALETTE[16];

struct TextCell {
    uint8_t ch = ' ';
    uint8_t fg = 7;  // 0-15
    uint8_t bg = 0;  // 0-7
};

// One key as the keyboard buffer holds it.
struct BufferedKey {
    uint8_t ascii = 0;  // 0 for an extended key
    uint8_t scan = 0;
};

struct GraphicsSettings {
    uint8_t color = 15;
    uint8_t bkcolor = 0;  // the colour palette entry 0 shows
    uint8_t fill_pattern = 1;
    uint8_t fill_color = 15;
    uint8_t font = 0;
    uint8_t direction = 0;
    uint8_t char_size = 1;
    uint8_t justify_h = 0;
    uint8_t justify_v = 2;
    int cp_x = 0;  // current position
    int cp_y = 0;
    int16_t result = 0;  // what graphresult reports next
};

struct MouseDriverState {
    int x = 0;  // pointer position in screen pixels, as the host reports it
    int y = 0;
    uint16_t buttons = 0;
    int visible_counter = -1;  // shown exactly when 0, as the real driver counts
    int16_t hot_x = 0;
    int16_t hot_y = 0;
    uint16_t screen_mask[16] = {};
    uint16_t cursor_mask[16] = {};
};

struct Machine {
    bool graphics_active = false;
    uint8_t fb[SCREEN_H][SCREEN_W] = {};  // colour indices 0-15
    GraphicsSettings gfx;

    TextCell text[TEXT_ROWS][TEXT_COLS];
    int cursor_col = 1;  // text write position, counted from 1
    int cursor_row = 1;
    uint8_t text_fg = 7;
    uint8_t text_bg = 0;

    BufferedKey keys[KEYBOARD_BUFFER_KEYS];
    int key_head = 0;
    int key_count = 0;
    int pending_scan = -1;  // the scan code readkey delivers after an extended key's 0
    bool break_pending = false;

    MouseDriverState mouse;
};

Machine& machine();

// Puts the whole machine back to its power-on state (tests run many programs in one process).
void machine_reset();

// Drawing calls mark what they changed so that the frame pacer sends only that (and of it
// only what really differs from the frame last shown).
void mark_dirty(int x1, int y1, int x2, int y2);  // inclusive corners, clipped here
void mark_all_dirty();

// The service loop. Every platform call that waits or polls calls one of these: it takes
// in the pending input events, acts on a stop request or Ctrl-Break as the console rules
// say, and presents a new frame when something changed and one is due.
void service();
// For the queries that a busy-wait loop repeats (keypressed, mouse status): many of them
// in a row with nothing else happening let the machine sleep on the device instead of
// burning the processor, until input comes or a frame falls due.
void service_busy_poll();

// Any other platform call (drawing, console output, delay) ends a run of idle polls.
void note_activity();

// Sleeps until the monotonic deadline, servicing the display meanwhile.
void wait_until(uint64_t deadline_us);

// One sleep on the device until the deadline or the next input event, cut short when a
// frame falls due meanwhile (for waits that loop on their own condition, like readkey).
void wait_for_event(uint64_t deadline_us);

// At a wait for the player (readkey with no key waiting): a picture that a wipe took
// before it was ever shown goes to the screen first and stays there a moment, then the
// picture of the moment follows. Input that comes meanwhile is taken in; keys wait in the
// buffer. With a key waiting already, the kept picture is forgotten instead.
void show_unseen_picture();

// For a wait of the platform's own on something outside the machine (the record's lock
// held by another copy): keeps the display live and acts on stop requests for `us`
// microseconds. The time is no part of the game's pacing, so a frame takes what it needs.
// At least that much host time passes, also under a virtual clock; with no device
// installed it only acts on stop requests and sleeps.
void service_pause(uint64_t us);

// The console sits above the machine core and is reached only through these: what
// Ctrl-Break and a stop request do (empty the keyboard buffer, write "^C" and a line end,
// end the program with status 255), and what power-on resets of the console's own (its
// random source, its echo colours). The console installs them when the program starts.
struct ConsoleHooks {
    void (*on_break)() = nullptr;
    void (*on_reset)() = nullptr;
};
void install_console_hooks(const ConsoleHooks& hooks);

// Ctrl-Break or a stop request, acted on: the console's break, which never returns.
[[noreturn]] void machine_break();

// Set from signal handlers (SIGINT, SIGTERM, SIGHUP): the next service call stops the program.
void request_stop_from_signal();
// True from such a request until it is acted on; a device's sleep ends early on it.
bool stop_requested();

// For work that runs long without waiting or polling (a reader going through a huge
// file): acts on a stop request (a signal, or the window's close among the device's
// pending events) as the service loop would, and does nothing else: no frame is shown.
// Safe to call with no device installed.
void service_stop_requests();
