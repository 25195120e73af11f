/*
 * Finds what changed against the frame last sent and composes the changed boxes into that same
 * buffer. difference must run before take, which overwrites the pixels it compares with.
 */
#include "platform/machine/shown_frame.h"

#include <algorithm>

#include "platform/machine/compose.h"
#include "platform/machine/frame_diff.h"

namespace {

// The top byte is set, which no palette colour has.
constexpr uint32_t NOTHING_SHOWN = 0xFF000000u;

}  // namespace

ShownFrame::ShownFrame() : shown_(new uint32_t[SCREEN_PIXELS]) {
    forget();
}

void ShownFrame::forget() {
    std::fill(shown_.get(), shown_.get() + SCREEN_PIXELS, NOTHING_SHOWN);
    bkcolor_ = -1;
    holds_picture_ = false;
}

BoxList ShownFrame::difference(const Machine& m, const Box* marked, int marked_count) const {
    // Needs a known earlier background: after forget or a frame sent in parts, bkcolor_ is -1 and
    // the comparison runs instead.
    const bool new_background = is_whole_screen(marked, marked_count) && m.graphics_active &&
                                bkcolor_ >= 0 && bkcolor_ != m.gfx.bkcolor;
    if (!new_background) return find_difference(shown_.get(), marked, marked_count, m, nullptr);
    BoxList all;
    all.boxes[0] = marked[0];
    all.count = 1;
    all.area = SCREEN_PIXELS;
    return all;
}

void ShownFrame::take(const Machine& m, const BoxList& part, Rect* rects) {
    for (int i = 0; i < part.count; ++i) {
        rects[i] = rect_of(part.boxes[i]);
        compose_from(m, shown_.get(), rects[i]);
    }
}

void ShownFrame::compose_into(const Machine& m, const Rect& r) {
    compose_from(m, shown_.get(), r);
}
