// The screenshot key's picture: what the machine's screen holds (the graphics framebuffer,
// or the text screen at its own 640x400 pixels) as colour indices and the 16 colours they
// show, written as a palette PNG into screenshots/ of the game directory.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

struct ScreenPicture {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> index;  // w * h colour indices, 0-15, row by row
    uint32_t palette[16] = {};   // 0x00RRGGBB
};

// The screen of `m` without the mouse cursor: the program's own picture, as the
// framebuffer holds it.
ScreenPicture picture_of(const Machine& m);

// Writes `picture` as screenshots/strelnice-YYYYMMDD-HHMMSS.png (-2, -3... for more in one
// second, `when` in local time) under the directory `game_dir` names (an open descriptor),
// making screenshots/ on first use. Follows no link: screenshots/ itself or the file
// planted as one is refused. `said` gets the one line for the player: the file's name
// (true) or why none was written (false).
bool write_screenshot(int game_dir, const ScreenPicture& picture, time_t when, std::string& said);
