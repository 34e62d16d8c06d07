// The boundary tracer: edge marking and thinning, the contour kept, and its
// control points.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "markup/segmentation/object_boundary.h"
#include "tests/support/log_capture.h"

namespace {

// Runs the boundary tracer over small masks drawn as filled rectangles and checks what it marks,
// keeps and hands out. A tracing test draws the mask, passes its size and bytes with a seed to
// find_boundary, and only then reads the edge map, the kept contour or the control points, since
// these hold the result of that call. One test also offers made-up contours straight to the
// keeping rule.
struct mask_image {
    int32_t width, height;
    std::vector<uint8_t> bytes;
    mask_image(int32_t w, int32_t h) : width(w), height(h), bytes(static_cast<size_t>(w) * h, 0) {}
    // Both ends are inclusive: fill(5, 5, 5, 5) sets one pixel and fill(10, 10, 30, 25) sets 21 x
    // 16. Nothing clips the rectangle, so the caller must keep it inside the image.
    void fill(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        for (int32_t y = top; y <= bottom; ++y)
            for (int32_t x = left; x <= right; ++x) bytes[static_cast<size_t>(y) * width + x] = 1;
    }
    segmentation_parameters parameters() const {
        segmentation_parameters p;
        p.width = width;
        p.height = height;
        return p;
    }
};

// Counts the nonzero entries left in the edge map, so the size must be that of the mask just
// traced.
int32_t thinned_pixels(const object_boundary& b, int32_t width, int32_t height) {
    int32_t n = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) n += b.edges()[y][x] != 0;
    return n;
}

std::vector<norva_float_point> control_points(const object_boundary& b, int32_t k) {
    // One slot per kept point, one for the closing point and one to spare. With nothing kept, the
    // two slots still hold the lone seed point.
    std::vector<norva_float_point> out(static_cast<size_t>(b.kept_count) + 2);
    int32_t count = 0;
    EXPECT_EQ(b.get_control_pts(k, out.data(), static_cast<int32_t>(out.size()), count), 0);
    out.resize(static_cast<size_t>(count));
    return out;
}

TEST(ObjectBoundary, AOnePixelRegionGivesThreeEdgePixelsTwoAfterThinningAndNoContour) {
    mask_image m(12, 12);
    m.fill(5, 5, 5, 5);
    object_boundary b;
    ASSERT_EQ(b.find_boundary(m.parameters(), 8, m.bytes.data(), 5, 5), 0);
    // The count is of the pixels marked before thinning, so it stays 3 while the map holds 2.
    EXPECT_EQ(b.edge_count, 3);
    EXPECT_EQ(thinned_pixels(b, m.width, m.height), 2);
    EXPECT_EQ(b.kept_count, 0);
    // Without a contour the one control point is the seed.
    const std::vector<norva_float_point> points = control_points(b, 1);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].x, 5.0f);
    EXPECT_EQ(points[0].y, 5.0f);
}

TEST(ObjectBoundary, ARectangleKeepsAClosedContourUnlessItTouchesTheLastRowOrColumnOrMissesTheSeed) {
    struct row {
        int32_t left, top, right, bottom, seed_x, seed_y;
        bool kept;
    } rows[] = {
        {10, 10, 30, 25, 20, 18, true},
        {10, 10, 30, 39, 20, 18, false},  // open along the last row
        {10, 10, 39, 25, 20, 18, false},  // open along the last column
        {10, 10, 30, 25, 3, 3, false},    // seed outside every contour
        {0, 0, 20, 20, 0, 0, false},      // seed in row and column 0: open above and left
        {10, 10, 30, 25, 9, 15, true},    // seed on the contour itself
    };
    for (const row& r : rows) {
        mask_image m(40, 40);
        m.fill(r.left, r.top, r.right, r.bottom);
        object_boundary b;
        ASSERT_EQ(b.find_boundary(m.parameters(), 8, m.bytes.data(), r.seed_x, r.seed_y), 0);
        EXPECT_EQ(b.kept_count > 0, r.kept) << r.left << "," << r.top << " " << r.right << "," << r.bottom;
        // The same mask as 16-bit values gives the same.
        std::vector<uint16_t> wide(m.bytes.begin(), m.bytes.end());
        object_boundary w;
        ASSERT_EQ(w.find_boundary(m.parameters(), 16, wide.data(), r.seed_x, r.seed_y), 0);
        EXPECT_EQ(w.edge_count, b.edge_count);
        EXPECT_EQ(w.kept_count, b.kept_count);
    }
}

TEST(ObjectBoundary, ControlPointsTakeEveryKthKeptPointAndCloseOnTheFirst) {
    mask_image m(40, 40);
    m.fill(10, 10, 30, 25);
    object_boundary b;
    ASSERT_EQ(b.find_boundary(m.parameters(), 8, m.bytes.data(), 20, 18), 0);
    ASSERT_GT(b.kept_count, 10);
    for (int32_t k : {1, 3}) {
        const std::vector<norva_float_point> points = control_points(b, k);
        // Rounded up, plus the closing point: 11 points with k = 3 give 13 / 3 = 4, for indices 0,
        // 3, 6 and 9, and then 1 more, 5 in all.
        ASSERT_EQ(static_cast<int32_t>(points.size()), (b.kept_count + k - 1) / k + 1) << k;
        for (size_t j = 0; j + 1 < points.size(); ++j) {
            EXPECT_EQ(points[j].x, b.kept()[j * k].x);
            EXPECT_EQ(points[j].y, b.kept()[j * k].y);
        }
        EXPECT_EQ(points.back().x, points.front().x);
        EXPECT_EQ(points.back().y, points.front().y);
    }
    // The traced outline runs along the rectangle's border pixels.
    for (int32_t j = 0; j < b.kept_count; ++j) {
        const norva_float_point p = b.kept()[j];
        // The outline lies one pixel outside the region at the left and top (9, where the fill
        // starts at 10) but on its last pixels at the right and bottom (30 and 25).
        EXPECT_TRUE(p.x == 9 || p.x == 30 || p.y == 9 || p.y == 25) << p.x << "," << p.y;
    }
    std::vector<norva_float_point> few(2);
    int32_t count = 0;
    rq_log_capture log;
    // Two slots can't take more than ten points plus the closing one; a step of 0 is refused as
    // well.
    EXPECT_EQ(b.get_control_pts(1, few.data(), 2, count), -1);
    EXPECT_EQ(b.get_control_pts(0, few.data(), 2, count), -1);
    EXPECT_TRUE(log.contains("object_boundary::get_control_pts: no room")) << log.text();
}

// The rule of the kept contour, fed contours directly.
class boundary_probe : public object_boundary {
public:
    using object_boundary::keep_if_best;
};

// The eight pixels around (20, 18), from a given one on, repeated to m points.
std::vector<norva_float_point> ring(int32_t start, int32_t m) {
    // Clockwise on screen from the upper left: ring(0, m) starts at (19, 17) and ring(3, m) at
    // (21, 18).
    const int32_t dx[8] = {-1, 0, 1, 1, 1, 0, -1, -1}, dy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
    std::vector<norva_float_point> out;
    for (int32_t i = 0; i < m; ++i) {
        const int32_t j = (start + i) % 8;
        out.push_back(norva_float_point{static_cast<float>(20 + dx[j]), static_cast<float>(18 + dy[j])});
    }
    return out;
}

TEST(ObjectBoundary, TheFirstEnclosingContourNeedsElevenPointsAndALaterOneMustBeLonger) {
    mask_image m(40, 40);
    m.fill(10, 10, 30, 25);
    boundary_probe b;
    // keep_if_best gets no seed, so this trace comes first to set it to (20, 18), the middle of
    // the rings.
    ASSERT_EQ(b.find_boundary(m.parameters(), 8, m.bytes.data(), 20, 18), 0);
    // Drops the contour just traced; otherwise the short rings would be compared with its length.
    b.kept_count = 0;
    b.keep_if_best(ring(0, 10).data(), 10);
    EXPECT_EQ(b.kept_count, 0);
    b.keep_if_best(ring(0, 11).data(), 11);
    EXPECT_EQ(b.kept_count, 11);
    b.keep_if_best(ring(3, 11).data(), 11);  // as long: the first stays
    // The first x tells the rings apart: 19 from start 0, 21 from start 3.
    EXPECT_EQ(b.kept()[0].x, 19.0f);
    b.keep_if_best(ring(3, 12).data(), 12);
    EXPECT_EQ(b.kept_count, 12);
    EXPECT_EQ(b.kept()[0].x, 21.0f);
    // Longer but beside the seed: not kept.
    std::vector<norva_float_point> beside;
    for (int32_t y = 5; y < 35; ++y) beside.push_back(norva_float_point{2.0f, static_cast<float>(y)});
    b.keep_if_best(beside.data(), static_cast<int32_t>(beside.size()));
    EXPECT_EQ(b.kept_count, 12);
}

TEST(ObjectBoundary, NoMaskOrNoSizeIsRefused) {
    mask_image m(8, 8);
    object_boundary b;
    rq_log_capture log;
    EXPECT_EQ(b.find_boundary(m.parameters(), 8, nullptr, 1, 1), -1);
    // Only the width is bad here: the mask pointer is valid, and the refusal shows in the array
    // builder's own line for 8 rows and 0 columns.
    EXPECT_EQ(b.find_boundary(mask_image(0, 8).parameters(), 8, m.bytes.data(), 1, 1), -1);
    EXPECT_TRUE(log.contains("object_boundary::find_boundary: no mask")) << log.text();
    EXPECT_TRUE(log.contains("make_2d_array_uint8: no array of 8 rows and 0 columns")) << log.text();
}

}  // namespace
