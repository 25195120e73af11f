// The game's program-wide state and its return to the state of program start.
#include "game/game_state.h"

#include "game/flow.h"
#include "game/logo.h"
#include "game/result.h"
#include "game/status.h"

GameState game{};

void reset_program_state() {
    game = GameState{};
    for (uint8_t& cell : logo_cells) cell = 0;
    logo_index = 0;
    graph_driver = 0;
    graph_mode = 0;
    mouse_button_count = 0;
    mark_counter = 0;
    record_file = TextFile{};
}
