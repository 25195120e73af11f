// The built-in 8x8 font: all 256 characters of code page 437, one byte a row, row 0 at
// the top, bit 7 the leftmost pixel. Shared by graphics text and the text console.
#pragma once

#include <cstdint>

extern const uint8_t FONT_8X8[256][8];
