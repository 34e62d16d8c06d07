// The freehand region: a contour drawn point by point and closed, labelled
// with its area, perimeter and pixel count and the mean and deviation of the
// pixels inside it.
#pragma once
#include <cstdint>
#include <vector>

#include "markup/captions/caption_region.h"

class caption_freeform_class : public caption_region_item_class {
public:
    caption_freeform_class();
    caption_freeform_class(const caption_freeform_class& other) = default;
    caption_freeform_class& operator=(const caption_freeform_class& other) = default;
    ~caption_freeform_class() override;

    int32_t get_number_of_points() const { return static_cast<int32_t>(image_points.size()); }
    void add_point(float x, float y) { image_points.push_back(caption_point_f{x, y}); }
    void remove_last_point();
    int get_first_point(float& x, float& y) const;
    int get_last_point(float& x, float& y) const;
    // The start of the last edge.
    int get_segment_start(float& x, float& y) const;
    void close_contour();
    // The names the markup engine knows these by.
    void close_outline() { close_contour(); }
    void add_points_and_point(const std::vector<caption_point_f>& list, float x, float y) {
        append_points_and_point(list, x, y);
    }
    int get_all_points(std::vector<caption_point_f>& list) const {
        copy_points(list);
        return 0;
    }
    void set_all_points(const std::vector<caption_point_f>& list) {
        image_points.clear();
        append_points(list);
    }
    int32_t get_point_count() const { return get_number_of_points(); }
    int get_image_point(int32_t index, float& x, float& y) const;
    int get_screen_point(int32_t index, float& x, float& y) const;
    void copy_points(std::vector<caption_point_f>& list) const;
    void append_points(const std::vector<caption_point_f>& list);
    void append_points_and_point(const std::vector<caption_point_f>& list, float x, float y);
    // More than two points, the last equal to the first.
    int is_closed() const;
    // Whether the edge from the point before the last to (x, y) keeps the
    // contour from crossing itself; with keep_last 0 (x, y) first replaces
    // the last point, with 1 it is the first point closing the contour.
    int determine_acceptable_end_point(float x, float y, int32_t& acceptable, int32_t keep_last);
    int get_area(float& area) const;
    int get_perimeter(float& perimeter) const;
    // Equal image points, exactly.
    bool operator==(const caption_freeform_class& other) const;
    bool operator!=(const caption_freeform_class& other) const { return !(*this == other); }

    base_caption_item_class* clone() const override;
    void setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x, float zoom_y,
                      const region_rect* image_rect, const region_rect* window_rect, int32_t line_thickness,
                      port::win::HDC device_context, port::win::TEXTMETRIC font_struct, int32_t min_char,
                      int32_t max_char, const caption_char_extents* font_extents, int32_t rotation_kind,
                      int32_t image_width, int32_t image_height) override;
    int do_final_move(int32_t dx, int32_t dy) override;
    int get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) override;
    int get_primitive(int32_t i, int32_t kind, const port::win::POINT*& points, int32_t& count) override;
    int get_caption_type() const override { return CAPTION_TYPE_FREEFORM; }
    int get_control_point(int32_t& x, int32_t& y) override;
    int update_with_xml_attribute(const norva_name_value_class& attribute) override;
    int write_xml_attributes(caption_attribute_list& list) override;
    const char* get_xml_type_name() const override { return "freeform"; }
    int calculate_caption(caption_pixel_source source) override;
    void set_scale(float x_scale_value, float y_scale_value, int32_t units_value, int32_t precision_value) override;

    std::vector<caption_point_f> image_points;
    std::vector<caption_point_f> screen_points;
    caption_polyline_class line_item;
    uint8_t is_set_up;
};

// How the edge from a to p meets the earlier edge from b to c, in whole
// pixels: 0 apart, 1 crossing, 2 parallel on one line, 3 an end of the
// earlier edge on the new one, 4 p on the earlier edge.
int caption_edges_meet(caption_point_f a, caption_point_f p, caption_point_f b, caption_point_f c);
