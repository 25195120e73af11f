// The window device's own keys and pads, in the process that runs it, as the game's
// screens use them.
//
//   device_probe graphics|text   a known picture, the framebuffer (or the text screen's
//                                cells) written to fb.raw; every key read printed as
//                                "key N"; Esc ends it
//   device_probe pad             a virtual game pad driven by lines on standard input:
//                                "attach [HELD]", "detach", "axis A V", "button B V",
//                                "flood" (a thousand axis changes at once); prints
//                                "pos X Y BUTTONS MS" whenever the pointer or the buttons
//                                change (MS on the host clock) and "key N"
//
// Prints "ready" once the window is up; the game's cycle runs on meanwhile (it prints
// "cycle N" every hundred cycles).
#include <SDL2/SDL.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "mouse/mouse.h"
#include "platform/console.h"
#include "platform/devices/host_device.h"
#include "platform/graphics.h"
#include "platform/machine/device.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/machine.h"
#include "platform/machine/power_on.h"

namespace {

constexpr uint8_t ESC = 27;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void dump(const void* data, size_t size) {
    FILE* f = std::fopen("fb.raw", "wb");
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
        std::perror("device_probe: fb.raw");
        std::exit(1);
    }
}

// Bars and pixels of every colour, on a background that is not black.
void draw_picture() {
    std::mt19937 rng(7);
    auto below = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    setbkcolor(3);
    for (int i = 0; i < 40; ++i) {
        setfillstyle(1, static_cast<uint16_t>(i % 16));
        const int x = below(600);
        const int y = below(440);
        bar(x, y, x + below(200), y + below(150));
    }
    for (int i = 0; i < 5000; ++i)
        putpixel(below(640), below(480), static_cast<uint16_t>(below(16)));
}

// Every cell but the last (writing it would scroll) a letter in colours of its place.
void write_text() {
    textbackground(0);
    clrscr();
    for (int r = 0; r < TEXT_ROWS; ++r) {
        for (int c = 0; c < TEXT_COLS; ++c) {
            if (r == TEXT_ROWS - 1 && c == TEXT_COLS - 1) break;
            textcolor(static_cast<uint8_t>((r + c) % 16));
            textbackground(static_cast<uint8_t>((r * 3 + c) % 8));
            gotoxy(c + 1, r + 1);
            write_char(static_cast<uint8_t>('A' + (r * TEXT_COLS + c) % 26));
        }
    }
}

// The virtual pad SDL takes for a game controller: its buttons and axes are the game
// controller API's own.
struct VirtualPad {
    SDL_Joystick* joystick = nullptr;
    int index = -1;

    void attach(int held_button) {
        SDL_VirtualJoystickDesc desc;
        std::memset(&desc, 0, sizeof desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "device_probe pad";
        index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0) {
            std::fprintf(stderr, "device_probe: no virtual pad: %s\n", SDL_GetError());
            std::exit(1);
        }
        joystick = SDL_JoystickOpen(index);
        if (joystick == nullptr || SDL_IsGameController(index) != SDL_TRUE) {
            std::fprintf(stderr, "device_probe: the virtual pad is no game controller\n");
            std::exit(1);
        }
        // A pad that comes with a button held and its sticks at the stops.
        if (held_button >= 0) {
            SDL_JoystickSetVirtualButton(joystick, held_button, 1);
            SDL_JoystickUpdate();
        }
    }
    void detach() {
        if (joystick == nullptr) return;
        const int at = index;
        SDL_JoystickClose(joystick);
        joystick = nullptr;
        SDL_JoystickDetachVirtual(at);
    }
};

VirtualPad g_pad;

// One command from standard input, if a whole line waits.
void take_command() {
    static std::string partial;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
        char buf[256];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) std::exit(0);
        partial.append(buf, static_cast<size_t>(n));
    }
    for (size_t end; (end = partial.find('\n')) != std::string::npos;) {
        const std::string line = partial.substr(0, end);
        partial.erase(0, end + 1);
        int a = 0;
        int v = 0;
        if (line == "attach") {
            g_pad.attach(-1);
        } else if (std::sscanf(line.c_str(), "attach %d", &a) == 1) {
            g_pad.attach(a);
        } else if (line == "detach") {
            g_pad.detach();
        } else if (std::sscanf(line.c_str(), "axis %d %d", &a, &v) == 2) {
            SDL_JoystickSetVirtualAxis(g_pad.joystick, a, static_cast<Sint16>(v));
        } else if (std::sscanf(line.c_str(), "button %d %d", &a, &v) == 2) {
            SDL_JoystickSetVirtualButton(g_pad.joystick, a, static_cast<Uint8>(v));
        } else if (line == "flood") {
            // Every axis from stop to stop, a thousand times, then left at the stops.
            for (int i = 0; i < 1000; ++i) {
                for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; ++axis)
                    SDL_JoystickSetVirtualAxis(g_pad.joystick, axis, i % 2 ? -32768 : 32767);
                SDL_JoystickUpdate();
            }
        }
        say("done " + line);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "graphics" && mode != "text" && mode != "pad") {
        std::fputs("usage: device_probe graphics|text|pad\n", stderr);
        return 2;
    }
    take_over_process_signals();
    install_console();
    machine_power_on();
    auto host = open_host_device();
    if (!host->pointer_available()) {
        std::fputs("device_probe: no window\n", stderr);
        return 1;
    }
    set_device(host.get());
    uint16_t buttons = 0;
    if (mode == "text") {
        write_text();
        dump(machine().text, sizeof machine().text);
        // The console's text goes to standard output too: "ready" on a line of its own.
        say("");
    } else {
        int16_t driver = VGA;
        int16_t gmode = VGAHI;
        initgraph(driver, gmode, " ");
        if (mode == "graphics") {
            draw_picture();
            dump(machine().fb, sizeof machine().fb);
        }
    }
    mouse_reset(buttons);
    mouse_show(true);
    // The device starts the pads in the first long wait after a frame, as the game's first
    // screen gives it.
    if (mode == "pad") {
        for (int i = 0; i < 50 && SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0; ++i) delay(100);
        if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) {
            std::fputs("device_probe: the device started no pads\n", stderr);
            return 1;
        }
    }
    say("ready");
    int last_x = -1;
    int last_y = -1;
    int last_b = -1;
    for (uint64_t cycle = 1;; ++cycle) {
        if (mode == "pad") take_command();
        uint16_t x = 0;
        uint16_t y = 0;
        mouse_state(buttons, x, y);
        if (x != last_x || y != last_y || buttons != last_b) {
            last_x = x;
            last_y = y;
            last_b = buttons;
            say("pos " + std::to_string(x) + " " + std::to_string(y) + " " +
                std::to_string(buttons) + " " + std::to_string(host_now_us() / 1000));
        }
        if (keypressed()) {
            const uint8_t ch = readkey();
            if (ch == ESC) {
                closegraph();
                std::fflush(stdout);
                halt(0);
            }
            say("key " + std::to_string(ch));
        }
        if (cycle % 100 == 0) say("cycle " + std::to_string(cycle));
        delay(10);
    }
}
