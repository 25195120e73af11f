// Finding the game's window on an X server, shared by the window tests, the end-to-end
// tests and the benchmark. Include it after our own headers: X.h defines names (such as
// CursorShape) as macros.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/types.h>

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
