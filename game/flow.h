// The program's flow from start to exit, and the wait of the waiting screens.
#pragma once

#include <cstdint>

// Graphics driver and mode, set right before initgraph and passed to it.
extern int16_t graph_driver;
extern int16_t graph_mode;
// The button count the mouse reset reports; stored, never read.
extern uint16_t mouse_button_count;

// Runs the program once, start-up to exit; never returns.
[[noreturn]] void main_program();
// The one game of the journal given to journal_replay, from the menu's digit to the end
// of its result screen: the start without the logo, then the game; never returns.
[[noreturn]] void replay_program();
// Mouse check, logo screen, graphics start and the second mouse check; returns only
// when all of them succeeded.
void start_up();
// Busy wait until a key is pending (left unread) or the button state is 1, 2 or 3.
void wait_for_input();
