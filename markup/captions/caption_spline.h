// A smooth contour through control points (a Catmull-Rom spline), drawn and
// measured as the points spaced evenly along it; measured like a region,
// with the volume a series of contours of one group adds up to.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_spline.h"
#include "markup/captions/caption_region.h"

class caption_spline_class : public caption_region_item_class {
public:
    caption_spline_class();
    // A copy shares the spline object.
    caption_spline_class(const caption_spline_class& other) = default;
    caption_spline_class& operator=(const caption_spline_class& other) = default;
    ~caption_spline_class() override;
    // A copy with a curve of its own, which the control point changes of
    // this one do not move (what an undo entry keeps).
    caption_spline_class* clone_with_own_curve() const;

    int initialize_end_points_list(const norva_ref_ptr<shifted_catmull_rom_spline_class>& curve, int32_t is_closed);
    // 2n points spaced evenly along the curve of n control points, and the
    // first again when closed. 0, or -1 without a spline.
    int update_endpoints_list_from_spline();
    // The control points; -1 without a spline.
    int32_t get_number_of_control_points() const;
    int get_control_point(int32_t i, float& x, float& y) const;
    int set_control_point(int32_t i, float x, float y);
    void clear_end_points() { end_points.clear(); }
    int copy_end_points(std::vector<caption_point_f>& list) const;
    int get_end_point(int32_t i, caption_point_f& point) const;
    int get_screen_point(int32_t i, caption_point_f& point) const;
    int get_area(float& out) const;
    int get_perimeter(float& out) const;
    void set_volume(float value) { volume = value; }
    int get_volume(float& out) const;
    int get_thickness(float& out) const;
    int get_vol_contrib(float& out) const;
    int32_t get_show_measure() const { return show_measure; }
    void set_show_measure(int32_t on) { show_measure = on; }
    int32_t get_group_num() const { return group_num; }
    int set_group_num(int32_t g);
    // The program's next unused group number.
    static int32_t next_group_num();

    base_caption_item_class* clone() const override;
    void setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x_value, float zoom_y_value,
                      const region_rect* image_rect, const region_rect* window_rect, int32_t line_thickness,
                      port::win::HDC device_context, port::win::TEXTMETRIC font_struct, int32_t min_char,
                      int32_t max_char, const caption_char_extents* font_extents, int32_t rotation_kind,
                      int32_t image_width, int32_t image_height) override;
    int do_final_move(int32_t, int32_t) override { return -1; }
    int get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) override;
    int get_primitive(int32_t i, int32_t kind, const port::win::POINT*& points, int32_t& count) override;
    int get_caption_type() const override { return CAPTION_TYPE_SPLINE; }
    int get_control_point(int32_t& x, int32_t& y) override;
    int update_with_xml_attribute(const norva_name_value_class& attribute) override;
    int write_xml_attributes(caption_attribute_list& list) override;
    const char* get_xml_type_name() const override { return "spline"; }
    int calculate_caption(caption_pixel_source source) override;
    void set_scale(float x_scale_value, float y_scale_value, int32_t units_value, int32_t precision_value) override;

    std::vector<caption_point_f> end_points;
    std::vector<caption_point_f> screen_points;
    caption_polyline_class line_item;
    caption_text_class volume_label;
    caption_text_class volume_exponent_label;
    uint8_t is_set_up;
    uint8_t scale_set;
    int32_t origin_x;
    int32_t origin_y;
    float zoom_x;
    float zoom_y;
    float perimeter;
    float area;
    float volume;
    float thickness;
    float vol_contrib;
    int32_t show_measure;
    int32_t closed;
    int32_t filled;
    int32_t group_num;
    norva_ref_ptr<shifted_catmull_rom_spline_class> spline;
    int32_t display_units;
};
