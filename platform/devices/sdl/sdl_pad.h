// Game pads through SDL's game controller API: the controllers opened and closed as they
// come and go while the game runs, and their events read into the pads' sight
// (pad_sight.h), which decides what they do.
#pragma once

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_gamecontroller.h>

#include <cstdint>
#include <vector>

#include "platform/devices/pad_sight.h"

class Pads {
   public:
    explicit Pads(PadOutput& out) : sight_(out) {}
    ~Pads();
    Pads(const Pads&) = delete;
    Pads& operator=(const Pads&) = delete;

    bool any_open() const { return !controllers_.empty(); }
    // Takes one SDL event if it is a game controller's; false for any other.
    bool take(const SDL_Event& e, uint64_t now_us);
    // Moves the sight for the time since its last step, from (x, y) where the pointer is.
    void step(uint64_t now_us, int x, int y) { sight_.step(now_us, x, y); }
    // Whether a stick or a held d-pad would move the sight by now.
    bool step_due(uint64_t now_us) const { return sight_.step_due(now_us); }

   private:
    struct Controller {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
    };
    void open(int device_index);
    void close(SDL_JoystickID id);
    bool is_open(SDL_JoystickID id) const;

    PadSight sight_;
    std::vector<Controller> controllers_;
};
