// The status line: shot marks at the top left, lives, hits and score at the top right,
// drawn on a freshly cleared screen. The numbers become text by going through the
// scratch file and coming back as lines.
#include "game/status.h"

#include "game/game_state.h"
#include "game/result.h"
#include "game/texts.h"
#include "platform/graphics.h"
#include "platform/pcstring.h"
#include "platform/runtime.h"
#include "platform/textfile.h"

Int32 mark_counter = 0;

namespace {

constexpr uint8_t SHOT_MARK_CHAR = 127;
constexpr int SHOT_MARK_SPACING = 11;

// The x of a shot mark as the 16-bit coordinate it always was: the product wraps
// instead of overflowing (only reachable with a shot count no game produces).
int mark_x(Int32 i) {
    auto product = static_cast<uint32_t>(static_cast<int32_t>(i)) * SHOT_MARK_SPACING;
    return static_cast<int16_t>(static_cast<uint16_t>(product));
}

}  // namespace

void draw_status() {
    TextFile scratch;
    // The scratch file has one name for every copy of the game in the directory: the
    // record's lock keeps its round trip from meeting another copy's.
    DirLock scratch_lock;
    Str255 lives_text;
    Str255 hits_text;
    Str255 score_text;

    cleardevice();
    // Size 0 draws like size 1: every position below counts on 8x8 characters.
    settextstyle(0, 0, 0);
    settextjustify(0, 2);

    io_check(dir_lock(scratch_lock, RECORD_FILE), "locking score.dat");
    io_check(text_rewrite(scratch, SCRATCH_FILE), "creating kavrin.tmp");
    io_check(text_write_int(scratch, game.lives), "writing kavrin.tmp");
    io_check(text_write_line_end(scratch), "writing kavrin.tmp");
    io_check(text_write_int(scratch, game.hits), "writing kavrin.tmp");
    io_check(text_write_line_end(scratch), "writing kavrin.tmp");
    io_check(text_write_int(scratch, game.score), "writing kavrin.tmp");
    io_check(text_write_line_end(scratch), "writing kavrin.tmp");
    io_check(text_close(scratch), "closing kavrin.tmp after writing");

    io_check(text_reset(scratch, SCRATCH_FILE), "opening kavrin.tmp");
    io_check(text_read_line(scratch, lives_text), "reading kavrin.tmp");
    io_check(text_skip_line(scratch), "reading kavrin.tmp");
    io_check(text_read_line(scratch, hits_text), "reading kavrin.tmp");
    io_check(text_skip_line(scratch), "reading kavrin.tmp");
    io_check(text_read_line(scratch, score_text), "reading kavrin.tmp");
    io_check(text_skip_line(scratch), "reading kavrin.tmp");
    io_check(text_close(scratch), "closing kavrin.tmp after reading");
    io_check(text_erase(SCRATCH_FILE), "deleting kavrin.tmp");
    dir_unlock(scratch_lock);

    // Only now black: until here the cleared screen shows the previous background (the
    // red of the death screen, say).
    setbkcolor(0);

    Str255 mark;
    mark.push_back(static_cast<char>(SHOT_MARK_CHAR));
    // No mark at all for 0 or fewer shots.
    for (mark_counter = 0; mark_counter < game.ammo; ++mark_counter) {
        setcolor(7);
        outtextxy(mark_x(mark_counter), 11, mark);
        setcolor(15);
        outtextxy(mark_x(mark_counter) + 1, 12, mark);
    }

    setcolor(15);
    outtextxy(520, 20, screen_texts().lives);
    outtextxy(520, 30, screen_texts().hits);
    outtextxy(520, 40, screen_texts().score);

    setcolor(10);
    outtextxy(580, 20, lives_text);
    outtextxy(580, 30, hits_text);
    outtextxy(580, 40, score_text);
}
