// The executable: the game on whichever host device the build links (host_device.h).
#include "game/flow.h"
#include "platform/console.h"
#include "platform/devices/host_device.h"
#include "platform/machine/device.h"
#include "platform/machine/power_on.h"

// Start-up in its order: the process's signals, the console hooked into the machine core,
// the machine at power-on, then the device it is shown on.
int main() {
    take_over_process_signals();
    install_console();
    machine_power_on();
    auto host = open_host_device();
    set_device(host.get());
    main_program();
}
