// Boxes of the screen by their inclusive corners, and the short lists the frame pacer keeps
// of them: what is marked as changed, and what really differs from the frame last shown.
// Inline, as they run in the loops that mark and compare.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/machine/screen.h"

// Changes are kept as a few separate boxes, so that a cursor that jumps across the screen
// sends its old and new place, not everything in between.
constexpr int MAX_DIRTY_RECTS = 8;

struct Box {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
};

constexpr Box WHOLE_SCREEN{0, 0, SCREEN_W - 1, SCREEN_H - 1};

// A rectangle as a box and back; an empty rectangle (w or h <= 0) makes a box with its
// second corner before its first.
inline Box box_of(const Rect& r) {
    return Box{r.x, r.y, r.x + r.w - 1, r.y + r.h - 1};
}
inline Rect rect_of(const Box& b) {
    return Rect{b.x1, b.y1, b.x2 - b.x1 + 1, b.y2 - b.y1 + 1};
}

inline bool is_whole_screen(const Box* boxes, int count) {
    return count == 1 && boxes[0].x1 == 0 && boxes[0].y1 == 0 && boxes[0].x2 == SCREEN_W - 1 &&
           boxes[0].y2 == SCREEN_H - 1;
}

// A few boxes and the pixels in them: what was found to differ, or the part of it sent.
struct BoxList {
    Box boxes[MAX_DIRTY_RECTS];
    int count = 0;
    int area = 0;
};

inline int box_area(const Box& b) {
    return (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1);
}

inline Box box_union(const Box& a, const Box& b) {
    return Box{std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2),
               std::max(a.y2, b.y2)};
}

// Touching or overlapping boxes are sent as one.
inline bool boxes_meet(const Box& a, const Box& b) {
    return a.x1 <= b.x2 + 1 && b.x1 <= a.x2 + 1 && a.y1 <= b.y2 + 1 && b.y1 <= a.y2 + 1;
}

// A full list takes a new box into the one of its boxes that grows least by it.
inline void join_least_grown(Box* boxes, int count, const Box& box) {
    int best = 0;
    int best_growth = INT32_MAX;
    for (int i = 0; i < count; ++i) {
        const int growth = box_area(box_union(boxes[i], box)) - box_area(boxes[i]);
        if (growth < best_growth) {
            best_growth = growth;
            best = i;
        }
    }
    boxes[best] = box_union(boxes[best], box);
}

// Adds a box to a list of at most MAX_DIRTY_RECTS, merging it with those it meets; with no
// room left it joins the one that grows least by it.
inline void add_box(Box* boxes, int& count, Box box) {
    // Merging may make a box meet another one, so merge until none meets.
    for (bool merged = true; merged;) {
        merged = false;
        for (int i = 0; i < count; ++i) {
            if (!boxes_meet(boxes[i], box)) continue;
            box = box_union(boxes[i], box);
            boxes[i] = boxes[--count];
            merged = true;
            break;
        }
    }
    if (count < MAX_DIRTY_RECTS) {
        boxes[count++] = box;
        return;
    }
    join_least_grown(boxes, count, box);
}
