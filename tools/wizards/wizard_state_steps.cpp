/*
 * Implements the wizard steps that change display state: state values, screen formats, scope,
 * study mode and series mode. Each step stores integers in its parameters, and its value list ties
 * those integers to script words and display texts, mostly from the constant tables at the top.
 * Applying a step fetches the image controller and passes the integers to one of its automate
 * calls, and steps with a screen parameter go through for_screens to reach one screen or all of
 * them. The display texts are cached and rebuilt when the language changes.
 */
#include "tools/wizards/wizard_state_steps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/norva_list.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/layout/screen_format.h"
#include "shell/seam/string_table.h"
#include "tools/wizards/wizard_display.h"

namespace {

// One choice of a parameter: the number stored in the step, the word written in scripts, and the
// id of the text shown to the user. Script words stay the same in every language; only the shown
// text varies.
struct named_value {
    int32_t value;
    const char* script;
    int32_t text_id;
};

const named_value k_identifiers[] = {
    {WIZARD_STATE_DEMOGRAPHICS, "demographics", 1522}, {WIZARD_STATE_REP_INTERP, "rep_interp", 1561},
    {WIZARD_STATE_NAVIGATION, "navigation", 2672},     {WIZARD_STATE_PIXEL_VALUE, "pixel_value", 2682},
    {WIZARD_STATE_IMPLANTS, "implants", 3612},         {WIZARD_STATE_MARKUP, "markup", 1531},
    {WIZARD_STATE_VIRTUAL_SCREEN, "virtual_screen", 1937},
};
const named_value k_screen_identifiers[] = {{WIZARD_STATE_VIRTUAL_SCREEN, "virtual_screen", 1937},
                                            {WIZARD_STATE_MARKUP, "markup", 1531},
                                            {WIZARD_STATE_DEMOGRAPHICS, "demographics", 1522}};
// A number has meaning only within its own table: "all" is 0 here for screens but 1 among the
// markup values.
const named_value k_all_screens[] = {{0, "all", 22}};
const named_value k_markup_values[] = {{0, "none", 389}, {1, "all", 22}, {2, "user", 684}};
const named_value k_navigation_values[] = {{0, "page", 1983}, {1, "image", 1282}, {2, "tab", 1984}};
const named_value k_boolean_values[] = {{0, "false", 757}, {1, "true", 758}};
const named_value k_scopes[] = {{0, "image", 1282}, {1, "series", 568}, {2, "study", 1280}};
const named_value k_study_modes[] = {{0, "one_screen", 4704}, {1, "two_screens", 4705}, {2, "all_screens", 4706}};

// A table's items are made once per language: each display text is a
// language string, and every conversion of a script value asks for the list.
template <size_t N>
int add_all(const named_value (&table)[N], wizard_parameter_value_list& out) {
    struct made {
        norva_string_class language;
        wizard_parameter_value_list items;
    };
    // Each table size instantiates the template separately and so has its own map. Tables of equal
    // size, such as the markup and navigation values, share one and are told apart by their
    // address, so a table must have static lifetime.
    static std::map<const named_value*, made>* cache = new std::map<const named_value*, made>;
    made& entry = (*cache)[table];
    const norva_string_class& language = get_string_table().language();
    // An empty list means the table was not made yet; a different language means the texts in it
    // are out of date. Both cases rebuild the items from the table.
    if (entry.items.empty() || std::strcmp(entry.language.text(), language.text()) != 0) {
        entry.items.clear();
        for (const named_value& row : table)
            wizard_change_base_class::internal_add(row.text_id, row.script, row.value, entry.items);
        entry.language = language;
    }
    out.insert(out.end(), entry.items.begin(), entry.items.end());
    return 0;
}

// The caller passes its own name so that the log line shows which step failed. The result is null
// when there is no controller, and callers must test it.
image_controller_class* controller_or_log(const char* name) {
    image_controller_class* controller = the_image_controller();
    if (!controller) norva_log_error() << name << ": no image controller" << norva_log_eol;
    return controller;
}

int32_t screen_count() {
    const wizard_display_hooks& hooks = get_wizard_display_hooks();
    // Without the monitor hook the station counts as having one screen.
    return hooks.get_number_of_monitors ? hooks.get_number_of_monitors() : 1;
}

// Screen value 0 every screen, else the one screen s - 1 (a negative
// result is screen 0).
template <class Apply>
int for_screens(int32_t screen_value, Apply apply) {
    if (screen_value == 0) {
        int result = 0;
        for (int32_t s = 0; s < screen_count(); ++s)
            if (apply(s) != 0) result = -1;
        return result;
    }
    return apply(std::max<int32_t>(screen_value - 1, 0));
}

}  // namespace

// The meaning of a state's value depends on its identifier: value 2 is "user" for markup and "tab"
// for navigation. Any other identifier is a plain false or true.
int wizard_state_values(int32_t identifier, wizard_parameter_value_list& out) {
    if (identifier == WIZARD_STATE_MARKUP) return add_all(k_markup_values, out);
    if (identifier == WIZARD_STATE_NAVIGATION) return add_all(k_navigation_values, out);
    return add_all(k_boolean_values, out);
}

int wizard_screen_values(wizard_parameter_value_list& out) {
    add_all(k_all_screens, out);
    // Script screens count from 1 because 0 is taken by "all". With two monitors the list is "all"
    // 0, "1" 1 and "2" 2; for_screens turns the numbers back into indexes from 0.
    for (int32_t s = 1; s <= screen_count(); ++s) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", s);
        wizard_change_base_class::add_plain_parameter_value(text, s, out);
    }
    return 0;
}

// --- set_state ---------------------------------------------------------------------------------------

set_state_wizard_class::set_state_wizard_class() {
    parameters[0].set_integer(0);
    parameters[1].set_integer(0);
    // The third parameter has no value list and plays no part in specific_apply or is_same_change.
    parameters[2].set_integer(-1);
}

int set_state_wizard_class::get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) {
    if (index == 0) return add_all(k_identifiers, out);
    // The choices depend on the identifier in parameter 0, so that one must be set before a script
    // value for parameter 1 is converted.
    if (index == 1) return wizard_state_values(parameters[0].integer_value, out);
    return -1;
}

int set_state_wizard_class::specific_apply(wizard_object_lists_ref) {
    static const char name[] = "set_state_wizard_class::specific_apply";
    image_controller_class* controller = controller_or_log(name);
    if (!controller) return -1;
    return controller->automate_set_state(parameters[0].integer_value, parameters[1].integer_value);
}

// Two changes are the same when the action, the identifier and the value agree, compared as script
// text. Comparing the action first ensures that the parameters mean the same thing on both sides.
// A parameter that cannot be written as script text counts as different.
int set_state_wizard_class::is_same_change(wizard_change_base_class* other) {
    if (!other || other->get_action_id() != get_action_id()) return 0;
    for (int32_t i = 0; i < 2; ++i) {
        norva_string_class mine, theirs;
        if (get_parameter_script_value(i, mine) != 0 || other->get_parameter_script_value(i, theirs) != 0 ||
            !(mine == theirs))
            return 0;
    }
    return 1;
}

// --- set_state_screen --------------------------------------------------------------------------------

set_state_screen_wizard_class::set_state_screen_wizard_class() {
    for (int32_t i = 0; i < 3; ++i) parameters[i].set_integer(0);
}

int set_state_screen_wizard_class::get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) {
    if (index == 0) return add_all(k_screen_identifiers, out);
    // As in set_state, parameter 0 must be set before this one, because it selects the list.
    if (index == 1) return wizard_state_values(parameters[0].integer_value, out);
    if (index == 2) return wizard_screen_values(out);
    return -1;
}

int set_state_screen_wizard_class::specific_apply(wizard_object_lists_ref) {
    static const char name[] = "set_state_screen_wizard_class::specific_apply";
    image_controller_class* controller = controller_or_log(name);
    if (!controller) return -1;
    const int32_t key = parameters[0].integer_value, value = parameters[1].integer_value;
    return for_screens(parameters[2].integer_value,
                       [&](int32_t screen) { return controller->automate_set_state_on_screen(key, value, screen); });
}

// --- set_screen_format -------------------------------------------------------------------------------

set_screen_format_wizard_class::set_screen_format_wizard_class() {
    parameters[0].set_integer(0);
    parameters[1].set_integer(0);
}

// The user sees the format's description, while scripts carry its name and the step stores its
// index. When the formats cannot be read, the error is logged and the list is left without
// additions.
int set_screen_format_wizard_class::get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) {
    static const char name[] = "set_screen_format_wizard_class::get_parameter_values_list";
    if (index == 1) return wizard_screen_values(out);
    if (index != 0) return -1;
    screen_format_class* formats = station_screen_formats();
    norva_list_class list;
    if (!formats || formats->get_screen_format_list(list) != 0) {
        norva_log_error() << name << ": could not get screen format list" << norva_log_eol;
        return 0;
    }
    norva_iterator_class it(list);
    while (it.next()) {
        // The entry is borrowed from the list, so everything needed from it is read before the
        // list is cleared after the loop.
        const screen_format_entry* entry = norva_ref_list_element<screen_format_entry>(it.node());
        norva_string_class description;
        formats->get_screen_format_description(0, entry->format_index, description);
        add_parameter_value(norva_wide_string_class(description), entry->format_name.text(), entry->format_index,
                            out);
    }
    norva_ref_list_clear<screen_format_entry>(list);
    return 0;
}

// A format name is checked against the station's formats directly, without building the whole
// value list. The screen parameter goes through the base class.
int set_screen_format_wizard_class::is_valid_script_value(int32_t index, const char* text) {
    if (index != 0) return wizard_change_enumerated_class::is_valid_script_value(index, text);
    int32_t format = 0;
    screen_format_class* formats = station_screen_formats();
    return formats && formats->find_format_by_name(text, format) == 0 ? 1 : 0;
}

int set_screen_format_wizard_class::set_parameter_by_script_value(int32_t index, const char* text) {
    static const char name[] = "set_screen_format_wizard_class::set_parameter_by_script_value";
    if (index != 0) return wizard_change_enumerated_class::set_parameter_by_script_value(index, text);
    int32_t format = 0;
    screen_format_class* formats = station_screen_formats();
    // On failure the parameter keeps its earlier format, and the caller learns of it from the -1.
    if (!formats || formats->find_format_by_name(text, format) != 0) {
        norva_log_error() << name << ": Could not get screen format index from the format string. "
                          << " format string=" << (text ? text : "") << norva_log_eol;
        return -1;
    }
    parameters[0].set_integer(format);
    return 0;
}

int set_screen_format_wizard_class::specific_apply(wizard_object_lists_ref) {
    static const char name[] = "set_screen_format_wizard_class::specific_apply";
    image_controller_class* controller = controller_or_log(name);
    if (!controller) return -1;
    const int32_t format = parameters[0].integer_value;
    return for_screens(parameters[1].integer_value,
                       [&](int32_t screen) { return controller->automate_view_format(format, screen); });
}

// --- set_scope ---------------------------------------------------------------------------------------

set_scope_wizard_class::set_scope_wizard_class() { parameters[0].set_integer(0); }

int set_scope_wizard_class::get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) {
    return index == 0 ? add_all(k_scopes, out) : -1;
}

int set_scope_wizard_class::specific_apply(wizard_object_lists_ref) {
    static const char name[] = "set_scope_wizard_class::specific_apply";
    const int32_t scope = parameters[0].integer_value;
    // Only the three scopes of k_scopes, 0 to 2, reach the controller. The check comes first, so a
    // bad scope is logged even when there is no controller.
    if (scope < 0 || scope > 2) {
        norva_log_error() << name << ": no scope " << scope << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = controller_or_log(name);
    return controller ? controller->automate_set_scope(scope) : -1;
}

// --- set_study_mode and set_series_mode --------------------------------------------------------------

set_study_mode_wizard_class::set_study_mode_wizard_class() { parameters[0].set_integer(0); }

int set_study_mode_wizard_class::get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) {
    return index == 0 ? add_all(k_study_modes, out) : -1;
}

int set_study_mode_wizard_class::specific_apply(wizard_object_lists_ref) {
    static const char name[] = "set_study_mode_wizard_class::specific_apply";
    image_controller_class* controller = controller_or_log(name);
    // The controller's own result becomes the result of the step, and -1 stands for no controller.
    return controller ? controller->automate_study_mode(parameters[0].integer_value) : -1;
}

set_series_mode_wizard_class::set_series_mode_wizard_class() {
    parameters[0].set_integer(0);
    parameters[1].set_integer(0);
}

int set_series_mode_wizard_class::get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) {
    if (index == 0) {
        // These two choices are given as plain text, with no text id, so they read the same in
        // every language.
        add_plain_parameter_value("AB", 0, out);
        return add_plain_parameter_value("AA", 1, out);
    }
    return index == 1 ? wizard_screen_values(out) : -1;
}

int set_series_mode_wizard_class::specific_apply(wizard_object_lists_ref) {
    static const char name[] = "set_series_mode_wizard_class::specific_apply";
    image_controller_class* controller = controller_or_log(name);
    if (!controller) return -1;
    const int32_t mode = parameters[0].integer_value;
    return for_screens(parameters[1].integer_value,
                       [&](int32_t screen) { return controller->automate_series_mode(screen, mode); });
}
