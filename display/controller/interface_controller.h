// The program's concrete image controller: the cells' set-ups (each cell's
// fetch record built, under the image's presentation state when it has
// one), the switch away from a true size that cannot be shown, the mode
// buttons; the toolbar buttons reach the main window's toolbar through the
// controller hooks.
#pragma once
#include "display/controller/image_controller.h"

class interface_controller_class : public image_controller_class {
public:
    // Installs the cell set-ups' statistics and timing switch.
    interface_controller_class();
    ~interface_controller_class() override = default;

    // Each cell of the list set up (only the first with this_cell_only), in
    // its screen's format of screen_formats (its own format when null); a
    // cell's failure is logged and the others are still shown. 0.
    int display_image_widgets(int32_t* screen_formats, float max_scale_factor, widget_list& cells, int32_t unused,
                              int32_t implants_shown, int32_t demographics_shown, int32_t this_cell_only) override;
    // Each mode change then puts the operating mode's button in its table
    // state on every screen's toolbars.
    int set_mode(int32_t mode) override;
    int set_current_mode(int32_t mode) override;
    int restore_base_mode() override;
    // The mode's button up on every screen's toolbars; modes 54 and 55 keep
    // theirs. 0.
    int release_mode_button(int32_t mode) override;
    int grey_mode_button(int32_t mode) override;
    // The state stored, recorded as a wizard step while one is recorded,
    // and mirrored to the feature's button (not the link series mask's).
    int set_state(int32_t key, int32_t second, int32_t third, int32_t value) override;
    int set_state(int32_t key, int32_t second, int32_t value) override;
    int set_state(int32_t key, int32_t value) override;
    // Through the controller hooks, else 0.
    int enable_toolbars(int32_t enable) override;
    // Stores the scope under state 2400, then announces it.
    int set_global_scope(int32_t scope) override;
    // The toolbar's button slots: through the controller hooks, else 0.
    int set_button_state(int32_t button, int32_t screen, int32_t state) override;
    int get_button_state(int32_t button, int32_t screen, int32_t* state) override;
    int set_button_enabled_state(int32_t button, int32_t screen, int32_t enabled) override;
    int set_button_show_state(int32_t button, int32_t screen, int32_t shown) override;
    int get_button_show_state(int32_t button, int32_t screen, int32_t* shown) override;
    // The button in the state on every screen's toolbars; 0.
    int set_button_state_everywhere(int32_t button, int32_t state);
    // A set-up that could not honour true size (status bits 0x1, 0x2,
    // 0x4) switches the cell's screen to "1:1:1:1:1:1:N": 1 when switched,
    // 0 when nothing was to do, -1 when the format cannot be had.
    int display_true_size_check(int32_t screen);
    int display_true_size_check(const widget_image_ref& cell);

    // The normal cell under a point of a magnifying glass's cell (canvas
    // coordinates), or under the cursor, and the point in that cell's
    // canvas. 0, or -1 (logged) off every cell.
    int get_underneath_widget_coordinates(int32_t x, int32_t y, int32_t glass_uid, int32_t& out_x, int32_t& out_y,
                                          int32_t& out_uid);
    int get_underneath_widget_coordinates(int32_t& out_x, int32_t& out_y, int32_t& out_uid);

private:
    // The cell under a screen point and the point in its canvas.
    int cell_under_screen_point(const char* name, port::win::POINT point, int32_t& out_x, int32_t& out_y,
                                int32_t& out_uid);
    // One cell's set-up: 0, or the set-up's status (logged).
    int setup_cell(const char* name, int32_t* screen_formats, float max_scale_factor, const widget_image_ref& cell,
                   int32_t implants_shown, int32_t demographics_shown);
    // The cell's screen format: its screen's in screen_formats, else its own.
    static int32_t cell_format(const widget_image_ref& cell, const int32_t* screen_formats);
    // The images a further step of each series the cells' set-up paged
    // would show, handed to the server's worker in place of what it was
    // asked before, so that the next step finds their frames read; a set-up
    // that paged nothing leaves the worker's list alone.
    void read_ahead_paged_series(const int32_t* screen_formats, float max_scale_factor, const widget_list& cells);
    int press_mode_button(int32_t mode);
    int mirror_state(int32_t key, int32_t screen, int32_t value);
};

// The program's one controller as its concrete class; start-up sets it
// with the_image_controller().
interface_controller_class*& the_interface_controller();
