// A test's look at the pictures a host device presents, from outside the game's logic:
// with STRELNICE_FRAME_LOG=FILE in the environment, one line a picture shown, a hash of
// the whole 640x480 picture as it went out (composed, the cursor in it), and a line where
// the journal of a game begins and ends. Without it (and without a sink the page sets),
// nothing is written.
#pragma once

#include <cstdint>

// What a present sends: the picture of the moment whole, part of it (the rest follows in
// later presents), or the picture kept from before a wipe (shown a moment at a wait for
// the player, when what was drawn before the wipe had not been shown).
enum class FrameKind : uint8_t { WHOLE, PART, KEPT };

// "PICTURE_HASH HOST_US whole|part|kept": a picture the device has shown (`rgb` 640x480
// 0x00RRGGBB).
void frame_log_picture(const uint32_t* rgb);
// Called by the frame pacer before a present that is not a whole picture of the moment.
void frame_log_next_kind(FrameKind kind);
// "WHAT HOST_US": a mark between the pictures (the journal's "begin" and "end").
void frame_log_mark(const char* what);

// A host without the environment's file (the page) sends the lines, each ending in a
// newline, to `sink` instead; null sends them to the file again.
using FrameLogSink = void (*)(const char* line);
void frame_log_to(FrameLogSink sink);
