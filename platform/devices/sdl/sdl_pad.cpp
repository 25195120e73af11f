#include "platform/devices/sdl/sdl_pad.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/machine/screen.h"

namespace {

constexpr int DEAD_ZONE = 8000;
constexpr int STICK_STOP = 32767;
// A trigger counts as pressed past half its travel.
constexpr int TRIGGER_PRESSED = 16384;
// The sight moves in steps at least this far apart; a stall of the game longer than the
// last is counted as this long, so the sight never jumps after one.
constexpr uint64_t STEP_US = 10'000;
constexpr uint64_t LONGEST_STEP_US = 50'000;
// The d-pad: a step a press, and while held one every repeat after the first wait; faster
// presses than that make no more steps.
constexpr int DPAD_STEP = 8;
constexpr uint64_t DPAD_FIRST_US = 250'000;
constexpr uint64_t DPAD_REPEAT_US = 40'000;
// The triggers' place among the held bits, after the buttons.
constexpr int TRIGGER_BIT = SDL_CONTROLLER_BUTTON_MAX;
// A key types again only after this long: a pad that sends a thousand presses at once
// (or a button that bounces) fills no keyboard buffer.
constexpr uint64_t KEY_AGAIN_US = 50'000;

uint64_t bit(int n) {
    return uint64_t{1} << n;
}

uint16_t pc_buttons_of(uint64_t held) {
    uint16_t b = 0;
    if ((held & bit(SDL_CONTROLLER_BUTTON_A)) != 0) b |= 1;
    if ((held & (bit(SDL_CONTROLLER_BUTTON_B) | bit(SDL_CONTROLLER_BUTTON_X))) != 0) b |= 2;
    return b;
}

char key_of(int n) {
    switch (n) {
        case SDL_CONTROLLER_BUTTON_START:
            return ' ';
        case SDL_CONTROLLER_BUTTON_BACK:
            return 'q';
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return '1';
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return '2';
        case TRIGGER_BIT + 0:
            return '3';
        case TRIGGER_BIT + 1:
            return '4';
        case SDL_CONTROLLER_BUTTON_Y:
            return '5';
        default:
            return 0;
    }
}

bool is_dpad(int n) {
    return n >= SDL_CONTROLLER_BUTTON_DPAD_UP && n <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
}

}  // namespace

double stick_speed(int value, int extent) {
    const int magnitude = std::min(std::abs(value), STICK_STOP);
    if (magnitude <= DEAD_ZONE) return 0;
    const double f = static_cast<double>(magnitude - DEAD_ZONE) / (STICK_STOP - DEAD_ZONE);
    return (value < 0 ? -1 : 1) * f * f * extent;
}

Pads::~Pads() {
    for (Pad& p : pads_) SDL_GameControllerClose(p.controller);
}

Pads::Pad* Pads::find(SDL_JoystickID id) {
    for (Pad& p : pads_)
        if (p.id == id) return &p;
    return nullptr;
}

void Pads::open(int device_index) {
    SDL_GameController* c = SDL_GameControllerOpen(device_index);
    if (c == nullptr) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
    if (find(id) != nullptr) {
        // Open already (SDL reports the pads there at start as added too).
        SDL_GameControllerClose(c);
        return;
    }
    Pad pad;
    pad.controller = c;
    pad.id = id;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
        if (SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b)) != 0)
            pad.ignored |= bit(b);
    for (int t = 0; t < 2; ++t) {
        const auto axis = static_cast<SDL_GameControllerAxis>(SDL_CONTROLLER_AXIS_TRIGGERLEFT + t);
        if (SDL_GameControllerGetAxis(c, axis) >= TRIGGER_PRESSED)
            pad.ignored |= bit(TRIGGER_BIT + t);
    }
    pads_.push_back(pad);
}

void Pads::close(SDL_JoystickID id) {
    for (auto it = pads_.begin(); it != pads_.end(); ++it) {
        if (it->id != id) continue;
        SDL_GameControllerClose(it->controller);
        pads_.erase(it);
        // What the pad held is let go with it.
        buttons_changed();
        return;
    }
}

void Pads::press(Pad& pad, int n, bool down, uint64_t now_us) {
    if (!down) {
        pad.ignored &= ~bit(n);
        if ((pad.held & bit(n)) == 0) return;
        pad.held &= ~bit(n);
        buttons_changed();
        return;
    }
    if ((pad.ignored & bit(n)) != 0 || (pad.held & bit(n)) != 0) return;
    pad.held |= bit(n);
    if (const char ch = key_of(n); ch != 0 && now_us - pad.typed_us[n] >= KEY_AGAIN_US) {
        pad.typed_us[n] = now_us;
        out_.pad_key(ch);
    }
    // A press steps at once, unless it comes quicker than the repeat.
    if (is_dpad(n) && now_us - dpad_last_us_ >= DPAD_REPEAT_US) dpad_pressed_ = true;
    buttons_changed();
}

void Pads::buttons_changed() {
    uint64_t held = 0;
    for (const Pad& p : pads_) held |= p.held;
    const uint16_t b = pc_buttons_of(held);
    if (b == buttons_) return;
    buttons_ = b;
    out_.pad_buttons(b);
}

bool Pads::take(const SDL_Event& e, uint64_t now_us) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            open(e.cdevice.which);
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            close(e.cdevice.which);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (Pad* p = find(e.cbutton.which);
                p != nullptr && e.cbutton.button < SDL_CONTROLLER_BUTTON_MAX)
                press(*p, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN, now_us);
            return true;
        case SDL_CONTROLLERAXISMOTION:
            if (Pad* p = find(e.caxis.which);
                p != nullptr && e.caxis.axis < SDL_CONTROLLER_AXIS_MAX) {
                p->axis[e.caxis.axis] = e.caxis.value;
                if (e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ||
                    e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
                    press(*p, TRIGGER_BIT + e.caxis.axis - SDL_CONTROLLER_AXIS_TRIGGERLEFT,
                          e.caxis.value >= TRIGGER_PRESSED, now_us);
            }
            return true;
        case SDL_CONTROLLERDEVICEREMAPPED:
        case SDL_CONTROLLERTOUCHPADDOWN:
        case SDL_CONTROLLERTOUCHPADMOTION:
        case SDL_CONTROLLERTOUCHPADUP:
        case SDL_CONTROLLERSENSORUPDATE:
        case SDL_JOYAXISMOTION:
        case SDL_JOYBALLMOTION:
        case SDL_JOYHATMOTION:
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED:
        case SDL_JOYBATTERYUPDATED:
            return true;
        default:
            return false;
    }
}

// The stick of any pad furthest from the middle: two pads never move the sight faster
// than one.
int Pads::axis_value(int axis) const {
    int v = 0;
    for (const Pad& p : pads_)
        if (std::abs(p.axis[axis]) > std::abs(v)) v = p.axis[axis];
    return v;
}

int Pads::dpad_x() const {
    uint64_t held = 0;
    for (const Pad& p : pads_) held |= p.held;
    return ((held & bit(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) != 0 ? 1 : 0) -
           ((held & bit(SDL_CONTROLLER_BUTTON_DPAD_LEFT)) != 0 ? 1 : 0);
}

int Pads::dpad_y() const {
    uint64_t held = 0;
    for (const Pad& p : pads_) held |= p.held;
    return ((held & bit(SDL_CONTROLLER_BUTTON_DPAD_DOWN)) != 0 ? 1 : 0) -
           ((held & bit(SDL_CONTROLLER_BUTTON_DPAD_UP)) != 0 ? 1 : 0);
}

bool Pads::step_due(uint64_t now_us) const {
    if (pads_.empty()) return false;
    const bool stick = stick_speed(axis_value(SDL_CONTROLLER_AXIS_LEFTX), SCREEN_W) != 0 ||
                       stick_speed(axis_value(SDL_CONTROLLER_AXIS_LEFTY), SCREEN_H) != 0;
    if (stick && now_us - last_step_us_ >= STEP_US) return true;
    return dpad_pressed_ || ((dpad_x() != 0 || dpad_y() != 0) && now_us >= dpad_next_us_);
}

void Pads::step(uint64_t now_us, int x, int y) {
    if (pads_.empty()) return;
    // The pointer went elsewhere (the mouse): the sight goes on from there.
    if (x != shown_x_ || y != shown_y_) {
        x_ = x;
        y_ = y;
        shown_x_ = x;
        shown_y_ = y;
    }
    const double sx = stick_speed(axis_value(SDL_CONTROLLER_AXIS_LEFTX), SCREEN_W);
    const double sy = stick_speed(axis_value(SDL_CONTROLLER_AXIS_LEFTY), SCREEN_H);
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
