/*
 * Checks how a line given by a direction and a point is cut to the border of a rectangle. A case
 * builds a clipped_line_class and compares the ends it stores in x0, y0 and x1, y1. Where two
 * crossings cannot be had, or the input is not finite, both ends must be the given point. The
 * two-point form, copying and the default form are checked last.
 */
#include "markup/captions/clipped_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/norva_refable.h"

namespace {

// dx and dy are the direction and px, py a point on the line. The expected ends stand in the order
// the edges are tried: top, bottom, left, right.
struct Crossing {
    const char* what;
    double dx, dy, px, py;
    double x0, y0, x1, y1;
};

TEST(ClippedLine, CrossingsOfTheBorderOfA100By50Rectangle) {
    const region_rect rect(100, 50, 0, 0);
    const Crossing cases[] = {
        {"horizontal through the middle", 1, 0, 30, 25, 0, 25, 99, 25},
        {"vertical", 0, 1, 40, 10, 40, 0, 40, 49},
        {"corner diagonal counts twice", 1, -1, 0, 0, 0, 0, 0, 0},
        {"line that misses", 1, 0, 50, 80, 50, 80, 50, 80},
        {"no direction", 0, 0, 10, 10, 10, 10, 10, 10},
        // top misses (x = -20), bottom at x = 29, then the left edge
        {"top missed, bottom then left", 1, 1, 20, 40, 29, 49, 0, 20},
        {"only one crossing gives the point", 1, -1, 99, 49, 99, 49, 99, 49},
    };
    for (const Crossing& c : cases) {
        SCOPED_TRACE(c.what);
        const clipped_line_class line(c.dx, c.dy, c.px, c.py, rect);
        EXPECT_DOUBLE_EQ(line.x0, c.x0);
        EXPECT_DOUBLE_EQ(line.y0, c.y0);
        EXPECT_DOUBLE_EQ(line.x1, c.x1);
        EXPECT_DOUBLE_EQ(line.y1, c.y1);
    }
}

TEST(ClippedLine, OffsetRectangleAndPointsAreOnTheInclusiveEdges) {
    const region_rect rect(11, 21, 10, 20);  // columns 10..20, rows 20..40
    const clipped_line_class line(2, 1, 10, 20, rect);
    // top at (10, 20), bottom row 40 would need x = 50: missed; left again (10, 20)
    EXPECT_DOUBLE_EQ(line.x0, 10);
    EXPECT_DOUBLE_EQ(line.y0, 20);
    EXPECT_DOUBLE_EQ(line.x1, 10);
    EXPECT_DOUBLE_EQ(line.y1, 20);
    // Top row 20 lies 10 rows above the point, so x = 15 - 10 / 2 = 10; bottom row 40 gives x = 15
    // + 5 = 20.
    const clipped_line_class steep(1, 2, 15, 30, rect);
    EXPECT_DOUBLE_EQ(steep.x0, 10);
    EXPECT_DOUBLE_EQ(steep.y0, 20);
    EXPECT_DOUBLE_EQ(steep.x1, 20);
    EXPECT_DOUBLE_EQ(steep.y1, 40);
}

TEST(ClippedLine, NotFiniteInputGivesThePointTwice) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const clipped_line_class line(nan, 1, 5, 6, region_rect(10, 10, 0, 0));
    EXPECT_DOUBLE_EQ(line.x0, 5);
    EXPECT_DOUBLE_EQ(line.y1, 6);
}

TEST(ClippedLine, TwoPointFormAndCopiesAreCounted) {
    norva_ref_ptr<clipped_line_class> a(new clipped_line_class(1, 2, 3, 4));
    EXPECT_DOUBLE_EQ(a->x0, 1);
    EXPECT_DOUBLE_EQ(a->y0, 2);
    EXPECT_DOUBLE_EQ(a->x1, 3);
    EXPECT_DOUBLE_EQ(a->y1, 4);
    norva_ref_ptr<clipped_line_class> b(new clipped_line_class(*a));
    // The copy does not take over the count: each object has one holder.
    EXPECT_EQ(a->ref_count(), 1);
    EXPECT_EQ(b->ref_count(), 1);
    EXPECT_DOUBLE_EQ(b->y1, 4);
    const clipped_line_class empty;
    EXPECT_DOUBLE_EQ(empty.x0 + empty.x1 + empty.y0 + empty.y1, 0);
}

}  // namespace
