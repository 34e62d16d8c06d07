// The "save" wizard step: up to seven kinds of change, each slot a kind's
// number or 0. Replayed, it saves those kinds of each study of its context
// without a prompt, through the save mode's automate_save. Only kinds with a
// script text take part (hidden images, markup, tab stops, summary series,
// image order, window level, geometry); the steps a save records never
// hold another.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/wizards/wizard_change_base.h"

enum { SAVE_WIZARD_SLOTS = 7 };

class save_wizard_class : public wizard_step<save_wizard_class> {
public:
    // The first seven kinds fill the slots in order.
    explicit save_wizard_class(const std::vector<int32_t>& kinds = {});

    int get_parameter_count() override { return SAVE_WIZARD_SLOTS; }
    int is_valid_script_value(int32_t index, const char* text) override;
    int get_parameter_type(int32_t) override { return PARAMETER_STRING; }
    int get_parameter_display_value(int32_t index, norva_wide_string_class& out) override;
    int get_parameter_script_value(int32_t index, norva_string_class& out) override;
    int set_parameter_by_script_value(int32_t index, const char* text) override;
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;
    int specific_apply(wizard_object_lists_ref context) override;

    // The non-zero slots in slot order.
    std::vector<int32_t> kinds() const;

    int32_t slots[SAVE_WIZARD_SLOTS] = {};
};

// The kinds a recorded save keeps: those with a script text, in the order
// given, at most seven.
std::vector<int32_t> save_wizard_recordable(const std::vector<int32_t>& saved);
// The script text of a kind; null for a kind without one.
const char* save_wizard_script_text(int32_t kind);

wizard_change_ref create_save_wizard_step();
// The action "save" with the wizard master (once): 0, or -1.
int register_save_wizard_action();
