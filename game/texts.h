// Every text the game shows or prints, in the language the player chose: Czech as the
// game has always been, or English (game.english); and the colours that fewer flashes
// (game.fewer_flashes) change.
#pragma once

#include <cstdint>

struct ScreenTexts {
    const char* title;
    const char* menu_heading;
    const char* menu_levels[5];
    const char* menu_quit;
    // The status line's labels, each as wide as the others so their numbers line up.
    const char* lives;
    const char* hits;
    const char* score;
    const char* box;
    const char* death;
    // The result's score line is before + the points + after.
    const char* scored_before;
    const char* scored_after;
    const char* new_record;
    const char* equal_record;
    const char* not_enough;
    const char* last_record;
    const char* end;
    // Across the picture while the game is paused (the window device draws it).
    const char* paused;
    // On the terminal.
    const char* no_mouse;
    const char* no_graphics;
    const char* logo_file;
    const char* record_file;
};

// The texts of the language game.english chooses.
const ScreenTexts& screen_texts();

// A whole screen's background: the usual colour, or black with fewer flashes.
uint16_t background_colour(uint16_t usual);
// A text's colour: the usual one, or `on_black` with fewer flashes, where the usual one
// would hardly show on the black that its screen then keeps.
uint16_t text_colour(uint16_t usual, uint16_t on_black);
