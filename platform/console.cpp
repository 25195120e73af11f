// The text console on the machine's 80x25 screen, the keyboard buffer, delays, the random
// source and the program's exit. Everything written is echoed to standard output.
#include "platform/console.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/journal.h"
#include "platform/machine/device.h"
#include "platform/machine/frame_pacer.h"
#include "platform/machine/intake.h"
#include "platform/machine/machine.h"
#include "platform/machine/service_loop.h"

namespace {

// Code page 437 as Unicode code points; 0 and the controls show as their PC pictures.
constexpr uint16_t CP437_TO_UNICODE[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// PC colour order (blue before red) onto the ANSI colour numbers.
constexpr int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint8_t BEL = 7;
constexpr uint8_t BS = 8;
constexpr uint8_t LF = 10;
constexpr uint8_t CR = 13;

// The colours the terminal echo was last switched to; -1 = the terminal's own.
int g_echo_fg = -1;
int g_echo_bg = -1;

// A small PCG32: repeatable from its seed, which is all the game asks of its chance.
uint64_t g_rng_state = 0;
constexpr uint64_t RNG_MULTIPLIER = 6364136223846793005ULL;
constexpr uint64_t RNG_INCREMENT = 1442695040888963407ULL;

uint32_t rng_next() {
    uint64_t old = g_rng_state;
    g_rng_state = old * RNG_MULTIPLIER + RNG_INCREMENT;
    auto xorshifted = static_cast<uint32_t>(((old >> 18U) ^ old) >> 27U);
    auto rot = static_cast<uint32_t>(old >> 59U);
    return (xorshifted >> rot) | (xorshifted << ((32U - rot) & 31U));
}

void rng_seed(uint64_t seed) {
    g_rng_state = 0;
    rng_next();
    g_rng_state += seed;
    rng_next();
}

void echo_utf8(uint32_t cp) {
    char out[3];
    size_t n = 0;
    if (cp < 0x80) {
        out[n++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        out[n++] = static_cast<char>(0xC0 | (cp >> 6));
        out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out[n++] = static_cast<char>(0xE0 | (cp >> 12));
        out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    std::fwrite(out, 1, n, stdout);
}

void echo_colours(bool to_terminal) {
    if (!to_terminal) return;
    const Machine& m = machine();
    // Light grey on black is the console's normal look: the terminal's own colours show it.
    bool normal = m.text_fg == 7 && m.text_bg == 0;
    int want_fg = normal ? -1 : m.text_fg;
    int want_bg = normal ? -1 : m.text_bg;
    if (want_fg == g_echo_fg && want_bg == g_echo_bg) return;
    if (normal) {
        std::fputs("\x1b[0m", stdout);
    } else {
        int fg = m.text_fg < 8 ? 30 + PC_TO_ANSI[m.text_fg] : 90 + PC_TO_ANSI[m.text_fg - 8];
        int bg = 40 + PC_TO_ANSI[m.text_bg & 7];
        std::fprintf(stdout, "\x1b[%d;%dm", fg, bg);
    }
    g_echo_fg = want_fg;
    g_echo_bg = want_bg;
}

void mark_cell(int col, int row) {
    if (machine().graphics_active) return;
    int x = (col - 1) * 8;
    mark_dirty(x, text_row_top(row - 1), x + 7, text_row_top(row) - 1);
}

void mark_screen() {
    if (!machine().graphics_active) mark_all_dirty();
}

void scroll_up() {
    Machine& m = machine();
    for (int r = 0; r + 1 < TEXT_ROWS; ++r) {
        for (int c = 0; c < TEXT_COLS; ++c) m.text[r][c] = m.text[r + 1][c];
    }
    for (TextCell& cell : m.text[TEXT_ROWS - 1]) cell = TextCell{' ', m.text_fg, m.text_bg};
    mark_screen();
}

void next_row() {
    Machine& m = machine();
    if (m.cursor_row < TEXT_ROWS) {
        ++m.cursor_row;
    } else {
        scroll_up();
    }
}

// One byte onto the screen and into the echo, with no break check.
void put_char(uint8_t c, bool to_terminal) {
    Machine& m = machine();
    switch (c) {
        case CR:
            m.cursor_col = 1;
            return;
        case LF:
            if (to_terminal && g_echo_fg != -1) {
                std::fputs("\x1b[0m", stdout);
                g_echo_fg = -1;
                g_echo_bg = -1;
            }
            std::fputc('\n', stdout);
            next_row();
            return;
        case BEL:
            return;
        case BS:
            if (m.cursor_col > 1) --m.cursor_col;
            return;
        default:
            break;
    }
    m.text[m.cursor_row - 1][m.cursor_col - 1] = TextCell{c, m.text_fg, m.text_bg};
    mark_cell(m.cursor_col, m.cursor_row);
    echo_colours(to_terminal);
    echo_utf8(CP437_TO_UNICODE[c]);
    if (m.cursor_col < TEXT_COLS) {
        ++m.cursor_col;
    } else {
        m.cursor_col = 1;
        next_row();
    }
}

void console_reset() {
    g_echo_fg = -1;
    g_echo_bg = -1;
    rng_seed(0);
}

// Ctrl-Break or a stop request: the keyboard buffer emptied, "^C" and a line end written,
// the end with status 255.
[[noreturn]] void console_break() {
    Machine& m = machine();
    m.key_head = 0;
    m.key_count = 0;
    m.pending_scan = -1;
    m.break_pending = false;
    bool to_terminal = isatty(STDOUT_FILENO) == 1;
    put_char(94, to_terminal);
    put_char(67, to_terminal);
    put_char(CR, to_terminal);
    put_char(LF, to_terminal);
    halt(255);
}

// Every console write starts here: input is taken in and a pending Ctrl-Break acted on.
bool begin_output() {
    note_activity();
    service();
    if (machine().break_pending) console_break();
    return isatty(STDOUT_FILENO) == 1;
}

}  // namespace

void install_console() {
    install_console_hooks(ConsoleHooks{console_break, console_reset});
}

void clrscr() {
    note_activity();
    Machine& m = machine();
    for (auto& row : m.text) {
        for (TextCell& cell : row) cell = TextCell{' ', m.text_fg, m.text_bg};
    }
    m.cursor_col = 1;
    m.cursor_row = 1;
    mark_screen();
}

void textcolor(uint8_t k) {
    machine().text_fg = k & 0x0F;
}

void textbackground(uint8_t k) {
    machine().text_bg = k & 0x07;
}

void gotoxy(int column, int row) {
    if (column < 1 || column > TEXT_COLS || row < 1 || row > TEXT_ROWS) return;
    machine().cursor_col = column;
    machine().cursor_row = row;
}

int wherex() {
    return machine().cursor_col;
}

int wherey() {
    return machine().cursor_row;
}

void write_char(uint8_t c) {
    put_char(c, begin_output());
}

void write_str(const Str255& s) {
    bool to_terminal = begin_output();
    for (int i = 0; i < s.len; ++i) put_char(s[i], to_terminal);
}

void write_str(const char* s) {
    bool to_terminal = begin_output();
    for (; *s != '\0'; ++s) put_char(static_cast<uint8_t>(*s), to_terminal);
}

void write_line_end() {
    bool to_terminal = begin_output();
    put_char(CR, to_terminal);
    put_char(LF, to_terminal);
}

void writeln(const char* s) {
    write_str(s);
    write_line_end();
}

bool keypressed() {
    service_busy_poll();
    const Machine& m = machine();
    return journal_keypressed(m.key_count > 0 || m.pending_scan >= 0);
}

namespace {

// The key the original game read, through the same looks and waits as it went through:
// one look when the key was waiting, else the kept picture shown and waits until the
// moment the key came.
uint8_t replay_readkey() {
    uint8_t byte = 0;
    bool waited = false;
    uint64_t due = 0;
    journal_next_readkey(byte, waited, due);
    const Machine& m = machine();
    for (bool first = true;; first = false) {
        service();
        if (m.break_pending) console_break();
        const bool there = first ? !waited : device().now_us() >= due;
        if (there) {
            drop_unseen();
            journal_readkey_returns();
            return byte;
        }
        show_unseen_picture();
        if (first && device().now_us() >= due) {
            journal_readkey_returns();
            return byte;
        }
        wait_for_event(std::min(device().now_us() + 50000, due));
    }
}

}  // namespace

uint8_t readkey() {
    note_activity();
    if (journal_mode() == JournalMode::REPLAYING) return replay_readkey();
    Machine& m = machine();
    // Whether the first look found no key: the kept picture is shown then.
    bool waited = false;
    for (bool first = true;; first = false) {
        service();
        if (m.break_pending) console_break();
        if (first) waited = m.key_count == 0 && m.pending_scan < 0;
        show_unseen_picture();
        if (m.pending_scan >= 0) {
            auto scan = static_cast<uint8_t>(m.pending_scan);
            m.pending_scan = -1;
            journal_note_readkey(scan, waited);
            return scan;
        }
        if (m.key_count > 0) {
            BufferedKey key = m.keys[m.key_head];
            m.key_head = (m.key_head + 1) % KEYBOARD_BUFFER_KEYS;
            --m.key_count;
            if (key.ascii == 0) m.pending_scan = key.scan;
            journal_note_readkey(key.ascii, waited);
            return key.ascii;
        }
        wait_for_event(device().now_us() + 50000);
    }
}

void delay(uint16_t ms) {
    device().note_delay(ms);
    journal_step(true);
    note_activity();
    wait_until(device().now_us() + static_cast<uint64_t>(ms) * 1000);
    journal_step(true);
}

void randomize() {
    rng_seed(journal_seed(device().time_of_day_cs()));
}

uint16_t random(uint16_t n) {
    if (n == 0) return 0;
    // Draws in the top, incomplete stretch of the 32-bit range are drawn again, so that
    // every result is equally likely.
    uint32_t limit = UINT32_MAX - (UINT32_MAX % n + 1) % n;
    uint32_t r = rng_next();
    while (r > limit) r = rng_next();
    return static_cast<uint16_t>(r % n);
}

uint8_t upcase(uint8_t ch) {
    return (ch >= 'a' && ch <= 'z') ? static_cast<uint8_t>(ch - 'a' + 'A') : ch;
}

void halt(int status) {
    std::fflush(stdout);
    device().halt(status);
    // A device must not return from halt; should one do so, the program still ends here.
    std::_Exit(status);
}
