/*
 * Gathers value counts in an ordered map and reduces them to the bars and axis numbers a histogram
 * draws. Values go in through add, and binned computes fresh bars from the map on each call. The
 * axis helpers keep no state: round_step picks a spacing, which ticks can turn into label
 * positions.
 */
#include "hosted/histogram/histogram_model.h"

#include <algorithm>

#include "base/norva_log.h"

namespace hosted {

namespace {

// Rounds toward minus infinity, as bars below zero need.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

int histogram_counts::add(int32_t value, int32_t count) {
    static const char name[] = "histogram_counts::add";
    if (count < 0) {
        norva_log_error() << name << ": count " << count << " of value " << value << " refused" << norva_log_eol;
        return -1;
    }
    // A zero count makes no entry, so it cannot stretch the lowest-to-highest range.
    if (count == 0) return 0;
    auto it = counts_.find(value);
    if (it == counts_.end()) {
        if (counts_.size() >= k_max_values) {
            norva_log_error() << name << ": more than " << static_cast<int64_t>(k_max_values)
                              << " values: value " << value << " refused" << norva_log_eol;
            return -1;
        }
        counts_.emplace(value, count);
    } else {
        // A value already held still accumulates when the map is full; the limit stops new values
        // only.
        it->second += count;
    }
    return 0;
}

histogram_counts::bars histogram_counts::binned(int32_t max_bars) const {
    bars out;
    if (counts_.empty()) return out;
    max_bars = std::max(max_bars, 1);
    // Held in 64 bits because the span of two int32 values can overflow 32.
    const int64_t low = lowest(), high = highest();
    // The smallest multiple of five whose bars fit.
    int64_t step = std::max<int64_t>(k_step, (high - low) / max_bars / k_step * k_step);
    while (floor_div(high, step) - floor_div(low, step) + 1 > max_bars) step += k_step;
    out.step = static_cast<int32_t>(step);
    // Rounding down keeps every offset below non-negative: a lowest value of -3 with step 5 gives
    // first -5 and lands in bar 0.
    out.first = floor_div(low, step) * step;
    out.counts.assign(static_cast<size_t>(floor_div(high, step) - floor_div(low, step) + 1), 0);
    for (const auto& [value, count] : counts_) {
        int64_t& bar = out.counts[static_cast<size_t>((value - out.first) / step)];
        bar += count;
        out.largest = std::max(out.largest, bar);
    }
    return out;
}

int64_t round_step(int64_t span, int32_t parts) {
    if (span <= 0 || parts <= 0) return 1;
    // Span 999 in 8 parts gives rough 124 and power 100; 100 is too small, so 200 is returned.
    const int64_t rough = std::max<int64_t>(1, span / parts);
    int64_t power = 1;
    while (power <= rough / 10) power *= 10;
    for (int64_t m : {1, 2, 5, 10})
        if (m * power >= rough) return m * power;
    return 10 * power;
}

std::vector<int64_t> ticks(int64_t from, int64_t to, int64_t step) {
    std::vector<int64_t> out;
    if (step <= 0 || from > to) return out;
    // Negating around floor_div rounds up: from 7 with step 5 starts at 10, from -7 at -5.
    for (int64_t t = -floor_div(-from, step) * step; t <= to; t += step) out.push_back(t);
    return out;
}

}  // namespace hosted
