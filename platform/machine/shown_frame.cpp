#include "platform/machine/shown_frame.h"

#include <algorithm>
#include <utility>

#include "platform/machine/compose.h"
#include "platform/machine/frame_diff.h"

namespace {

constexpr uint32_t NOTHING_SHOWN = 0xFF000000u;

}  // namespace

// Left uninitialised: forget() fills the frame shown, and the composed picture is read only
// where it was composed.
ShownFrame::ShownFrame()
    : shown_(new uint32_t[SCREEN_PIXELS]), composed_(new uint32_t[SCREEN_PIXELS]) {
    forget();
}

void ShownFrame::forget() {
    std::fill(shown_.get(), shown_.get() + SCREEN_PIXELS, NOTHING_SHOWN);
    bkcolor_ = -1;
}

BoxList ShownFrame::difference(const Machine& m, const Box* marked, int marked_count) {
    std::copy(marked, marked + marked_count, compared_);
    compared_count_ = marked_count;
    const bool new_background = is_whole_screen(marked, marked_count) && m.graphics_active &&
                                bkcolor_ >= 0 && bkcolor_ != m.gfx.bkcolor;
    if (!new_background)
        return find_difference(shown_.get(), marked, marked_count, m, composed_.get());
    compose_from(m, composed_.get(), Rect{0, 0, SCREEN_W, SCREEN_H});
    BoxList all;
    all.boxes[0] = marked[0];
    all.count = 1;
    all.area = SCREEN_PIXELS;
    return all;
}

void ShownFrame::take_composed(const Box& b) {
    for (int i = 0; i < compared_count_; ++i) {
        const Box& c = compared_[i];
        const int x1 = std::max(b.x1, c.x1);
        const int x2 = std::min(b.x2, c.x2);
        if (x1 > x2) continue;
        for (int y = std::max(b.y1, c.y1); y <= std::min(b.y2, c.y2); ++y) {
            const size_t row = static_cast<size_t>(y) * SCREEN_W;
            std::copy(composed_.get() + row + x1, composed_.get() + row + x2 + 1,
                      shown_.get() + row + x1);
        }
    }
}

void ShownFrame::take(const BoxList& part, bool may_trade, Rect* rects) {
    // With the whole screen composed and all that differs sent, the composed picture is the
    // frame shown everywhere: the two trade places instead of copying a whole frame.
    const bool all = may_trade && is_whole_screen(compared_, compared_count_);
    if (all) {
        std::swap(shown_, composed_);
        compared_count_ = 0;
    }
    for (int i = 0; i < part.count; ++i) {
        rects[i] = rect_of(part.boxes[i]);
        if (!all) take_composed(part.boxes[i]);
    }
}

void ShownFrame::compose_into(const Machine& m, const Rect& r) {
    compose_from(m, shown_.get(), r);
}
