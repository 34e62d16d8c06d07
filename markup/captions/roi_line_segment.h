// One straight edge of a region and the equation of its line, asked row by
// row where it crosses a horizontal line.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"

struct roi_point_f {
    float x;
    float y;
};

class roi_line_segment_class : public norva_refable_class {
public:
    roi_line_segment_class();
    roi_line_segment_class(const roi_point_f& start_point, const roi_point_f& end_point);
    virtual ~roi_line_segment_class() = default;

    void set_points(const roi_point_f& start_point, const roi_point_f& end_point);
    void set_tag(int32_t value) { tag = value; }
    int compute_line();
    int get_line(double& slope_out, int32_t& vertical_out, double& intercept_out);
    // -1 and x 0 for a horizontal segment, whose crossing is undefined.
    int get_x_at_y(double y, double& x);
    int get_y_range(float& low, float& high) const;

    int32_t line_computed;
    int32_t vertical;
    int32_t tag;
    double intercept;
    double slope;
    roi_point_f start;
    roi_point_f end;
};
