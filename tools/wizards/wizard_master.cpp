/*
 * Reaches the display by way of two shared objects: the hook table from get_wizard_display_hooks
 * and the image controller, which may be null. Mouse actions are picked from a table by number, a
 * cell's canvas is written out only after its display widget is found, and cleanup first settles
 * the operating mode and then hands over to the base class. The methods keep no state of their own
 * between calls.
 */
#include "tools/wizards/wizard_master.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "tools/wizards/wizard_display.h"

int wizard_master_class::handle_mouse_event(wizard_mouse_event_ref event, int32_t cell_value) {
    if (!event) return -1;
    wizard_display_hooks& hooks = get_wizard_display_hooks();
    // The position is the action number, so the order is fixed: action 0 calls
    // handle_left_down_image and action 4 handle_right_down_image. A hook that is not set is
    // passed over and the event still counts as handled.
    const wizard_image_handler* handlers[] = {
        &hooks.handle_left_down_image,   &hooks.handle_left_up_image,  &hooks.handle_middle_down_image,
        &hooks.handle_middle_up_image,   &hooks.handle_right_down_image, &hooks.handle_right_up_image,
        &hooks.handle_mouse_move_image,
    };
    const int32_t action = event->action;
    if (action >= 0 && action < 7) {
        if (*handlers[action]) (*handlers[action])(0, event->x, event->y, cell_value);
        return 0;
    }
    if (action == 7) {
        if (hooks.handle_mouse_wheel_image)
            hooks.handle_mouse_wheel_image(0, event->x, event->y, cell_value, event->extra_value,
                                           event->wheel_amount);
        return 0;
    }
    return -1;
}

int wizard_master_class::write_bitmap_file(widget_image_ref cell, norva_string_class file_name) {
    static const char name[] = "wizard_master_class::write_bitmap_file";
    if (!cell) return -1;
    wizard_display_hooks& hooks = get_wizard_display_hooks();
    if (hooks.get_image_display_widget(cell) != 0) {
        norva_log_error() << name << ": error getting image display widget." << norva_log_eol;
        return -1;
    }
    if (hooks.write_image_canvas_to_bmp_file(cell, norva_wide_string_class(file_name)) != 0) {
        norva_log_error() << name << ": error writing image canvas to bitmap file." << norva_log_eol;
        return -1;
    }
    return 0;
}

namespace {

// Whether some study on the screens has a scout: 1, 0, or -1 when the
// study widgets cannot be gathered.
int scout_on_screen() {
    widget_list studies;
    if (get_wizard_display_hooks().gather_all_widget_studies(studies) != 0) return -1;
    for (const widget_base_ref& w : studies) {
        auto* study_widget = dynamic_cast<widget_study_class*>(w.get());
        study_tree_ref study;
        image_tree_ref scout;
        if (study_widget && study_widget->get_associated_study(study) == 0 && study &&
            study->does_scout_exist(scout) == 1)
            return 1;
    }
    return 0;
}

}  // namespace

int wizard_master_class::cleanup_after_wizard() {
    static const char name[] = "wizard_master_class::cleanup_after_wizard";
    if (image_controller_class* controller = the_image_controller()) {
        // The operating mode is the mode the controller returns to.
        const int32_t mode = controller->get_operating_mode();
        if (mode == 2) {
            const int found = scout_on_screen();
            // A failed gathering leaves mode 2 in place; only a sure answer of no scout changes
            // it.
            if (found < 0)
                norva_log_error() << name << ": could not gather_all_widget_studies" << norva_log_eol;
            else if (found == 0)
                controller->change_operating_mode(1);
        } else if (mode == 7 || mode == 8) {
            // Starts at -1 so that only a state read as 0 counts as off.
            int32_t state = -1;
            if (controller->get_state(2002, &state) == 0 && state == 0) controller->change_operating_mode(1);
        }
    }
    // Runs whatever the mode was, even with no controller, and its result alone is returned.
    return wizard_master_base_class::cleanup_after_wizard();
}
