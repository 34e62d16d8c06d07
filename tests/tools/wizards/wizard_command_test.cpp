// The wizard command with test actions: its messages, the two styles of
// context list, and script lines that parse back to themselves.
#include "tools/wizards/wizard_command.h"

#include "tests/tools/wizards/wizard_data_fixture.h"

namespace wizard_test {
namespace {

// Feeds wizard script lines to probe steps registered by the test and checks what becomes of the
// context list and the values. parsed() reads back the numbers stored by a parse, command() gives
// the outcome of a direct evaluation, and the handle test looks at the object lists that reach
// on_apply. The last tests turn steps back into script text and parse that again, so reading and
// writing are held to the same form.
class WizardCommandTest : public data_commands_test {
protected:
    void SetUp() override {
        data_commands_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The hook is static and outlives a test. A lambda left by an earlier one would refer to
        // locals that are gone, so it is cleared before the next test starts.
        probe_step<1>::on_apply = nullptr;
    }
    // A step class knows one action: each action its own class N.
    template <int N = 1>
    void add(const char* name, int16_t uses_context, std::vector<int> contexts = {}) {
        // The 3 is the number of values the step takes, as in "5 1.5 x"; a fourth one is refused.
        master_->register_wizard_action(factory_of<probe_step<N>>(), make_details(name, 3, uses_context, contexts));
    }
    // The step a parse kept, as its context: "context study series image".
    std::string parsed(const std::string& script) {
        master_->set_last_error("");
        // Exactly one record is required, because the numbers are then read from entry 0.
        if (master_->try_and_parse(script.c_str()) != 0 || master_->get_record_count() != 1)
            return "error: " + last_error();
        wizard_change_ref step;
        master_->get_record_entry(0, step);
        const wizard_context_parameters& p = step->get_context_parameters();
        return std::to_string(p.context_number) + " " + std::to_string(p.study_number) + " " +
               std::to_string(p.series_number) + " " + std::to_string(p.image_value);
    }
    std::string command(const std::string& script) {
        master_->set_last_error("");
        int rc = 0;
        const std::string result = eval(script, &rc);
        // Usage errors and unknown targets may stand just in the interpreter's result, so that is
        // the fallback when the last error is empty.
        return rc == TCL_OK ? "ok" : "error: " + (last_error().empty() ? result : last_error());
    }
};

TEST_P(WizardCommandTest, unknown_actions_list_the_registered_ones) {
    add("a", 0);
    EXPECT_EQ(command("wizard nosuch"), "error: bad target \"nosuch\": must be a");
    add("b", 0);
    EXPECT_EQ(command("wizard nosuch"), "error: bad target \"nosuch\": must be a, or b");
    add("c", 0);
    EXPECT_EQ(command("wizard nosuch"), "error: bad target \"nosuch\": must be a, b, or c");
    // Action names are matched with their case: "A" does not find "a".
    EXPECT_EQ(command("wizard A"), "error: bad target \"A\": must be a, b, or c");
    EXPECT_EQ(command("wizard"), "error: wrong # args: should be \"wizard subcommand [context_list] [parameters ...]\"");
    EXPECT_EQ(command("wizard a 5 1.5 x"), "ok");
    EXPECT_EQ(command("wizard a 5 1.5 x extra").substr(0, 6), "error:");
}

TEST_P(WizardCommandTest, recorded_style) {
    add("any", 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // The contexts registered here count from 0 while scripts and messages count from 1, so 0, 1
    // and 4 are listed as 1 2 5 in the error below.
    add("clicked", 1, {0, 1, 4});
    // A script list runs context, image, series, study and the expected text runs context, study,
    // series, image, both less one: {7 2} {3 4} is read as 7 2 3 4 and gives 6 3 2 1. A step N is
    // kept as written, so {9 5 1 1} gives 8 0 0 5.
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"wizard any {{7 2} {3 4}} 1 2 x", "6 3 2 1"},
        {"wizard any {9 5 1 1} 1 2 x", "8 0 0 5"},
        {"wizard any {3 2} 1 2 x", "2 0 0 2"},
        {"wizard any {3} 1 2 x", "error: Invalid number of context arguments, Expecting 2, found 1"},
        {"wizard any {1 5} 1 2 x", "error: Invalid number of context arguments, Expecting 1, found 2"},
        {"wizard any {} 1 2 x", "error: Could not get first context item."},
        {"wizard any", "error: Context required."},
        {"wizard any {14} 1 2 x", "error: Unrecognized context token: 14"},
        {"wizard clicked {7 1 1 1} 1 2 x", "error: Invalid context. context given: 7, valid contexts: 1 2 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.script), c.expected) << c.script;
    // The unbalanced quote makes the context no valid list. The plain set that follows checks that
    // the interpreter still works after it.
    EXPECT_EQ(command("wizard any {7 \"1} 1 2 x"), "error: Could not get first context item.");
    EXPECT_EQ(eval("set x 1"), "1");
}

TEST_P(WizardCommandTest, handle_style) {
    add("any", 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    add("clicked", 1, {0, 1, 4});
    std::vector<std::string> contexts;
    probe_step<1>::on_apply = [&](const wizard_object_lists_ref& r) {
        contexts.push_back(model_->describe(r));
        return 0;
    };
    norva_string_class result;
    auto run = [&](const std::string& script) {
        // Both the collected contexts and the last error are reset, so each check below sees its
        // own run.
        contexts.clear();
        master_->set_last_error("");
        return master_->run_script(script.c_str(), result, RUN_DIRECT, nullptr, 0);
    };
    // get_studies returns handles of data nodes, which carry no widgets, and the contexts of this
    // action need them.
    EXPECT_EQ(run("wizard clicked [get_studies all] 1 2 x"), -1);
    EXPECT_EQ(last_error().rfind("The specified wizard action requires widget handles: clicked (MT", 0), 0u);
    // One study widget handle widens to everything in it: four images, two series and their
    // widgets, in a single record.
    EXPECT_EQ(run("wizard clicked WT,1,0 1 2 x"), 0);
    EXPECT_EQ(contexts, (std::vector<std::string>{
                            "i:s1e0i0,s1e0i1,s1e1i0,s1e1i1 e:s1e0,s1e1 t:s1 wi:c1.0.0,c1.0.1,c1.1.0,c1.1.1 "
                            "we:w1.0,w1.1 wt:w1"}));
    // One bad, one good: one record, success, the bad one's message kept.
    EXPECT_EQ(run("wizard any {MT0 {WI,0,0,1,1}} 1 2 x"), 0);
    EXPECT_EQ(contexts, (std::vector<std::string>{"i:s0e1i1 e:s0e1 t:s0 wi:c0.1.1 we:w0.1 wt:w0"}));
    EXPECT_EQ(last_error(), "No hash entry found for token: MT0");
    // Index 3 is the second series of the second study. Being a data handle, it leaves the widget
    // lists empty.
    EXPECT_EQ(run("wizard any [lindex [get_series all] 3] 1 2 x"), 0);
    EXPECT_EQ(contexts, (std::vector<std::string>{"i:s1e1i0,s1e1i1 e:s1e1 t:s1 wi: we: wt:"}));
    // The braces keep Tcl from running get_patients while it reads the line, so the command
    // receives the list as text.
    EXPECT_EQ(run("wizard any {[get_patients selected] nothing} 1 2 x"), -1);
    EXPECT_EQ(last_error(), "Unrecognized context token: nothing");
}

TEST_P(WizardCommandTest, script_lines_parse_back_to_themselves) {
    add<2>("any", 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    add<3>("plain", 0);
    for (const char* script : {"wizard any {7 2 3 4} 5 2.5 \"\"", "wizard plain 5 1.5 {x y}",
                               "wizard any {13} -1 0 \"a {b} c\""}) {
        ASSERT_EQ(master_->try_and_parse(script), 0) << script;
        wizard_change_ref step;
        ASSERT_EQ(master_->get_record_entry(0, step), 1);
        norva_string_class line;
        ASSERT_EQ(step->get_script_line(line), 0);
        ASSERT_EQ(master_->try_and_parse(line), 0) << line.text();
        wizard_change_ref again;
        master_->get_record_entry(0, again);
        norva_string_class second;
        again->get_script_line(second);
        // The second line is compared with the first written one and not with the script, because
        // writing changes the quoting: a bare 5 comes back as "5".
        EXPECT_EQ(second.str(), line.str()) << script;
    }
    wizard_change_ref step;
    master_->try_and_parse("wizard plain 5 1.5 {x y}");
    master_->get_record_entry(0, step);
    norva_string_class text;
    step->parameters[2].get_string(text);
    EXPECT_EQ(text.str(), "x y");
}

TEST_P(WizardCommandTest, an_ended_recording_parses_back_byte_for_byte) {
    add<2>("any", 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    add<3>("plain", 0);
    // The recording's script from the steps a parse left in the record list.
    auto recorded = [&](const std::string& script) {
        // The parse comes first because end_recording builds the script from the steps it left
        // behind.
        EXPECT_EQ(master_->try_and_parse(script.c_str()), 0) << script;
        master_->set_recording_definition(new wizard_definition);
        master_->end_recording(1);
        wizard_definition_ref definition;
        master_->get_recording_definition(definition);
        return definition->get_script_text().str();
    };
    const std::string first =
        recorded("put_info version 1; wizard any {7 2 3 4} 5 2.5 \"\"\nwizard plain 1 0 {x {y z}}\nwizard any {13} -1 0 \"\"");
    // Written text must be a fixed point: parsing and recording it again gives the same bytes.
    EXPECT_EQ(recorded(first), first);
    EXPECT_NE(first.find("\nwizard plain "), std::string::npos) << first;
    EXPECT_EQ(first.substr(first.find('\n') + 1),
              "wizard any { 7 2 3 4 } \"5\" \"2.5\" \"\";\nwizard plain \"1\" \"0\" \"x\\ \\{y\\ z\\}\";\n"
              "wizard any { 13 } \"-1\" \"0\" \"\";")
        << first;
}

INSTANTIATE_TEST_SUITE_P(Databases, WizardCommandTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace wizard_test
