// A 512 x 512 signed 16-bit CT frame turned by 30 degrees about its centre
// with bilinear blending onto the turned-cell square (1.25 times its
// diagonal), as the smooth rotation redisplays a cell, beside OpenCV's
// warpAffine of the same frame onto the same square. The turn should stay
// within three times OpenCV's time.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

#include "imaging/conversion/zelto_display_buffers.h"

namespace {

const int32_t k_side = 512;
const float k_degrees = 30.0f;

const std::vector<int16_t>& frame() {
    static const std::vector<int16_t> pixels = [] {
        std::vector<int16_t> p(static_cast<size_t>(k_side) * k_side);
        for (int32_t y = 0; y < k_side; ++y)
            for (int32_t x = 0; x < k_side; ++x)
                p[static_cast<size_t>(y) * k_side + x] =
                    static_cast<int16_t>(-1000 + 3 * x + y + 200 * std::sin(x / 17.0) * std::cos(y / 23.0));
        return p;
    }();
    return pixels;
}

int32_t out_side() { return static_cast<int32_t>(std::ceil(k_side * std::sqrt(2.0) * 1.25)); }

void BM_smooth_rotation_512_by_30(benchmark::State& state) {
    const int32_t side = out_side();
    std::vector<int16_t> out(static_cast<size_t>(side) * side);
    for (auto _ : state) {
        if (integral_scale_and_rotate_dispatcher(frame().data(), k_side, k_side, k_side, out.data(), side, side, side,
                                                 1.0f, k_degrees, 16, 1, 1, 0) != 0)
            state.SkipWithError("integral_scale_and_rotate_dispatcher");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_smooth_rotation_512_by_30)->Unit(benchmark::kMillisecond);

void BM_opencv_warp_affine_512_by_30(benchmark::State& state) {
    const int32_t side = out_side();
    const cv::Mat source(k_side, k_side, CV_16S, const_cast<int16_t*>(frame().data()));
    cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(k_side / 2.0f, k_side / 2.0f), k_degrees, 1.0);
    // About the square's centre.
    turn.at<double>(0, 2) += (side - k_side) / 2.0;
    turn.at<double>(1, 2) += (side - k_side) / 2.0;
    cv::Mat out;
    for (auto _ : state) {
        cv::warpAffine(source, out, turn, cv::Size(side, side), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                       cv::Scalar(-32768));
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_opencv_warp_affine_512_by_30)->Unit(benchmark::kMillisecond);

}  // namespace
