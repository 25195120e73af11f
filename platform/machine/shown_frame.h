// The frame last given to the device, and the picture composed for the last comparison with
// it. A frame sends only where the picture of the moment differs from the frame shown, and
// puts that straight into it, so the two stay one picture apart at most.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/machine/boxes.h"
#include "platform/machine/machine.h"
#include "platform/machine/screen.h"

class ShownFrame {
   public:
    // Holds nothing shown (see forget).
    ShownFrame();

    // While the device holds nothing of ours (at power on, after a frame it lost) the frame
    // shown holds a value that no composed pixel has, so that all of it differs.
    void forget();

    // The whole 640x480 picture, as the device was last given it.
    const uint32_t* pixels() const { return shown_.get(); }

    // What differs between the picture of `m` within the marks and the frame shown; the
    // picture there is composed, to be taken into the frame by take(). A new background
    // colour over the whole screen changes every tile where the screen is blank, in both
    // pictures: all of it differs then, composed without comparing it.
    BoxList difference(const Machine& m, const Box* marked, int marked_count);

    // Puts the composed picture within the part's boxes into the frame shown, and the boxes
    // into `rects` as the device takes them. `may_trade`: nothing composed is needed after
    // this, so a whole composed screen may trade places with the frame shown.
    void take(const BoxList& part, bool may_trade, Rect* rects);

    // The composed picture is of no more use: the next frame compares afresh.
    void drop_composed() { compared_count_ = 0; }

    // Composes the picture of `m` within `r` straight into the frame shown (the cursor's
    // moves over a picture that is not the machine's).
    void compose_into(const Machine& m, const Rect& r);

    // The frame shown is all of the picture of `m` (its background colour is known), or
    // only in part.
    void note_whole(const Machine& m) { bkcolor_ = m.graphics_active ? m.gfx.bkcolor : -1; }
    void note_part() { bkcolor_ = -1; }

   private:
    void take_composed(const Box& b);

    std::unique_ptr<uint32_t[]> shown_;
    // The picture within compared_ as composed for the last comparison; outside those marks
    // the frame shown is the picture.
    std::unique_ptr<uint32_t[]> composed_;
    Box compared_[MAX_DIRTY_RECTS];
    int compared_count_ = 0;
    // The background colour of the graphics picture that the frame shown is all of; -1
    // while it is none (nothing shown, a frame sent in parts, the text screen).
    int bkcolor_ = -1;
};
