// A line through two image points: the insertion axis an implant overlay
// gives and the line it mirrors across.
#pragma once

#include "base/norva_refable.h"

class image_line_class : public norva_refable_class {
public:
    image_line_class() : x1(0), x2(0), y1(0), y2(0) {}
    virtual ~image_line_class() = default;

    void set(double x1_value, double y1_value, double x2_value, double y2_value) {
        x1 = x1_value;
        y1 = y1_value;
        x2 = x2_value;
        y2 = y2_value;
    }

    double x1;
    double x2;
    double y1;
    double y2;
};
