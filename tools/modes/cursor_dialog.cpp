/*
 * Carries a click from a cell to the cursor object and keeps track of the screens it drew on.
 * image_left_up finds and checks the cell, removes its old lines, converts the pointer position to
 * a point in patient space and passes that to cursor_. One flag per screen records a successful
 * select, and reset_mode reads the flags to know where lines must be removed. Study and format
 * messages lead to a check that can send the station back to the default mode. The wizard step
 * finds the dialog through the mode map and reaches the same click path through automate.
 */
#include "tools/modes/cursor_dialog.h"

#include <cstring>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "port/afx/app.h"
#include "shell/seam/message_router.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/wizards/wizard_master_base.h"

namespace {
enum { CURSOR_MODE_TEXT = 1518, MODE_TEXT = 367, DEFAULT_TEXT = 134, MULTILINES_TEXT = 2853 };

// Whether the cell shows an image's displayable.
bool shows_displayable(const widget_image_ref& cell) {
    return cell && cell->has_image() && cell->get_image_shown() != 0;
}
}  // namespace

cursor_dialog_class::cursor_dialog_class() {
    // Without a controller at this moment cursor_ stays null for the dialog's life. The methods
    // that use it check for that and treat it as a failure.
    if (image_controller_class* controller = the_image_controller())
        cursor_ = new cursor_mode_base_class(*controller);
    // All four messages lead to the same check; their words are ignored because it reads the
    // current studies from the controller.
    for (uint32_t message : {patient_change_end_message, study_change_end_message, format_change_end_message,
                             study_positions_changed_message})
        add_message_handler(message, [this](shell_word*, int) -> port::win::LRESULT {
            OnZeltoStudyChange();
            return 0;
        });
}

int cursor_dialog_class::start_mode(int32_t mode) {
    // Returns before the window, the registration and the stored mode are touched, so
    // operating_mode and active keep their values.
    if (mode == CONTROLLER_MODE_DEFAULT) {
        if (image_controller_class* controller = the_image_controller())
            controller->set_operating_mode(CONTROLLER_MODE_DEFAULT);
        return 0;
    }
    return base_controller_mode_dialog_class::start_mode(mode);
}

int cursor_dialog_class::reset_mode() {
    static const char name[] = "cursor_dialog_class::reset_mode";
    const int32_t screens = get_display_station().screen_count();
    // Bounded by the flag array as well as by the station's screen count, so the index stays
    // within the array.
    for (int32_t i = 0; i < screens && i < STATION_MAX_SCREENS; ++i) {
        // Screens without lines are passed over, which makes a repeated reset harmless.
        if (intersection_lines_shown[i] != 1) continue;
        if (!cursor_ || cursor_->remove_line_intersection_captions(i) != 0)
            norva_log_error() << name << ": couldn't remove line intersection captions screen# " << i
                              << norva_log_eol;
        // Cleared even if the removal failed, so the next reset does not try this screen again.
        intersection_lines_shown[i] = 0;
    }
    return 0;
}

int cursor_dialog_class::register_wizard_actions() {
    wizard_master_base_class* master = the_wizard_master();
    // No wizard master is not an error: the tool works without its wizard action.
    if (!master) return 0;
    wizard_script_details_ref details(
        new wizard_script_details_class("cursor_mode", CURSOR_MODE_TEXT, 1, 1, CURSOR_DEFAULT_MODE, 3, 0, 0, 1));
    const int32_t names[WIZARD_PARAMETERS] = {MODE_TEXT, 0, 0, 0, 0};
    const int32_t types[WIZARD_PARAMETERS] = {PARAMETER_INTEGER, 0, 0, 0, 0};
    // Zeroed first, so context 0 is the one context switched on.
    int32_t contexts[WIZARD_CONTEXTS] = {};
    contexts[0] = 1;
    details->set_parameter_name_ids(names);
    details->set_parameter_types(types);
    details->set_allowed_contexts(contexts);
    // The factory makes a new step at each call, with its parameter at 0.
    return master->register_wizard_action([] { return wizard_change_ref(new cursor_mode_wizard_class(0)); },
                                          details);
}

int cursor_dialog_class::mode_change(int32_t new_base, int32_t new_current, int32_t, int32_t) {
    // With operating_mode 7, new modes (base 7, current 5) clear active but leave the lines and
    // their flags, where the parent class would reset. (1, 5) stops the tool, and the stop's reset
    // then removes the lines. (1, 7) changes nothing.
    const int32_t m = operating_mode;
    if (new_base == m && new_current == m)
        active = 1;
    else if (new_base == m)
        active = 0;  // the lines stay under the other tool
    else if (new_current != m)
        stop_mode();
    return 1;
}

int cursor_dialog_class::image_left_up(int32_t x, int32_t y, int32_t cell) {
    static const char name[] = "cursor_dialog_class::image_left_up";
    image_controller_class* controller = the_image_controller();
    int32_t screen = -1, index = -1;
    widget_image_ref found;
    // cell is a uid, not a position; the lookup turns it into the screen, the index and the
    // widget. The mouse handlers and automate both ignore this method's result, so failures show
    // up in the log at most.
    if (!controller || controller->get_widget_image_by_uid(cell, &screen, &index, found) != 0) {
        norva_log_error() << name << ": could not get widget image by uid " << cell << norva_log_eol;
        return 1;
    }
    if (controller->verify_widget_image(screen, found) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 1;
    }
    if (!shows_displayable(found)) {
        norva_log_debug() << name << ": no displayable. Just return" << norva_log_eol;
        return -1;
    }
    // Takes the cell, where the reset and the middle click pass a screen number. The null test
    // here also covers the use of cursor_ further down.
    if (!cursor_ || cursor_->remove_line_intersection_captions(found) != 0) {
        norva_log_error() << name << ": could not remove line intersection captions" << norva_log_eol;
        return -1;
    }
    // Lowered now and raised again after a successful select, so a click that fails in between
    // leaves the screen marked as having no lines.
    set_lines_shown(screen, 0);
    image_tree_ref image;
    if (found->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    int32_t format = 0;
    if (controller->get_current_screen_format(screen, format) != 0) {
        norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<displayable_image_class> displayable;
    // displayable is not used afterwards; this just tests that the image has one for the screen's
    // current format. Without it the click ends quietly, with the old lines already gone.
    if (image->get_displayable_by_screen_format(displayable, format) != 0 || !displayable) return 1;
    norva_ref_ptr<image_plane_class> plane;
    if (image->get_image_plane_class(plane) != 0 || !plane) {
        norva_log_error() << name << ": could not get image plane" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": X and Y position are : " << x << " " << y << norva_log_eol;
    int32_t column = 0, row = 0;
    // The plane works on the image's own pixels, so the pointer position must first be freed of
    // the cell's rotation and scaling.
    if (found->get_widget_unrotated_unscaled_pixel(x, y, column, row) != 0) {
        norva_log_error() << name << ": could not get unrotated unscaled pixel for x " << x << " y " << y
                          << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": real X and Y are : " << column << " " << row << norva_log_eol;
    triplet_class point;
    plane->patient_position_from_pixel(column, row, point);
    norva_log_debug() << name << ": triplet info X Y Z: " << point.x << " " << point.y << " " << point.z
                      << norva_log_eol;
    int selected = 0;
    {
        // The wait cursor lasts as long as this object, so the inner block limits it to the
        // select.
        port::afx::CWaitCursor wait;
        selected = cursor_->perform_cursor_select(screen, point, found);
    }
    if (selected != 0) {
        norva_log_info() << name << ": could not perform cursor select" << norva_log_eol;
        return -1;
    }
    // From here reset_mode knows that this screen has lines to remove.
    set_lines_shown(screen, 1);
    return 1;
}

int cursor_dialog_class::image_middle_up(int32_t, int32_t, int32_t cell) {
    static const char name[] = "cursor_dialog_class::image_middle_up";
    image_controller_class* controller = the_image_controller();
    int32_t screen = -1, index = -1;
    widget_image_ref found;
    if (!controller || controller->get_widget_image_by_uid(cell, &screen, &index, found) != 0) {
        norva_log_error() << name << ": could not get widget image by uid " << cell << norva_log_eol;
        return 1;
    }
    if (controller->verify_widget_image(screen, found) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 1;
    }
    // A cell that shows no image ends the click before the removal, so the screen's lines stay.
    if (!shows_displayable(found)) {
        norva_log_debug() << name << ": no displayable. Just return" << norva_log_eol;
        return 1;
    }
    // The cell served to find its screen; the removal is asked for the screen as a whole.
    if (!cursor_ || cursor_->remove_line_intersection_captions(screen) != 0)
        norva_log_error() << name << ": could not remove line intersection captions" << norva_log_eol;
    return 1;
}

void cursor_dialog_class::OnZeltoStudyChange() {
    static const char name[] = "cursor_dialog_class::OnZeltoStudyChange";
    image_controller_class* controller = the_image_controller();
    if (!controller) return;
    const int32_t screens = get_display_station().screen_count();
    for (int32_t s = 0; s < screens; ++s) {
        study_tree_ref study;
        // A screen without a selected study is skipped and counts as having no MR. If every screen
        // is skipped, the default mode is set.
        if (controller->get_selected_study_tree_for_screen(s, study) != 0 || !study) {
            norva_log_debug() << name << ": could not get_currently_selected_study" << norva_log_eol;
            continue;
        }
        const char* modality = study->get_modality();
        // One MR study is enough to leave the mode alone: with CT on screen 0 and MR on screen 1
        // the method returns at screen 1. The comparison is exact, including case.
        if (modality && std::strcmp(modality, "MR") == 0) return;
    }
    // Neither active nor operating_mode is asked first, and the tool is not stopped here;
    // mode_change does that when the new mode reaches it.
    if (controller->set_operating_mode(CONTROLLER_MODE_DEFAULT) != 0)
        norva_log_error() << name << ": could not set operating mode: CONTROLLER_MODE_DEFAULT" << norva_log_eol;
}

int cursor_dialog_class::automate(const widget_image_ref& cell, int32_t mode) {
    static const char name[] = "cursor_dialog_class::automate";
    image_tree_ref image;
    // This check and those on the series and modality come before the mode is touched, so a
    // refused cell leaves the station's mode as it was.
    if (!cell || cell->get_associated_image(image) != 0 || !image) {
        norva_log_debug() << name << ": could not get widget associated image." << norva_log_eol;
        return -1;
    }
    series_tree_ref series;
    if (get_series_parent(image, series) != 0 || !series) {
        norva_log_debug() << name << ": could not get widget series parent." << norva_log_eol;
        return -1;
    }
    const char* modality = series->get_series_modality();
    if (!modality || !*modality) {
        norva_log_debug() << name << ": could not get the widget's modality." << norva_log_eol;
        return -1;
    }
    if (std::strcmp(modality, "MR") != 0) {
        norva_log_debug() << name << ": modality is not MR, cannot set cursor mode." << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = the_image_controller();
    // Started only when the base mode differs, so several cells in a row do not restart the tool
    // each time.
    if (controller && controller->get_base_operating_mode() != mode) start_mode(mode);
    int32_t width = 0, height = 0;
    cell->get_dimensions(width, height);
    // A cell 512 wide and 400 high is clicked at 256, 200. A width of 0 is replaced by 50, which
    // puts x at 25.
    if (width <= 0) width = 50;
    if (height < 0) height = 50;
    // A direct call, so the handlers' active check does not apply. Its result is dropped: the 0
    // below says that the click was made, not that lines were drawn.
    image_left_up(width / 2, height / 2, cell->get_uid());
    return 0;
}

cursor_mode_wizard_class::cursor_mode_wizard_class(int32_t value)
    : wizard_step<cursor_mode_wizard_class, wizard_change_boolean_class>(
          DEFAULT_TEXT, MULTILINES_TEXT, CURSOR_DEFAULT_MODE, CURSOR_MULTILINE_MODE, "default", "multiline") {
    parameters[0].set_integer(value);
}

int cursor_mode_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "cursor_mode_wizard_class::specific_apply";
    const int32_t value = parameters[0].integer_value;
    controller_mode_skeleton_class* dialog = nullptr;
    // A reference of its own keeps the map alive during the step, even if the shared one is
    // replaced meanwhile.
    norva_ref_ptr<controller_mode_map_class> map = the_controller_mode_map();
    // Looked up by mode 7 even when value is 8, since the same dialog takes either mode through
    // automate.
    auto* cursor = map && map->get_controller_mode_dialog(CURSOR_DEFAULT_MODE, dialog) == 1
                       ? dynamic_cast<cursor_dialog_class*>(dialog)
                       : nullptr;
    // The cast alone would accept a derived class; comparing the name refuses one that reports a
    // different name.
    if (!cursor || cursor->dialog_name() != "cursor_dialog_class") {
        norva_log_error() << name << ": unable to get controller mode dialog." << norva_log_eol;
        return -1;
    }
    // Nothing to act on counts as success, but a missing dialog has already failed above.
    if (!context) return 0;
    // The first failing cell ends the step. With MR, CT and MR cells the first is clicked, the
    // second returns -1 and the third is not tried; what was done for the first stays.
    for (const widget_image_ref& cell : context->widget_images)
        if (cursor->automate(cell, value) != 0) {
            norva_log_error() << name << ": error doing automate." << norva_log_eol;
            return -1;
        }
    return 0;
}
