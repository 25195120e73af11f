// Many games' ends in one directory, for the tests that run several copies side by side:
// each round draws a status line (the scratch file's round trip) and then the result
// screen (the record read and, when beaten, replaced), on the scripted device.
//
//   result_rounds DIR SEED ROUNDS
//
// The scores rise from round to round with some chance in them, so copies often beat
// each other's records. Prints "SCORE RECORD" for every round, RECORD being the record
// that the result screen read (the score was a new record exactly when it is higher).
// Exits with the status of the first round that did not end normally, 0 when none.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "game/game_state.h"
#include "game/result.h"
#include "game/status.h"
#include "platform/console.h"
#include "platform/devices/scripted/scripted_device.h"
#include "tests/support/test_support.h"

namespace {

void round_body() {
    start_graphics();
    draw_status();
    show_result();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: result_rounds DIR SEED ROUNDS\n");
        return 64;
    }
    install_console();
    if (chdir(argv[1]) != 0) return 65;
    std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    const long rounds = std::strtol(argv[3], nullptr, 10);

    for (long r = 0; r < rounds; ++r) {
        ScriptedDevice dev;
        dev.key_at(1000, ' ');
        reset_program_state();
        game.lives = 3;
        game.hits = static_cast<int32_t>(r);
        game.score = static_cast<int32_t>(r * 5 + static_cast<long>(rng() % 40));
        const int status = run_scripted(dev, round_body);
        std::fflush(stdout);
        if (status != -1) {
            std::fprintf(stderr, "round %ld ended with status %d\n", r, status);
            return status;
        }
        std::printf("%d %d\n", static_cast<int>(game.score), static_cast<int>(game.record));
    }
    return 0;
}
