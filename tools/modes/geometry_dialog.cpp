/*
 * Turns and flips the clicked images and supplies the wizard steps that replay such an operation.
 * A click is resolved to a verified cell, widened to the gathered images, translated from
 * operating mode to a geometry code and applied through the shared geometry object. The same code
 * is then stored in a wizard step if recording is on, and the study's change is reported. On
 * replay the step's first parameter carries that code to apply_code, which sets it image by image.
 */
#include "tools/modes/geometry_dialog.h"

#include <cstdlib>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "shell/seam/message_router.h"
#include "tools/markup/geometry_base.h"
#include "tools/wizards/wizard_master_base.h"

namespace {

enum { ROTATE_TEXT = 513, FLIP_TEXT = 249, DEGREES_TEXT = 3557, DIRECTION_TEXT = 3505 };
// The flip codes share one number space with the turns 0 to 3. image_left_up tells a flip from a
// turn by comparing with these two, so they must stay clear of that range.
enum { HORIZONTAL_TEXT = 1588, VERTICAL_TEXT = 1589, FLIP_HORIZONTAL = 4, FLIP_VERTICAL = 6 };

int register_step(wizard_master_base_class& master, const char* action, int32_t text, int32_t parameter_text,
                  wizard_change_factory factory) {
    wizard_script_details_ref details(
        new wizard_script_details_class(action, text, 1, 1, GEOMETRY_ROTATE_270_MODE, 0, 0, 1, 1));
    // One integer parameter is described; the other slots are filled with 0 because the setters
    // take whole arrays.
    const int32_t names[WIZARD_PARAMETERS] = {parameter_text, 0, 0, 0, 0};
    const int32_t types[WIZARD_PARAMETERS] = {PARAMETER_INTEGER, 0, 0, 0, 0};
    int32_t contexts[WIZARD_CONTEXTS];
    for (int32_t& c : contexts) c = 1;
    details->set_parameter_name_ids(names);
    details->set_parameter_types(types);
    details->set_allowed_contexts(contexts);
    return master.register_wizard_action(std::move(factory), details);
}

// The replay of either step: the code on every image of the context, no
// undo group of its own and no redisplay, the study's change reported.
int apply_code(int32_t code, const wizard_object_lists_ref& context) {
    // Stays 0 when there is no context or no first study, and the change message goes out with
    // that 0.
    long study_ref = 0;
    if (context) {
        for (const image_tree_ref& image : context->images)
            if (image) image->set_geometry(code, GEOMETRY_SCREEN_FORMATS);
        if (!context->studies.empty() && context->studies.front())
            study_ref = context->studies.front()->get_study_ref();
    }
    send_message_words(update_save_state_message, {static_cast<int32_t>(study_ref), GEOMETRY_CHANGE_KIND});
    return 0;
}

}  // namespace

int geometry_dialog_class::register_wizard_actions() {
    wizard_master_base_class* master = the_wizard_master();
    if (!master) return 0;
    // The factories build steps with value 0; the script or the user sets the real one later. A
    // failed "rotate" does not stop "flip" from being registered, and either failure shows in the
    // result. Without a wizard master there is nothing to register, which counts as success.
    int result = register_step(*master, "rotate", ROTATE_TEXT, DEGREES_TEXT,
                               [] { return wizard_change_ref(new geometry_rotate_wizard_class(0)); });
    if (register_step(*master, "flip", FLIP_TEXT, DIRECTION_TEXT,
                      [] { return wizard_change_ref(new geometry_flip_wizard_class(0)); }) != 0)
        result = -1;
    return result;
}

// For the turns the code is the number of quarter turns: 270 degrees is 3, 180 is 2. An unknown
// mode falls back to 0, the code that stands for 0 degrees in the wizard step.
int32_t geometry_dialog_class::code_of_mode(int32_t mode) {
    switch (mode) {
    case GEOMETRY_ROTATE_270_MODE: return 3;
    case GEOMETRY_ROTATE_90_MODE: return 1;
    case GEOMETRY_FLIP_HORIZONTAL_MODE: return FLIP_HORIZONTAL;
    case GEOMETRY_FLIP_VERTICAL_MODE: return FLIP_VERTICAL;
    case GEOMETRY_ROTATE_180_MODE: return 2;
    default:
        norva_log_error() << "geometry_dialog_class::image_left_up: rotation not found" << norva_log_eol;
        return 0;
    }
}

int geometry_dialog_class::image_left_up(int32_t, int32_t, int32_t cell) {
    static const char name[] = "geometry_dialog_class::image_left_up";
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
    widget_list cells;
    series_image_list images;
    if (gather_clicked_scope(name, controller, screen, found, cells, images) != 0) return -1;
    // Must come before images.front() is used below, and it keeps an empty click from being
    // recorded as a step.
    if (images.empty()) return 0;
    const int32_t code = code_of_mode(operating_mode);
    geometry_base_class* geometry = the_geometry_base();
    // The cell's screen, not the cell, is what the operation redisplays.
    if (!geometry || geometry->perform_geometry(screen, cells, images, code) != 0) {
        norva_log_error() << name << ":couldn't perform geometry as I wished to" << norva_log_eol;
        return -1;
    }
    wizard_master_base_class* master = the_wizard_master();
    // Recorded once the operation has succeeded, so a failed one leaves no step behind. It also
    // comes before the study lookup, whose failure does not undo what was done to the images.
    if (master && master->recording_flag == 1) {
        if (code == FLIP_HORIZONTAL || code == FLIP_VERTICAL)
            master->record_action(new geometry_flip_wizard_class(code), 0);
        else
            master->record_action(new geometry_rotate_wizard_class(code), 0);
    }
    long study_ref = 0;
    if (controller->get_study_ref_from_image(images.front(), study_ref) != 0) {
        norva_log_error() << name << ": couldn't grab study ref from qdz image " << norva_log_eol;
        return -1;
    }
    send_message_words(update_save_state_message, {static_cast<int32_t>(study_ref), GEOMETRY_CHANGE_KIND});
    return 1;
}

geometry_rotate_wizard_class::geometry_rotate_wizard_class(int32_t value) { parameters[0].set_integer(value); }

int geometry_rotate_wizard_class::get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) {
    if (index != 0) return -1;
    // The label shows degrees while the stored value is the code, so choosing "270" stores 3.
    add_plain_parameter_value("0", 0, out);
    add_plain_parameter_value("90", 1, out);
    add_plain_parameter_value("180", 2, out);
    add_plain_parameter_value("270", 3, out);
    return 0;
}

int geometry_rotate_wizard_class::set_parameter_by_script_value(int32_t index, const char* text) {
    if (index != 0) return -1;
    // atoi stops at the first character that is not a digit, so "90 deg" reads as 90. Nothing is
    // reduced to a full circle: "450" and "-90" both fall to the default and give 0, as does a
    // null text.
    switch (text ? std::atoi(text) : 0) {
    case 90: parameters[0].set_integer(1); break;
    case 180: parameters[0].set_integer(2); break;
    case 270: parameters[0].set_integer(3); break;
    default: parameters[0].set_integer(0); break;
    }
    return 0;
}

int geometry_rotate_wizard_class::specific_apply(wizard_object_lists_ref context) {
    return apply_code(parameters[0].integer_value, context);
}

// The base class receives labels, values and script words in the same order, horizontal first, so
// "horizontal" belongs to 4 and "vertical" to 6. The default value 0 is neither flip until a
// parameter is set.
geometry_flip_wizard_class::geometry_flip_wizard_class(int32_t value)
    : wizard_step<geometry_flip_wizard_class, wizard_change_boolean_class>(
          HORIZONTAL_TEXT, VERTICAL_TEXT, FLIP_HORIZONTAL, FLIP_VERTICAL, "horizontal", "vertical") {
    parameters[0].set_integer(value);
}

int geometry_flip_wizard_class::specific_apply(wizard_object_lists_ref context) {
    return apply_code(parameters[0].integer_value, context);
}
