// The narrow interface between the machine core and whatever shows it: the SDL window
// on the desktop, the page's canvas in the browser, the scripted device in tests. The
// console, graphics and mouse calls reach a device only through the machine core; above
// platform/, only the program's main (which opens the host device) and the tests and
// benchmark (which install theirs) see one.
#pragma once

#include <cstdint>

#include "platform/machine/screen.h"

// One input event, already in PC terms. Pointer positions are in the 640x480 screen
// space (the window's 4:3 picture area mapped onto it and clamped).
struct DeviceEvent {
    enum class Type : uint8_t {
        POINTER,     // x, y: new pointer position
        BUTTONS,     // buttons: new level of all buttons (bit 0 left, 1 right, 2 middle)
        KEY,         // ascii, scan: one key as the PC keyboard buffer holds it (ascii 0 = extended)
        CTRL_BREAK,  // Ctrl+Break pressed
        STOP,        // window closed or the process asked to end
    };
    Type type = Type::POINTER;
    int16_t x = 0;
    int16_t y = 0;
    uint16_t buttons = 0;
    uint8_t ascii = 0;
    uint8_t scan = 0;

    static DeviceEvent pointer(int x, int y) {
        DeviceEvent ev;
        ev.type = Type::POINTER;
        ev.x = static_cast<int16_t>(x);
        ev.y = static_cast<int16_t>(y);
        return ev;
    }
    static DeviceEvent button_level(uint16_t buttons) {
        DeviceEvent ev;
        ev.type = Type::BUTTONS;
        ev.buttons = buttons;
        return ev;
    }
    static DeviceEvent key(uint8_t ascii, uint8_t scan) {
        DeviceEvent ev;
        ev.type = Type::KEY;
        ev.ascii = ascii;
        ev.scan = scan;
        return ev;
    }
    static DeviceEvent ctrl_break() { return of(Type::CTRL_BREAK); }
    static DeviceEvent stop() { return of(Type::STOP); }

   private:
    static DeviceEvent of(Type type) {
        DeviceEvent ev;
        ev.type = type;
        return ev;
    }
};

class Device {
   public:
    virtual ~Device() = default;

    // Called by the mouse driver's reset: true when a real pointing device is there.
    virtual bool pointer_available() = 0;

    // Called by initgraph; false makes graphresult report that graphics could not start.
    virtual bool start_graphics() = 0;

    // Monotonic time in microseconds; never goes back.
    virtual uint64_t now_us() = 0;

    // Time of day in hundredths of a second since midnight; randomize seeds from it.
    virtual uint32_t time_of_day_cs() = 0;

    // Takes one pending input event into `ev` and returns true, or returns false when
    // none is pending. Never blocks.
    virtual bool poll(DeviceEvent& ev) = 0;

    // Returns when an input event is pending or the monotonic clock has reached
    // `deadline_us`, whichever comes first; never before the deadline otherwise, and as
    // close after it as the host allows (delay relies on this for its precision).
    virtual void wait(uint64_t deadline_us) = 0;

    // Like wait, for waits whose deadline needs no precision (a busy-wait loop's sleep, a
    // wait for a key): may end somewhat after the deadline and spends nothing to be exact.
    virtual void wait_coarse(uint64_t deadline_us) { wait(deadline_us); }

    // Like wait_coarse, for a wait that only input can end (a key wait with nothing due to
    // be shown): the deadline bounds the sleep only for a device that watches more than
    // its input meanwhile (the desktop's stop signals). A device whose input is all that
    // can end the wait may sleep until it comes.
    virtual void wait_for_input(uint64_t deadline_us) { wait_coarse(deadline_us); }

    // Shows the composed picture: 640x480 pixels of 0x00RRGGBB. `rects` are the parts
    // that differ from the picture of the last call (count 0 means the whole picture).
    // Returns when the frame is on its way to the screen: the machine times this call to
    // judge how much a frame costs, and presents only where the caller has that time.
    // False when the device could not show the frame (the window surface lost on a
    // resize, a failed update), so that it holds less than the pictures it was given: the
    // machine then sends the next frame whole. A device that repaints itself from its own
    // copy may always answer true. `rgb` is the machine's frame shown, which a device may
    // read again between presents (frame_given_to_device) instead of keeping a copy.
    virtual bool present(const uint32_t* rgb, const Rect* rects, int count) = 0;

    // The size the device shows the picture at (its window's), as a number that changes
    // with it: what a present costs is learned afresh for a new size.
    virtual uint64_t output_size() { return 0; }

    // Told of every delay the game asks for, before it starts (tests record the pacing).
    virtual void note_delay(uint16_t /*ms*/) {}

    // Ends the program with `status`: the host devices end the process, the scripted
    // device throws HaltException. Standard output is flushed first by the caller.
    [[noreturn]] virtual void halt(int status) = 0;
};

// Installs the device that the machine uses from now on (not owned; nullptr for none).
void set_device(Device* device);
// The device installed; a call with none ends the program with a line naming set_device.
Device& device();
// The device installed, or nullptr: for the waits that also run without one.
Device* device_if_any();

// The frame the machine last gave the device: the whole picture as its presents built it,
// for a device that repaints itself (after an expose or a resize) without a copy of its
// own. nullptr while it holds no picture the device was given whole: before the first
// frame after power-on, and from a lost frame until the whole picture has gone out again.
const uint32_t* frame_given_to_device();
