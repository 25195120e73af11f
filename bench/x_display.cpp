/*
 * Works out where the picture lies in a window and sends input through the XTest extension. locate
 * fills the Layout that inject_motion uses to turn picture pixels into root coordinates, so a
 * Layout goes stale once the window moves or changes size.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/machine/machine.h"

// After our own headers: X11 defines macros that clash with them.
#include <X11/extensions/XTest.h>

#include "bench/x_display.h"

namespace bench {

int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

Display* open_display() {
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::fputs("strelnice-bench: cannot reach the X server of $DISPLAY\n", stderr);
        std::exit(1);
    }
    return dpy;
}

bool locate(Display* dpy, Window win, Layout& out) {
    XWindowAttributes attrs{};
    // On failure `out` stays as the caller left it.
    if (XGetWindowAttributes(dpy, win, &attrs) == 0 || attrs.map_state != IsViewable) return false;
    Window child = 0;
    out.win = win;
    XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), 0, 0, &out.root_x, &out.root_y, &child);
    out.w = attrs.width;
    out.h = attrs.height;
    // A 1300x1000 window gives scale 2 and margins of 10 and 20; one smaller than the picture
    // keeps scale 1 and gets negative margins.
    out.scale = std::max(1, std::min(out.w / SCREEN_W, out.h / SCREEN_H));
    out.pic_x = (out.w - SCREEN_W * out.scale) / 2;
    out.pic_y = (out.h - SCREEN_H * out.scale) / 2;
    return true;
}

void inject_motion(Display* dpy, const Layout& l, int x, int y) {
    XTestFakeMotionEvent(dpy, -1, l.root_x + l.pic_x + x * l.scale + l.scale / 2,
                         l.root_y + l.pic_y + y * l.scale + l.scale / 2, 0);
    XFlush(dpy);
}

void inject_key(Display* dpy, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    XTestFakeKeyEvent(dpy, code, True, 0);
    XTestFakeKeyEvent(dpy, code, False, 0);
    XFlush(dpy);
}

}  // namespace bench
