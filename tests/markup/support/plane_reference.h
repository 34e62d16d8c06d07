// An independent reference for the plane tests: plain arrays of doubles and
// the textbook formulas, sharing nothing with the code under test.
#pragma once
#include <cmath>

namespace plane_ref {

struct vec {
    double v[3];
};

inline vec make(double x, double y, double z) { return vec{{x, y, z}}; }
inline vec add(const vec& a, const vec& b) { return make(a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2]); }
inline vec sub(const vec& a, const vec& b) { return make(a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]); }
inline vec mul(const vec& a, double f) { return make(a.v[0] * f, a.v[1] * f, a.v[2] * f); }
inline double dot(const vec& a, const vec& b) { return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2]; }
inline vec cross(const vec& a, const vec& b) {
    return make(a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2], a.v[0] * b.v[1] - a.v[1] * b.v[0]);
}
inline double norm(const vec& a) { return std::sqrt(dot(a, a)); }
inline vec unit(const vec& a) { return mul(a, 1.0 / norm(a)); }

struct plane {
    vec origin;  // centre of pixel (0, 0)
    vec row;     // unit, along a row
    vec col;     // unit, down a column
    double xs;   // mm between columns
    double ys;   // mm between rows
    double thickness;
    int columns;
    int rows;
};

inline vec normal(const plane& p) { return unit(cross(p.row, p.col)); }

inline vec pixel_to_patient(const plane& p, double column, double row) {
    return add(p.origin, add(mul(p.row, column * p.xs), mul(p.col, row * p.ys)));
}

// Column and row (fractional) of a point's projection, for orthonormal axes.
inline void patient_to_pixel(const plane& p, const vec& q, double& column, double& row) {
    const vec d = sub(q, p.origin);
    column = dot(d, p.row) / p.xs;
    row = dot(d, p.col) / p.ys;
}

inline double signed_distance(const plane& p, const vec& q) { return dot(sub(q, p.origin), normal(p)); }

// Whether the pixel point (column, row) of image a lies on plane b.
inline double off_plane(const plane& a, const plane& b, double column, double row) {
    return signed_distance(b, pixel_to_patient(a, column, row));
}

// Random orthonormal frame from three angles.
inline void rotation(double yaw, double pitch, double roll, vec& row, vec& col) {
    const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const double cr = std::cos(roll), sr = std::sin(roll);
    // Columns of Rz(yaw) Ry(pitch) Rx(roll).
    row = make(cy * cp, sy * cp, -sp);
    col = make(cy * sp * sr - sy * cr, sy * sp * sr + cy * cr, cp * sr);
}

}  // namespace plane_ref
