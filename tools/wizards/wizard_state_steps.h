// The general steps that change how the display shows the current patient:
// display toggles on every screen or on one, a screen's format, the tools'
// scope, and the study and series modes. Each takes its values from lists
// of named values and hands them to the image controller's automation
// forms; none works on a context. Screen values: 0 every screen, s the
// screen s - 1.
#pragma once
#include <cstdint>

#include "tools/wizards/wizard_change_base.h"

// The display toggles a step may name, in the order offered.
enum wizard_state_identifier : int32_t {
    WIZARD_STATE_DEMOGRAPHICS = 2011,
    WIZARD_STATE_REP_INTERP = 2194,
    WIZARD_STATE_NAVIGATION = 2164,
    WIZARD_STATE_PIXEL_VALUE = 2226,
    WIZARD_STATE_IMPLANTS = 2251,
    WIZARD_STATE_MARKUP = 2024,
    WIZARD_STATE_VIRTUAL_SCREEN = 2097,
};

// The values of an identifier's state: markup none/all/user, navigation
// page/image/tab, any other false/true.
int wizard_state_values(int32_t identifier, wizard_parameter_value_list& out);
// 0 "all", then one item per screen of the station numbered from 1.
int wizard_screen_values(wizard_parameter_value_list& out);

class set_state_wizard_class : public wizard_step<set_state_wizard_class, wizard_change_enumerated_class> {
public:
    set_state_wizard_class();
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;
    int specific_apply(wizard_object_lists_ref context) override;
    // 1 when the other step is of this action with the same identifier and
    // state script values, else 0.
    int is_same_change(wizard_change_base_class* other);
};

class set_state_screen_wizard_class
    : public wizard_step<set_state_screen_wizard_class, wizard_change_enumerated_class> {
public:
    set_state_screen_wizard_class();
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;
    int specific_apply(wizard_object_lists_ref context) override;
};

class set_screen_format_wizard_class
    : public wizard_step<set_screen_format_wizard_class, wizard_change_enumerated_class> {
public:
    set_screen_format_wizard_class();
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;
    // The format: a name with or without its trailing "/" characters.
    int is_valid_script_value(int32_t index, const char* text) override;
    int set_parameter_by_script_value(int32_t index, const char* text) override;
    int specific_apply(wizard_object_lists_ref context) override;
};

class set_scope_wizard_class : public wizard_step<set_scope_wizard_class, wizard_change_enumerated_class> {
public:
    set_scope_wizard_class();
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;
    // A value outside 0 to 2 sets nothing: -1.
    int specific_apply(wizard_object_lists_ref context) override;
};

class set_study_mode_wizard_class
    : public wizard_step<set_study_mode_wizard_class, wizard_change_enumerated_class> {
public:
    set_study_mode_wizard_class();
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;
    int specific_apply(wizard_object_lists_ref context) override;
};

class set_series_mode_wizard_class
    : public wizard_step<set_series_mode_wizard_class, wizard_change_enumerated_class> {
public:
    set_series_mode_wizard_class();
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;
    int specific_apply(wizard_object_lists_ref context) override;
};
