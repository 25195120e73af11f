// The game's texts in both languages. The English lines keep to the room of the Czech
// ones: each fits the screen at its place and size.
#include "game/texts.h"

#include "game/game_state.h"

namespace {

// Keeps the texts of both languages as constant tables and answers which text or colour holds now.
// The choice is made from the shared game state at each call, so a changed flag shows at the next
// one. The tables are filled by position: a field added or moved in ScreenTexts needs the same
// change in both, and two swapped strings would still compile.
constexpr ScreenTexts CZECH{
    "Zacatek hry",
    "Zvolte prosim obtiznost",
    {"1 : Obtiznost cislo 1 (nejpomalejsi)", "2 : Obtiznost cislo 2 (1x rychlejsi)",
     "3 : Obtiznost cislo 3 (2x rychlejsi)", "4 : Obtiznost cislo 4 (3x rychlejsi)",
     "5 : Obtiznost cislo 5 (nejrychlejsi)"},
    "Q : Konec hry (i behem hrani)",
    "Zivotu:",
    "Zasahu:",
    " SCORE:",
    "Naboje",
    "Prohral jsi ! Jsi mrtev.",
    "Dosahl si ",
    " bodu",
    "Toto je novy rekord !!!",
    "Mas stejne, jako byl minuly rekord !",
    "Na zapsani to bohuzel nestaci",
    "Minuly rekord byl: ",
    "KONEC hry",
    "PAUZA",
    "Tento program vyzaduje mys",
    "Nelze spustit graficky mod",
    "Nelze pracovat se souborem LOGO.DAT",
    "Nelze pracovat se souborem SCORE.DAT",
};

// The spaces pad the status labels to seven characters, 56 pixels at size 1: drawn at x 520, they
// end before the numbers at 580.
constexpr ScreenTexts ENGLISH{
    "Start of the game",
    "Choose the difficulty",
    {"1 : Difficulty number 1 (the slowest)", "2 : Difficulty number 2 (1x faster)",
     "3 : Difficulty number 3 (2x faster)", "4 : Difficulty number 4 (3x faster)",
     "5 : Difficulty number 5 (the fastest)"},
    "Q : End of the game (also while playing)",
    " Lives:",
    "  Hits:",
    " SCORE:",
    "Ammo",
    "You lost! You are dead.",
    "You scored ",
    " points",
    "This is a new record!!!",
    "You have as many as the last record!",
    "Not enough to be written down, sadly",
    "The last record was: ",
    "END of the game",
    "PAUSED",
    "This program needs a mouse",
    "Cannot start the graphics mode",
    "Cannot work with the file LOGO.DAT",
    "Cannot work with the file SCORE.DAT",
};

}  // namespace

const ScreenTexts& screen_texts() {
    return game.english ? ENGLISH : CZECH;
}

uint16_t background_colour(uint16_t usual) {
    return game.fewer_flashes ? 0 : usual;
}

// Follows the same flag as background_colour, so a text and its screen change together.
uint16_t text_colour(uint16_t usual, uint16_t on_black) {
    return game.fewer_flashes ? on_black : usual;
}
