// The action registry and the recording: indexes and exact names, steps
// made from script texts with their error texts, the record list and its
// messages, the actions offered on the selected study, and recordings
// written out, parsed back and given ids on both databases.
#include "tests/tools/wizards/wizard_fixture.h"
#include "tests/tools/wizards/wizard_model.h"

namespace wizard_test {
namespace {

// Tests how a master registers actions, turns script texts into steps, keeps them in its record
// list and turns that list into a stored script. Registration order gives each action its index,
// which later calls, messages and step ids use, so the tests depend on the order of their register
// calls. RegistryTest listens on a message router to see which position in the record list
// changed. RecordingTest runs on a database, since new definitions take their ids from a counter
// there, and follows a recording from start through end, edit and end again. The probe steps
// differ by template number, and this step adds a parameter with named values.
class scope_step : public wizard_step<scope_step, wizard_change_enumerated_class> {
public:
    scope_step() { parameters[0].set_integer(1); }
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override {
        if (index != 0) return 0;
        add_plain_parameter_value("series", 1, out);
        add_plain_parameter_value("study", 2, out);
        return 0;
    }
    int specific_apply(wizard_object_lists_ref) override { return 0; }
};

class RegistryTest : public master_fixture {
protected:
    // The display is made in the constructor, so its two screens are there before SetUp builds
    // anything on them.
    RegistryTest() : display_(seam_test::two_screens()) {}
    void SetUp() override {
        master_fixture::SetUp();
        // The router has to exist before the recorder can register with it; TearDown undoes the
        // two in reverse order.
        create_message_router();
        recorder_.reset(new seam_test::recorder("record", &log_, {wizard_step_recorded_message}));
        ASSERT_TRUE(recorder_->make());
        ASSERT_EQ(recorder_->register_with_router(), 0);
        recorder_->on_message = [this](uint32_t, shell_word* words, int count) {
            // The message should carry one word, the index in the record list. Another word count
            // is stored as -99, which matches no expected index and so fails the comparison.
            indexes_.push_back(count == 1 ? static_cast<int>(words[0]) : -99);
        };
    }
    void TearDown() override {
        recorder_.reset();
        release_message_router();
        master_fixture::TearDown();
    }
    int register_actions() {
        // The calls give indexes 0 to 4. The number after each name is how many parameters a
        // script must pass; -1 accepts a varying number, but not none.
        master_->register_wizard_action(factory_of<probe_step<0>>(), make_details("window_level", 3, 0));
        master_->register_wizard_action(factory_of<probe_step<1>>(), make_details("two", 2, 0));
        master_->register_wizard_action(factory_of<probe_step<2>>(), make_details("vary", -1, 0));
        master_->register_wizard_action(factory_of<scope_step>(), make_details("set_scope", 1, 0));
        // This factory gives a null step, to reach the error of an action that is registered but
        // cannot be made.
        master_->register_wizard_action([] { return wizard_change_ref(); }, make_details("nullmaker", 0, 0));
        return 0;
    }
    std::string steps() {
        std::string out;
        for (int i = 0; i < master_->get_record_count(); ++i) {
            wizard_change_ref step;
            master_->get_record_entry(i, step);
            // Each entry prints as action id, colon, first parameter and a space, so a list of one
            // step with value 3 reads "0:3 ", trailing space included.
            out += std::to_string(step->get_action_id()) + ":" + std::to_string(step->parameters[0].integer_value) + " ";
        }
        return out;
    }
    wizard_change_ref probe0(int32_t value) {
        // These steps share one action and differ only in the first parameter, so the value shows
        // which step stands where.
        wizard_change_ref step(new probe_step<0>);
        step->parameters[0].set_integer(value);
        return step;
    }

    port::test::display display_;
    // Declared before recorder_, which holds its address, so it is destroyed after the recorder.
    std::vector<std::string> log_;
    std::vector<int> indexes_;
    std::unique_ptr<seam_test::recorder> recorder_;
};

TEST_F(RegistryTest, IndexesExactNamesAndStepsFromScriptTexts) {
    register_actions();
    EXPECT_EQ(master_->get_registered_action_count(), 5);
    // A step made on the spot already knows its index: registration ties the index to the step
    // type and not to one object. A type not registered has -1.
    EXPECT_EQ(probe_step<1>().get_action_id(), 1);
    EXPECT_EQ(probe_step<9>().get_action_index(), -1);
    EXPECT_EQ(master_->find_registered_action("two"), 1);
    EXPECT_EQ(master_->find_registered_action("window_level"), 0);
    // Action names must match in case, unlike the parameter value names below, where "STUDY" finds
    // "study".
    EXPECT_EQ(master_->find_registered_action("Window_Level"), -1);
    std::vector<norva_string_class> names;
    master_->get_registered_action_names(names);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[3].str(), "set_scope");
    wizard_change_ref step;
    // With five actions the valid indexes are 0 to 4, so 5 is the first one past the end.
    EXPECT_EQ(master_->create_change(5, step), -1);
    EXPECT_EQ(master_->create_change(-1, step), -1);

    struct row {
        int32_t index;
        std::vector<const char*> texts;
        // An empty text marks a row that should succeed. The loop derives the rest from it: the
        // return value, the error text and whether a step was made.
        const char* error;
    } rows[] = {
        {1, {"1", "2", "3"}, "Encountered an unexpected number of wizard parameters. Expecting 2, found 3: two"},
        {2, {}, "No parameter arguments given: vary"},
        {0, {"12", "x", ""}, "Invalid parameter. parameter #2: \"x\""},
        {3, {"image"}, "Invalid parameter. parameter #1: \"image\", valid parameters: \"series\" \"study\""},
        {9, {}, "Could not get script details"},
        {4, {}, "Could not create wizard action: nullmaker"},
        {0, {"12", "2.5", "a b"}, ""},
        {3, {"STUDY"}, ""},
    };
    for (const row& r : rows) {
        std::vector<norva_string_class> texts(r.texts.begin(), r.texts.end());
        norva_string_class error;
        wizard_change_ref made;
        // The parameter number in an error counts from 1, so "x" as the second text is #2; for a
        // parameter with named values the message also lists those names.
        EXPECT_EQ(master_->create_change_from_script(r.index, texts, made, error), *r.error ? -1 : 0) << r.error;
        EXPECT_EQ(error.str(), r.error);
        EXPECT_EQ(static_cast<bool>(made), !*r.error);
    }
    std::vector<norva_string_class> texts = {"12", "2.5", "a b"};
    norva_string_class error;
    ASSERT_EQ(master_->create_change_from_script(0, texts, step, error), 0);
    norva_string_class line;
    step->get_script_line(line);
    // Each parameter is written in quotes, numbers too, and the space inside "a b" gets a
    // backslash, so that the line parses back into the same three parameters.
    EXPECT_EQ(line.str(), "wizard window_level \"12\" \"2.5\" \"a\\ b\";");
}

TEST_F(RegistryTest, TheRecordListAndItsMessages) {
    register_actions();
    rq_log_capture cap;
    // Recording an unregistered step is no error to the caller: it answers 0, logs a line and
    // leaves the list as it was.
    EXPECT_EQ(master_->record_action(new probe_step<9>, 1), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', ": trying to record a wizard action that has not been registered, ignoring "
                                    "wizard action."));
    // With 1 a repeat of the last action takes its place, so the values 1, 2 and 3 leave a single
    // step with 3; with 0, as below, each step is added.
    for (int v : {1, 2, 3}) master_->record_action(probe0(v), 1);
    EXPECT_EQ(steps(), "0:3 ");
    for (int v : {4, 5}) master_->record_action(probe0(v), 0);
    EXPECT_EQ(steps(), "0:3 0:4 0:5 ");
    EXPECT_EQ(master_->drop_repeated_last_action(1), 0);
    // This call takes the last step, 5, off the list and answers 1; the call before it dropped
    // nothing and answered 0.
    EXPECT_EQ(master_->drop_repeated_last_action(0), 1);
    EXPECT_EQ(steps(), "0:3 0:4 ");

    // Recording may have sent messages too, so the list is emptied to compare only those of the
    // inserts and replacements that follow.
    indexes_.clear();
    // The list holds 3 and 4. An index of -1 or one past the end appends, so 6 lands at 2 and 7 at
    // 3; then 8 goes in at 0 and 9 at 1, which gives 8 9 3 4 6 7.
    EXPECT_EQ(master_->insert_action_into_record_list(-1, probe0(6)), 0);
    EXPECT_EQ(master_->insert_action_into_record_list(9, probe0(7)), 0);
    EXPECT_EQ(master_->insert_action_into_record_list(0, probe0(8)), 0);
    EXPECT_EQ(master_->insert_action_into_record_list(1, probe0(9)), 0);
    EXPECT_EQ(steps(), "0:8 0:9 0:3 0:4 0:6 0:7 ");
    EXPECT_EQ(master_->replace_action_in_record_list(-1, probe0(1)), -1);
    // Six steps are in the list, so 6 is just past the end. A replacement refuses such an index,
    // where an insert would append.
    EXPECT_EQ(master_->replace_action_in_record_list(6, probe0(1)), -1);
    EXPECT_EQ(master_->replace_action_in_record_list(2, probe0(1)), 0);
    // Replacing with a null step removes the entry: 8 goes and the later steps move up by one.
    EXPECT_EQ(master_->replace_action_in_record_list(0, wizard_change_ref()), 0);
    EXPECT_EQ(steps(), "0:9 0:1 0:4 0:6 0:7 ");
    // The messages carry the position really used and not the one asked for: 2 and 3 for the two
    // appends, 0 and 1 for the inserts, 2 for the replacement and 0 for the removal. The refused
    // calls sent none.
    EXPECT_EQ(indexes_, (std::vector<int>{2, 3, 0, 1, 2, 0}));
    // An insert has no use for a null step and refuses it. Unregistered steps are refused with -1
    // here, whereas record_action ignores them with 0.
    EXPECT_EQ(master_->insert_action_into_record_list(0, wizard_change_ref()), -1);
    EXPECT_EQ(master_->insert_action_into_record_list(0, new probe_step<9>), -1);
    EXPECT_EQ(master_->replace_action_in_record_list(0, new probe_step<9>), -1);
    EXPECT_TRUE(rq_logged(cap, 'D', ": trying to insert a null wizard action into the record list."));
    EXPECT_TRUE(rq_logged(cap, 'D', ": trying insert a wizard action into the record list that has not been registered."));
    wizard_change_ref step;
    // This call answers 1 for found and 0 for not found, unlike its neighbours with 0 and -1. Five
    // steps are left, so 4 is the last index.
    EXPECT_EQ(master_->get_record_entry(4, step), 1);
    EXPECT_EQ(master_->get_record_entry(5, step), 0);
    EXPECT_EQ(master_->get_record_entry(-1, step), 0);
    EXPECT_EQ(master_->clear_record_list(), 0);
    EXPECT_EQ(master_->get_record_count(), 0);
}

TEST_F(RegistryTest, ActionsOfferedOnTheSelectedStudy) {
    // No cells means no widgets; the selected study widget is made by hand further down.
    wizard_model model(1, 1, 1, 0);
    model.install();
    // The fifth value is the mode checked for access, the seventh whether the action is listed,
    // the last the id of its display text. Each of the four actions differs in one of these.
    master_->register_wizard_action(factory_of<probe_step<0>>(), make_details("named", 0, 0, {}, 0, 0, 1, 1287));
    master_->register_wizard_action(factory_of<probe_step<1>>(), make_details("unlisted", 0, 0, {}, 0, 0, 0));
    master_->register_wizard_action(factory_of<probe_step<2>>(), make_details("forbidden", 0, 0, {}, 12));
    master_->register_wizard_action(factory_of<probe_step<3>>(), make_details("allowed", 0, 0, {}, 13, 0, 1, 0));
    // Access is given for mode 13 alone. The action with mode 0 is still offered, so 0 means that
    // no access check is made.
    get_wizard_display_hooks().check_mode_access_for_study = [](int32_t mode, study_tree_class* study) {
        return study && mode == 13 ? 1 : 0;
    };
    rq_log_capture cap;
    registered_action_list offered;
    // Nothing is selected yet, and without a study access cannot be checked, so the whole list
    // fails instead of coming back unfiltered.
    EXPECT_EQ(master_->get_list_of_registered_wizard_actions(offered), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not get current study for access control check."));
    model.selected = new widget_study_class(model.layout, 0, 0, 100, 100);
    model.selected->set_associated_study(model.studies[0]);
    EXPECT_EQ(master_->get_list_of_registered_wizard_actions(offered), 0);
    std::string text;
    for (const auto& entry : offered) text += std::to_string(entry->action_index) + "=" + entry->display_name.c_str() + " ";
    // Offered actions keep their registered indexes, so the list may have gaps: 1 is unlisted and
    // 2 lacks access. Action 3 has no display text and falls back on its own name.
    EXPECT_EQ(text, "0=Adjust window level 3=allowed ");
    EXPECT_TRUE(rq_logged(cap, 'D', ": could not get language string for wizard id:3"));
}

TEST_F(RegistryTest, WithoutADatabaseThereIsNoNewId) {
    rq_log_capture cap;
    wizard_definition_ref made;
    // Even on failure a definition is handed back, with id 0, so a caller must look at the return
    // value and not only at the reference. The copying form below leaves its reference null.
    EXPECT_EQ(master_->initialize_new_wizard_object(made), -1);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->get_id(), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "wizard_master_base_class::initialize_new_wizard_object: get wizard_id counter failed"));
    wizard_definition_ref copy;
    EXPECT_EQ(master_->initialize_new_wizard_object(copy, made), -1);
    EXPECT_FALSE(copy);
}

// Recordings on a database: ids from the site counter, scripts written and
// parsed back.
class RecordingTest : public controller_master_test {
protected:
    void SetUp() override {
        controller_master_test::SetUp();
        // A skip or failure in the base SetUp returns only from that function, so it has to be
        // checked here before master_ is used.
        if (IsSkipped() || HasFatalFailure()) return;
        std::vector<int> clicked_or_named = {CONTEXT_CLICKED_IMAGE, CONTEXT_CLICKED_SERIES, CONTEXT_CLICKED_STUDY,
                                             CONTEXT_STUDY};
        // The third value says whether the action works on a context, and the list names the
        // contexts it accepts. Recording writes a chosen context in braces after the action's name
        // and omits the braces for actions without one.
        master_->register_wizard_action(factory_of<probe_step<0>>(),
                                        make_details("probe", 3, 1, clicked_or_named));
        master_->register_wizard_action(factory_of<probe_step<1>>(), make_details("plain", 3, 0));
        master_->register_wizard_action(factory_of<probe_step<2>>(),
                                        make_details("nested", 3, 0, {}, 0, ACTION_STATE_RUNS_WIZARD));
        master_->register_wizard_action(factory_of<probe_step<3>>(),
                                        make_details("study_only", 3, 1, {CONTEXT_STUDY}));
    }
    template <class Step>
    void record(int32_t number, const char* text) {
        wizard_change_ref step(new Step);
        // Parameter 1 is left at its default, which is why the expected scripts have "0" in the
        // middle. The 0 passed to record_action keeps equal actions in a row as separate steps.
        step->parameters[0].set_integer(number);
        step->parameters[2].set_string(text);
        master_->record_action(step, 0);
    }
    std::string version_line() {
        norva_string_class line = "put_info version";
        // The version goes through the same quoting as other script words, so the expected line
        // holds for a version text with special characters too.
        wizard_append_script_word(line, get_display_station().project_version().text());
        return line.str() + ";";
    }
};

TEST_P(RecordingTest, IdsStartAt5000AndCopiesTakeTheirOwn) {
    wizard_definition_ref first, second, copy;
    ASSERT_EQ(master_->initialize_new_wizard_object(first), 0);
    EXPECT_EQ(first->get_id(), 5000);
    EXPECT_EQ(first->get_assignment_level(), WIZARD_LEVEL_USER);
    EXPECT_EQ(first->get_group(), WIZARD_GROUP_TOOLBAR);
    ASSERT_EQ(master_->initialize_new_wizard_object(second), 0);
    EXPECT_EQ(second->get_id(), 5001);
    wizard_definition_ref source(new wizard_definition);
    // The source has its own id and a site level to show what a copy does not take over: it gets
    // the next id, 5002, and the user level. Name, flags, disabled state, recorded mark and group
    // come along.
    source->set_id(42);
    source->set_assignment_level(WIZARD_LEVEL_SITE);
    source->set_name("site one");
    source->set_script("#!no_copy\nwizard plain \"1\" \"0\" \"\";");
    source->set_user_disabled(1);
    source->set_recorded_by_user(0);
    source->set_group(102);
    ASSERT_EQ(master_->initialize_new_wizard_object(copy, source), 0);
    EXPECT_EQ(copy->get_id(), 5002);
    EXPECT_EQ(copy->get_assignment_level(), WIZARD_LEVEL_USER);
    EXPECT_EQ(std::string(copy->get_name()), "site one");
    // No call set this flag on the source; it is read from the "#!no_copy" line at the top of the
    // script.
    EXPECT_EQ(copy->get_script_flags(), WIZARD_NO_COPY);
    EXPECT_EQ(copy->get_disabled(), 1);
    EXPECT_EQ(copy->get_recorded_by_user(), 0);
    EXPECT_EQ(copy->get_group(), 102);
}

TEST_P(RecordingTest, ARecordingIsWrittenParsedBackAndWrittenAlike) {
    // Image scope: steps on clicked images need a click, so states 2.
    ASSERT_EQ(controller_->set_state(2400, 0), 0);
    EXPECT_EQ(master_->start_recording(), 0);
    EXPECT_EQ(master_->recording_flag, 1);
    // Quotes, spaces and square brackets each mean something to Tcl; unescaped, "[text]" would be
    // run as a command when the script is read.
    record<probe_step<0>>(3, "a \"quoted\" [text]");
    record<probe_step<1>>(-2, "");
    ASSERT_EQ(master_->end_recording(1), 0);
    EXPECT_EQ(master_->recording_flag, 0);
    wizard_definition_ref recorded;
    ASSERT_EQ(master_->get_recording_definition(recorded), 0);
    EXPECT_EQ(recorded->get_id(), 5000);
    EXPECT_EQ(recorded->get_states(), 2);
    const std::string script = version_line() +
                               "\nwizard probe { 1 } \"3\" \"0\" \"a\\ \\\"quoted\\\"\\ \\[text\\]\";"
                               "\nwizard plain \"-2\" \"0\" \"\";";
    EXPECT_EQ(std::string(recorded->get_script()), script);

    // Editing parses the steps back; ending again writes the same script.
    ASSERT_EQ(master_->edit_wizard(recorded), 0);
    EXPECT_EQ(master_->get_record_count(), 2);
    EXPECT_TRUE(applications().empty());
    ASSERT_EQ(master_->end_recording(1), 0);
    EXPECT_EQ(std::string(recorded->get_script()), script);

    // Study scope on an action of named contexts only: states 1.
    ASSERT_EQ(controller_->set_state(2400, 2), 0);
    master_->start_recording();
    record<probe_step<3>>(1, "x");
    record<probe_step<1>>(1, "y");
    master_->end_recording(1);
    ASSERT_EQ(master_->get_recording_definition(recorded), 0);
    // The next id is 5001, so editing the first recording and ending it again took no id of its
    // own.
    EXPECT_EQ(recorded->get_id(), 5001);
    EXPECT_EQ(recorded->get_states(), 1);
    // In study scope the step is written with the context "11 1", where the image scope above gave
    // the plain "1".
    EXPECT_NE(std::string(recorded->get_script()).find("wizard study_only { 11 1 } \"1\""), std::string::npos);

    // A nested wizard needs states 2; a discarded recording changes nothing.
    master_->start_recording();
    record<probe_step<2>>(1, "");
    master_->end_recording(1);
    ASSERT_EQ(master_->get_recording_definition(recorded), 0);
    EXPECT_EQ(recorded->get_states(), 2);
    master_->edit_wizard(recorded);
    record<probe_step<1>>(5, "");
    // Ending with 0 throws away the step added after the edit, and the definition keeps the script
    // it had.
    EXPECT_EQ(master_->end_recording(0), 0);
    EXPECT_EQ(std::string(recorded->get_script()).find("wizard plain \"5\""), std::string::npos);

    // A hand-written script is edited as text: no steps, states 2, script kept.
    wizard_definition_ref written(new wizard_definition);
    // This mark, and not the look of the script, decides whether an edit parses steps.
    written->set_recorded_by_user(0);
    written->set_script("set x 1; wizard plain 1 2 3");
    EXPECT_EQ(master_->edit_wizard(written), 0);
    EXPECT_EQ(master_->get_record_count(), 0);
    // With no steps in the list, writing the script from the list would empty it, so the text has
    // to be left alone when the edit ends.
    master_->end_recording(1);
    EXPECT_EQ(written->get_states(), 2);
    EXPECT_EQ(std::string(written->get_script()), "set x 1; wizard plain 1 2 3");
    // A script that does not parse fails the edit.
    written->set_recorded_by_user(1);
    // The same text parses once it is marked as recorded: the numbers need no quotes and a foreign
    // command before the step does no harm. Only the unknown action name that follows makes the
    // edit fail.
    EXPECT_EQ(master_->edit_wizard(written), 0);
    written->set_script("wizard nosuch");
    EXPECT_EQ(master_->edit_wizard(written), -1);
}

// Both databases are run because the ids come from a counter kept there, and each must start at
// 5000.
INSTANTIATE_TEST_SUITE_P(Databases, RecordingTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace wizard_test
