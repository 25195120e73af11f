// The classic PC graphics operations on one 640x480 16-colour screen. Arguments are in
// the order the game passes them. Drawing writes colour indices into the machine's
// framebuffer and never presents by itself: the next waiting or polling call does.
#pragma once

#include <cstdint>

#include "platform/pcstring.h"

constexpr int16_t VGA = 9;    // graphics driver
constexpr int16_t VGAHI = 2;  // 640x480, 16 colours
constexpr int16_t GR_OK = 0;
constexpr int16_t GR_NOT_DETECTED = -2;

// Switches to graphics. Afterwards: colour 15, background 0, solid fill in 15, text style
// (0, 0, 1), justification (0, 2), position (0, 0), the screen cleared. A failure is
// reported only through graphresult.
void initgraph(int16_t& driver, int16_t& mode, const char* path);
// The code of the last failure, else 0; reading it resets it to 0.
int16_t graphresult();
// Back to the text screen as it was before initgraph.
void closegraph();

void cleardevice();                               // every pixel to colour 0, position (0, 0)
void setbkcolor(uint16_t k);                      // palette entry 0 shows colour k; k > 15 ignored
void setcolor(uint16_t k);                        // lines, outlines and text
void setfillstyle(uint16_t pattern, uint16_t k);  // bar and bar3d; pattern 1 is solid
void bar(int x1, int y1, int x2, int y2);         // filled, corners included, no outline
void bar3d(int x1, int y1, int x2, int y2, uint16_t depth, int top);
void line(int x1, int y1, int x2, int y2);  // both end points drawn
void circle(int x, int y, uint16_t r);
void ellipse(int x, int y, uint16_t start_deg, uint16_t end_deg, uint16_t rx, uint16_t ry);
void putpixel(int x, int y, uint16_t k);
void moveto(int x, int y);
void settextstyle(uint16_t font, uint16_t direction, uint16_t size);  // size 0 draws as 1
void settextjustify(uint16_t h, uint16_t v);  // h 0 left / 1 centre; v 1 centre / 2 top
void outtextxy(int x, int y, const Str255& s);
void outtext(const Str255& s);  // advances the position only under left justification

// Read back, for tests and the mouse driver: the colour index at a point (0 off screen).
uint8_t getpixel(int x, int y);
