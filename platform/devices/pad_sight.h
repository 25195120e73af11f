// Game pads as a second mouse and a few keys, whichever way the host reads them: the left
// stick and the d-pad move the sight, A is the left button, B and X the right one, Start
// is a space, Back a "q", and the shoulder buttons, the triggers and Y the menu's levels
// 1 to 5 (LB, RB, LT, RT, Y). The host says which pads there are and what they hold, as
// events or as states; this decides what the PC sees, the same on every host.
#pragma once

#include <cstdint>
#include <vector>

// A pad's buttons as the standard layout names them (SDL's game controllers and the
// browser's standard mapping alike), as bit numbers of a held state.
enum PadButton : int {
    PAD_A,
    PAD_B,
    PAD_X,
    PAD_Y,
    PAD_BACK,
    PAD_START,
    PAD_LB,
    PAD_RB,
    PAD_LT,
    PAD_RT,
    PAD_UP,
    PAD_DOWN,
    PAD_LEFT,
    PAD_RIGHT,
    PAD_BUTTONS
};

// The left stick's axes.
enum PadAxis : int { PAD_STICK_X, PAD_STICK_Y, PAD_AXES };

// A stick's axis runs from -32768 to PAD_AXIS_STOP (SDL's range; a host with another
// scales to it).
constexpr int PAD_AXIS_STOP = 32767;

// The sight's speed along one axis for a stick at `value`, in screen pixels a second:
// nothing inside the dead zone, growing as the square of the deflection beyond it,
// `extent` (a full stroke crosses the screen in a second) at the stop.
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

class PadSight {
   public:
    explicit PadSight(PadOutput& out) : out_(out) {}

    bool any() const { return !pads_.empty(); }
    // Pad `id` came, holding `held` (bits of PadButton): those count as pressed only once
    // let go. A pad that is there already stays as it is.
    void arrive(int id, uint32_t held);
    // Pad `id` went: what it held is let go with it.
    void leave(int id);
    // One button of pad `id` pressed or let go.
    void press(int id, int button, bool down, uint64_t now_us);
    // Every button of pad `id` at once, for a host that reads states: each change taken
    // as its press or release.
    void hold(int id, uint32_t held, uint64_t now_us);
    // One axis of pad `id`'s left stick.
    void stick(int id, int axis, int value);
    // Moves the sight for the time since its last step, from (x, y) where the pointer is.
    void step(uint64_t now_us, int x, int y);
    // Whether a stick or a held d-pad would move the sight by now.
    bool step_due(uint64_t now_us) const;

   private:
    struct Pad {
        int id = -1;
        int axis[PAD_AXES] = {};
        // Buttons held when the pad came: not taken as pressed until let go once.
        uint32_t ignored = 0;
        uint32_t held = 0;
        // When each button last typed its key.
        uint64_t typed_us[PAD_BUTTONS] = {};
    };
    Pad* find(int id);
    void buttons_changed();
    uint32_t all_held() const;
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
