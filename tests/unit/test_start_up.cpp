// Start-up is a few calls in an order (the console, the machine's power-on, the device); a
// program or test that forgets one ends at the first use of what it installs, with a line
// that names the call, instead of drawing or locking silently wrong.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

TEST(StartUpCalls, AForgottenCallEndsTheProgramNamingIt) {
    TempDir dir;
    const std::string helper = helper_program("forgotten_start");
    for (const char* call : {"install_console", "machine_power_on", "set_device"}) {
        SCOPED_TRACE(call);
        const ChildResult r =
            run_child({"/bin/sh", "-c", helper + " " + call + " 2>&1"}, dir.path().string());
        EXPECT_EQ(r.status, 128 + SIGABRT);
        EXPECT_NE(r.out.find(std::string("(") + call + " was not called)"), std::string::npos)
            << r.out;
    }
    const ChildResult whole = run_child({helper}, dir.path().string());
    EXPECT_EQ(whole.status, 0);
}
