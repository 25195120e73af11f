// The frame pacer: what has changed on the screen, and when and how much of it goes to the
// device, so that presenting never stretches the game's pacing. The service loop calls it;
// the drawing calls reach it through mark_dirty and mark_all_dirty (declared in machine.h).
#pragma once

#include <cstdint>

// How much time a caller can spare for a frame, as the moment it must be done by: none, or
// as much as it takes.
constexpr uint64_t NO_ROOM = 0;
constexpr uint64_t ANY_ROOM = UINT64_MAX;

// Marks the picture area the mouse cursor covers with the pointer at (x, y). A cursor's
// move alone is no change of the picture, so its frames may be held back.
void mark_cursor_area(int x, int y);

// Presents the waiting frame if the caller can spare the time up to `room_until_us` for
// it. A frame too large for the room goes out in parts over the calls that have some,
// top first; what is left stays marked, cut to what really differs.
void present_if_due(uint64_t room_until_us);

// The deadline cut short to when the waiting frame may go out, if that comes first. Only a
// cursor-only frame, or a frame the device lost (tried again after a pause), waits for a
// moment of its own; a change that did not fit now will not fit later in the same wait.
uint64_t wake_time(uint64_t now_us, uint64_t deadline_us, uint64_t room_until_us);

// Back to power-on: nothing shown, the whole picture to send, no cost learned.
void frame_pacer_reset();
