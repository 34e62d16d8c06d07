// The angle between two straight arms, each ticked at its middle, labelled
// beside the second arm with the angle and its supplement in degrees.
#pragma once
#include <cstdint>

#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_text.h"

class caption_angle_class : public base_caption_item_class {
public:
    caption_angle_class();
    caption_angle_class(const caption_angle_class& other) = default;
    caption_angle_class& operator=(const caption_angle_class& other) = default;
    ~caption_angle_class() override;

    // 0 arm 1 start, 1 arm 1 end, 2 arm 2 start, 3 arm 2 end.
    int set_point(int32_t index, float x, float y);
    void set_points(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);
    int get_point(int32_t index, float& x, float& y) const;
    // The number format of both labels; not the caption slot of that name.
    void set_scale(int32_t precision_value, int32_t maximum_decimals_value);
    int set_displayed_value(float value, int32_t show);
    int get_displayed_value(float& value, int32_t& show) const;
    // The smooth rotation a rotation-variant angle shows instead of its angle.
    int set_smooth_rotation(float value, int32_t show) { return set_displayed_value(value, show); }
    int get_smooth_rotation(float& value, int32_t& show) const { return get_displayed_value(value, show); }
    // The direction class of arm 1 (0), arm 2 (1) or both together (2).
    int get_dodecant(int32_t which_line) const;
    using base_caption_item_class::set_scale;
    // Equal when the four arm points are.
    bool operator==(const caption_angle_class& other) const;
    bool operator!=(const caption_angle_class& other) const { return !(*this == other); }

    base_caption_item_class* clone() const override;
    void setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x, float zoom_y,
                      const region_rect* image_rect, const region_rect* window_rect, int32_t line_thickness,
                      port::win::HDC device_context, port::win::TEXTMETRIC font_struct, int32_t min_char,
                      int32_t max_char, const caption_char_extents* font_extents, int32_t rotation_kind,
                      int32_t image_width, int32_t image_height) override;
    int do_final_move(int32_t dx, int32_t dy) override;
    int get_number_of_texts() override { return 2; }
    int get_number_of_primitives(int32_t kind) override { return kind == CAPTION_PRIMITIVE_POLYLINE ? 2 : 0; }
    int get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) override;
    int get_primitive(int32_t i, int32_t kind, const port::win::POINT*& points, int32_t& count) override;
    int get_caption_type() const override { return CAPTION_TYPE_ANGLE; }
    int get_control_point(int32_t& x, int32_t& y) override;
    int update_with_xml_attribute(const norva_name_value_class& attribute) override;
    int write_xml_attributes(caption_attribute_list& list) override;
    const char* get_xml_type_name() const override { return "angle"; }
    int calculate_caption(caption_pixel_source source) override;

    caption_polyline_class arm1_item;
    caption_polyline_class arm2_item;
    caption_text_class angle_label;
    caption_text_class supplement_label;
    uint8_t is_set_up;
    caption_point_f image_points[4];
    caption_point_f screen_points[4];
    uint8_t arms_meet;
    caption_point_f vertex;
    uint8_t arms_clockwise;
    int32_t precision;
    int32_t maximum_decimals;
    float displayed_value;
    int32_t show_displayed_value;

private:
    // The screen points, the vertex and the order of each arm's ends.
    void compute_drawing_position(const caption_layout_call& call);
};
