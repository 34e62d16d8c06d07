/*
 * Makes the projection and compare windows usable as wizard steps with three parameters: width,
 * height and screen format index. Registration gives the wizard master a factory for each action,
 * and the editor's steps come from these factories; a step can also be recorded while the master
 * is recording. Applying a step looks up its window in the controller-mode map, then run_dialog
 * turns the parameters into a size and a layout record and has the window project the context's
 * first image. In scripts a side may be the word "screen", which is held as a negative number
 * until the step runs.
 */
#include "tools/dialogs/projection_wizard.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/norva_list.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/layout/screen_format.h"
#include "shell/seam/display_station.h"
#include "tools/dialogs/projection_dialog.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/wizards/wizard_master_base.h"

namespace {

// The first four are text ids; EDITOR_SIDE is the width and height given to a step made in the
// editor.
enum {
    SCREEN_TEXT = 3641,
    WIDTH_TEXT = 2886,
    HEIGHT_TEXT = 2885,
    FORMAT_TEXT = 829,
    EDITOR_SIDE = 256,
};

// Layouts are kept by name and looked up whenever a step is made, because the step itself carries
// only the index in the station's table.
const char k_projection_layout[] = "1:1:1:1:1:1:N//";
const char k_compare_layout[] = "1:1:1:2:1:1:N//";

bool is_screen_word(const char* text) { return text && strcasecmp(text, "screen") == 0; }

// A whole number alone in the text.
bool whole(const char* text, int32_t& out) {
    // strtol skips leading blanks, so the first character is tested here: " 12" is refused. A lone
    // "-" gets past this test but fails below, where end still points at it.
    if (!text || !*text || !(std::isdigit(static_cast<unsigned char>(*text)) || *text == '-' || *text == '+'))
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would refuse
    // a good number. The range test matters where long is wider than 32 bits.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

int apply_to(const char* name, int32_t mode, const char* dialog_name, wizard_object_lists_ref context,
             projection_base_wizard_class& step) {
    controller_mode_skeleton_class* dialog = nullptr;
    controller_mode_map_class* map = the_controller_mode_map().get();
    if (map) map->get_controller_mode_dialog(mode, dialog);
    // Both windows share this base class, so the cast alone would accept the wrong one; the dialog
    // name tells them apart. A missing map or mode leaves dialog null, the cast gives null, and
    // the same branch refuses it.
    auto* window = dynamic_cast<projection_mode_base_dialog_class_nt*>(dialog);
    if (!window || std::string(window->dialog_name().c_str()) != dialog_name) {
        norva_log_error() << name << ": unable to get controller mode dialog." << norva_log_eol;
        return -1;
    }
    if (step.run_dialog(context, window) != 0) {
        norva_log_error() << name << ": unable to run dialog." << norva_log_eol;
        return -1;
    }
    return 0;
}

// Having no master, or an action already entered, counts as success, so a repeated call does not
// enter it twice.
int register_action(const char* action, int32_t text, int32_t mode, wizard_change_ref (*factory)()) {
    wizard_master_base_class* master = the_wizard_master();
    if (!master || master->find_registered_action(action) >= 0) return 0;
    wizard_script_details_ref details(new wizard_script_details_class(action, text, 3, 1, mode, 0, 0, 1, 1));
    // Names and types run in the order of the step's parameters: width, height, format.
    const int32_t names[WIZARD_PARAMETERS] = {WIDTH_TEXT, HEIGHT_TEXT, FORMAT_TEXT, 0, 0};
    const int32_t types[WIZARD_PARAMETERS] = {PARAMETER_INTEGER, PARAMETER_INTEGER, PARAMETER_INTEGER, 0, 0};
    int32_t contexts[WIZARD_CONTEXTS] = {};
    contexts[0] = contexts[1] = 1;
    details->set_parameter_name_ids(names);
    details->set_parameter_types(types);
    details->set_allowed_contexts(contexts);
    return master->register_wizard_action(factory, details) != 0 ? -1 : 0;
}

wizard_change_ref projection_step_from_editor() {
    return wizard_change_ref(new projection_wizard_class(EDITOR_SIDE, EDITOR_SIDE,
                                                         projection_layout_index(k_projection_layout)));
}

wizard_change_ref compare_step_from_editor() {
    return wizard_change_ref(new compare_wizard_class(EDITOR_SIDE, EDITOR_SIDE,
                                                      projection_layout_index(k_compare_layout)));
}

}  // namespace

// 0 is returned for a missing table or an unknown name as well as for a format whose index is 0,
// so callers cannot tell these apart.
int32_t projection_layout_index(const char* layout) {
    int32_t index = 0;
    screen_format_class* table = station_screen_formats();
    if (!table || table->get_format_index_from_name(layout, index) != 0) return 0;
    return index;
}

// This order is relied on throughout: indexes 0 and 1 are sides and may be "screen", index 2 is
// the format and must be a number.
projection_base_wizard_class::projection_base_wizard_class(int32_t width, int32_t height, int32_t format) {
    parameters[0].set_integer(width);
    parameters[1].set_integer(height);
    parameters[2].set_integer(format);
}

// Only the form of the text is tested, not its size: "3" passes as a width and is raised to the
// least side when the step runs.
int projection_base_wizard_class::is_valid_script_value(int32_t index, const char* text) {
    int32_t v = 0;
    if (index < 0 || index > 2) return 0;
    if (index < 2 && is_screen_word(text)) return 1;
    return whole(text, v) ? 1 : 0;
}

// Accepts the same texts as is_valid_script_value; a refused one leaves the parameter as it was.
int projection_base_wizard_class::set_parameter_by_script_value(int32_t index, const char* text) {
    if (index < 0 || index > 2) return -1;
    int32_t v = 0;
    if (index < 2 && is_screen_word(text))
        v = PROJECTION_WIZARD_SCREEN;
    else if (!whole(text, v))
        return -1;
    parameters[index].set_integer(v);
    return 0;
}

// Every negative side reads back as "screen": a width set from "-7" is stored as -7 and comes out
// as the word, not the number.
int projection_base_wizard_class::get_parameter_script_value(int32_t index, norva_string_class& out) {
    if (index < 0 || index > 2) return -1;
    if (index < 2 && parameters[index].integer_value < 0) {
        out = "screen";
        return 0;
    }
    out = std::to_string(parameters[index].integer_value).c_str();
    return 0;
}

int projection_base_wizard_class::get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) {
    static const char name[] = "projection_base_wizard_class::get_parameter_values_list";
    if (index == 0 || index == 1) return internal_add(SCREEN_TEXT, "screen", PROJECTION_WIZARD_SCREEN, out);
    if (index != 2) return 0;
    screen_format_class* table = station_screen_formats();
    norva_list_class list;
    if (!table || table->get_screen_format_list(list) != 0) {
        norva_log_error() << name << ": could not get screen format list" << norva_log_eol;
        return -1;
    }
    norva_iterator_class it(list);
    while (it.next()) {
        // Only products above 1 are dropped, so a format with a count of 0 stays in the list.
        const screen_format_entry* entry = norva_ref_list_element<screen_format_entry>(it.node());
        // The formats of one study, series and image of the normal kind.
        if (entry->special_kind != SCREEN_FORMAT_KIND_NORMAL ||
            entry->study_rows[0] * entry->study_columns[0] > 1 ||
            entry->series_rows[0] * entry->series_columns[0] > 1 || entry->image_rows[0] * entry->image_columns[0] > 1)
            continue;
        norva_string_class text = entry->format_name, description;
        table->get_screen_format_description(0, entry->format_index, description);
        text += " ";
        text += description;
        add_parameter_value(norva_wide_string_class(text), entry->format_name.text(), entry->format_index, out);
    }
    norva_ref_list_clear<screen_format_entry>(list);
    return 0;
}

// The least side is applied after the screen's side is chosen, so it also holds for a very small
// screen. With a screen 1920 wide, -1 gives 1920 and 800 stays 800.
int32_t projection_base_wizard_class::window_side(int32_t value, int32_t screen_side) {
    const int32_t side = value < 0 ? screen_side : value;
    return side < PROJECTION_WIZARD_LEAST_SIDE ? PROJECTION_WIZARD_LEAST_SIDE : side;
}

// The old projection is cleaned up before anything is checked, so a step that then fails with -1
// does not bring it back.
int projection_base_wizard_class::run_dialog(wizard_object_lists_ref context, projection_mode_base_dialog_class_nt* window) {
    static const char name[] = "projection_base_wizard_class::run_dialog";
    if (window->cleanup_projection() != 0)
        norva_log_error() << name << ": error cleaning up current projection, proceeding anyways..." << norva_log_eol;
    // "screen" means the size of screen 0, whichever screen the window is later placed on.
    screen_rectangle first;
    get_display_station().get_screen(0, first);
    const int32_t width = window_side(parameters[0].integer_value, first.width);
    const int32_t height = window_side(parameters[1].integer_value, first.height);
    screen_format_class* table = station_screen_formats();
    int32_t monitors = 0;
    norva_ref_ptr<screen_format_record_class> record;
    if (!table || table->parse_screen_format_info(0, parameters[2].integer_value, monitors, record) != 0 || !record) {
        norva_log_error() << name << ": error getting screen format object." << norva_log_eol;
        return -1;
    }
    // A new record is filled because format_index becomes the window's own key; writing that into
    // the record from the table would change the table's result.
    screen_layout_ref copy(new screen_format_record_class);
    copy->format_index = window->screen_identifier();
    copy->study_rows = record->study_rows;
    copy->study_columns = record->study_columns;
    copy->series_rows = record->series_rows;
    copy->series_columns = record->series_columns;
    copy->image_rows = record->image_rows;
    copy->image_columns = record->image_columns;
    copy->width = record->width;
    copy->height = record->height;
    copy->special_kind = SCREEN_FORMAT_KIND_NORMAL;
    copy->extended = 1;
    // The slot counts are not copied, so they must be worked out after the rows and columns are
    // set and before the test below.
    copy->compute_slots();
    if (copy->study_slots < 1 || copy->series_slots < 1 || copy->image_slots < 1) {
        norva_log_error() << name << ": error setting screen format object." << norva_log_eol;
        return -1;
    }
    // Must come before the projection call, which is given a size but no layout.
    window->set_screen_format_record(copy);
    if (!context || context->widget_images.empty() || !context->widget_images.front()) {
        norva_log_error() << name << ": no image to run projection on." << norva_log_eol;
        return -1;
    }
    wizard_script_details_ref details;
    if (get_script_details(details) != 0 || !details) {
        norva_log_error() << name << ": error getting wizard script details." << norva_log_eol;
        return -1;
    }
    // The window is registered when the step's mode differs from the base operating mode: mode 157
    // under base mode 94 gives 1, 94 under 94 gives 0. Without a controller it is 0.
    image_controller_class* controller = the_image_controller();
    const int32_t register_flag =
        controller && details->mode_number != controller->get_base_operating_mode() ? 1 : 0;
    if (window->do_wizard_triggered_projection(context->widget_images.front(), width, height, register_flag) != 0) {
        norva_log_error() << name << ": error projecting image." << norva_log_eol;
        return -1;
    }
    return 0;
}

// The mode and the dialog name must both match the window in the map, or apply_to refuses the
// step.
int projection_wizard_class::specific_apply(wizard_object_lists_ref context) {
    return apply_to("projection_wizard_class::specific_apply", PROJECTION_MODE, "projection_mode_dialog_class_nt",
                    context, *this);
}

int compare_wizard_class::specific_apply(wizard_object_lists_ref context) {
    return apply_to("compare_wizard_class::specific_apply", PROJECTION_COMPARE_MODE,
                    "projection_compare_dialog_class_nt", context, *this);
}

int register_projection_wizard_action() {
    return register_action("projection", 2674, PROJECTION_MODE, projection_step_from_editor);
}

int register_compare_wizard_action() {
    return register_action("compare", 9999, PROJECTION_COMPARE_MODE, compare_step_from_editor);
}

// Returns 0 without recording unless the flag is exactly 1, so it can be called whether or not a
// wizard is being recorded. Both sides are stored as -1, so on replay the window takes the size of
// the screen then in use, not the size it had while recording.
int record_projection_step(int32_t compare) {
    wizard_master_base_class* master = the_wizard_master();
    if (!master || master->recording_flag != 1) return 0;
    wizard_change_ref step;
    if (compare)
        step = new compare_wizard_class(-1, -1, projection_layout_index(k_compare_layout));
    else
        step = new projection_wizard_class(-1, -1, projection_layout_index(k_projection_layout));
    return master->record_action(step, 0);
}
