// The window device: the emulated PC's monitor, keyboard and mouse on SDL2. The picture
// goes through the window surface (no renderer: the GL ones are software here and cost
// tens of milliseconds a frame), scaled by whole numbers where the window allows.
#include <SDL2/SDL.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <vector>

#include "platform/devices/event_queue.h"
#include "platform/devices/host_device.h"
#include "platform/devices/pc_keys.h"
#include "platform/devices/sdl/sdl_keys.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/machine.h"

// After our own headers: Xlib defines macros that clash with names of ours.
#include <SDL2/SDL_syswm.h>

namespace {

// The last stretch of a delay is spun, no sleep is that exact. It is as long as most of
// the recent sleeps (nine in ten) have woken late, plus a margin, within these bounds. A
// wake-up later than that is the thread put aside on a busy machine: a longer spin would
// not help there, it would only burn the time slice and be put aside again.
constexpr int LATENESS_SAMPLES = 32;
constexpr int LATENESS_COVERED = 29;  // of LATENESS_SAMPLES
constexpr uint64_t SPIN_MIN_US = 20;
constexpr uint64_t SPIN_MAX_US = 300;
constexpr uint64_t SPIN_MARGIN_US = 20;
// On a machine with more work than processors, a thread that spins is put aside for
// another's whole time slice (about a millisecond), and the scheduler wakes it later than
// one that only slept. A wake-up or a gap in the spin this long says so, and delays then
// sleep to the deadline itself, spinning not at all, until none has been seen for a while.
constexpr uint64_t PUT_ASIDE_US = 500;
constexpr uint64_t BUSY_HOLD_US = 5000000;
// Timer slack of the thread that waits, in nanoseconds: the kernel's default 50 us would
// let every sleep end that much late.
constexpr unsigned long TIMER_SLACK_NS = 1000;
// No mouse reports faster than this: queries in a row reuse the last look at the window
// system (a pump costs several microseconds, and the game asks a dozen times a cycle).
constexpr uint64_t PUMP_REUSE_US = 250;
// Room left for the title bar and borders when choosing the first window size.
constexpr int DECORATION_W = 16;
constexpr int DECORATION_H = 64;

// SDL's own event wait may wake up to a millisecond early and counts in whole
// milliseconds: it ends this long before the wake time, and an absolute sleep takes over.
constexpr uint64_t SDL_WAIT_EARLY_US = 2000;
// Sleeps on SDL's own event wait (when the window system's connection is out of reach)
// are cut into slices this long, so that a stop signal that does not interrupt it is
// still seen soon.
constexpr int WAIT_SLICE_MS = 50;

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

// A lost connection to the window system (the X server gone) ends the program as the
// window's close does. Xlib calls this from inside whatever call found the connection
// dead and ends the process if it returns; the stop path never returns and touches no
// window again.
int on_display_lost(Display*) {
    machine_break();
}

uint16_t button_bit(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return 1;
        case SDL_BUTTON_RIGHT:
            return 2;
        case SDL_BUTTON_MIDDLE:
            return 4;
        default:
            return 0;
    }
}

class WindowDevice : public Device {
   public:
    WindowDevice() : frame_(static_cast<size_t>(SCREEN_W) * SCREEN_H, 0) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // The first click on the window shoots like every other.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        prctl(PR_SET_TIMERSLACK, TIMER_SLACK_NS, 0, 0, 0);
        timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
        if (!real_display_driver()) {
            SDL_Quit();
            return;
        }
        const int scale = initial_scale();
        window_ = SDL_CreateWindow("Strelnice", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   SCREEN_W * scale, SCREEN_H * scale,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
        if (window_ == nullptr) {
            SDL_Quit();
            return;
        }
        SDL_ShowCursor(SDL_DISABLE);
        // The text events say which character the player's layout types for a key.
        SDL_StartTextInput();
        sdl_up_ = true;
        watch_window_system();
    }

    ~WindowDevice() override {
        if (timer_fd_ >= 0) close(timer_fd_);
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        if (sdl_up_) SDL_Quit();
    }

    WindowDevice(const WindowDevice&) = delete;
    WindowDevice& operator=(const WindowDevice&) = delete;

    bool pointer_available() override { return window_ != nullptr; }

    bool start_graphics() override { return true; }

    uint64_t now_us() override { return host_now_us(); }

    uint32_t time_of_day_cs() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm local{};
        localtime_r(&ts.tv_sec, &local);
        const uint32_t seconds =
            static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
        return seconds * 100u + static_cast<uint32_t>(ts.tv_nsec / 10000000);
    }

    bool poll(DeviceEvent& ev) override {
        if (queue_.empty()) pump();
        return queue_.pop(ev);
    }

    void wait(uint64_t deadline_us) override {
        if (window_ == nullptr) {
            if (host_now_us() < deadline_us) host_sleep_until_us(deadline_us);
            return;
        }
        if (event_pending()) return;
        // Asleep until input comes or the spin must begin; then only the clock is watched:
        // a pump can take longer than the whole stretch, and input that comes now is taken
        // right after.
        const uint64_t spin = spin_us();
        if (host_now_us() + spin < deadline_us) {
            const uint64_t wake = deadline_us - spin;
            if (sleep_for_input(wake)) return;
            const uint64_t woke = host_now_us();
            // A sleep cut short says nothing of how late it wakes.
            if (woke >= wake) {
                learn_lateness(woke - wake);
                if (woke - wake >= PUT_ASIDE_US) busy_until_us_ = woke + BUSY_HOLD_US;
            }
        }
        uint64_t last = host_now_us();
        while (last < deadline_us) {
            const uint64_t now = host_now_us();
            if (now - last >= PUT_ASIDE_US) busy_until_us_ = now + BUSY_HOLD_US;
            last = now;
        }
    }

    void wait_coarse(uint64_t deadline_us) override {
        if (window_ == nullptr) {
            if (host_now_us() < deadline_us) host_sleep_until_us(deadline_us);
            return;
        }
        if (event_pending()) return;
        sleep_for_input(deadline_us);
    }

    bool present(const uint32_t* rgb, const Rect* rects, int count) override {
        const Rect whole{0, 0, SCREEN_W, SCREEN_H};
        if (count <= 0) {
            rects = &whole;
            count = 1;
        }
        for (int i = 0; i < count; ++i) keep(rgb, rects[i]);
        if (window_ == nullptr) return true;
        presented_ = true;

        // Whatever fails here leaves the window behind what was kept: the next frame is
        // painted whole, and the game goes on meanwhile.
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr) return false;
        if (surface != surface_ || surface->w != surface_w_ || surface->h != surface_h_) {
            // A new or resized surface holds nothing of ours: paint it all.
            surface_ = surface;
            lay_out(surface->w, surface->h);
            return repaint_all();
        }
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
        std::vector<SDL_Rect>& out = update_rects_;
        out.clear();
        for (int i = 0; i < count; ++i) {
            SDL_Rect r{};
            if (blit(surface, rects[i], r)) out.push_back(r);
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        return out.empty() ||
               SDL_UpdateWindowSurfaceRects(window_, out.data(), static_cast<int>(out.size())) == 0;
    }

    [[noreturn]] void halt(int status) override {
        std::fflush(stdout);
        _exit(status);
    }

   private:
    void learn_lateness(uint64_t late_us) {
        lateness_us_[lateness_next_] = late_us;
        lateness_next_ = (lateness_next_ + 1) % LATENESS_SAMPLES;
        lateness_count_ = std::min(lateness_count_ + 1, LATENESS_SAMPLES);
    }

    uint64_t spin_us() const {
        if (host_now_us() < busy_until_us_) return 0;
        if (lateness_count_ < LATENESS_SAMPLES) return SPIN_MAX_US;
        uint64_t sorted[LATENESS_SAMPLES] = {};
        std::copy(lateness_us_, lateness_us_ + LATENESS_SAMPLES, sorted);
        std::nth_element(sorted, sorted + LATENESS_COVERED - 1, sorted + LATENESS_SAMPLES);
        return std::clamp(sorted[LATENESS_COVERED - 1] + SPIN_MARGIN_US, SPIN_MIN_US, SPIN_MAX_US);
    }

    // Finds the connection to the window system, so that a wait can sleep on it and on a
    // timer of its own at once; and ends the program as a close does when it is lost.
    void watch_window_system() {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
            return;
        x_fd_ = ConnectionNumber(info.info.x11.display);
        XSetIOErrorHandler(on_display_lost);
    }

    // Sleeps until input is pending or the monotonic clock reaches `wake_us`; true when
    // it ended for input (or a signal). The timer is absolute, so a thread put aside
    // before it sleeps still wakes at the same moment.
    bool sleep_for_input(uint64_t wake_us) {
        if (x_fd_ < 0 || timer_fd_ < 0) return sleep_on_sdl(wake_us);
        itimerspec at{};
        at.it_value.tv_sec = static_cast<time_t>(wake_us / 1000000u);
        at.it_value.tv_nsec = static_cast<long>((wake_us % 1000000u) * 1000u);
        if (timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &at, nullptr) != 0)
            return sleep_on_sdl(wake_us);
        for (;;) {
            pollfd fds[2] = {{x_fd_, POLLIN, 0}, {timer_fd_, POLLIN, 0}};
            const int n = ::poll(fds, 2, -1);
            if (n < 0) return errno == EINTR;
            if (fds[1].revents != 0) {
                uint64_t expirations = 0;
                if (read(timer_fd_, &expirations, sizeof expirations) < 0) {
                }
            }
            // Data from the window system may be no input at all (a reply, a property).
            if (fds[0].revents != 0 && event_pending()) return true;
            if (stop_requested()) return true;
            if (fds[1].revents != 0 || host_now_us() >= wake_us) return false;
        }
    }

    // Without a connection to watch: SDL's own wait, which counts in whole milliseconds
    // and may wake one early, then the absolute sleep for the rest.
    bool sleep_on_sdl(uint64_t wake_us) {
        for (;;) {
            const uint64_t now = host_now_us();
            if (now + SDL_WAIT_EARLY_US >= wake_us) break;
            const uint64_t ms = (wake_us - SDL_WAIT_EARLY_US - now) / 1000u;
            if (ms == 0) break;
            if (SDL_WaitEventTimeout(nullptr,
                                     static_cast<int>(std::min<uint64_t>(ms, WAIT_SLICE_MS))) == 1)
                return true;
            if (stop_requested()) return true;
        }
        if (host_now_us() < wake_us) host_sleep_until_us(wake_us);
        return false;
    }

    // The largest whole multiple of 640x480 that fits the desktop with its decorations.
    static int initial_scale() {
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
        const int scale =
            std::min((usable.w - DECORATION_W) / SCREEN_W, (usable.h - DECORATION_H) / SCREEN_H);
        return std::max(scale, 1);
    }

    bool event_pending() {
        if (!queue_.empty()) return true;
        pump_window_system();
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
    }

    // Takes in SDL's events, turning those the PC knows into DeviceEvents.
    void pump_window_system() {
        SDL_PumpEvents();
        last_pump_us_ = host_now_us();
    }

    void pump() {
        if (host_now_us() - last_pump_us_ >= PUMP_REUSE_US) pump_window_system();
        // What SDL already holds (a wait may have read it in) is taken in every time.
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
            switch (e.type) {
                case SDL_QUIT:
                    queue_.push_stop();
                    break;
                case SDL_WINDOWEVENT:
                    window_event(e.window);
                    break;
                case SDL_MOUSEMOTION:
                    push_pointer(e.motion.x, e.motion.y);
                    break;
                case SDL_MOUSEBUTTONDOWN:
                    queue_.push_buttons(
                        static_cast<uint16_t>(queue_.buttons() | button_bit(e.button.button)));
                    break;
                case SDL_MOUSEBUTTONUP:
                    queue_.push_buttons(
                        static_cast<uint16_t>(queue_.buttons() & ~button_bit(e.button.button)));
                    break;
                case SDL_KEYDOWN:
                    key_down(e.key);
                    break;
                case SDL_TEXTINPUT:
                    text_without_key(e.text);
                    break;
                default:
                    break;
            }
        }
    }

    void window_event(const SDL_WindowEvent& w) {
        switch (w.event) {
            case SDL_WINDOWEVENT_CLOSE:
                queue_.push_stop();
                break;
            case SDL_WINDOWEVENT_ENTER: {
                // The pointer may come back with other buttons held than it left with.
                int x = 0;
                int y = 0;
                const Uint32 held = SDL_GetMouseState(&x, &y);
                push_pointer(x, y);
                uint16_t buttons = 0;
                if (held & SDL_BUTTON_LMASK) buttons |= 1;
                if (held & SDL_BUTTON_RMASK) buttons |= 2;
                if (held & SDL_BUTTON_MMASK) buttons |= 4;
                queue_.push_buttons(buttons);
                break;
            }
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESIZED:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED: {
                SDL_Surface* surface = SDL_GetWindowSurface(window_);
                if (surface == nullptr) break;
                lay_out(surface->w, surface->h);
                // Before the first frame there is nothing to repaint: that frame paints it all.
                if (!presented_) break;
                surface_ = surface;
                repaint_all();
                break;
            }
            default:
                break;
        }
    }

    void key_down(const SDL_KeyboardEvent& k) {
        // What the player's layout typed comes as a text event right behind its key.
        SDL_Event next;
        const char* text = nullptr;
        if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
            next.type == SDL_TEXTINPUT &&
            SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1)
            text = next.text.text;
        const PressedKey press = describe_key(k.keysym, text);
        if (is_fullscreen_toggle(press.usage, press.mods)) {
            // A held toggle key would flip the window back and forth.
            if (k.repeat == 0) toggle_fullscreen();
            return;
        }
        if (is_ctrl_break(press.usage, press.mods)) {
            queue_.push_ctrl_break();
            return;
        }
        PcKey pc;
        if (translate_key(press.usage, press.mods, press.layout_char, pc)) {
            queue_.push_key(pc);
        } else if (press.usage == SDL_SCANCODE_UNKNOWN && text != nullptr) {
            // An input method's text on a key press of no key.
            text_without_key(next.text);
        }
    }

    // Text that no key of its own came with: an input method took the keys and composed it.
    void text_without_key(const SDL_TextInputEvent& t) {
        for (const char32_t ch : text_chars(t.text)) {
            PcKey pc;
            if (translate_char(ch, pc)) queue_.push_key(pc);
        }
    }

    void toggle_fullscreen() {
        const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }

    // Window coordinates through the letterbox onto the screen, clamped to it.
    void push_pointer(int wx, int wy) {
        if (pic_w_ <= 0 || pic_h_ <= 0) {
            int w = 0;
            int h = 0;
            SDL_GetWindowSize(window_, &w, &h);
            lay_out(w, h);
        }
        if (pic_w_ <= 0 || pic_h_ <= 0) return;
        // The same mapping as the picture's, so the pointer is on the pixel it shows over.
        queue_.push_pointer(source_of(wx - pic_x_, pic_w_, SCREEN_W),
                            source_of(wy - pic_y_, pic_h_, SCREEN_H));
    }

    // The picture's place in a window of w x h: 4:3, scaled by the largest whole number
    // that fits and centred; a window smaller than the screen scales it down instead.
    void lay_out(int w, int h) {
        surface_w_ = w;
        surface_h_ = h;
        const int scale = std::min(w / SCREEN_W, h / SCREEN_H);
        if (scale >= 1) {
            pic_w_ = SCREEN_W * scale;
            pic_h_ = SCREEN_H * scale;
        } else if (static_cast<int64_t>(w) * SCREEN_H <= static_cast<int64_t>(h) * SCREEN_W) {
            pic_w_ = w;
            pic_h_ = w * SCREEN_H / SCREEN_W;
        } else {
            pic_h_ = h;
            pic_w_ = h * SCREEN_W / SCREEN_H;
        }
        pic_x_ = (w - pic_w_) / 2;
        pic_y_ = (h - pic_h_) / 2;
        // Source column for every picture column, nearest neighbour.
        src_col_.resize(static_cast<size_t>(std::max(pic_w_, 0)));
        for (int dx = 0; dx < pic_w_; ++dx)
            src_col_[static_cast<size_t>(dx)] = source_of(dx, pic_w_, SCREEN_W);
    }

    // Copies the changed part of the picture, for repaints after a resize or expose.
    void keep(const uint32_t* rgb, const Rect& r) {
        const int x1 = std::max(r.x, 0);
        const int y1 = std::max(r.y, 0);
        const int x2 = std::min(r.x + r.w, SCREEN_W);
        const int y2 = std::min(r.y + r.h, SCREEN_H);
        if (x1 >= x2) return;
        for (int y = y1; y < y2; ++y) {
            const size_t at = static_cast<size_t>(y) * SCREEN_W + static_cast<size_t>(x1);
            std::memcpy(&frame_[at], rgb + at, static_cast<size_t>(x2 - x1) * sizeof(uint32_t));
        }
    }

    // The screen column (or row) that picture column d of `pic` shows: the one under the
    // centre of d, so a picture scaled down keeps the first and the last one.
    static int source_of(int64_t d, int pic, int screen) {
        if (d < 0) return 0;
        return static_cast<int>(std::min<int64_t>((2 * d + 1) * screen / (2 * pic), screen - 1));
    }

    // First picture column (or row) that shows screen column (row) s or one after it.
    static int first_showing(int s, int pic, int screen) {
        if (s <= 0) return 0;
        const int64_t num = 2 * static_cast<int64_t>(s) * pic - screen;
        return static_cast<int>((num + 2 * screen - 1) / (2 * screen));
    }

    // Scales the part `r` of the kept picture into the surface; `out` is the window area.
    bool blit(SDL_Surface* surface, const Rect& r, SDL_Rect& out) {
        const int x1 = std::max(r.x, 0);
        const int y1 = std::max(r.y, 0);
        const int x2 = std::min(r.x + r.w, SCREEN_W);
        const int y2 = std::min(r.y + r.h, SCREEN_H);
        if (x1 >= x2 || y1 >= y2 || pic_w_ <= 0 || pic_h_ <= 0) return false;
        const int dx1 = first_showing(x1, pic_w_, SCREEN_W);
        const int dx2 = first_showing(x2, pic_w_, SCREEN_W);
        const int dy1 = first_showing(y1, pic_h_, SCREEN_H);
        const int dy2 = first_showing(y2, pic_h_, SCREEN_H);
        if (dx1 >= dx2 || dy1 >= dy2) return false;

        const SDL_PixelFormat* fmt = surface->format;
        // The usual window surface holds 0x00RRGGBB words: those rows are copied as they are.
        const bool native = fmt->BytesPerPixel == 4 && fmt->Rmask == 0xFF0000 &&
                            fmt->Gmask == 0xFF00 && fmt->Bmask == 0xFF;
        auto* base = static_cast<uint8_t*>(surface->pixels);
        const int bpp = fmt->BytesPerPixel;
        int last_sy = -1;
        uint8_t* last_row = nullptr;
        for (int dy = dy1; dy < dy2; ++dy) {
            uint8_t* row = base + static_cast<ptrdiff_t>(pic_y_ + dy) * surface->pitch +
                           static_cast<ptrdiff_t>(pic_x_ + dx1) * bpp;
            const int sy = source_of(dy, pic_h_, SCREEN_H);
            if (sy == last_sy) {
                std::memcpy(row, last_row,
                            static_cast<size_t>(dx2 - dx1) * static_cast<size_t>(bpp));
                continue;
            }
            const uint32_t* src = &frame_[static_cast<size_t>(sy) * SCREEN_W];
            if (native && pic_w_ == 2 * SCREEN_W) {
                // The usual 2x picture: each pixel twice, with no column lookup.
                auto* dst = reinterpret_cast<uint32_t*>(row);
                int dx = dx1;
                if (dx & 1) *dst++ = src[dx++ / 2];
                for (; dx + 1 < dx2; dx += 2) {
                    const uint32_t c = src[dx / 2];
                    dst[0] = c;
                    dst[1] = c;
                    dst += 2;
                }
                if (dx < dx2) *dst = src[dx / 2];
            } else if (native) {
                auto* dst = reinterpret_cast<uint32_t*>(row);
                for (int dx = dx1; dx < dx2; ++dx) *dst++ = src[src_col_[static_cast<size_t>(dx)]];
            } else {
                for (int dx = dx1; dx < dx2; ++dx) {
                    const uint32_t c = src[src_col_[static_cast<size_t>(dx)]];
                    const Uint32 pixel =
                        SDL_MapRGB(fmt, static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8),
                                   static_cast<Uint8>(c));
                    std::memcpy(row + static_cast<ptrdiff_t>(dx - dx1) * bpp, &pixel,
                                static_cast<size_t>(bpp));
                }
            }
            last_sy = sy;
            last_row = row;
        }
        out = SDL_Rect{pic_x_ + dx1, pic_y_ + dy1, dx2 - dx1, dy2 - dy1};
        return true;
    }

    // The whole window: black letterbox and the kept picture. False when it did not reach
    // the window.
    bool repaint_all() {
        if (surface_ == nullptr) return false;
        SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
        if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) return false;
        SDL_Rect unused{};
        blit(surface_, Rect{0, 0, SCREEN_W, SCREEN_H}, unused);
        if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
        return SDL_UpdateWindowSurface(window_) == 0;
    }

    SDL_Window* window_ = nullptr;
    bool sdl_up_ = false;
    SDL_Surface* surface_ = nullptr;
    int surface_w_ = 0;
    int surface_h_ = 0;
    int pic_x_ = 0;
    int pic_y_ = 0;
    int pic_w_ = 0;
    int pic_h_ = 0;
    std::vector<int> src_col_;
    std::vector<uint32_t> frame_;
    std::vector<SDL_Rect> update_rects_;
    EventQueue queue_;
    uint64_t lateness_us_[LATENESS_SAMPLES] = {};
    int lateness_count_ = 0;
    int lateness_next_ = 0;
    // Until then delays do not spin: the machine has lately put the waiting thread aside.
    uint64_t busy_until_us_ = 0;
    int x_fd_ = -1;
    int timer_fd_ = -1;
    bool presented_ = false;
    uint64_t last_pump_us_ = 0;
};

}  // namespace

std::unique_ptr<Device> open_host_device() {
    return std::make_unique<WindowDevice>();
}
