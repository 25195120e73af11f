// The window device: the emulated PC's monitor, keyboard and mouse on SDL2. The picture
// goes through the window surface (no renderer: the GL ones are software here and cost
// tens of milliseconds a frame), scaled by whole numbers where the window allows; its
// areas of one colour the X server fills itself.
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/devices/host_device.h"
#include "platform/devices/pause_band.h"
#include "platform/devices/sdl/letterbox.h"
#include "platform/devices/sdl/precise_wait.h"
#include "platform/devices/sdl/screenshot.h"
#include "platform/devices/sdl/sdl_events.h"
#include "platform/devices/sdl/solid_areas.h"
#include "platform/devices/sdl/time_of_day.h"
#include "platform/machine/compose.h"
#include "platform/machine/frame_log.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/intake.h"
#include "platform/machine/machine.h"
#include "platform/machine/screen.h"

// After our own headers: Xlib defines macros that clash with names of ours.
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>

namespace {

// Room left for the title bar and borders when choosing the first window size.
constexpr int DECORATION_W = 16;
constexpr int DECORATION_H = 64;

// With the pause when away, a wait looks at the window's focus at least this often.
constexpr uint64_t AWAY_LOOK_US = 50'000;
// With a game pad open, a wait looks at it this often: its input wakes no sleep.
constexpr uint64_t PAD_LOOK_US = 5'000;
// SDL's pads are started in the first wait at least this long after the first frame:
// their start costs milliseconds that the start of the program need not wait for.
constexpr uint64_t PADS_START_ROOM_US = 30'000;

// SDL falls back to invisible drivers when no window system is reachable; they show
// nothing and have no pointer, so they count only when asked for by name. SDL takes the
// names of its hint in any case.
bool real_display_driver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return false;
    if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return true;
    const char* wanted = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return wanted != nullptr && strcasestr(wanted, driver) != nullptr;
}

// The device being opened: a connection lost before main installs it still ends the
// program through it.
Device* g_opening = nullptr;

// A lost connection to the window system (the X server gone) ends the program as the
// window's close does, whenever it happens, the window's creation included. Xlib calls
// this from inside whatever call found the connection dead and ends the process if it
// returns; the stop path never returns and touches no window again.
int on_display_lost(Display*) {
    if (g_opening != nullptr) set_device(g_opening);
    machine_break();
}

// Whether a window manager runs that offers the fullscreen state: its check window names
// itself, and the root lists the state among those it supports.
bool wm_offers_fullscreen(Display* dpy) {
    const Window root = DefaultRootWindow(dpy);
    auto window_property = [dpy](Window w, Atom prop, Atom type, std::vector<unsigned long>& out) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        out.clear();
        if (XGetWindowProperty(dpy, w, prop, 0, 1024, False, type, &actual, &format, &count, &after,
                               &data) != Success)
            return false;
        if (data != nullptr && format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            out.assign(values, values + count);
        }
        if (data != nullptr) XFree(data);
        return !out.empty();
    };
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    std::vector<unsigned long> values;
    if (!window_property(root, check, XA_WINDOW, values)) return false;
    const Window wm = values[0];
    // A check window left behind by a window manager that has gone names nothing (or not
    // itself); the errors of asking about a window that is gone are let pass.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const bool alive = window_property(wm, check, XA_WINDOW, values) && values[0] == wm;
    XSync(dpy, False);
    XSetErrorHandler(previous);
    if (!alive) return false;
    const Atom supported = XInternAtom(dpy, "_NET_SUPPORTED", False);
    const Atom fullscreen = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
    return window_property(root, supported, XA_ATOM, values) &&
           std::find(values.begin(), values.end(), fullscreen) != values.end();
}

class WindowDevice : public Device, private EventWindow {
   public:
    explicit WindowDevice(const DisplaySettings& display)
        : display_(display),
          fixed_time_of_day_cs_(time_of_day_from(std::getenv("STRELNICE_TIME_OF_DAY"))) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // The first click on the window shoots like every other.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // From before the connection opens: it can be lost inside SDL's own set-up.
        XSetIOErrorHandler(on_display_lost);
        g_opening = this;
        open();
        g_opening = nullptr;
    }

    ~WindowDevice() override {
        if (fill_gc_ != nullptr) XFreeGC(x_display_, fill_gc_);
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        if (sdl_up_) SDL_Quit();
    }

    WindowDevice(const WindowDevice&) = delete;
    WindowDevice& operator=(const WindowDevice&) = delete;

    bool pointer_available() override { return window_ != nullptr; }

    bool start_graphics() override { return true; }

    // The game's clock: the host's, less the time the window was away.
    uint64_t now_us() override { return host_now_us() - away_us_; }

    uint32_t time_of_day_cs() override {
        if (fixed_time_of_day_cs_ >= 0) return static_cast<uint32_t>(fixed_time_of_day_cs_);
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm local{};
        localtime_r(&ts.tv_sec, &local);
        const uint32_t seconds =
            static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
        return seconds * 100u + static_cast<uint32_t>(ts.tv_nsec / 10000000);
    }

    bool poll(DeviceEvent& ev) override {
        if (!held_.empty()) {
            ev = held_.front();
            held_.erase(held_.begin());
            return true;
        }
        return events_.poll(ev);
    }

    void wait(uint64_t deadline_us) override {
        if (window_ == nullptr) return sleep_until(deadline_us);
        start_pads(deadline_us);
        if (display_.pause_when_away || events_.pads_open())
            return wait_in_steps(deadline_us, true);
        waits_.exact(deadline_us);
    }

    void wait_coarse(uint64_t deadline_us) override {
        if (window_ == nullptr) return sleep_until(deadline_us);
        start_pads(deadline_us);
        if (display_.pause_when_away || events_.pads_open())
            return wait_in_steps(deadline_us, false);
        waits_.coarse(deadline_us);
    }

    bool present(const uint32_t* rgb, const Rect* rects, int count) override {
        const bool shown = show(rgb, rects, count);
        if (shown && window_ != nullptr) frame_log_picture(rgb);
        return shown;
    }

    bool show(const uint32_t* rgb, const Rect* rects, int count) {
        const Rect whole{0, 0, SCREEN_W, SCREEN_H};
        if (count <= 0) {
            rects = &whole;
            count = 1;
        }
        if (window_ == nullptr) return true;
        presented_ = true;

        // Whatever fails here leaves the window behind the picture: the next frame is
        // painted whole, and the game goes on meanwhile.
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr) return false;
        if (surface != surface_ || !letterbox_.laid_out_for(std::min(surface->w, window_w_),
                                                            std::min(surface->h, window_h_))) {
            // A new or resized surface holds nothing of ours: paint it all.
            surface_ = surface;
            lay_out(surface);
            return repaint_all(rgb);
        }
        update_rects_.clear();
        return paint(rgb, rects, count);
    }

    [[noreturn]] void halt(int status) override {
        std::fflush(stdout);
        _exit(status);
    }

    uint64_t output_size() override {
        return static_cast<uint64_t>(window_w_) << 32 | static_cast<uint32_t>(window_h_);
    }

   private:
    // The game controller API, once the game shows its first frame and waits long enough.
    // The pads are read while the window has the focus or not: the pause when away lets
    // their input go as it does the mouse's. Without the subsystem (no input devices to be
    // had) the game plays with the mouse alone.
    void start_pads(uint64_t deadline_us) {
        if (pads_started_ || !presented_ || deadline_us < now_us() + PADS_START_ROOM_US) return;
        pads_started_ = true;
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
        SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    // Whether the window is away: minimised, or without the focus it has had (a window
    // that never had it, as under a server without a window manager, is not away).
    bool away() {
        const Uint32 flags = SDL_GetWindowFlags(window_);
        if ((flags & SDL_WINDOW_INPUT_FOCUS) != 0) had_focus_ = true;
        return (flags & SDL_WINDOW_MINIMIZED) != 0 ||
               (had_focus_ && (flags & SDL_WINDOW_INPUT_FOCUS) == 0);
    }

    // A wait on the game's clock, in steps short enough to see the window go away (then
    // it is held until the window is back, and finishes what was left of it) and to read
    // the game pads.
    void wait_in_steps(uint64_t deadline_us, bool exact) {
        for (;;) {
            events_.input_pending();
            if (display_.pause_when_away && away()) hold_while_away();
            if (!held_.empty() || stop_requested()) return;
            const uint64_t host_deadline = deadline_us + away_us_;
            const uint64_t look = events_.pads_open() ? PAD_LOOK_US : AWAY_LOOK_US;
            const uint64_t step_end = std::min(host_deadline, host_now_us() + look);
            // Only the last step needs to end on time.
            if (exact && step_end == host_deadline) {
                waits_.exact(step_end);
            } else {
                waits_.coarse(step_end);
            }
            // Input came, a stop was asked for or the deadline has passed.
            if (host_now_us() < step_end || host_now_us() >= host_deadline) return;
        }
    }

    // Until the window is back or a stop comes, the game's clock stands still and its
    // input is let go; only where the pointer and the buttons are when it ends is kept,
    // and a close.
    void hold_while_away() {
        const uint64_t from = host_now_us();
        show_pause_band(true);
        KeptWhileAway kept;
        bool stop = false;
        while (!stop && !stop_requested()) {
            DeviceEvent ev;
            while (events_.poll(ev)) {
                if (ev.type == DeviceEvent::Type::STOP) stop = true;
                kept.take(ev);
            }
            if (stop || !away()) break;
            const uint64_t slept_from = host_now_us();
            waits_.coarse(slept_from + AWAY_LOOK_US);
            // Something the window system holds that is no input of ours must not make
            // this a busy loop.
            if (host_now_us() - slept_from < AWAY_LOOK_US / 10)
                host_sleep_until_us(slept_from + AWAY_LOOK_US / 10);
            events_.input_pending();
        }
        if (kept.pointer) held_.push_back(*kept.pointer);
        if (kept.buttons) held_.push_back(*kept.buttons);
        if (stop) held_.push_back(DeviceEvent::stop());
        show_pause_band(false);
        away_us_ += host_now_us() - from;
    }

    // The band across the middle of the picture with the paused text in the status line's
    // white on black, over a copy of the frame shown kept while the game is paused; or the
    // frame shown again. With no whole frame given (after a lost one) the next present
    // paints it all anyway.
    void show_pause_band(bool on) {
        const uint32_t* frame = frame_given_to_device();
        if (frame == nullptr || surface_ == nullptr) return;
        update_rects_.clear();
        if (!on) {
            paused_frame_ = std::vector<uint32_t>();
            paint(frame, &PAUSE_BAND, 1);
            return;
        }
        paused_frame_.assign(frame, frame + SCREEN_PIXELS);
        draw_pause_band(paused_frame_.data(), display_.paused_text, PC_PALETTE[0], PC_PALETTE[15]);
        paint(paused_frame_.data(), &PAUSE_BAND, 1);
    }

    void open() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
        if (!real_display_driver()) {
            SDL_Quit();
            return;
        }

        const int scale = initial_scale(display_.scale);
        window_ = SDL_CreateWindow(display_.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   SCREEN_W * scale, SCREEN_H * scale,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
        if (window_ == nullptr) {
            SDL_Quit();
            return;
        }
        SDL_GetWindowSize(window_, &window_w_, &window_h_);
        SDL_ShowCursor(SDL_DISABLE);
        // The text events say which character the player's layout types for a key.
        SDL_StartTextInput();
        sdl_up_ = true;
        watch_window_system();
        if (display_.fullscreen) toggle_fullscreen();
    }

    // Finds the connection to the window system, so that a wait can sleep on it and on a
    // timer of its own at once, and the window's real size can be followed: SDL takes the
    // size it asked for (a fullscreen one) as the window's, granted or not.
    void watch_window_system() {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
            return;
        x_display_ = info.info.x11.display;
        x_window_ = info.info.x11.window;
        waits_.watch(ConnectionNumber(x_display_));
        events_.watch(x_display_);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        // Fills in the picture's own words: a window of 0xRRGGBB pixels. SDL may choose a
        // direct-colour visual (its colour map then holds the identity), and its own
        // pixels go through the same map.
        XWindowAttributes attrs{};
        if (XGetWindowAttributes(x_display_, x_window_, &attrs) != 0 && attrs.visual != nullptr &&
            (attrs.visual->c_class == TrueColor || attrs.visual->c_class == DirectColor) &&
            attrs.depth >= 24 && attrs.visual->red_mask == 0xFF0000 &&
            attrs.visual->green_mask == 0xFF00 && attrs.visual->blue_mask == 0xFF)
            fill_gc_ = XCreateGC(x_display_, x_window_, 0, nullptr);
    }

    // The scale asked for (0: none), at most the largest whole multiple of 640x480 that
    // fits the desktop with its decorations; a smaller one than asked is said in one line.
    static int initial_scale(int wanted) {
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return std::max(wanted, 1);
        const int fits = std::max(
            std::min((usable.w - DECORATION_W) / SCREEN_W, (usable.h - DECORATION_H) / SCREEN_H),
            1);
        if (wanted == 0) return fits;
        if (wanted <= fits) return wanted;
        std::fprintf(stderr, "strelnice: scale %d does not fit the screen; the window takes %d\n",
                     wanted, fits);
        return fits;
    }

    // The screen as the machine holds it at the key press, without the mouse cursor: the
    // program's own picture, pixel for pixel its framebuffer. The line goes to standard
    // output when written, else to standard error; the game goes on either way.
    void screenshot() override {
        std::string said;
        const bool written =
            write_screenshot(AT_FDCWD, picture_of(machine()), std::time(nullptr), said);
        std::FILE* out = written ? stdout : stderr;
        std::fprintf(out, "%s\n", said.c_str());
        std::fflush(out);
    }

    void reshow() override {
        if (x_display_ == nullptr) SDL_GetWindowSize(window_, &window_w_, &window_h_);
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr) return;
        lay_out(surface);
        // Before the first frame, or with no whole picture given since a lost one, there is
        // nothing to repaint: the next frame paints it all, as on a new surface.
        const uint32_t* frame = frame_given_to_device();
        if (!presented_ || frame == nullptr) {
            surface_ = nullptr;
            return;
        }
        surface_ = surface;
        repaint_all(frame);
    }

    void configured(unsigned long window, int w, int h) override {
        if (window != x_window_ || (w == window_w_ && h == window_h_)) return;
        window_w_ = w;
        window_h_ = h;
        reshow();
    }

    // The window manager's fullscreen state where it offers one; else (no window manager,
    // a kiosk) a borderless window of the screen's size, and back to the old size and place.
    void toggle_fullscreen() override {
        if (own_fullscreen_) {
            own_fullscreen_ = false;
            SDL_SetWindowBordered(window_, SDL_TRUE);
            SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
            SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
        } else if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            SDL_SetWindowFullscreen(window_, 0);
        } else if (x_display_ == nullptr || wm_offers_fullscreen(x_display_)) {
            SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else {
            SDL_Rect screen{};
            if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &screen) != 0)
                return;
            own_fullscreen_ = true;
            SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
            SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
            SDL_SetWindowBordered(window_, SDL_FALSE);
            SDL_SetWindowPosition(window_, screen.x, screen.y);
            SDL_SetWindowSize(window_, screen.w, screen.h);
            SDL_RaiseWindow(window_);
        }
        // What the window really became comes as the window system's word on its size.
        if (x_display_ != nullptr) XFlush(x_display_);
    }

    // The picture goes where the window really is: within SDL's surface, which can be
    // larger (SDL sized it for a fullscreen that was not granted).
    void lay_out(const SDL_Surface* surface) {
        letterbox_.lay_out(std::min(surface->w, window_w_), std::min(surface->h, window_h_));
    }

    bool screen_point(int wx, int wy, ScreenPoint& at) override {
        // A pointer can move before the first frame: the picture is placed in the window
        // as it will be then.
        if (!letterbox_.has_picture()) letterbox_.lay_out(window_w_, window_h_);
        if (!letterbox_.has_picture()) return false;
        at = letterbox_.screen_point(wx, wy);
        return true;
    }

    // The whole window: black letterbox and the picture `frame`. False when it did not
    // reach the window.
    bool repaint_all(const uint32_t* frame) {
        if (surface_ == nullptr) return false;
        // Black bars around the picture: the picture itself is written once.
        const int w = std::min(surface_->w, window_w_);
        const int h = std::min(surface_->h, window_h_);
        const SDL_Rect& pic = letterbox_.picture();
        const SDL_Rect bars[4] = {{0, 0, w, pic.y},
                                  {0, pic.y + pic.h, w, h - pic.y - pic.h},
                                  {0, pic.y, pic.x, pic.h},
                                  {pic.x + pic.w, pic.y, w - pic.x - pic.w, pic.h}};
        const Uint32 black = SDL_MapRGB(surface_->format, 0, 0, 0);
        update_rects_.clear();
        for (const SDL_Rect& bar : bars) {
            if (bar.w <= 0 || bar.h <= 0) continue;
            SDL_FillRect(surface_, &bar, black);
            update_rects_.push_back(bar);
        }
        const Rect whole{0, 0, SCREEN_W, SCREEN_H};
        return paint(frame, &whole, 1);
    }

    // Whether the window system can fill areas of one colour for us: the picture's words
    // are its pixels, as they are the surface's.
    bool fills_reach(const SDL_Surface* surface) const {
        return fill_gc_ != nullptr && holds_picture_words(surface->format);
    }

    // Paints the parts of the picture `frame` into the window, with what update_rects_
    // holds already painted into the surface: the areas of one colour as the window
    // system's fills, the rest scaled into the surface and sent. False when it did not
    // reach the window.
    bool paint(const uint32_t* frame, const Rect* rects, int count) {
        const bool fills = fills_reach(surface_);
        solid_.clear();
        pixels_.clear();
        for (int i = 0; i < count; ++i) {
            if (fills)
                split_solid_areas(frame, rects[i], solid_, pixels_);
            else
                pixels_.push_back(rects[i]);
        }
        // The fills go first, sent at once: the server fills (on a large window most of
        // the cost of a new screen) while the rest is scaled here. The areas do not overlap,
        // and SDL's update after them waits for the server to have done both.
        for (const SolidArea& s : solid_) {
            SDL_Rect r{};
            if (!letterbox_.window_area(s.area, r)) continue;
            XSetForeground(x_display_, fill_gc_, s.rgb);
            XFillRectangle(x_display_, x_window_, fill_gc_, r.x, r.y, static_cast<unsigned>(r.w),
                           static_cast<unsigned>(r.h));
        }
        if (!solid_.empty()) XFlush(x_display_);
        if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) return false;
        for (const Rect& part : pixels_) {
            SDL_Rect r{};
            if (letterbox_.blit(frame, surface_, part, r)) update_rects_.push_back(r);
        }
        if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
        if (!update_rects_.empty())
            return SDL_UpdateWindowSurfaceRects(window_, update_rects_.data(),
                                                static_cast<int>(update_rects_.size())) == 0;
        if (!solid_.empty()) XSync(x_display_, False);
        return true;
    }

    const DisplaySettings display_;
    // The time of day that seeds the game, when a test fixed it; -1 for the clock's.
    const int32_t fixed_time_of_day_cs_;
    SDL_Window* window_ = nullptr;
    bool sdl_up_ = false;
    Display* x_display_ = nullptr;
    Window x_window_ = 0;
    GC fill_gc_ = nullptr;
    // The window's real size, as the window system last told it.
    int window_w_ = 0;
    int window_h_ = 0;
    bool own_fullscreen_ = false;
    SDL_Rect windowed_{};
    SDL_Surface* surface_ = nullptr;
    Letterbox letterbox_;
    std::vector<SDL_Rect> update_rects_;
    std::vector<SolidArea> solid_;
    std::vector<Rect> pixels_;
    SdlEvents events_{*this};
    PreciseWait waits_{[this](bool before_sleep) { return events_.input_pending(before_sleep); },
                       [this] { return events_.upkeep(); }, [this] { events_.connection_quiet(); }};
    bool presented_ = false;
    bool pads_started_ = false;
    // The pause when away: whether the window has had the focus, how long it has been away
    // in all, and the input kept for after the pause.
    bool had_focus_ = false;
    uint64_t away_us_ = 0;
    // The frame shown with the paused band on it, only while the game is paused.
    std::vector<uint32_t> paused_frame_;
    std::vector<DeviceEvent> held_;
};

}  // namespace

std::unique_ptr<Device> open_host_device(const DisplaySettings& display) {
    return std::make_unique<WindowDevice>(display);
}
