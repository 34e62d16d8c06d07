// Polylines (in image pixels or as fractions of the window, optionally
// filled) and graphs of curves over a common x axis built from them.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_buffer.h"
#include "markup/captions/caption_text.h"

// The box of laid-out points with a margin for the line thickness; a
// negative thickness is logged and counts as 0.
void caption_polyline_bounding_box(const port::win::POINT* points, int32_t n, int32_t line_thickness,
                                   region_rect& out);

// caption_profile_class shows the order of use: set_num_points first, then set_point for each
// index, then a layout pass, and only then get_primitive.
class caption_polyline_class : public placed_caption_item_class {
public:
    caption_polyline_class();
    caption_polyline_class(const caption_polyline_class& other);
    caption_polyline_class& operator=(const caption_polyline_class& other);
    ~caption_polyline_class() override;

    // A negative n counts as 0. -1 when the arrays cannot be had (0 points).
    int set_num_points(int32_t n, int32_t zero_fill);
    // The coordinates need not be image pixels. caption_profile_class passes points it has already
    // taken to the screen and lays the item out with its screen-space helper.
    int set_point(int32_t i, float x_value, float y_value);
    int get_point(int32_t i, float& x_value, float& y_value) const;
    int32_t get_num_points() const { return point_count; }
    void set_bounding_box(int32_t line_thickness);

    void setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x_value, float zoom_y_value,
                      const region_rect* image_rect, const region_rect* window_rect, int32_t line_thickness,
                      port::win::HDC device_context, port::win::TEXTMETRIC font_struct, int32_t min_char,
                      int32_t max_char, const caption_char_extents* font_extents, int32_t rotation_kind,
                      int32_t image_width, int32_t image_height) override;
    int do_final_move(int32_t dx, int32_t dy) override;
    int get_number_of_texts() override { return 0; }
    // A polyline is one primitive however many points it has, and it still reports one when it has
    // none. Its only index is therefore 0, which is what caption_profile_class passes for both its
    // line and its graph.
    int get_number_of_primitives(int32_t kind) override { return kind == CAPTION_PRIMITIVE_POLYLINE ? 1 : 0; }
    int get_text(int32_t i, norva_string_class& out, int32_t& out_x, int32_t& out_y) override;
    // Hands back a pointer and a count instead of filling a caller's array. Ask again after the
    // points are resized or laid out anew, and do not free the result.
    int get_primitive(int32_t i, int32_t kind, const port::win::POINT*& out_points, int32_t& count) override;
    int get_caption_type() const override { return CAPTION_TYPE_POLYLINE; }
    int get_control_point(int32_t& out_x, int32_t& out_y) override;

    // Goes with the two arrays below. Change it through set_num_points, since a count raised by
    // hand would run past what the arrays hold.
    int32_t point_count;
    // Float positions, so fractions of the window or of a pixel survive. screen_points below can
    // hold only whole pixels.
    norva_buffer_ptr<caption_point_f[]> points;
    norva_buffer_ptr<port::win::POINT[]> screen_points;
    int32_t filled;
    int32_t point_mode;

private:
    void copy_from(const caption_polyline_class& other);
};

// The x values and each plot's y values.
class caption_value_store : public norva_refable_class {
public:
    virtual ~caption_value_store() = default;
    std::vector<std::vector<float>> arrays;
};

// Built from parts: two axis lines, two labels and one polyline per plot. Because set_x_axis drops
// the plots, give the x axis first and call add_plot afterwards.
class caption_graph_class : public base_caption_item_class {
public:
    caption_graph_class();
    ~caption_graph_class() override;
    // Plot lines and values are held through norva_ref_ptr, so a member-by-member copy would leave
    // two graphs changing the same objects. Copying is ruled out instead.
    caption_graph_class(const caption_graph_class&) = delete;
    caption_graph_class& operator=(const caption_graph_class&) = delete;

    int set_point(int32_t index, float x_value, float y_value);
    int get_point(int32_t index, float& x_value, float& y_value) const;
    void set_size(float width, float height);
    void get_size(float& width, float& height) const;
    void set_axes_shown(int32_t x_shown, int32_t y_shown);
    void set_y_ticks(int32_t on, int32_t count);
    // Drops the plots; the y axis offset is kept inside the new range.
    void set_x_axis(const float* values, int32_t count);
    // Plots added before a later set_x_axis are lost and have to be added again.
    int add_plot(const float* values, int32_t count);
    // Ranges only widen.
    int set_min_max_x(float minimum, float maximum);
    int set_min_may_x(float minimum, float maximum);
    int set_y_axis_offset(float value);

    void setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x_value, float zoom_y_value,
                      const region_rect* image_rect, const region_rect* window_rect, int32_t line_thickness,
                      port::win::HDC device_context, port::win::TEXTMETRIC font_struct, int32_t min_char,
                      int32_t max_char, const caption_char_extents* font_extents, int32_t rotation_kind,
                      int32_t image_width, int32_t image_height) override;
    int do_final_move(int32_t dx, int32_t dy) override;
    // Fixed at 2, one slot per axis label, whatever the axis flags say. A caller looping over the
    // texts should preset its outputs, since get_text succeeds without writing them.
    int get_number_of_texts() override { return 2; }
    int get_number_of_primitives(int32_t kind) override {
        // The 2 stands for the axis lines, so three plots give 5 primitives. show_x_axis and
        // show_y_axis are not consulted here, and a hidden axis keeps its place in the count.
        return kind == CAPTION_PRIMITIVE_POLYLINE ? plot_count + 2 : 0;
    }
    // The label slots stay empty: the outputs are left as the caller set them.
    int get_text(int32_t, norva_string_class&, int32_t&, int32_t&) override { return 0; }
    int get_primitive(int32_t i, int32_t kind, const port::win::POINT*& out_points, int32_t& count) override;
    int get_caption_type() const override { return CAPTION_TYPE_GRAPH; }
    int get_control_point(int32_t& out_x, int32_t& out_y) override;

    // The axis lines and labels are held by value and exist as long as the graph does, which is
    // why the counts above can add a constant.
    caption_polyline_class x_axis_line;
    caption_polyline_class y_axis_line;
    caption_text_class x_label;
    caption_text_class y_label;
    std::vector<norva_ref_ptr<caption_polyline_class>> plot_lines;
    int32_t show_x_axis;
    int32_t show_y_axis;
    int32_t x_ticks_on;
    int32_t y_ticks_on;
    float origin_x_image;
    float origin_y_image;
    float origin_x_screen;
    float origin_y_screen;
    float width_image;
    float height_image;
    float width_screen;
    float height_screen;
    int32_t x_tick_count;
    int32_t y_tick_count;
    // get_number_of_primitives reads this and not the size of plot_lines, so the two must change
    // together.
    int32_t plot_count;
    float x_max;
    float x_min;
    float y_max;
    float y_min;
    float y_axis_offset;
    norva_ref_ptr<caption_value_store> values;
    uint8_t is_set_up;
    int32_t layout_origin_x;
    int32_t layout_origin_y;
    float layout_zoom_x;
    float layout_zoom_y;
};
