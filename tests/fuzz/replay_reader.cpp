// The replay file's reader: the bytes as they come, and the same bytes with their right
// CRC behind them, so that the fuzzer gets past the check into the header and the body.
// Whatever the reader accepts, the writer writes back to the same journal, and it plays on
// the replay device to the end of its result screen or to its departure, never further.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "game/flow.h"
#include "game/game_state.h"
#include "platform/console.h"
#include "platform/devices/replay/replay_device.h"
#include "platform/devices/scripted/scripted_device.h"
#include "platform/journal.h"
#include "platform/journal_file.h"
#include "platform/machine/power_on.h"

namespace {

// A journal with more answers than this is read and written back, not played: each
// answer is a look of the game's, and a few hundred thousand are minutes of play.
constexpr uint64_t PLAYED_ANSWERS = 200000;

// The game writes its status screen's scratch file where it runs: a directory of the
// replay's own, left for the fuzzer's own one after each game.
void play(const Journal& j) {
    static char dir[] = "/tmp/strelnice-fuzz-replay-XXXXXX";
    static const bool made = mkdtemp(dir) != nullptr;
    const int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!made || back < 0 || chdir(dir) != 0) std::abort();
    reset_program_state();
    journal_reset();
    journal_replay(j);
    set_journal_end_hook([](const Journal&, bool) { throw HaltException(0); });
    ReplayDevice dev;
    dev.next_event = journal_replay_event;
    dev.event_due = journal_next_event_us;
    dev.answer_due = journal_next_answer_us;
    dev.on_halt = [](int status) { throw HaltException(status); };
    machine_power_on();
    set_device(&dev);
    try {
        replay_program();
    } catch (const HaltException& h) {
        if (h.status != 0 && h.status != 3) std::abort();
    }
    set_device(nullptr);
    journal_reset();
    if (fchdir(back) != 0) std::abort();
    close(back);
}

void check(std::string_view bytes) {
    Journal j;
    std::string why;
    if (!journal_from_bytes(bytes, j, why)) {
        if (why.empty()) std::abort();
        return;
    }
    Journal back;
    if (!journal_from_bytes(journal_to_bytes(j, "fuzz"), back, why) || !(back == j)) std::abort();
    uint64_t answers = 0;
    for (const KeyRun& run : j.keys) answers += run.count;
    for (const MouseRun& run : j.mouse) answers += run.count;
    if (answers <= PLAYED_ANSWERS) play(j);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    install_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check(bytes);
    std::string sealed(bytes);
    const auto crc = static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(size)));
    for (int i = 0; i < 4; ++i) sealed += static_cast<char>((crc >> (8 * i)) & 0xFF);
    check(sealed);
    return 0;
}
