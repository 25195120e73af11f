// A test's look at the pictures a host device presents, from outside the game's logic:
// with STRELNICE_FRAME_LOG=FILE in the environment, one line a picture shown, a hash of
// the whole 640x480 picture as it went out (composed, the cursor in it), and a line where
// the journal of a game begins and ends. Without it, nothing is written.
#pragma once

#include <cstdint>

// "PICTURE_HASH HOST_US whole|part": a picture the device has shown (`rgb` 640x480
// 0x00RRGGBB); "part" when it holds only part of the frame the machine sends, the rest of
// which follows in later presents.
void frame_log_picture(const uint32_t* rgb);
// Called by the frame pacer before a present: whether it sends only part of its frame.
void frame_log_next_is_part(bool part);
// "WHAT HOST_US": a mark between the pictures (the journal's "begin" and "end").
void frame_log_mark(const char* what);
