// The machine core's power-on: the one call that puts the whole emulated PC in its first
// state. Start-up (the program's main, the tests' and the benchmark's set-up) makes it
// after install_console and before the first platform call; the tests make it again for
// every program they run in one process.
#pragma once

// The state, the frame pacer, the service loop and the intake back to power-on, then the
// console's own power-on (its hook). Ends the program with a line naming install_console
// when the console has not hooked in.
void machine_power_on();
