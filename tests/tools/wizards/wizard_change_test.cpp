// The step base and its families: script lines (each split by tclsh8.6 into
// the intended words), the conversions of typed, enumerated, boolean and
// string parameters, and apply with its one gathering, access checks and
// failures that do not stop the rest.
#include "tests/tools/wizards/wizard_fixture.h"
#include "tests/tools/wizards/wizard_model.h"
#include "tests/support/require_tool.h"

namespace wizard_test {
namespace {

// A step whose first parameter is a text and second an integer.
class text_step : public wizard_step<text_step> {
public:
    // The starting values agree with the types, string and integer, that SetUp registers for
    // "markup", so an untouched step writes "" and "0".
    text_step() {
        parameters[0].set_string("");
        parameters[1].set_integer(0);
    }
    int specific_apply(wizard_object_lists_ref) override { return 0; }
};

// A step choosing its first parameter from two named values.
class scope_step : public wizard_step<scope_step, wizard_change_enumerated_class> {
public:
    // Starts on a value that is in the list below. A value outside it could not be written to a
    // script.
    scope_step() { parameters[0].set_integer(1); }
    // Each entry ties a display text id and a script word to the number that is stored: "series"
    // is 1 and "study" is 2. Other indexes leave the list empty and still return 0.
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override {
        if (index != 0) return 0;
        internal_add(568, "series", 1, out);
        internal_add(1280, "study", 2, out);
        return 0;
    }
    int specific_apply(wizard_object_lists_ref) override { return 0; }
};

class switch_step : public wizard_step<switch_step, wizard_change_boolean_class> {
public:
    // The first text id and the word "on" belong to the value 1, the second id and "off" to 0. So
    // 1 is shown as "Image" and 0 as "Series".
    switch_step() : wizard_step(1282, 568, 1, 0, "on", "off") { parameters[0].set_integer(0); }
    int specific_apply(wizard_object_lists_ref) override { return 0; }
};

// Neither types nor starting values are given here; the string family treats all of its parameters
// as text.
class free_text_step : public wizard_step<free_text_step, wizard_change_string_class> {
public:
    int specific_apply(wizard_object_lists_ref) override { return 0; }
};

// Registers the steps above under the names used in scripts. A step finds its name, its parameter
// count and its contexts through this registration, so one that is not registered can say nothing
// about itself.
class ChangeTest : public master_fixture {
protected:
    void SetUp() override {
        master_fixture::SetUp();
        // The contexts 0 to 12 are all allowed for "probe", so 13 is the first that must be
        // refused.
        std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        master_->register_wizard_action(factory_of<probe_step<0>>(), make_details("probe", 3, 1, all));
        wizard_script_details_ref text = make_details("markup", 2, 1, {CONTEXT_CLICKED_IMAGE});
        int32_t types[WIZARD_PARAMETERS] = {PARAMETER_STRING, PARAMETER_INTEGER, 0, 0, 0};
        text->set_parameter_types(types);
        // Only the first parameter has a name id. The second has 0 and is therefore shown by its
        // index, "1".
        int32_t names[WIZARD_PARAMETERS] = {1282, 0, 0, 0, 0};
        text->set_parameter_name_ids(names);
        master_->register_wizard_action(factory_of<text_step>(), text);
        // The last argument is the text id of the display name, "Set Scope". "markup" is
        // registered without one and is shown under its script name.
        master_->register_wizard_action(factory_of<scope_step>(), make_details("set_scope", 1, 0, {}, 0, 0, 1, 3540));
        master_->register_wizard_action(factory_of<switch_step>(), make_details("toggle", 1, 0));
        master_->register_wizard_action(factory_of<free_text_step>(), make_details("texts", 5, 0));
    }
    template <class Step>
    norva_ref_ptr<Step> make() {
        return norva_ref_ptr<Step>(new Step);
    }
    static std::string line(wizard_change_base_class& step) {
        norva_string_class out;
        step.get_script_line(out);
        return out.str();
    }
};

TEST_F(ChangeTest, ScriptLinesSplitIntoTheIntendedWords) {
    RQ_REQUIRE_COMMANDS("tclsh8.6");
    // want is the exact line a step writes, words what Tcl must make of it. Both are needed: a
    // line may look right and still be split or substituted differently by the interpreter.
    struct row {
        std::function<wizard_change_ref()> make;
        std::string want;
        std::vector<std::string> words;
    } rows[] = {
        {[] {
             norva_ref_ptr<scope_step> s(new scope_step);
             s->parameters[0].set_integer(1);
             return wizard_change_ref(s.get());
         },
         "wizard set_scope \"series\";", {"set_scope", "series"}},
        {[] {
             wizard_change_ref s(new probe_step<0>);
             // The context is written as its number 10, then the n of "nth" as it stands, then the
             // study counted from 1: the index 1 becomes 2, which gives { 10 3 2 }.
             s->set_context_parameters(wizard_context_parameters(CONTEXT_NTH_IN_STUDY, 1, 0, 3));
             s->parameters[0].set_integer(-7);
             s->parameters[1].set_real(2.5f);
             // Blanks and the characters Tcl acts on, brackets, braces, dollar, quote and
             // backslash, each get a backslash. Without it "[c]" would be run as a command and
             // "$e" read as a variable while the script replays.
             s->parameters[2].set_string("a b [c] {d} $e \"f\" \\g");
             return s;
         },
         "wizard probe { 10 3 2 } \"-7\" \"2.5\" \"a\\ b\\ \\[c\\]\\ \\{d\\}\\ \\$e\\ \\\"f\\\"\\ \\\\g\";",
         {"probe", " 10 3 2 ", "-7", "2.5", "a b [c] {d} $e \"f\" \\g"}},
        {[] {
             wizard_change_ref s(new probe_step<0>);
             // All three numbers are indexes here, image, series and study, so three zeros are
             // written as 1 1 1 after the context 7.
             s->set_context_parameters(wizard_context_parameters(CONTEXT_IMAGE_IN_SERIES_IN_STUDY, 0, 0, 0));
             // A small real is written with an exponent, which Tcl passes on unchanged as a word.
             s->parameters[1].set_real(1e-7f);
             return s;
         },
         "wizard probe { 7 1 1 1 } \"0\" \"1e-07\" \"\";", {"probe", " 7 1 1 1 ", "0", "1e-07", ""}},
        {[] {
             wizard_change_ref s(new probe_step<0>);
             // The n stays 5, then come series and study, each one higher than its index: 1
             // becomes 2 and 2 becomes 3.
             s->set_context_parameters(wizard_context_parameters(CONTEXT_NTH_IN_SERIES, 2, 1, 5));
             // A line break and a semicolon would end a Tcl command, but not inside quotes, so
             // they are written without a backslash.
             s->parameters[2].set_string("line\nbreak;");
             return s;
         },
         "wizard probe { 9 5 2 3 } \"0\" \"0\" \"line\nbreak;\";", {"probe", " 9 5 2 3 ", "0", "0", "line\nbreak;"}},
        // An empty text is written "" so that the line replays.
        {[] {
             wizard_change_ref s(new text_step);
             s->set_context_parameters(wizard_context_parameters(CONTEXT_CLICKED_IMAGE));
             return s;
         },
         "wizard markup { 1 } \"\" \"0\";", {"markup", " 1 ", "", "0"}},
    };
    // Stands in for the real command: it prints each of its arguments in angle brackets, so a
    // blank inside a word can be told from a blank between words.
    std::string script = "proc wizard args { foreach a $args { puts -nonewline \"<$a>\" }; puts {} }\n";
    std::string want;
    for (const row& r : rows) {
        wizard_change_ref step = r.make();
        const std::string got = line(*step);
        EXPECT_EQ(got, r.want);
        // Tcl itself confirms that quotes, braces and brackets are closed; an open one would
        // swallow the lines that follow it in a script.
        EXPECT_TRUE(Tcl_CommandComplete(got.c_str())) << got;
        script += got + "\n";
        for (const std::string& w : r.words) want += "<" + w + ">";
        want += "\n";
    }
    rq_temp_dir dir;
    rq_write_file(dir.file("lines.tcl"), script);
    std::string out;
    // All lines go through one interpreter run, in the order of the table, so the whole output is
    // compared at once.
    EXPECT_EQ(rq_run("tclsh8.6 '" + dir.file("lines.tcl") + "'", &out), 0);
    EXPECT_EQ(out, want);
}

TEST_F(ChangeTest, TypedParametersConvertAndValidate) {
    norva_ref_ptr<probe_step<0>> step(new probe_step<0>);
    // Setting converts and does not judge: "abc" is accepted and stored as 0. Whoever needs to
    // refuse such text has to ask is_valid_script_value first.
    EXPECT_EQ(step->set_parameter_by_script_value(0, "abc"), 0);
    EXPECT_EQ(step->parameters[0].integer_value, 0);
    // A number followed by other characters counts, as in "-12x", and one too large is held at the
    // end of the 32-bit range. Text that converts to 0 is valid only when it is "0" itself, which
    // is why the real "0.0" is refused. Rows without a display value lie outside the three
    // parameters and are only asked for validity.
    struct row {
        int32_t index;
        const char* text;
        int valid;
        const char* display;
    } rows[] = {
        {0, "abc", 0, "0"},        {0, "0", 1, "0"},          {0, "-12x", 1, "-12"},
        {0, "99999999999", 1, "2147483647"}, {0, "-99999999999", 1, "-2147483648"},
        {1, "2.5", 1, "2.5"},      {1, "0", 1, "0"},          {1, "0.0", 0, "0"},
        {1, "x", 0, "0"},          {2, "", 1, ""},            {2, "any text", 1, "any text"},
        {3, "1", 0, nullptr},      {-1, "1", 0, nullptr},
    };
    for (const row& r : rows) {
        EXPECT_EQ(step->is_valid_script_value(r.index, r.text), r.valid) << r.index << r.text;
        if (!r.display) continue;
        // Done for the invalid rows as well, to show that they end as 0 and do not keep the value
        // of the row before.
        step->set_parameter_by_script_value(r.index, r.text);
        norva_string_class text;
        EXPECT_EQ(step->get_parameter_script_value(r.index, text), 0);
        EXPECT_EQ(text.str(), r.display) << r.index << r.text;
    }
    EXPECT_EQ(step->get_parameter_type(2), PARAMETER_STRING);
    // An index beyond the parameters still gets a type, integer, whereas setting or showing such a
    // parameter returns -1.
    EXPECT_EQ(step->get_parameter_type(7), PARAMETER_INTEGER);
    EXPECT_EQ(step->set_parameter_by_script_value(5, "1"), -1);
    norva_wide_string_class shown;
    EXPECT_EQ(step->get_parameter_display_value(4, shown), -1);
    EXPECT_EQ(step->allowed_in_context(12), 1);
    EXPECT_EQ(step->allowed_in_context(13), 0);

    // Names and the action's name from the language library.
    norva_ref_ptr<text_step> text(new text_step);
    EXPECT_EQ(text->get_parameter_name(0, shown), 0);
    EXPECT_EQ(std::string(shown.c_str()), "Image");
    EXPECT_EQ(text->get_parameter_name(1, shown), 0);
    EXPECT_EQ(std::string(shown.c_str()), "1");
    EXPECT_EQ(text->get_action_display_name(shown), 0);
    EXPECT_EQ(std::string(shown.c_str()), "markup");
    norva_ref_ptr<scope_step> scope(new scope_step);
    EXPECT_EQ(scope->get_action_display_name(shown), 0);
    EXPECT_EQ(std::string(shown.c_str()), "Set Scope");
    // An unregistered step knows nothing.
    norva_ref_ptr<probe_step<9>> stray(new probe_step<9>);
    rq_log_capture cap;
    EXPECT_EQ(stray->get_parameter_count(), 0);
    EXPECT_EQ(stray->get_action_display_name(shown), -1);
    // The name is overwritten even though the call fails, so a caller that ignores the result
    // shows "-1" and not an older text.
    EXPECT_EQ(std::string(shown.c_str()), "-1");
    EXPECT_TRUE(rq_logged(cap, 'E', "could not get script details for this wizard action!"));
}

TEST_F(ChangeTest, EnumeratedBooleanAndStringFamilies) {
    norva_ref_ptr<scope_step> scope(new scope_step);
    // A choice may be given by its word, in upper or lower case, or by its number, but only if the
    // list has it: "2" is the study, "3" is nothing.
    for (const char* ok : {"series", "STUDY", "2", "1"}) EXPECT_EQ(scope->is_valid_script_value(0, ok), 1) << ok;
    for (const char* bad : {"3", "0", "image", ""}) EXPECT_EQ(scope->is_valid_script_value(0, bad), 0) << bad;
    EXPECT_EQ(scope->set_parameter_by_script_value(0, "Study"), 0);
    EXPECT_EQ(scope->parameters[0].integer_value, 2);
    EXPECT_EQ(scope->set_parameter_by_script_value(0, "1"), 0);
    EXPECT_EQ(scope->parameters[0].integer_value, 1);
    // Unlike the plain typed step, this family refuses text it does not find. For index 3, which
    // has no list, the same text returns 0.
    EXPECT_EQ(scope->set_parameter_by_script_value(0, "image"), -1);
    EXPECT_EQ(scope->set_parameter_by_script_value(3, "image"), 0);
    norva_wide_string_class shown;
    EXPECT_EQ(scope->get_parameter_display_value(0, shown), 0);
    EXPECT_EQ(std::string(shown.c_str()), "Series");
    // Set directly, past the check. The value 5 has no word in the list, so there is nothing to
    // write to a script and the call fails.
    scope->parameters[0].set_integer(5);
    norva_string_class text;
    EXPECT_EQ(scope->get_parameter_script_value(0, text), -1);
    wizard_parameter_value_item_ref item;
    EXPECT_EQ(scope->find_parameter_value_item(0, 2, item), 0);
    EXPECT_EQ(item->script_text.str(), "study");
    EXPECT_EQ(scope->find_parameter_value_item(0, 9, item), -1);

    norva_ref_ptr<switch_step> toggle(new switch_step);
    // Text that is neither a known word nor 0 or 1 is invalid, but setting it still returns 0 and
    // switches off.
    struct row {
        const char* text;
        int valid;
        int32_t value;
    } rows[] = {{"on", 1, 1}, {"OFF", 1, 0}, {"1", 1, 1}, {"0", 1, 0}, {"7", 0, 0}, {"maybe", 0, 0}, {"", 0, 0}};
    for (const row& r : rows) {
        // Set to 1 before each row, so that a 0 afterwards comes from the text and not from an
        // earlier row.
        toggle->parameters[0].set_integer(1);
        EXPECT_EQ(toggle->is_valid_script_value(0, r.text), r.valid) << r.text;
        EXPECT_EQ(toggle->set_parameter_by_script_value(0, r.text), 0);
        EXPECT_EQ(toggle->parameters[0].integer_value, r.value) << r.text;
    }
    EXPECT_EQ(toggle->set_parameter_by_script_value(1, "on"), -1);
    toggle->parameters[0].set_integer(1);
    EXPECT_EQ(toggle->get_parameter_script_value(0, text), 0);
    EXPECT_EQ(text.str(), "on");
    EXPECT_EQ(toggle->get_parameter_display_value(0, shown), 0);
    EXPECT_EQ(std::string(shown.c_str()), "Image");
    wizard_parameter_value_list choices;
    toggle->get_parameter_values_list(0, choices);
    ASSERT_EQ(choices.size(), 2u);
    // The list has the on value first and the off value second.
    EXPECT_EQ(std::string(choices[1]->display_text.c_str()), "Series");

    norva_ref_ptr<free_text_step> texts(new free_text_step);
    // The count comes from the registration, so index 4 is the last that can be set and 5 is
    // refused.
    EXPECT_EQ(texts->get_parameter_count(), 5);
    EXPECT_EQ(texts->get_parameter_type(3), PARAMETER_STRING);
    EXPECT_EQ(texts->set_parameter_by_script_value(4, "last one"), 0);
    EXPECT_EQ(texts->set_parameter_by_script_value(5, "none"), -1);
    EXPECT_EQ(texts->get_parameter_script_value(4, text), 0);
    EXPECT_EQ(text.str(), "last one");
}

TEST_F(ChangeTest, ApplyGathersOnceChecksEachRecordAndGoesOnAfterAFailure) {
    wizard_model model(3, 1, 2, 0);
    model.install();
    std::vector<std::string> checked;
    std::set<std::string> refused;
    // Stands in for the rights check and notes mode and study of each question, so "42:s0" means
    // mode 42 asked for the first study. Studies named in refused get 0, the others 1. The lambda
    // holds references to locals of this test.
    get_wizard_display_hooks().check_mode_access_for_study = [&](int32_t mode, study_tree_class* study) {
        const std::string name = study ? model.names[study] : "none";
        checked.push_back(std::to_string(mode) + ":" + name);
        return refused.count(name) ? 0 : 1;
    };
    master_->register_wizard_action(factory_of<probe_step<1>>(),
                                    make_details("guarded", 0, 1, {CONTEXT_ALL_STUDIES}, 42));
    norva_ref_ptr<probe_step<1>> step(new probe_step<1>);
    step->set_context_parameters(wizard_context_parameters(CONTEXT_ALL_STUDIES));
    int calls = 0;
    // on_apply is static and serves all steps of the type probe_step<1>. Its second call returns
    // 1, a failure in the middle of the three studies.
    probe_step<1>::on_apply = [&](const wizard_object_lists_ref&) { return ++calls == 2 ? 1 : 0; };
    rq_log_capture cap;
    // One failure makes the whole apply return -1, yet all three studies were tried and checked,
    // each exactly once.
    EXPECT_EQ(step->apply(), -1);
    EXPECT_EQ(applications().size(), 3u);
    EXPECT_TRUE(rq_logged(cap, 'E', ": wizard specific apply failed. wizard=guarded context=All studies"));
    EXPECT_TRUE(rq_logged(cap, 'D', "using first study for current patient: guarded"));
    EXPECT_EQ(checked, (std::vector<std::string>{"42:s0", "42:s1", "42:s2"}));

    // The records stay with the step: a later apply does not gather again.
    model.patient->remove_child(model.studies[2]);
    applications().clear();
    checked.clear();
    refused = {"s0", "s1", "s2"};
    cap.clear();
    // A refusal is not a failure: the step applies to nothing and still returns 0, so a script
    // around it would see no error.
    EXPECT_EQ(step->apply(), 0);
    EXPECT_TRUE(applications().empty());
    EXPECT_EQ(checked.size(), 3u);
    // The refused step: one line for the whole apply, naming mode and step.
    int lines = 0;
    for (const std::string& line : cap.lines())
        lines += line.find("may not use mode 42 (feature FEATURE_2028): wizard step guarded refused") !=
                 std::string::npos;
    EXPECT_EQ(lines, 1);
    // Cleared because it refers to the local calls and the type is used again at the end of this
    // test.
    probe_step<1>::on_apply = nullptr;

    // An action without a context is checked on the selected study.
    model.selected = new widget_study_class(model.layout, 0, 0, 100, 100);
    // Without a context there is no record to take a study from, so the check of mode 7 has to ask
    // for s1, the study of the selected widget.
    model.selected->set_associated_study(model.studies[1]);
    master_->register_wizard_action(factory_of<probe_step<2>>(), make_details("plain", 0, 0, {}, 7));
    norva_ref_ptr<probe_step<2>> plain(new probe_step<2>);
    checked.clear();
    refused = {"s1"};
    EXPECT_EQ(plain->apply(), 0);
    EXPECT_TRUE(applications().empty());
    refused.clear();
    EXPECT_EQ(plain->apply(), 0);
    // The step ran once, without a record. The first apply was refused before it got that far.
    EXPECT_EQ(applications(), (std::vector<std::string>{"2:none"}));
    // One question for each apply: the earlier refusal is not remembered, so a right granted in
    // between takes effect.
    EXPECT_EQ(checked, (std::vector<std::string>{"7:s1", "7:s1"}));

    // A gathering that fails skips the step.
    norva_ref_ptr<probe_step<1>> clicked(new probe_step<1>);
    // The context is accepted when it is set, although "guarded" is registered for all studies
    // only and no image has been clicked. The failure shows only in apply, which returns -1 here,
    // unlike the refusal above.
    clicked->set_context_parameters(wizard_context_parameters(CONTEXT_CLICKED_IMAGE));
    EXPECT_EQ(clicked->apply(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": gather context list failed. wizard=guarded context=Clicked Image"));
}

}  // namespace
}  // namespace wizard_test
