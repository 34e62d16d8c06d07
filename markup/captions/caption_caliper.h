// The distance measurement: a line between two image points with a cross
// tick at each end and a calibrated length label placed beyond one end, and
// that placement, which the line arrow's label takes too.
#pragma once
#include <cstdint>

#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_text.h"

// Direction classes of a screen vector (y down), anticlockwise from three
// o'clock: 0 right, 3 up, 6 left, 9 down. Each axis class covers 45 degrees,
// the others 22.5.
int32_t caption_caliper_dodecant(double dx, double dy);
// The justification of a label beyond the start of a line in the dodecant,
// or, with beyond_end, beyond its end.
int32_t caption_caliper_label_justification(int32_t dodecant, bool beyond_end);

// The line from screen point s to e with a tick of half length tick across
// each end: six points, the start's tick, the line, the end's tick.
void caption_set_ticked_line(caption_polyline_class& line, caption_point_f s, caption_point_f e, double tick);

// Lays a label of the line from screen point s to e out, kept inside the
// image: beyond s, away from the line and justified by the line's
// dodecant; when it does not fit there, beyond e (with beyond_end); else
// centred above the midpoint. gap is how far beyond an end; thickness the
// label's line thickness in the layout.
void caption_place_line_label(caption_text_class& label, const norva_string_class& text, caption_point_f s,
                              caption_point_f e, double gap, bool beyond_end, const caption_layout_call& call,
                              int32_t thickness);

class caption_caliper_class : public base_caption_item_class {
public:
    caption_caliper_class();
    caption_caliper_class(const caption_caliper_class& other) = default;
    caption_caliper_class& operator=(const caption_caliper_class& other) = default;
    ~caption_caliper_class() override;

    int set_point(int32_t index, float x, float y);
    void set_points(float x0, float y0, float x1, float y1);
    int get_point(int32_t index, float& x, float& y) const;
    int get_scale(float& x_scale_out, float& y_scale_out, int32_t& units_out) const;
    int get_distance(float& distance, int32_t& units_out) const;
    void get_suffix(norva_string_class& out) const { out = suffix; }
    // Equal image points; label, scale and suffix are not compared.
    bool operator==(const caption_caliper_class& other) const;
    bool operator!=(const caption_caliper_class& other) const { return !(*this == other); }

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
    int get_caption_type() const override { return CAPTION_TYPE_CALIPER; }
    int get_control_point(int32_t& x, int32_t& y) override;
    int update_with_xml_attribute(const norva_name_value_class& attribute) override;
    int write_xml_attributes(caption_attribute_list& list) override;
    const char* get_xml_type_name() const override { return "caliper"; }
    void set_suffix(const norva_string_class& text) override { suffix = text; }
    void set_scale(float x_scale_value, float y_scale_value, int32_t units_value, int32_t precision_value) override;

    caption_polyline_class line_item;
    caption_text_class label_item;
    uint8_t is_set_up;
    caption_point_f image_points[2];
    caption_point_f screen_points[2];
    norva_string_class suffix;
    float x_scale;
    float y_scale;
    int32_t units;
    int32_t precision;
};
