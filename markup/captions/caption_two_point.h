// What the captions drawn on two image points (the caliper, the profile)
// share: the points, where they were last laid out on screen, and the
// calibration their measure is given in.
#pragma once
#include <cstdint>

#include "markup/captions/caption_item.h"

class caption_two_point_item_class : public base_caption_item_class {
public:
    int set_point(int32_t index, float x, float y);
    void set_points(float x0, float y0, float x1, float y1);
    int get_point(int32_t index, float& x, float& y) const;
    int get_scale(float& x_scale_out, float& y_scale_out, int32_t& units_out) const;

    uint8_t is_set_up = 0;
    caption_point_f image_points[2] = {{0, 0}, {0, 0}};
    caption_point_f screen_points[2] = {{0, 0}, {0, 0}};
    float x_scale = 1.0f;
    float y_scale = 1.0f;
    int32_t units = 0;
    int32_t precision = 3;

protected:
    caption_two_point_item_class() = default;
    // Equal image points, exactly.
    bool same_points(const caption_two_point_item_class& other) const;
    // Keeps a calibration, the precision checked with refusals logged under name.
    void store_scale(const char* name, float x_scale_value, float y_scale_value, int32_t units_value,
                     int32_t precision_value);
    // The "start" and "end" attributes; the "calibration" attribute.
    void write_end_points(caption_attribute_list& list) const;
    void write_calibration(caption_attribute_list& list) const;
    // Takes "start", "end" or "calibration" (through set_scale); false for
    // any other attribute.
    bool read_two_point_attribute(const norva_name_value_class& attribute);
};
