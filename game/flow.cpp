// The program's flow from start to exit: the start-up checks, the title screen, the
// difficulty menu, one game, the result and end screens.
#include "game/flow.h"

#include "game/game_loop.h"
#include "game/game_state.h"
#include "game/logo.h"
#include "game/result.h"
#include "game/texts.h"
#include "mouse/mouse.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/journal.h"
#include "platform/runtime.h"

int16_t graph_driver = 0;
int16_t graph_mode = 0;
uint16_t mouse_button_count = 0;

namespace {

void title_screen() {
    mouse_set_cursor(0, 0, CURSOR_ARROW);
    cleardevice();
    settextstyle(0, 0, 4);
    settextjustify(1, 1);
    setcolor(14);
    setbkcolor(background_colour(6));
    outtextxy(320, 200, screen_texts().title);
    delay(300);
    wait_for_input();
    delay(300);
}

bool is_menu_choice(uint8_t ch) {
    return (ch >= '1' && ch <= '5') || ch == 'q';
}

// Leaves the pacing factor in game.difficulty, or ends the program on "q".
void difficulty_menu() {
    mouse_set_cursor(0, 0, CURSOR_HOLLOW_ARROW);
    cleardevice();
    settextstyle(0, 0, 3);
    settextjustify(1, 1);
    setbkcolor(background_colour(4));
    setcolor(15);
    outtextxy(320, 111, screen_texts().menu_heading);
    settextstyle(0, 0, 2);
    settextjustify(0, 1);
    setcolor(14);
    for (int level = 0; level < 5; ++level)
        outtextxy(30, 250 + 50 * level, screen_texts().menu_levels[level]);
    settextstyle(0, 0, 1);
    settextjustify(0, 1);
    setcolor(text_colour(1, 9));
    outtextxy(30, 50, screen_texts().menu_quit);

    // Only lower-case "q" quits here although the line shows "Q" (kept as the game has
    // always done). An extended key's scan code is read as a character of its own.
    // A replay starts at the digit its game was played at.
    uint8_t ch = 0;
    if (journal_replay_armed()) {
        ch = journal_replay_level_digit();
    } else {
        ch = readkey();
        while (!is_menu_choice(ch)) ch = readkey();
    }
    if (ch != 'q') journal_begin(ch);
    game.key = upcase(ch);

    switch (game.key) {
        case '1':
            game.difficulty = 10;
            break;
        case '2':
            game.difficulty = 8;
            break;
        case '3':
            game.difficulty = 6;
            break;
        case '4':
            game.difficulty = 4;
            break;
        case '5':
            game.difficulty = 1;
            break;
        case 'Q':
            closegraph();
            halt(0);
        default:
            break;
    }
    delay(500);
}

void end_screen() {
    mouse_set_cursor(0, 0, CURSOR_ARROW);
    cleardevice();
    settextstyle(0, 0, 4);
    settextjustify(1, 1);
    setcolor(9);
    setbkcolor(background_colour(1));
    outtextxy(320, 200, screen_texts().end);
    delay(100);
    wait_for_input();
}

}  // namespace

void main_program() {
    start_up();
    title_screen();
    difficulty_menu();
    play_game(game.score);
    show_result();
    journal_end(game.score > game.record);
    end_screen();
    closegraph();
    halt(0);
}

void replay_program() {
    // The start without the logo, which is no part of a game.
    clrscr();
    if (!mouse_reset(mouse_button_count)) fail_with_message(4, screen_texts().no_mouse, 2);
    graph_driver = VGA;
    graph_mode = VGAHI;
    initgraph(graph_driver, graph_mode, " ");
    if (graphresult() != GR_OK) fail_with_message(1, screen_texts().no_graphics, 1);
    if (!mouse_reset(mouse_button_count)) fail_with_message(4, screen_texts().no_mouse, 2);
    mouse_show(true);
    difficulty_menu();
    play_game(game.score);
    show_result();
    // The end hook says how the replay ended and ends the program.
    journal_end(game.score > game.record);
    closegraph();
    halt(0);
}

void start_up() {
    clrscr();
    if (!mouse_reset(mouse_button_count)) fail_with_message(4, screen_texts().no_mouse, 2);
    mouse_show(true);
    show_logo();

    graph_driver = VGA;
    graph_mode = VGAHI;
    initgraph(graph_driver, graph_mode, " ");
    if (graphresult() != GR_OK) fail_with_message(1, screen_texts().no_graphics, 1);

    // Reset again so that the driver adapts to the graphics screen. A failure here leaves
    // graphics active: nothing closes it on this path.
    if (!mouse_reset(mouse_button_count)) fail_with_message(4, screen_texts().no_mouse, 2);
    mouse_show(true);
}

void wait_for_input() {
    // Each button test is a fresh query; a state with the middle button down ends nothing.
    for (;;) {
        if (keypressed()) return;
        if (mouse_buttons() == 3) return;
        if (mouse_buttons() == 2) return;
        if (mouse_buttons() == 1) return;
    }
}
