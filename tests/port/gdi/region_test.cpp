// Regions, region fills and the rectangle calls.
#include "tests/port/gdi/gdi_fixture.h"

namespace gdi_test {
namespace {

using region_test = gdi_fixture;

// Checks region arithmetic three ways at once: the kind CombineRgn reports, the bounding box, and
// the pixels a fill of the region paints, counted here and matched with PtInRegion point by point.
// Further tests cover empty results, offsets, stale handles and the plain RECT helpers, which need
// no handles. Regions are handles that the caller owns: CombineRgn writes into one that already
// exists, and each must be deleted before the fixture's leak check.
int count_colour(const port::test::image& img, COLORREF c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.at(x, y) == c;
    return n;
}

TEST_F(region_test, combining_two_squares) {
    // Two 10 x 10 squares share a 5 x 5 corner, which gives the areas: OR 100 + 100 - 25 = 175,
    // DIFF 100 - 25 = 75, XOR 175 - 25 = 150. COPY takes the first square alone.
    struct {
        int mode;
        int type;
        RECT box;
        int area;
    } cases[] = {
        {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}, 175},
        {RGN_AND, SIMPLEREGION, {5, 5, 10, 10}, 25},
        {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}, 75},
        {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}, 150},
        {RGN_COPY, SIMPLEREGION, {0, 0, 10, 10}, 100},
    };
    for (const auto& k : cases) {
        // The result needs a live region to be written into, so it starts as an empty one.
        HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), out = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(CombineRgn(out, a, b, k.mode), k.type) << k.mode;
        RECT box{};
        EXPECT_EQ(GetRgnBox(out, &box), k.type);
        EXPECT_TRUE(EqualRect(&box, &k.box)) << k.mode;
        canvas c(20, 20);
        HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        EXPECT_TRUE(FillRgn(c.dc(), out, black));
        port::test::image img = c.grab();
        EXPECT_EQ(count_colour(img, RGB(0, 0, 0)), k.area) << k.mode;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(img.at(x, y) == RGB(0, 0, 0), PtInRegion(out, x, y) != 0) << k.mode << " " << x << "," << y;
        DeleteObject(a);
        DeleteObject(b);
        DeleteObject(out);
    }
}

TEST_F(region_test, empty_results_offsets_and_bad_handles) {
    HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(10, 10, 12, 12);
    // The destination is also a source, so the inputs must be read before the result replaces
    // them.
    EXPECT_EQ(CombineRgn(a, a, b, RGN_AND), NULLREGION);
    RECT box{1, 1, 1, 1};
    EXPECT_EQ(GetRgnBox(a, &box), NULLREGION);
    EXPECT_TRUE(IsRectEmpty(&box));
    EXPECT_EQ(OffsetRgn(b, -10, 5), SIMPLEREGION);
    GetRgnBox(b, &box);
    // The square from (10,10) to (12,12) moves by (-10, 5). Its right edge 2 is exclusive, so x =
    // 1 is inside and x = 2 is not.
    RECT moved{0, 15, 2, 17};
    EXPECT_TRUE(EqualRect(&box, &moved));
    EXPECT_TRUE(PtInRegion(b, 1, 16));
    EXPECT_FALSE(PtInRegion(b, 2, 16));
    EXPECT_EQ(CombineRgn(a, a, b, 99), ERROR);
    DeleteObject(b);
    SetLastError(0);
    EXPECT_EQ(CombineRgn(a, a, b, RGN_OR), ERROR);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OffsetRgn(b, 1, 1), ERROR);
    DeleteObject(a);
}

TEST_F(region_test, rectangle_calls) {
    RECT a, b, out;
    SetRect(&a, 0, 0, 10, 10);
    SetRect(&b, 5, 5, 15, 20);
    // A braced list is evaluated from left to right, so each row copies out right after its own
    // call, before the next row overwrites it.
    struct {
        BOOL got;
        RECT rect;
        BOOL want;
        RECT want_rect;
    } cases[] = {
        {IntersectRect(&out, &a, &b), out, TRUE, {5, 5, 10, 10}},
        {UnionRect(&out, &a, &b), out, TRUE, {0, 0, 15, 20}},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(k.got, k.want);
        EXPECT_TRUE(EqualRect(&k.rect, &k.want_rect));
    }
    RECT far{20, 20, 30, 30};
    EXPECT_FALSE(IntersectRect(&out, &a, &far));
    EXPECT_TRUE(IsRectEmpty(&out));
    // A rectangle of width 0 adds nothing to a union, although it has a height and a position.
    RECT empty{3, 3, 3, 8};
    EXPECT_TRUE(UnionRect(&out, &empty, &a));
    EXPECT_TRUE(EqualRect(&out, &a));
    EXPECT_TRUE(PtInRect(&a, POINT{0, 0}));
    EXPECT_FALSE(PtInRect(&a, POINT{10, 5}));
    OffsetRect(&a, 2, -1);
    InflateRect(&a, 1, 2);
    // The offset gives (2, -1, 12, 9). Inflating by 1 and 2 then moves each side outwards, to (1,
    // -3, 13, 11).
    RECT want{1, -3, 13, 11};
    EXPECT_TRUE(EqualRect(&a, &want));
}

}  // namespace
}  // namespace gdi_test
