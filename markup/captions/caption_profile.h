// The grey-value profile: a line on the image with a tick at each end and a
// graph of the pixel values met along it, each sample pushed off the line by
// its value times a graph scale; two labels give the largest and smallest
// value beside the line's right-hand end. And the single-pixel reads the
// profile and the pixel readout share.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_refable.h"
#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_text.h"
#include "markup/captions/caption_two_point.h"

// A graph's points, shared between a profile and the computation that made it.
class profile_graph_points_class : public norva_refable_class {
public:
    virtual ~profile_graph_points_class() = default;
    std::vector<caption_point_f> points;
};

// One pixel of a frame: (x, y) of the unscaled frame, taken to the buffer by
// the layout's factors, element x + width * (y + frame * height) of pixels.
// Outside the buffer the value stays 0. 0, or -1 for a null buffer.
int get_pixel_value(const uint8_t* pixels, const pixel_info_class& layout, int32_t x, int32_t y, int32_t frame,
                    int32_t& value);
int get_pixel_value(const int16_t* pixels, const pixel_info_class& layout, int32_t x, int32_t y, int32_t frame,
                    int32_t& value);
int get_pixel_value(const uint16_t* pixels, const pixel_info_class& layout, int32_t x, int32_t y, int32_t frame,
                    int32_t& value);

class profile_info_class : public norva_refable_class {
public:
    profile_info_class(float x_scale_value, float y_scale_value, caption_point_f start_point, caption_point_f end_point,
                       float graph_scale_value);
    virtual ~profile_info_class();

    // Walks the line through image image_number of the buffer and builds the
    // graph. 0, or -1 when the inputs are refused.
    int calculate_profile_graph(int32_t ct_flag, const presentation_lut_class* rescale, const pixel_info_class* layout,
                                const base_memory_class* pixel_data, int32_t image_number);
    // The stored value at (x, y) of an image whose first pixel is pixels.
    int get_real_pixel_value(int32_t x, int32_t y, const presentation_lut_class& rescale,
                             const pixel_info_class& layout, const uint8_t* pixels, int32_t& value);
    // From (x, y) to the nearer of the next whole x and the next whole y
    // along the slope (y down, a positive slope rising).
    static void step_to_next_crossing(float& x, float& y, double slope);

    norva_ref_ptr<profile_graph_points_class> graph_points;
    caption_point_f start;
    caption_point_f end;
    float graph_scale;
    caption_point_f max_point;
    caption_point_f min_point;
    double max_value;
    double min_value;
    float x_scale;
    float y_scale;
};

class caption_profile_class : public caption_two_point_item_class<caption_calibrated_item_class> {
public:
    caption_profile_class();
    caption_profile_class(const caption_profile_class& other) = default;
    caption_profile_class& operator=(const caption_profile_class& other) = default;
    ~caption_profile_class() override;

    void set_value_units(const norva_string_class& text) { value_units = text; }
    void set_graph_points(const norva_ref_ptr<profile_graph_points_class>& list, float scale);
    void set_extremes(const profile_info_class& computation);
    // The names the markup engine knows these by: the value unit, the
    // graph and extremes of a computation, the graph's scale.
    void set_value_label(const norva_string_class& text) { set_value_units(text); }
    void set_graph(const profile_info_class& computation) {
        set_graph_points(computation.graph_points, computation.graph_scale);
        set_extremes(computation);
    }
    void set_image(float scale) { graph_scale = scale; }
    float get_profile_scale() const { return graph_scale; }
    // Equal image points, exactly.
    bool operator==(const caption_profile_class& other) const { return same_points(other); }
    bool operator!=(const caption_profile_class& other) const { return !(*this == other); }

    base_caption_item_class* clone() const override;
    void setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x_value, float zoom_y_value,
                      const region_rect* image_rect, const region_rect* window_rect, int32_t line_thickness,
                      port::win::HDC device_context, port::win::TEXTMETRIC font_struct, int32_t min_char,
                      int32_t max_char, const caption_char_extents* font_extents, int32_t rotation_kind,
                      int32_t image_width, int32_t image_height) override;
    int do_final_move(int32_t dx, int32_t dy) override;
    int get_number_of_texts() override { return 2; }
    int get_number_of_primitives(int32_t kind) override { return kind == CAPTION_PRIMITIVE_POLYLINE ? 2 : 0; }
    int get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) override;
    int get_primitive(int32_t i, int32_t kind, const port::win::POINT*& points, int32_t& count) override;
    int get_caption_type() const override { return CAPTION_TYPE_PROFILE; }
    int get_control_point(int32_t& x, int32_t& y) override;
    int update_with_xml_attribute(const norva_name_value_class& attribute) override;
    int write_xml_attributes(caption_attribute_list& list) override;
    const char* get_xml_type_name() const override { return "profile"; }
    int calculate_caption(caption_pixel_source source) override;
    void set_scale(float x_scale_value, float y_scale_value, int32_t units_value, int32_t precision_value) override;

    caption_polyline_class line_item;
    caption_polyline_class graph_item;
    caption_text_class max_label;
    caption_text_class min_label;
    float graph_scale;
    norva_string_class value_units;
    norva_ref_ptr<profile_graph_points_class> screen_graph_points;
    norva_ref_ptr<profile_graph_points_class> image_graph_points;
    int32_t origin_x;
    int32_t origin_y;
    float zoom_x;
    float zoom_y;
    caption_point_f max_point;
    caption_point_f min_point;
    double max_value;
    double min_value;

private:
    // Label i's text (the largest value, then the smallest, with the unit);
    // empty while the graph is.
    norva_string_class label_text(int32_t i) const;
    // The point beside the right-hand end as far from the line as p.
    caption_point_f label_anchor(const caption_point_f& p) const;
};
