// The elliptical region: a centre and the ends of two semi-axes kept
// perpendicular in calibrated space, drawn as a closed outline and labelled
// like the freeform; also the circle and point marker of presentation states.
#pragma once
#include <cstdint>

#include "markup/captions/caption_region.h"

// How a moved axis end is reconciled with the other axis.
enum ellipse_constraint {
    // Only the moved semi-axis' length changes.
    ELLIPSE_CONSTRAINT_PROJECT = 0,
    // The ellipse turns with the moved end, both lengths kept.
    ELLIPSE_CONSTRAINT_ROTATE = 1,
    // The moved end goes where asked; the other turns to stay perpendicular.
    ELLIPSE_CONSTRAINT_OVERRIDE = 2,
    ELLIPSE_CONSTRAINT_FOLLOW = 3,
};

class caption_ellipse_class : public caption_region_item_class {
public:
    caption_ellipse_class();
    caption_ellipse_class(const caption_ellipse_class& other) = default;
    caption_ellipse_class& operator=(const caption_ellipse_class& other) = default;
    ~caption_ellipse_class() override;

    int set_point(int32_t index, float x, float y, int32_t constraint);
    void set_points(float x0, float y0, float x1, float y1, float x2, float y2);
    void set_circle(float centre_x, float centre_y, float x, float y);
    // finalized: the point will not move when the axes are made consistent.
    int get_point(int32_t index, float& x, float& y, uint8_t& finalized) const;
    void fix_point_consistency();
    void set_drawing_position(int32_t image_origin_x, int32_t image_origin_y, float zoom_x, float zoom_y,
                              int32_t rotation_kind, int32_t image_width, int32_t image_height,
                              const region_rect* window_rect);
    // The semi-axes in calibrated units (a circle's are both point 1's).
    void get_semi_axes(double& a, double& b) const;
    int get_area(float& area) const;
    int get_perimeter(float& perimeter) const;
    // Equal image points, exactly, and the same statistics_valid.
    bool operator==(const caption_ellipse_class& other) const;
    bool operator!=(const caption_ellipse_class& other) const { return !(*this == other); }

    base_caption_item_class* clone() const override;
    void setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x, float zoom_y,
                      const region_rect* image_rect, const region_rect* window_rect, int32_t line_thickness,
                      port::win::HDC device_context, port::win::TEXTMETRIC font_struct, int32_t min_char,
                      int32_t max_char, const caption_char_extents* font_extents, int32_t rotation_kind,
                      int32_t image_width, int32_t image_height) override;
    int do_final_move(int32_t dx, int32_t dy) override;
    int get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) override;
    int get_primitive(int32_t i, int32_t kind, const port::win::POINT*& points, int32_t& count) override;
    int get_caption_type() const override { return CAPTION_TYPE_ELLIPSE; }
    int get_control_point(int32_t& x, int32_t& y) override;
    int update_with_xml_attribute(const norva_name_value_class& attribute) override;
    int write_xml_attributes(caption_attribute_list& list) override;
    const char* get_xml_type_name() const override { return "ellipse"; }
    int calculate_caption(caption_pixel_source source) override;
    void set_scale(float x_scale_value, float y_scale_value, int32_t units_value, int32_t precision_value) override;

    caption_polyline_class line_item;
    uint8_t is_set_up;
    uint8_t points_consistent;
    uint8_t scale_set;
    caption_point_f image_points[3];
    caption_point_f screen_points[3];
    int32_t constraint_mode;
    caption_point_f previous_moved_point;
    int32_t moved_point_index;
    int32_t filled;
    int32_t display_units;
    int32_t is_circle;

private:
    void points_changed() {
        is_set_up = 0;
        points_consistent = 0;
    }
};
