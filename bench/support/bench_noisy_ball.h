// The noisy ball the segmentation benchmarks grow their regions in: square
// 16-bit slices, the ball's middle on the middle slice and the middle pixel,
// uniform noise of a tenth of the step between background and object, from a
// fixed seed so that every run segments the same samples.
#pragma once
#include <cmath>
#include <cstdint>

#include "tests/markup/segmentation/series_maker.h"

namespace rq_bench {

struct noisy_ball {
    int32_t slices;
    // Between slices, in pixels.
    double distance;
    uint32_t seed;
    int32_t side = 512;
    double radius = 120;
    double background = 1000;
    double object = 2000;

    int32_t centre() const { return slices / 2; }

    // The radius of the ball's cut through slice z (0 past its poles).
    double section(int32_t z) const {
        const double dz = distance * (z - centre());
        return dz * dz < radius * radius ? std::sqrt(radius * radius - dz * dz) : 0.0;
    }

    seg_test::series_spec spec() const {
        seg_test::series_spec s;
        s.width = s.height = side;
        s.slices = slices;
        s.pixel_type = 1;
        s.background = background;
        s.object = object;
        s.noise = (object - background) / 10;
        s.seed = seed;
        return s;
    }

    seg_test::slice_list make() const {
        const double middle = side / 2.0;
        return seg_test::make_series(spec(), [this, middle](int32_t x, int32_t y, int32_t z) {
            const double r = section(z), dx = x - middle, dy = y - middle;
            return dx * dx + dy * dy <= r * r;
        });
    }
};

}  // namespace rq_bench
