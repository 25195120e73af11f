// The X side: where a window shows the 640x480 picture, and pointer and key input sent to
// it as a real mouse and keyboard would send it. Include it after our own headers: X11
// defines macros (CursorShape among them) that clash with them.
#pragma once

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace bench {

// Requests may name a window that has just gone with its program: no error ends us.
int ignore_x_errors(Display*, XErrorEvent*);

// A connection to the X server of $DISPLAY; ends the process when there is none.
Display* open_display();

// Where a window shows the 640x480 picture: integer scale, letterboxed, as the window
// device lays it out.
struct Layout {
    Window win = 0;
    int root_x = 0;
    int root_y = 0;
    int w = 0;
    int h = 0;
    int scale = 1;
    int pic_x = 0;
    int pic_y = 0;
};

// Fills `out` for `win`; false while the window is not shown.
bool locate(Display* dpy, Window win, Layout& out);

// A screen pixel the pointer is sent to.
struct Target {
    int x = 0;
    int y = 0;
};

// Pointer motion to the middle of screen pixel (x, y), as a real mouse would send it.
void inject_motion(Display* dpy, const Layout& l, int x, int y);

// A press and release of `sym`.
void inject_key(Display* dpy, KeySym sym);

}  // namespace bench
