// The program-wide state of the game, zero when the program starts.
#pragma once

#include <cstdint>

#include "platform/pcint.h"

struct GameState {
    Int32 lives;
    Int32 hits;
    Int32 ammo;
    Int32 score;
    Int32 record;
    uint8_t difficulty;  // pacing factor: 10, 8, 6, 4 or 1 for the menu levels 1 to 5
    uint8_t key;         // the last key read
    // As the player set them at start-up (main); both off, the game as it always was.
    bool english;        // every text in English
    bool fewer_flashes;  // no bright colour over the whole screen
};

extern GameState game;

// Program start for tests that run several programs in one process: every
// program-wide variable of the game back to zero.
void reset_program_state();
