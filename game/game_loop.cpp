// One whole game: cycles that place a target when the last one has gone, read the
// mouse and the keyboard, score, spend shots, run the man's countdown and end with the
// pacing delay. Nothing here waits for the player except the death screen.
#include "game/game_loop.h"

#include <cstdint>

#include "game/game_state.h"
#include "game/status.h"
#include "game/targets.h"
#include "game/texts.h"
#include "mouse/mouse.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/journal.h"

namespace {

constexpr uint16_t SHOT_DELAY_MS = 111;
constexpr uint16_t START_DELAY_MS = 111;
constexpr uint16_t DEATH_DELAY_MS = 10;
constexpr int32_t AMMO_CAP = 40;
constexpr uint8_t FORCED_BOXES_LIMIT = 5;

constexpr uint16_t BUTTONS_LEFT = 1;
constexpr uint16_t BUTTONS_RIGHT = 2;

// Where the last man and the last box stood before any was placed: a point far right
// of the screen, so that the first bound of either zone (left: 991 for a man, 970 for a
// box, no wrap) already lies beyond any pointer x (0 to 639) and the tests of the
// first cycles can never hit a target that was never drawn.
constexpr uint16_t NO_TARGET_X = 1000;
constexpr uint16_t NO_TARGET_Y = 1000;

// The state of one game, lost when play_game returns.
struct LoopState {
    TargetKind target_kind = TARGET_BOX;
    bool target_shown = false;
    uint8_t stay_limit = 0;
    uint8_t stay_cycles = 0;
    uint8_t forced_boxes = 3;
    uint16_t fire_after = 0;
    uint16_t fire_elapsed = 0;
    uint16_t man_x = NO_TARGET_X;
    uint16_t man_y = NO_TARGET_Y;
    uint16_t box_x = NO_TARGET_X;
    uint16_t box_y = NO_TARGET_Y;
};

// The man's countdown: 0 (he fires at once) or difficulty x r for r of 4 to 9, drawn
// again while that gives 30 or less.
uint16_t choose_fire_after() {
    uint16_t fire_after = 0;
    do {
        uint16_t r = random(10);
        if (r > 3) {
            fire_after = static_cast<uint16_t>(game.difficulty * r);
        } else {
            fire_after = 0;
        }
    } while (fire_after != 0 && fire_after <= 30);
    return fire_after;
}

// A target is placed only on a screen that draw_status has just cleared.
void place_target(LoopState& s) {
    if (game.ammo >= AMMO_CAP) game.ammo = AMMO_CAP;
    draw_status();
    s.target_kind = static_cast<TargetKind>(random(2));
    // The draw above is made even when the box is forced.
    if (s.forced_boxes < FORCED_BOXES_LIMIT && game.ammo == 0) {
        s.target_kind = TARGET_BOX;
        s.forced_boxes += 1;
    }
    if (s.target_kind == TARGET_MAN) {
        place_man(s.man_x, s.man_y, s.stay_limit);
        s.forced_boxes = 0;
        s.fire_after = choose_fire_after();
    } else {
        place_box(s.box_x, s.box_y, s.stay_limit);
    }
    const bool man = s.target_kind == TARGET_MAN;
    journal_target_placed(PlacedState{game.score, game.lives, game.ammo, game.hits,
                                      static_cast<uint32_t>(s.target_kind), man ? s.man_x : s.box_x,
                                      man ? s.man_y : s.box_y});
}

// The man fires: the red screen waits for a key, then the cycle goes on to its pacing.
void death_sequence(LoopState& s) {
    s.target_kind = TARGET_BOX;
    mouse_set_cursor(0, 0, CURSOR_ARROW);
    setbkcolor(background_colour(4));
    cleardevice();
    settextjustify(1, 1);
    settextstyle(0, 0, 3);
    // No colour of its own: drawn in the dark grey that draw_man left, which fewer flashes
    // trade for a light red that reads on their black.
    if (game.fewer_flashes) setcolor(12);
    outtextxy(320, 240, screen_texts().death);
    game.key = readkey();
    game.key = ' ';
    s.fire_after = 0;
    s.fire_elapsed = 0;
    // One short of the stay limit, so the death screen stays through one more cycle.
    s.stay_cycles = static_cast<uint8_t>(s.stay_limit - 1);
    game.lives -= 1;
    delay(DEATH_DELAY_MS);
}

}  // namespace

void play_game(Int32& score) {
    LoopState s;

    game.lives = 3;
    game.hits = 0;
    score = 0;
    game.ammo = game.difficulty + 5;
    randomize();
    s.target_shown = false;
    s.stay_cycles = 0;
    s.forced_boxes = 3;
    s.fire_after = 0;
    s.fire_elapsed = 0;
    delay(START_DELAY_MS);

    // Every zone test below uses the last man and the last box placed, whichever target
    // is on screen (kept on purpose: a target that has gone can still be hit).
    do {
        mouse_set_cursor(7, 7, CURSOR_SIGHT);

        if (!s.target_shown) place_target(s);

        if (pointer_in_zone(man_zone(s.man_x, s.man_y))) mouse_set_cursor(7, 7, CURSOR_OVER_MAN);
        if (pointer_in_zone(box_zone(s.box_x, s.box_y))) mouse_set_cursor(8, 8, CURSOR_OVER_BOX);

        // One character a cycle: an extended key's scan code comes a cycle after its 0,
        // so Page Down (81) and Alt+F10 (113) quit like "Q" and "q".
        game.key = ' ';
        if (keypressed()) game.key = readkey();
        if (upcase(game.key) == 'Q') {
            closegraph();
            halt(0);
        }

        // Each test reads the buttons anew; a held button acts in every cycle.
        if (mouse_buttons() == BUTTONS_RIGHT && pointer_in_zone(box_zone(s.box_x, s.box_y))) {
            score += 5;
            game.ammo += 5;
        }
        if (mouse_buttons() == BUTTONS_LEFT && pointer_in_zone(man_zone(s.man_x, s.man_y))) {
            game.hits += 1;
            score += 13;
            s.stay_cycles = static_cast<uint8_t>(s.stay_limit - 1);
        }
        if (mouse_buttons() == BUTTONS_LEFT && pointer_in_zone(box_zone(s.box_x, s.box_y))) {
            game.hits += 1;
            score += 1;
            s.stay_cycles = static_cast<uint8_t>(s.stay_limit - 1);
        }
        // A shot never looks at the ammunition left: it may go below zero.
        if (mouse_buttons() == BUTTONS_LEFT) {
            delay(SHOT_DELAY_MS);
            game.ammo -= 1;
        }

        s.stay_cycles += 1;

        if (s.target_kind == TARGET_BOX) {
            s.fire_elapsed = 0;
            s.fire_after = 0;
        }
        // The count is not reset when a man follows a man: the new one goes on from
        // where the last one left it (kept on purpose). It is tested after the hits, so
        // a man hit in the cycle his countdown runs out still fires.
        if (s.target_kind == TARGET_MAN) {
            if (s.fire_after != 0) s.fire_elapsed += 1;
            if (s.fire_elapsed >= s.fire_after) death_sequence(s);
        }

        // The game slows down as a target ages.
        delay(static_cast<uint16_t>(s.stay_cycles * game.difficulty));

        if (s.stay_cycles == s.stay_limit) {
            s.stay_cycles = 0;
            s.target_shown = false;
        } else {
            s.target_shown = true;
        }
    } while (game.lives != 0);
}
