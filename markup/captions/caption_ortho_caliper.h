// Distances of two points from a reference line: the perpendicular from each
// point onto the line, the line drawn between the feet and beyond them, and
// each perpendicular labelled with its length and the signed difference to
// the other.
#pragma once
#include <cstdint>

#include "markup/captions/caption_calibrated.h"
#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_text.h"

// Keeps a measurement as a group of simpler caption items: three polylines for the drawing and
// four text labels, with the points behind them stored alongside. Points enter through set_point,
// setup_object lays the item out, and do_final_move shifts the result. A caller then asks for the
// number of texts and polylines and fetches them by index through the base class's virtual calls.
class caption_ortho_caliper_class : public caption_calibrated_item_class {
public:
    caption_ortho_caliper_class();
    // Copied member by member, so each polyline runs its own copy constructor and gets point
    // buffers of its own. A member added later is copied without further code, but operator== has
    // to be told of it.
    caption_ortho_caliper_class(const caption_ortho_caliper_class& other) = default;
    caption_ortho_caliper_class& operator=(const caption_ortho_caliper_class& other) = default;
    ~caption_ortho_caliper_class() override;

    // 0 and 1 the reference line, 2 and 3 the measured points.
    int set_point(int32_t index, float x, float y);
    int get_point(int32_t index, float& x, float& y) const;
    int get_points(float& x0, float& y0, float& x1, float& y1, float& x2, float& y2, float& x3, float& y3) const;
    // The foot of the perpendicular from point 2 (0) or point 3 (1).
    void calculate_perpendicular_line_start_points(int32_t which);
    // A whole-number point on the reference line near point 0 or 1.
    int get_line_point(int32_t which, int32_t& x, int32_t& y) const;
    void get_suffix(norva_string_class& out) const { out = suffix; }
    void set_prefix(const norva_string_class& text) { prefix = text; }
    void get_prefix(norva_string_class& out) const { out = prefix; }
    int get_perpendicular1_length(float& length, int32_t& units_out) const;
    int get_perpendicular2_length(float& length, int32_t& units_out) const;
    bool operator==(const caption_ortho_caliper_class& other) const;
    // Negates operator==, so the two cannot disagree and a new field has to be compared in one
    // place.
    bool operator!=(const caption_ortho_caliper_class& other) const { return !(*this == other); }

    base_caption_item_class* clone() const override;
    void setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x, float zoom_y,
                      const region_rect* image_rect, const region_rect* window_rect, int32_t line_thickness,
                      port::win::HDC device_context, port::win::TEXTMETRIC font_struct, int32_t min_char,
                      int32_t max_char, const caption_char_extents* font_extents, int32_t rotation_kind,
                      int32_t image_width, int32_t image_height) override;
    int do_final_move(int32_t dx, int32_t dy) override;
    // Two labels for each of the two perpendiculars, its length and its difference, so a caller
    // counts from 0 to 3.
    int get_number_of_texts() override { return 4; }
    // Reads highest_point_index at each call. Other kinds report 0, so a caller looping over them
    // asks for nothing.
    int get_number_of_primitives(int32_t kind) override {
        return kind == CAPTION_PRIMITIVE_POLYLINE ? highest_point_index : 0;
    }
    int get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) override;
    int get_primitive(int32_t i, int32_t kind, const port::win::POINT*& points, int32_t& count) override;
    int get_caption_type() const override { return CAPTION_TYPE_ORTHO_CALIPER; }
    int get_control_point(int32_t& x, int32_t& y) override;
    int update_with_xml_attribute(const norva_name_value_class& attribute) override;
    int write_xml_attributes(caption_attribute_list& list) override;
    // A string literal: the pointer stays valid for the whole run and is not the caller's to free.
    const char* get_xml_type_name() const override { return "ortho_caliper"; }
    void set_suffix(const norva_string_class& text) override { suffix = text; }
    void set_scale(float x_scale_value, float y_scale_value, int32_t units_value, int32_t precision_value) override;

    caption_polyline_class line_item;
    caption_polyline_class perpendicular1_item;
    caption_text_class length1_label;
    caption_text_class difference1_label;
    caption_polyline_class perpendicular2_item;
    caption_text_class length2_label;
    caption_text_class difference2_label;
    int32_t is_set_up;
    caption_point_f line_points[2];
    caption_point_f line_ends[2];
    caption_point_f screen_line_ends[2];
    // The numbers are offset: foot1 is kept with point2 and foot2 with point3, since points 0 and
    // 1 belong to the reference line.
    caption_point_f foot1;
    caption_point_f point2;
    caption_point_f screen_foot1;
    caption_point_f screen_point2;
    caption_point_f foot2;
    caption_point_f point3;
    caption_point_f screen_foot2;
    caption_point_f screen_point3;
    norva_string_class suffix;
    norva_string_class prefix;
    // Serves get_number_of_primitives as a count, not as a last index: a value of 3 means
    // polylines 0, 1 and 2.
    int32_t highest_point_index;

private:
    // Slope and intercept of the reference line (a steep stand-in slope for
    // a vertical one).
    void line_slope(double& m, double& c) const;
    void calculate_line_ends();
    // Takes its two labels by reference, so one routine can serve either perpendicular's pair.
    void setup_perp_line_label(float foot_y, const caption_point_f& point, caption_text_class& length_label,
                               caption_text_class& difference_label, float length, float difference,
                               const caption_layout_call& call);
};
