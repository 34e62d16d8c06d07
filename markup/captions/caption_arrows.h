// Arrows that point at a finding: the block arrow, a closed outline whose
// length is the screen distance of its two points and whose direction is a
// rotation; and the line arrow, a shaft with an open head at its end and an
// optional label at its middle.
#pragma once
#include <cstdint>

#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_text.h"

class caption_arrow_class : public base_caption_item_class {
public:
    caption_arrow_class();
    caption_arrow_class(const caption_arrow_class& other) = default;
    caption_arrow_class& operator=(const caption_arrow_class& other) = default;
    ~caption_arrow_class() override;

    // 0 the tip, 1 the end.
    int set_point(int32_t num, float x, float y);
    int get_point(int32_t num, float& x, float& y) const;
    int set_magnitude(float m);
    float get_magnitude() const { return magnitude; }
    // Degrees from the tip toward the tail, anticlockwise on the screen.
    int set_rotation(float degrees);
    float get_rotation() const { return rotation; }
    // Equal image points; magnitude and rotation are not compared.
    bool operator==(const caption_arrow_class& other) const;
    bool operator!=(const caption_arrow_class& other) const { return !(*this == other); }

    base_caption_item_class* clone() const override;
    void setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x, float zoom_y,
                      const region_rect* image_rect, const region_rect* window_rect, int32_t line_thickness,
                      port::win::HDC device_context, port::win::TEXTMETRIC font_struct, int32_t min_char,
                      int32_t max_char, const caption_char_extents* font_extents, int32_t rotation_kind,
                      int32_t image_width, int32_t image_height) override;
    int do_final_move(int32_t dx, int32_t dy) override;
    int get_number_of_texts() override { return 0; }
    int get_number_of_primitives(int32_t kind) override { return kind == CAPTION_PRIMITIVE_POLYLINE ? 1 : 0; }
    int get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) override;
    int get_primitive(int32_t i, int32_t kind, const port::win::POINT*& points, int32_t& count) override;
    int get_caption_type() const override { return CAPTION_TYPE_ARROW; }
    int get_control_point(int32_t& x, int32_t& y) override;
    int update_with_xml_attribute(const norva_name_value_class& attribute) override;
    int write_xml_attributes(caption_attribute_list& list) override;
    const char* get_xml_type_name() const override { return "arrow"; }

    caption_polyline_class line_item;
    uint8_t is_set_up;
    caption_point_f image_points[2];
    caption_point_f screen_points[2];
    float magnitude;
    float rotation;
};

class caption_line_arrow_class : public base_caption_item_class {
public:
    caption_line_arrow_class();
    caption_line_arrow_class(const caption_line_arrow_class& other) = default;
    caption_line_arrow_class& operator=(const caption_line_arrow_class& other) = default;
    ~caption_line_arrow_class() override;

    // 0 the start, 1 the end (the tip).
    int set_point(int32_t index, float x, float y);
    void set_points(float x0, float y0, float x1, float y1);
    int get_point(int32_t index, float& x, float& y) const;
    int set_weight(int32_t w);
    // The weight; 1 (logged) while none was set.
    int32_t get_weight() const;
    void get_text_string(norva_string_class& out) const { out = label_text; }
    void set_text_string(const norva_string_class& text) { label_text = text; }
    // Equal image points; label and weight are not compared.
    bool operator==(const caption_line_arrow_class& other) const;
    bool operator!=(const caption_line_arrow_class& other) const { return !(*this == other); }

    base_caption_item_class* clone() const override;
    void setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x, float zoom_y,
                      const region_rect* image_rect, const region_rect* window_rect, int32_t line_thickness,
                      port::win::HDC device_context, port::win::TEXTMETRIC font_struct, int32_t min_char,
                      int32_t max_char, const caption_char_extents* font_extents, int32_t rotation_kind,
                      int32_t image_width, int32_t image_height) override;
    int do_final_move(int32_t dx, int32_t dy) override;
    int get_number_of_texts() override { return 1; }
    int get_number_of_primitives(int32_t kind) override { return kind == CAPTION_PRIMITIVE_POLYLINE ? 1 : 0; }
    int get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) override;
    int get_primitive(int32_t i, int32_t kind, const port::win::POINT*& points, int32_t& count) override;
    int get_caption_type() const override { return CAPTION_TYPE_LINE_ARROW; }
    int get_control_point(int32_t& x, int32_t& y) override;
    int update_with_xml_attribute(const norva_name_value_class& attribute) override;
    int write_xml_attributes(caption_attribute_list& list) override;
    const char* get_xml_type_name() const override { return "line_arrow"; }

    caption_text_class label_item;
    norva_string_class label_text;
    caption_polyline_class line_item;
    uint8_t is_set_up;
    caption_point_f image_points[2];
    caption_point_f screen_points[2];
    int32_t weight;
};

// The six points of an open arrow head on a shaft from s to e: one barb, the
// tip, back to the start, the tip, the other barb, the tip; the head is
// head_length long and its barbs stand as far to either side. Two points (s,
// e) when the two coincide. Returns the number of points written.
int32_t caption_open_arrow_points(const caption_point_f& s, const caption_point_f& e, double head_length,
                                  caption_point_f out[6]);
