// The rectangle region tools' arithmetic under any corners (NaN, infinities,
// reversed, far outside) and cell sizes: a region is refused or has its
// position at the lesser corner and a size that never exceeds the corners'
// distance; a zoom is refused or finite and positive with its centre
// between the corners; the histogram window's bins all lie above -2048 and
// come in order.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_take.h"
#include "tools/markup_modes/rectangle_region_tools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    size_t left = size;
    float c[4];
    for (float& v : c) v = rq_fuzz_take<float>(p, left);
    const int32_t w = rq_fuzz_take<int32_t>(p, left), h = rq_fuzz_take<int32_t>(p, left);

    region_rect region;
    if (rectangle_corner_region(c[0], c[1], c[2], c[3], region) == 0) {
        if (region.width < 0 || region.height < 0) std::abort();
        if (region.x != static_cast<int32_t>(std::fmin(c[0], c[2])) ||
            region.y != static_cast<int32_t>(std::fmin(c[1], c[3])))
            std::abort();
        if (region.width > std::fabs(c[2] - c[0]) + 1 || region.height > std::fabs(c[3] - c[1]) + 1) std::abort();
    }
    float level = 0;
    int32_t cx = 0, cy = 0;
    if (magnify_rectangle_factor(c[0], c[1], c[2], c[3], w, h, level, cx, cy) == 0) {
        if (!std::isfinite(level) || !(level > 0)) std::abort();
        if (cx < std::floor(std::fmin(c[0], c[2])) - 1 || cx > std::ceil(std::fmax(c[0], c[2])) + 1) std::abort();
        if (cy < std::floor(std::fmin(c[1], c[3])) - 1 || cy > std::ceil(std::fmax(c[1], c[3])) + 1) std::abort();
    }
    int32_t counts[64];
    const int32_t entries = static_cast<int32_t>(rq_fuzz_take<uint8_t>(p, left) % 65);
    for (int32_t i = 0; i < entries; ++i) counts[i] = rq_fuzz_take<int32_t>(p, left);
    const int32_t minimum = rq_fuzz_take<int32_t>(p, left) % 100000;
    int32_t last = INT32_MIN;
    bool first = true;
    const float slope = std::fabs(c[0]) < 1e6f ? std::fabs(c[0]) : 1.0f;
    rescaled_histogram_bins(counts, entries, minimum, slope, c[1], [&](int32_t v, int32_t) {
        if (v <= -2048 || (!first && v < last)) std::abort();
        first = false;
        last = v;
    });
    return 0;
}
