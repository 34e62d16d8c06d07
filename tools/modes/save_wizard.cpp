/*
 * Backs a wizard step that replays a save without its prompt. One fixed table ties a kind of
 * change to its script text and display text id, and the script, display and list methods all go
 * through it. Slots hold kind numbers, 0 for an empty one; replay gathers the non-zero ones and
 * hands that list, study by study, to the dialog of the save-with-prompt mode.
 */
#include "tools/modes/save_wizard.h"

#include <strings.h>

#include "base/norva_log.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/save_dialog.h"
#include "tools/modes/study_save_dialog.h"
#include "tools/wizards/wizard_master_base.h"

namespace {

struct slot_value {
    int32_t kind;
    const char* script;
    int32_t text_id;
};
// In the order of the values list; the empty value first.
const slot_value k_values[] = {
    {0, "", 0},
    {SAVE_KIND_HIDDEN_IMAGES, "hidden_images", 2559},
    {SAVE_KIND_MARKUP, "markup", 1856},
    {SAVE_KIND_TABSTOPS, "tabs", 2560},
    {SAVE_KIND_SUMMARY_SERIES, "summary_series", 1108},
    {SAVE_KIND_IMAGE_ORDER, "image_reorder", 2561},
    {SAVE_KIND_WINDOW_LEVEL, "window_level", 1590},
    {SAVE_KIND_GEOMETRY, "geometry", 1857},
};

// A kind of 0 finds the table's first row, so a caller that means a real kind must rule out 0
// itself, as save_wizard_script_text does. The pointer is into the static table and stays valid.
const slot_value* value_of_kind(int32_t kind) {
    for (const slot_value& v : k_values)
        if (v.kind == kind) return &v;
    return nullptr;
}

const slot_value* value_of_text(const char* text) {
    if (!text) return nullptr;
    for (const slot_value& v : k_values)
        if (strcasecmp(v.script, text) == 0) return &v;
    return nullptr;
}

bool slot_index(int32_t index) { return index >= 0 && index < SAVE_WIZARD_SLOTS; }

}  // namespace

const char* save_wizard_script_text(int32_t kind) {
    const slot_value* v = value_of_kind(kind);
    return v && kind != 0 ? v->script : nullptr;
}

std::vector<int32_t> save_wizard_recordable(const std::vector<int32_t>& saved) {
    std::vector<int32_t> out;
    // The size test keeps the first seven that have a script text; a kind without one uses up no
    // place, and duplicates stay.
    for (int32_t kind : saved)
        if (save_wizard_script_text(kind) && out.size() < SAVE_WIZARD_SLOTS) out.push_back(kind);
    return out;
}

save_wizard_class::save_wizard_class(const std::vector<int32_t>& kinds) {
    for (size_t i = 0; i < kinds.size() && i < SAVE_WIZARD_SLOTS; ++i) slots[i] = kinds[i];
}

std::vector<int32_t> save_wizard_class::kinds() const {
    std::vector<int32_t> out;
    for (int32_t kind : slots)
        if (kind != 0) out.push_back(kind);
    return out;
}

int save_wizard_class::is_valid_script_value(int32_t, const char* text) { return value_of_text(text) ? 1 : 0; }

int save_wizard_class::get_parameter_display_value(int32_t index, norva_wide_string_class& out) {
    out = norva_wide_string_class("");
    if (!slot_index(index)) return -1;
    const slot_value* v = value_of_kind(slots[index]);
    if (!v) return -1;
    // An empty slot is a success with an empty text; a kind the table lacks has already returned
    // -1.
    if (v->text_id == 0) return 0;
    wizard_parameter_value_list list;
    // A throwaway list lets internal_add build the display text the same way as for the values
    // list; the entry is then copied out.
    internal_add(v->text_id, v->script, v->kind, list);
    out = list.front()->display_text;
    return 0;
}

int save_wizard_class::get_parameter_script_value(int32_t index, norva_string_class& out) {
    if (!slot_index(index)) {
        out = "";
        return -1;
    }
    if (const slot_value* v = value_of_kind(slots[index])) out = v->script;
    return 0;
}

int save_wizard_class::set_parameter_by_script_value(int32_t index, const char* text) {
    if (!slot_index(index)) return -1;
    // Unknown text leaves the slot as it was and still returns 0; is_valid_script_value is the
    // call that tells known text from unknown.
    if (const slot_value* v = value_of_text(text)) slots[index] = v->kind;
    return 0;
}

int save_wizard_class::get_parameter_values_list(int32_t, wizard_parameter_value_list& out) {
    add_parameter_value(norva_wide_string_class(""), "", 0, out);
    // Starts at 1 because the empty row was just added by hand; it has no text id to load.
    for (size_t i = 1; i < sizeof k_values / sizeof k_values[0]; ++i)
        internal_add(k_values[i].text_id, k_values[i].script, k_values[i].kind, out);
    return 0;
}

int save_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "save_wizard_class::specific_apply";
    controller_mode_skeleton_class* dialog = nullptr;
    controller_mode_map_class* map = the_controller_mode_map().get();
    if (map) map->get_controller_mode_dialog(SAVE_WITH_PROMPT_MODE, dialog);
    // A missing map or dialog leaves the pointer null, and the cast of null is null, so one test
    // covers these cases and a dialog of another type.
    auto* save = dynamic_cast<save_dialog_class_rq7410*>(dialog);
    if (!save) {
        norva_log_error() << name << ": unable to get controller mode dialog." << norva_log_eol;
        return -1;
    }
    if (!context) return 0;
    const std::vector<int32_t> list = kinds();
    for (const study_tree_ref& study : context->studies) {
        // The first study that fails ends the replay; those before it have already been through
        // automate_save.
        if (save->automate_save(study.get(), list) != 0) {
            norva_log_error() << name << ": error doing automate." << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

wizard_change_ref create_save_wizard_step() { return wizard_change_ref(new save_wizard_class); }

int register_save_wizard_action() {
    wizard_master_base_class* master = the_wizard_master();
    if (!master || master->find_registered_action("save") >= 0) return 0;
    wizard_script_details_ref details(
        new wizard_script_details_class("save", 515, -1, 1, SAVE_WITH_PROMPT_MODE, 1, 0, 0, 1));
    const int32_t zeros[WIZARD_PARAMETERS] = {0, 0, 0, 0, 0};
    int32_t contexts[WIZARD_CONTEXTS] = {};
    contexts[CONTEXT_CLICKED_STUDY] = 1;
    details->set_parameter_name_ids(zeros);
    details->set_parameter_types(zeros);
    details->set_allowed_contexts(contexts);
    return master->register_wizard_action(create_save_wizard_step, details) != 0 ? -1 : 0;
}
