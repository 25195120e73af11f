// The X side of the benchmark: its connections to the X server of $DISPLAY. The window's
// layout and the pointer and keys sent to it are the tests' own (tests/support). Include
// it after our own headers: X11 defines macros (CursorShape among them) that clash with them.
#pragma once

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "tests/support/x11_window.h"

namespace bench {

// Requests may name a window that has just gone with its program: no error ends us.
int ignore_x_errors(Display*, XErrorEvent*);

// A connection to the X server of $DISPLAY; ends the process when there is none.
Display* open_display();

// A screen pixel the pointer is sent to.
struct Target {
    int x = 0;
    int y = 0;
};

}  // namespace bench
