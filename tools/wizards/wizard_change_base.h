// A wizard step: one action of a tool with up to five typed parameters and,
// for actions that work on images, a context. The base converts parameters
// between script text, display text and stored value, writes the step's
// script line and applies the step to each gathered context record under
// the user's rights; the enumerated, boolean and string families sit
// between it and most concrete steps. Each concrete step class has one
// class-wide action id, its index in the master's registry (-1 before).
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/norva_wide_string.h"
#include "tools/wizards/wizard_object_lists.h"
#include "tools/wizards/wizard_script_details.h"

// One value of a parameter's list of choices.
class wizard_parameter_value_item : public norva_refable_class {
public:
    wizard_parameter_value_item(int32_t item_value, const norva_wide_string_class& display, const char* script)
        : value(item_value), display_text(display), script_text(script ? script : "") {}

    int32_t value;
    norva_wide_string_class display_text;
    norva_string_class script_text;
};
typedef norva_ref_ptr<wizard_parameter_value_item> wizard_parameter_value_item_ref;
typedef std::vector<wizard_parameter_value_item_ref> wizard_parameter_value_list;

class wizard_change_base_class : public norva_refable_class {
public:
    wizard_change_base_class() = default;
    virtual ~wizard_change_base_class() = default;
    wizard_change_base_class(const wizard_change_base_class&) = delete;
    wizard_change_base_class& operator=(const wizard_change_base_class&) = delete;

    // The details' count; 0 without details.
    virtual int get_parameter_count();
    // 0 with the parameter's name, or its index as text when the name
    // cannot be loaded; -1 without details.
    virtual int get_parameter_name(int32_t index, norva_wide_string_class& out);
    // 1 when the text is a valid value of the parameter, else 0.
    virtual int is_valid_script_value(int32_t index, const char* text);
    // 1 integer, 3 real, 4 string; 1 outside 0 to 4; -1 without details.
    virtual int get_parameter_type(int32_t index);
    virtual int get_parameter_display_value(int32_t index, norva_wide_string_class& out);
    virtual int get_parameter_script_value(int32_t index, norva_string_class& out);
    virtual int set_parameter_by_script_value(int32_t index, const char* text);
    // The parameter's choices; an empty list means the value is free.
    virtual int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out);
    virtual int get_action_display_name(norva_wide_string_class& out);
    virtual int32_t get_action_id() const = 0;
    virtual void set_action_id(int32_t id) = 0;
    // The step's own work on one context record (null for an action
    // without a context): 0, or non-zero for a failure.
    virtual int specific_apply(wizard_object_lists_ref context) = 0;

    // The names the tools of other subsystems use for the action id.
    int32_t get_action_index() const { return get_action_id(); }
    void set_action_index(int32_t id) { set_action_id(id); }

    // 1 when the details allow the context, 0 when not, -1 without details.
    int allowed_in_context(int32_t context);
    int set_context_parameters(const wizard_context_parameters& parameters);
    const wizard_context_parameters& get_context_parameters() const { return context_parameters; }
    int set_context_handles(const wizard_object_lists_list& handles);
    const wizard_object_lists_list& get_context_handles() const { return context_handles; }
    // 0 with the details of the step's action, non-zero when the action is
    // not registered (out unchanged).
    int get_script_details(wizard_script_details_ref& out) const;

    // The line the recorder stores: "wizard <action> { <context> } "<value>"...;".
    int get_script_line(norva_string_class& out);
    // Applies the step to each context record the user may change: 0 when
    // every application succeeded, -1 otherwise.
    int apply();

    // Helpers of the concrete steps' lists of choices.
    static int add_parameter_value(const norva_wide_string_class& display, const char* script, int32_t value,
                                   wizard_parameter_value_list& list);
    static int add_plain_parameter_value(const char* text, int32_t value, wizard_parameter_value_list& list);
    static int internal_add(int32_t text_id, const char* script, int32_t value, wizard_parameter_value_list& list);
    // 0 with the first choice of that value, -1 when none.
    int find_parameter_value_item(int32_t index, int32_t value, wizard_parameter_value_item_ref& out);

    wizard_parameter_value parameters[WIZARD_PARAMETERS];

protected:
    // Logs the missing details under the caller's name.
    bool details_or_log(const char* name, wizard_script_details_ref& out) const;

    wizard_context_parameters context_parameters;
    wizard_object_lists_list context_handles;
};
typedef norva_ref_ptr<wizard_change_base_class> wizard_change_ref;

// Steps whose parameters are chosen from lists of named values.
class wizard_change_enumerated_class : public wizard_change_base_class {
public:
    int is_valid_script_value(int32_t index, const char* text) override;
    int get_parameter_display_value(int32_t index, norva_wide_string_class& out) override;
    int get_parameter_script_value(int32_t index, norva_string_class& out) override;
    int set_parameter_by_script_value(int32_t index, const char* text) override;
};

// The name the tools' steps with a list of states know the family by.
typedef wizard_change_enumerated_class wizard_change_state_class;

// Steps whose five parameters are free texts.
class wizard_change_string_class : public wizard_change_base_class {
public:
    int get_parameter_count() override { return WIZARD_PARAMETERS; }
    int get_parameter_type(int32_t) override { return PARAMETER_STRING; }
    int set_parameter_by_script_value(int32_t index, const char* text) override;
};

// Steps whose parameters each take one of two named values.
class wizard_change_boolean_class : public wizard_change_base_class {
public:
    wizard_change_boolean_class(int32_t true_id, int32_t false_id, int32_t true_number, int32_t false_number,
                                const char* true_script, const char* false_script)
        : true_text_id(true_id),
          false_text_id(false_id),
          true_value(true_number),
          false_value(false_number),
          true_script_text(true_script ? true_script : ""),
          false_script_text(false_script ? false_script : "") {}

    int is_valid_script_value(int32_t index, const char* text) override;
    int get_parameter_display_value(int32_t index, norva_wide_string_class& out) override;
    int get_parameter_script_value(int32_t index, norva_string_class& out) override;
    int set_parameter_by_script_value(int32_t index, const char* text) override;
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;

private:
    int32_t true_text_id;
    int32_t false_text_id;
    int32_t true_value;
    int32_t false_value;
    norva_string_class true_script_text;
    norva_string_class false_script_text;
};

// The class-wide action id of a concrete step class:
//   class invert_wizard_class : public wizard_step<invert_wizard_class> {...};
template <class Step, class Base = wizard_change_base_class>
class wizard_step : public Base {
public:
    using Base::Base;
    int32_t get_action_id() const override { return action_id; }
    void set_action_id(int32_t id) override { action_id = id; }
    static inline int32_t action_id = -1;
};

// A text as a script word: a backslash before each blank, "$", "{", "[",
// "]", "}", backslash and double quote, the whole between double quotes.
void wizard_append_script_word(norva_string_class& line, const char* text);
