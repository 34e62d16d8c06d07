/*
 * Stores a caption's x and y scale, unit and precision, and carries all but the precision through
 * its "calibration" attribute. Writing reads the fields directly, while reading goes through the
 * virtual set_scale, so a derived class's own bookkeeping runs as well.
 */
#include "markup/captions/caption_calibrated.h"

#include <strings.h>

int caption_calibrated_item_class::get_scale(float& x_scale_out, float& y_scale_out, int32_t& units_out) const {
    x_scale_out = x_scale;
    y_scale_out = y_scale;
    units_out = units;
    return 0;
}

void caption_calibrated_item_class::store_scale(const char* name, float x_scale_value, float y_scale_value,
                                                int32_t units_value, int32_t precision_value) {
    x_scale = x_scale_value;
    y_scale = y_scale_value;
    units = units_value;
    precision = caption_checked_precision(name, precision_value);
}

void caption_calibrated_item_class::write_calibration(caption_attribute_list& list) const {
    add_xml_attribute(list, "calibration", caption_format_calibration(x_scale, y_scale, units));
}

bool caption_calibrated_item_class::read_calibration(const norva_name_value_class& attribute,
                                                     int32_t precision_value) {
    if (strcasecmp(attribute.name.c_str(), "calibration") != 0) return false;
    float x = 0, y = 0;
    int32_t unit = 0;
    caption_read_calibration(attribute.value.c_str(), x, y, unit);
    // The attribute holds no precision, so the caller supplies it.
    set_scale(x, y, unit, precision_value);
    return true;
}
