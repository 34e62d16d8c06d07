/*
 * Passes presses and drags to the markup engine's ortho caliper and moves the pointer onto the end
 * point the engine has constrained. A press goes to the engine first; its stage then tells whether
 * a point is to be fetched, and that image point becomes a canvas point and then a screen point
 * for warp. The completed flag of the engine serves as the edit flag, so the dialog keeps no
 * drawing state of its own. make_ortho_caliper_dialog prepares the dialog and enters its keys in
 * the mode map.
 */
#include "tools/ortho/ortho_caliper_mode.h"

#include <cmath>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/canvas/image_canvas.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

namespace {
// Halves round away from zero, 2.5 to 3 and -2.5 to -3, where a plain cast would cut towards zero
// and put the pointer a pixel off.
int32_t half_away(double v) { return static_cast<int32_t>(std::lround(v)); }
}  // namespace

int markup_ortho_caliper_dialog_class::perform_markup_select(int32_t screen, int32_t x, int32_t y,
                                                             widget_image_ref cell, int32_t format,
                                                             float magnification) {
    static const char name[] = "markup_ortho_caliper_dialog_class::perform_markup_select";
    display_markup_class* e = markup();
    if (!e || e->perform_ortho_caliper_select(screen, x, y, cell, format, magnification) == -1) {
        norva_log_error() << name << ": could not perform ortho caliper select" << norva_log_eol;
        return -1;
    }
    const int32_t stage = e->get_ortho_caliper_stage();
    // Stage 2 asks for constrained point 0 and stage 3 for point 1; at other stages the pointer
    // stays where the user has it.
    if (stage != 2 && stage != 3) return 0;
    int32_t ex = 0, ey = 0;
    e->get_ortho_caliper_constrained_point(stage == 2 ? 0 : 1, ex, ey);
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (!cell || cell->get_image_display_widget(canvas) != 0 || !canvas) {
        norva_log_error() << name << ": could not get image display widget" << norva_log_eol;
        return 1;
    }
    double cx = 0, cy = 0;
    if (get_widget_rotated_image_pixel(canvas.get(), static_cast<double>(ex), static_cast<double>(ey), cx, cy) != 0) {
        norva_log_error() << name << ": error getting widget position for pointer move" << norva_log_eol;
        cx = cy = 0;
    }
    port::win::POINT origin{0, 0};
    // The converted point is relative to the canvas's client area, while warp wants screen
    // coordinates.
    if (canvas->m_hWnd) port::win::ClientToScreen(canvas->m_hWnd, &origin);
    // A failed warp is logged and no more, because the engine has already taken the press.
    if (!warp || warp(origin.x + half_away(cx), origin.y + half_away(cy)) != 0)
        norva_log_error() << name << ": could not warp cursor " << norva_log_eol;
    return 0;
}

int markup_ortho_caliper_dialog_class::perform_drawing_motion(int32_t screen, int32_t x, int32_t y,
                                                              widget_image_ref cell) {
    display_markup_class* e = markup();
    // A handle edit takes the drag.
    if (!e || e->get_squares_drawn() == 1) return 0;
    if (e->perform_ortho_caliper_motion(screen, x, y, cell) == -1) {
        norva_log_error() << "markup_ortho_caliper_dialog_class::perform_markup_motion"
                          << ": could not perform markup edit" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Without a markup engine the caliper reads as not completed.
int markup_ortho_caliper_dialog_class::get_edit_flag() {
    display_markup_class* e = markup();
    return e ? e->get_ortho_caliper_completed() : 0;
}

int markup_ortho_caliper_dialog_class::set_edit_flag(int32_t value) {
    display_markup_class* e = markup();
    return e ? e->set_ortho_caliper_completed(value) : 0;
}

namespace {
class station_ortho_caliper final : public markup_ortho_caliper_dialog_class {
protected:
    // The object is made with new and frees itself once its window is gone, so no one else may
    // delete it after that.
    void PostNcDestroy() override { delete this; }
};
}  // namespace

int make_ortho_caliper_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_ortho_caliper_dialog";
    static const char dialog_name[] = "markup_ortho_caliper_dialog_class";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    auto* dialog = new station_ortho_caliper;
    dialog->set_dialog_name(dialog_name);
    if (dialog->create_and_register_dialog_on_demand(MODE_DIALOG_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": could not create " << dialog_name << norva_log_eol;
        delete dialog;
        return -1;
    }
    dialog->unregister_from_router();
    enter_tool_dialog_keys(*map, *dialog, dialog_name);
    return 0;
}
