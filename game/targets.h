// The targets: placement at random, the pictures, and the hit zones.
#pragma once

#include <cstdint>

enum TargetKind : uint8_t { TARGET_BOX = 0, TARGET_MAN = 1 };

// Inclusive bounds.
struct Zone {
    uint16_t left;
    uint16_t right;
    uint16_t top;
    uint16_t bottom;
};

void place_man(uint16_t& x, uint16_t& y, uint8_t& stay_limit);
void place_box(uint16_t& x, uint16_t& y, uint8_t& stay_limit);
void draw_man(uint16_t x, uint16_t y);
void draw_box(uint16_t x, uint16_t y);
Zone man_zone(uint16_t x, uint16_t y);
Zone box_zone(uint16_t x, uint16_t y);
// Fresh pointer queries for each bound, stopping at the first that fails.
bool pointer_in_zone(const Zone& zone);
