#include "platform/machine/cost_model.h"

#include <algorithm>

#include "platform/machine/screen.h"

namespace {

// Frames smaller than this show the fixed part of the cost; larger ones its part per pixel.
constexpr int SMALL_FRAME_PIXELS = 8192;
// Before anything was measured: about what a whole 2x frame costs through the window
// surface. The first frames correct it either way.
constexpr uint64_t DEFAULT_BASE_US = 100;
constexpr double DEFAULT_US_PER_PIXEL = 4000.0 / SCREEN_PIXELS;
// Estimates are taken this much larger, for the spread of single frames: a part of a large
// frame, cut to fill what is left of a delay, costs up to half again what the medians say
// (a large present has a fixed part of its own, which the per-pixel rate of whole frames
// spreads thin).
constexpr double COST_MARGIN = 1.5;

// Below this many samples a median says little (see cost_model.h): the estimate is the
// lowest seen, and no more than the default.
constexpr int FEW_SAMPLES = 3;

template <typename T, int N>
T typical_of(const T (&values)[N], int count, T fallback) {
    T sorted[N] = {};
    for (int i = 0; i < count; ++i) {
        int j = i;
        for (; j > 0 && sorted[j - 1] > values[i]; --j) sorted[j] = sorted[j - 1];
        sorted[j] = values[i];
    }
    if (count < FEW_SAMPLES) return count == 0 ? fallback : std::min(sorted[0], fallback);
    return sorted[count / 2];
}

}  // namespace

uint64_t CostModel::base_us() const {
    return typical_of(small_us_, small_count_, DEFAULT_BASE_US);
}

double CostModel::rate() const {
    return typical_of(per_pixel_us_, large_count_, DEFAULT_US_PER_PIXEL);
}

uint64_t CostModel::estimate_us(int area) const {
    return static_cast<uint64_t>(COST_MARGIN * (static_cast<double>(base_us()) + rate() * area));
}

int CostModel::area_within(uint64_t budget_us) const {
    const double spare =
        static_cast<double>(budget_us) / COST_MARGIN - static_cast<double>(base_us());
    const double per_pixel = std::max(rate(), 1e-6);
    return spare <= 0.0
               ? 0
               : static_cast<int>(std::min(spare / per_pixel, static_cast<double>(SCREEN_PIXELS)));
}

void CostModel::learn(int area, uint64_t cost_us) {
    if (area < SMALL_FRAME_PIXELS) {
        small_us_[small_next_] = cost_us;
        small_next_ = (small_next_ + 1) % SAMPLES;
        small_count_ = std::min(small_count_ + 1, SAMPLES);
        return;
    }
    const uint64_t base = base_us();
    const double per_pixel = cost_us > base ? static_cast<double>(cost_us - base) / area : 0.0;
    per_pixel_us_[large_next_] = per_pixel;
    large_next_ = (large_next_ + 1) % SAMPLES;
    large_count_ = std::min(large_count_ + 1, SAMPLES);
}
