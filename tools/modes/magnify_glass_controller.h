// The image work of one magnifying glass: the normal cell under the glass
// centre, the image's displayable under the glass's own screen format, a
// one-cell widget tree of its own, the full-size frame fetched and handed
// to the glass canvas with a zoom record about the stored pixel under the
// centre. Levels lie on the powers of the displayable's increment. The
// image's window is saved while the glass shows it and given back when the
// glass leaves it; inverting touches the glass's cell alone and never marks
// the image changed. GUI thread only.
#pragma once
#include <cstdint>

#include "display/controller/image_controller.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_screen.h"
#include "imaging/pixels/canvas_zoom_info.h"
#include "port/afx/afx.h"
#include "study/displayable_image.h"

// The zoom record refuses factors above this.
constexpr float MAGNIFY_GLASS_LEVEL_LIMIT = 100.0f;

class magnify_glass_controller_class {
public:
    // The glass number counts glasses for the controller; the screen format
    // comes from the controller's extended formats (-1 when refused).
    magnify_glass_controller_class(int32_t glass_number, port::afx::CWnd* owner);
    ~magnify_glass_controller_class();
    magnify_glass_controller_class(const magnify_glass_controller_class&) = delete;
    magnify_glass_controller_class& operator=(const magnify_glass_controller_class&) = delete;

    int set_glass_size(int32_t w, int32_t h);
    int get_glass_size(int32_t& w, int32_t& h) const;
    // The centre in the main window's client coordinates, and its screen.
    int set_screen_position(int32_t x, int32_t y);
    int setup_magnify_image(float level, int32_t take_window);
    int OnMagnifyGlassMove();
    int OnMagnifyGlassMouseWheel(int32_t delta);
    int OnMagnifyGlassHome();
    int invert_magnify_glass();
    int perform_magnify_window_level_select();
    int restore_original_window_level_values();
    int close_magnify_glass();

    // The steps, open to the window and the tests.
    int set_pixel_data();
    int calculate_magnifying_position();
    int perform_magnification();
    int perform_roam();
    int create_widget_tree();
    int clean_up_widget_tree();
    int calculate_starting_magnification_level(float scale, float& out);
    int calculate_magnification_level(int32_t delta, float& out);

    float get_level() const { return level; }
    void set_level(float value) { level = value; }
    float get_cell_scale() const { return cell_scale; }
    int32_t get_glass_screen_format() const { return glass_screen_format; }
    int32_t get_screen_number() const { return screen_number; }
    int32_t is_inverted() const { return inverted; }
    const widget_image_ref& get_glass_cell() const { return glass_cell; }
    const widget_image_ref& get_source_cell() const { return source_cell; }
    void get_source_pixel(int32_t& x, int32_t& y) const {
        x = source_x;
        y = source_y;
    }
    void get_saved_window(int32_t& centre, int32_t& width) const {
        centre = saved_centre;
        width = saved_width;
    }
    // The glass's image, null without one.
    image_tree_ref glass_image() const;

private:
    // A cell of the glass's size over the one-cell record, its canvas a
    // child of the owner: 0 or -1 (logged under name).
    int make_glass_cell(const char* name);
    int drop_glass_cell(const char* name);
    int glass_canvas(const char* name, norva_ref_ptr<NTnorvaImageCanvas>& out) const;
    void save_window_of(const image_tree_ref& image);

    port::afx::CWnd* owner;
    int32_t glass_screen_format = -1;
    widget_screen_ref screen_widget;
    widget_study_ref study_widget;
    widget_series_ref series_widget;
    widget_image_ref glass_cell;
    widget_image_ref source_cell;
    screen_layout_ref one_cell;
    int32_t width = 0, height = 0;
    int32_t screen_number = 0;
    int32_t centre_x = 0, centre_y = 0;
    int32_t source_x = 0, source_y = 0;
    float floor_scale = 0.0f;
    float level = 0.0f;
    float cell_scale = 0.0f;
    int32_t saved_centre = 0, saved_width = 0;
    // 1 once a window was taken: a glass whose set-up failed before has
    // nothing to give back.
    int32_t window_saved = 0;
    int32_t inverted = 0;
    canvas_zoom_info_class zoom;
    norva_ref_ptr<displayable_image_class> glass_displayable;
};
