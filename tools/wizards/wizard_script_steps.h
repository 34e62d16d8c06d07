// The general steps that reach beyond the display: one of the user's script
// buttons, run by the station's other programs through the signal
// "SCRIPT_BUTTON", and another stored wizard run inside this one (never one
// already running in the chain).
#pragma once
#include <cstdint>

#include "base/norva_string.h"
#include "tools/wizards/wizard_change_base.h"

class select_script_wizard_class : public wizard_step<select_script_wizard_class> {
public:
    explicit select_script_wizard_class(const char* button_name = "");
    // The user's buttons in name order, values from 0, kept per user; a
    // failed query is asked again.
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;
    // 1237 to 1239 (patient id, study UID, accession number), then the
    // signal to this station's programs.
    int specific_apply(wizard_object_lists_ref context) override;
    // The process-wide button cache is emptied.
    static void forget_cached_buttons();
};

class wizard_wizard_class : public wizard_step<wizard_wizard_class, wizard_change_enumerated_class> {
public:
    explicit wizard_wizard_class(int32_t wizard_number = 0);
    // The stored wizards by name or number; a name that names none is kept
    // and offered back (number 0: runs nothing).
    int is_valid_script_value(int32_t index, const char* text) override;
    int set_parameter_by_script_value(int32_t index, const char* text) override;
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;
    int specific_apply(wizard_object_lists_ref context) override;

    const norva_string_class& get_unresolved_name() const { return unresolved_name; }

private:
    norva_string_class unresolved_name;
};
