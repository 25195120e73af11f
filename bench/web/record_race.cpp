// One tab's side of the two-tab race for the record (record_race.html?SCORE): once the
// page's start key comes, the result screen's transaction with SCORE, under the lock
// every tab shares — read the record, replace it only when SCORE beats it.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/devices/host_device.h"
#include "platform/dir_lock.h"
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
    const int32_t score = std::atoi(emscripten_run_script_string("location.search.substring(1)"));
    std::printf("ready\n");
    // The page sends the key at the moment the harness set for both tabs.
    readkey();
    DirLock lock;
    TextFile record;
    Int32 old = 0;
    int code = dir_lock(lock, "score.dat");
    const int opened = code == 0 ? text_reset(record, "score.dat") : code;
    if (opened == 0) {
        code = text_read_int(record, old);
        if (code == 0) code = text_close(record);
    } else if (opened != IO_FILE_NOT_FOUND) {
        code = opened;
    }
    const bool beats = code == 0 && score > static_cast<int32_t>(old);
    if (beats) code = text_rewrite_replace(record, "score.dat", lock);
    if (beats && code == 0) code = text_write_int(record, score);
    if (beats && code == 0) code = text_close(record);
    dir_unlock(lock);
    if (code != 0) {
        std::printf("failed %d\n", code);
    } else {
        std::printf("%s %d over %d\n", beats ? "stored" : "kept", static_cast<int>(score),
                    static_cast<int>(static_cast<int32_t>(old)));
    }
    std::printf("done\n");
}
