/*
 * Describes registered wizard actions, answers questions about the thirteen contexts, and converts
 * numbers from and to script text. An action description gets its scalar fields from the
 * constructor and its arrays from the three setters, and the range-checked getters then read those
 * arrays. The context lookups share one constant table indexed by context number, where a bad
 * number yields a fallback and not an out-of-range read. The number conversions do not depend on
 * the user's locale, so a script reads the same on every station.
 */
#include "tools/wizards/wizard_script_details.h"

#include <charconv>
#include <cstdlib>
#include <locale.h>

#include "base/norva_log.h"
#include "shell/seam/string_table.h"

// The three arrays start as zeros and wait for their setters. Until set_allowed_contexts runs no
// context is allowed, so an action that uses a context reports that it requires widget handles. A
// null action name is stored as an empty string.
wizard_script_details_class::wizard_script_details_class(const char* action_name, int32_t text, int16_t parameters,
                                                         int16_t context_used, int32_t mode, int16_t state_flags,
                                                         int16_t reserved_value, int16_t redisplay, int16_t listed_flag)
    : name(action_name ? action_name : ""),
      text_id(text),
      mode_number(mode),
      reserved(reserved_value),
      parameter_count(parameters),
      uses_context(context_used),
      action_state_flags(state_flags),
      redisplay_level(redisplay),
      listed(listed_flag) {}

int wizard_script_details_class::set_parameter_name_ids(const int32_t ids[WIZARD_PARAMETERS]) {
    for (int i = 0; i < WIZARD_PARAMETERS; ++i) parameter_name_ids[i] = ids[i];
    return 0;
}

int wizard_script_details_class::set_parameter_types(const int32_t types[WIZARD_PARAMETERS]) {
    for (int i = 0; i < WIZARD_PARAMETERS; ++i) parameter_types[i] = static_cast<int16_t>(types[i]);
    return 0;
}

int wizard_script_details_class::set_allowed_contexts(const int32_t flags[WIZARD_CONTEXTS]) {
    for (int i = 0; i < WIZARD_CONTEXTS; ++i) allowed_contexts[i] = static_cast<int16_t>(flags[i]);
    return 0;
}

int32_t wizard_script_details_class::get_parameter_name_id(int32_t index) const {
    return index >= 0 && index < WIZARD_PARAMETERS ? parameter_name_ids[index] : 0;
}

int wizard_script_details_class::get_parameter_type(int32_t index) const {
    return index >= 0 && index < WIZARD_PARAMETERS ? parameter_types[index] : static_cast<int>(PARAMETER_INTEGER);
}

int wizard_script_details_class::is_context_allowed(int32_t context) const {
    return context >= 0 && context < WIZARD_CONTEXTS ? allowed_contexts[context] : 0;
}

int wizard_script_details_class::requires_widget_handles() const {
    if (!uses_context) return 0;
    // One allowed context from 6 upward is enough to answer 0. An action allowing contexts 1 and
    // 10 gives 0; one allowing only 1 and 5 gives 1.
    for (int c = CONTEXT_IMAGE_IN_SERIES_IN_STUDY; c < WIZARD_CONTEXTS; ++c)
        if (allowed_contexts[c]) return 0;
    return 1;
}

namespace {

struct context_row {
    int32_t name_id;
    int parameters;
    int32_t parameter_ids[3];
};

// The row position is the context number, so rows must stay in the order of wizard_context_number.
// The count in each row must match the ids listed after it, since parameter_lr_id uses it as its
// bound.
const context_row k_contexts[WIZARD_CONTEXTS] = {
    {3545, 0, {}},
    {3546, 0, {}},
    {3547, 1, {CONTEXT_PARAMETER_IMAGE}},
    {3548, 1, {CONTEXT_PARAMETER_IMAGE}},
    {3549, 0, {}},
    {3550, 0, {}},
    {3551, 3, {CONTEXT_PARAMETER_IMAGE, CONTEXT_PARAMETER_SERIES, CONTEXT_PARAMETER_STUDY}},
    {3552, 2, {CONTEXT_PARAMETER_SERIES, CONTEXT_PARAMETER_STUDY}},
    {3553, 3, {CONTEXT_PARAMETER_IMAGE, CONTEXT_PARAMETER_SERIES, CONTEXT_PARAMETER_STUDY}},
    {3554, 2, {CONTEXT_PARAMETER_IMAGE, CONTEXT_PARAMETER_STUDY}},
    {1280, 1, {CONTEXT_PARAMETER_STUDY}},
    {3555, 1, {CONTEXT_PARAMETER_IMAGE}},
    {2244, 0, {}},
};

bool valid_context(const char* name, int32_t context) {
    if (context >= 0 && context < WIZARD_CONTEXTS) return true;
    norva_log_debug() << name << ": invalid context number: " << context << norva_log_eol;
    return false;
}

// Created on the first call and kept for the life of the process, so reading a number does not
// build a locale each time.
locale_t c_locale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

namespace context_lookup_table {

int parameter_count(int32_t context) {
    if (!valid_context("context_lookup_table::parameter_count", context)) return 0;
    return k_contexts[context].parameters;
}

int32_t parameter_lr_id(int32_t index, int32_t context) {
    static const char name[] = "context_lookup_table::parameter_lr_id";
    if (!valid_context(name, context)) return 0;
    // The bound is the row's own count, not the array size of 3. Context 9 has two parameters:
    // index 1 gives the study id 1280, and index 2 is refused although the array has a slot for
    // it.
    if (index < 0 || index >= k_contexts[context].parameters) {
        norva_log_debug() << name << ": invalid context parameter, context=" << context << ", parameter=" << index
                          << norva_log_eol;
        return 0;
    }
    return k_contexts[context].parameter_ids[index];
}

norva_wide_string_class name(int32_t context) {
    static const char name[] = "context_lookup_table::name";
    if (!valid_context(name, context)) return norva_wide_string_class("XXXXX");
    norva_string_class text;
    if (get_string_table().load_string(static_cast<uint32_t>(k_contexts[context].name_id), text) != 0) {
        norva_log_debug() << name << ": unable to load Language resource string" << norva_log_eol;
        return norva_wide_string_class("XXXXX");
    }
    return norva_wide_string_class(text);
}

int is_every_nth(int32_t context) {
    return context == CONTEXT_NTH_IN_CLICKED_SERIES || context == CONTEXT_NTH_IN_CLICKED_STUDY ||
                   context == CONTEXT_NTH_IN_SERIES || context == CONTEXT_NTH_IN_STUDY ||
                   context == CONTEXT_NTH_IN_ALL_STUDIES
               ? 1
               : 0;
}

}  // namespace context_lookup_table

int wizard_leading_integer(const char* text, int32_t* value) {
    *value = 0;
    if (!text) return 0;
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return 0;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Clamping in each pass keeps the 64-bit value from overflowing on a long run of digits.
        // The limit is one above INT32_MAX so that "-2147483648" still comes out exactly.
        if (v > static_cast<int64_t>(INT32_MAX) + 1) v = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) v = -v;
    // Only a positive number can still be too large here: "2147483648" becomes 2147483647.
    if (v > INT32_MAX) v = INT32_MAX;
    *value = static_cast<int32_t>(v);
    return 1;
}

float wizard_read_real(const char* text) {
    if (!text) return 0;
    return strtof_l(text, nullptr, c_locale());
}

norva_string_class wizard_real_text(float value) {
    char number[64];
    // Six significant digits, so 0.5 gives "0.5" and 1234567 gives "1.23457e+06". to_chars writes
    // no terminator, which is why one byte of the buffer is held back for it.
    auto r = std::to_chars(number, number + sizeof number - 1, value, std::chars_format::general, 6);
    *r.ptr = '\0';
    return norva_string_class(number);
}
