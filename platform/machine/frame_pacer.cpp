#include "platform/machine/frame_pacer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/machine/boxes.h"
#include "platform/machine/compose.h"
#include "platform/machine/cost_model.h"
#include "platform/machine/device.h"
#include "platform/machine/frame_log.h"
#include "platform/machine/machine.h"
#include "platform/machine/shown_frame.h"
#include "platform/machine/unseen_picture.h"

namespace {

// Cursor-only frames go out at most this often (250 Hz): a moving pointer stays live in
// every cycle of the game and still costs little. A change of the picture itself is not
// held back by it.
constexpr uint64_t CURSOR_FRAME_INTERVAL_US = 4000;
// A part of a frame smaller than this is not worth sending on its own.
constexpr int MIN_PART_PIXELS = 2048;
// A frame the device lost is sent again after this pause, within the same wait; while the
// device keeps losing them the pause doubles, so that a device that fails every frame is
// not given a whole picture in every wake.
constexpr uint64_t LOST_RETRY_FIRST_US = 4000;
constexpr uint64_t LOST_RETRY_LAST_US = 256000;

// What is marked as changed since the frame shown.
struct DirtyMarks {
    bool any = false;
    bool all = false;
    // Something other than the cursor's moves changed: such a frame is not held back.
    bool content = false;
    // The boxes are what really differs, as compared last: nothing was marked since, so
    // what is left of a frame sent in parts is not compared again.
    bool compared = false;
    int count = 0;
    Box boxes[MAX_DIRTY_RECTS];

    void mark(const Box& b) {
        content = true;
        compared = false;
        if (all) return;
        any = true;
        add_box(boxes, count, b);
    }
    void mark_all() {
        compared = false;
        any = true;
        all = true;
        content = true;
    }
    int area() const {
        if (all) return SCREEN_PIXELS;
        int sum = 0;
        for (int i = 0; i < count; ++i) sum += box_area(boxes[i]);
        return std::min(sum, SCREEN_PIXELS);
    }
    // The marked boxes, the whole screen as one when all of it is marked.
    int marked(Box* out) const {
        if (all) {
            out[0] = WHOLE_SCREEN;
            return 1;
        }
        std::copy(boxes, boxes + count, out);
        return count;
    }
};

// Where the framebuffer may hold anything but colour 0: what was marked since the screen
// was last cleared, or all of it while that is not known. Clearing changes the picture
// only there.
struct InkedArea {
    Box boxes[MAX_DIRTY_RECTS];
    int count = 0;
    bool all = true;

    void add(const Box& b) {
        if (!all) add_box(boxes, count, b);
    }
    // The framebuffer is all colour 0.
    void clear() {
        count = 0;
        all = false;
    }
};

// What the device's steps cost: composing and comparing the marked area with the frame
// last shown, and presenting what really differs, are learned apart, as they scale with
// different areas.
struct StepCosts {
    CostModel compare;
    CostModel present;
    // The device's output size that `present` was learned at.
    uint64_t present_size = 0;
};

// When frames went out, and when the next may after one the device lost.
struct PresentTimes {
    bool presented_ever = false;
    uint64_t last_present_us = 0;
    // When the next frame may go out after a lost one (0: none lost), and the pause after
    // the next loss.
    uint64_t retry_at_us = 0;
    uint64_t retry_pause_us = LOST_RETRY_FIRST_US;

    uint64_t cursor_frame_due_us() const {
        return presented_ever ? last_present_us + CURSOR_FRAME_INTERVAL_US : 0;
    }
};

struct FramePacer {
    DirtyMarks dirty;
    InkedArea inked;
    ShownFrame shown;
    UnseenPicture unseen;
    StepCosts costs;
    PresentTimes times;

    // From power-on the first frame shows the blank console.
    FramePacer() { dirty.mark_all(); }
};

std::unique_ptr<FramePacer> g_pacer;

FramePacer& pacer() {
    if (g_pacer == nullptr) {
        std::fputs("machine core: the frame pacer is off (machine_power_on was not called)\n",
                   stderr);
        std::abort();
    }
    return *g_pacer;
}

// The device holds nothing of ours: all of the picture goes out again.
void forget_shown(FramePacer& p) {
    p.shown.forget();
    p.unseen.differs_everywhere();
    p.dirty.mark_all();
}

bool fits(uint64_t now, uint64_t room_until_us, uint64_t cost_us) {
    return room_until_us > now && room_until_us - now >= cost_us;
}

// Whether the waiting frame may go out at `t` for a caller that can spare the time up to
// `room_until_us`, judged on what is marked (the real difference is smaller or equal).
bool frame_allowed_at(const FramePacer& p, uint64_t t, uint64_t room_until_us) {
    if (!p.dirty.any) return false;
    if (t < p.times.retry_at_us) return false;
    if (!p.dirty.content && t < p.times.cursor_frame_due_us()) return false;
    return fits(t, room_until_us,
                p.dirty.compared ? 0 : p.costs.compare.estimate_us(p.dirty.area()));
}

// Replaces the marks with the boxes that really differ from the frame shown; returns the
// number of pixels in them.
int keep_only_difference(FramePacer& p) {
    Box marked[MAX_DIRTY_RECTS];
    const int marked_count = p.dirty.marked(marked);
    const BoxList diff = p.shown.difference(machine(), marked, marked_count);
    const bool content = p.dirty.content;
    p.dirty = DirtyMarks{};
    std::copy(diff.boxes, diff.boxes + diff.count, p.dirty.boxes);
    p.dirty.count = diff.count;
    p.dirty.any = diff.count > 0;
    p.dirty.content = p.dirty.any && content;
    p.dirty.compared = p.dirty.any;
    return diff.area;
}

// How many of the `area` pixels that differ go out at `now` for a caller that can spare
// the time up to `room_until_us`: all when they fit, else as many as fit; 0 when that
// part is too small to be worth a frame of its own.
int part_that_fits(const CostModel& present, int area, uint64_t now, uint64_t room_until_us) {
    const uint64_t room_us = room_until_us > now ? room_until_us - now : 0;
    const int budget = present.estimate_us(area) <= room_us ? area : present.area_within(room_us);
    return budget < std::min(area, MIN_PART_PIXELS) ? 0 : budget;
}

// Splits the boxes waiting in `dirty` into the part sent now, at most `budget` pixels (the
// first box that does not fit is cut between rows), and those left waiting.
BoxList take_part(DirtyMarks& dirty, int budget) {
    Box left[MAX_DIRTY_RECTS];
    int left_count = 0;
    BoxList sent;
    for (int i = 0; i < dirty.count; ++i) {
        const Box& b = dirty.boxes[i];
        const int width = b.x2 - b.x1 + 1;
        const int rows = std::min((budget - sent.area) / width, b.y2 - b.y1 + 1);
        if (rows <= 0) {
            left[left_count++] = b;
            continue;
        }
        sent.boxes[sent.count++] = Box{b.x1, b.y1, b.x2, b.y1 + rows - 1};
        sent.area += rows * width;
        if (b.y1 + rows <= b.y2) left[left_count++] = Box{b.x1, b.y1 + rows, b.x2, b.y2};
    }
    std::copy(left, left + left_count, dirty.boxes);
    dirty.count = left_count;
    dirty.any = left_count > 0;
    // With nothing left waiting the next cursor-only frame is held back again.
    if (!dirty.any) dirty = DirtyMarks{};
    return sent;
}

// Takes in what a frame of `area` pixels cost from `sent_us` to `done_us`; the next
// cursor-only frame is due a while after it was sent. What the device could not show is
// sent again, all of it, after a pause.
void note_presented(FramePacer& p, int area, uint64_t sent_us, uint64_t done_us, bool shown) {
    p.costs.present.learn(area, done_us - sent_us);
    PresentTimes& t = p.times;
    t.presented_ever = true;
    t.last_present_us = sent_us;
    if (shown) {
        t.retry_at_us = 0;
        t.retry_pause_us = LOST_RETRY_FIRST_US;
        return;
    }
    forget_shown(p);
    t.retry_at_us = done_us + t.retry_pause_us;
    t.retry_pause_us = std::min(2 * t.retry_pause_us, LOST_RETRY_LAST_US);
}

}  // namespace

const uint32_t* frame_given_to_device() {
    if (g_pacer == nullptr || !g_pacer->shown.holds_picture()) return nullptr;
    return g_pacer->shown.pixels();
}

void frame_pacer_power_on() {
    g_pacer = std::make_unique<FramePacer>();
}

void present_if_due(uint64_t room_until_us) {
    FramePacer& p = pacer();
    // The common case of every poll, without a look at the clock.
    if (!p.dirty.any || room_until_us == NO_ROOM) return;
    Device& d = device();
    const uint64_t asked = d.now_us();
    if (!frame_allowed_at(p, asked, room_until_us)) return;
    uint64_t compared = asked;
    int area = p.dirty.area();
    if (!p.dirty.compared) {
        const int marked_area = area;
        area = keep_only_difference(p);
        compared = d.now_us();
        p.costs.compare.learn(marked_area, compared - asked);
    }
    if (!p.dirty.any) {
        // Nothing on the screen changes: what was drawn is shown already.
        p.unseen.note_seen();
        p.shown.note_whole(machine());
        return;
    }
    if (d.output_size() != p.costs.present_size) {
        p.costs.present_size = d.output_size();
        p.costs.present = CostModel{};
    }
    const int budget = part_that_fits(p.costs.present, area, compared, room_until_us);
    if (budget == 0) return;
    const BoxList part = take_part(p.dirty, budget);
    Rect rects[MAX_DIRTY_RECTS];
    p.shown.take(machine(), part, rects);
    if (p.dirty.any) frame_log_next_kind(FrameKind::PART);
    const bool shown = d.present(p.shown.pixels(), rects, part.count);
    note_presented(p, part.area, compared, d.now_us(), shown);
    if (!shown) return;
    if (p.dirty.any) {
        p.shown.note_part();
    } else {
        p.shown.note_whole(machine());
        p.unseen.note_seen();
    }
    // A newer picture is on the screen: the one kept from before a wipe would go back in time.
    p.unseen.drop();
}

uint64_t wake_time(uint64_t now_us, uint64_t deadline_us, uint64_t room_until_us) {
    const FramePacer& p = pacer();
    if (!p.dirty.any) return deadline_us;
    if (p.dirty.content && now_us >= p.times.retry_at_us) return deadline_us;
    const uint64_t due =
        std::max(p.dirty.content ? p.times.retry_at_us : p.times.cursor_frame_due_us(), now_us + 1);
    if (due >= deadline_us) return deadline_us;
    return frame_allowed_at(p, due, room_until_us) ? due : deadline_us;
}

void mark_dirty(int x1, int y1, int x2, int y2) {
    FramePacer& p = pacer();
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const Box b{std::max(x1, 0), std::max(y1, 0), std::min(x2, SCREEN_W - 1),
                std::min(y2, SCREEN_H - 1)};
    if (b.x1 > b.x2 || b.y1 > b.y2) return;
    p.unseen.note_drawn();
    p.inked.add(b);
    p.dirty.mark(b);
}

void mark_all_dirty() {
    pacer().dirty.mark_all();
}

void mark_cursor_area(int x, int y) {
    FramePacer& p = pacer();
    const bool content = p.dirty.content;
    const Box b = box_of(cursor_area(x, y));
    mark_dirty(b.x1, b.y1, b.x2, b.y2);
    p.dirty.content = content;
}

void mark_cursor_change(int x, int y) {
    FramePacer& p = pacer();
    const bool drawn = p.unseen.drawn();
    const Box b = box_of(cursor_area(x, y));
    mark_dirty(b.x1, b.y1, b.x2, b.y2);
    if (!drawn) p.unseen.note_seen();
}

void before_wipe() {
    FramePacer& p = pacer();
    if (!p.unseen.drawn()) return;
    Box marks[MAX_DIRTY_RECTS];
    const int count = p.dirty.marked(marks);
    p.unseen.keep(machine(), marks, count);
}

void after_wipe() {
    FramePacer& p = pacer();
    p.dirty.mark_all();
    p.unseen.note_seen();
}

void after_clear() {
    FramePacer& p = pacer();
    if (p.inked.all) p.dirty.mark_all();
    for (int i = 0; i < p.inked.count && !p.inked.all; ++i) p.dirty.mark(p.inked.boxes[i]);
    p.inked.clear();
    p.unseen.note_seen();
}

bool present_unseen() {
    FramePacer& p = pacer();
    if (!p.unseen.kept()) return false;
    Device& d = device();
    Box marked[MAX_DIRTY_RECTS];
    const int marked_count = p.unseen.take_for_showing(machine().mouse, marked);
    const Machine& picture = p.unseen.picture();
    const BoxList diff = p.shown.difference(picture, marked, marked_count);
    Rect rects[MAX_DIRTY_RECTS];
    p.shown.take(picture, diff, rects);
    bool shown = true;
    if (diff.count > 0) {
        const uint64_t sent = d.now_us();
        frame_log_next_kind(FrameKind::KEPT);
        shown = d.present(p.shown.pixels(), rects, diff.count);
        note_presented(p, diff.area, sent, d.now_us(), shown);
    }
    if (shown) p.shown.note_whole(picture);
    // The picture of the moment follows, where it differs from the kept one.
    p.dirty.mark_all();
    p.unseen.note_on_screen(shown);
    return shown;
}

uint64_t present_cursor_over_unseen() {
    FramePacer& p = pacer();
    const MouseDriverState& pointer = machine().mouse;
    if (!p.unseen.on_screen() || !p.unseen.cursor_moved(pointer)) return UINT64_MAX;
    Device& d = device();
    const uint64_t now = d.now_us();
    const uint64_t due = p.times.cursor_frame_due_us();
    if (now < due) return due;
    Rect rects[2];
    const int count = p.unseen.cursor_move(pointer, rects);
    int area = 0;
    for (int i = 0; i < count; ++i) {
        p.shown.compose_into(p.unseen.picture(), rects[i]);
        area += rects[i].w * rects[i].h;
    }
    frame_log_next_kind(FrameKind::KEPT);
    const bool ok = d.present(p.shown.pixels(), rects, count);
    note_presented(p, area, now, d.now_us(), ok);
    p.unseen.note_on_screen(ok);
    return UINT64_MAX;
}

void drop_unseen() {
    pacer().unseen.drop();
}
