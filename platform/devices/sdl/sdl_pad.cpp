/*
 * Keeps the list of open controllers and turns SDL's controller events into calls on the sight.
 * Events enter through take(), which opens or closes a pad on device events and passes button,
 * left stick and trigger changes on under the pad's instance ID. That ID ties an entry in
 * controllers_ to what the sight knows of the pad, so open() and close() change both together.
 * SDL's own button numbers go no further than pad_button().
 */
#include "platform/devices/sdl/sdl_pad.h"

#include <SDL2/SDL.h>

namespace {

// A trigger counts as pressed past half its travel.
constexpr int TRIGGER_PRESSED = 16384;

// SDL's button as the pads' sight names it; -1 for one that does nothing.
int pad_button(int sdl_button) {
    switch (sdl_button) {
        case SDL_CONTROLLER_BUTTON_A:
            return PAD_A;
        case SDL_CONTROLLER_BUTTON_B:
            return PAD_B;
        case SDL_CONTROLLER_BUTTON_X:
            return PAD_X;
        case SDL_CONTROLLER_BUTTON_Y:
            return PAD_Y;
        case SDL_CONTROLLER_BUTTON_BACK:
            return PAD_BACK;
        case SDL_CONTROLLER_BUTTON_START:
            return PAD_START;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return PAD_LB;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return PAD_RB;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return PAD_UP;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return PAD_DOWN;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return PAD_LEFT;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return PAD_RIGHT;
        default:
            return -1;
    }
}

}  // namespace

Pads::~Pads() {
    for (Controller& c : controllers_) SDL_GameControllerClose(c.controller);
}

bool Pads::is_open(SDL_JoystickID id) const {
    for (const Controller& c : controllers_)
        if (c.id == id) return true;
    return false;
}

void Pads::open(int device_index) {
    SDL_GameController* c = SDL_GameControllerOpen(device_index);
    // A pad that cannot be opened is passed over: neither the list nor the sight hears of it.
    if (c == nullptr) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
    // SDL gives the same handle for a pad opened twice and counts the opens, so the close here
    // drops only the extra one and the handle in controllers_ stays valid.
    if (is_open(id)) {
        // Open already (SDL reports the pads there at start as added too).
        SDL_GameControllerClose(c);
        return;
    }
    // What is already down as the pad arrives, one bit for each PAD_ number. Buttons mapped to -1
    // must be left out, as a shift by a negative count is undefined.
    uint32_t held = 0;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
        if (const int n = pad_button(b);
            n >= 0 && SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b)) != 0)
            held |= uint32_t{1} << n;
    if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) >= TRIGGER_PRESSED)
        held |= uint32_t{1} << PAD_LT;
    if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) >= TRIGGER_PRESSED)
        held |= uint32_t{1} << PAD_RT;
    controllers_.push_back({c, id});
    sight_.arrive(id, held);
}

// An ID that is not in the list, such as that of a pad that failed to open, changes nothing.
void Pads::close(SDL_JoystickID id) {
    for (auto it = controllers_.begin(); it != controllers_.end(); ++it) {
        if (it->id != id) continue;
        SDL_GameControllerClose(it->controller);
        controllers_.erase(it);
        sight_.leave(id);
        // The erase invalidated the iterator, so the loop must not go on.
        return;
    }
}

bool Pads::take(const SDL_Event& e, uint64_t now_us) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            // Here `which` is a device index, while in the other controller events it is the
            // instance ID.
            open(e.cdevice.which);
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            close(e.cdevice.which);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            sight_.press(e.cbutton.which, pad_button(e.cbutton.button),
                         e.type == SDL_CONTROLLERBUTTONDOWN, now_us);
            return true;
        case SDL_CONTROLLERAXISMOTION:
            switch (e.caxis.axis) {
                case SDL_CONTROLLER_AXIS_LEFTX:
                    sight_.stick(e.caxis.which, PAD_STICK_X, e.caxis.value);
                    break;
                case SDL_CONTROLLER_AXIS_LEFTY:
                    sight_.stick(e.caxis.which, PAD_STICK_Y, e.caxis.value);
                    break;
                case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
                    // Triggers are axes to SDL but buttons to the sight: a value of 16383 is sent
                    // as released, 16384 as pressed.
                    sight_.press(e.caxis.which, PAD_LT, e.caxis.value >= TRIGGER_PRESSED, now_us);
                    break;
                case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
                    sight_.press(e.caxis.which, PAD_RT, e.caxis.value >= TRIGGER_PRESSED, now_us);
                    break;
                default:
                    break;
            }
            return true;
        // Taken without effect, so that the caller does not see them as events of another kind.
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
