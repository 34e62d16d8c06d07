// A text annotation that may have a box for its text and an anchor point it
// refers to, with a leader line and arrow head from the text to the anchor
// (the text objects of presentation states); positions are image pixels or,
// by a flag each, fractions of the window.
#pragma once
#include <cstdint>

#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_text.h"

class caption_anchor_pt_text_class : public base_caption_item_class {
public:
    caption_anchor_pt_text_class();
    // A copy shares the text item's line records.
    caption_anchor_pt_text_class(const caption_anchor_pt_text_class& other) = default;
    caption_anchor_pt_text_class& operator=(const caption_anchor_pt_text_class& other) = default;
    ~caption_anchor_pt_text_class() override;

    int set_parameters(int32_t has_box_value, const caption_point_f& corner_1, const caption_point_f& corner_2,
                       int32_t has_anchor_value, const caption_point_f& anchor, const norva_string_class& text,
                       int32_t justification_value);
    // The order of the corners turns the text by quarters.
    int set_text_bounding_box(int32_t has_box_value, const caption_point_f& corner_1,
                              const caption_point_f& corner_2);
    int set_anchor_point(int32_t has_anchor_value, const caption_point_f& point);
    void set_box_display_units(int32_t flag) { box_display_units = flag; }
    void set_anchor_display_units(int32_t flag) { anchor_display_units = flag; }
    void get_text_string(norva_string_class& out) const { out = text_string; }
    void set_text_string(const norva_string_class& text) { text_string = text; }

    base_caption_item_class* clone() const override;
    void setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x_value, float zoom_y_value,
                      const region_rect* image_rect, const region_rect* window_rect, int32_t line_thickness,
                      port::win::HDC device_context, port::win::TEXTMETRIC font_struct, int32_t min_char,
                      int32_t max_char, const caption_char_extents* font_extents, int32_t rotation_kind,
                      int32_t image_width, int32_t image_height) override;
    int do_final_move(int32_t dx, int32_t dy) override;
    int get_number_of_texts() override { return text_item.get_number_of_texts(); }
    int get_number_of_primitives(int32_t kind) override { return kind == CAPTION_PRIMITIVE_POLYLINE ? 1 : 0; }
    int get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) override;
    int get_primitive(int32_t i, int32_t kind, const port::win::POINT*& points, int32_t& count) override;
    int get_caption_type() const override { return CAPTION_TYPE_ANCHOR_POINT_TEXT; }
    int get_control_point(int32_t& x, int32_t& y) override;
    int update_with_xml_attribute(const norva_name_value_class& attribute) override;
    int write_xml_attributes(caption_attribute_list& list) override;
    const char* get_xml_type_name() const override { return "anchor_point_text"; }

    norva_string_class text_string;
    caption_polyline_class leader_line;
    caption_multiline_text_class text_item;
    uint8_t is_set_up;
    caption_point_f anchor_point;
    caption_point_f attach_point;
    caption_point_f anchor_screen;
    int32_t leader_thickness;
    int32_t origin_x;
    int32_t origin_y;
    float zoom_x;
    float zoom_y;
    caption_point_f box_corner_1;
    caption_point_f box_corner_2;
    int32_t has_box;
    int32_t has_anchor;
    int32_t justification;
    int32_t box_display_units;
    int32_t anchor_display_units;

private:
    caption_point_f to_screen_point(const caption_point_f& p, int32_t display_units,
                                    const caption_layout_call& call) const;
    void calculate_text_pos(const caption_layout_call& call, float& x, float& y);
    void lay_out_text(float x, float y, const caption_layout_call& call);
    // The point on box where the leader to anchor starts.
    caption_point_f attachment_point(const region_rect& box, const caption_point_f& anchor) const;
};
