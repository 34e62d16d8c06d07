/*
 * Turns one scripted call into a wizard step and hands it to the master. The action name selects a
 * registered script entry, the context argument becomes either numbered parameters or records of
 * model nodes and widgets, and the remaining arguments go to the registry as plain texts.
 * wizard_callback_cmd drives this: gather_context decides between the two context styles, and
 * gather_item fills one record for a token. The step gets its context before it goes on the
 * master's stack, because that call may run it.
 */
#include "tools/wizards/wizard_command.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "tools/wizards/widget_reference.h"
#include "tools/wizards/wizard_children.h"
#include "tools/wizards/wizard_data_commands.h"
#include "tools/wizards/wizard_master_base.h"
#include "tools/wizards/wizard_test_ds.h"
#include "tools/wizards/wizard_tokens.h"

namespace {

const char k_place[] = "wizard_callback_cmd";

// Passes back fail_command's code, so a caller can report and return in one statement.
int fail(Tcl_Interp* interp, const std::string& message) { return fail_command(interp, k_place, message); }

// The text has to bring the closing quote of the action name: "' - done" after the action zoom
// logs as 'zoom' - done.
void debug_line(const char* action, const char* text) {
    norva_log_debug() << k_place << ": '" << action << text << norva_log_eol;
}

// "bad target "x": must be a, b, or c".
std::string bad_target(const wizard_master_base_class& master, const char* action) {
    // Three actions a, b and c give "a, b, or c"; a single one gives its bare name, since the "or"
    // needs i > 0.
    std::string message = std::string("bad target \"") + action + "\": must be ";
    const int count = master.get_registered_action_count();
    for (int i = 0; i < count; ++i) {
        // Declared inside the loop, so a failed lookup adds an empty name and not that of the
        // action before.
        wizard_script_details_ref details;
        master.get_script_details(i, details);
        if (i > 0 && i == count - 1) message += "or ";
        message += details ? details->name.text() : "";
        if (i < count - 1) message += ", ";
    }
    return message;
}

// The record of one handle-style item: what its token names in the model,
// and on the screens for a widget token. 0, or -1 when it names nothing.
int gather_item(Tcl_Interp* interp, const char* item, int32_t kind, wizard_object_lists& record) {
    // Appends to the record, so the series of a study add their images one after another in tree
    // order. Children that are not images are skipped.
    auto images_of = [&record](base_tree_class* series) {
        for (int32_t i = 0; i < series->get_number_of_children(); ++i)
            if (auto* image = dynamic_cast<image_tree_class*>(series->child_at(i))) record.images.emplace_back(image);
    };
    switch (kind) {
        case TOKEN_MODEL_STUDY:
        case TOKEN_WIDGET_STUDY:
        case TOKEN_EXTENDED_STUDY: {
            study_tree_ref study;
            if (get_study_from_token(interp, item, study) != 0) return -1;
            record.studies.push_back(study);
            for (int32_t s = 0; s < study->get_number_of_children(); ++s)
                if (auto* series = dynamic_cast<series_tree_class*>(study->child_at(s))) {
                    record.series.emplace_back(series);
                    images_of(series);
                }
            widget_study_ref widget;
            // The widget half is optional: when no widget is found for the token, the record keeps
            // its model nodes and the item still counts as gathered.
            if (kind != TOKEN_MODEL_STUDY && get_widget_study_from_token(item, widget) == 0) {
                record.widget_studies.push_back(widget);
                for (const widget_base_ref& series : widget->get_children()) {
                    if (auto* typed = dynamic_cast<widget_series_class*>(series.get())) record.widget_series.emplace_back(typed);
                    for (const widget_base_ref& cell : series->get_children())
                        if (auto* c = dynamic_cast<widget_image_class*>(cell.get())) record.widget_images.emplace_back(c);
                }
            }
            return 0;
        }
        case TOKEN_MODEL_SERIES:
        case TOKEN_WIDGET_SERIES:
        case TOKEN_EXTENDED_SERIES: {
            series_tree_ref series;
            if (get_series_from_token(interp, item, series) != 0) return -1;
            record.series.push_back(series);
            // Upwards the record takes the parent study alone and downwards the images of this
            // series; sister series stay out.
            if (auto* study = dynamic_cast<study_tree_class*>(series->parent())) record.studies.emplace_back(study);
            images_of(series.get());
            widget_series_ref widget;
            if (kind != TOKEN_MODEL_SERIES && get_widget_series_from_token(item, widget) == 0) {
                record.widget_series.push_back(widget);
                for (const widget_base_ref& cell : widget->get_children())
                    if (auto* c = dynamic_cast<widget_image_class*>(cell.get())) record.widget_images.emplace_back(c);
                widget_study_ref study_widget;
                if (widget->get_widget_study_parent(study_widget) == 0 && study_widget)
                    record.widget_studies.push_back(study_widget);
            }
            return 0;
        }
        // A patient token cannot land here: one of the two checks in gather_context refuses it,
        // whichever handles the action wants.
        default: {  // images
            image_tree_ref image;
            if (get_image_from_token(interp, item, image) != 0) return -1;
            if (auto* series = dynamic_cast<series_tree_class*>(image->parent())) {
                record.series.emplace_back(series);
                if (auto* study = dynamic_cast<study_tree_class*>(series->parent())) record.studies.emplace_back(study);
            }
            record.images.push_back(image);
            widget_image_ref cell;
            if (kind != TOKEN_MODEL_IMAGE && get_widget_image_from_token(item, cell) == 0) {
                record.widget_images.push_back(cell);
                widget_series_ref series_widget;
                widget_study_ref study_widget;
                if (cell->get_widget_series_parent(series_widget) == 0 && series_widget)
                    record.widget_series.push_back(series_widget);
                if (cell->get_widget_study_grandparent(study_widget) == 0 && study_widget)
                    record.widget_studies.push_back(study_widget);
            }
            return 0;
        }
    }
}

// Tells the caller which output was filled: GATHER_RECORDED the parameters, GATHER_HANDLES the
// records. GATHER_HANDLES also serves an action without a context, which then gets an empty record
// list.
enum gathering { GATHER_FAILED, GATHER_RECORDED, GATHER_HANDLES };

// Reads objv[2] as the context. A first item that is no token and reads as 1 to WIZARD_CONTEXTS
// selects the recorded style; anything else, "0" included, is tried as tokens.
gathering gather_context(Tcl_Interp* interp, const char* action, const wizard_script_details_class& details, int objc,
                         Tcl_Obj* const objv[], wizard_context_parameters& parameters,
                         wizard_object_lists_list& records) {
    if (objc < 3) {
        fail(interp, "Context required.");
        return GATHER_FAILED;
    }
    std::vector<norva_string_class> items;
    // A list Tcl cannot read leaves Tcl's message in the result.
    int count = 0;
    // The elements go unused: the call tests that the argument parses as a list before it is
    // unwound. An unreadable one leaves items empty and fails at the next check.
    Tcl_Obj** elements = nullptr;
    if (Tcl_ListObjGetElements(interp, objv[2], &count, &elements) == TCL_OK)
        unwind_nested_tcl_list(interp, objv[2], items);
    if (items.empty()) {
        fail(interp, "Could not get first context item.");
        return GATHER_FAILED;
    }
    // atol gives 0 for a text that does not begin with a number, which the lower bound then
    // excludes.
    const long written = std::atol(items[0].text());
    if (get_token_kind(items[0].text()) == TOKEN_NONE && written >= 1 && written <= WIZARD_CONTEXTS) {
        debug_line(action, "' - using user recorded style for context parameters.");
        const int32_t context = static_cast<int32_t>(written) - 1;
        if (!details.is_context_allowed(context)) {
            std::string message = std::string("Invalid context. context given: ") + items[0].text() + ", valid contexts:";
            for (int32_t c = 0; c < WIZARD_CONTEXTS; ++c)
                if (details.is_context_allowed(c)) message += " " + std::to_string(c + 1);
            fail(interp, message);
            return GATHER_FAILED;
        }
        // One more than the context's parameters, for the context number itself: two parameters
        // need a list of three items. This check also keeps the loop below inside the list.
        const int expected = context_lookup_table::parameter_count(context) + 1;
        if (static_cast<int>(items.size()) != expected) {
            fail(interp, "Invalid number of context arguments, Expecting " + std::to_string(expected) + ", found " +
                             std::to_string(items.size()));
            return GATHER_FAILED;
        }
        parameters = wizard_context_parameters(context);
        for (int i = 0; i + 1 < expected; ++i) {
            const int32_t v = static_cast<int32_t>(std::atol(items[static_cast<size_t>(i) + 1].text()));
            switch (context_lookup_table::parameter_lr_id(i, context)) {
                case CONTEXT_PARAMETER_IMAGE:
                    // Scripts count positions from 1 and the parameters from 0, so image 4 is kept
                    // as 3. In an every-nth context the same slot holds a step, and 4 stays 4.
                    parameters.image_value = context_lookup_table::is_every_nth(context) ? v : v - 1;
                    break;
                case CONTEXT_PARAMETER_SERIES: parameters.series_number = v - 1; break;
                case CONTEXT_PARAMETER_STUDY: parameters.study_number = v - 1; break;
                default: break;
            }
        }
        debug_line(action, "' - Done gathering context information from the context parameters.");
        return GATHER_RECORDED;
    }
    debug_line(action, "' - using handles for context parameters.");
    // A token that is refused or does not resolve is reported and passed over while the others
    // still count. The gathering fails only when no token gives a record.
    for (const norva_string_class& item : items) {
        const int32_t kind = get_token_kind(item.text());
        if (kind == TOKEN_NONE || (kind == TOKEN_MODEL_PATIENT && !details.requires_widget_handles())) {
            fail(interp, std::string("Unrecognized context token: ") + item.text());
            continue;
        }
        // Kinds up to TOKEN_MODEL_PATIENT are taken as model handles, so this test depends on the
        // order of the token kinds.
        if (kind <= TOKEN_MODEL_PATIENT && details.requires_widget_handles()) {
            fail(interp, std::string("The specified wizard action requires widget handles: ") + action + " (" +
                             item.text() + ")");
            continue;
        }
        wizard_object_lists_ref record(new wizard_object_lists);
        if (gather_item(interp, item.text(), kind, *record) == 0) records.push_back(record);
    }
    if (records.empty()) {
        debug_line(action, "' - Unable to get context information from the context parameters, returning TCL_ERROR.");
        return GATHER_FAILED;
    }
    debug_line(action, "' - Done gathering context information from the context parameters.");
    return GATHER_HANDLES;
}

}  // namespace

// With a context, objv[2] is the context and the parameters start at objv[3]; without one they
// start at objv[2]. So "wizard act {1 2} a b" passes on a and b when act uses a context, and all
// three arguments when it does not.
int wizard_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    wizard_master_base_class* master = the_wizard_master();
    if (objc < 2 || !master)
        return wrong_command_arguments(interp, k_place, 1, "subcommand [context_list] [parameters ...]", objc, objv);
    const char* action = Tcl_GetString(objv[1]);
    const int index = master->find_registered_action(action);
    wizard_script_details_ref details;
    // A name the registry knows but has no details for gets the same reply as an unknown one.
    if (index < 0 || master->get_script_details(index, details) != 0 || !details)
        return fail(interp, bad_target(*master, action));
    norva_log_debug() << k_place << ": Beginning execution of the '" << action << "' wizard action." << norva_log_eol;
    int first_parameter = 2;
    gathering style = GATHER_HANDLES;
    wizard_context_parameters parameters;
    wizard_object_lists_list records;
    if (details->get_uses_context() == 1) {
        style = gather_context(interp, action, *details, objc, objv, parameters, records);
        if (style == GATHER_FAILED) return TCL_ERROR;
        first_parameter = 3;
    }
    // A parameter that is a list is passed whole.
    std::vector<norva_string_class> texts;
    for (int i = first_parameter; i < objc; ++i) texts.emplace_back(Tcl_GetString(objv[i]));
    debug_line(action, "' - initializing wizard change object.");
    wizard_change_ref step;
    norva_string_class error;
    // The parameter texts are not checked here; the registry's error text becomes the command's
    // message.
    if (master->create_change_from_script(index, texts, step, error) != 0 || !step) return fail(interp, error.text());
    // The context must be set before add_change_to_stack, since the step may run inside that call.
    if (style == GATHER_RECORDED)
        step->set_context_parameters(parameters);
    else
        step->set_context_handles(records);
    if (master->add_change_to_stack(step) != 0) {
        debug_line(action, "' - errors running wizard change.");
        // No message is added here, so the script sees whatever result the call left in the
        // interpreter.
        return TCL_ERROR;
    }
    debug_line(action, "' - no errors running wizard change.");
    return TCL_OK;
}

void register_station_script_commands() {
    // Once: a second start-up in one process finds them there.
    for (const wizard_script_command& command : wizard_script_commands())
        if (command.proc == wizard_callback_cmd) return;
    // The loop above looks for this entry alone and takes it as proof of all four registrations,
    // so they have to stay together: one moved elsewhere would no longer be covered by the test.
    wizard_script_commands().push_back({"wizard", wizard_callback_cmd});
    register_data_commands();
    register_children_command();
    register_test_ds_commands();
}
