/*
 * Turns the grey scale of images upside down, either from a left click or from a replayed wizard
 * step. A click is resolved from the cell uid to a widget image, verified, and passed to
 * perform_invert, which gathers the cells and images in scope and hands them to the window level.
 * The replayed step bypasses that route and sets the lut on the images of its context. Both paths
 * end by sending update_save_state_message for a study.
 */
#include "tools/modes/invert_dialog.h"
#include "shell/seam/message_router.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "tools/modes/window_level_base.h"
#include "tools/modes/window_level_dialog.h"
#include "tools/wizards/wizard_master_base.h"

int invert_dialog_class::register_wizard_actions() {
    wizard_master_base_class* master = the_wizard_master();
    if (!master) return 0;
    wizard_script_details_ref details(new wizard_script_details_class("invert", 1290, 1, 1, INVERT_MODE, 0, 0, 1, 1));
    // Names and types line up by index: slot 0 describes the single integer parameter of the step,
    // and the zero slots after it are unused places.
    const int32_t names[WIZARD_PARAMETERS] = {1290, 0, 0, 0, 0};
    const int32_t types[WIZARD_PARAMETERS] = {PARAMETER_INTEGER, 0, 0, 0, 0};
    int32_t contexts[WIZARD_CONTEXTS];
    for (int32_t& c : contexts) c = 1;
    details->set_parameter_name_ids(names);
    details->set_parameter_types(types);
    details->set_allowed_contexts(contexts);
    return master->register_wizard_action([] { return wizard_change_ref(new invert_wizard_class(1)); }, details);
}

int invert_dialog_class::image_left_up(int32_t x, int32_t y, int32_t cell) {
    static const char name[] = "invert_dialog_class::image_left_up";
    if (operating_mode != INVERT_MODE) return 1;
    image_controller_class* controller = the_image_controller();
    int32_t screen = -1, index = -1;
    widget_image_ref found;
    // A cell without a widget image is an ordinary outcome here, logged for debugging and answered
    // with 1.
    if (!controller || controller->get_widget_image_by_uid(cell, &screen, &index, found) != 0) {
        norva_log_debug() << name << ": could not get widget image by uid " << cell << norva_log_eol;
        return 1;
    }
    if (controller->verify_widget_image(screen, found) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 1;
    }
    send_message_words(invert_click_message, {x, y, cell});
    perform_invert(screen, found);
    wizard_master_base_class* master = the_wizard_master();
    if (master && master->recording_flag == 1) master->record_action(new invert_wizard_class(1), 0);
    image_tree_ref image;
    long study_ref = 0;
    // The study is looked up after the inversion, so -1 means that the save state message was not
    // sent, not that the picture stayed as it was.
    if (found->get_associated_image(image) != 0 || controller->get_study_ref_from_image(image, study_ref) != 0) {
        norva_log_error() << name << ": couldn't grab study ref from qdz image " << norva_log_eol;
        return -1;
    }
    send_message_words(update_save_state_message, {static_cast<int32_t>(study_ref), WINDOW_LEVEL_CHANGE_KIND});
    return 1;
}

int invert_dialog_class::perform_invert(int32_t screen, widget_image_ref cell) {
    static const char name[] = "invert_dialog_class::perform_invert";
    image_controller_class* controller = the_image_controller();
    window_level_base_class* wl = the_window_level();
    // base starts as the screen itself, which keeps it usable if the lookup below leaves it alone.
    int32_t base = screen, offset = 0;
    if (!controller || !wl) return -1;
    controller->get_base_screen_for_screen(screen, base, offset);
    widget_list cells;
    series_image_list images;
    if (gather_clicked_scope(name, controller, screen, cell, cells, images) != 0) return -1;
    if (wl->perform_invert(screen, base, cells, images) != 0) {
        norva_log_error() << name << ": could not perform invert" << norva_log_eol;
        return -1;
    }
    return 0;
}

int invert_dialog_class::invert_image_list(const series_image_list& images) {
    // Null entries are skipped, and an empty list also gives 0.
    for (const image_tree_ref& image : images)
        if (image) image->toggle_presentation_lut();
    return 0;
}

invert_wizard_class::invert_wizard_class(int32_t value)
    : wizard_step<invert_wizard_class, wizard_change_boolean_class>(758, 757, 1, 0, "true", "false") {
    parameters[0].set_integer(value);
}

int invert_wizard_class::specific_apply(wizard_object_lists_ref context) {
    int32_t value = parameters[0].integer_value;
    // Values other than 0 and 1 count as 0, so a stored 2 restores the images instead of inverting
    // them.
    if (value != 0 && value != 1) value = 0;
    long study_ref = 0;
    if (context) {
        for (const image_tree_ref& image : context->images)
            if (image) image->apply_presentation_lut(value);
        // The first study alone is reported. Without a context or a study the reference stays 0,
        // and the message is sent with that.
        if (!context->studies.empty() && context->studies.front())
            study_ref = context->studies.front()->get_study_ref();
    }
    send_message_words(update_save_state_message, {static_cast<int32_t>(study_ref), WINDOW_LEVEL_CHANGE_KIND});
    return 0;
}
