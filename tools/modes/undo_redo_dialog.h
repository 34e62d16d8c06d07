// The undo, redo and reset tool: one dialog, made at start-up and
// registered for the whole run, behind the toolbar's undo (2180) and redo
// (2181) buttons, the resets of the selected study (window level 2207,
// all 2185, geometry 2032, markup 2206, magnification 2213, palette 2227)
// and the undo-by-click mode (2232, mode 106). The history is the
// controller's one undo history; the tool brackets each reset as one
// action, keeps the two buttons' enabled look in step with the history,
// and drops the history whenever the display leaves its patient or
// studies.
#pragma once
#include <cstdint>
#include <functional>

#include "display/widgets/widget_study.h"
#include "tools/modes/controller_mode.h"

enum undo_redo_mode {
    RESET_WINDOW_LEVEL_MODE = 4,
    UNDO_MODE = 10,
    REDO_MODE = 11,
    RESET_ALL_MODE = 52,
    RESET_GEOMETRY_MODE = 74,
    RESET_MARKUP_MODE = 75,
    RESET_MAGNIFY_MODE = 82,
    RESET_PALETTE_MODE = 96,
    UNDO_BY_CLICK_MODE = 106,
};
enum { UNDO_FEATURE = 2180, REDO_FEATURE = 2181 };

// The engine's redisplays the tool asks for (the program's engine unless a
// test puts its own): each 0, or non-zero on failure.
struct undo_redo_display_hooks {
    std::function<int()> display_all_studies;
    std::function<int(const widget_study_ref&)> redisplay_widget_study;
    std::function<int()> automate_redisplay_of_all_studies;
};
undo_redo_display_hooks& get_undo_redo_display_hooks();
void reset_undo_redo_display_hooks();

class undo_redo_dialog_class : public controller_mode_dialog_class {
public:
    undo_redo_dialog_class();

    // 10 and 11 act at once, the resets reset the dialog's screen's
    // selected study as one undo action, 106 becomes the current mode: 0;
    // -1 when a reset finds nothing to reset or 106 cannot be made current.
    // Any other mode: 0, nothing done.
    int start_mode(int32_t mode) override;
    // The dialog stays registered whatever mode is current.
    int stop_mode() override { return 1; }
    // In mode 106 a left click undoes and the next redoes, in turn; a right
    // click returns to the base mode (consumed). Otherwise both pass: 1.
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    int image_right_up(int32_t x, int32_t y, int32_t cell) override;

    // One step with the redisplay and the messages around it.
    void OnUndo();
    void OnRedo();
    // The two buttons enabled on every toolbar as the history allows, and
    // the same as the controller's states 2180 and 2181. 1.
    int update_undo_redo_buttons();
    int on_study_changed();
    // The history dropped, then the buttons. 1.
    int on_history_cleared();

    // Which of undo (0) and redo (1) the next click of mode 106 tries.
    int32_t click_toggle = 0;

private:
    int reset_study(int32_t mode);
};
