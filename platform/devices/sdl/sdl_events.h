// SDL's events in the PC's terms: pointer positions on the screen, button levels, keys,
// Ctrl+Break and the window's close, into the one EventQueue. What concerns the window
// itself (its size, fullscreen) goes back to the window.
#pragma once

#include <SDL2/SDL_events.h>

#include <cstdint>

#include "platform/devices/event_queue.h"
#include "platform/devices/sdl/letterbox.h"
#include "platform/devices/sdl/sdl_pad.h"
#include "platform/machine/device.h"

// Xlib's connection, named as Xlib names it: its macros clash with names of ours.
struct _XDisplay;

// What the events need of the window they come from.
class EventWindow {
   public:
    // It changed size or was uncovered: the picture is laid out anew and repainted.
    virtual void reshow() = 0;
    // The window system says that the window `window` is now w x h.
    virtual void configured(unsigned long window, int w, int h) = 0;
    // The player pressed the fullscreen toggle.
    virtual void toggle_fullscreen() = 0;
    // The screen pixel under window point (wx, wy); false while the picture has no place
    // in the window.
    virtual bool screen_point(int wx, int wy, ScreenPoint& at) = 0;
    // The player pressed the screenshot key.
    virtual void screenshot() = 0;

   protected:
    ~EventWindow() = default;
};

class SdlEvents : private PadOutput {
   public:
    explicit SdlEvents(EventWindow& window) : window_(window) {}

    // Takes one translated event; translates what SDL holds first when none is left.
    bool poll(DeviceEvent& ev);
    // The window system's connection, where it is X: looks at it then cost a read only,
    // until it has sent something.
    void watch(_XDisplay* display) { display_ = display; }

    // True when input waits, in the queue or in SDL after a fresh look at the window system.
    // `before_sleep`: the caller sleeps on the connection next, which wakes for whatever it
    // sends later, so a look that nothing could have undone since still holds.
    bool input_pending(bool before_sleep = false);
    // SDL's own upkeep, which it does in a pump: due every so often while the window system
    // sends nothing. True when the pump found input.
    bool upkeep();
    // A sleep on the connection saw nothing come: it counts as a look, while no request
    // since the last one can have read anything in.
    void connection_quiet();
    // Whether a game pad is open: its input comes from no connection a sleep can watch, so
    // the waits look at the pads every so often.
    bool pads_open() const { return pads_.any_open(); }

   private:
    void look_at_window_system();
    bool window_system_sent();
    static bool sdl_holds_events();
    void pump();
    void window_event(const SDL_WindowEvent& w);
    void key_down(const SDL_KeyboardEvent& k);
    void text_without_key(const SDL_TextInputEvent& t);
    void push_pointer(int wx, int wy);
    void push_buttons();
    bool pads_have_input();
    void pad_pointer(int x, int y) override;
    void pad_buttons(uint16_t buttons) override;
    void pad_key(char ch) override;

    EventWindow& window_;
    EventQueue queue_;
    _XDisplay* display_ = nullptr;
    uint64_t last_look_us_ = 0;
    uint64_t last_pump_us_ = 0;
    // Xlib's number for the next request when the last look began: a request since may
    // have read events in along with its reply, where no sleep on the connection sees them.
    unsigned long look_request_ = 0;
    // The mouse's buttons and the pads', pushed as one level; where the pointer was put
    // last, by either.
    uint16_t mouse_buttons_ = 0;
    uint16_t pad_buttons_ = 0;
    int pointer_x_ = 0;
    int pointer_y_ = 0;
    Pads pads_{*this};
    uint64_t last_pad_look_us_ = 0;
    uint64_t last_plug_look_us_ = 0;
};
