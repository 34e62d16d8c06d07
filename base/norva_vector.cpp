/*
 * Computes division, length, cross product and unit scaling of double vectors, logging each
 * divisor it refuses.
 */
#include "base/norva_vector.h"

#include <cmath>

#include "base/norva_log.h"

triplet_class triplet_class::operator/(double d) const {
    if (d == 0) {
        norva_log_error() << "triplet_class::operator/" << ": DIVIDE BY ZERO ERROR!" << norva_log_eol;
        const double f = 1.0 / 0.00001;
        return triplet_class(x * f, y * f, z * f);
    }
    return triplet_class(x / d, y / d, z / d);
}

double triplet_class::length() const { return std::sqrt(x * x + y * y + z * z); }

void triplet_class::cross(const triplet_class& a, const triplet_class& b) {
    // All three results are computed before set, so this may itself be a or b.
    double cx = a.y * b.z - a.z * b.y;
    double cy = a.z * b.x - a.x * b.z;
    double cz = a.x * b.y - a.y * b.x;
    set(cx, cy, cz);
}

int32_t triplet_class::normalize() {
    static const char name[] = "triplet_class::normalize";
    double len = length();
    // The negated comparison also catches a NaN length, which a plain less-than test would let
    // through.
    if (!(len >= 0.00001)) {
        norva_log_error() << name << ": denominator was too low" << norva_log_eol;
        return -1;
    }
    x /= len;
    y /= len;
    z /= len;
    return 0;
}
