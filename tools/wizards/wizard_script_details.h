// The small shared types of the wizard framework: the registered
// description of an action, one typed parameter value, the recorded form of
// a context, and the table of the thirteen contexts.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/norva_wide_string.h"

enum { WIZARD_PARAMETERS = 5, WIZARD_CONTEXTS = 13 };

// Contexts 0 to 5 follow the last click; 6 to 12 name their objects by
// position in the current patient. Scripts write the number plus 1.
enum wizard_context_number : int32_t {
    CONTEXT_NONE = -1,
    CONTEXT_CLICKED_IMAGE = 0,
    CONTEXT_CLICKED_SERIES = 1,
    CONTEXT_NTH_IN_CLICKED_SERIES = 2,
    CONTEXT_NTH_IN_CLICKED_STUDY = 3,
    CONTEXT_CLICKED_STUDY = 4,
    CONTEXT_ALL_VISIBLE_STUDIES = 5,
    CONTEXT_IMAGE_IN_SERIES_IN_STUDY = 6,
    CONTEXT_SERIES_IN_STUDY = 7,
    CONTEXT_NTH_IN_SERIES = 8,
    CONTEXT_NTH_IN_STUDY = 9,
    CONTEXT_STUDY = 10,
    CONTEXT_NTH_IN_ALL_STUDIES = 11,
    CONTEXT_ALL_STUDIES = 12,
};

// The kinds of a parameter value.
enum wizard_parameter_kind : int32_t {
    PARAMETER_UNSET = 0,
    PARAMETER_INTEGER = 1,
    PARAMETER_REAL = 3,
    PARAMETER_STRING = 4,
};

// A context parameter's kind is the text id of its name.
enum wizard_context_parameter_kind : int32_t {
    CONTEXT_PARAMETER_SERIES = 568,
    CONTEXT_PARAMETER_STUDY = 1280,
    CONTEXT_PARAMETER_IMAGE = 1282,
};

// Action state flags: how a click is widened, and the action that runs
// another wizard.
enum wizard_action_state : int16_t {
    ACTION_STATE_STUDY_AS_SERIES = 1,
    ACTION_STATE_CLICKED_SERIES_ONLY = 2,
    ACTION_STATE_LINKED_IN_ALL_STUDIES = 4,
    ACTION_STATE_RUNS_WIZARD = 8,
};

class wizard_script_details_class : public norva_refable_class {
public:
    wizard_script_details_class(const char* action_name, int32_t text, int16_t parameters, int16_t context_used,
                                int32_t mode, int16_t state_flags, int16_t reserved_value, int16_t redisplay,
                                int16_t listed_flag);

    int set_parameter_name_ids(const int32_t ids[WIZARD_PARAMETERS]);
    int set_parameter_types(const int32_t types[WIZARD_PARAMETERS]);
    int set_allowed_contexts(const int32_t flags[WIZARD_CONTEXTS]);

    // -1 for a variable number.
    int get_parameter_count() const { return parameter_count; }
    int get_uses_context() const { return uses_context; }
    // 0 outside 0 to 4.
    int32_t get_parameter_name_id(int32_t index) const;
    // 1 (integer) outside 0 to 4.
    int get_parameter_type(int32_t index) const;
    // 0 outside 0 to 12.
    int is_context_allowed(int32_t context) const;
    // 1 when the action takes a context and allows none of 6 to 12: it can
    // act only on what was clicked.
    int requires_widget_handles() const;
    int get_action_state_flags() const { return action_state_flags; }
    int get_redisplay_level() const { return redisplay_level; }
    int get_listed() const { return listed; }

    norva_string_class name;
    int32_t text_id;
    int32_t mode_number;
    // Given at registration (0 in every one) and read by nothing.
    int16_t reserved;

private:
    int32_t parameter_name_ids[WIZARD_PARAMETERS] = {};
    int16_t parameter_types[WIZARD_PARAMETERS] = {};
    int16_t allowed_contexts[WIZARD_CONTEXTS] = {};
    int16_t parameter_count;
    int16_t uses_context;
    int16_t action_state_flags;
    int16_t redisplay_level;
    int16_t listed;
};
typedef norva_ref_ptr<wizard_script_details_class> wizard_script_details_ref;

class wizard_parameter_value : public norva_refable_class {
public:
    wizard_parameter_value() : string_value("0") {}

    void set_integer(int32_t value) {
        kind = PARAMETER_INTEGER;
        integer_value = value;
    }
    void set_real(float value) {
        kind = PARAMETER_REAL;
        real_value = value;
    }
    void set_string(norva_string_class value) {
        kind = PARAMETER_STRING;
        string_value = value;
    }
    void get_real(float& out) const { out = real_value; }
    void get_string(norva_string_class& out) const { out = string_value; }

    int32_t kind = PARAMETER_UNSET;
    int32_t integer_value = 0;

private:
    float real_value = 0;
    norva_string_class string_value;
};

// A context as recorded or written in a script line; numbers count from 0,
// the image value of the every-Nth contexts is the step N.
class wizard_context_parameters : public norva_refable_class {
public:
    explicit wizard_context_parameters(int32_t context = CONTEXT_NONE, int32_t study = 0, int32_t series = 0,
                                       int32_t image = 0)
        : context_number(context), study_number(study), series_number(series), image_value(image) {}
    wizard_context_parameters(const wizard_context_parameters& o)
        : norva_refable_class(),
          context_number(o.context_number),
          study_number(o.study_number),
          series_number(o.series_number),
          image_value(o.image_value) {}
    wizard_context_parameters& operator=(const wizard_context_parameters& o) {
        context_number = o.context_number;
        study_number = o.study_number;
        series_number = o.series_number;
        image_value = o.image_value;
        return *this;
    }

    int32_t context_number;
    int32_t study_number;
    int32_t series_number;
    int32_t image_value;
};

// The thirteen contexts: their names and parameters by language text id.
namespace context_lookup_table {
// 0 to 3; 0 and a debug line outside 0 to 12.
int parameter_count(int32_t context);
// The text id of a parameter (CONTEXT_PARAMETER_*); 0 and a debug line for
// a bad context or index.
int32_t parameter_lr_id(int32_t index, int32_t context);
// The context's name in the user's language; "XXXXX" for a bad number or
// a text that cannot be loaded.
norva_wide_string_class name(int32_t context);
// 1 for the contexts whose image parameter is a step N.
int is_every_nth(int32_t context);
}  // namespace context_lookup_table

// The leading decimal number of a text (optional sign, then digits),
// saturated to 32 bits: 1 with the value, 0 and 0 when there is none.
int wizard_leading_integer(const char* text, int32_t* value);
// The text read as a number in the C locale (0 when it has none).
float wizard_read_real(const char* text);
// "%g" in the C locale.
norva_string_class wizard_real_text(float value);
