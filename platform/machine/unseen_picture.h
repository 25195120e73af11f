// The picture a wipe took before it was ever shown. On the PC the drawing itself took time,
// so the player saw a screen drawn and wiped at once; here drawing takes microseconds and
// frames wait for a delay. Such a picture is kept, and the next wait for the player shows
// it for a moment, the cursor moving over it, before the picture of the moment.
#pragma once

#include <memory>

#include "platform/machine/boxes.h"
#include "platform/machine/machine.h"

class UnseenPicture {
   public:
    // The program has drawn since the picture was last shown whole (or last wiped).
    void note_drawn() { drawn_ = true; }
    void note_seen() { drawn_ = false; }
    bool drawn() const { return drawn_; }

    // Keeps the picture of `m`; `marks` are where it may differ from the frame shown
    // (outside them the frame shown is the picture).
    void keep(const Machine& m, const Box* marks, int count);
    bool kept() const { return kept_; }

    // The frame shown was lost: the kept picture may differ from it anywhere.
    void differs_everywhere();

    // A newer picture is on the screen, or the player has answered already: the kept one
    // would go back in time.
    void drop() {
        kept_ = false;
        on_screen_ = false;
    }

    // Takes the kept picture out to be shown: puts into `marked` where it can differ from
    // the frame shown (its marks, and its cursor where it was then and where the pointer is
    // now, which it takes on) and returns how many boxes that is.
    int take_for_showing(const MouseDriverState& pointer, Box* marked);
    const Machine& picture() const { return *picture_; }

    // Whether it is on the screen now, the cursor moving over it.
    void note_on_screen(bool shown) { on_screen_ = shown; }
    bool on_screen() const { return on_screen_; }

    bool cursor_moved(const MouseDriverState& pointer) const {
        return pointer.x != picture_->mouse.x || pointer.y != picture_->mouse.y;
    }
    // The cursor's move to `pointer` over the picture on the screen: puts the areas to send
    // into `rects` (its old and new place, or one area over both for a short move) and
    // returns how many.
    int cursor_move(const MouseDriverState& pointer, Rect* rects);

   private:
    bool drawn_ = false;
    bool kept_ = false;
    bool on_screen_ = false;
    // Made at the first wipe that keeps one: most screens never need it.
    std::unique_ptr<Machine> picture_;
    Box marks_[MAX_DIRTY_RECTS];
    int marks_count_ = 0;
};
