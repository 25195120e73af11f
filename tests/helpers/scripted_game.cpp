// A whole program run on the scripted device, for tests that start it as a child
// process: under strace with failures injected, or among planted files.
//
//   scripted_game DIR
//
// In DIR: leaves the logo and the title with clicks, takes the fastest level (every man
// fires at once, so the game ends with 0 points after three deaths), passes the death
// screens and the result screen with keys. Whether that 0 is a new record depends on the
// "score.dat" the test put there. Exits with the program's status; 200 when the program
// waited for input that the script never gives, 201 when DIR cannot be entered.
#include <unistd.h>

#include <cstdio>

#include "game/flow.h"
#include "game/game_state.h"
#include "platform/console.h"
#include "platform/devices/scripted/scripted_device.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scripted_game DIR\n");
        return 64;
    }
    install_console();
    if (chdir(argv[1]) != 0) return 201;

    ScriptedDevice dev;
    dev.buttons_at(10, 1);
    dev.buttons_at(20, 0);
    dev.buttons_at(400, 2);
    dev.buttons_at(410, 0);
    dev.key_at(1000, '5');
    // Far apart, so each waits on a screen of its own: three deaths, the result screen;
    // the end screen finds the last one still pending.
    dev.key_at(100000, ' ');
    dev.key_at(200000, ' ');
    dev.key_at(300000, ' ');
    dev.key_at(400000, 'x');

    reset_program_state();
    try {
        const int status = run_scripted(dev, [] { main_program(); });
        std::fflush(stdout);
        return status;
    } catch (const ScriptExhausted& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", e.what());
        return 200;
    }
}
