// The shared types: the context table with its texts from the language
// library, an action's details with their neutral answers out of range, and
// the parameter values.
#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tools/wizards/wizard_script_details.h"

namespace {

// Checks the shared wizard types on their own, without a database or an interpreter. The context
// table and the action details are asked with valid and invalid indexes, and the invalid ones must
// give a neutral answer instead of failing. The parameter values and the number readers are
// checked for what they leave untouched and where they stop or saturate.
TEST(ContextTable, CountsTextIdsAndNames) {
    rq_log_capture cap;
    EXPECT_EQ(context_lookup_table::parameter_count(CONTEXT_IMAGE_IN_SERIES_IN_STUDY), 3);
    // Valid contexts are 0 to 12, so 13 is the first one past the end.
    EXPECT_EQ(context_lookup_table::parameter_count(13), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "context_lookup_table::parameter_count: invalid context number: 13"));
    // Parameters count from 0: context 9 has its study at index 1, and index 2 is already out of
    // range, which gives 0 and a debug line.
    EXPECT_EQ(context_lookup_table::parameter_lr_id(1, CONTEXT_NTH_IN_STUDY), CONTEXT_PARAMETER_STUDY);
    EXPECT_EQ(context_lookup_table::parameter_lr_id(2, CONTEXT_NTH_IN_STUDY), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', ": invalid context parameter, context=9, parameter=2"));
    EXPECT_EQ(context_lookup_table::parameter_lr_id(0, -1), 0);
    const char* names[WIZARD_CONTEXTS] = {"Clicked Image",
                                          "Clicked Series",
                                          "Every Nth Image in Clicked Series",
                                          "Every Nth Image in Clicked Study",
                                          "Clicked Study",
                                          "All Visible Studies",
                                          "Image in Series in Study",
                                          "Series in Study",
                                          "Every Nth Image in Series",
                                          "Every Nth Image in Study",
                                          "Study",
                                          "Every Nth Image in All Studies",
                                          "All studies"};
    for (int c = 0; c < WIZARD_CONTEXTS; ++c)
        EXPECT_EQ(std::string(context_lookup_table::name(c).c_str()), names[c]) << c;
    EXPECT_EQ(std::string(context_lookup_table::name(-1).c_str()), "XXXXX");
    int every_nth = 0;
    // Each answer of 0 or 1 is shifted to the bit of its context, so one sum shows exactly which
    // contexts are set: 4 + 8 + 256 + 512 + 2048 = 2828.
    for (int c = 0; c < WIZARD_CONTEXTS; ++c) every_nth += context_lookup_table::is_every_nth(c) << c;
    EXPECT_EQ(every_nth, (1 << 2) | (1 << 3) | (1 << 8) | (1 << 9) | (1 << 11));
}

TEST(ScriptDetails, NeutralAnswersOutOfRange) {
    wizard_script_details_class d("window_level", 1287, 2, 1, 7, ACTION_STATE_STUDY_AS_SERIES, 0, 3, 1);
    // A type not set yet reads 0, while an index past the slots answers PARAMETER_INTEGER.
    EXPECT_EQ(d.get_parameter_type(0), 0);
    EXPECT_EQ(d.get_parameter_type(7), PARAMETER_INTEGER);
    EXPECT_EQ(d.get_parameter_name_id(-1), 0);
    EXPECT_EQ(d.is_context_allowed(13), 0);
    EXPECT_EQ(d.is_context_allowed(-1), 0);
    EXPECT_EQ(d.get_parameter_count(), 2);
    EXPECT_EQ(d.get_redisplay_level(), 3);
    EXPECT_EQ(d.get_action_state_flags(), ACTION_STATE_STUDY_AS_SERIES);
    EXPECT_EQ(d.mode_number, 7);
    // Allows the first six contexts, the clicked and visible ones; the remaining entries are zero.
    int32_t clicked_only[WIZARD_CONTEXTS] = {1, 1, 1, 1, 1, 1};
    d.set_allowed_contexts(clicked_only);
    EXPECT_EQ(d.requires_widget_handles(), 1);
    clicked_only[CONTEXT_STUDY] = 1;
    d.set_allowed_contexts(clicked_only);
    // One allowed context outside those six is enough for the action to do without widget handles.
    EXPECT_EQ(d.requires_widget_handles(), 0);
    // An action that uses no context needs no handles either, and a count of -1 is returned as
    // given.
    wizard_script_details_class no_context("print", 449, -1, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(no_context.requires_widget_handles(), 0);
    EXPECT_EQ(no_context.get_parameter_count(), -1);
}

TEST(ParameterValue, SettersLeaveTheOtherValues) {
    wizard_parameter_value v;
    norva_string_class text;
    v.get_string(text);
    EXPECT_EQ(v.kind, PARAMETER_UNSET);
    EXPECT_EQ(text.str(), "0");
    v.set_real(2.5f);
    float real = 0;
    v.get_real(real);
    v.get_string(text);
    EXPECT_EQ(v.kind, PARAMETER_REAL);
    EXPECT_EQ(real, 2.5f);
    // The text has its own storage: setting a real changes the kind but does not turn 2.5 into
    // text.
    EXPECT_EQ(text.str(), "0");
    v.set_integer(-4);
    v.get_real(real);
    // The real outlives set_integer, and get_real hands it out whatever the current kind is.
    EXPECT_EQ(real, 2.5f);
    EXPECT_EQ(v.integer_value, -4);

    wizard_context_parameters a(CONTEXT_SERIES_IN_STUDY, 1, 2, 3);
    wizard_context_parameters b(a);
    EXPECT_EQ(b.ref_count(), 0);
    // Packs the four copied fields into one number: context 7, study 1, series 2, image 3 give
    // 7123.
    EXPECT_EQ(b.context_number * 1000 + b.study_number * 100 + b.series_number * 10 + b.image_value, 7123);
    EXPECT_EQ(wizard_context_parameters().context_number, CONTEXT_NONE);
}

// Reading stops at the first character that does not fit, so "-7abc" gives -7, and leading space
// is not skipped. Values outside 32 bits are clamped: 4294967296 gives INT32_MAX where wrapping
// would give 0.
TEST(ScriptNumbers, LeadingIntegersSaturateAndRealsUseTheCLocale) {
    struct row {
        const char* text;
        int found;
        int32_t value;
    } rows[] = {{"42", 1, 42},     {"-7abc", 1, -7},          {"+3", 1, 3},        {"abc", 0, 0},
                {" 5", 0, 0},      {"-", 0, 0},               {"4294967296", 1, INT32_MAX},
                {"-2147483648", 1, INT32_MIN}, {"-2147483649", 1, INT32_MIN}, {"", 0, 0}};
    for (const row& r : rows) {
        // Starting from 99 shows that the value is set to 0 even when no number is found.
        int32_t v = 99;
        EXPECT_EQ(wizard_leading_integer(r.text, &v), r.found) << r.text;
        EXPECT_EQ(v, r.value) << r.text;
    }
    EXPECT_EQ(wizard_read_real("2.5e1x"), 25.0f);
    EXPECT_EQ(wizard_real_text(0.1f).str(), "0.1");
    // Six significant digits are kept, so 123456789 comes back rounded and in exponent form.
    EXPECT_EQ(wizard_real_text(123456789.0f).str(), "1.23457e+08");
}

}  // namespace
