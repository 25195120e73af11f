// The PC mouse driver interface: one call with the function number in ax and the other
// inputs and outputs in the registers, as the published interface defines them.
// Implemented:
//   0  reset: ax := FFFFh when a mouse is there, else 0; bx := number of buttons;
//      the cursor is hidden and the default arrow set; the position stays the host pointer's
//   1  show cursor (the hide counter goes up towards 0; the cursor shows at 0)
//   2  hide cursor
//   3  status: bx := buttons (bit 0 left, 1 right, 2 middle), cx := x, dx := y
//   9  graphics cursor: bx := hot spot column, cx := hot spot row, shape = 32 words
//      (16 screen mask, 16 cursor mask)
#pragma once

#include <cstdint>

struct MouseRegs {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    const uint16_t* shape = nullptr;  // es:dx for function 9
};

void mouse_driver(MouseRegs& regs);
