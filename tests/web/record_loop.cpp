// The record's replacement over and over on the browser device, for the test that
// reloads the page in the middle of it: each round replaces score.dat with the next
// number, as the result screen replaces a beaten record, and says so once it is stored.
#include <cstdio>

#include "platform/console.h"
#include "platform/devices/host_device.h"
#include "platform/machine/device.h"
#include "platform/machine/power_on.h"
#include "platform/pcint.h"
#include "platform/runtime.h"
#include "platform/textfile.h"

int main() {
    install_console();
    machine_power_on();
    auto canvas = open_host_device();
    set_device(canvas.get());
    TextFile record;
    Int32 n = 0;
    const int opened = text_reset(record, "score.dat");
    if (opened == 0) {
        const int code = text_read_int(record, n);
        text_close(record);
        if (code != 0) {
            std::printf("unreadable %d\n", code);
            return 0;
        }
    } else if (opened != IO_FILE_NOT_FOUND) {
        std::printf("unopened %d\n", opened);
        return 0;
    }
    std::printf("start %d\n", static_cast<int>(static_cast<int32_t>(n)));
    for (;;) {
        ++n;
        // Under the record's lock, as the result screen replaces it.
        DirLock lock;
        int code = dir_lock(lock, "score.dat");
        if (code == 0) code = text_rewrite_replace(record, "score.dat", lock);
        if (code == 0) code = text_write_int(record, static_cast<int32_t>(n));
        if (code == 0) code = text_close(record);
        dir_unlock(lock);
        if (code != 0) {
            std::printf("failed %d\n", code);
            return 0;
        }
        std::printf("stored %d\n", static_cast<int>(static_cast<int32_t>(n)));
        // Pauses of varied length, so that reloads also come between updates, where a
        // record reported stored but not yet in the store would be lost.
        delay(static_cast<uint16_t>(static_cast<int32_t>(n) % 23));
    }
}
