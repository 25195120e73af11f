// The executable: the game on whichever host device the build links (host_device.h).
#include "game/flow.h"
#include "platform/devices/host_device.h"
#include "platform/machine/device.h"

int main() {
    take_over_process_signals();
    auto host = open_host_device();
    set_device(host.get());
    main_program();
}
