/*
 * Edits and combines plane transforms held as six doubles, the top two rows of a 3 by 3 matrix
 * whose last row is 0 0 1. Translate and scale work in place, while multiply and rotate write to
 * an output that may be the object itself.
 */
#include "markup/captions/affine_matrix.h"

#include <cmath>

void affine_matrix_class::set_identity() {
    a = d = 1.0;
    b = tx = c = ty = 0.0;
}

bool affine_matrix_class::is_equal(const affine_matrix_class& o) const {
    const double mine[6] = {a, b, tx, c, d, ty};
    const double theirs[6] = {o.a, o.b, o.tx, o.c, o.d, o.ty};
    for (int i = 0; i < 6; ++i) {
        if (mine[i] < theirs[i] || mine[i] > theirs[i]) return false;
    }
    return true;
}

void affine_matrix_class::multiply(const affine_matrix_class& s, affine_matrix_class& out) const {
    // Computed apart first: out may be either operand.
    affine_matrix_class r;
    r.a = a * s.a + b * s.c;
    r.b = a * s.b + b * s.d;
    r.tx = a * s.tx + b * s.ty + tx;
    r.c = c * s.a + d * s.c;
    r.d = c * s.b + d * s.d;
    r.ty = c * s.tx + d * s.ty + ty;
    out = r;
}

void affine_matrix_class::translate(double dx, double dy) {
    tx += dx;
    ty += dy;
}

// The offsets scale too, so order matters: translating by 10 and then scaling by 2 leaves tx at
// 20, the reverse leaves 10.
void affine_matrix_class::scale(double sx, double sy) {
    a *= sx;
    b *= sx;
    tx *= sx;
    c *= sy;
    d *= sy;
    ty *= sy;
}

void affine_matrix_class::rotate(double angle, affine_matrix_class& out) const {
    const double cs = std::cos(angle);
    const double sn = std::sin(angle);
    affine_matrix_class r;
    r.a = cs * a - sn * c;
    r.b = cs * b - sn * d;
    r.tx = cs * tx - sn * ty;
    r.c = sn * a + cs * c;
    r.d = sn * b + cs * d;
    r.ty = sn * tx + cs * ty;
    out = r;
}
