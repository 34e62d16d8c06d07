#include "markup/captions/caption_two_point.h"

#include <strings.h>

int caption_two_point_item_class::set_point(int32_t index, float x, float y) {
    if (index < 0 || index > 1) return -1;
    image_points[index] = caption_point_f{x, y};
    is_set_up = 0;
    return 0;
}

void caption_two_point_item_class::set_points(float x0, float y0, float x1, float y1) {
    image_points[0] = caption_point_f{x0, y0};
    image_points[1] = caption_point_f{x1, y1};
    is_set_up = 0;
}

int caption_two_point_item_class::get_point(int32_t index, float& x, float& y) const {
    if (index < 0 || index > 1) return -1;
    x = image_points[index].x;
    y = image_points[index].y;
    return 0;
}

int caption_two_point_item_class::get_scale(float& x_scale_out, float& y_scale_out, int32_t& units_out) const {
    x_scale_out = x_scale;
    y_scale_out = y_scale;
    units_out = units;
    return 0;
}

bool caption_two_point_item_class::same_points(const caption_two_point_item_class& other) const {
    for (int i = 0; i < 2; ++i)
        if (image_points[i].x != other.image_points[i].x || image_points[i].y != other.image_points[i].y) return false;
    return true;
}

void caption_two_point_item_class::store_scale(const char* name, float x_scale_value, float y_scale_value,
                                               int32_t units_value, int32_t precision_value) {
    x_scale = x_scale_value;
    y_scale = y_scale_value;
    units = units_value;
    precision = caption_checked_precision(name, precision_value);
}

void caption_two_point_item_class::write_end_points(caption_attribute_list& list) const {
    add_xml_attribute(list, "start", caption_format_pair(image_points[0].x, image_points[0].y));
    add_xml_attribute(list, "end", caption_format_pair(image_points[1].x, image_points[1].y));
}

void caption_two_point_item_class::write_calibration(caption_attribute_list& list) const {
    add_xml_attribute(list, "calibration", caption_format_calibration(x_scale, y_scale, units));
}

bool caption_two_point_item_class::read_two_point_attribute(const norva_name_value_class& attribute) {
    const char* key = attribute.name.c_str();
    const char* value = attribute.value.c_str();
    float x = 0, y = 0;
    if (strcasecmp(key, "start") == 0 || strcasecmp(key, "end") == 0) {
        caption_read_pair(value, x, y);
        set_point(strcasecmp(key, "start") == 0 ? 0 : 1, x, y);
        return true;
    }
    if (strcasecmp(key, "calibration") == 0) {
        int32_t unit = 0;
        caption_read_calibration(value, x, y, unit);
        set_scale(x, y, unit, 6);
        return true;
    }
    return false;
}
