// What the captions drawn on two image points (the caliper, the profile, the
// rectangle) share: the points, where they were last laid out on screen, and
// their attributes. Base is the calibrated item or the region shape (the
// member functions are made for those two alone).
#pragma once
#include <cstdint>

#include "markup/captions/caption_calibrated.h"

template <class Base>
class caption_two_point_item_class : public Base {
public:
    int set_point(int32_t index, float x, float y);
    void set_points(float x0, float y0, float x1, float y1);
    int get_point(int32_t index, float& x, float& y) const;

    uint8_t is_set_up = 0;
    caption_point_f image_points[2] = {{0, 0}, {0, 0}};
    caption_point_f screen_points[2] = {{0, 0}, {0, 0}};

protected:
    using Base::Base;
    // Equal image points, exactly.
    bool same_points(const caption_two_point_item_class& other) const;
    // The "start" and "end" attributes.
    void write_end_points(caption_attribute_list& list) const;
    // Takes "start", "end" or "calibration" (through set_scale); false for
    // any other attribute.
    bool read_two_point_attribute(const norva_name_value_class& attribute);
};
