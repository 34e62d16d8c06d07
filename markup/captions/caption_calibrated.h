// What the measuring captions (the region shapes, the caliper, the profile,
// the ortho caliper) share: the calibration their lengths are given in, and
// its "calibration" attribute.
#pragma once
#include <cstdint>

#include "markup/captions/caption_item.h"

class caption_calibrated_item_class : public base_caption_item_class {
public:
    int get_scale(float& x_scale_out, float& y_scale_out, int32_t& units_out) const;
    // The names the markup engine knows get_scale and set_units_suffix by.
    int get_pixel_size(float& x_size, float& y_size) const {
        int32_t u = 0;
        return get_scale(x_size, y_size, u);
    }
    int get_pixel_size(float& x_size, float& y_size, int32_t& units_out) const {
        return get_scale(x_size, y_size, units_out);
    }
    void set_calibration_source(int32_t source) { set_units_suffix(source); }

    float x_scale = 1.0f;
    float y_scale = 1.0f;
    int32_t units = 0;
    int32_t precision;

protected:
    explicit caption_calibrated_item_class(int32_t precision_value = 3) : precision(precision_value) {}
    // Keeps a calibration, the precision checked with refusals logged under name.
    void store_scale(const char* name, float x_scale_value, float y_scale_value, int32_t units_value,
                     int32_t precision_value);
    void write_calibration(caption_attribute_list& list) const;
    // Takes a "calibration" attribute through set_scale with precision_value;
    // false for any other attribute.
    bool read_calibration(const norva_name_value_class& attribute, int32_t precision_value);
};
