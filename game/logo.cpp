// The logo screen: ten light-shade cells on the text console at the positions that
// "logo.dat" gives.
#include "game/logo.h"

#include "game/flow.h"
#include "game/texts.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/textfile.h"

uint8_t logo_cells[20] = {};
uint8_t logo_index = 0;

namespace {

constexpr const char* LOGO_FILE = "logo.dat";
constexpr const char* LOGO_PLACE = "reading logo.dat";
constexpr uint8_t LIGHT_SHADE = 176;

// One value: a whole number, then the rest of its line.
Int32 read_value(TextFile& f) {
    Int32 value = 0;
    io_check(text_read_int(f, value), LOGO_PLACE);
    io_check(text_skip_line(f), LOGO_PLACE);
    return value;
}

// Only the low 8 bits are kept: 300 becomes 44, -1 becomes 255.
uint8_t low_byte(Int32 value) {
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(value)));
}

}  // namespace

void read_logo(uint8_t (&cells)[20]) {
    TextFile logo_file;
    if (text_reset(logo_file, LOGO_FILE) != 0) {
        fail_with_message(2, screen_texts().logo_file, 1);
    }

    // Always a whole pair per pass: an empty file or a missing row still stores zeros.
    // Entered with logo_index at 0, so the test for 20 after each pair is the only bound.
    bool at_end = false;
    do {
        const Int32 column = read_value(logo_file);
        const Int32 row = read_value(logo_file);
        cells[logo_index] = low_byte(column);
        ++logo_index;
        cells[logo_index] = low_byte(row);
        ++logo_index;
        if (logo_index == 20) break;
        io_check(text_eof(logo_file, at_end), LOGO_PLACE);
    } while (!at_end);

    io_check(text_close(logo_file), "closing logo.dat");
}

void show_logo() {
    logo_index = 0;
    textbackground(0);
    clrscr();
    read_logo(logo_cells);

    // Ten cells whatever the file held; an off-screen position is ignored by gotoxy, so
    // such a cell lands right behind the one before it.
    logo_index = 0;
    while (logo_index < 20) {
        textcolor(12);
        textbackground(4);
        gotoxy(logo_cells[logo_index], logo_cells[logo_index + 1]);
        write_char(LIGHT_SHADE);
        logo_index += 2;
    }
    wait_for_input();
}
