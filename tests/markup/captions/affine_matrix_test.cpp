/*
 * Checks the matrix class through its public fields and by sending points through a separate
 * formula in map. The cases pin down the order in which transforms combine, that results may be
 * written over an operand, and that comparison has no tolerance.
 */
#include "markup/captions/affine_matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void map(const affine_matrix_class& m, double x, double y, double& ox, double& oy) {
    ox = m.a * x + m.b * y + m.tx;
    oy = m.c * x + m.d * y + m.ty;
}

TEST(AffineMatrix, TranslateThenScale) {
    affine_matrix_class m;
    m.translate(3, 4);
    double x = 0, y = 0;
    map(m, 1, 1, x, y);
    EXPECT_DOUBLE_EQ(x, 4);
    EXPECT_DOUBLE_EQ(y, 5);
    // The scale acts after the earlier translation and doubles it too: 2 * (1 + 3) = 8, where the
    // opposite order would give 5.
    m.scale(2, 2);
    map(m, 1, 1, x, y);
    EXPECT_DOUBLE_EQ(x, 8);
    EXPECT_DOUBLE_EQ(y, 10);
    m.set_identity();
    EXPECT_TRUE(m.is_equal(affine_matrix_class()));
}

TEST(AffineMatrix, RotateQuarterTurnLeavesThisUnchanged) {
    const affine_matrix_class id;
    affine_matrix_class out;
    id.rotate(M_PI / 2, out);
    // M_PI / 2 is rounded, so its cosine is tiny but not exactly 0.
    EXPECT_NEAR(out.a, 0, 1e-15);
    EXPECT_DOUBLE_EQ(out.b, -1);
    EXPECT_DOUBLE_EQ(out.c, 1);
    EXPECT_NEAR(out.d, 0, 1e-15);
    double x = 0, y = 0;
    map(out, 1, 0, x, y);
    EXPECT_NEAR(x, 0, 1e-15);
    EXPECT_DOUBLE_EQ(y, 1);
    EXPECT_TRUE(id.is_equal(affine_matrix_class()));
}

TEST(AffineMatrix, MultiplyAppliesTheArgumentFirst) {
    affine_matrix_class t, s, out;
    t.translate(10, 0);
    s.scale(2, 2);
    t.multiply(s, out);
    double x = 0, y = 0;
    map(out, 1, 1, x, y);
    // Scaling first gives 2 + 10 = 12; translating first would give 22.
    EXPECT_DOUBLE_EQ(x, 12);
    EXPECT_DOUBLE_EQ(y, 2);
}

TEST(AffineMatrix, IntoThisObjectOrTheArgumentEqualsIntoASeparateOne) {
    affine_matrix_class m;
    m.translate(1.5, -2);
    m.scale(3, 0.5);
    affine_matrix_class r;
    m.rotate(0.3, r);
    affine_matrix_class n;
    r.multiply(m, n);  // a full matrix, no zeros left

    affine_matrix_class separate;
    n.multiply(m, separate);
    affine_matrix_class self = n;
    // Storing a result field before the old ones are all read would spoil the later sums.
    self.multiply(m, self);
    EXPECT_TRUE(self.is_equal(separate));
    affine_matrix_class arg = m;
    n.multiply(arg, arg);
    EXPECT_TRUE(arg.is_equal(separate));

    affine_matrix_class rotated;
    n.rotate(-1.1, rotated);
    affine_matrix_class in_place = n;
    in_place.rotate(-1.1, in_place);
    EXPECT_TRUE(in_place.is_equal(rotated));
    // Proves the rotation changed something, so the equality above can't pass on an untouched
    // matrix.
    EXPECT_FALSE(in_place.is_equal(n));
}

TEST(AffineMatrix, IsEqualIsExact) {
    affine_matrix_class a, b;
    EXPECT_TRUE(a.is_equal(b));
    double* fields[] = {&b.a, &b.b, &b.tx, &b.c, &b.d, &b.ty};
    for (double* f : fields) {
        // The fields are 0 or 1, so stepping toward 2.0 raises each by the smallest possible
        // amount.
        const double kept = *f;
        *f = std::nextafter(kept, 2.0);
        EXPECT_FALSE(a.is_equal(b));
        EXPECT_FALSE(b.is_equal(a));
        *f = kept;
    }
    EXPECT_TRUE(a.is_equal(b));
}

}  // namespace
