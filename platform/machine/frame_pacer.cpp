#include "platform/machine/frame_pacer.h"

#include <algorithm>
#include <utility>

#include "platform/machine/boxes.h"
#include "platform/machine/compose.h"
#include "platform/machine/frame_diff.h"
#include "platform/machine/machine.h"
#include "platform/machine/present_cost.h"

namespace {

// Cursor-only frames go out at most this often (250 Hz): a moving pointer stays live in
// every cycle of the game and still costs little. A change of the picture itself is not
// held back by it.
constexpr uint64_t CURSOR_FRAME_INTERVAL_US = 4000;
constexpr int SCREEN_PIXELS = SCREEN_W * SCREEN_H;
// A part of a frame smaller than this is not worth sending on its own.
constexpr int MIN_PART_PIXELS = 2048;
// A frame the device lost is sent again after this pause, within the same wait; while the
// device keeps losing them the pause doubles, so that a device that fails every frame is
// not given a whole picture in every wake.
constexpr uint64_t LOST_RETRY_FIRST_US = 4000;
constexpr uint64_t LOST_RETRY_LAST_US = 256000;

struct DirtyState {
    bool any = false;
    bool all = false;
    // Something other than the cursor's moves changed: such a frame is not held back.
    bool content = false;
    // The boxes are what really differs, as compared last, and g_composed holds the picture
    // there: nothing was marked since, so what is left of a frame sent in parts is not
    // composed and compared again.
    bool compared = false;
    int count = 0;
    Box boxes[MAX_DIRTY_RECTS];
};
DirtyState g_dirty;

// Composing and comparing the marked area with the frame last shown, and presenting what
// really differs, are learned apart: they scale with different areas.
CostModel g_compare_cost;
CostModel g_present_cost;
// The device's output size that g_present_cost was learned at.
uint64_t g_cost_size = 0;

bool g_presented_ever = false;
uint64_t g_last_present_us = 0;

// When the next frame may go out after a lost one (0: none lost), and the pause after the
// next loss.
uint64_t g_retry_at_us = 0;
uint64_t g_retry_pause_us = LOST_RETRY_FIRST_US;

// Where the framebuffer may hold anything but colour 0: what was marked since the screen
// was last cleared, or all of it while that is not known. Clearing changes the picture
// only there.
Box g_inked[MAX_DIRTY_RECTS];
int g_inked_count = 0;
bool g_inked_all = true;

// The program has drawn since the picture was last shown whole (or last wiped).
bool g_drawn_unseen = false;
// The picture a wipe took before it was shown, while no frame has gone out since; and
// whether it is on the screen now, the cursor moving over it.
Machine g_unseen;
bool g_unseen_kept = false;
bool g_unseen_on_screen = false;
// Where that picture may differ from the frame shown: what was marked when it was taken
// (outside the marks the frame shown is the picture), all of it once the frame is lost.
Box g_unseen_marks[MAX_DIRTY_RECTS];
int g_unseen_marks_count = 0;

// The frame last given to the device. A frame sends only where the picture of the moment
// differs from it, put straight into it. While the device holds nothing of ours (at
// power on, after a frame it lost) it holds a value that no composed pixel has, so that
// all of it differs.
uint32_t g_frames[2][SCREEN_PIXELS];
uint32_t* g_shown = g_frames[0];
constexpr uint32_t NOTHING_SHOWN = 0xFF000000u;

// The picture within the marks as composed for the last comparison, and those marks: what
// is sent of it is copied from here. Outside the marks the frame shown is the picture.
uint32_t* g_composed = g_frames[1];
Box g_compared[MAX_DIRTY_RECTS];
int g_compared_count = 0;

constexpr Box WHOLE_SCREEN{0, 0, SCREEN_W - 1, SCREEN_H - 1};

bool is_whole_screen(const Box* boxes, int count) {
    return count == 1 && boxes[0].x1 == 0 && boxes[0].y1 == 0 && boxes[0].x2 == SCREEN_W - 1 &&
           boxes[0].y2 == SCREEN_H - 1;
}

// The background colour of the graphics picture that the frame shown is all of; -1 while
// it is none (nothing shown, a frame sent in parts, the text screen).
int g_shown_bkcolor = -1;

void forget_shown() {
    std::fill(g_shown, g_shown + SCREEN_PIXELS, NOTHING_SHOWN);
    g_shown_bkcolor = -1;
    g_unseen_marks[0] = WHOLE_SCREEN;
    g_unseen_marks_count = 1;
    mark_all_dirty();
}

void note_shown_whole(const Machine& m) {
    g_shown_bkcolor = m.graphics_active ? m.gfx.bkcolor : -1;
}

// What differs between the picture of `m` within the marks and the frame shown, the
// picture there composed into g_composed. A new background colour over the whole screen
// changes every tile where the screen is blank, in both pictures: all of it is sent then,
// composed without comparing it.
BoxList difference(const Machine& m, const Box* marked, int marked_count) {
    const bool new_background = is_whole_screen(marked, marked_count) && m.graphics_active &&
                                g_shown_bkcolor >= 0 && g_shown_bkcolor != m.gfx.bkcolor;
    if (!new_background) return find_difference(g_shown, marked, marked_count, m, g_composed);
    compose_from(m, g_composed, Rect{0, 0, SCREEN_W, SCREEN_H});
    BoxList all;
    all.boxes[0] = marked[0];
    all.count = 1;
    all.area = SCREEN_PIXELS;
    return all;
}

// With the whole screen composed and all that differs sent, the composed picture is the
// frame shown everywhere: the two trade places instead of copying a whole frame.
bool take_all_composed() {
    if (!is_whole_screen(g_compared, g_compared_count)) return false;
    std::swap(g_shown, g_composed);
    g_compared_count = 0;
    return true;
}

// From power-on the first frame shows the blank console.
[[maybe_unused]] const bool g_powered_on = [] {
    forget_shown();
    return true;
}();

int dirty_area() {
    if (g_dirty.all) return SCREEN_PIXELS;
    int area = 0;
    for (int i = 0; i < g_dirty.count; ++i) area += box_area(g_dirty.boxes[i]);
    return std::min(area, SCREEN_PIXELS);
}

bool fits(uint64_t now, uint64_t room_until_us, uint64_t cost_us) {
    return room_until_us > now && room_until_us - now >= cost_us;
}

uint64_t cursor_frame_due_us() {
    return g_presented_ever ? g_last_present_us + CURSOR_FRAME_INTERVAL_US : 0;
}

// Whether the waiting frame may go out at `t` for a caller that can spare the time up to
// `room_until_us`, judged on what is marked (the real difference is smaller or equal).
bool frame_allowed_at(uint64_t t, uint64_t room_until_us) {
    if (!g_dirty.any) return false;
    if (t < g_retry_at_us) return false;
    if (!g_dirty.content && t < cursor_frame_due_us()) return false;
    return fits(t, room_until_us, g_dirty.compared ? 0 : g_compare_cost.estimate_us(dirty_area()));
}

// The marked boxes, the whole screen as one when all of it is marked.
int marked_boxes(Box* marked) {
    if (g_dirty.all) {
        marked[0] = WHOLE_SCREEN;
        return 1;
    }
    std::copy(g_dirty.boxes, g_dirty.boxes + g_dirty.count, marked);
    return g_dirty.count;
}

// Replaces the marks with the boxes that really differ from the frame shown; returns the
// number of pixels in them.
int keep_only_difference() {
    Box marked[MAX_DIRTY_RECTS];
    const int marked_count = marked_boxes(marked);
    const BoxList diff = difference(machine(), marked, marked_count);
    std::copy(marked, marked + marked_count, g_compared);
    g_compared_count = marked_count;
    const bool content = g_dirty.content;
    g_dirty = DirtyState{};
    std::copy(diff.boxes, diff.boxes + diff.count, g_dirty.boxes);
    g_dirty.count = diff.count;
    g_dirty.any = diff.count > 0;
    g_dirty.content = g_dirty.any && content;
    g_dirty.compared = g_dirty.any;
    return diff.area;
}

// How many of the `area` pixels that differ go out at `now` for a caller that can spare
// the time up to `room_until_us`: all when they fit, else as many as fit; 0 when that
// part is too small to be worth a frame of its own.
int part_that_fits(int area, uint64_t now, uint64_t room_until_us) {
    const uint64_t room_us = room_until_us > now ? room_until_us - now : 0;
    const int budget =
        g_present_cost.estimate_us(area) <= room_us ? area : g_present_cost.area_within(room_us);
    return budget < std::min(area, MIN_PART_PIXELS) ? 0 : budget;
}

// Splits the boxes waiting in g_dirty into the part sent now, at most `budget` pixels (the
// first box that does not fit is cut between rows), and those left waiting.
BoxList take_part(int budget) {
    Box left[MAX_DIRTY_RECTS];
    int left_count = 0;
    BoxList sent;
    for (int i = 0; i < g_dirty.count; ++i) {
        const Box& b = g_dirty.boxes[i];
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
    std::copy(left, left + left_count, g_dirty.boxes);
    g_dirty.count = left_count;
    g_dirty.any = left_count > 0;
    // With nothing left waiting the next cursor-only frame is held back again.
    if (!g_dirty.any) g_dirty = DirtyState{};
    return sent;
}

// Puts the composed picture within `b` into the frame shown, where it was compared.
void take_composed(const Box& b) {
    for (int i = 0; i < g_compared_count; ++i) {
        const Box& c = g_compared[i];
        const int x1 = std::max(b.x1, c.x1);
        const int x2 = std::min(b.x2, c.x2);
        if (x1 > x2) continue;
        for (int y = std::max(b.y1, c.y1); y <= std::min(b.y2, c.y2); ++y) {
            const size_t row = static_cast<size_t>(y) * SCREEN_W;
            std::copy(g_composed + row + x1, g_composed + row + x2 + 1, g_shown + row + x1);
        }
    }
}

// Puts the composed picture within the part's boxes into the frame shown, and the boxes
// into `rects` as the device takes them. `may_trade`: nothing composed is needed after
// this, so a whole composed screen may trade places with the frame shown.
void take_part_composed(const BoxList& part, bool may_trade, Rect* rects) {
    const bool all = may_trade && take_all_composed();
    for (int i = 0; i < part.count; ++i) {
        const Box& b = part.boxes[i];
        rects[i] = Rect{b.x1, b.y1, b.x2 - b.x1 + 1, b.y2 - b.y1 + 1};
        if (!all) take_composed(b);
    }
}

// Puts the part into the frame shown and gives that to the device; false when the
// device could not show it.
bool send(Device& d, const BoxList& part) {
    Rect rects[MAX_DIRTY_RECTS];
    take_part_composed(part, !g_dirty.any, rects);
    return d.present(g_shown, rects, part.count);
}

// Takes in what a frame of `area` pixels cost from `sent_us` to `done_us`; the next
// cursor-only frame is due a while after it was sent. What the device could not show is
// sent again, all of it, after a pause.
void note_presented(int area, uint64_t sent_us, uint64_t done_us, bool shown) {
    g_present_cost.learn(area, done_us - sent_us);
    g_presented_ever = true;
    g_last_present_us = sent_us;
    if (shown) {
        g_retry_at_us = 0;
        g_retry_pause_us = LOST_RETRY_FIRST_US;
        return;
    }
    forget_shown();
    g_retry_at_us = done_us + g_retry_pause_us;
    g_retry_pause_us = std::min(2 * g_retry_pause_us, LOST_RETRY_LAST_US);
}

}  // namespace

void present_if_due(uint64_t room_until_us) {
    // The common case of every poll, without a look at the clock.
    if (!g_dirty.any || room_until_us == NO_ROOM) return;
    Device& d = device();
    const uint64_t asked = d.now_us();
    if (!frame_allowed_at(asked, room_until_us)) return;
    uint64_t compared = asked;
    int area = dirty_area();
    if (!g_dirty.compared) {
        const int marked_area = area;
        area = keep_only_difference();
        compared = d.now_us();
        g_compare_cost.learn(marked_area, compared - asked);
    }
    if (!g_dirty.any) {
        // Nothing on the screen changes: what was drawn is shown already.
        g_drawn_unseen = false;
        note_shown_whole(machine());
        return;
    }
    if (d.output_size() != g_cost_size) {
        g_cost_size = d.output_size();
        g_present_cost = CostModel{};
    }
    const int budget = part_that_fits(area, compared, room_until_us);
    if (budget == 0) return;
    const BoxList part = take_part(budget);
    const bool shown = send(d, part);
    note_presented(part.area, compared, d.now_us(), shown);
    if (!shown) return;
    if (g_dirty.any) {
        g_shown_bkcolor = -1;
    } else {
        note_shown_whole(machine());
    }
    // A newer picture is on the screen: the one kept from before a wipe would go back in time.
    g_unseen_kept = false;
    g_unseen_on_screen = false;
    if (!g_dirty.any) g_drawn_unseen = false;
}

uint64_t wake_time(uint64_t now_us, uint64_t deadline_us, uint64_t room_until_us) {
    if (!g_dirty.any) return deadline_us;
    if (g_dirty.content && now_us >= g_retry_at_us) return deadline_us;
    const uint64_t due =
        std::max(g_dirty.content ? g_retry_at_us : cursor_frame_due_us(), now_us + 1);
    if (due >= deadline_us) return deadline_us;
    return frame_allowed_at(due, room_until_us) ? due : deadline_us;
}

void mark_cursor_area(int x, int y) {
    const bool content = g_dirty.content;
    const Rect r = cursor_area(x, y);
    mark_dirty(r.x, r.y, r.x + r.w - 1, r.y + r.h - 1);
    g_dirty.content = content;
}

void mark_cursor_change(int x, int y) {
    const bool drawn = g_drawn_unseen;
    const Rect r = cursor_area(x, y);
    mark_dirty(r.x, r.y, r.x + r.w - 1, r.y + r.h - 1);
    g_drawn_unseen = drawn;
}

void before_wipe() {
    if (!g_drawn_unseen) return;
    g_unseen = machine();
    g_unseen_kept = true;
    g_unseen_marks_count = marked_boxes(g_unseen_marks);
}

void after_wipe() {
    mark_all_dirty();
    g_drawn_unseen = false;
}

void after_clear() {
    Box inked[MAX_DIRTY_RECTS];
    const int inked_count = g_inked_count;
    std::copy(g_inked, g_inked + inked_count, inked);
    const bool all = g_inked_all;
    g_inked_count = 0;
    g_inked_all = false;
    if (all) mark_all_dirty();
    for (int i = 0; i < inked_count && !all; ++i)
        mark_dirty(inked[i].x1, inked[i].y1, inked[i].x2, inked[i].y2);
    // Marking took those boxes in again, but they hold colour 0 now.
    g_inked_count = 0;
    g_drawn_unseen = false;
}

bool present_unseen() {
    if (!g_unseen_kept) return false;
    g_unseen_kept = false;
    Device& d = device();
    // Only where it can differ from the frame shown: the marks it was taken with, and the
    // cursor where it was then and where the pointer is now (after a target on the same
    // background, little differs).
    Box marked[MAX_DIRTY_RECTS];
    int marked_count = g_unseen_marks_count;
    std::copy(g_unseen_marks, g_unseen_marks + marked_count, marked);
    auto mark_cursor = [&marked, &marked_count] {
        const MouseDriverState& m = g_unseen.mouse;
        const Rect r = clip_to_screen(cursor_area_of(g_unseen, m.x, m.y));
        if (r.w > 0 && r.h > 0)
            add_box(marked, marked_count, Box{r.x, r.y, r.x + r.w - 1, r.y + r.h - 1});
    };
    mark_cursor();
    g_unseen.mouse = machine().mouse;
    mark_cursor();
    const BoxList diff = difference(g_unseen, marked, marked_count);
    std::copy(marked, marked + marked_count, g_compared);
    g_compared_count = marked_count;
    // All of the picture of the moment is compared afresh after it (below).
    Rect rects[MAX_DIRTY_RECTS];
    take_part_composed(diff, true, rects);
    g_compared_count = 0;
    bool shown = true;
    if (diff.count > 0) {
        const uint64_t sent = d.now_us();
        shown = d.present(g_shown, rects, diff.count);
        note_presented(diff.area, sent, d.now_us(), shown);
    }
    if (shown) note_shown_whole(g_unseen);
    // The picture of the moment follows, where it differs from the kept one.
    mark_all_dirty();
    g_unseen_on_screen = shown;
    return shown;
}

uint64_t present_cursor_over_unseen() {
    const MouseDriverState& pointer = machine().mouse;
    MouseDriverState& shown = g_unseen.mouse;
    if (!g_unseen_on_screen || (pointer.x == shown.x && pointer.y == shown.y)) return UINT64_MAX;
    Device& d = device();
    const uint64_t now = d.now_us();
    if (now < cursor_frame_due_us()) return cursor_frame_due_us();
    Rect rects[2] = {clip_to_screen(cursor_area_of(g_unseen, shown.x, shown.y)),
                     clip_to_screen(cursor_area_of(g_unseen, pointer.x, pointer.y))};
    shown.x = pointer.x;
    shown.y = pointer.y;
    // A short move: the two places overlap, and go as one where that sends no more pixels.
    const Rect& a = rects[0];
    const Rect& b = rects[1];
    if (a.w > 0 && a.h > 0 && b.w > 0 && b.h > 0) {
        const Rect u{std::min(a.x, b.x), std::min(a.y, b.y),
                     std::max(a.x + a.w, b.x + b.w) - std::min(a.x, b.x),
                     std::max(a.y + a.h, b.y + b.h) - std::min(a.y, b.y)};
        if (u.w * u.h <= a.w * a.h + b.w * b.h) {
            rects[0] = u;
            rects[1] = Rect{};
        }
    }
    int count = 0;
    int area = 0;
    for (const Rect& r : rects) {
        if (r.w <= 0 || r.h <= 0) continue;
        compose_from(g_unseen, g_shown, r);
        rects[count++] = r;
        area += r.w * r.h;
    }
    const bool ok = d.present(g_shown, rects, count);
    note_presented(area, now, d.now_us(), ok);
    g_unseen_on_screen = ok;
    return UINT64_MAX;
}

void drop_unseen() {
    g_unseen_kept = false;
    g_unseen_on_screen = false;
}

void frame_pacer_reset() {
    g_dirty = DirtyState{};
    forget_shown();
    g_compare_cost = CostModel{};
    g_present_cost = CostModel{};
    g_cost_size = 0;
    g_presented_ever = false;
    g_last_present_us = 0;
    g_retry_at_us = 0;
    g_retry_pause_us = LOST_RETRY_FIRST_US;
    g_drawn_unseen = false;
    g_unseen_kept = false;
    g_unseen_on_screen = false;
    g_inked_count = 0;
    g_inked_all = true;
}

void mark_dirty(int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, SCREEN_W - 1);
    y2 = std::min(y2, SCREEN_H - 1);
    if (x1 > x2 || y1 > y2) return;
    g_dirty.content = true;
    g_dirty.compared = false;
    g_drawn_unseen = true;
    if (!g_inked_all) add_box(g_inked, g_inked_count, Box{x1, y1, x2, y2});
    if (g_dirty.all) return;
    g_dirty.any = true;
    add_box(g_dirty.boxes, g_dirty.count, Box{x1, y1, x2, y2});
}

void mark_all_dirty() {
    g_dirty.compared = false;
    g_dirty.any = true;
    g_dirty.all = true;
    g_dirty.content = true;
}
