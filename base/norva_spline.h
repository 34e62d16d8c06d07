// Catmull-Rom curves through control points, resampled into points spaced
// evenly along the curve, optionally on a copy shifted sideways.
#pragma once
#include <cstdint>

#include "base/array_storage.h"
#include "base/norva_refable.h"

struct norva_float_point {
    float x;
    float y;
};

class catmull_rom_spline_class : public norva_refable_class {
public:
    // Automatic spacing: the step becomes the control polygon's length / divisor
    // whenever the control points are set.
    explicit catmull_rom_spline_class(int32_t divisor);
    // A fixed step.
    explicit catmull_rom_spline_class(double step);
    virtual ~catmull_rom_spline_class();
    catmull_rom_spline_class(const catmull_rom_spline_class&) = delete;
    catmull_rom_spline_class& operator=(const catmull_rom_spline_class&) = delete;

    virtual double total_length();
    // Writes m points evenly spaced along the curve; 0, or -1.
    virtual int32_t get_new_spaced_points(int32_t m, norva_float_point* out, int32_t untangle);

    // 0, or -1 when the points cannot be kept (the spline is then empty).
    int32_t set_control_points(int32_t n, const norva_float_point* points);
    int32_t get_control_point(int32_t index, float* x, float* y) const;
    int32_t set_control_point(int32_t index, float x, float y);
    // Copies the n given points.
    void get_control_points(norva_float_point* out) const;
    int32_t get_number_of_control_points() const { return point_count_; }

    double step() const { return step_; }

protected:
    struct point2 {
        double x;
        double y;
    };
    // Position p of the control array (0 and n + 1 are the end copies).
    point2 control(int32_t p) const;
    // The cubic of a segment in each coordinate: (((a t + b) t + c) t + d) / 2.
    struct segment_cubic {
        struct terms {
            double a, b, c, d;
        };
        terms x, y;
    };
    segment_cubic cubic(int32_t seg) const;
    // Point of segment seg at parameter t, moved by shift along the normal.
    point2 curve_point(int32_t seg, double t, double shift) const;
    // The same with the segment's cubic worked out once for many points.
    point2 curve_point(const segment_cubic& k, int32_t seg, double t, double shift) const;
    // Unit normal of segment seg at t; -1 when the tangent is zero.
    int32_t unit_normal(int32_t seg, double t, double* nx, double* ny) const;
    // Given point i (0 to n - 1) moved by shift along its normal.
    point2 shifted_control(int32_t i, double shift) const;
    // A point of a segment at one of its sub-steps, and the chord from the
    // sub-step before it.
    struct curve_sample {
        point2 point;
        double chord;
    };
    int32_t sub_steps(double chord) const;
    // The sub-steps of segment seg; 0 when its ends meet.
    int32_t segment_steps(int32_t seg, double shift) const;
    // The length of the segment's polyline through its steps + 1 sub-step
    // points, which go to samples unless it is null.
    double sampled_length(int32_t seg, double shift, int32_t steps, curve_sample* samples) const;
    double segment_length(int32_t seg, double shift) const;
    double total_length_core(double shift) const;
    int32_t spaced_points_core(int32_t m, norva_float_point* out, int32_t untangle, double shift,
                               const char* log_name);
    void untangle_and_respace(int32_t m, norva_float_point* out);

    array_storage_class<norva_float_point> control_points_;
    array_storage_class<double> cumulative_lengths_;
    int32_t divisor_;
    double step_;
    int32_t automatic_;
    int32_t point_count_;
};

class shifted_catmull_rom_spline_class : public catmull_rom_spline_class {
public:
    explicit shifted_catmull_rom_spline_class(int32_t divisor);
    explicit shifted_catmull_rom_spline_class(double step);
    ~shifted_catmull_rom_spline_class() override;

    double total_length() override;
    int32_t get_new_spaced_points(int32_t m, norva_float_point* out, int32_t untangle) override;

    void set_shift(double shift) { shift_ = shift; }
    double shift() const { return shift_; }

private:
    double shift_;
};
