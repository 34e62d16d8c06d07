// The orientation codes against the mappings of points they stand for.
#include <gtest/gtest.h>

#include <array>

#include "study/image_tree.h"

namespace {

// A code as a 2x2 integer matrix on (x, y), y downwards: mirror x when the
// code is 4 or more, then turn right a quarter per step.
typedef std::array<int, 4> matrix;
matrix multiply(const matrix& a, const matrix& b) {
    return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
            a[2] * b[1] + a[3] * b[3]};
}
matrix mapping(int code) {
    matrix m = code >= 4 ? matrix{-1, 0, 0, 1} : matrix{1, 0, 0, 1};
    const matrix right = {0, -1, 1, 0};  // (x, y) -> (-y, x): right with y down
    for (int i = 0; i < code % 4; ++i) m = multiply(right, m);
    return m;
}

TEST(geometry_table, is_the_composition_of_the_orientations) {
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(study_compose_geometry(c, 0), c);
        EXPECT_EQ(study_compose_geometry(0, c), c);
        int inverses = 0;
        for (int o = 0; o < 8; ++o) {
            const int g = study_compose_geometry(c, o);
            // Applying o to an image at c maps its points by c first, then o.
            EXPECT_EQ(mapping(g), multiply(mapping(o), mapping(c))) << c << " " << o;
            if (g == 0) ++inverses;
            for (int p = 0; p < 8; ++p)
                EXPECT_EQ(study_compose_geometry(g, p),
                          study_compose_geometry(c, study_compose_geometry(o, p)));
        }
        EXPECT_EQ(inverses, 1) << c;
    }
    // Distinct codes are distinct mappings.
    for (int a = 0; a < 8; ++a)
        for (int b = a + 1; b < 8; ++b) EXPECT_NE(mapping(a), mapping(b));
    EXPECT_STREQ(study_geometry_text(6), "Flip in horizontal axis");
    EXPECT_STREQ(study_geometry_text(0), "Changed back to original, no rotation");
}

}  // namespace
