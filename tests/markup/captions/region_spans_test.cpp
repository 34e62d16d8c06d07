// Span regions and the polygon fill, the fill checked against a brute-force
// even-odd test.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "markup/captions/region_spans.h"
#include "tests/support/log_capture.h"

// Found by argument lookup, so they live beside region_span.
bool operator==(const region_span& a, const region_span& b) {
    // EXPECT_EQ on vectors of spans needs this comparison; both column ends count as part of the
    // span.
    return a.row == b.row && a.first == b.first && a.last == b.last;
}

std::ostream& operator<<(std::ostream& s, const region_span& p) {
    return s << "(" << p.row << ", " << p.first << ", " << p.last << ")";
}

namespace {

// The count leaves out the end mark that follows the last span, so the mark is not copied.
std::vector<region_span> spans_of(const region_list_class& r) {
    return std::vector<region_span>(r.spans(), r.spans() + r.span_count());
}

// The short name is for expected lists inside EXPECT_EQ. Those need parentheses around them,
// because the macro would otherwise split the braces at their commas.
typedef std::vector<region_span> spans;

TEST(SpanRegions, RectanglesAndSnapping) {
    // The box is left, top, right, bottom, with right and bottom just outside: columns 2 to 4 and
    // rows 3 to 5.
    region_list_class rect(0, region_box{2, 3, 5, 6});
    EXPECT_EQ(spans_of(rect), (spans{{3, 2, 4}, {4, 2, 4}, {5, 2, 4}}));
    EXPECT_EQ(rect.spans()[rect.span_count()].row, k_region_end_mark);
    // Equal left and right edges leave no column, so no spans are made.
    EXPECT_EQ(region_list_class(0, region_box{5, 3, 5, 6}).span_count(), 0);

    struct snap_case {
        int32_t snap, odd_end, row, first, last;
        spans want;
    };
    // With snapping, the first column goes down to an even one, 3 to 2. The last column 8 becomes
    // 7 without the odd end flag and 9 with it. Snapping can turn a span inside out, such as 5..4
    // into 4..3, and then nothing is added.
    const snap_case cases[] = {
        {1, 0, 7, 3, 8, {{7, 2, 7}}},
        {1, 1, 7, 3, 8, {{7, 2, 9}}},
        {1, 0, 7, 5, 4, {}},
        {1, 0, 7, 4, 4, {}},  // (4, 3) after snapping: empty
        {1, 1, 7, 4, 4, {{7, 4, 5}}},
        {0, 0, 7, 3, 8, {{7, 3, 8}}},
        {0, 0, 7, 4, 4, {{7, 4, 4}}},
    };
    for (const snap_case& c : cases) {
        region_list_class r(c.snap, c.odd_end);
        r.add_span(c.row, c.first, c.last);
        EXPECT_EQ(spans_of(r), c.want) << c.first << ".." << c.last << " odd end " << c.odd_end;
        EXPECT_EQ(r.spans()[r.span_count()].row, k_region_end_mark);
    }
    // The storage grows past its first 200 spans and keeps its end mark.
    region_list_class many(0);
    for (int32_t i = 0; i < 1000; ++i) many.add_span(i, i, i + 1);
    ASSERT_EQ(many.span_count(), 1000);
    EXPECT_EQ(many.spans()[999], (region_span{999, 999, 1000}));
    EXPECT_EQ(many.spans()[1000].row, k_region_end_mark);
    // A reset drops the spans, takes the new snap flag and puts the end mark back at the front.
    many.reset(1);
    EXPECT_EQ(many.span_count(), 0);
    EXPECT_EQ(many.snap(), 1);
    EXPECT_EQ(many.spans()[0].row, k_region_end_mark);
}

TEST(SpanRegions, IntersectionAndRectangleMinusRegion) {
    region_list_class a(0, region_box{0, 0, 10, 4});
    region_list_class b(0);
    b.add_span(1, 2, 3);
    b.add_span(1, 6, 12);
    b.add_span(3, -5, 0);
    b.add_span(7, 0, 9);
    region_list_class both(0, a, b);
    // Only rows 1 and 3 occur in both. The span 6..12 is cut to 6..9 and -5..0 to the single
    // column 0, while row 7 is below the box.
    EXPECT_EQ(spans_of(both), (spans{{1, 2, 3}, {1, 6, 9}, {3, 0, 0}}));
    EXPECT_EQ(spans_of(region_list_class(0, a, a)), spans_of(a));
    region_list_class far(0, region_box{20, 0, 30, 4});
    EXPECT_EQ(region_list_class(0, a, far).span_count(), 0);

    const region_box box{0, 0, 10, 4};
    // Given a region and then a box, the constructor makes the box minus the region. On row 1 the
    // spans 2..3 and 6..12 leave 0..1 and 4..5 of columns 0..9; row 7 of the region lies outside
    // the box and adds nothing.
    region_list_class minus(0, b, box);
    EXPECT_EQ(spans_of(minus),
              (spans{{0, 0, 9}, {1, 0, 1}, {1, 4, 5}, {2, 0, 9}, {3, 1, 9}}));
    EXPECT_EQ(spans_of(region_list_class(0, region_list_class(0), box)), spans_of(a));
    EXPECT_EQ(region_list_class(0, a, box).span_count(), 0);
    // The flags of the first region carry over.
    region_list_class odd(1, 1);
    EXPECT_EQ(region_list_class(0, odd, a).odd_end(), 1);
    EXPECT_EQ(region_list_class(0, odd, box).odd_end(), 1);
}

TEST(SpanRegions, RowIndexPointsAtEachRowsFirstSpanAndIsRebuiltAfterAChange) {
    region_list_class r(0);
    r.add_span(2, 1, 3);
    r.add_span(2, 5, 6);
    r.add_span(5, 0, 0);
    // Rows outside the index are left out rather than written past it.
    r.add_span(12, 0, 0);
    r.add_span(-1, 0, 0);
    norva_ref_ptr<region_row_index_class> index;
    ASSERT_EQ(r.get_row_index(10, index), 0);
    ASSERT_EQ(index->length(), 10);
    int nulls = 0;
    for (int32_t row = 0; row < 10; ++row) nulls += (*index)[row] == nullptr;
    EXPECT_EQ(nulls, 8);
    // The index gives only the first span of a row. The second span of row 2 is reached by going
    // on through the list from there.
    EXPECT_EQ((*index)[2], &r.spans()[0]);
    EXPECT_EQ((*index)[5], &r.spans()[2]);

    norva_ref_ptr<region_row_index_class> again;
    ASSERT_EQ(r.get_row_index(10, again), 0);
    // Asking again for the same number of rows, with no change between, returns the index already
    // built.
    EXPECT_EQ(again.get(), index.get());
    r.add_span(7, 1, 1);
    norva_ref_ptr<region_row_index_class> rebuilt;
    ASSERT_EQ(r.get_row_index(10, rebuilt), 0);
    // The first index is still held here, so a new one cannot happen to get its address. It was
    // built before row 7 had a span; callers have to ask again after adding spans.
    EXPECT_NE(rebuilt.get(), index.get());
    EXPECT_EQ((*rebuilt)[7], &r.spans()[5]);
    norva_ref_ptr<region_row_index_class> other;
    ASSERT_EQ(r.get_row_index(4, other), 0);
    EXPECT_EQ(other->length(), 4);
    EXPECT_EQ(r.get_row_index(-1, other), -1);
}

TEST(SpanRegions, EllipsesAndTheirRefusals) {
    const region_box big{0, 0, 100, 100};
    norva_ref_ptr<region_list_class> r;
    ASSERT_EQ(make_ellipse_region(0, big, region_point{10, 10}, 1, 1, r), 0);
    EXPECT_EQ(spans_of(*r), (spans{{10, 9, 11}}));
    // The radii are 4 across and 2 down. One row off the centre the half width is 4 * sqrt(1 -
    // 1/4), about 3.46, so columns 7 to 13 are taken. Rows 8 and 12, where the ellipse shrinks to
    // a point, are not.
    ASSERT_EQ(make_ellipse_region(0, big, region_point{10, 10}, 4, 2, r), 0);
    EXPECT_EQ(spans_of(*r), (spans{{9, 7, 13}, {10, 6, 14}, {11, 7, 13}}));
    // The box cuts the rows and the columns.
    ASSERT_EQ(make_ellipse_region(0, region_box{8, 10, 12, 11}, region_point{10, 10}, 4, 2, r), 0);
    EXPECT_EQ(spans_of(*r), (spans{{10, 8, 11}}));
    rq_log_capture log;
    EXPECT_EQ(make_ellipse_region(0, big, region_point{10, 10}, 0, 3, r), -1);
    // The pointer held the region of the call before, so a refusal clears it.
    EXPECT_FALSE(r);
    EXPECT_EQ(make_ellipse_region(0, big, region_point{10, 10}, 3, -2, r), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "make_ellipse_region: "));
}

TEST(SpanRegions, PolygonsUShapesAndTrianglesBetweenScanlines) {
    const region_box box{0, 0, 20, 20};
    // A U: arms at columns 0..2 and 6..8 from row 0 down, joined on rows 6..8.
    const region_point u[] = {{0, 0}, {3, 0}, {3, 6}, {6, 6}, {6, 0}, {9, 0}, {9, 9}, {0, 9}};
    norva_ref_ptr<region_list_class> r;
    // A pixel counts by its centre, so an arm between x = 0 and x = 3 fills columns 0 to 2. Rows 0
    // to 5 cross both arms and give two spans; from row 6 down there is one.
    ASSERT_EQ(make_polygon_region(0, box, u, 8, r), 0);
    spans want;
    for (int32_t row = 0; row < 6; ++row) {
        want.push_back({row, 0, 2});
        want.push_back({row, 6, 8});
    }
    for (int32_t row = 6; row < 9; ++row) want.push_back({row, 0, 8});
    EXPECT_EQ(spans_of(*r), want);

    // A closed list gives the same result.
    const region_point closed[] = {{0, 0}, {3, 0}, {3, 6}, {6, 6}, {6, 0}, {9, 0}, {9, 9}, {0, 9}, {0, 0}};
    norva_ref_ptr<region_list_class> r2;
    ASSERT_EQ(make_polygon_region(0, box, closed, 9, r2), 0);
    EXPECT_EQ(spans_of(*r2), want);

    // All vertices between the scanlines of rows 2 and 3.
    region_list_class between(0);
    const region_point_d tri[] = {{1.0, 2.6}, {9.0, 2.7}, {5.0, 3.4}};
    // Row centres lie at 2.5 and 3.5, and the triangle reaches only from 2.6 to 3.4. No scanline
    // meets it, which is a success without spans.
    EXPECT_EQ(concave(3, tri, region_box{0, 0, 19, 19}, between), 0);
    EXPECT_EQ(between.span_count(), 0);

    EXPECT_EQ(make_polygon_region(0, box, u, 0, r), -1);
    EXPECT_EQ(make_polygon_region(0, box, nullptr, 3, r), -1);
    // Top and bottom are equal, so this box has no rows and is refused like a missing vertex list.
    EXPECT_EQ(make_polygon_region(0, region_box{0, 5, 20, 5}, u, 8, r), -1);
    EXPECT_FALSE(r);

    rq_log_capture log;
    region_list_class bad(0);
    const region_point_d nan_vertex[] = {{0, 0}, {NAN, 5}, {5, 5}};
    EXPECT_EQ(concave(3, nan_vertex, region_box{0, 0, 19, 19}, bad), -1);
    const region_point_d inf_vertex[] = {{0, 0}, {INFINITY, 5}, {5, 5}};
    EXPECT_EQ(concave(3, inf_vertex, region_box{0, 0, 19, 19}, bad), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "concave: "));
    // Huge but finite vertices are cut by the window.
    const region_point_d huge[] = {{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}};
    // The window of concave includes its right and bottom edges, so 0, 0, 3, 1 means four columns
    // and two rows. The list is the one from the refused calls, and the two expected spans show
    // that nothing of those calls is left in it.
    EXPECT_EQ(concave(4, huge, region_box{0, 0, 3, 1}, bad), 0);
    EXPECT_EQ(spans_of(bad), (spans{{0, 0, 3}, {1, 0, 3}}));
}

// Distance from p to the segment a-b.
double segment_distance(const region_point_d& p, const region_point_d& a, const region_point_d& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    // This is the squared length. A segment whose ends coincide has 0 here, and t then stays 0,
    // which gives the distance to that point.
    const double len = dx * dx + dy * dy;
    double t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
    // Without the clamp the distance would be to the endless line through a and b, and pixels far
    // from the segment would seem to touch it.
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

bool inside_even_odd(const std::vector<region_point_d>& v, double x, double y) {
    bool in = false;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        // Comparing with > at both ends counts a vertex at exactly this y for one side only, so
        // two edges meeting there are not miscounted. It also skips level edges, which would
        // divide by zero.
        if ((v[i].y > y) != (v[j].y > y) && x < (v[j].x - v[i].x) * (y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
            in = !in;
    }
    return in;
}

TEST(SpanRegions, RandomPolygonsFillExactlyThePixelsWhoseCentresLieInside) {
    std::mt19937 gen(2026);
    std::uniform_real_distribution<double> coord(-8.0, 48.0);
    std::uniform_int_distribution<int> count(3, 24);
    // The vertices range from -8 to 48, beyond this window, so the fill has to cut polygons on all
    // four sides.
    const region_box window{-2, 1, 37, 33};
    int compared = 0;
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<region_point_d> v(static_cast<size_t>(count(gen)));
        for (auto& p : v) p = {coord(gen), coord(gen)};
        region_list_class region(0);
        ASSERT_EQ(concave(static_cast<int32_t>(v.size()), v.data(), window, region), 0);
        std::vector<std::vector<bool>> filled(48, std::vector<bool>(48, false));
        const region_span* s = region.spans();
        int32_t previous_row = INT32_MIN;
        for (int32_t i = 0; i < region.span_count(); ++i) {
            ASSERT_GE(s[i].row, previous_row);
            previous_row = s[i].row;
            // These two checks come before the grid is used, since a span outside the window could
            // index past it.
            ASSERT_TRUE(s[i].row >= window.top && s[i].row <= window.bottom) << s[i];
            ASSERT_TRUE(s[i].first >= window.left && s[i].last <= window.right) << s[i];
            for (int32_t c = s[i].first; c <= s[i].last; ++c) {
                // The offset of 2 moves the window's left edge, -2, to index 0. A pixel already
                // marked means that two spans overlap.
                ASSERT_FALSE(filled[s[i].row + 2][c + 2]) << "pixel filled twice " << s[i];
                filled[s[i].row + 2][c + 2] = true;
            }
        }
        for (int32_t row = window.top; row <= window.bottom; ++row) {
            for (int32_t col = window.left; col <= window.right; ++col) {
                const region_point_d centre{col + 0.5, row + 0.5};
                bool on_edge = false;
                for (size_t i = 0; i < v.size() && !on_edge; ++i)
                    on_edge = segment_distance(centre, v[i], v[(i + 1) % v.size()]) < 1e-9;
                // With its centre on an edge, a pixel could be judged either way through rounding
                // alone.
                if (on_edge) continue;
                ++compared;
                EXPECT_EQ(filled[row + 2][col + 2], inside_even_odd(v, centre.x, centre.y))
                    << "trial " << trial << " pixel (" << col << ", " << row << ")";
            }
        }
        // One bad trial is enough; going on would bury its messages under those of later polygons.
        if (HasFailure()) return;
    }
    // There are 300 trials of 40 x 33 pixels, 396000 in all. The limit shows that the edge rule
    // did not skip most of the comparison.
    EXPECT_GT(compared, 100000);
}

}  // namespace
