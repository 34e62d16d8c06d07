// Point mapping under the eight orientation codes and their composition.
#include <gtest/gtest.h>

#include <string>

#include "imaging/planes/orientation_codes.h"
#include "imaging/planes/rotated_coordinates.h"
#include "tests/support/log_capture.h"

namespace {

TEST(RotatedCoordinates, EachCodeLandsWhereTheTableSaysAndMapsBack) {
    // Whole numbers this small are exact in double, so the results are compared without a
    // tolerance. For code 1 the table's entry is x = 4 - 1 - 1 = 2 and y = 2.
    const double W = 7, H = 4;
    // Stored (2, 1) of a 7 x 4 plane under each code.
    const double lands[8][2] = {{2, 1}, {2, 2}, {4, 2}, {1, 4}, {4, 1}, {2, 4}, {2, 2}, {1, 2}};
    // Codes 1 and 6 both send (2, 1) to (2, 2), so that point cannot tell them apart. The bounds
    // check below does: code 1 turns x into y, which reaches 6, while code 6 must keep y below 4.
    for (int32_t code = 0; code < 8; ++code) {
        double x = -1, y = -1;
        get_rotated_pixel(2, 1, W, H, code, x, y);
        EXPECT_EQ(x, lands[code][0]) << code;
        EXPECT_EQ(y, lands[code][1]) << code;
        for (double sx = 0; sx < W; ++sx) {
            for (double sy = 0; sy < H; ++sy) {
                double rx = 0, ry = 0, bx = 0, by = 0;
                get_rotated_pixel(sx, sy, W, H, code, rx, ry);
                int32_t ow = 0, oh = 0;
                get_rotated_dimensions(7, 4, code, ow, oh);
                EXPECT_TRUE(rx >= 0 && rx < ow && ry >= 0 && ry < oh) << code;
                // The way back takes the stored size, as the forward call does, and not the
                // exchanged size in ow and oh.
                get_pixel_on_unrotated_image(rx, ry, W, H, code, bx, by);
                EXPECT_EQ(bx, sx) << code;
                EXPECT_EQ(by, sy) << code;
            }
        }
    }
}

TEST(RotatedCoordinates, OddCodesExchangeTheSizesAndBadCodesLeaveTheOutputs) {
    for (int32_t code = 0; code < 8; ++code) {
        int32_t w = 0, h = 0;
        get_rotated_dimensions(512, 300, code, w, h);
        EXPECT_EQ(w, code % 2 ? 300 : 512) << code;
        EXPECT_EQ(h, code % 2 ? 512 : 300) << code;
        float fw = 0, fh = 0;
        get_rotated_dimensions(2.5f, 1.5f, code, fw, fh);
        EXPECT_EQ(fw, code % 2 ? 1.5f : 2.5f) << code;
    }
    rq_log_capture log;
    double x = 9, y = 9;
    int32_t w = 9, h = 9;
    // These codes lie just outside the range on either side. A real position on a 5 x 5 plane is
    // within 0..4 and the sizes given are 1 and 2, so a 9 that survives means nothing was written.
    for (int32_t code : {-1, 8}) {
        get_rotated_pixel(1, 1, 5, 5, code, x, y);
        get_pixel_on_unrotated_image(1, 1, 5, 5, code, x, y);
        get_rotated_dimensions(1, 2, code, w, h);
    }
    EXPECT_EQ(x, 9);
    EXPECT_EQ(w, 9);
    for (const char* name : {"get_rotated_pixel", "get_pixel_on_unrotated_image", "get_rotated_dimensions"})
        EXPECT_TRUE(rq_logged(log, 'E', std::string(name) + ": HEY, there isn't supposed to be a default case used for rotation"));
}

TEST(RotatedCoordinates, ComposingCodesFollowsTheMirrorAndTurnRule) {
    // Two equal quarter turns make a half turn. The first argument is applied first, and the order
    // matters: 1 then 4 is 7, while 4 then 1 works out as 5.
    EXPECT_EQ(orientation_compose(1, 1), 2);
    EXPECT_EQ(orientation_compose(1, 4), 7);
    EXPECT_EQ(orientation_compose(5, 4), 3);
    EXPECT_EQ(orientation_compose(7, 5), 2);
    // Composition agrees with applying the two mappings one after the other.
    const double W = 5, H = 3;
    for (int32_t r = 0; r < 8; ++r) {
        for (int32_t n = 0; n < 8; ++n) {
            const int32_t c = orientation_compose(r, n);
            int32_t rw = 0, rh = 0;
            get_rotated_dimensions(5, 3, r, rw, rh);
            for (double x = 0; x < W; ++x) {
                for (double y = 0; y < H; ++y) {
                    double ax = 0, ay = 0, bx = 0, by = 0, cx = 0, cy = 0;
                    get_rotated_pixel(x, y, W, H, r, ax, ay);
                    // The second mapping works on the plane the first one produced, which is 3 x 5
                    // after an odd r. Passing W and H here would mirror about the wrong edge.
                    get_rotated_pixel(ax, ay, rw, rh, n, bx, by);
                    get_rotated_pixel(x, y, W, H, c, cx, cy);
                    EXPECT_EQ(bx, cx) << r << " then " << n;
                    EXPECT_EQ(by, cy) << r << " then " << n;
                }
            }
        }
    }
}

}  // namespace
