// The window-level tool, the station's base mode 1: a left click on an
// image starts a drag (mode 3 on an ordinary cell, 71 in a magnifying
// glass, 72 on a scout) with the mouse captured and the toolbars off;
// moves change the window, the middle button steps through four
// sensitivities, a second left click keeps the window and a right click
// (or any of the abandoning messages) drops it. Registered with the router
// for the program's life.
#pragma once
#include <cstdint>

#include "tools/modes/controller_mode.h"

enum {
    WINDOW_LEVEL_MODE = 1,
    WINDOW_LEVEL_DRAG_MODE = 3,
    WINDOW_LEVEL_GLASS_MODE = 71,
    WINDOW_LEVEL_SCOUT_MODE = 72,
    WINDOW_LEVEL_CHANGE_KIND = 63,
};

class norva_string_class;

// The window-level scope (0 image, 1 series, 2 study; series when the
// group holds none) the user keeps for the modality and body part, from the
// settings held for the user who is logged in. 0, or -1 (logged) for
// another user or without settings or a group that answers.
int get_window_level_scope(const char* user, const norva_string_class& modality, const norva_string_class& body_part,
                           int32_t& scope);

class window_level_dialog_class : public base_controller_mode_dialog_class {
public:
    window_level_dialog_class();
    ~window_level_dialog_class() override;

    // The mode made current, the tool active and its eight cursors built.
    int start_mode(int32_t mode) override;
    int reset_mode() override;
    int register_wizard_actions() override;
    int mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current) override;
    int image_right_up(int32_t x, int32_t y, int32_t cell) override;
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    int image_middle_up(int32_t x, int32_t y, int32_t cell) override;
    int image_mouse_move(int32_t x, int32_t y, int32_t cell) override;

    // 0 when a drag runs, there is nothing to adjust or the user may not
    // adjust (the controller's permit_mode refused: no drag), -1 on failure.
    int start_window_level(int32_t screen, widget_image_ref cell);
    int start_magnify_glass_window_level(int32_t screen, widget_image_ref cell);
    int start_scout_window_level(int32_t screen, widget_image_ref cell);
    // Ordinary, glass, then scout cells: 0, or -1 (logged).
    int get_any_widget_image_by_uid(int32_t uid, int32_t& screen, widget_image_ref& out);
    // A running drag is dropped (the base mode back). 1.
    int abandon_adjustment();
    int on_study_removed();

    int32_t fine_level() const { return fine_step_level; }
    long study_ref_of_drag() const { return study_ref; }

private:
    // The glass and scout drags, by their mode.
    int start_single_cell(const char* name, int32_t mode, int32_t screen, widget_image_ref cell);
    // A start that went wrong or found nothing: the base mode back, or the
    // notifications of an end and the toolbars on.
    void end_failed_start();
    // During a drag, the cell of an identifier and its screen: true, else
    // false (a line under name when the cell is not found).
    bool drag_cell(const char* name, int32_t cell, int32_t& screen, widget_image_ref& found);
    void destroy_cursors();
    void capture_for(const widget_image_ref& cell);

    long study_ref = 0;
    int32_t restore_pointer = 0;
    int32_t fine_step_level = 0;
    port::win::HCURSOR cursors[8]{};
};
