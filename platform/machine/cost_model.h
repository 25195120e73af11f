// What a step of the frame pacer costs on the device's clock, learned from the steps taken:
// composing and comparing a marked area, or presenting what differs. The pacer takes a
// step, or the part of one, that it expects to fit the time a caller can spare.
#pragma once

#include <cstdint>

// Cost as a function of area: a fixed part seen on small frames and a part per pixel seen
// on large ones, each the median of the last few, so that one slow frame does not count
// for long. While there are only one or two, the lowest counts, and no more than the
// default: at the start, and after a change of the window's size (which starts a model
// afresh), the first frames make the window's surface and first touch its memory, and can
// cost ten to fifty times the others; they would hold back every frame until more came.
class CostModel {
   public:
    // What `area` pixels are expected to cost, with a margin for the spread of single frames.
    uint64_t estimate_us(int area) const;
    // The largest area expected to cost no more than `budget_us`.
    int area_within(uint64_t budget_us) const;
    // Takes in what `area` pixels were seen to cost.
    void learn(int area, uint64_t cost_us);

   private:
    static constexpr int SAMPLES = 9;

    uint64_t base_us() const;
    double rate() const;

    uint64_t small_us_[SAMPLES] = {};
    int small_count_ = 0;
    int small_next_ = 0;
    double per_pixel_us_[SAMPLES] = {};
    int large_count_ = 0;
    int large_next_ = 0;
};
