// The interactive window and level: while a drag runs, the pointer's place
// in the screen's image area sets the width (across) and the centre (up)
// of the screen's images as fractions of their value range; accepting
// applies the result to the image nodes as one undo action. The same
// object inverts a screen's images, puts lists back to their current or
// stored windows, applies absolute windows, and records and replays the
// "window_level" wizard step. Its screen side (applying to the cells,
// redrawing, the pointer) is the display's subclass; there is one object,
// made by the controller through its factory table. GUI thread only.
#pragma once
#include <cstdint>
#include <functional>

#include "base/norva_string.h"
#include "display/controller/image_controller.h"
#include "display/widgets/widget_image.h"
#include "shell/seam/nt_dialog.h"
#include "study/series_tree.h"
#include "tools/wizards/wizard_change_base.h"

class window_level_base_class : public controller_companion_class {
public:
    window_level_base_class() = default;
    ~window_level_base_class() override;
    window_level_base_class(const window_level_base_class&) = delete;
    window_level_base_class& operator=(const window_level_base_class&) = delete;

    // The screen side.
    virtual int set_window_level_for_screen_image_list(int32_t screen, float centre_ratio, float width_ratio) = 0;
    virtual int redraw_list() = 0;
    virtual int set_initial_pointer_position(int32_t screen) = 0;
    virtual int set_window_level_indicator(int32_t screen) = 0;
    virtual int refresh_screen_image(widget_image_ref cell) = 0;
    // 0 for screens 0 to 4, else -1 (logged).
    virtual int check_for_valid_screen_number(int32_t screen);
    // Client pixels of the main window: non-zero when the pointer moved.
    virtual int set_cursor_position(int32_t x, int32_t y) = 0;

    // A drag begins: the lists copied, the pointer placed, the dynamic
    // range and the image whose value range limits the ratios chosen. 0 or
    // -1 (logged).
    int perform_window_level(int32_t pointer_screen, int32_t study_screen, const widget_list& screen_images,
                             const series_image_list& images, widget_image_ref clicked);
    // One pointer move (x, y within the cell): the screen's images take the
    // ratios. 0.
    int process_window_level_mouse_move_event(int32_t screen, int32_t x, int32_t y, widget_image_ref cell);
    // Pointer (main-window client pixels) to ratios, fine or coarse.
    void set_ratios_from_position(int32_t x, int32_t y, int32_t fine);
    void manipulate_ratios_accounting_for_win_level_min_max();
    // Each image's inversion flipped as one undo action, the cells redrawn.
    int perform_invert(int32_t pointer_screen, int32_t study_screen, const widget_list& screen_images,
                       const series_image_list& images);
    int reset_list_to_current_window_level();
    int restore_list_to_stored_window_level();
    // The reset's own list, apart from a drag's: each image back to its own
    // window and inversion, each change an undo entry of the action in
    // progress. 0.
    void set_reset_image_list(const series_image_list& images) { reset_image_list = images; }
    int reset_window_level_of_list();
    void clear_reset_image_list() { reset_image_list.clear(); }
    int apply_ratios_to_list(float centre_ratio, float width_ratio);
    int apply_absolute_window_level_to_list(int32_t centre, int32_t width, int32_t use_exponent, float exponent,
                                            float old_way_alpha, int32_t use_curve);
    static int update_window_level_absolute_for_list(const series_image_list& list, int32_t centre, int32_t width,
                                                     int32_t use_exponent, float exponent, float old_way_alpha,
                                                     int32_t use_curve);
    void add_screen_images(const widget_list& list);
    void add_qdz_images(const series_image_list& list);
    void clear_lists();
    void flush_lists() { clear_lists(); }
    void set_dynamic_range(int32_t low, int32_t high);
    // The range of a series' stored values under the rescale, a CT's
    // clipped at -2048 (the top is past the range, as the station keeps
    // it): false for a range never set (empty or upside down) or one past
    // 32 bits.
    static bool dynamic_range_of(int32_t smallest, int32_t largest, float slope, float intercept, bool ct,
                                 int32_t& low, int32_t& high);
    void clear_dynamic_range() { dynamic_range_set = 0; }
    // A "window_level" step of the first cell's window, while recording.
    int wizard_recording_step();

    norva_string_class modality;
    norva_string_class body_part;
    int32_t ct_center_offset = 0;
    float width_ratio = -1.0f;
    float center_ratio = -1.0f;
    widget_list visible_image_list;
    series_image_list qdz_image_list;
    series_image_list reset_image_list;
    int32_t pointer_screen = 0;
    int32_t saved_cursor_x = 0, saved_cursor_y = 0;
    int32_t image_area_width = 1024, image_area_height = 1024;
    int32_t image_area_left = 0, image_area_top = 0;
    float fine_factor = 0.125f;
    int32_t fine_mode = 0;
    float fine_base_width_ratio = 0.0f, fine_base_center_ratio = 0.0f;
    image_tree_ref pointer_image;
    int32_t dynamic_range_high = 0;
    int32_t dynamic_range_low = 0;
    int32_t dynamic_range_set = 0;
    float absolute_width = 0.0f;
    float absolute_center = 0.0f;

protected:
    // The image of a cell of the lists; null when it has none.
    static image_tree_ref image_of(const widget_base_ref& cell);
    // The image of the first cell of visible_image_list, or null after the
    // line for no cell or for no image, under name.
    image_tree_ref first_visible_image(const char* name, const char* no_cell, const char* no_image) const;
    // Each cell of visible_image_list with its image, in order: 0, or -1
    // after the line under name at the first cell without an image (the
    // cells before it visited).
    int each_visible_image(const char* name, const std::function<void(widget_image_class*, image_tree_class&)>& visit);
    // Both screens checked, pointer_screen set: 0, or -1 after the line
    // under name.
    int check_screens(const char* name, int32_t pointer, int32_t study_screen);
    // The image area of the screen into the fields (the whole screen when
    // it has no screen widget): 0 or -1.
    int read_image_area(int32_t screen);
};

// The replayed step: parameter 0 the width, 1 the centre.
class window_level_wizard_class : public wizard_step<window_level_wizard_class> {
public:
    window_level_wizard_class(int32_t width = 0, int32_t centre = 0);
    int specific_apply(wizard_object_lists_ref context) override;
};

// The one object while the controller holds it; null otherwise.
window_level_base_class* the_window_level();
