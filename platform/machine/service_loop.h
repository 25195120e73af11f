// The service loop that keeps the display live while the program waits or polls. Every
// platform call that waits or polls calls one of these: it takes in the pending input
// events, acts on a stop request or Ctrl-Break as the console rules say, and presents a
// new frame when something changed and one is due (the frame pacer's call).
#pragma once

#include <cstdint>

// Back to power-on: no run of idle polls. Called by machine_power_on.
void service_loop_power_on();

// For calls that poll once (console output, readkey's look at the buffer).
void service();
// For the queries that a busy-wait loop repeats (keypressed, mouse status): many of them
// in a row with nothing else happening let the machine sleep on the device instead of
// burning the processor, until input comes or a frame falls due.
void service_busy_poll();

// Any other platform call (drawing, console output, delay) ends a run of idle polls.
void note_activity();

// Sleeps until the monotonic deadline, servicing the display meanwhile.
void wait_until(uint64_t deadline_us);

// One sleep on the device until the deadline or the next input event, cut short when a
// frame falls due meanwhile (for waits that loop on their own condition, like readkey).
// With no frame due, the deadline is a slice of the caller's loop, nothing it waits for:
// a device that only input can wake may sleep until input comes (Device::wait_for_input).
void wait_for_event(uint64_t deadline_us);

// At a wait for the player (readkey with no key waiting): a picture that a wipe took
// before it was ever shown goes to the screen first and stays there a moment, then the
// picture of the moment follows. Input that comes meanwhile is taken in; keys wait in the
// buffer. With a key waiting already, the kept picture is forgotten instead.
void show_unseen_picture();

// For a wait of the platform's own on something outside the machine (the record's lock
// held by another copy): keeps the display live and acts on stop requests for `us`
// microseconds. The time is no part of the game's pacing, so a frame takes what it needs.
// At least that much host time passes, also under a virtual clock; with no device
// installed it only acts on stop requests and sleeps.
void service_pause(uint64_t us);

// For work that runs long without waiting or polling (a reader going through a huge
// file): acts on a stop request (a signal, or the window's close among the device's
// pending events) as the service loop would, and does nothing else: no frame is shown.
// Safe to call with no device installed.
void service_stop_requests();
