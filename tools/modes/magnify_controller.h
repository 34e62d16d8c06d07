// Magnification of images: the next level of a click, levels and view
// centres spread over the images the global scope selects, the cells'
// canvases handed the full-size frame and an explicit zoom record, reset,
// the queries the tools and the access checks ask, the replay of recorded
// steps; and roaming, the drag that moves the view of a magnified cell
// (only its canvas repainted while the drag runs, the rest of the scope
// once at its end). One controller and one drag state for the program,
// made through the controller's factory table. GUI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "display/controller/image_controller.h"
#include "display/widgets/widget_image.h"
#include "imaging/pixels/canvas_zoom_info.h"
#include "study/displayable_image.h"
#include "study/image_tree.h"

// A level above this is a magnification; two levels closer are equal.
constexpr float MAGNIFY_THRESHOLD = 0.001f;
// The scale algorithm state and the canvases' second algorithm.
enum { STATE_SCALE_ALGORITHM = 2194, MAGNIFY_SECOND_ALGORITHM = 7, CINE_MODE = 30 };
// The link state's bit that makes a magnify click follow the selected series.
enum { LINK_MAGNIFY_BIT = 8 };

class display_motion_class : public controller_companion_class {
public:
    display_motion_class();
    ~display_motion_class() override;

    // Starts a drag at canvas point (x, y) on the cell: 0 or -1.
    int create_display_motion(int32_t x, int32_t y, const widget_image_ref& cell, ip_image_server_class* server);
    // The view moved for a mouse position, measured from the start: 0 or -1.
    int do_motion_redraw(int32_t x, int32_t y, int32_t scale_algorithm, int32_t motion_flag);
    void clear();
    int get_clicked_widget_image(widget_image_ref& out) const;
    int get_clicked_displayable(norva_ref_ptr<displayable_image_class>& out) const;
    int32_t is_active() const { return active; }
    double get_x_ratio() const { return x_ratio; }
    double get_y_ratio() const { return y_ratio; }

private:
    double x_ratio = 0.0, y_ratio = 0.0;
    int32_t active = 0;
    norva_ref_ptr<ip_returned_data_class> returned_data;
    image_tree_ref image;
    widget_image_ref cell;
    norva_ref_ptr<displayable_image_class> displayable;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    int32_t start_x = 0, start_y = 0;
    int32_t centre_x = 0, centre_y = 0;
};

class magnify_controller_class : public controller_companion_class {
public:
    magnify_controller_class() = default;
    ~magnify_controller_class() override = default;

    // Button 1 magnifies by the increment, 2 reduces (to 0 below increment
    // x minimum); another keeps the level, at the limit. 0 or -1.
    int calculate_current_magnification_level(int32_t button, const widget_image_ref& cell, float& level,
                                              int32_t& at_limit);
    // Negative to 0, between 0 and the minimum to the minimum. 0 or -1.
    int verify_magnification_level(const widget_image_ref& cell, float& level);
    // One step about the stored pixel under the click (magnify mode).
    int perform_magnify_select(int32_t screen, int32_t button, int32_t x, int32_t y, const widget_image_ref& cell);
    // To a given level (the rectangle magnifier); the cells shown again.
    int perform_magnify_select(int32_t screen, float level, float x, float y, const widget_image_ref& cell,
                               int32_t centre_is_canvas_point, int32_t this_cell_only);

    int magnify_series_list(int32_t screen_format, const std::vector<series_tree_ref>& series, float level,
                            float centre_x, float centre_y);
    int set_minimum_mag_for_series_list(int32_t screen_format, const std::vector<series_tree_ref>& series,
                                        float minimum);
    int magnify_widget_images(const widget_list& cells, float level, float centre_x, float centre_y);
    int magnify_images(int32_t screen_format, const series_image_list& images, int32_t level, float centre_x,
                       float centre_y);
    int get_magnified_widget_images(const widget_list& cells, widget_list& out);
    int get_magnified_images(int32_t screen_format, const series_image_list& images, series_image_list& out);
    // 1 above the threshold, 0 in [0, threshold); -1 otherwise.
    int check_magnified_status(const widget_image_ref& cell, int32_t& magnified);
    int perform_magnify_reset(int32_t screen, const widget_list& cells, const series_image_list& images);
    int set_magnification_level_value(int32_t screen, const widget_image_ref& cell);
    int get_magnification_level_value(int32_t screen, const widget_image_ref& cell, float& level);
    // The replay: level relative to the minimum, centre as fractions of
    // the image (clamped to [0, 1]).
    int automate_magnification(const widget_image_ref& cell, const image_tree_ref& image, float relative,
                               float fraction_x, float fraction_y);
    int force_unrotated_unscaled_image_into_image_canvas(const widget_image_ref& cell,
                                                         const norva_ref_ptr<displayable_image_class>& displayable);

    // Roaming: one move of a drag (canvas pixels), and its end.
    int perform_magnify_motion(int32_t screen, int32_t screen_format, float x, float y, const widget_image_ref& cell,
                               int32_t motion_flag);
    int reset_magnify_mode_from_motion(int32_t screen, int32_t demographics_shown, int32_t flag);

    int32_t last_motion_format() const { return motion_format; }

private:
    int32_t motion_format = 0;
};

// Fills the factory table's makers of both (start-up, tests).
void install_magnify_controller();
// The program's objects; null before the controller made them.
magnify_controller_class* the_magnify_controller();
display_motion_class* the_display_motion();
// The end of a drag on the screen with the screen's demographics state:
// 0, or -1 (logged under name).
int end_magnify_motion(const char* name, int32_t screen);
// The screen format kind of the cell's layout (4 without one).
int32_t cell_format_kind(const widget_image_ref& cell);
