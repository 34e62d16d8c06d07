// Series of slices for the segmentation's tests, fuzz target and benchmark:
// an object drawn over a background with uniform noise from a fixed seed,
// in each of the four sample types, each slice a memory object of its own.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/norva_memory.h"
#include "markup/segmentation/region_growing.h"

namespace seg_test {

using slice_list = std::vector<norva_ref_ptr<base_memory_class>>;

struct series_spec {
    int32_t width = 64;
    int32_t height = 64;
    int32_t slices = 1;
    int16_t pixel_type = 3;
    double background = 50;
    double object = 150;
    // Samples vary by up to this much either way.
    double noise = 10;
    uint32_t seed = 1;
};

inline double sample_low(int16_t type) { return type == 0 ? -32768 : type == 2 ? -128 : 0; }
inline double sample_high(int16_t type) { return type == 0 ? 32767 : type == 1 ? 65535 : type == 2 ? 127 : 255; }
inline size_t sample_bytes(int16_t type) { return type < 2 ? 2 : 1; }

// A slice source of W x H samples, row after row.
inline norva_ref_ptr<base_memory_class> make_slice(const series_spec& s, const std::vector<double>& values) {
    norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class());
    const size_t n = values.size();
    uint8_t* out = static_cast<uint8_t*>(m->malloc(static_cast<uint32_t>(n * sample_bytes(s.pixel_type))));
    for (size_t i = 0; i < n; ++i) {
        const double v = std::min(sample_high(s.pixel_type), std::max(sample_low(s.pixel_type), std::round(values[i])));
        switch (s.pixel_type) {
            case 0: { int16_t x = static_cast<int16_t>(v); std::memcpy(out + 2 * i, &x, 2); break; }
            case 1: { uint16_t x = static_cast<uint16_t>(v); std::memcpy(out + 2 * i, &x, 2); break; }
            case 2: { int8_t x = static_cast<int8_t>(v); std::memcpy(out + i, &x, 1); break; }
            default: out[i] = static_cast<uint8_t>(v); break;
        }
    }
    return m;
}

// inside(x, y, slice): whether the pixel shows the object.
template <class F>
slice_list make_series(const series_spec& s, F inside) {
    uint32_t state = s.seed ? s.seed : 1;
    auto noise = [&]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (static_cast<double>(state) / 4294967295.0 * 2 - 1) * s.noise;
    };
    slice_list list;
    std::vector<double> values(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
    for (int32_t z = 0; z < s.slices; ++z) {
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x)
                values[static_cast<size_t>(y) * s.width + x] = (inside(x, y, z) ? s.object : s.background) + noise();
        list.push_back(make_slice(s, values));
    }
    return list;
}

inline segmentation_parameters parameters_for(const series_spec& s, int32_t seed_x, int32_t seed_y,
                                              int32_t seed_slice) {
    segmentation_parameters p;
    p.width = s.width;
    p.height = s.height;
    p.slice_count = s.slices;
    p.pixel_type = s.pixel_type;
    p.seed_x = static_cast<int16_t>(seed_x);
    p.seed_y = static_cast<int16_t>(seed_y);
    p.seed_slice = static_cast<int16_t>(seed_slice);
    p.left_bound = 0;
    p.right_bound = static_cast<int16_t>(s.width);
    p.top_bound = 0;
    p.bottom_bound = static_cast<int16_t>(s.height);
    return p;
}

inline segmentation_tuning tuning_with(double factor) {
    segmentation_tuning t;
    t.tolerance_factor = factor;
    t.criterion = 2;
    return t;
}

// The area a closed polygon encloses (its last point repeats its first).
inline double shoelace_area(const std::vector<float>& xy) {
    double twice = 0;
    const size_t n = xy.size() / 2;
    for (size_t i = 0; i + 1 < n; ++i) twice += double(xy[2 * i]) * xy[2 * i + 3] - double(xy[2 * i + 2]) * xy[2 * i + 1];
    return std::fabs(twice) / 2;
}

}  // namespace seg_test
