// The action registry, the record list and the recording of the master.
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/string_table.h"
#include "tools/wizards/wizard_master_base.h"

#include <cstring>

#include "base/norva_log.h"
#include "platform/qeb_counter.h"
#include "tools/wizards/wizard_display.h"

// --- the registry --------------------------------------------------------------------

int wizard_master_base_class::register_wizard_action(wizard_change_factory factory,
                                                     wizard_script_details_ref details) {
    // The two vectors grow together, so one index serves both. An entry is added even when the
    // factory or the details are null: the place is still taken, later indices do not shift, and
    // the look-ups below refuse the empty half.
    factories.push_back(factory);
    script_details.push_back(details);
    // The size is read after the push, so the id is the place just taken: with two actions already
    // there, the third gets id 2. A null factory, or one that makes no step, leaves the id unset
    // but the registration still succeeds.
    if (factory)
        if (wizard_change_ref step = factory()) step->set_action_id(static_cast<int32_t>(factories.size()) - 1);
    return 0;
}

// A linear search with a case-sensitive compare. When two actions share a name the lower index
// wins and the later one can be reached only by its index.
int wizard_master_base_class::find_registered_action(const char* action_name) const {
    if (!action_name) return -1;
    for (size_t i = 0; i < script_details.size(); ++i)
        if (script_details[i] && std::strcmp(script_details[i]->name.text(), action_name) == 0)
            return static_cast<int>(i);
    return -1;
}

int wizard_master_base_class::get_script_details(int32_t index, wizard_script_details_ref& out) const {
    // On failure out keeps what it held, so callers must test the result and not the reference.
    if (index < 0 || index >= get_registered_action_count() || !script_details[index]) return -1;
    out = script_details[index];
    return 0;
}

int wizard_master_base_class::create_change(int32_t index, wizard_change_ref& out) const {
    if (index < 0 || index >= get_registered_action_count() || !factories[index]) return -1;
    wizard_change_ref step = factories[index]();
    if (!step) return -1;
    out = step;
    return 0;
}

// Builds the step in a local reference and hands it over only after every text was accepted. On
// any failure out is untouched and error_text describes the first problem met; on success
// error_text is not written.
int wizard_master_base_class::create_change_from_script(int32_t index, const std::vector<norva_string_class>& texts,
                                                        wizard_change_ref& out, norva_string_class& error_text) const {
    wizard_script_details_ref details;
    if (get_script_details(index, details) != 0) {
        error_text = "Could not get script details";
        return -1;
    }
    const int32_t found = static_cast<int32_t>(texts.size());
    const int count = details->get_parameter_count();
    // A parameter count of -1 stands for a variable number: any number of texts passes here except
    // none. Any other count must match exactly, so an action with count 2 refuses three texts.
    if (count == -1 && found == 0) {
        error_text = "No parameter arguments given: ";
        error_text += details->name;
        return -1;
    }
    if (count != -1 && count != found) {
        error_text = "Encountered an unexpected number of wizard parameters. Expecting ";
        error_text += count;
        error_text += ", found ";
        error_text += found;
        error_text += ": ";
        error_text += details->name;
        return -1;
    }
    wizard_change_ref step;
    if (create_change(index, step) != 0) {
        error_text = "Could not create wizard action: ";
        error_text += details->name;
        return -1;
    }
    const int parameters = step->get_parameter_count();
    // Both bounds are needed, since with a variable count the number of texts need not equal the
    // step's own number of parameters. Surplus texts are not looked at, and parameters without a
    // text stay as the factory made them.
    for (int32_t i = 0; i < found && i < parameters; ++i) {
        const char* text = texts[i].text();
        // The check comes before the setting so that the message can list the values the step
        // would accept. Parameters before i are set by then, but that step is dropped with the
        // failure.
        if (!step->is_valid_script_value(i, text)) {
            error_text = "Invalid parameter. parameter #";
            // Indices start at 0 and the numbers in the messages at 1, so a bad second text is
            // reported as parameter 2.
            error_text += i + 1;
            error_text += ": \"";
            error_text += text;
            error_text += '"';
            wizard_parameter_value_list values;
            step->get_parameter_values_list(i, values);
            if (!values.empty()) {
                error_text += ", valid parameters:";
                for (const wizard_parameter_value_item_ref& v : values) {
                    error_text += " \"";
                    error_text += v->script_text;
                    error_text += '"';
                }
            }
            return -1;
        }
        if (step->set_parameter_by_script_value(i, text) != 0) {
            error_text = "Error setting wizard parameter #";
            error_text += i + 1;
            error_text += ": ";
            error_text += text;
            return -1;
        }
    }
    out = step;
    return 0;
}

int wizard_master_base_class::get_list_of_registered_wizard_actions(registered_action_list& out) const {
    static const char name[] = "wizard_master_base_class::get_list_of_registered_wizard_actions";
    // Emptied before the study is looked up, so a caller that ignores a failure sees no entries
    // from an earlier call.
    out.clear();
    study_tree_ref study;
    if (get_selected_study_tree_for_screen(0, study) != 0) {
        norva_log_error() << name << ": could not get current study for access control check." << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < get_registered_action_count(); ++i) {
        wizard_script_details_ref details;
        if (get_script_details(i, details) != 0 || !details->get_listed()) continue;
        // Mode number 0 means the action needs no access check. For the others any answer but 1
        // leaves the action out for the study selected on screen 0.
        if (details->mode_number != 0 &&
            get_wizard_display_hooks().check_mode_access_for_study(details->mode_number, study.get()) != 1)
            continue;
        norva_string_class text;
        // A text id of 0 or less is never looked up. Without a loaded string the action is still
        // offered, under its script name.
        if (details->text_id <= 0 || get_string_table().load_string(static_cast<uint32_t>(details->text_id), text) != 0) {
            norva_log_debug() << name << ": could not get language string for wizard id:" << i << norva_log_eol;
            text = details->name;
        }
        // The entry carries the registry index, not its position in out. When action 1 is left
        // out, the second entry of out holds index 2, so callers must use action_index to create
        // the step.
        out.push_back(new registered_action_entry(i, norva_wide_string_class(text)));
    }
    return 0;
}

int wizard_master_base_class::get_registered_action_names(std::vector<norva_string_class>& out) const {
    // Appends without clearing out. An action without details still adds an entry, which keeps
    // position and action index equal when out came in empty.
    for (const wizard_script_details_ref& details : script_details) out.push_back(details ? details->name : "");
    return 0;
}

// --- the record list -----------------------------------------------------------------

void wizard_master_base_class::send_record_list_changed(int32_t index) const {
    // Without a router the change goes unannounced; the list itself is already updated when this
    // is called.
    if (message_router_class* router = get_message_router()) {
        shell_word words[1] = {index};
        router->send_message(wizard_step_recorded_message, words, 1);
    }
}

int wizard_master_base_class::record_action(wizard_change_ref step, int32_t replace_repeat) {
    static const char name[] = "wizard_master_base_class::record_action";
    if (!step || step->get_action_id() == -1) {
        norva_log_debug() << name
                          << ": trying to record a wizard action that has not been registered, ignoring wizard action."
                          << norva_log_eol;
        // Returns 0 although nothing was recorded, so the calling tool does not see this as a
        // failure.
        return 0;
    }
    // Dropping comes before the index is taken below. With three entries, the last of the same
    // action, the drop announces index 2, the new step goes in at 2 and announces 2 again, and the
    // list stays at three.
    if (replace_repeat == 1) drop_repeated_last_action(step->get_action_id());
    // Starts from CONTEXT_NONE, which the step keeps if the context fills in nothing else.
    wizard_context_parameters parameters(CONTEXT_NONE, 0, 0, 0);
    wizard_context->acquire_context_for_operation(step->get_action_id(), parameters);
    step->set_context_parameters(parameters);
    const int32_t index = get_record_count();
    record_list.push_back(step);
    send_record_list_changed(index);
    return 0;
}

int wizard_master_base_class::get_record_entry(int32_t index, wizard_change_ref& out) const {
    // Success is 1 here, unlike the 0 of most methods around it.
    if (index < 0 || index >= get_record_count()) return 0;
    out = record_list[index];
    return 1;
}

int wizard_master_base_class::replace_action_in_record_list(int32_t index, wizard_change_ref step) {
    static const char name[] = "wizard_master_base_class::replace_action_in_record_list";
    if (step && step->get_action_id() == -1) {
        norva_log_debug() << name
                          << ": trying replace a wizard action in the record list with one that has not been registered."
                          << norva_log_eol;
        return -1;
    }
    if (index < 0 || index >= get_record_count()) return -1;
    // A null step deletes the entry. The message then carries the index where the entry was, which
    // equals the new count when the last one went.
    if (step)
        record_list[index] = step;
    else
        record_list.erase(record_list.begin() + index);
    send_record_list_changed(index);
    return 0;
}

int wizard_master_base_class::insert_action_into_record_list(int32_t index, wizard_change_ref step) {
    static const char name[] = "wizard_master_base_class::insert_action_into_record_list";
    if (!step) {
        norva_log_debug() << name << ": trying to insert a null wizard action into the record list." << norva_log_eol;
        return -1;
    }
    if (step->get_action_id() == -1) {
        norva_log_debug() << name
                          << ": trying insert a wizard action into the record list that has not been registered."
                          << norva_log_eol;
        return -1;
    }
    // A negative index, compared as unsigned, lies past the end too.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(get_record_count())) {
        // The index is rewritten to the real place before the message goes out: with four entries,
        // both -1 and 9 append at 4 and announce 4.
        index = get_record_count();
        record_list.push_back(step);
    } else {
        record_list.insert(record_list.begin() + index, step);
    }
    send_record_list_changed(index);
    return 0;
}

int wizard_master_base_class::drop_repeated_last_action(int32_t action_index) {
    if (record_list.empty() || record_list.back()->get_action_id() != action_index) return 0;
    // The null step makes the replacement an erase, which also sends the change message.
    replace_action_in_record_list(get_record_count() - 1, wizard_change_ref());
    return 1;
}

int wizard_master_base_class::clear_record_list() {
    // Sends no change message, and also forgets the last clicked state, which start_recording
    // leaves alone.
    record_list.clear();
    wizard_context->clear_last_clicked_state();
    return 0;
}

// --- recording -----------------------------------------------------------------------

int wizard_master_base_class::start_recording() {
    record_list.clear();
    // With no definition held, end_recording makes a new wizard instead of writing into the one
    // edited before.
    recording_definition.release();
    recording_flag = 1;
    return 0;
}

int wizard_master_base_class::edit_wizard(wizard_definition_ref definition) {
    // Must come before the definition is stored, because it releases the one held. A null
    // definition therefore behaves like a fresh recording.
    start_recording();
    recording_definition = definition;
    // A hand-written script is edited as text.
    if (!definition || definition->get_recorded_by_user() != 1) return 0;
    // The recording is already on and the definition already held, so both remain when the parse
    // fails.
    return try_and_parse(definition->get_script_text());
}

int wizard_master_base_class::end_recording(int32_t save) {
    // Cleared whether or not the result is saved. Without saving, the record list and the
    // definition stay as they are.
    recording_flag = 0;
    if (save != 1) return 0;
    if (!recording_definition) initialize_new_wizard_object(recording_definition);
    if (!recording_definition) return 0;
    int32_t states = 1;
    // A hand-written wizard keeps its script; the record list is not written over it.
    if (recording_definition->get_recorded_by_user() != 1) {
        states = 2;
    } else {
        // The script is rebuilt whole from the record list: a version line first, then one line
        // break and one script line per step, so two steps add two lines below the version.
        norva_string_class script = "put_info version";
        wizard_append_script_word(script, get_display_station().project_version().text());
        script += ';';
        for (const wizard_change_ref& step : record_list) {
            norva_string_class line;
            step->get_script_line(line);
            script += '\n';
            script += line;
            wizard_script_details_ref details;
            const int32_t context = step->get_context_parameters().context_number;
            // One such step is enough, and states never goes back to 1 afterwards. The context
            // test is an inclusive range, so it depends on the order of the context numbers: a
            // number added between the two ends falls under it. The flags are read only when the
            // details were found.
            if ((step->get_script_details(details) == 0 &&
                 (details->get_action_state_flags() & ACTION_STATE_RUNS_WIZARD)) ||
                (context >= CONTEXT_CLICKED_IMAGE && context <= CONTEXT_NTH_IN_CLICKED_STUDY))
                states = 2;
        }
        recording_definition->set_script(script.text());
    }
    recording_definition->set_states(states);
    return 0;
}

int wizard_master_base_class::get_recording_definition(wizard_definition_ref& out) const {
    if (!recording_definition) return -1;
    out = recording_definition;
    return 0;
}

int wizard_master_base_class::set_recording_definition(wizard_definition_ref definition) {
    // Setting null makes a saving end_recording create a new wizard.
    recording_definition = definition;
    return 0;
}

namespace {

// The next wizard id of the site: 0, or -1 after the line.
int next_wizard_id(const char* name, int32_t* id) {
    norva_database_class* db = get_display_station().database();
    // Without a database the counter is not asked and id keeps its value. The caller's name is
    // passed in so that the log line shows which method failed.
    if (!db || qeb_counter_class(db).get_next_value("display_wizard_id", id, 1, WIZARD_FIRST_COUNTED_ID) != 0) {
        norva_log_error() << name << ": get wizard_id counter failed" << norva_log_eol;
        return -1;
    }
    return 0;
}

}  // namespace

int wizard_master_base_class::initialize_new_wizard_object(wizard_definition_ref& out) {
    static const char name[] = "wizard_master_base_class::initialize_new_wizard_object";
    out = new wizard_definition;
    int32_t id = 0;
    if (next_wizard_id(name, &id) != 0) return -1;
    out->set_id(id);
    return 0;
}

int wizard_master_base_class::initialize_new_wizard_object(wizard_definition_ref& out,
                                                           wizard_definition_ref source) {
    static const char name[] = "wizard_master_base_class::initialize_new_wizard_object";
    int32_t id = 0;
    // The source is tested first so that a null one uses up no id from the counter.
    if (!source || next_wizard_id(name, &id) != 0) return -1;
    // Copied field by field, so a field added to wizard_definition must be added here too or
    // copies lose it.
    wizard_definition_ref copy(new wizard_definition);
    copy->set_id(id);
    copy->set_name(source->get_name());
    copy->set_description(source->get_description());
    copy->set_script(source->get_script());
    copy->set_group(source->get_group());
    copy->set_states(source->get_states());
    copy->set_bitmap(source->get_bitmap());
    copy->set_modality(source->get_modality());
    copy->set_body_part(source->get_body_part());
    copy->set_disabled(source->is_disabled());
    // Keeps the copy's kind: a copy of a hand-written wizard is again edited as text, and one of a
    // recorded wizard is again parsed into steps.
    copy->set_recorded_by_user(source->get_recorded_by_user());
    // Assigned last, so a failure leaves out unchanged.
    out = copy;
    return 0;
}
