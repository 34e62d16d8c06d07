// Three-component vectors for patient-space geometry, and the counted name and
// value pair of XML attributes.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "base/norva_string.h"

class triplet_class {
public:
    triplet_class() : x(0), y(0), z(0) {}
    triplet_class(double x_value, double y_value, double z_value) : x(x_value), y(y_value), z(z_value) {}
    triplet_class(const triplet_class&) = default;
    triplet_class& operator=(const triplet_class&) = default;

    void set(double x_value, double y_value, double z_value) {
        x = x_value;
        y = y_value;
        z = z_value;
    }

    triplet_class operator+(const triplet_class& o) const { return triplet_class(x + o.x, y + o.y, z + o.z); }
    triplet_class operator-(const triplet_class& o) const { return triplet_class(x - o.x, y - o.y, z - o.z); }
    triplet_class operator*(double f) const { return triplet_class(x * f, y * f, z * f); }
    // Dividing by 0 logs and divides by 0.00001 instead.
    triplet_class operator/(double d) const;

    double dot(const triplet_class& o) const { return x * o.x + y * o.y + z * o.z; }
    double length() const;
    // This becomes a x b.
    void cross(const triplet_class& a, const triplet_class& b);
    // 0, or -1 (vector unchanged) when the length is below 0.00001.
    int32_t normalize();

    double x;
    double y;
    double z;
};

class norva_name_value_pair : public norva_refable_class {
public:
    norva_name_value_pair() = default;
    norva_name_value_pair(const char* name_text, const char* value_text) : name(name_text), value(value_text) {}
    virtual ~norva_name_value_pair() = default;

    norva_string_class name;
    norva_string_class value;
};

// The name the captions' attribute lists use.
typedef norva_name_value_pair norva_name_value_class;
