// The program's start-up with one of its calls left out, then a delay: the first use of
// what the call installs must end the program with a line naming it.
//
//   forgotten_start install_console|machine_power_on|set_device
#include <cstring>

#include "platform/console.h"
#include "platform/devices/scripted/scripted_device.h"

int main(int argc, char** argv) {
    const char* left_out = argc == 2 ? argv[1] : "";
    ScriptedDevice dev;
    if (std::strcmp(left_out, "install_console") != 0) install_console();
    if (std::strcmp(left_out, "machine_power_on") != 0) machine_power_on();
    if (std::strcmp(left_out, "set_device") != 0) set_device(&dev);
    delay(10);
    return 0;
}
