// The parts of the benchmark, each printing its figures, in the order main runs them; and
// what the start-up and memory parts share.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/machine/device.h"

// After our own headers: X11 defines macros that clash with them.
#include "bench/x_display.h"

namespace bench {

// startup.cpp: start-up time and memory of the real program against an empty SDL2
// program, each in a window of its own; runs the memory figures too, before our own
// window opens so that nothing covers the ones being timed.
void bench_startup(Display* dpy);

// Starts `argv` in `dir`, its standard output discarded, on `display` when one is named
// (the current one otherwise). Returns the child's process id.
pid_t spawn(const std::vector<std::string>& argv, const std::string& dir, const char* display);

// memory.cpp: peak memory of the real program in play, at `scale`, on an X server of its
// own; the programs start in `dir`.
void bench_game_memory(int scale, const std::string& dir);

// Peak resident memory of process `pid` so far, in MiB.
double vm_hwm_mib(pid_t pid);

// present.cpp: the cost of presenting a whole frame and a cursor step; and of a whole
// frame at 1x, 2x and 4x, broken down, beside what writing its pixels costs at least.
void bench_present(Device& window, Display* dpy, WindowLayout& l);

// games.cpp: resizes the game window to `scale` times the screen and waits until it shows
// at that size.
void set_scale(Display* dpy, WindowLayout& l, int scale);

// delays.cpp: how late delays end, idle and with every core busy.
void bench_delays();

// cursor.cpp: from a pointer move to the frame that shows the cursor there.
void bench_cursor(const WindowLayout& l);

// wait.cpp: the CPU share of a wait for a key.
void bench_wait(const WindowLayout& l);

// screenshot.cpp: from the screenshot key to the line naming the file written.
void bench_screenshot(Display* dpy);

// games.cpp: whole games at levels 1 and 5 and scales 1x, 2x and 4x, recorded through the
// journal as the program records them, and some at 2x without it.
void bench_games(Display* dpy, WindowLayout& l);

// replays.cpp: the journal's size in its file, the time a replay takes to verify, and the
// departures over 1,000 recorded games, on the scripted device; it powers the machine on
// afresh for each game.
void bench_replays();

}  // namespace bench
