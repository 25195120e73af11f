// Reads keys on the host device (the real window, or the page's canvas) as the game's
// screens do: between the delays of a cycle that polls, in a busy wait for any input, in
// a wait for a key, and while keys pile up unread during a delay, on the graphics screen
// and the text screen, with pictures drawn and the pointer asked about in between. The
// window tests and the browser tests build it each for their device.
//
//   key_probe SEED          (the page passes SEED as the program's argument)
//
// Prints "ready" once the device is up, then every character readkey gives on a line of
// its own as it is read (an extended key as 0 and its scan code); ends with status 0 at
// Esc. The screens follow one another as SEED chooses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "mouse/mouse.h"
#include "platform/console.h"
#include "platform/devices/host_device.h"
#include "platform/graphics.h"
#include "platform/machine/device.h"
#include "platform/machine/power_on.h"

namespace {

constexpr uint8_t ESC = 27;

std::mt19937 g_rng;

int below(int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(g_rng);
}

// Takes one character and prints it; Esc ends the program.
void take_char() {
    const uint8_t ch = readkey();
    if (ch == ESC) {
        closegraph();
        std::fflush(stdout);
        halt(0);
    }
    std::printf("%d\n", ch);
    std::fflush(stdout);
}

// A picture's change, as a screen draws one: a few areas of one colour, or a scatter
// of pixels that no fill covers.
void draw_something() {
    if (below(2) == 0) {
        setfillstyle(1, static_cast<uint16_t>(below(16)));
        const int x = below(600);
        const int y = below(440);
        bar(x, y, x + below(300), y + below(200));
    } else {
        for (int i = 0; i < 50; ++i)
            putpixel(below(640), below(480), static_cast<uint16_t>(below(16)));
    }
}

// A stretch of the game's cycles: at most one character each, a delay after it.
void cycles() {
    for (int n = 1 + below(20); n > 0; --n) {
        if (below(4) == 0) draw_something();
        uint16_t buttons = 0;
        uint16_t x = 0;
        uint16_t y = 0;
        mouse_state(buttons, x, y);
        if (keypressed()) take_char();
        delay(static_cast<uint16_t>(below(25)));
    }
}

// A waiting screen: the keyboard and the buttons polled in turn until a key comes.
void busy_wait() {
    while (!keypressed()) {
        uint16_t buttons = 0;
        uint16_t x = 0;
        uint16_t y = 0;
        mouse_state(buttons, x, y);
    }
    take_char();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: key_probe SEED\n", stderr);
        return 2;
    }
    g_rng.seed(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)));
    take_over_process_signals();
    install_console();
    machine_power_on();
    auto host = open_host_device();
    if (!host->pointer_available()) {
        std::fputs("key_probe: no pointing device\n", stderr);
        return 1;
    }
    set_device(host.get());
    int16_t driver = VGA;
    int16_t mode = VGAHI;
    initgraph(driver, mode, " ");
    uint16_t buttons = 0;
    mouse_reset(buttons);
    mouse_show(true);
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        switch (below(6)) {
            case 0:
            case 1:
                cycles();
                break;
            case 2:
                busy_wait();
                break;
            case 3:
                take_char();
                break;
            case 4:
                // The text screen a while, as the logo shows it.
                closegraph();
                cycles();
                initgraph(driver, mode, " ");
                mouse_reset(buttons);
                mouse_show(true);
                break;
            default:
                // Keys come in and wait in the buffer meanwhile.
                if (below(2) == 0) draw_something();
                delay(static_cast<uint16_t>(1 + below(120)));
                break;
        }
    }
}
