// The machine's intake: the device's input events taken into the keyboard buffer and the
// mouse state, stop requests from signals, and what a stop or Ctrl-Break does. The service
// loop and the waits of the platform's own take input only through here.
#pragma once

#include "platform/machine/device.h"

// The console sits above the machine core and is reached only through these: what
// Ctrl-Break and a stop request do (empty the keyboard buffer, write "^C" and a line end,
// end the program with status 255), and what power-on resets of the console's own (its
// random source, its echo colours). The console installs them at start-up
// (install_console), before machine_power_on.
struct ConsoleHooks {
    void (*on_break)() = nullptr;
    void (*on_reset)() = nullptr;
};
void install_console_hooks(const ConsoleHooks& hooks);
// The hooks installed; a call before install_console_hooks ends the program with a line
// naming it.
const ConsoleHooks& console_hooks();

// Takes in every pending event of `d`. True when new buttons or a key came: a busy wait
// that tests several states in turn must get to the matching test before it sleeps again,
// or a short click would be over by then.
bool take_input(Device& d);

// Ctrl-Break or a stop request, acted on: the console's break, which never returns.
[[noreturn]] void machine_break();

// Set from signal handlers (SIGINT, SIGTERM, SIGHUP): the next service call stops the program.
void request_stop_from_signal();
// True from such a request until it is acted on; a device's sleep ends early on it.
bool stop_requested();
// Acts on a pending stop request (machine_break); does nothing without one.
void act_on_stop_request();
// Forgets a stop request (power-on).
void clear_stop_request();
