// The targets: where a man or an ammunition box stands, how long it stays, what it
// looks like, and the rectangle in which the pointer hits it.
#include "game/targets.h"

#include "game/texts.h"
#include "mouse/mouse.h"
#include "platform/console.h"
#include "platform/graphics.h"

namespace {

constexpr uint8_t MAN_BASE_STAY = 55;
constexpr uint16_t MAN_STAY_SPREAD = 9;  // random(9): 0 to 8 cycles either way
constexpr uint8_t BOX_BASE_STAY = 20;
constexpr uint16_t BOX_STAY_SPREAD = 5;  // random(5): 0 to 4 cycles either way

// x and y are drawn together and both drawn again until both are accepted, so the point
// is uniform over the accepted area. The bounds themselves are rejected.
void draw_point(uint16_t y_reject_low, uint16_t y_reject_high, uint16_t& x, uint16_t& y) {
    do {
        x = random(640);
        y = random(480);
    } while (x <= 50 || x >= 590 || y <= y_reject_low || y >= y_reject_high);
}

uint8_t draw_stay_limit(uint8_t base, uint16_t spread) {
    uint16_t sign = random(2);
    auto magnitude = static_cast<uint8_t>(random(spread));
    return sign == 1 ? static_cast<uint8_t>(base - magnitude)
                     : static_cast<uint8_t>(base + magnitude);
}

}  // namespace

void place_man(uint16_t& x, uint16_t& y, uint8_t& stay_limit) {
    draw_point(150, 330, x, y);
    stay_limit = draw_stay_limit(MAN_BASE_STAY, MAN_STAY_SPREAD);
    draw_man(x, y);
}

void place_box(uint16_t& x, uint16_t& y, uint8_t& stay_limit) {
    draw_point(70, 410, x, y);
    stay_limit = draw_stay_limit(BOX_BASE_STAY, BOX_STAY_SPREAD);
    draw_box(x, y);
}

// (x, y) is where the legs begin. Outlines only; the colour left in force (dark grey) is
// the one the death message is later drawn in.
void draw_man(uint16_t x, uint16_t y) {
    setcolor(12);
    circle(x, y - 70, 15);
    putpixel(x - 5, y - 70, 1);
    putpixel(x + 5, y - 70, 1);
    setcolor(4);
    line(x, y - 75, x, y - 67);
    line(x - 7, y - 65, x + 7, y - 65);
    setcolor(2);
    ellipse(x, y - 25, 0, 360, 9, 30);
    setcolor(12);
    line(x - 9, y - 40, x - 15, y - 20);
    line(x + 9, y - 40, x + 15, y - 20);
    line(x - 6, y, x - 15, y + 40);
    line(x + 6, y, x + 15, y + 40);
    setcolor(8);
    circle(x + 15, y - 20, 3);
}

// (x, y) is the middle of the front face, where the caption is centred. Leaves light
// grey, centred text and the default font at size 1 in force.
void draw_box(uint16_t x, uint16_t y) {
    setcolor(6);
    setfillstyle(1, 8);
    bar3d(x - 30, y - 15, x + 30, y + 15, 11, 1);
    setcolor(7);
    settextjustify(1, 1);
    settextstyle(0, 0, 1);
    outtextxy(x, y, screen_texts().box);
}

// The bounds wrap as 16-bit values, like the coordinates they come from.
Zone man_zone(uint16_t x, uint16_t y) {
    return Zone{static_cast<uint16_t>(x - 9), static_cast<uint16_t>(x + 9),
                static_cast<uint16_t>(y - 87), static_cast<uint16_t>(y + 5)};
}

Zone box_zone(uint16_t x, uint16_t y) {
    return Zone{static_cast<uint16_t>(x - 30), static_cast<uint16_t>(x + 30),
                static_cast<uint16_t>(y - 15), static_cast<uint16_t>(y + 15)};
}

// Each bound is compared with a reading of its own, so the pointer may move between
// them; the comparisons are unsigned.
bool pointer_in_zone(const Zone& zone) {
    if (mouse_x() < zone.left) return false;
    if (mouse_x() > zone.right) return false;
    if (mouse_y() < zone.top) return false;
    if (mouse_y() > zone.bottom) return false;
    return true;
}
