// A two-dimensional affine transform: (x, y) maps to
// (a x + b y + tx, c x + d y + ty).
#pragma once

class affine_matrix_class {
public:
    affine_matrix_class() { set_identity(); }
    affine_matrix_class(const affine_matrix_class&) = default;
    affine_matrix_class& operator=(const affine_matrix_class&) = default;

    void set_identity();
    // Exact: no tolerance.
    bool is_equal(const affine_matrix_class& other) const;
    // out = this x s: out applies s first, then this. out may be this or s.
    void multiply(const affine_matrix_class& s, affine_matrix_class& out) const;
    // Applied after the transform.
    void translate(double dx, double dy);
    // About the origin, applied after the transform.
    void scale(double sx, double sy);
    // About the origin by the angle in radians, applied after the transform;
    // this object is unchanged unless it is out.
    void rotate(double angle, affine_matrix_class& out) const;
    // The image of point (x, y).
    void transform_point(double x, double y, double& x_out, double& y_out) const {
        x_out = a * x + b * y + tx;
        y_out = c * x + d * y + ty;
    }

    double a;
    double b;
    double tx;
    double c;
    double d;
    double ty;
};
