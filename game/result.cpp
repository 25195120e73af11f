// The result screen: the record file read and, when beaten, replaced; then the points,
// the verdict and the previous record on a panel over the last screen of the game.
#include "game/result.h"

#include <string>

#include "game/flow.h"
#include "game/game_state.h"
#include "game/status.h"
#include "game/texts.h"
#include "mouse/mouse.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/journal.h"
#include "platform/pcstring.h"
#include "platform/runtime.h"
#include "platform/textfile.h"

TextFile record_file;

namespace {

constexpr const char* PLACE = "show_result";

// The program's own check on the record file: neither opened nor created.
[[noreturn]] void fail_record_file() {
    fail_with_message(2, screen_texts().record_file, 1);
}

// What taking the record's lock gave: wherever a write is needed, its failure is that
// write's failure.
int g_locked = 0;

// The record as the game read it, under the lock taken here (kept for the write); a
// recorded game notes it.
void read_record(DirLock& record_lock, Str255& old_record_text) {
    // Without the lock the record is still read; wherever a write is needed, the lock's
    // failure is that write's failure.
    g_locked = dir_lock(record_lock, RECORD_FILE);

    // A missing record file is no error: it starts again at "0". One that is there but
    // cannot be read (no read permission, no free handle, a disk error, no regular file)
    // counts as neither opened nor created, since writing "0" over it would lose the record.
    const int opened = text_reset(record_file, RECORD_FILE);
    if (opened != 0) {
        if (opened != IO_FILE_NOT_FOUND) fail_record_file();
        // Replaced, not truncated in place, so that nothing planted under the name is
        // written through and a kill leaves either no file or a whole "0".
        if (g_locked != 0) fail_record_file();
        if (text_rewrite_replace(record_file, RECORD_FILE, record_lock) != 0) fail_record_file();
        io_check(text_write_char(record_file, '0'), PLACE);
        io_check(text_close(record_file), PLACE);
        io_check(text_reset(record_file, RECORD_FILE), PLACE);
    }
    io_check(text_read_int(record_file, game.record), PLACE);
    io_check(text_skip_line(record_file), PLACE);

    io_check(text_close(record_file), PLACE);
    io_check(text_reset(record_file, RECORD_FILE), PLACE);
    io_check(text_read_line(record_file, old_record_text), PLACE);
    io_check(text_close(record_file), PLACE);

    journal_note_record(game.record, std::string(old_record_text.view()));
}

// The score as text, through the record file when it beats the record, else through the
// scratch file; the lock is let go after.
void write_score(DirLock& record_lock, Str255& score_text) {
    // The score becomes text only by going through a file and back.
    io_check(g_locked, PLACE);
    if (game.score > game.record) {
        io_check(text_rewrite_replace(record_file, RECORD_FILE, record_lock), PLACE);
        io_check(text_write_int(record_file, game.score), PLACE);
        // The new record replaces the old one here, as one rename.
        io_check(text_close(record_file), PLACE);
        io_check(text_reset(record_file, RECORD_FILE), PLACE);
        io_check(text_read_line(record_file, score_text), PLACE);
        io_check(text_close(record_file), PLACE);
    } else {
        TextFile scratch;
        io_check(text_rewrite(scratch, SCRATCH_FILE), PLACE);
        io_check(text_write_int(scratch, game.score), PLACE);
        io_check(text_close(scratch), PLACE);
        io_check(text_reset(scratch, SCRATCH_FILE), PLACE);
        io_check(text_read_line(scratch, score_text), PLACE);
        io_check(text_close(scratch), PLACE);
        io_check(text_erase(SCRATCH_FILE), PLACE);
    }
    dir_unlock(record_lock);
}

}  // namespace

void show_result() {
    Str255 score_text;
    Str255 old_record_text;
    // Another copy of the game in this directory waits from the record's first reading to
    // the end of its replacement, so it reads what this one wrote; the kernel lets go of
    // the lock however the program ends.
    DirLock record_lock;

    mouse_set_cursor(0, 0, CURSOR_XOR_ARROW);

    // A replay's record is the one its game read: the player's record file is neither read
    // nor written, and the score becomes text as the file would have made it.
    const bool replaying = journal_mode() == JournalMode::REPLAYING;
    if (replaying) {
        game.record = current_journal().record;
        old_record_text = Str255(current_journal().record_line);
        score_text = Str255(std::to_string(static_cast<int32_t>(game.score)));
    } else {
        read_record(record_lock, old_record_text);
    }

    // No cleardevice: the margin keeps the last screen, its colour-0 pixels now grey (with
    // fewer flashes black, as they were).
    setfillstyle(1, 8);
    setbkcolor(background_colour(7));
    bar(3, 3, 636, 476);
    settextstyle(0, 0, 3);
    settextjustify(1, 1);

    if (!replaying) write_score(record_lock, score_text);
    score_text = screen_texts().scored_before + score_text + screen_texts().scored_after;

    setcolor(12);
    outtextxy(321, 101, score_text);
    setcolor(4);
    outtextxy(320, 100, score_text);

    setcolor(1);
    settextstyle(0, 0, 2);
    moveto(320, 200);
    // The same record as the comparison above, so "novy rekord" means the file was rewritten.
    if (game.score > game.record) {
        outtext(screen_texts().new_record);
    } else if (game.score == game.record) {
        outtext(screen_texts().equal_record);
    } else {
        outtext(screen_texts().not_enough);
    }

    old_record_text = screen_texts().last_record + old_record_text;
    settextstyle(0, 0, 1);
    setcolor(14);
    outtextxy(320, 300, old_record_text);

    delay(700);
    wait_for_input();
    settextjustify(0, 2);
    settextstyle(0, 0, 1);
}
