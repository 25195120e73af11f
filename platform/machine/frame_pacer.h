// The frame pacer: what has changed on the screen, and when and how much of it goes to the
// device, so that presenting never stretches the game's pacing. Drawing (graphics.cpp,
// console.cpp, mousedrv.cpp) tells it what changed; the intake tells it the cursor moved;
// the service loop asks it for frames. Its state is one object, made afresh at power-on.
#pragma once

#include <cstdint>

// --- power-on ---

// A fresh pacer: nothing shown, the whole picture to send, no cost learned. Called by
// machine_power_on; any other call before it ends the program with a line naming it.
void frame_pacer_power_on();

// --- for drawing ---

// Marks what a drawing call changed, so that only that is sent (and of it only what really
// differs from the frame last shown). Inclusive corners, clipped here.
void mark_dirty(int x1, int y1, int x2, int y2);
void mark_all_dirty();

// Marks the cursor's area for a change of its shape or visibility: a change of the
// picture that is not held back, but no drawing of the program's.
void mark_cursor_change(int x, int y);

// A wipe of the whole screen (cleardevice, a bar over all of it, a new background colour)
// is about to change the picture. If what was drawn since the last frame has never been
// shown, the picture of the moment is kept for the next wait for the player.
void before_wipe();
// The wipe has changed the picture: all of it is marked. What it leaves is blank or one
// fill, nothing worth keeping.
void after_wipe();
// The same for a wipe that cleared the framebuffer to colour 0: only where anything was
// drawn since the last clear is marked, as the rest was colour 0 already.
void after_clear();

// --- for the intake ---

// Marks the picture area the mouse cursor covers with the pointer at (x, y). A cursor's
// move alone is no change of the picture, so its frames may be held back.
void mark_cursor_area(int x, int y);

// --- for the service loop ---

// How much time a caller can spare for a frame, as the moment it must be done by: none, or
// as much as it takes.
constexpr uint64_t NO_ROOM = 0;
constexpr uint64_t ANY_ROOM = UINT64_MAX;

// Presents the waiting frame if the caller can spare the time up to `room_until_us` for
// it. A frame too large for the room goes out in parts over the calls that have some,
// top first; what is left stays marked, cut to what really differs.
void present_if_due(uint64_t room_until_us);

// The deadline cut short to when the waiting frame may go out, if that comes first. Only a
// cursor-only frame, or a frame the device lost (tried again after a pause), waits for a
// moment of its own; a change that did not fit now will not fit later in the same wait.
uint64_t wake_time(uint64_t now_us, uint64_t deadline_us, uint64_t room_until_us);

// Sends the kept picture whole, if a wipe kept one and no frame has gone out since; the
// picture of the moment is marked to follow it. True when the device showed it.
bool present_unseen();
// While the kept picture is on the screen the cursor moves over it: this sends its frame
// once one is due, and returns when the next is (UINT64_MAX when none is waiting).
uint64_t present_cursor_over_unseen();
// Forgets the kept picture: the player has answered already.
void drop_unseen();
