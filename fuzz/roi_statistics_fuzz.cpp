// Random regions over small frames of every pixel form (8 and 16 bits,
// signed, byte-swapped): the freeform, rectangle and ellipse statistics must
// take the pixels the brute-force counter of the tests finds, and read
// nothing outside the frame, which is allocated to its exact size.
//
// Input: a form, a frame size, a seed for the values, a shape kind and its
// numbers, one byte each (the ellipse's axes as pairs of bytes).
#include "fuzz/fuzz_quiet.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_take.h"
#include "markup/captions/caption_ellipse.h"
#include "markup/captions/roi_statistics.h"
#include "tests/markup/captions/roi_frame.h"

namespace {

using roi_oracle::point;

// The sums of a set of pixels as the statistics take them.
void sums(const roi_test::frame& f, const std::vector<roi_oracle::pixel>& pixels, int64_t& count, double& sum) {
    count = static_cast<int64_t>(pixels.size());
    sum = 0;
    for (const roi_oracle::pixel& p : pixels) sum += f.value(p.x, p.y);
}

void expect(bool ok) {
    if (!ok) std::abort();
}

// The mean the statistics report, back in stored values.
void check(const roi_test::frame& f, const std::vector<roi_oracle::pixel>& want, int32_t count, float average) {
    int64_t n = 0;
    double sum = 0;
    sums(f, want, n, sum);
    expect(count == n);
    if (n) expect(std::fabs(average - sum / n) <= 1e-3 * std::max(1.0, std::fabs(sum / n)));
}

// Corners the rectangle statistics scan as a rectangle: convex, with the
// first leftmost corner and the one opposite it the furthest left and
// right, and the other two the highest and lowest.
bool scanned_as_rectangle(const point c[4]) {
    int left = 0;
    for (int i = 1; i < 4; ++i)
        if (c[i].x < c[left].x) left = i;
    const point& l = c[left];
    const point& r = c[(left + 2) % 4];
    const point& a = c[(left + 1) % 4];
    const point& b = c[(left + 3) % 4];
    for (int i = 0; i < 4; ++i)
        if (c[i].x > r.x) return false;
    if (std::max(a.y, b.y) < std::max(l.y, r.y) || std::min(a.y, b.y) > std::min(l.y, r.y)) return false;
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const __int128 turn = roi_oracle::cross(c[i], c[(i + 1) % 4], c[(i + 2) % 4]);
        if (turn == 0) return false;
        const int s = turn > 0 ? 1 : -1;
        if (sign && s != sign) return false;
        sign = s;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    const uint8_t* p = data;
    size_t left = size;
    const roi_test::pixel_form& form =
        roi_test::k_forms[rq_fuzz_take<uint8_t>(p, left) % (sizeof roi_test::k_forms / sizeof roi_test::k_forms[0])];
    const int32_t w = 1 + rq_fuzz_take<uint8_t>(p, left) % 24, h = 1 + rq_fuzz_take<uint8_t>(p, left) % 24;
    const int32_t seed = rq_fuzz_take<uint8_t>(p, left);
    const roi_test::frame f(w, h, form,
                            [seed](int32_t x, int32_t y, int32_t) { return (x * 37 + y * 11 + seed * 7) % 97 - 40; });
    // Coordinates from a little before the frame to a little past it.
    auto coordinate = [&](int32_t extent) {
        return static_cast<int32_t>(rq_fuzz_take<uint8_t>(p, left) % (extent + 16)) - 8;
    };
    const uint8_t kind = rq_fuzz_take<uint8_t>(p, left) % 3;
    if (kind == 0) {
        const int32_t n = 1 + rq_fuzz_take<uint8_t>(p, left) % 12;
        std::vector<point> contour;
        std::vector<caption_point_f> points;
        for (int32_t i = 0; i < n; ++i) {
            contour.push_back(point{coordinate(w), coordinate(h)});
            points.push_back(
                caption_point_f{static_cast<float>(contour.back().x), static_cast<float>(contour.back().y)});
        }
        freeform_roi_info_class roi(1, 1);
        roi.set_points(points);
        const int r = roi.calculate_freeform_roi(1, f.rescale.get(), f.layout.get(), f.memory.get(), 0);
        const std::vector<roi_oracle::pixel> want = roi_oracle::contour_pixels(contour, w, h);
        // Low values are never stored here, so nothing is left out.
        expect((r == 0) == !want.empty());
        check(f, want, roi.pixel_count, roi.average);
    } else if (kind == 1) {
        const float x0 = static_cast<float>(coordinate(w)), y0 = static_cast<float>(coordinate(h));
        const float x1 = static_cast<float>(coordinate(w)), y1 = static_cast<float>(coordinate(h));
        const float rotation = static_cast<float>(rq_fuzz_take<uint16_t>(p, left) % 360);
        rectangle_roi_info_class roi(1, 1);
        roi.set_corners(x0, y0, x1, y1, rotation);
        expect(roi.calculate_rectangle_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), 0) == 0);
        point corners[4];
        for (int i = 0; i < 4; ++i)
            corners[i] = point{static_cast<int64_t>(std::trunc(roi.corners[i].x)),
                               static_cast<int64_t>(std::trunc(roi.corners[i].y))};
        if (scanned_as_rectangle(corners))
            check(f, roi_oracle::rectangle_pixels(corners, w, h), roi.pixel_count, roi.average);
    } else {
        // Perpendicular semi-axes in calibrated space, the scales 1 to 4.
        const double sx = 1 + rq_fuzz_take<uint8_t>(p, left) % 4, sy = 1 + rq_fuzz_take<uint8_t>(p, left) % 4;
        const double cx = coordinate(w) + rq_fuzz_take<uint8_t>(p, left) / 256.0;
        const double cy = coordinate(h) + rq_fuzz_take<uint8_t>(p, left) / 256.0;
        const double angle = rq_fuzz_take<uint16_t>(p, left) * 6.28318530717958 / 65536;
        const double a = rq_fuzz_take<uint16_t>(p, left) / 2048.0, b = rq_fuzz_take<uint16_t>(p, left) / 2048.0;
        const double ux = std::cos(angle), uy = std::sin(angle);
        caption_ellipse_class e;
        e.set_points(static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(cx + a * ux / sx),
                     static_cast<float>(cy + a * uy / sy), static_cast<float>(cx - b * uy / sx),
                     static_cast<float>(cy + b * ux / sy));
        e.set_scale(static_cast<float>(sx), static_cast<float>(sy), 0, 3);
        e.fix_point_consistency();
        roi_info_class roi(e, static_cast<float>(sx), static_cast<float>(sy));
        expect(roi.calculate_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), 1, 0) == 0);
        const caption_point_f* q = roi.image_points;
        auto count = [&](double slack) {
            return static_cast<int32_t>(roi_oracle::ellipse_pixels(q[0].x, q[0].y, q[1].x - q[0].x, q[1].y - q[0].y,
                                                                   q[2].x - q[0].x, q[2].y - q[0].y, sx, sy, slack, w,
                                                                   h)
                                            .size());
        };
        // Centres within a hair of the outline may fall either way (the span
        // ends take a centre within 0.00001 of a pixel).
        expect(count(-1e-4) <= roi.pixel_count && roi.pixel_count <= count(1e-4));
    }
    return 0;
}
