/*
 * Converts a wizard action's parameters between script text, display text and stored values,
 * writes the action as a script line and applies it to its context records. The action's name,
 * parameter types and use of a context come from details looked up in the wizard master by action
 * id, so a failed lookup makes a method fail or fall back. Context numbers must be set before a
 * script line is written or the step applied; apply gathers the records itself when it holds none.
 * The enumerated, string and boolean families override the conversions, and the shared code
 * reaches those overrides through virtual calls.
 */
#include "tools/wizards/wizard_change_base.h"

#include <cstring>

#include "base/norva_log.h"
#include "shell/seam/access_control.h"
#include "shell/seam/string_table.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master_base.h"

namespace {

// 0 with the text of a language string id, else non-zero.
int load_text(int32_t id, norva_string_class& out) {
    // An id of 0 or below stands for no text and fails without asking the string table.
    return id > 0 ? get_string_table().load_string(static_cast<uint32_t>(id), out) : -1;
}

// A script text is a number when it leads with a nonzero one or is "0".
bool is_number(const char* text, int32_t* value) {
    // "12" passes by its value and "0" by the exact comparison, while "00" fails both tests.
    // Callers start the value at 0, so it also holds for the "0" case.
    const int found = wizard_leading_integer(text, value);
    return (found && *value != 0) || (text && std::strcmp(text, "0") == 0);
}

}  // namespace

void wizard_append_script_word(norva_string_class& line, const char* text) {
    line += " \"";
    for (const char* p = text ? text : ""; *p; ++p) {
        if (std::strchr(" ${[]}\\\"", *p)) line += '\\';
        line += *p;
    }
    line += '"';
}

// --- details ---------------------------------------------------------------------

int wizard_change_base_class::get_script_details(wizard_script_details_ref& out) const {
    // The details are fetched anew on each call rather than kept in the step, so they follow the
    // current action id and master.
    wizard_master_base_class* master = the_wizard_master();
    return master ? master->get_script_details(get_action_id(), out) : -1;
}

bool wizard_change_base_class::details_or_log(const char* name, wizard_script_details_ref& out) const {
    // Both the return code and the pointer are tested, so a caller may use the details without a
    // further check once this returns true.
    if (get_script_details(out) == 0 && out) return true;
    norva_log_error() << name << ": could not get script details for this wizard action!" << norva_log_eol;
    return false;
}

int wizard_change_base_class::get_parameter_count() {
    wizard_script_details_ref details;
    // Without details a count of 0 makes the index checks refuse each index and the parameter
    // loops run zero times.
    if (!details_or_log("wizard_change_base_class::get_parameter_count", details)) return 0;
    return details->get_parameter_count();
}

int wizard_change_base_class::get_parameter_name(int32_t index, norva_wide_string_class& out) {
    static const char name[] = "wizard_change_base_class::get_parameter_name";
    wizard_script_details_ref details;
    if (!details_or_log(name, details)) return -1;
    norva_string_class text;
    if (load_text(details->get_parameter_name_id(index), text) != 0) {
        norva_log_debug() << name << ": unable to load Language resource string" << norva_log_eol;
        // A missing language string is not a failure: parameter 2 is then named "2" and the caller
        // still gets 0.
        out = norva_wide_string_class(static_cast<int>(index));
        return 0;
    }
    out = norva_wide_string_class(text);
    return 0;
}

int wizard_change_base_class::get_parameter_type(int32_t index) {
    wizard_script_details_ref details;
    if (!details_or_log("wizard_change_base_class::get_parameter_type", details)) return -1;
    return details->get_parameter_type(index);
}

int wizard_change_base_class::allowed_in_context(int32_t context) {
    wizard_script_details_ref details;
    if (!details_or_log("wizard_change_base_class::allowed_in_context", details)) return -1;
    return details->is_context_allowed(context);
}

// --- values ----------------------------------------------------------------------

int wizard_change_base_class::get_parameter_display_value(int32_t index, norva_wide_string_class& out) {
    static const char name[] = "wizard_change_base_class::get_parameter_display_value";
    // Guards the fixed parameters array. It tests the array size, not the action's own count, so a
    // slot the action does not declare can still be read if it holds a value.
    if (index < 0 || index >= WIZARD_PARAMETERS) return -1;
    const wizard_parameter_value& p = parameters[index];
    // The kind stored with the value decides the conversion, not the kind the action declares. A
    // parameter that was not set has neither of the three kinds below and ends in the error
    // branch.
    switch (p.kind) {
        case PARAMETER_INTEGER:
            out = norva_wide_string_class(static_cast<int>(p.integer_value));
            return 0;
        case PARAMETER_REAL: {
            float v = 0;
            p.get_real(v);
            out = norva_wide_string_class(wizard_real_text(v));
            return 0;
        }
        case PARAMETER_STRING: {
            norva_string_class text;
            p.get_string(text);
            out = norva_wide_string_class(text);
            return 0;
        }
        default:
            norva_log_error() << name << ": could not get parameter as string. wizard action id=" << get_action_id()
                              << " parameter number=" << index << norva_log_eol;
            return -1;
    }
}

// The script form is the display form in narrow text. The call is virtual, so a class that
// overrides only the display value changes what is written to scripts as well; one whose display
// text is translated needs its own override here, as the enumerated and boolean families have.
int wizard_change_base_class::get_parameter_script_value(int32_t index, norva_string_class& out) {
    norva_wide_string_class text;
    if (get_parameter_display_value(index, text) != 0) return -1;
    out = text.text();
    return 0;
}

int wizard_change_base_class::set_parameter_by_script_value(int32_t index, const char* text) {
    if (index < 0 || index >= WIZARD_PARAMETERS) return -1;
    wizard_parameter_value& p = parameters[index];
    // An unset parameter takes the kind its action declares.
    const int kind = p.kind != PARAMETER_UNSET ? p.kind : get_parameter_type(index);
    if (kind == PARAMETER_INTEGER) {
        int32_t v = 0;
        wizard_leading_integer(text, &v);
        p.set_integer(v);
    } else if (kind == PARAMETER_REAL) {
        p.set_real(wizard_read_real(text));
    } else if (kind == PARAMETER_STRING) {
        p.set_string(text ? text : "");
    }
    // A kind other than the three above, such as the -1 of missing details, leaves the parameter
    // untouched and still returns 0.
    return 0;
}

int wizard_change_base_class::is_valid_script_value(int32_t index, const char* text) {
    // The count is virtual, so a family with a fixed count, such as the string steps, is checked
    // against its own number rather than that of the details.
    if (index < 0 || index >= get_parameter_count()) return 0;
    switch (get_parameter_type(index)) {
        case PARAMETER_STRING: return 1;
        case PARAMETER_INTEGER: {
            int32_t v = 0;
            return is_number(text, &v) ? 1 : 0;
        }
        case PARAMETER_REAL:
            // A reading of zero counts only when the text is exactly "0": "2.5" is valid by its
            // value, "0" by the comparison, and "0.0" is not valid.
            return wizard_read_real(text) != 0 || (text && std::strcmp(text, "0") == 0) ? 1 : 0;
        default: return 0;
    }
}

// The base offers no choices. The enumerated family takes the empty list as the sign to fall back
// to the plain conversions of the base.
int wizard_change_base_class::get_parameter_values_list(int32_t, wizard_parameter_value_list&) { return 0; }

int wizard_change_base_class::get_action_display_name(norva_wide_string_class& out) {
    wizard_script_details_ref details;
    if (!details_or_log("wizard_change_base_class::get_action_display_name", details)) {
        // The action id is given as a stand-by name even though the call returns -1, so a caller
        // may show the result without looking at the code.
        out = norva_wide_string_class(static_cast<int>(get_action_id()));
        return -1;
    }
    norva_string_class text;
    // A language string that cannot be loaded is replaced by the action's script name, and this
    // counts as success.
    out = norva_wide_string_class(load_text(details->text_id, text) == 0 ? text : details->name);
    return 0;
}

int wizard_change_base_class::add_parameter_value(const norva_wide_string_class& display, const char* script,
                                                  int32_t value, wizard_parameter_value_list& list) {
    // The list holds the new item by reference pointer, which frees it when the last holder lets
    // go.
    list.push_back(new wizard_parameter_value_item(value, display, script));
    return 0;
}

int wizard_change_base_class::add_plain_parameter_value(const char* text, int32_t value,
                                                        wizard_parameter_value_list& list) {
    // The same text serves as display and script form, for choices that need no translation. Null
    // becomes an empty text in both.
    return add_parameter_value(norva_wide_string_class(text ? text : ""), text, value, list);
}

int wizard_change_base_class::internal_add(int32_t text_id, const char* script, int32_t value,
                                           wizard_parameter_value_list& list) {
    norva_string_class text;
    if (load_text(text_id, text) != 0) {
        norva_log_debug() << "wizard_change_base_class::internal_add" << ": could not get language string.."
                          << norva_log_eol;
        // The choice is still added under a placeholder, so its script word and value keep working
        // when only the display text is missing.
        text = "XXXXX";
    }
    return add_parameter_value(norva_wide_string_class(text), script, value, list);
}

int wizard_change_base_class::find_parameter_value_item(int32_t index, int32_t value,
                                                        wizard_parameter_value_item_ref& out) {
    // The list is built afresh through the virtual method, so the result reflects the choices at
    // the time of the call. The item found outlives the local list because out holds its own
    // reference.
    wizard_parameter_value_list list;
    get_parameter_values_list(index, list);
    for (const wizard_parameter_value_item_ref& item : list)
        if (item->value == value) {
            out = item;
            return 0;
        }
    return -1;
}

// --- context ---------------------------------------------------------------------

int wizard_change_base_class::set_context_parameters(const wizard_context_parameters& parameters) {
    // Only the numbers are replaced here. Record handles already held stay as they are, and apply
    // gathers only when there are none, so a caller that changes the context must also replace or
    // empty the handles to have new records gathered.
    context_parameters = parameters;
    return 0;
}

int wizard_change_base_class::set_context_handles(const wizard_object_lists_list& handles) {
    context_handles = handles;
    return 0;
}

int wizard_change_base_class::get_script_line(norva_string_class& out) {
    static const char name[] = "wizard_change_base_class::get_script_line";
    out.clear();
    wizard_script_details_ref details;
    if (!details_or_log(name, details)) return -1;
    out = "wizard ";
    out += details->name;
    // The number is read even for an action without a context, because the error message for an
    // unreadable parameter names it.
    const int32_t context = context_parameters.context_number;
    if (details->get_uses_context()) {
        out += " { ";
        // Contexts and positions are stored from 0 but written from 1: context 2 with series
        // number 0 as its one parameter gives "{ 3 1 }".
        out += context + 1;
        const int count = context_lookup_table::parameter_count(context);
        for (int i = 0; i < count; ++i) {
            out += ' ';
            switch (context_lookup_table::parameter_lr_id(i, context)) {
                case CONTEXT_PARAMETER_IMAGE:
                    // In an every-nth context the image value is a step width and not a position,
                    // so it is written unchanged: 4 is written as 4 there, and as 5 elsewhere.
                    out += context_parameters.image_value + (context_lookup_table::is_every_nth(context) ? 0 : 1);
                    break;
                case CONTEXT_PARAMETER_SERIES: out += context_parameters.series_number + 1; break;
                case CONTEXT_PARAMETER_STUDY: out += context_parameters.study_number + 1; break;
                default:
                    norva_log_error() << name << ": unrecognized context parameter:" << i << " context:"
                                      << context_lookup_table::name(context).text() << norva_log_eol;
                    // The zero keeps the place of the unknown number, so the numbers after it are
                    // still read in their own positions.
                    out += '0';
            }
        }
        out += " }";
    }
    // The virtual count gives the upper limit, while a negative count in the details marks a
    // variable one and turns on the trimming below. With five slots holding "a", "", "b", "", ""
    // the count drops to 3, and the empty slot between the two values is kept. A slot that cannot
    // be read also ends the trimming.
    int count = get_parameter_count();
    // A variable count ends at its last value: the empty ones after it are
    // what a replay leaves empty anyway.
    if (details->get_parameter_count() < 0)
        for (norva_string_class value; count > 0; --count)
            if (get_parameter_script_value(count - 1, value) != 0 || value.length() > 0) break;
    for (int i = 0; i < count; ++i) {
        norva_string_class value;
        if (get_parameter_script_value(i, value) != 0) {
            norva_log_error() << name << ": could not get wizard parameter:" << i << " context:"
                              << context_lookup_table::name(context).text() << norva_log_eol;
            // An unreadable parameter is written as a bare 0 and the line goes on, so later
            // parameters keep their positions and the line as a whole still returns 0.
            out += " 0";
            continue;
        }
        // An empty value is written "" so that the line replays.
        wizard_append_script_word(out, value.text());
    }
    out += ';';
    return 0;
}

int wizard_change_base_class::apply() {
    static const char name[] = "wizard_change_base_class::apply";
    wizard_script_details_ref details;
    if (!details_or_log(name, details)) return -1;
    const int32_t context = context_parameters.context_number;
    wizard_master_base_class* master = the_wizard_master();
    // Records are gathered only when none are held. They are stored in the member, so a second
    // apply works on the same records unless the handles are replaced in between.
    if (details->get_uses_context() && context_handles.empty() &&
        (!master || master->gather_context_list(get_action_id(), context_parameters, context_handles) != 0)) {
        norva_log_error() << name << ": gather context list failed. wizard=" << details->name
                          << " context=" << context_lookup_table::name(context).text() << norva_log_eol;
        return -1;
    }

    // This study is the one checked for an action without a context and for a record that lists no
    // studies. When nothing is selected on screen 0 the first study of the current patient takes
    // its place, and it stays empty if that fails too.
    study_tree_ref study;
    if (get_selected_study_tree_for_screen(0, study) != 0) {
        norva_log_debug() << name
                          << ": could not get selected study for access control check, using first study for current "
                             "patient: "
                          << details->name << norva_log_eol;
        patient_tree_ref patient;
        if (get_wizard_display_hooks().get_current_patient(patient) == 0 && patient) patient->get_first_study(study);
    }
    const int32_t mode = details->mode_number;
    bool refusal_logged = false;
    auto permitted = [&](study_tree_class* s) {
        // Mode 0 means the action needs no right. Otherwise only an answer of exactly 1 permits
        // it; any other value counts as a refusal.
        if (mode == 0 || get_wizard_display_hooks().check_mode_access_for_study(mode, s) == 1) return true;
        // One refusal is logged per call of apply, however many records are refused, so a large
        // context does not fill the log.
        if (!refusal_logged) {
            norva_string_class what("wizard step ");
            what += details->name;
            access_control_base_class::log_refusal(mode, what.text());
            refusal_logged = true;
        }
        return false;
    };
    auto failed = [&] {
        norva_log_error() << name << ": wizard specific apply failed. wizard=" << details->name
                          << " context=" << context_lookup_table::name(context).text() << norva_log_eol;
    };

    if (!details->get_uses_context()) {
        // A refused step returns 0, since a refusal is logged but not treated as a failure of the
        // step.
        if (!permitted(study.get())) return 0;
        if (specific_apply(wizard_object_lists_ref()) != 0) {
            failed();
            return -1;
        }
        return 0;
    }
    int result = 0;
    // A copy: a step may gather again while it applies.
    const wizard_object_lists_list records = context_handles;
    for (const wizard_object_lists_ref& record : records) {
        // Rights are checked per record on its first study, so a context spanning several studies
        // may be applied in part.
        study_tree_class* check = record->studies.empty() ? study.get() : record->studies.front().get();
        // A refused record is skipped without touching the result: if each record is refused,
        // apply returns 0.
        if (!permitted(check)) continue;
        if (specific_apply(record) != 0) {
            failed();
            // The loop goes on after a failure, so the remaining records are still changed, and
            // one failure is enough to make the final result -1.
            result = -1;
        }
    }
    return result;
}

// --- enumerated ------------------------------------------------------------------

int wizard_change_enumerated_class::is_valid_script_value(int32_t index, const char* text) {
    wizard_parameter_value_list list;
    get_parameter_values_list(index, list);
    // An empty list means a free value, which is judged by its declared type.
    if (list.empty()) return wizard_change_base_class::is_valid_script_value(index, text);
    int32_t number = 0;
    // A choice can be named by its script word or by its number, so a choice "left" with value 2
    // accepts both "left" and "2". The word must match exactly, including case.
    const bool numeric = is_number(text, &number);
    for (const wizard_parameter_value_item_ref& item : list)
        if (item->script_text == (text ? text : "") || (numeric && item->value == number)) return 1;
    return 0;
}

int wizard_change_enumerated_class::get_parameter_display_value(int32_t index, norva_wide_string_class& out) {
    wizard_parameter_value_list list;
    get_parameter_values_list(index, list);
    if (list.empty()) return wizard_change_base_class::get_parameter_display_value(index, out);
    wizard_parameter_value_item_ref item;
    // The array is read here without an index check of its own. An override of the list must
    // therefore leave it empty for an index outside the array, which sends the call to the base
    // and its range check.
    if (find_parameter_value_item(index, parameters[index].integer_value, item) != 0) return -1;
    out = item->display_text;
    return 0;
}

int wizard_change_enumerated_class::get_parameter_script_value(int32_t index, norva_string_class& out) {
    wizard_parameter_value_list list;
    get_parameter_values_list(index, list);
    if (list.empty()) return wizard_change_base_class::get_parameter_script_value(index, out);
    wizard_parameter_value_item_ref item;
    // A stored value that matches none of the choices has no script form, so the call fails and
    // get_script_line writes 0 in its place.
    if (find_parameter_value_item(index, parameters[index].integer_value, item) != 0) return -1;
    out = item->script_text;
    return 0;
}

int wizard_change_enumerated_class::set_parameter_by_script_value(int32_t index, const char* text) {
    // An index outside the action's parameters is ignored with 0 here, unlike in the string and
    // boolean families, which return -1.
    if (index < 0 || index >= WIZARD_PARAMETERS || index >= get_parameter_count()) return 0;
    wizard_parameter_value_list list;
    get_parameter_values_list(index, list);
    if (list.empty()) return wizard_change_base_class::set_parameter_by_script_value(index, text);
    // Words are tried over the whole list before numbers, so a choice whose word looks like a
    // number wins: with "2" standing for value 0 and "x" for value 2, the text "2" stores 0.
    for (const wizard_parameter_value_item_ref& item : list)
        if (item->script_text == (text ? text : "")) {
            parameters[index].set_integer(item->value);
            return 0;
        }
    int32_t number = 0;
    // A text that is neither a word nor a number of the list returns -1 and leaves the old value
    // in place.
    if (!is_number(text, &number)) return -1;
    for (const wizard_parameter_value_item_ref& item : list)
        if (item->value == number) {
            parameters[index].set_integer(item->value);
            return 0;
        }
    return -1;
}

// --- string ----------------------------------------------------------------------

int wizard_change_string_class::set_parameter_by_script_value(int32_t index, const char* text) {
    if (index < 0 || index >= WIZARD_PARAMETERS) return -1;
    // The text is stored as it is without asking for a declared kind, so this works for actions
    // whose details are not available.
    parameters[index].set_string(text ? text : "");
    return 0;
}

// --- boolean ---------------------------------------------------------------------

int wizard_change_boolean_class::get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) {
    // Beyond the action's count the list stays empty, and 0 is still returned.
    if (index < 0 || index >= get_parameter_count()) return 0;
    internal_add(true_text_id, true_script_text.text(), true_value, out);
    internal_add(false_text_id, false_script_text.text(), false_value, out);
    return 0;
}

int wizard_change_boolean_class::get_parameter_display_value(int32_t index, norva_wide_string_class& out) {
    if (index < 0 || index >= WIZARD_PARAMETERS || index >= get_parameter_count()) return -1;
    // Any stored number other than the true value shows as false, including the number of a
    // parameter that was not set to one of the two.
    const int32_t id = parameters[index].integer_value == true_value ? true_text_id : false_text_id;
    norva_string_class text;
    if (load_text(id, text) != 0) {
        norva_log_debug() << "wizard_change_boolean_class::get_parameter_display_value"
                          << ": could not get language string.." << norva_log_eol;
        text = "XXXXX";
    }
    out = norva_wide_string_class(text);
    return 0;
}

int wizard_change_boolean_class::get_parameter_script_value(int32_t index, norva_string_class& out) {
    if (index < 0 || index >= WIZARD_PARAMETERS || index >= get_parameter_count()) return -1;
    out = parameters[index].integer_value == true_value ? true_script_text : false_script_text;
    return 0;
}

int wizard_change_boolean_class::set_parameter_by_script_value(int32_t index, const char* text) {
    if (index < 0 || index >= WIZARD_PARAMETERS || index >= get_parameter_count()) return -1;
    norva_string_class lowered(text ? text : "");
    // Only the incoming text is lowered, so the two script words given to the constructor must be
    // lower case themselves to be matched.
    lowered.to_lower();
    int32_t number = 0;
    // The words are tried first, then a number, and whatever is left becomes the false value. With
    // words "on" and "off" for 1 and 0, "ON" and "1" store 1, while "off", "7" and "abc" store 0.
    if (lowered == true_script_text)
        number = true_value;
    else if (lowered == false_script_text || !is_number(lowered.text(), &number) || number != true_value)
        number = false_value;
    parameters[index].set_integer(number);
    return 0;
}

int wizard_change_boolean_class::is_valid_script_value(int32_t index, const char* text) {
    if (index < 0 || index >= get_parameter_count()) return 0;
    norva_string_class lowered(text ? text : "");
    lowered.to_lower();
    if (lowered == true_script_text || lowered == false_script_text) return 1;
    int32_t number = 0;
    // Stricter than the setter: with values 1 and 0, "7" is refused here although setting it would
    // store the false value.
    return is_number(lowered.text(), &number) && (number == true_value || number == false_value) ? 1 : 0;
}
