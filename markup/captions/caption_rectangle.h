// The rectangular region, which may be turned about its first corner,
// labelled like the freeform; without its region lines it is the image's
// collimation rectangle.
#pragma once
#include <cstdint>

#include "markup/captions/caption_region.h"
#include "markup/captions/caption_two_point.h"

// The two image points are the lasting geometry; screen_points, line_item, the labels and the
// bounding box are derived from them by setup_object. A change to the points or the rotation
// therefore shows only after another setup_object.
class caption_rectangle_class : public caption_two_point_item_class<caption_region_item_class> {
public:
    caption_rectangle_class();
    caption_rectangle_class(const caption_rectangle_class& other) = default;
    caption_rectangle_class& operator=(const caption_rectangle_class& other) = default;
    ~caption_rectangle_class() override;

    // Stores the angle without range check or reduction; 360 and 0 draw the same outline up to
    // rounding. The result is always 0.
    int set_rotation(float degrees) {
        rotation = degrees;
        return 0;
    }
    int get_rotation(float& degrees) const {
        degrees = rotation;
        return 0;
    }
    int get_area(float& area) const;
    int get_perimeter(float& perimeter) const;
    // Equal image points, exactly; rotation and statistics aside.
    bool operator==(const caption_rectangle_class& other) const { return same_points(other); }
    bool operator!=(const caption_rectangle_class& other) const { return !(*this == other); }

    base_caption_item_class* clone() const override;
    void setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x, float zoom_y,
                      const region_rect* image_rect, const region_rect* window_rect, int32_t line_thickness,
                      port::win::HDC device_context, port::win::TEXTMETRIC font_struct, int32_t min_char,
                      int32_t max_char, const caption_char_extents* font_extents, int32_t rotation_kind,
                      int32_t image_width, int32_t image_height) override;
    int do_final_move(int32_t dx, int32_t dy) override;
    int get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) override;
    int get_primitive(int32_t i, int32_t kind, const port::win::POINT*& points, int32_t& count) override;
    int get_caption_type() const override { return CAPTION_TYPE_RECTANGLE; }
    int get_control_point(int32_t& x, int32_t& y) override;
    int update_with_xml_attribute(const norva_name_value_class& attribute) override;
    int write_xml_attributes(caption_attribute_list& list) override;
    const char* get_xml_type_name() const override { return "rectangle"; }
    int calculate_caption(caption_pixel_source source) override;
    void set_scale(float x_scale_value, float y_scale_value, int32_t units_value, int32_t precision_value) override;

    // The closed outline of five points, first corner repeated at the end. setup_object refills
    // it, do_final_move shifts it and get_primitive hands it out as the only polyline.
    caption_polyline_class line_item;
    // In degrees, counterclockwise on the screen for positive values. It shapes the drawn outline
    // but does not enter get_area, get_perimeter or the comparison.
    float rotation;
};
