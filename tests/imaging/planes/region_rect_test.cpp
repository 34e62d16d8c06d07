/*
 * Checks the integer rectangle used for regions of a plane: how it stores size and position, and
 * how intersect and unite build a result from two operands. The expected values treat a rectangle,
 * on either axis, as the span from its start up to, but not including, start plus size.
 */
#include "imaging/planes/region_rect.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

void expect_rect(const region_rect& r, int32_t x, int32_t y, int32_t w, int32_t h) {
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
}

TEST(RegionRect, SizeComesFirstAndNegativeSizesAreStoredAsZero) {
    expect_rect(region_rect(3, 4, 1, 2), 1, 2, 3, 4);
    region_rect r;
    expect_rect(r, 0, 0, 0, 0);
    r.set(-5, 7, 10, 20);
    expect_rect(r, 10, 20, 0, 7);
    r.set(5, -1, -3, -4);
    expect_rect(r, -3, -4, 5, 0);
    r.clear();
    expect_rect(r, 0, 0, 0, 0);
    r.assign(region_rect(9, 8, 7, 6));
    r.offset(-10, 4);
    expect_rect(r, -3, 10, 9, 8);
}

TEST(RegionRect, IntersectTakesTheStartFromTheLaterRectangle) {
    struct Case {
        region_rect a, b;
        int32_t x, y, w, h;
    };
    // Each size is the smaller end minus the larger start, held at 0: the overlap row gives 10 - 5
    // = 5 and 10 - 3 = 7. In the last two rows a sum or a difference of edges passes the int32_t
    // range, so plain 32-bit arithmetic would give wrong sizes.
    const Case cases[] = {
        // disjoint: size 0 at the later position
        {region_rect(10, 10, 0, 0), region_rect(5, 5, 20, 20), 20, 20, 0, 0},
        {region_rect(5, 5, 20, 20), region_rect(10, 10, 0, 0), 20, 20, 0, 0},
        // overlap
        {region_rect(10, 10, 0, 0), region_rect(10, 10, 5, 3), 5, 3, 5, 7},
        // one inside the other
        {region_rect(100, 100, 0, 0), region_rect(10, 20, 30, 40), 30, 40, 10, 20},
        {region_rect(10, 20, 30, 40), region_rect(100, 100, 0, 0), 30, 40, 10, 20},
        // a tie on x takes b's start and size
        {region_rect(10, 10, 0, 0), region_rect(4, 4, 0, 0), 0, 0, 4, 4},
        {region_rect(4, 4, 0, 0), region_rect(10, 10, 0, 0), 0, 0, 4, 4},
        // edges far apart do not overflow
        {region_rect(INT32_MAX, INT32_MAX, 100, 100), region_rect(10, 10, INT32_MAX - 5, 0), INT32_MAX - 5, 100, 10,
         0},
        {region_rect(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN), region_rect(10, 10, 0, 0), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        region_rect r;
        r.intersect(c.a, c.b);
        expect_rect(r, c.x, c.y, c.w, c.h);
    }
}

TEST(RegionRect, IntersectMayStoreIntoAnOperand) {
    region_rect a(10, 10, 0, 0);
    const region_rect b(10, 10, 5, 3);
    // Storing x before the width is worked out would break this: a would then seem to span 5 to
    // 15, and the width would come out as 10, not 5.
    a.intersect(a, b);
    expect_rect(a, 5, 3, 5, 7);
    region_rect c(10, 10, 5, 3);
    c.intersect(region_rect(10, 10, 0, 0), c);
    expect_rect(c, 5, 3, 5, 7);
}

TEST(RegionRect, UniteIgnoresEmptyRectangles) {
    region_rect r;
    r.unite(region_rect(3, 4, 1, 2));
    expect_rect(r, 1, 2, 3, 4);
    r.unite(region_rect(0, 50, 100, 100));
    expect_rect(r, 1, 2, 3, 4);
    r.unite(region_rect(2, 2, -5, 10));
    // On x, 1..4 and -5..-3 join to -5..4, width 9. On y, 2..6 and 2..12 join to 2..12, height 10.
    expect_rect(r, -5, 2, 9, 10);
    region_rect thin(0, 9, 0, 0);  // empty: width 0
    thin.unite(region_rect(1, 1, 7, 7));
    expect_rect(thin, 7, 7, 1, 1);
}

}  // namespace
