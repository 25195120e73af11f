#include "platform/devices/sdl/sdl_events.h"

#include <SDL2/SDL.h>
#include <poll.h>

#include "platform/devices/pc_keys.h"
#include "platform/devices/sdl/sdl_keys.h"
#include "platform/machine/host_clock.h"

// After our own headers: Xlib defines macros that clash with names of ours.
#include <SDL2/SDL_syswm.h>

namespace {

// No mouse reports faster than this: queries in a row reuse the last look at the window
// system (a pump costs several microseconds, and the game asks a dozen times a cycle).
constexpr uint64_t PUMP_REUSE_US = 250;
// A look at an X connection that has sent nothing is one read; a pump is several, and SDL's
// upkeep. On a busy machine a thread that works more between its sleeps wakes later, and
// every delay looks at least once. SDL's own upkeep (a focus change it holds back, its
// input method's text, the screen saver) still gets a pump this often, at the start of a
// long enough sleep: there it costs the game nothing, where between two delays it would
// make the game's cycle that much longer.
constexpr uint64_t SDL_UPKEEP_US = 50000;
// The pads are read at most this often: SDL's update of them is its own work.
constexpr uint64_t PAD_LOOK_US = 2000;
// SDL's pumps leave the pads alone (they would make every look at the window system
// dearer); a pad plugged in or out is looked for this often, in the upkeep.
constexpr uint64_t PAD_PLUG_LOOK_US = 500'000;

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

}  // namespace

bool SdlEvents::poll(DeviceEvent& ev) {
    if (queue_.empty()) pump();
    return queue_.pop(ev);
}

bool SdlEvents::upkeep() {
    const uint64_t now = host_now_us();
    if (now - last_plug_look_us_ >= PAD_PLUG_LOOK_US && SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0) {
        last_plug_look_us_ = now;
        SDL_GameControllerUpdate();
    }
    if (display_ == nullptr || now - last_pump_us_ < SDL_UPKEEP_US) return sdl_holds_events();
    look_at_window_system();
    return sdl_holds_events();
}

void SdlEvents::connection_quiet() {
    if (display_ != nullptr && XNextRequest(display_) == look_request_)
        last_look_us_ = host_now_us();
}

// The pads' news taken into SDL's queue, unless that was a moment ago; true when there
// is some, or the sight is due to move.
bool SdlEvents::pads_have_input() {
    if (!pads_.any_open()) return false;
    const uint64_t now = host_now_us();
    if (now - last_pad_look_us_ >= PAD_LOOK_US) {
        last_pad_look_us_ = now;
        SDL_GameControllerUpdate();
    }
    return sdl_holds_events() || pads_.step_due(now);
}

bool SdlEvents::input_pending(bool before_sleep) {
    if (!queue_.empty() || sdl_holds_events() || pads_have_input()) return true;
    if (display_ == nullptr) {
        look_at_window_system();
        return sdl_holds_events();
    }
    // The last look left nothing in Xlib's queues, and only a request (its reply, its
    // flush) reads the connection outside a look: with none since, what came after it
    // waits on the connection, where the sleep sees it.
    if (before_sleep && XNextRequest(display_) == look_request_) return false;
    if (!window_system_sent()) return false;
    look_at_window_system();
    return sdl_holds_events();
}

// Whether the window system has sent anything, at the cost of a glance at the connection
// while the last look still holds, else of Xlib's reads (and a flush of what we have to
// send); what it sent stays for a pump to take in.
bool SdlEvents::window_system_sent() {
    const unsigned long next = XNextRequest(display_);
    last_look_us_ = host_now_us();
    if (next == look_request_) {
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        if (::poll(&connection, 1, 0) == 0) return false;
    }
    look_request_ = next;
    return XPending(display_) > 0;
}

bool SdlEvents::sdl_holds_events() {
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

// Has SDL read in what the window system has sent, and notes when.
void SdlEvents::look_at_window_system() {
    if (display_ != nullptr) look_request_ = XNextRequest(display_);
    SDL_PumpEvents();
    last_look_us_ = host_now_us();
    last_pump_us_ = last_look_us_;
}

// Translates the events SDL holds into the queue, looking at the window system first
// unless that was a moment ago; a pump only when it has sent something (SDL's upkeep
// waits for the next sleep).
void SdlEvents::pump() {
    const uint64_t now = host_now_us();
    if (now - last_look_us_ >= PUMP_REUSE_US && (display_ == nullptr || window_system_sent()))
        look_at_window_system();
    pads_have_input();
    // What SDL already holds (a wait may have read it in) is taken in every time.
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        if (pads_.take(e, now)) continue;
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
                mouse_buttons_ =
                    static_cast<uint16_t>(mouse_buttons_ | button_bit(e.button.button));
                push_buttons();
                break;
            case SDL_MOUSEBUTTONUP:
                mouse_buttons_ =
                    static_cast<uint16_t>(mouse_buttons_ & ~button_bit(e.button.button));
                push_buttons();
                break;
            case SDL_KEYDOWN:
                key_down(e.key);
                break;
            case SDL_TEXTINPUT:
                text_without_key(e.text);
                break;
            case SDL_SYSWMEVENT:
                if (e.syswm.msg == nullptr || e.syswm.msg->subsystem != SDL_SYSWM_X11) break;
                if (e.syswm.msg->msg.x11.event.type == ConfigureNotify) {
                    const XConfigureEvent& c = e.syswm.msg->msg.x11.event.xconfigure;
                    window_.configured(c.window, c.width, c.height);
                } else if (e.syswm.msg->msg.x11.event.type == ButtonRelease) {
                    // SDL drops the release of a button pressed outside the window. X numbers
                    // the three buttons as SDL does.
                    const unsigned x_button = e.syswm.msg->msg.x11.event.xbutton.button;
                    if (x_button <= SDL_BUTTON_RIGHT)
                        queue_.push_buttons(static_cast<uint16_t>(
                            queue_.buttons() & ~button_bit(static_cast<Uint8>(x_button))));
                }
                break;
            default:
                break;
        }
    }
    pads_.step(host_now_us(), pointer_x_, pointer_y_);
}

void SdlEvents::window_event(const SDL_WindowEvent& w) {
    switch (w.event) {
        case SDL_WINDOWEVENT_CLOSE:
            queue_.push_stop();
            break;
        case SDL_WINDOWEVENT_ENTER: {
            // The pointer may come back with other buttons held than it left with.
            int x = 0;
            int y = 0;
            SDL_GetMouseState(&x, &y);
            push_pointer(x, y);
            // SDL's own state knows only presses made in the window: the window system's.
            const Uint32 held = SDL_GetGlobalMouseState(nullptr, nullptr);
            uint16_t buttons = 0;
            if (held & SDL_BUTTON_LMASK) buttons |= 1;
            if (held & SDL_BUTTON_RMASK) buttons |= 2;
            if (held & SDL_BUTTON_MMASK) buttons |= 4;
            mouse_buttons_ = buttons;
            push_buttons();
            break;
        }
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            window_.reshow();
            break;
        default:
            break;
    }
}

void SdlEvents::key_down(const SDL_KeyboardEvent& k) {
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
        if (k.repeat == 0) window_.toggle_fullscreen();
        return;
    }
    if (is_screenshot_key(press)) {
        if (k.repeat == 0) window_.screenshot();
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
void SdlEvents::text_without_key(const SDL_TextInputEvent& t) {
    for (const char32_t ch : text_chars(t.text)) {
        PcKey pc;
        if (translate_char(ch, pc)) queue_.push_key(pc);
    }
}

void SdlEvents::push_pointer(int wx, int wy) {
    ScreenPoint at;
    if (window_.screen_point(wx, wy, at)) pad_pointer(at.x, at.y);
}

void SdlEvents::push_buttons() {
    queue_.push_buttons(static_cast<uint16_t>(mouse_buttons_ | pad_buttons_));
}

void SdlEvents::pad_pointer(int x, int y) {
    pointer_x_ = x;
    pointer_y_ = y;
    queue_.push_pointer(x, y);
}

void SdlEvents::pad_buttons(uint16_t buttons) {
    pad_buttons_ = buttons;
    push_buttons();
}

void SdlEvents::pad_key(char ch) {
    PcKey pc;
    if (translate_char(static_cast<unsigned char>(ch), pc)) queue_.push_key(pc);
}
