// What the histogram window shows, apart from its window: the counts the
// host hands value by value, gathered into bars of five values (wider steps
// of five when the bars would outnumber the plot's pixel columns), and the
// round numbers its two axes are labelled with.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace hosted {

class histogram_counts {
public:
    // Most distinct values kept: a 16-bit image's every value and more.
    static constexpr size_t k_max_values = size_t{1} << 20;
    static constexpr int32_t k_step = 5;

    // One value's count added: 0, or -1 (logged) for a negative count or
    // a value past k_max_values distinct ones.
    int add(int32_t value, int32_t count);
    void clear() { counts_.clear(); }
    bool empty() const { return counts_.empty(); }
    int32_t lowest() const { return counts_.empty() ? 0 : counts_.begin()->first; }
    int32_t highest() const { return counts_.empty() ? 0 : counts_.rbegin()->first; }
    size_t values() const { return counts_.size(); }

    struct bars {
        int64_t first = 0;  // the first bar's lowest value, a multiple of step
        int32_t step = k_step;
        std::vector<int64_t> counts;  // bar i: values first + i * step to first + (i + 1) * step - 1
        int64_t largest = 0;
    };
    // The bars, at most max_bars of them (at least one).
    bars binned(int32_t max_bars) const;

private:
    std::map<int32_t, int64_t> counts_;
};

// A round step (1, 2 or 5 times a power of ten) that cuts span into about
// parts pieces; 1 at least.
int64_t round_step(int64_t span, int32_t parts);

// The multiples of step from the first at or above from to the last at or
// below to.
std::vector<int64_t> ticks(int64_t from, int64_t to, int64_t step);

}  // namespace hosted
