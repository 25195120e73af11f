// The text-mode logo screen and its file "logo.dat".
#pragma once

#include <cstdint>

extern uint8_t logo_cells[20];
extern uint8_t logo_index;

void show_logo();
void read_logo(uint8_t (&cells)[20]);
