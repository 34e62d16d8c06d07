/*
 * Checks the numeric helpers behind curve drawing: a three-component vector, a resizable array,
 * and Catmull-Rom splines that turn a few control points into evenly spaced points along a curve.
 * The spline tests set control points first, then ask for m points, mostly through one helper, and
 * compare them with geometry worked out by hand. The total length is read after such a call. A
 * shifted spline is held against its unshifted twin, and the untangling test counts crossing
 * segments before and after. Where a refusal should leave a message, a log capture is opened ahead
 * of the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "base/array_storage.h"
#include "base/norva_spline.h"
#include "base/norva_vector.h"
#include "tests/support/log_capture.h"

namespace {

TEST(Triplet, ArithmeticNormalizeAndDivisionByZero) {
    rq_log_capture log(3);
    // A 3-4-5 triangle: the length is sqrt(9 + 16) = 5, so normalizing gives 3/5 and 4/5.
    triplet_class v(3, 4, 0);
    EXPECT_DOUBLE_EQ(v.length(), 5);
    EXPECT_EQ(v.normalize(), 0);
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    EXPECT_DOUBLE_EQ(v.y, 0.8);
    EXPECT_DOUBLE_EQ(v.z, 0);

    // A length of 0.000001 is too short to divide by: normalize reports -1 and leaves the vector
    // as it was.
    triplet_class tiny(0, 0, 0.000001);
    EXPECT_EQ(tiny.normalize(), -1);
    EXPECT_DOUBLE_EQ(tiny.z, 0.000001);
    EXPECT_TRUE(log.contains("triplet_class::normalize: denominator was too low"));

    // Division by zero still gives a finite result, as if the divisor were 0.00001: 1 / 0.00001 =
    // 100000.
    triplet_class q = triplet_class(1, 2, 3) / 0;
    EXPECT_NEAR(q.x, 100000, 1e-6);
    EXPECT_NEAR(q.y, 200000, 1e-6);
    EXPECT_NEAR(q.z, 300000, 1e-6);
    EXPECT_TRUE(log.contains("triplet_class::operator/: DIVIDE BY ZERO ERROR!"));

    triplet_class a(1, 0, 0), b(0, 1, 0), c;
    c.cross(a, b);
    EXPECT_EQ(c.z, 1);
    EXPECT_EQ(c.x, 0);
    c.cross(c, a);  // the result may be one of the operands
    EXPECT_EQ(c.y, 1);
    // (1,1,0) * 2 - (0,1,0) = (2,1,0), whose dot product with (1,1,1) is 3.
    triplet_class s = (a + b) * 2 - b;
    EXPECT_EQ(s.dot(triplet_class(1, 1, 1)), 3);
}

TEST(ArrayStorage, LengthsGrowthAndRefusedSizes) {
    rq_log_capture log(3);
    array_storage_class<double> a;
    EXPECT_EQ(a.kind(), 5);
    ASSERT_NE(a.set_array_length(10), nullptr);
    EXPECT_EQ(a.length(), 10);
    EXPECT_EQ(a.size(), 80u);
    EXPECT_EQ(a.data(), a.array());

    array_storage_class<int> g;
    // Growing through reset_array_length reserves 16 elements more than asked: 3 gives a capacity
    // of 19, and 40 gives 56. The old elements are carried over, so the three values still add up
    // to 6 after the move.
    int* p = g.reset_array_length(3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g.capacity(), 19);
    for (int i = 0; i < 3; ++i) p[i] = i + 1;
    int* same = g.reset_array_length(19);  // within the capacity: no move
    EXPECT_EQ(same, p);
    p = g.reset_array_length(40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g.capacity(), 56);
    EXPECT_EQ(g.length(), 40);
    EXPECT_EQ(p[0] + p[1] + p[2], 6);

    // Sizes beyond what the 32-bit byte size can say are refused, not tried.
    EXPECT_EQ(a.set_array_length(INT_MAX), nullptr);
    // A refused size also drops the ten elements held before; the array does not keep its old
    // state.
    EXPECT_EQ(a.length(), 0);
    EXPECT_EQ(a.data(), nullptr);
    // 2147483647 elements of 8 bytes make 17179869176, so the size in the message is computed in
    // more than 32 bits.
    EXPECT_TRUE(log.contains("array_storage_class::set_array_length: can't malloc 17179869176 bytes"));
    EXPECT_EQ(a.set_array_length(-1), nullptr);
    EXPECT_EQ(g.reset_array_length(INT_MAX), nullptr);
    EXPECT_EQ(g.length(), 0);
    EXPECT_TRUE(log.contains("array_storage_class::reset_array_length: can't malloc "));
    // Zero returns null just like a refusal, so null alone does not tell an empty array from a
    // failed one.
    EXPECT_EQ(a.set_array_length(0), nullptr);
    EXPECT_EQ(a.size(), 0u);
}

// Asks the spline for m points, both ends included. It uses EXPECT because gtest's ASSERT macros
// need a function returning void; after a failure the caller therefore still gets a vector of m
// points.
std::vector<norva_float_point> spaced(catmull_rom_spline_class& s, int m, int untangle = 0) {
    std::vector<norva_float_point> out(static_cast<size_t>(m));
    EXPECT_EQ(s.get_new_spaced_points(m, out.data(), untangle), 0);
    return out;
}

TEST(Spline, StraightLineIsSplitEvenly) {
    const norva_float_point line[] = {{0, 0}, {10, 0}};
    // Here the step follows from the points: a length of 10 divided by 10 is 1.0. The second
    // spline is given 0.5 instead, and both must place the middle of three points at 10 / 2 = 5.
    catmull_rom_spline_class by_divisor(10);
    ASSERT_EQ(by_divisor.set_control_points(2, line), 0);
    EXPECT_DOUBLE_EQ(by_divisor.step(), 1.0);
    catmull_rom_spline_class by_step(0.5);
    ASSERT_EQ(by_step.set_control_points(2, line), 0);
    for (catmull_rom_spline_class* s : {&by_divisor, &by_step}) {
        auto out = spaced(*s, 3);
        EXPECT_FLOAT_EQ(out[0].x, 0);
        EXPECT_NEAR(out[1].x, 5, 1e-4);
        EXPECT_FLOAT_EQ(out[2].x, 10);
        for (auto& p : out) EXPECT_FLOAT_EQ(p.y, 0);
        EXPECT_NEAR(s->total_length(), 10, 1e-9);
    }
}

TEST(Spline, CurvedPointsAreEvenlySpacedAndPassTheEnds) {
    const norva_float_point pts[] = {{0, 0}, {20, 30}, {50, 10}, {80, 40}, {100, 0}};
    catmull_rom_spline_class s(0.25);
    ASSERT_EQ(s.set_control_points(5, pts), 0);
    const int m = 41;
    auto out = spaced(s, m);
    EXPECT_FLOAT_EQ(out[0].x, 0);
    EXPECT_FLOAT_EQ(out[m - 1].x, 100);
    EXPECT_FLOAT_EQ(out[m - 1].y, 0);
    // Chords of an evenly spaced fine sampling are close to the arc spacing.
    const double spacing = s.total_length() / (m - 1);
    // 41 points make 40 intervals. A chord is never longer than its arc, so on bends it falls a
    // little short of the spacing; 5 percent allows for that.
    for (int i = 1; i < m; ++i) {
        double d = std::hypot(out[i].x - out[i - 1].x, out[i].y - out[i - 1].y);
        EXPECT_NEAR(d, spacing, spacing * 0.05) << i;
    }
    // The curve runs through every control point.
    auto fine = spaced(s, 2001);
    for (const auto& p : pts) {
        double best = 1e9;
        // The straight distances between the control points add up to about 159, so 2000 intervals
        // are roughly 0.08 long and some sample must fall well within 0.2 of a point on the curve.
        for (const auto& q : fine) best = std::min(best, static_cast<double>(std::hypot(q.x - p.x, q.y - p.y)));
        EXPECT_LT(best, 0.2);
    }
}

TEST(Spline, ControlPointAccessAndEndCopies) {
    const norva_float_point pts[] = {{0, 0}, {10, 0}, {20, 0}};
    catmull_rom_spline_class s(1.0);
    ASSERT_EQ(s.set_control_points(3, pts), 0);
    EXPECT_EQ(s.get_number_of_control_points(), 3);
    float x = -1, y = -1;
    // Valid indexes are 0 to 2. The internal end copies do not count as control points and cannot
    // be reached by index.
    EXPECT_EQ(s.get_control_point(3, &x, &y), -1);
    EXPECT_EQ(s.get_control_point(-1, &x, &y), -1);
    EXPECT_EQ(s.set_control_point(3, 1, 1), -1);
    EXPECT_EQ(s.set_control_point(0, -10, 0), 0);
    EXPECT_EQ(s.set_control_point(2, 30, 0), 0);
    EXPECT_EQ(s.get_control_point(0, &x, &y), 0);
    EXPECT_EQ(x, -10);
    norva_float_point back[3];
    s.get_control_points(back);
    EXPECT_EQ(back[2].x, 30);
    // Moving the ends moves their copies too: the curve stays straight.
    auto out = spaced(s, 5);
    EXPECT_FLOAT_EQ(out[0].x, -10);
    // From -10 to 30 in four steps of 10, the third point is at 10.
    EXPECT_NEAR(out[2].x, 10, 0.05);
    for (auto& p : out) EXPECT_NEAR(p.y, 0, 1e-6);
}

TEST(Spline, RefusesTooFewOrEqualPointsAndDegenerateInput) {
    rq_log_capture log(6);
    norva_float_point out[4];
    const norva_float_point one[] = {{5, 5}};
    catmull_rom_spline_class s(5);
    ASSERT_EQ(s.set_control_points(1, one), 0);
    EXPECT_EQ(s.get_new_spaced_points(4, out, 0), -1);
    EXPECT_TRUE(log.contains("catmull_rom_spline_class::get_new_spaced_points: not enough control points: 1"));

    const norva_float_point same[] = {{5, 5}, {5, 5}};
    shifted_catmull_rom_spline_class sh(5);
    ASSERT_EQ(sh.set_control_points(2, same), 0);
    EXPECT_EQ(sh.get_new_spaced_points(4, out, 0), -1);
    EXPECT_TRUE(log.contains("shifted_catmull_rom_spline_class::get_new_spaced_points control points are the same "));

    // Three equal points: no segment to walk; a step of zero and no points.
    const norva_float_point three[] = {{1, 1}, {1, 1}, {1, 1}};
    // Without any distance between the points, the step worked out here is 0.
    ASSERT_EQ(s.set_control_points(3, three), 0);
    EXPECT_EQ(s.get_new_spaced_points(4, out, 0), -1);
    EXPECT_EQ(s.total_length(), 0);
    EXPECT_EQ(s.set_control_point(1, 9, 1), 0);  // the step stays 0
    // Moving the middle point gives the curve segments to walk, so the same spline now succeeds
    // even with a step of 0, and its last point is the last control point.
    EXPECT_EQ(s.get_new_spaced_points(4, out, 1), 0);
    EXPECT_FLOAT_EQ(out[3].x, 1);

    // Null is accepted with a count of zero, which empties the spline; with a count of two it is
    // refused, and the spline is empty afterwards as well.
    EXPECT_EQ(s.set_control_points(0, nullptr), 0);
    EXPECT_EQ(s.get_new_spaced_points(4, out, 0), -1);
    EXPECT_EQ(s.set_control_points(2, nullptr), -1);
    EXPECT_EQ(s.get_number_of_control_points(), 0);
    ASSERT_EQ(s.set_control_points(3, three), 0);
    // The last point is moved away first, so that the two refusals below come from their
    // arguments, not from equal control points. One point has no interval: the spacing is the
    // length divided by m - 1.
    EXPECT_EQ(s.set_control_point(2, 3, 1), 0);
    EXPECT_EQ(s.get_new_spaced_points(1, out, 0), -1);
    EXPECT_EQ(s.get_new_spaced_points(4, nullptr, 0), -1);
}

TEST(Spline, ShiftMovesTheCurveAlongItsNormal) {
    const norva_float_point line[] = {{0, 0}, {10, 0}};
    shifted_catmull_rom_spline_class s(1.0);
    s.set_shift(2);
    ASSERT_EQ(s.set_control_points(2, line), 0);
    auto out = spaced(s, 6);
    for (int i = 0; i < 6; ++i) {
        // Travelling towards positive x, the right-hand side is negative y, so a shift of 2 puts
        // the line at y = -2.
        EXPECT_NEAR(out[static_cast<size_t>(i)].y, -2, 1e-5);
        EXPECT_NEAR(out[static_cast<size_t>(i)].x, 2.0 * i, 1e-3);
    }
    // An L-shaped path: every point keeps the shift from the unshifted curve.
    const norva_float_point corner[] = {{0, 0}, {10, 0}, {10, 10}};
    shifted_catmull_rom_spline_class plain(0.05), moved(0.05);
    moved.set_shift(1);
    ASSERT_EQ(plain.set_control_points(3, corner), 0);
    ASSERT_EQ(moved.set_control_points(3, corner), 0);
    auto base = spaced(plain, 400);
    auto off = spaced(moved, 60);
    for (const auto& q : off) {
        double best = 1e9;
        for (const auto& p : base) best = std::min(best, static_cast<double>(std::hypot(q.x - p.x, q.y - p.y)));
        EXPECT_NEAR(best, 1.0, 0.06);
    }
    // The shift lies to the right of the travel, outside this left-hand bend.
    EXPECT_GT(moved.total_length(), plain.total_length());
}

// Tells whether segments a-b and c-d properly cross: each must have its ends strictly on opposite
// sides of the other. For (0,0)-(2,0) and (1,-1)-(1,1) the sides are -2 and 2, then 2 and -2, so
// both products are -4 and the answer is true. Segments that merely touch give a product of 0 and
// do not count.
bool crosses(const norva_float_point& a, const norva_float_point& b, const norva_float_point& c,
             const norva_float_point& d) {
    // The cross product of q - p and r - p: positive when r lies left of the direction p to q,
    // negative when right, 0 on the line.
    auto side = [](const norva_float_point& p, const norva_float_point& q, const norva_float_point& r) {
        return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    };
    return side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;
}

TEST(Spline, UntangleCutsALoopAndRespaces) {
    // A path that doubles back over itself, making a small loop.
    const norva_float_point loop[] = {{0, 0}, {10, 0}, {10, 4}, {6, 4}, {6, -4}, {16, -4}};
    catmull_rom_spline_class s(0.1);
    ASSERT_EQ(s.set_control_points(6, loop), 0);
    const int m = 40;
    auto tangled = spaced(s, m, 0);
    auto count_crossings = [&](const std::vector<norva_float_point>& p) {
        int n = 0;
        // Segment k stops at j - 2, so neighbours, which share an end point, are not compared and
        // each other pair is tested once.
        for (int j = 2; j < m - 1; ++j)
            for (int k = 0; k < j - 1; ++k)
                if (crosses(p[k], p[k + 1], p[j], p[j + 1])) ++n;
        return n;
    };
    // Without a crossing to begin with, the zero expected after untangling would prove nothing.
    ASSERT_GT(count_crossings(tangled), 0);
    auto clean = spaced(s, m, 1);
    EXPECT_EQ(count_crossings(clean), 0);
    EXPECT_FLOAT_EQ(clean[0].x, 0);
    EXPECT_FLOAT_EQ(clean[m - 1].x, 16);
    // Re-spaced along the cut polyline: equal steps except where they cut a corner.
    std::vector<double> steps;
    for (int i = 1; i < m; ++i) steps.push_back(std::hypot(clean[i].x - clean[i - 1].x, clean[i].y - clean[i - 1].y));
    std::sort(steps.begin(), steps.end());
    double median = steps[steps.size() / 2];
    // Cut near (6,0), the path is about 6 + 4 + 10 = 20 long, so 39 steps come to roughly 0.5
    // each. A much smaller median would mean the points had bunched up.
    EXPECT_GT(median, 0.3);
    // A chord across a corner is shorter than the path it skips, never longer, so the upper limit
    // is tight and the lower one loose.
    EXPECT_LE(steps.back(), median * 1.01);
    EXPECT_GE(steps.front(), median * 0.5);
}

}  // namespace
