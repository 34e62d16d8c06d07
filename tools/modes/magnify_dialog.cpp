/*
 * Turns mouse events on an image cell into magnifying and roaming, and replays both zoom steps
 * from recorded scripts. A press notes the cell, moves with the button held pan its view through
 * the magnify controller, and a later call to the magnification step either ends that drag or
 * changes the level. The press, drag and cine flags carry the state from one event to the next, so
 * the handlers depend on arriving in that order. While a script is being recorded, finished
 * actions are handed to the wizard master, and the wizard classes at the end apply them again to
 * the images of a context.
 */
#include "tools/modes/magnify_dialog.h"

#include <cstring>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "markup/geometry/image_plane.h"
#include "port/ui/ui.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/mode_table.h"
#include "shell/seam/user_profile.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/magnify_controller.h"
#include "tools/modes/zoom_dialog.h"
#include "tools/wizards/wizard_master_base.h"

namespace {

// Drops the cell index that find_verified_cell also yields, since the handlers here need only the
// screen and the cell. Anything but 0 means the uid gave no usable cell, and callers must then
// leave both outputs alone.
int find_verified(const char* name, int32_t uid, int32_t& screen, widget_image_ref& cell) {
    int32_t index = 0;
    return find_verified_cell(name, uid, screen, index, cell);
}

}  // namespace

// The handler reads the cell's uid from the third word, so a null or shorter message is answered
// with 1 and resets nothing. It captures this, so it must not be called after the dialog is gone.
magnify_dialog_class::magnify_dialog_class() {
    add_message_handler(home_key_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        return w && n >= 3 ? OnReset(static_cast<int32_t>(w[2])) : 1;
    });
}

// The dialog owns the cursors that roam_cursor made. Slots for scopes that were never roamed are
// still null and are skipped.
magnify_dialog_class::~magnify_dialog_class() {
    for (port::win::HCURSOR& c : cursors_)
        if (c) port::win::DestroyCursor(c);
}

// Registers both replayable steps with the wizard master. Without a master there is nothing to
// register with, and that counts as success.
int magnify_dialog_class::register_wizard_actions() {
    wizard_master_base_class* master = the_wizard_master();
    if (!master) return 0;
    int32_t contexts[WIZARD_CONTEXTS] = {};
    contexts[0] = 1;
    // Both scripts share this table. The centre step uses only its first entry, the level, which
    // has the same name id, 1005, in both scripts.
    const int32_t types[WIZARD_PARAMETERS] = {PARAMETER_REAL, PARAMETER_REAL, PARAMETER_REAL, 0, 0};
    wizard_script_details_ref magnify(new wizard_script_details_class("magnify", 1265, 3, 1, MAGNIFY_MODE, 0, 0, 1, 1));
    // The order of these ids has to match the parameter slots magnify_wizard_class fills and
    // reads: level, then x, then y. Swapping two here would label the values wrongly without any
    // error.
    const int32_t magnify_names[WIZARD_PARAMETERS] = {1005, 3559, 3560, 0, 0};
    magnify->set_parameter_name_ids(magnify_names);
    magnify->set_parameter_types(types);
    magnify->set_allowed_contexts(contexts);
    wizard_script_details_ref centre(
        new wizard_script_details_class("magnify_center", 3531, 1, 1, MAGNIFY_MODE, 0, 0, 1, 1));
    const int32_t centre_names[WIZARD_PARAMETERS] = {1005, 0, 0, 0, 0};
    centre->set_parameter_name_ids(centre_names);
    centre->set_parameter_types(types);
    centre->set_allowed_contexts(contexts);
    const int a = master->register_wizard_action([] { return wizard_change_ref(new magnify_wizard_class); }, magnify);
    const int b =
        master->register_wizard_action([] { return wizard_change_ref(new magnify_center_wizard_class); }, centre);
    // Both registrations are attempted even if the first fails; the first nonzero result is the
    // one returned.
    return a != 0 ? a : b;
}

// Sets the scope on the first start, then lets the base class start the mode, and only after that
// switches off wheel paging and image tracking. Returns -1 without a controller or when the base
// start fails. A scope that cannot be set is only logged.
int magnify_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "magnify_dialog_class::start_mode";
    image_controller_class* controller = the_image_controller();
    if (!controller) return -1;
    if (started == 0) {
        // The user's magnify scope is read once: a later start keeps the
        // scope the user chose meanwhile.
        study_tree_ref study;
        // Series is the fallback when the screen has no selected study, when there are no user
        // settings, or when the lookup fails. The failure branch below assigns it again because
        // the lookup may already have written to scope.
        int32_t scope = SETTINGS_SCOPE_SERIES;
        if (controller->get_selected_study_tree_for_screen(screen_number, study) == 0 && study) {
            norva_string_class modality(study->get_modality()), body_part(study->get_study_body_part());
            modality.truncate(16);
            body_part.truncate(32);
            user_modality_class* settings = get_controller_companions().user_modality.get();
            if (!settings || settings->magnify_scope(modality, body_part, scope) != 0) scope = SETTINGS_SCOPE_SERIES;
        }
        if (controller->set_global_scope(scope) != 0)
            norva_log_error() << name << ":  could not set scope to series" << norva_log_eol;
    }
    // A failed start leaves the tool unregistered: the paging messages are
    // not sent, or paging would stay off for good.
    if (controller_mode_dialog_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": could not start mode" << norva_log_eol;
        return -1;
    }
    send_message_words(wheel_navigation_off_message, {0});
    send_message_words(image_tracking_suspend_message, {0});
    // Set only after a successful start, so a failed first attempt reads the user's scope again
    // next time. stop_mode leaves it set, which is what keeps a scope chosen later across restarts
    // of the tool.
    started = 1;
    return 0;
}

// Undoes the two messages of start_mode before the base class stops, so wheel paging and tracking
// come back even when that stop fails and -1 is returned.
int magnify_dialog_class::stop_mode() {
    send_message_words(wheel_navigation_on_message, {0});
    send_message_words(image_tracking_resume_message, {0});
    if (controller_mode_dialog_class::stop_mode() != 0) {
        norva_log_error() << "magnify_dialog_class::stop_mode" << ": could not reset mode" << norva_log_eol;
        return -1;
    }
    return 0;
}

int magnify_dialog_class::mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current) {
    // The window level scope is applied only when leaving for a mode that is neither this tool's
    // own nor one that keeps the scope. It happens before the base class handles the change.
    if (new_current != operating_mode && !is_scope_keeping_mode(new_current))
        apply_window_level_scope("magnify_dialog_class::mode_change", screen_number);
    return controller_mode_dialog_class::mode_change(new_base, new_current, old_base, old_current);
}

// Returns 1 only when the access check answers exactly 1; any other answer is logged and refused.
// One access object, built on the first call, serves all dialogs of this class.
int magnify_dialog_class::may_magnify(const char* name, int32_t cell) {
    static access_control_class access;
    if (access.check_image_specific_access(MAGNIFY_MODE, cell, nullptr) == 1) return 1;
    norva_log_debug() << name << ": could not magnify this image " << cell << norva_log_eol;
    return 0;
}

// Finds the running cine dialog through the mode map, whose lookup reports success with 1, not 0.
// Null comes back when the map or dialog is absent, the dialog name differs, or the object is not
// a cine control, so callers must test the result. Renaming that dialog without changing the
// string here would silently stop the pausing of cine.
cine_playback_control* magnify_dialog_class::cine_dialog() {
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    controller_mode_skeleton_class* found = nullptr;
    if (!map || map->get_controller_mode_dialog(CINE_DIALOG_MODE, found) != 1 || !found ||
        std::strcmp(found->dialog_name().text(), "cine_controller_dialog_class_nt") != 0)
        return nullptr;
    return dynamic_cast<cine_playback_control*>(found);
}

// Returns 0 only when access is refused; later failures return 1 without marking a press, so the
// moves that follow are ignored unless an earlier press still stands.
int magnify_dialog_class::image_left_down(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "magnify_dialog_class::image_left_down";
    if (!may_magnify(name, uid)) return 0;
    int32_t screen = 0;
    widget_image_ref cell;
    if (find_verified(name, uid, screen, cell) != 0) return 1;
    image_controller_class* controller = the_image_controller();
    if (controller->get_base_operating_mode() == CINE_MODE) {
        widget_series_ref series_widget;
        int32_t scope = 0;
        if (controller->get_global_scope(&scope) != 0) {
            norva_log_error() << name << ": could not get global scope" << norva_log_eol;
            return 1;
        }
        // With single image scope a zoom or roam would reach just one image of a series that plays
        // as a loop, so the scope is widened to the series first. Other scopes stay as they are.
        if (cell->get_widget_series_parent(series_widget) == 0 && series_widget &&
            series_widget->get_individual_cine() == 1 && scope == GLOBAL_SCOPE_IMAGE)
            controller->set_global_scope(GLOBAL_SCOPE_SERIES);
        cine_playback_control* cine = cine_dialog();
        if (cine && cine->is_cine_playing() == 1) {
            // Remembered only if the loop was really running, so that the end of the drag does not
            // start a loop the user had stopped.
            cine_was_playing = 1;
            cine->stop_cine_loop();
        }
    }
    pressed = 1;
    pressed_cell = uid;
    send_message_words(restore_magnify_window_level_message, {x, y, uid});
    return 1;
}

// Makes each of the three cursors on first use and keeps it: slot 0 for image scope, 1 for series,
// 2 for any other scope. The dialog keeps ownership, so callers must not destroy the result. The
// side, 96 or 32 pixels, is settled when the cursor is made and does not follow a later
// configuration change.
port::win::HCURSOR magnify_dialog_class::roam_cursor(int32_t scope) {
    const int32_t index = scope == GLOBAL_SCOPE_IMAGE ? 0 : (scope == GLOBAL_SCOPE_SERIES ? 1 : 2);
    if (!cursors_[index]) {
        const int32_t overlay = index == 0 ? ROAM_OVERLAY_IMAGE : (index == 1 ? ROAM_OVERLAY_SERIES : ROAM_OVERLAY_OTHER);
        const int32_t side = get_display_station().config().high_resolution() ? 96 : 32;
        cursors_[index] = get_cursor_with_overlay(ROAM_CURSOR, side, side, overlay);
    }
    return cursors_[index];
}

int magnify_dialog_class::image_mouse_move(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "magnify_dialog_class::image_mouse_move";
    int32_t screen = 0;
    widget_image_ref cell;
    if (find_verified(name, uid, screen, cell) != 0) return 1;
    // Only moves over the cell that took the press count. Crossing into a neighbouring cell leaves
    // the drag where it was until the pointer returns.
    if (pressed != 1 || uid != pressed_cell) return 1;
    // Set before the checks below, so a move they turn away still counts as a drag. There is no
    // minimum distance: a single move event is enough.
    moved = 1;
    image_controller_class* controller = the_image_controller();
    int32_t format = 0;
    if (controller->get_current_screen_format(screen, format) != 0) {
        norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
        return 0;
    }
    // In true size format a roam needs a valid pixel spacing from the image and a known screen
    // pixel size. Missing plane data is an error, -1, while unusable values just end the move with
    // 0. Writing the size test as a negated comparison also rejects a NaN.
    if (format == AUTO_FORMAT_TRUE_SIZE) {
        image_tree_ref image;
        if (cell->get_associated_image(image) != 0 || !image) {
            norva_log_error() << name << ": could not get associated image" << norva_log_eol;
            return -1;
        }
        norva_ref_ptr<image_plane_class> plane;
        if (image->get_image_plane_class(plane) != 0 || !plane) {
            norva_log_error() << name << ": could not get image plane class" << norva_log_eol;
            return -1;
        }
        if (!plane->is_initialized() || !plane->is_pixel_spacing_valid() ||
            !(get_display_station().config().screen_pixel_size_x > 0.0f))
            return 0;
    }
    magnify_controller_class* magnify = the_magnify_controller();
    // The high bit of GetKeyState is set while the button is down. Held means the drag goes on;
    // otherwise this move is the first news that the button was released, and the code after the
    // block finishes the drag.
    if ((port::win::GetKeyState(port::win::VK_LBUTTON) & 0x8000) != 0) {
        int32_t scope = 0;
        controller->get_global_scope(&scope);
        send_message_words(override_cursor_message, {static_cast<int32_t>(roam_cursor(scope).id())});
        if (!magnify ||
            magnify->perform_magnify_motion(screen, format, static_cast<float>(x), static_cast<float>(y), cell, 0) != 0)
            norva_log_error() << name << ": could not process magnify mouse move event" << norva_log_eol;
        return 1;
    }
    send_message_words(override_cursor_message, {0});
    if (!may_magnify(name, uid)) return 0;
    wizard_master_base_class* master = the_wizard_master();
    // The pan is recorded once per release with the final pointer position, not for each move
    // along the way.
    if (master && master->recording_flag == 1) master->record_action(new pan_wizard_class(x, y), 0);
    if (end_roam(screen, cell) != 0) norva_log_error() << name << ": could not end roam successfully." << norva_log_eol;
    if (cine_was_playing == 1) {
        // Cleared before the restart, so one paused loop is resumed once even if more moves
        // arrive.
        cine_was_playing = 0;
        if (cine_playback_control* cine = cine_dialog()) cine->start_cine_loop();
    }
    return 1;
}

// Ends the controller's drag once: moved is cleared first, so a repeated call, or one without a
// drag, returns 0 and does nothing.
int magnify_dialog_class::end_roam(int32_t screen, const widget_image_ref&) {
    if (moved != 1) return 0;
    moved = 0;
    return end_magnify_motion("magnify_dialog_class::end_roam", screen);
}

int magnify_dialog_class::scale_coordinates_proportionately(int32_t, int32_t, const widget_image_ref&, int32_t&,
                                                            int32_t&, int32_t& at_limit) {
    at_limit = 0;
    return 0;
}

// Returns 1 when the click was handled, 0 at the zoom limit and -1 on failure. Whether the event
// zooms or merely closes a drag depends on the moved flag left by image_mouse_move.
int magnify_dialog_class::perform_magnification(int32_t x, int32_t y, int32_t uid, int32_t button) {
    static const char name[] = "magnify_dialog_class::perform_magnification";
    int32_t screen = 0;
    widget_image_ref cell;
    if (find_verified(name, uid, screen, cell) != 0) return -1;
    const int32_t kind = cell_format_kind(cell);
    // Pixel and true size layouts fix the scale themselves, so a click there is accepted but
    // changes no level.
    if (kind == SCREEN_FORMAT_KIND_PIXEL || kind == SCREEN_FORMAT_KIND_TRUE) return 1;
    send_message_words(restore_magnify_window_level_message, {x, y, uid});
    if (moved == 1) {
        // The release after a drag ends the roam; it does not magnify.
        moved = 0;
        if (end_magnify_motion(name, screen) != 0) return -1;
    } else {
        int32_t at_limit = 0;
        if (scale_coordinates_proportionately(screen, button, cell, x, y, at_limit) != 0) {
            norva_log_error() << name << ": could not determine current mag level" << norva_log_eol;
            return -1;
        }
        if (at_limit == 1) return 0;
        magnify_controller_class* magnify = the_magnify_controller();
        if (!magnify || magnify->perform_magnify_select(screen, button, x, y, cell) != 0) {
            norva_log_error() << name << ": could not perform magnify select for direction " << button
                              << norva_log_eol;
            return -1;
        }
    }
    pressed = 0;
    moved = 0;
    send_message_words(wizard_run_ended_message, {0, 0});
    wizard_master_base_class* master = the_wizard_master();
    if (master && master->recording_flag == 1) {
        image_controller_class* controller = the_image_controller();
        int32_t format = 0;
        if (controller->get_current_screen_format(screen, format) != 0) {
            norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
            return -1;
        }
        // The levels are read from the displayable belonging to the screen's current format, after
        // the zoom has been applied, so the recorded step holds the resulting level rather than
        // the one before the click.
        image_tree_ref image;
        norva_ref_ptr<displayable_image_class> d;
        if (cell->get_associated_image(image) != 0 || !image ||
            image->get_displayable_by_screen_format(d, format) != 0 || !d) {
            norva_log_error() << name << ": could not get displayable by screen format" << norva_log_eol;
            return -1;
        }
        float level = 0.0f, minimum = 0.0f;
        d->get_current_magnification_level(level);
        d->get_minimum_magnification_level(minimum);
        // A minimum too small to divide by records the level itself.
        const float relative = minimum > MAGNIFY_THRESHOLD ? level / minimum : level;
        master->record_action(new magnify_center_wizard_class(relative), 0);
    }
    return 1;
}

// Resets the whole study of the cell, whatever the global scope is. The image list covers the
// study's images and the cell list those on screen; both are needed by the controller. Every path
// returns 1, failures being only logged.
int magnify_dialog_class::OnReset(int32_t uid) {
    static const char name[] = "magnify_dialog_class::OnReset";
    int32_t screen = 0;
    widget_image_ref cell;
    if (find_verified(name, uid, screen, cell) != 0) return 1;
    image_controller_class* controller = the_image_controller();
    series_image_list images;
    widget_list cells;
    if (controller->gather_all_images_in_study(cell, images) != 0 ||
        controller->gather_all_screen_images_in_study(cell, cells) != 0) {
        norva_log_error() << name << ": couldn gather qdz images or screen images in study " << norva_log_eol;
        return 1;
    }
    magnify_controller_class* magnify = the_magnify_controller();
    if (!magnify || magnify->perform_magnify_reset(screen, cells, images) != 0)
        norva_log_error() << name << ": could not reset magnification level" << norva_log_eol;
    return 1;
}

// --- the steps ------------------------------------------------------------------------------

namespace {

// The first cell of the context's first series widget, else screen 0's top
// left cell; then each image of the context magnified relative to it.
int replay_magnification(const char* name, const wizard_object_lists_ref& context, float level, float fx,
                         float fy) {
    image_controller_class* controller = the_image_controller();
    magnify_controller_class* magnify = the_magnify_controller();
    if (!controller || !magnify) return -1;
    widget_image_ref reference;
    if (context && !context->widget_series.empty() && context->widget_series.front()) {
        widget_list cells;
        if (context->widget_series.front()->gather_widget_images(cells, 0) != 0) {
            norva_log_error() << name << ": unable to gather widget images." << norva_log_eol;
            return -1;
        }
        // The cast gives null if the first widget is not an image cell, and the fallback below
        // then applies just as for an empty series.
        if (!cells.empty()) reference = widget_image_ref(dynamic_cast<widget_image_class*>(cells.front().get()));
    }
    if (!reference) {
        norva_log_info() << name << ": unable to get a widget study for automation, using first available widget image."
                         << norva_log_eol;
        controller->get_top_left_widget_image(0, reference);
    }
    // Without a context there are no images to work on, which counts as success rather than
    // failure.
    if (!context) return 0;
    // Stops at the first image that fails; those before it keep their new level, as nothing is
    // rolled back.
    for (const image_tree_ref& image : context->images)
        if (magnify->automate_magnification(reference, image, level, fx, fy) != 0) {
            norva_log_error() << name << ": could not automate magnification." << norva_log_eol;
            return -1;
        }
    return 0;
}

}  // namespace

// Slot 0 is the level relative to the minimum, slots 1 and 2 the centre as fractions of the image.
// specific_apply reads them back in the same order.
magnify_wizard_class::magnify_wizard_class(float level, float x, float y) {
    parameters[0].set_real(level);
    parameters[1].set_real(x);
    parameters[2].set_real(y);
}

int magnify_wizard_class::specific_apply(wizard_object_lists_ref context) {
    float level = 0.0f, x = 0.0f, y = 0.0f;
    parameters[0].get_real(level);
    parameters[1].get_real(x);
    parameters[2].get_real(y);
    return replay_magnification("magnify_wizard_class::specific_apply", context, level, x, y);
}

magnify_center_wizard_class::magnify_center_wizard_class(float level) { parameters[0].set_real(level); }

// Replays a recorded click. Only the level was stored, so the centre is fixed at 0.5 and 0.5, the
// middle of each image: on one of 512 by 400 pixels that is the point 256, 200.
int magnify_center_wizard_class::specific_apply(wizard_object_lists_ref context) {
    float level = 0.0f;
    parameters[0].get_real(level);
    return replay_magnification("magnify_center_wizard_class::specific_apply", context, level, 0.5f, 0.5f);
}
