/*
 * Enrolls the wizard steps that belong to no tool with the wizard master, driven by one local
 * table. Each row holds a step's script name, text ids, parameter types and context needs, plus a
 * factory that makes a blank step; the loop turns the row into a details object and hands both to
 * the master. The master must exist before the call. Rows are registered from top to bottom, so
 * the table's order is the registration order.
 */
#include "tools/wizards/wizard_step_table.h"

#include "tools/wizards/wizard_context_steps.h"
#include "tools/wizards/wizard_master_base.h"
#include "tools/wizards/wizard_script_steps.h"
#include "tools/wizards/wizard_state_steps.h"

namespace {

struct step_row {
    const char* name;
    int32_t text_id;
    // The count is passed on unchanged, even the -1 of set_series_hanging_protocol, which has
    // neither parameter names nor types.
    int16_t count, uses_context;
    int32_t mode;
    int16_t flags, redisplay, listed;
    // A row that lists fewer entries leaves the rest of both arrays zero: set_state fills two
    // slots and the others stay 0.
    int32_t names[WIZARD_PARAMETERS];
    int32_t types[WIZARD_PARAMETERS];
    // 0 none, 1 the clicked image, series and study, 2 all thirteen.
    int contexts;
    wizard_change_factory factory;
};

}  // namespace

int register_general_wizard_actions(wizard_master_base_class* master) {
    if (!master) return -1;
    const int32_t I = PARAMETER_INTEGER, S = PARAMETER_STRING;
    const step_row rows[] = {
        {"select_script", 2234, 1, 0, 0, 0, 0, 1, {2571}, {S}, 0,
         [] { return wizard_change_ref(new select_script_wizard_class("")); }},
        {"set_state", 3537, 2, 0, 0, 0, 1, 1, {280, 609}, {I, I}, 0,
         [] { return wizard_change_ref(new set_state_wizard_class); }},
        {"set_state_screen", 3538, 3, 0, 0, 0, 1, 1, {280, 609, 3641}, {I, I, I}, 0,
         [] { return wizard_change_ref(new set_state_screen_wizard_class); }},
        {"set_screen_format", 3539, 2, 0, 0, 0, 3, 1, {829, 3641}, {I, I}, 0,
         [] { return wizard_change_ref(new set_screen_format_wizard_class); }},
        {"set_scope", 3540, 1, 0, 0, 0, 0, 1, {3564}, {I}, 0,
         [] { return wizard_change_ref(new set_scope_wizard_class); }},
        {"set_study_mode", 3542, 1, 0, 0, 0, 3, 1, {609}, {I}, 0,
         [] { return wizard_change_ref(new set_study_mode_wizard_class); }},
        {"set_series_mode", 3543, 2, 0, 0, 0, 3, 1, {609, 3641}, {I, I}, 0,
         [] { return wizard_change_ref(new set_series_mode_wizard_class); }},
        {"set_series_hanging_protocol", 3544, -1, 1, 0, 0, 2, 1, {}, {}, 1,
         [] { return wizard_change_ref(new set_series_hanging_protocol_wizard_class); }},
        {"limit_window_level", 5150, 2, 1, 1, 0, 1, 1, {1020, 1015}, {I, I}, 2,
         [] { return wizard_change_ref(new limit_window_level_wizard_class(0, 0)); }},
        {"markup", 1537, 2, 1, 1, 0, 1, 0, {}, {S, I}, 2,
         [] { return wizard_change_ref(new markup_wizard_class("", 0)); }},
        {"wizard", 891, 1, 0, 1, ACTION_STATE_RUNS_WIZARD, 0, 1, {2820}, {I}, 0,
         [] { return wizard_change_ref(new wizard_wizard_class(0)); }},
    };
    int result = 0;
    for (const step_row& row : rows) {
        wizard_script_details_ref details(new wizard_script_details_class(
            row.name, row.text_id, row.count, row.uses_context, row.mode, row.flags, 0, row.redisplay, row.listed));
        details->set_parameter_name_ids(row.names);
        details->set_parameter_types(row.types);
        // Starts at zero for each row, so a step with contexts 0, such as set_scope, allows none
        // of them.
        int32_t contexts[WIZARD_CONTEXTS] = {};
        if (row.contexts == 1)
            contexts[CONTEXT_CLICKED_IMAGE] = contexts[CONTEXT_CLICKED_SERIES] = contexts[CONTEXT_CLICKED_STUDY] = 1;
        if (row.contexts == 2)
            for (int32_t& c : contexts) c = 1;
        details->set_allowed_contexts(contexts);
        // A refused step turns the result to -1, but the loop goes on and the remaining steps are
        // still registered.
        if (master->register_wizard_action(row.factory, details) != 0) result = -1;
    }
    return result;
}
