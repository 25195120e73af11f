/*
 * Holds a copy of the machine whose picture was wiped, and works out which areas to send when it
 * is shown and when the pointer moves over it. keep must come first: take_for_showing and
 * cursor_move work on its copy, which stays after kept_ is cleared.
 */
#include "platform/machine/unseen_picture.h"

#include <algorithm>

#include "platform/machine/compose.h"

void UnseenPicture::keep(const Machine& m, const Box* marks, int count) {
    if (picture_ == nullptr) {
        picture_ = std::make_unique<Machine>(m);
    } else {
        *picture_ = m;
    }
    kept_ = true;
    std::copy(marks, marks + count, marks_);
    marks_count_ = count;
}

void UnseenPicture::differs_everywhere() {
    marks_[0] = WHOLE_SCREEN;
    marks_count_ = 1;
}

int UnseenPicture::take_for_showing(const MouseDriverState& pointer, Box* marked) {
    kept_ = false;
    // After a target on the same background, little differs.
    int count = marks_count_;
    std::copy(marks_, marks_ + count, marked);
    auto mark_cursor = [this, marked, &count] {
        const MouseDriverState& m = picture_->mouse;
        const Rect r = clip_to_screen(cursor_area_of(*picture_, m.x, m.y));
        if (r.w > 0 && r.h > 0) add_box(marked, count, box_of(r));
    };
    // Called on both sides of the assignment: first for the old cursor, then for the new one,
    // whose shape and visibility may differ too.
    mark_cursor();
    picture_->mouse = pointer;
    mark_cursor();
    return count;
}

int UnseenPicture::cursor_move(const MouseDriverState& pointer, Rect* rects) {
    MouseDriverState& shown = picture_->mouse;
    const Rect a = clip_to_screen(cursor_area_of(*picture_, shown.x, shown.y));
    const Rect b = clip_to_screen(cursor_area_of(*picture_, pointer.x, pointer.y));
    shown.x = pointer.x;
    shown.y = pointer.y;
    const bool a_on = a.w > 0 && a.h > 0;
    const bool b_on = b.w > 0 && b.h > 0;
    // A short move: the two places overlap, and go as one where that sends no more pixels.
    if (a_on && b_on) {
        // Two 16x16 places 8 pixels apart both ways span 24x24 = 576 pixels, more than their 512,
        // so they go as two.
        const Box u = box_union(box_of(a), box_of(b));
        if (box_area(u) <= a.w * a.h + b.w * b.h) {
            rects[0] = rect_of(u);
            return 1;
        }
    }
    int count = 0;
    if (a_on) rects[count++] = a;
    if (b_on) rects[count++] = b;
    return count;
}
