/*
 * Opens the X connection and supplies an error handler that drops protocol errors.
 */
#include "bench/x_display.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

int ignore_x_errors(Display*, XErrorEvent*) {
    // Xlib ignores this value.
    return 0;
}

Display* open_display() {
    // A null name makes Xlib use $DISPLAY.
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::fputs("strelnice-bench: cannot reach the X server of $DISPLAY\n", stderr);
        std::exit(1);
    }
    return dpy;
}

}  // namespace bench
