// The tests' start-up, as the program's main makes it: the console hooked into the machine
// core, the machine at power-on; then the tests, each of which may power it on again.
#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/machine/power_on.h"

int main(int argc, char** argv) {
    install_console();
    machine_power_on();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
