// One whole game, from three lives to none.
#pragma once

#include "platform/pcint.h"

// Returns when the last life is lost, with the game's points in `score`; the quit key
// ends the program from inside.
void play_game(Int32& score);
