#include "platform/devices/pad_sight.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/machine/screen.h"

namespace {

constexpr int DEAD_ZONE = 8000;
// The sight moves in steps at least this far apart; a stall of the game longer than the
// last is counted as this long, so the sight never jumps after one.
constexpr uint64_t STEP_US = 10'000;
constexpr uint64_t LONGEST_STEP_US = 50'000;
// The d-pad: a step a press, and while held one every repeat after the first wait; faster
// presses than that make no more steps.
constexpr int DPAD_STEP = 8;
constexpr uint64_t DPAD_FIRST_US = 250'000;
constexpr uint64_t DPAD_REPEAT_US = 40'000;
// A key types again only after this long: a pad that sends a thousand presses at once
// (or a button that bounces) fills no keyboard buffer.
constexpr uint64_t KEY_AGAIN_US = 50'000;

uint32_t bit(int n) {
    return uint32_t{1} << n;
}

uint16_t pc_buttons_of(uint32_t held) {
    uint16_t b = 0;
    if ((held & bit(PAD_A)) != 0) b |= 1;
    if ((held & (bit(PAD_B) | bit(PAD_X))) != 0) b |= 2;
    return b;
}

char key_of(int button) {
    switch (button) {
        case PAD_START:
            return ' ';
        case PAD_BACK:
            return 'q';
        case PAD_LB:
            return '1';
        case PAD_RB:
            return '2';
        case PAD_LT:
            return '3';
        case PAD_RT:
            return '4';
        case PAD_Y:
            return '5';
        default:
            return 0;
    }
}

bool is_dpad(int button) {
    return button >= PAD_UP && button <= PAD_RIGHT;
}

}  // namespace

double stick_speed(int value, int extent) {
    const int magnitude = std::min(std::abs(value), PAD_AXIS_STOP);
    if (magnitude <= DEAD_ZONE) return 0;
    const double f = static_cast<double>(magnitude - DEAD_ZONE) / (PAD_AXIS_STOP - DEAD_ZONE);
    return (value < 0 ? -1 : 1) * f * f * extent;
}

PadSight::Pad* PadSight::find(int id) {
    for (Pad& p : pads_)
        if (p.id == id) return &p;
    return nullptr;
}

void PadSight::arrive(int id, uint32_t held) {
    if (find(id) != nullptr) return;
    Pad pad;
    pad.id = id;
    pad.ignored = held & (bit(PAD_BUTTONS) - 1);
    pads_.push_back(pad);
}

void PadSight::leave(int id) {
    for (auto it = pads_.begin(); it != pads_.end(); ++it) {
        if (it->id != id) continue;
        pads_.erase(it);
        buttons_changed();
        return;
    }
}

void PadSight::press(int id, int button, bool down, uint64_t now_us) {
    Pad* pad = find(id);
    if (pad == nullptr || button < 0 || button >= PAD_BUTTONS) return;
    const uint32_t b = bit(button);
    if (!down) {
        pad->ignored &= ~b;
        if ((pad->held & b) == 0) return;
        pad->held &= ~b;
        buttons_changed();
        return;
    }
    if ((pad->ignored & b) != 0 || (pad->held & b) != 0) return;
    pad->held |= b;
    if (const char ch = key_of(button); ch != 0 && now_us - pad->typed_us[button] >= KEY_AGAIN_US) {
        pad->typed_us[button] = now_us;
        out_.pad_key(ch);
    }
    // A press steps at once, unless it comes quicker than the repeat.
    if (is_dpad(button) && now_us - dpad_last_us_ >= DPAD_REPEAT_US) dpad_pressed_ = true;
    buttons_changed();
}

void PadSight::hold(int id, uint32_t held, uint64_t now_us) {
    const Pad* pad = find(id);
    if (pad == nullptr) return;
    const uint32_t was = pad->held | pad->ignored;
    for (int button = 0; button < PAD_BUTTONS; ++button)
        if (((was ^ held) & bit(button)) != 0) press(id, button, (held & bit(button)) != 0, now_us);
}

void PadSight::stick(int id, int axis, int value) {
    Pad* pad = find(id);
    if (pad == nullptr || axis < 0 || axis >= PAD_AXES) return;
    pad->axis[axis] = std::clamp(value, -PAD_AXIS_STOP - 1, PAD_AXIS_STOP);
}

uint32_t PadSight::all_held() const {
    uint32_t held = 0;
    for (const Pad& p : pads_) held |= p.held;
    return held;
}

void PadSight::buttons_changed() {
    const uint16_t b = pc_buttons_of(all_held());
    if (b == buttons_) return;
    buttons_ = b;
    out_.pad_buttons(b);
}

// The stick of any pad furthest from the middle: two pads never move the sight faster
// than one.
int PadSight::axis_value(int axis) const {
    int v = 0;
    for (const Pad& p : pads_)
        if (std::abs(p.axis[axis]) > std::abs(v)) v = p.axis[axis];
    return v;
}

int PadSight::dpad_x() const {
    const uint32_t held = all_held();
    return ((held & bit(PAD_RIGHT)) != 0 ? 1 : 0) - ((held & bit(PAD_LEFT)) != 0 ? 1 : 0);
}

int PadSight::dpad_y() const {
    const uint32_t held = all_held();
    return ((held & bit(PAD_DOWN)) != 0 ? 1 : 0) - ((held & bit(PAD_UP)) != 0 ? 1 : 0);
}

bool PadSight::step_due(uint64_t now_us) const {
    if (pads_.empty()) return false;
    const bool stick = stick_speed(axis_value(PAD_STICK_X), SCREEN_W) != 0 ||
                       stick_speed(axis_value(PAD_STICK_Y), SCREEN_H) != 0;
    if (stick && now_us - last_step_us_ >= STEP_US) return true;
    return dpad_pressed_ || ((dpad_x() != 0 || dpad_y() != 0) && now_us >= dpad_next_us_);
}

void PadSight::step(uint64_t now_us, int x, int y) {
    if (pads_.empty()) return;
    // The pointer went elsewhere (the mouse): the sight goes on from there.
    if (x != shown_x_ || y != shown_y_) {
        x_ = x;
        y_ = y;
        shown_x_ = x;
        shown_y_ = y;
    }
    const double sx = stick_speed(axis_value(PAD_STICK_X), SCREEN_W);
    const double sy = stick_speed(axis_value(PAD_STICK_Y), SCREEN_H);
    const bool dpad_held = dpad_x() != 0 || dpad_y() != 0;
    const bool dpad_step = dpad_pressed_ || (dpad_held && now_us >= dpad_next_us_);
    if (sx == 0 && sy == 0) {
        // The stick at rest: its time starts afresh when it moves.
        last_step_us_ = now_us;
        if (!dpad_step) return;
    } else if (now_us - last_step_us_ < STEP_US && !dpad_step) {
        return;
    }
    const uint64_t dt = std::min(now_us - last_step_us_, LONGEST_STEP_US);
    last_step_us_ = now_us;
    x_ += sx * static_cast<double>(dt) / 1e6;
    y_ += sy * static_cast<double>(dt) / 1e6;
    // The d-pad steps along an axis the stick leaves alone.
    if (dpad_step) {
        if (sx == 0) x_ += dpad_x() * DPAD_STEP;
        if (sy == 0) y_ += dpad_y() * DPAD_STEP;
        dpad_next_us_ = now_us + (dpad_pressed_ ? DPAD_FIRST_US : DPAD_REPEAT_US);
        dpad_last_us_ = now_us;
        dpad_pressed_ = false;
    }
    x_ = std::clamp(x_, 0.0, static_cast<double>(SCREEN_W - 1));
    y_ = std::clamp(y_, 0.0, static_cast<double>(SCREEN_H - 1));
    const int nx = static_cast<int>(std::lround(x_));
    const int ny = static_cast<int>(std::lround(y_));
    if (nx == shown_x_ && ny == shown_y_) return;
    shown_x_ = nx;
    shown_y_ = ny;
    out_.pad_pointer(nx, ny);
}
