// The status line of the playing screen, redrawn from scratch at each placement.
#pragma once

#include <cstdint>

#include "platform/pcint.h"

// The scratch file through which numbers become text.
constexpr const char* SCRATCH_FILE = "kavrin.tmp";

// Counts the shot marks drawn; its value between calls means nothing.
extern Int32 mark_counter;

void draw_status();
