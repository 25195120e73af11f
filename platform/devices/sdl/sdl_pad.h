// Game pads through SDL's game controller API, as a second mouse and a few keys: the left
// stick and the d-pad move the sight, A is the left button, B and X the right one, Start
// is a space, Back a "q", and the shoulder buttons, the triggers and Y the menu's levels
// 1 to 5 (LB, RB, LT, RT, Y). Pads come and go while the game runs.
#pragma once

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_gamecontroller.h>

#include <cstdint>
#include <vector>

// The sight's speed along one axis for a stick at `value` (SDL's -32768..32767), in screen
// pixels a second: nothing inside the dead zone, growing as the square of the deflection
// beyond it, `extent` (a full stroke crosses the screen in a second) at the stop.
double stick_speed(int value, int extent);

// What the pads do, in the PC's terms.
class PadOutput {
   public:
    // The pointer's new place on the 640x480 screen.
    virtual void pad_pointer(int x, int y) = 0;
    // The level of the pads' buttons (bit 0 left, 1 right).
    virtual void pad_buttons(uint16_t buttons) = 0;
    // A key typed: its character.
    virtual void pad_key(char ch) = 0;

   protected:
    ~PadOutput() = default;
};

class Pads {
   public:
    explicit Pads(PadOutput& out) : out_(out) {}
    ~Pads();
    Pads(const Pads&) = delete;
    Pads& operator=(const Pads&) = delete;

    bool any_open() const { return !pads_.empty(); }
    // Takes one SDL event if it is a game controller's; false for any other.
    bool take(const SDL_Event& e, uint64_t now_us);
    // Moves the sight for the time since its last step, from (x, y) where the pointer is.
    void step(uint64_t now_us, int x, int y);
    // Whether a stick or a held d-pad would move the sight by now.
    bool step_due(uint64_t now_us) const;

   private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
        int16_t axis[SDL_CONTROLLER_AXIS_MAX] = {};
        // Buttons (and triggers, after the buttons) held when the pad came: not taken as
        // pressed until let go once.
        uint64_t ignored = 0;
        uint64_t held = 0;
        // When each button (and trigger) last typed its key.
        uint64_t typed_us[SDL_CONTROLLER_BUTTON_MAX + 2] = {};
    };
    void open(int device_index);
    void close(SDL_JoystickID id);
    Pad* find(SDL_JoystickID id);
    void press(Pad& pad, int bit, bool down, uint64_t now_us);
    void buttons_changed();
    int dpad_x() const;
    int dpad_y() const;
    int axis_value(int axis) const;

    PadOutput& out_;
    std::vector<Pad> pads_;
    uint16_t buttons_ = 0;
    // The sight's place with its fraction of a pixel, and when it last moved.
    double x_ = 0;
    double y_ = 0;
    int shown_x_ = -1;
    int shown_y_ = -1;
    uint64_t last_step_us_ = 0;
    // The d-pad: a press not yet stepped, the last step, and when a held one steps again.
    bool dpad_pressed_ = false;
    uint64_t dpad_last_us_ = 0;
    uint64_t dpad_next_us_ = 0;
};
