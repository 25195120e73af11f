/*
 * Puts the core and then the console back to power-on; the hooks are fetched first, so without
 * them nothing is reset.
 */
#include "platform/machine/power_on.h"

#include "platform/machine/frame_pacer.h"
#include "platform/machine/intake.h"
#include "platform/machine/machine.h"
#include "platform/machine/service_loop.h"

void machine_power_on() {
    const ConsoleHooks& console = console_hooks();
    machine_state_reset();
    frame_pacer_power_on();
    service_loop_power_on();
    clear_stop_request();
    console.on_reset();
}
