// The text console, keyboard, millisecond delay, random source and program exit, as the
// old console unit gave them. Console output is echoed to standard output as UTF-8.
#pragma once

#include <cstdint>

#include "platform/pcstring.h"

// Hooks the console into the machine core: what Ctrl-Break and a stop request do, and what
// power-on resets of the console's own. Start-up calls it once, before machine_power_on.
void install_console();

void clrscr();                     // blanks in the current colours, cursor to (1, 1)
void textcolor(uint8_t k);         // 0-15
void textbackground(uint8_t k);    // 0-7
void gotoxy(int column, int row);  // counted from 1; off the screen it is ignored
int wherex();
int wherey();

// Writing at the cursor in the current colours; the cursor wraps at the right edge and
// the screen scrolls at the bottom. Shown only while the display is in text mode.
void write_char(uint8_t c);
void write_str(const Str255& s);
void write_str(const char* s);
void write_line_end();        // CR LF
void writeln(const char* s);  // s, then a line end

bool keypressed();  // a key is waiting; it stays waiting
uint8_t readkey();  // waits for a key; extended keys give 0, then the scan code

void delay(uint16_t ms);      // 0 returns at once
void randomize();             // seeds from the time of day
uint16_t random(uint16_t n);  // uniform in 0 .. n-1 (0 when n is 0)
uint8_t upcase(uint8_t ch);   // 'a'-'z' to 'A'-'Z', all else unchanged

// Ends the program at once with this status; the display mode is left as it is.
[[noreturn]] void halt(int status);
