// The frame last given to the device. A frame sends only where the picture of the moment
// differs from the frame shown, and composes that straight into it: the picture is composed
// a band of rows at a time to be compared, and again where it is sent, so that no second
// whole frame is kept.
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

    // What differs between the picture of `m` within the marks and the frame shown. A new
    // background colour over the whole screen changes every tile where the screen is blank,
    // in both pictures: all of it differs then, without a comparison.
    BoxList difference(const Machine& m, const Box* marked, int marked_count) const;

    // Composes the picture of `m` within the part's boxes into the frame shown, and puts the
    // boxes into `rects` as the device takes them. Outside the marks compared, the frame
    // shown is the picture already, so a box that reaches beyond them changes nothing there.
    void take(const Machine& m, const BoxList& part, Rect* rects);

    // Composes the picture of `m` within `r` straight into the frame shown (the cursor's
    // moves over a picture that is not the machine's).
    void compose_into(const Machine& m, const Rect& r);

    // The frame shown is all of the picture of `m` (its background colour is known), or
    // only in part.
    void note_whole(const Machine& m) {
        bkcolor_ = m.graphics_active ? m.gfx.bkcolor : -1;
        holds_picture_ = true;
    }
    void note_part() { bkcolor_ = -1; }
    // Whether it holds a picture the device was given whole: not from power-on or a lost
    // frame until a frame has gone out whole again.
    bool holds_picture() const { return holds_picture_; }

   private:
    std::unique_ptr<uint32_t[]> shown_;
    // The background colour of the graphics picture that the frame shown is all of; -1
    // while it is none (nothing shown, a frame sent in parts, the text screen).
    int bkcolor_ = -1;
    bool holds_picture_ = false;
};
