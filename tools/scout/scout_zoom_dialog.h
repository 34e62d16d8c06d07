// The logic half of a scout window: one per displayed study, known by its
// screen and study position. It is active while the study cell at its place
// shows a study with a scout, sets the scout up when that study changes,
// takes the image clicks of the scout mode that belong to its study, and
// keeps highlighted the main-display cell of the slice chosen on the scout.
// It closes on a change of patient, study, study mode or format. The window
// half supplies the window operations (the hooks) and the scout
// controller's window half. GUI thread only.
#pragma once
#include <cstdint>

#include "base/norva_string.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode.h"
#include "tools/scout/scout_controller.h"

// The scout mode's operating mode.
enum { SCOUT_OPERATING_MODE = 2 };

class scout_zoom_dialog_class : public controller_mode_dialog_class {
public:
    // The scout controller comes from the window half.
    scout_zoom_dialog_class(int32_t screen, int32_t study_position);
    ~scout_zoom_dialog_class() override;

    // ---- the window half's hooks
    virtual int close_scout_window() { return 0; }
    virtual int reset_buttons(int32_t multiline, int32_t navigation) { return 0; }
    virtual int show_scout(int32_t show, int32_t redisplay) { return 0; }
    // The scout number less 1.
    virtual int get_scout_position() { return 0; }
    virtual int redraw_scout_zoom_image() { return 0; }
    virtual int set_scout_scrollbar() { return 0; }
    virtual int label_title_bar() { return 0; }
    virtual int size_scout_zoom_image_area() { return 0; }
    // Called once the scout is set up: 0.
    virtual int after_scout_setup() { return 0; }

    int am_i_active();
    // active := am_i_active(); the new value.
    int32_t check_active() { return active = am_i_active(); }
    int setup_scout();
    // 1 when the image event of that cell uid belongs to this window; the
    // cell found is returned whenever it was found.
    int is_this_message_for_me(int32_t uid, widget_image_ref& out);
    int image_left_up(int32_t x, int32_t y, int32_t uid) override;
    int clean_up_highlighting(int32_t keep);
    int set_highlighted_widget_image(const widget_image_ref& cell);
    int update_highlighting();
    int update_highlighting_if_changed();
    int OnNavigation(shell_word* words, int count);
    int OnUpdateActiveState();

    // With the program's router; the destructor lets go of it: 0 or -1.
    int register_scout_window();

    int32_t get_screen() const { return screen; }
    int32_t get_study_position() const { return study_position; }
    int32_t is_active() const { return active; }
    const scout_controller_ref& get_scout_controller() const { return scout_controller; }
    void set_scout_controller(const scout_controller_ref& c) { scout_controller = c; }
    const widget_image_ref& get_highlighted_cell() const { return highlighted_cell; }
    const series_tree_ref& get_clicked_series() const { return clicked_series; }
    const study_tree_ref& get_shown_study() const { return shown_study; }

    // Set by the window half while the mouse is over the docked scout.
    uint8_t mouse_over_docked_scout = 0;
    uint8_t scout_shown = 0;

protected:
    // The walk over the last highlighted cell's series cells; changed_only
    // leaves a highlight in the same cell alone.
    int rehighlight(const char* name, int32_t changed_only);

    int32_t screen;
    int32_t study_position;
    int32_t active = 0;
    widget_study_ref study_widget;
    study_tree_ref shown_study;
    series_tree_ref clicked_series;
    widget_image_ref highlighted_cell;
    widget_image_ref last_highlighted_cell;
    norva_string_class highlighted_uid;
    norva_string_class last_highlighted_uid;
    scout_controller_ref scout_controller;
    bool registered = false;
};
