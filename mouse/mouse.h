// The game's only access to the pointing device: seven thin operations over the PC mouse
// driver, each exactly one driver call, with no state and no caching, and the six
// cursor shapes.
#pragma once

#include <cstdint>

// A graphics cursor as the driver takes it: 32 little-endian words, the screen mask for
// rows 0-15 and then the cursor mask for rows 0-15; bit 15 is the leftmost column.
struct CursorShape {
    uint16_t screen_mask[16];
    uint16_t cursor_mask[16];
};
static_assert(sizeof(CursorShape) == 64);

extern const CursorShape CURSOR_SIGHT;         // hot spot (7, 7)
extern const CursorShape CURSOR_XOR_ARROW;     // hot spot (0, 0)
extern const CursorShape CURSOR_ARROW;         // hot spot (0, 0)
extern const CursorShape CURSOR_HOLLOW_ARROW;  // hot spot (0, 0)
extern const CursorShape CURSOR_OVER_MAN;      // hot spot (7, 7)
extern const CursorShape CURSOR_OVER_BOX;      // hot spot (8, 8)

// Driver function 0. True exactly when the driver answers FFFFh; the button count is
// stored in every case.
bool mouse_reset(uint16_t& button_count);
// Driver function 1 (true) or 2 (false).
void mouse_show(bool visible);
// Driver function 3.
void mouse_state(uint16_t& buttons, uint16_t& x, uint16_t& y);
// One mouse_state call each.
uint16_t mouse_x();
uint16_t mouse_y();
uint16_t mouse_buttons();
// Driver function 9.
void mouse_set_cursor(int16_t hot_x, int16_t hot_y, const CursorShape& shape);
