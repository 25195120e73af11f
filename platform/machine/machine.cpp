#include "platform/machine/machine.h"

#include <new>

const uint32_t PC_PALETTE[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

Machine g_machine;

}  // namespace

Machine& machine() {
    return g_machine;
}

void machine_state_reset() {
    // Made afresh in place: a 300 KiB machine never sits on the stack, and no second one
    // is kept to copy from.
    g_machine.~Machine();
    new (&g_machine) Machine();
}
