// Region statistics on a 2048 x 2048 16-bit frame: an ellipse of radius 200
// and a 500-point freehand contour of the same size, each beside a plain
// loop that sums the same pixels and their squares from row spans found
// beforehand (by the brute-force counter of the tests, which the statistics
// must match).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "markup/captions/caption_ellipse.h"
#include "markup/captions/roi_statistics.h"
#include "tests/markup/captions/roi_frame.h"

namespace {

// Times two region classes against bare summation over the same pixels of one shared frame. Each
// region is given in frame coordinates to the statistics and again in a small box to the counter,
// whose pixels are shifted into the frame and packed into spans. Frame, outlines and spans are
// prepared before the timed loops, so the plain side pays only for reading and adding.
const int32_t k_side = 2048;

// Built on the first call, which callers make before their timed loop. Values stay within 0 to
// 3999: at (100, 200) the formula gives 6500 % 4000 = 2500.
const roi_test::frame& frame() {
    static const roi_test::frame f(k_side, k_side, roi_test::k_forms[2],
                                   [](int32_t x, int32_t y, int32_t) { return (x * 31 + y * 17) % 4000; });
    return f;
}

struct span {
    int32_t row, first, last;
};

// The pixels as row spans, in row order.
std::vector<span> spans_of(const std::vector<roi_oracle::pixel>& pixels) {
    // Needs x ascending within a row: x = 5, 6, 9 in row 3 give the spans 5 to 6 and 9 to 9, since
    // a gap or a new row opens a new span.
    std::vector<span> out;
    for (const roi_oracle::pixel& p : pixels) {
        if (!out.empty() && out.back().row == p.y && out.back().last + 1 == p.x)
            ++out.back().last;
        else
            out.push_back(span{p.y, p.x, p.x});
    }
    return out;
}

// The counted pixels of a region around the frame's middle: the counter
// walks only the box of radius 210 about it.
template <class Counter>
std::vector<span> middle_spans(Counter count) {
    std::vector<roi_oracle::pixel> pixels = count(420, 420);
    for (roi_oracle::pixel& p : pixels) {
        // Adding 814 moves the box's middle from 210 to 1024; box positions 0 to 419 land on 814
        // to 1233, inside the frame.
        p.x += 1024 - 210;
        p.y += 1024 - 210;
    }
    return spans_of(pixels);
}

void plain_sum(benchmark::State& state, const std::vector<span>& spans) {
    const uint16_t* pixels = static_cast<const uint16_t*>(frame().memory->data());
    for (auto _ : state) {
        int64_t count = 0, sum = 0;
        uint64_t squares = 0;
        for (const span& s : spans) {
            const uint16_t* row = pixels + static_cast<size_t>(s.row) * k_side;
            for (int32_t x = s.first; x <= s.last; ++x) {
                // Widened before multiplying: a uint16_t would be promoted to int, where 65535
                // squared does not fit.
                const uint64_t v = row[x];
                sum += static_cast<int64_t>(v);
                squares += v * v;
            }
            count += s.last - s.first + 1;
        }
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(squares);
    }
}

caption_ellipse_class circle() {
    caption_ellipse_class e;
    e.set_points(1024, 1024, 1224, 1024, 1024, 1224);
    e.set_scale(1, 1, 0, 3);
    e.fix_point_consistency();
    return e;
}

std::vector<caption_point_f> contour() {
    std::vector<caption_point_f> points;
    // Makes 501 points: k % 500 brings the last back to angle 0, so the contour closes on its
    // exact starting point.
    for (int32_t k = 0; k <= 500; ++k) {
        const double t = 6.28318530717958 * (k % 500) / 500;
        // A wavy outline, concave in places.
        const double r = 190 + 10 * std::sin(7 * t);
        // Whole coordinates keep the casts to int64_t in freeform_plain_loop exact, so both sides
        // use the same polygon.
        points.push_back(caption_point_f{static_cast<float>(std::round(1024 + r * std::cos(t))),
                                         static_cast<float>(std::round(1024 + r * std::sin(t)))});
    }
    return points;
}

void ellipse_statistics(benchmark::State& state) {
    const roi_test::frame& f = frame();
    const caption_ellipse_class e = circle();
    for (auto _ : state) {
        roi_info_class roi(e, 1, 1);
        roi.calculate_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), 1, 0);
        benchmark::DoNotOptimize(roi.average);
        if (roi.pixel_count <= 0) state.SkipWithError("no pixels");
    }
}

void ellipse_plain_loop(benchmark::State& state) {
    // Must describe the same circle as circle(): box centre 210 is frame position 1024, and (200,
    // 0) and (0, 200) lead to its two edge points.
    const std::vector<span> spans = middle_spans(
        [](int32_t w, int32_t h) { return roi_oracle::ellipse_pixels(210, 210, 200, 0, 0, 200, 1, 1, 0, w, h); });
    plain_sum(state, spans);
}

void freeform_statistics(benchmark::State& state) {
    const roi_test::frame& f = frame();
    const std::vector<caption_point_f> points = contour();
    for (auto _ : state) {
        freeform_roi_info_class roi(1, 1);
        // Handing over the points is part of the measured time.
        roi.set_points(points);
        roi.calculate_freeform_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), 0);
        benchmark::DoNotOptimize(roi.average);
        if (roi.pixel_count <= 0) state.SkipWithError("no pixels");
    }
}

void freeform_plain_loop(benchmark::State& state) {
    std::vector<roi_oracle::point> shifted;
    for (const caption_point_f& p : contour())
        shifted.push_back(
            roi_oracle::point{static_cast<int64_t>(p.x) - (1024 - 210), static_cast<int64_t>(p.y) - (1024 - 210)});
    const std::vector<span> spans =
        middle_spans([&shifted](int32_t w, int32_t h) { return roi_oracle::contour_pixels(shifted, w, h); });
    plain_sum(state, spans);
}

}  // namespace

BENCHMARK(ellipse_statistics)->Unit(benchmark::kMicrosecond);
BENCHMARK(ellipse_plain_loop)->Unit(benchmark::kMicrosecond);
BENCHMARK(freeform_statistics)->Unit(benchmark::kMicrosecond);
BENCHMARK(freeform_plain_loop)->Unit(benchmark::kMicrosecond);
