// The game's window on an X server as a player's desktop sees it: found, placed, where it
// shows the picture, and driven with the pointer, the buttons and the keys through XTest
// as a real mouse and keyboard drive it. Shared by the window tests, the end-to-end tests
// and the benchmark. Include it after our own headers: X.h defines names (such as
// CursorShape) as macros.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

// The X server of $DISPLAY for a test, or nullptr when it cannot be reached within 10 s: a
// server started without -noreset refuses connections for a moment while it resets after
// its last client (the test before) has gone. A pixel read outside the screen then fails
// its check instead of ending the test.
inline Display* open_test_display() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Display* dpy = nullptr;
    while ((dpy = XOpenDisplay(nullptr)) == nullptr && std::chrono::steady_clock::now() < give_up)
        usleep(20000);
    if (dpy != nullptr) XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return dpy;
}

// What a window manager sends when the player clicks the window's close button.
inline void send_close_request(Display* dpy, Window win) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = win;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, win, False, NoEventMask, &ev);
    XSync(dpy, False);
}

// The window below `w` (searched depth first) that carries the process id `pid` in
// _NET_WM_PID, which SDL sets on its windows; 0 when there is none yet.
inline Window find_window_of(Display* dpy, Window w, pid_t pid) {
    const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", True);
    if (pid_atom != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            data != nullptr) {
            const bool ours =
                count == 1 && format == 32 &&
                *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
            XFree(data);
            if (ours) return w;
        }
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(dpy, w, &root, &parent, &children, &n) == 0) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && found == 0; ++i)
        found = find_window_of(dpy, children[i], pid);
    if (children != nullptr) XFree(children);
    return found;
}

// The game's picture in pixels, whatever the window's size.
constexpr int PICTURE_W = 640;
constexpr int PICTURE_H = 480;

// Where a window is on the root and how large it is.
struct WindowPlace {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const WindowPlace&) const = default;
};

// Where a window of w x h shows the picture: scaled by the largest whole number that fits
// and centred, black bars around it. A window smaller than the picture has no whole scale
// (scale 0): the game scales the picture down there, which this does not follow.
struct PicturePlace {
    int x = 0;  // the picture's top left corner in the window
    int y = 0;
    int scale = 0;

    static PicturePlace in(int w, int h) {
        PicturePlace l;
        l.scale = std::max(0, std::min(w / PICTURE_W, h / PICTURE_H));
        l.x = (w - PICTURE_W * l.scale) / 2;
        l.y = (h - PICTURE_H * l.scale) / 2;
        return l;
    }
    // The window point in the middle of screen pixel (sx, sy).
    int window_x(int sx) const { return x + sx * scale + scale / 2; }
    int window_y(int sy) const { return y + sy * scale + scale / 2; }
};

// A shown window's place and its picture's.
struct WindowLayout {
    Window win = 0;
    WindowPlace place;
    PicturePlace picture;
};

// `win`'s place on the root (0x0 when it cannot be asked).
inline WindowPlace place_of(Display* dpy, Window win) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy, win, &a) == 0) return {};
    WindowPlace p{0, 0, a.width, a.height};
    Window child = 0;
    XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), 0, 0, &p.x, &p.y, &child);
    return p;
}

// Fills `out` for `win`; false while the window is not shown, or too small to show the
// picture at a whole scale.
inline bool locate(Display* dpy, Window win, WindowLayout& out) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy, win, &a) == 0 || a.map_state != IsViewable) return false;
    const WindowPlace place = place_of(dpy, win);
    const PicturePlace picture = PicturePlace::in(place.w, place.h);
    if (picture.scale < 1) return false;
    out = WindowLayout{win, place, picture};
    return true;
}

// Pointer motion to root point (x, y), as a real mouse sends it.
inline void move_pointer(Display* dpy, int x, int y) {
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x, y, CurrentTime);
    XSync(dpy, False);
}

// The pointer onto window point (wx, wy) of a window placed at `p`.
inline void move_pointer_in(Display* dpy, const WindowPlace& p, int wx, int wy) {
    move_pointer(dpy, p.x + wx, p.y + wy);
}

// The pointer onto the middle of screen pixel (sx, sy) of the picture in `l`.
inline void move_pointer_to_pixel(Display* dpy, const WindowLayout& l, int sx, int sy) {
    move_pointer_in(dpy, l.place, l.picture.window_x(sx), l.picture.window_y(sy));
}

inline void press_button(Display* dpy, unsigned button, bool down) {
    XTestFakeButtonEvent(dpy, button, down ? True : False, CurrentTime);
    XSync(dpy, False);
}

// Lets go of every button and key the server holds down, so that what a test sends is
// taken as it means it: a press of a button or key that is down already is no press.
inline void release_held_input(Display* dpy) {
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    unsigned int mask = 0;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &x, &y, &mask);
    for (unsigned int b = 1; b <= 5; ++b)
        if (mask & (Button1Mask << (b - 1))) XTestFakeButtonEvent(dpy, b, False, CurrentTime);
    char keys[32] = {};
    XQueryKeymap(dpy, keys);
    for (int code = 0; code < 256; ++code)
        if (keys[code / 8] & (1 << (code % 8)))
            XTestFakeKeyEvent(dpy, static_cast<unsigned int>(code), False, CurrentTime);
    XSync(dpy, False);
}

// A press and release of the key in this place, whatever the layout makes of it.
inline void press_key_code(Display* dpy, KeyCode code) {
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XSync(dpy, False);
}

// A press and release of the key that types `sym` in the server's layout.
inline void press_key(Display* dpy, KeySym sym) {
    press_key_code(dpy, XKeysymToKeycode(dpy, sym));
}
