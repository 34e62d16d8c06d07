/*
 * Drives the calibration caliper and the text annotation tool, and makes their window objects for
 * the controller-mode map. Calibration presses and moves go to the shared markup engine, which
 * also keeps the measured flag; once that flag is 1, a right release runs the modal dialog and
 * then removes the caliper from the image's captions. The text tool creates its panel on a first
 * start and hides it on stop, reset, right release and logout. The maker must run after the map
 * exists, since it enters each object there under its keys.
 */
#include "tools/markup_modes/markup_window_modes.h"

#include <cstring>
#include <memory>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "shell/seam/access_control.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/user_profile.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

namespace {

// Null when there is no engine, so each caller tests the pointer: a press then fails with -1,
// while moves and the edit flag quietly answer 0.
display_markup_class* engine() { return markup_base_dialog_class::markup(); }

// A tool of the station goes with its window, and its dialog or panel with it.
template <class Mode>
class station_window_mode final : public Mode {
protected:
    // PostNcDestroy is the last call MFC makes on a window, so the object may free itself here. It
    // must therefore come from new, never from the stack or a member, and nothing may touch it
    // afterwards.
    void PostNcDestroy() override { delete this; }
};

}  // namespace

// --- calibrate ----------------------------------------------------------------------------------

int markup_calibrate_dialog_class::perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                         int32_t format, float) {
    // The profile's unit (0 cm, 1 mm, 2 inch) goes along; the caliper is
    // drawn in pixels whatever it says.
    int32_t unit = 0;
    // Without a user profile the unit stays 0, centimetres, and the press still goes through.
    if (const norva_ref_ptr<user_display_config_class>& profile = current_user_profile())
        unit = profile->calibration_unit;
    display_markup_class* e = engine();
    if (!e || e->perform_calibrate_select(screen, x, y, cell, format, unit) == -1) {
        norva_log_error() << "markup_calibrate_dialog_class::perform_markup_select"
                          << ": could not perform calibrate select" << norva_log_eol;
        return -1;
    }
    return 0;
}

int markup_calibrate_dialog_class::perform_drawing_motion(int32_t screen, int32_t x, int32_t y,
                                                          widget_image_ref cell) {
    display_markup_class* e = engine();
    // With one square drawn the move is dropped as a success, so the engine gets no calibrate
    // motion for it.
    if (!e || e->get_squares_drawn() == 1) return 0;
    if (e->perform_calibrate_motion(screen, x, y, cell) == -1) {
        norva_log_error() << "markup_calibrate_dialog_class::perform_drawing_motion"
                          << ": could not perform markup edit" << norva_log_eol;
        return -1;
    }
    return 0;
}

int markup_calibrate_dialog_class::image_left_up(int32_t x, int32_t y, int32_t uid) {
    access_control_class access;
    // The release reaches the base class only when access control answers 1 for this mode and this
    // image. The caller gets 1 in both cases, so the return value doesn't tell whether the release
    // was handled.
    if (access.check_image_specific_access(operating_mode, uid, nullptr) == 1)
        markup_editable_dialog_class::image_left_up(x, y, uid);
    return 1;
}

int markup_calibrate_dialog_class::get_edit_flag() {
    display_markup_class* e = engine();
    // The flag lives in the engine, not in this object, so the objects made for the two
    // calibration modes read and write the same one.
    return e ? e->get_calibration_measured() : 0;
}

int markup_calibrate_dialog_class::set_edit_flag(int32_t value) {
    display_markup_class* e = engine();
    return e ? e->set_calibration_measured(value) : 0;
}

int markup_calibrate_dialog_class_nt::start_mode(int32_t mode) {
    // Font and scale are set only while the dialog has no window, ready for the window that
    // DoModal creates later.
    if (!dialog_.m_hWnd) dialog_.set_font_and_scale(dialog_font().text(), scale_x());
    markup_calibrate_dialog_class::start_mode(mode);
    return 0;
}

int markup_calibrate_dialog_class_nt::mode_change(int32_t new_base, int32_t new_current, int32_t old_base,
                                                  int32_t old_current) {
    // Hides only when the new current mode is another one; a change that keeps this mode current
    // leaves the window as it is. The base class hears of the change either way.
    if (new_current != operating_mode && m_hWnd) ShowWindow(port::win::SW_HIDE);
    markup_calibrate_dialog_class::mode_change(new_base, new_current, old_base, old_current);
    return 0;
}

int markup_calibrate_dialog_class_nt::image_right_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "markup_calibrate_dialog_class_nt::image_right_up";
    display_markup_class* e = engine();
    // The dialog runs only for a measured caliper; otherwise the click goes straight to the base
    // class. The error paths below return -1 without reaching the base.
    if (e && get_edit_flag() == 1) {
        widget_image_ref cell;
        if (e->get_selected_widget_image(cell) != 0 || !cell) {
            norva_log_error() << name << ": no selected widget image" << norva_log_eol;
            return -1;
        }
        int32_t screen = 0;
        cell->get_image_widget_screen(screen);
        // Screen, mode and cell must be handed over before DoModal, which doesn't return until the
        // user closes the dialog.
        dialog_.screen_number = screen;
        dialog_.set_mode_and_image(operating_mode, cell);
        const port::win::INT_PTR answer = dialog_.DoModal();
        norva_log_info() << name << ": calibration dialog of mode " << operating_mode << " answered "
                         << static_cast<int32_t>(answer) << norva_log_eol;
        // The image is looked up only after the dialog closes, through the cell reference held
        // across it.
        image_tree_ref image;
        if (cell->get_associated_image(image) != 0 || !image) {
            norva_log_error() << name << ": could not get associated image" << norva_log_eol;
            return -1;
        }
        const norva_ref_ptr<caption_class>& captions = image->get_markup_list();
        // The caliper is taken to be the last caption in the list. The check for an empty list
        // keeps the index valid: with 3 captions index 2 is deleted, while with 0 it would be -1.
        if (!captions || captions->get_number_of_captions() == 0) {
            norva_log_error() << name << ": Hey, we should have at least 1 item at this point" << norva_log_eol;
            return -1;
        }
        // The caliper served its purpose whatever the answer.
        captions->delete_caption(captions->get_number_of_captions() - 1);
        // Redrawn after the deletion, so that the removed caliper also leaves the screen.
        e->refresh_selected_image_captions(1);
    }
    return markup_calibrate_dialog_class::image_right_up(x, y, uid);
}

// --- text annotation ----------------------------------------------------------------------------

markup_annotate_dialog_class_nt::markup_annotate_dialog_class_nt() {
    // The panel is the user's: it goes with them, and the others hear of
    // the logout too.
    add_message_handler(logout_message, [this](shell_word*, int) -> port::afx::LRESULT {
        hide_panel();
        return 0;
    });
}

int markup_annotate_dialog_class_nt::start_mode(int32_t mode) {
    static const char name[] = "markup_annotate_dialog_class_nt::start_mode";
    // The base starts first, so a failed start neither creates nor shows the panel.
    if (markup_annotate_dialog_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": failed calling base class start_mode" << norva_log_eol;
        return -1;
    }
    if (!panel_.m_hWnd) {
        panel_.set_font_and_scale(dialog_font().text(), scale_x());
        // The mode has already started here, so a panel that can't be created still gives 0 and
        // the tool runs without it. The next start tries again, as the handle is still null.
        if (panel_.create_panel(GetParent()) != 0) return 0;
    }
    if (mode == MARKUP_ANNOTATE_MODE) {
        panel_.screen_number = screen_number;
        panel_.centre_on_screen();
        panel_.ShowWindow(port::win::SW_SHOW);
    }
    return 0;
}

void markup_annotate_dialog_class_nt::hide_panel() {
    // Stop, reset or logout can come before any start has created the panel, so the handle is
    // tested before the window is asked whether it is visible.
    if (panel_.m_hWnd && panel_.IsWindowVisible()) panel_.ShowWindow(port::win::SW_HIDE);
}

int markup_annotate_dialog_class_nt::stop_mode() {
    hide_panel();
    return markup_annotate_dialog_class::stop_mode();
}

int markup_annotate_dialog_class_nt::reset_mode() {
    hide_panel();
    return markup_annotate_dialog_class::reset_mode();
}

int markup_annotate_dialog_class_nt::image_right_up(int32_t x, int32_t y, int32_t uid) {
    // The base handles the click while the panel is still up; its result is dropped and the answer
    // is 1.
    markup_annotate_dialog_class::image_right_up(x, y, uid);
    hide_panel();
    return 1;
}

// --- the makers ---------------------------------------------------------------------------------

int make_markup_window_mode_dialogs(port::afx::CWnd* parent) {
    static const char name[] = "make_markup_window_mode_dialogs";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    // No map gives -1, apart from the count of failures, which runs from 0 to 3.
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    int failed = 0;
    auto made = [&](markup_base_dialog_class* dialog, const char* dialog_name) {
        std::unique_ptr<markup_base_dialog_class> owned(dialog);
        owned->set_dialog_name(dialog_name);
        // Until creation succeeds the unique_ptr owns the object, so a failure frees it, counts it
        // and yields null. After that release() hands it over to its window, whose destruction
        // deletes it.
        if (owned->create_and_register_dialog_on_demand(MODE_DIALOG_TEMPLATE, parent, 1) != 0) {
            norva_log_error() << name << ": could not create " << dialog_name << norva_log_eol;
            ++failed;
            return static_cast<markup_base_dialog_class*>(nullptr);
        }
        owned->unregister_from_router();
        return owned.release();
    };
    static const char calibrate_name[] = "markup_calibrate_dialog_class_nt";
    // One object per calibration mode, each with its own dialog.
    size_t count = 0;
    const tool_dialog_key_row* rows = tool_dialog_key_rows(count);
    for (int32_t mode : {CALIBRATION_STATION_MODE, CALIBRATION_IMAGE_MODE}) {
        markup_base_dialog_class* dialog = made(new station_window_mode<markup_calibrate_dialog_class_nt>, calibrate_name);
        // A failed object is already logged and counted; the other mode still gets its own.
        if (!dialog) continue;
        // Both calibration objects share one dialog name, so a row must match by mode as well, or
        // each object would also be entered under the other's keys. The text tool below has a
        // single object and goes by name alone.
        for (size_t i = 0; i < count; ++i)
            if (rows[i].mode == mode && std::strcmp(rows[i].dialog, calibrate_name) == 0)
                map->insert_controller_mode(rows[i].feature, rows[i].variant, rows[i].mode, dialog);
    }
    static const char annotate_name[] = "markup_annotate_dialog_class_nt";
    if (markup_base_dialog_class* dialog = made(new station_window_mode<markup_annotate_dialog_class_nt>, annotate_name))
        enter_tool_dialog_keys(*map, *dialog, annotate_name);
    return failed;
}
