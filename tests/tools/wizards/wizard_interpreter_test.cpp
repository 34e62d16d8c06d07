// The master's interpreter: the package and the log channels, script runs
// under the run stack with the toolbars and the redisplay around them, the
// parse into the record list, and the safe child, each result held against
// tclsh8.6 running the same script in `interp create -safe`.
#include "tests/tools/wizards/wizard_fixture.h"
#include "tests/support/require_tool.h"

#include <unistd.h>

namespace wizard_test {
namespace {

// The result and error line of a script in a safe child of tclsh8.6.
struct oracle_answer {
    std::string result;
    // Tcl's own code, 0 for success and 1 for an error; output that can't be split also leaves
    // this at 0.
    int code = 0;
    // Stays 0 when the script raised no error or tclsh gave no line, so callers compare it only
    // when it is above 0.
    int line = 0;
};

// The script runs in one safe child for its code and message. If it failed, it runs again in a
// fresh child with the catch inside, because the line is read from the options dictionary that
// catch fills there.
oracle_answer tclsh_safe(const std::string& script) {
    rq_temp_dir dir;
    // Going through a file keeps the script's quotes, braces and newlines away from the shell
    // command line below.
    rq_write_file(dir.file("script.tcl"), script);
    rq_write_file(dir.file("oracle.tcl"),
                  "set f [open [lindex $argv 0]]; set s [read $f]; close $f\n"
                  "set i [interp create -safe]\n"
                  "set code [catch {$i eval $s} m]\n"
                  "set line 0\n"
                  "if {$code == 1} {\n"
                  "  set j [interp create -safe]; $j eval [list catch $s ::m ::o]\n"
                  "  if {[$j eval {dict exists $::o -errorline}]} {set line [$j eval {dict get $::o -errorline}]}\n"
                  "}\n"
                  "puts $code; puts $line; puts -nonewline $m\n");
    std::string out;
    rq_run("tclsh8.6 '" + dir.file("oracle.tcl") + "' '" + dir.file("script.tcl") + "'", &out);
    oracle_answer a;
    // The oracle prints code, line and message in that order. Only the first two newlines are
    // separators, so a message of several lines stays whole.
    const size_t first = out.find('\n'), second = out.find('\n', first + 1);
    if (first == std::string::npos || second == std::string::npos) return a;
    a.code = std::atoi(out.substr(0, first).c_str());
    a.line = std::atoi(out.substr(first + 1, second - first - 1).c_str());
    a.result = out.substr(second + 1);
    return a;
}

class InterpreterTest : public master_fixture {};

TEST_F(InterpreterTest, PackageAndLogChannels) {
    EXPECT_EQ(run("package present display_tcl"), "1.0");
    rq_log_capture cap(NORVA_LOG_DEBUG | NORVA_LOG_SERVICE);
    int rc = -1;
    // Six writes give five expected lines. Runs of blanks shrink to one and the ends are trimmed,
    // as "  oops   here  " becomes "oops here", while the empty text sent to debug logs nothing. A
    // puts without a channel arrives at level D, like debug.
    run("puts \"a   b\"; puts stderr \"  oops   here  \"; puts service svc; puts audit aud; puts info inf; "
        "puts -nonewline debug {}",
        &rc);
    EXPECT_EQ(rc, 0);
    std::vector<std::string> outputs;
    // Keeps the level letter with its blank and the text from the marker on, dropping whatever the
    // log puts between them.
    for (const std::string& l : cap.lines())
        if (l.find("Wizard output: ") != std::string::npos) outputs.push_back(l.substr(0, 2) + l.substr(l.find("Wizard output: ")));
    EXPECT_EQ(outputs, (std::vector<std::string>{"D Wizard output: a b", "E Wizard output: oops here",
                                                 "S Wizard output: svc", "A Wizard output: aud",
                                                 "I Wizard output: inf"}));
}

TEST_F(InterpreterTest, AFailingScriptGivesTclshMessageAndLine) {
    RQ_REQUIRE_COMMANDS("tclsh8.6");
    // The errors arise in different places: at top level, after a blank line, inside a procedure,
    // in a loop body, and in text that can't be parsed to its end.
    const std::vector<std::string> scripts = {
        "set a 1\nset b 2\nerror \"boom on three\"\nset c 4",
        "set a 1\n\nexpr {1/0}",
        "proc p {} {\n  return -code error inner\n}\nset x 1\np",
        "set l {a b}\nlindex $l 0 1 2 x\n",
        "set a [string repeat x 3]\nfor {set i 0} {$i < 2} {incr i} {\n nosuch_command $i\n}",
        "set a \"unbalanced",
    };
    for (const std::string& s : scripts) {
        const oracle_answer want = tclsh_safe(s);
        int rc = 0;
        // A value no script line can have, so a match below shows that the run wrote the line
        // itself.
        int32_t line = -5;
        const std::string got = run(s, &rc, &line);
        EXPECT_EQ(rc, want.code == 0 ? 0 : -1) << s;
        EXPECT_EQ(got, want.result) << s;
        if (want.line > 0) {
            EXPECT_EQ(line, want.line) << s;
        }
    }
    // The same first case against fixed values: error stands on the third line, so 3 is expected
    // whatever tclsh answers.
    int32_t line = 0;
    int rc = 0;
    EXPECT_EQ(run("set a 1\nset b 2\nerror \"boom on three\"", &rc, &line), "boom on three");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(line, 3);
}

TEST_F(InterpreterTest, TheChildIsSafeAsTclshsSafeInterpreter) {
    RQ_REQUIRE_COMMANDS("tclsh8.6");
    rq_temp_dir dir;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // Relative names such as x and out.txt now resolve inside the temporary directory, for the
    // master and for the tclsh process started from here.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    rq_write_file(dir.file("x"), "keep");
    const char* scripts[] = {"exec ls", "open out.txt w", "file delete x", "socket localhost 80", "load libc.so.6",
                             "source x", "cd /", "glob *", "exit 3", "encoding system iso8859-1"};
    for (const char* s : scripts) {
        const oracle_answer want = tclsh_safe(s);
        int rc = 0;
        const std::string got = run(s, &rc);
        EXPECT_EQ(rc, -1) << s;
        // The oracle must refuse too; otherwise equal texts could come from a command that both
        // sides had carried out.
        EXPECT_EQ(want.code, 1) << s;
        EXPECT_EQ(got, want.result) << s;
    }
    // Nor through a child of its own: the child has no interp command.
    int rc = 0;
    EXPECT_EQ(run("interp invokehidden {} exec ls", &rc), "invalid command name \"interp\"");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(rq_read_file(dir.file("x")), "keep");
    EXPECT_EQ(rq_read_file(dir.file("out.txt")), "");
    // The working directory belongs to the whole process, so it is put back before the temporary
    // directory goes and later tests run.
    EXPECT_EQ(chdir(here), 0);
    // The master is alive: the exit above did not end the process.
    EXPECT_EQ(run("expr {6 * 7}"), "42");
}

class ControllerRunTest : public controller_master_test {};

TEST_P(ControllerRunTest, ToolbarsAreOffOnceAroundTheOutermostRun) {
    int rc = -1;
    // Three runs are stacked: the direct one and two nested ones numbered 7. The innermost sees 7
    // as running and its "1" is handed up through both probes, yet the toolbars switch off and on
    // only once.
    EXPECT_EQ(run("probe nested {probe nested {probe running 7}}", &rc), "1");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(controller_->toolbar_switches, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(master_->get_run_kind(), RUN_NONE);
    EXPECT_EQ(master_->is_wizard_running(7), 0);
    EXPECT_EQ(master_->is_wizard_running(0), 0);

    // A parse leaves them alone and reports its kind; so does a failed run.
    controller_->toolbar_switches.clear();
    EXPECT_EQ(master_->try_and_parse("probe run_kind"), 0);
    EXPECT_TRUE(controller_->toolbar_switches.empty());
    EXPECT_EQ(run("probe run_kind"), "0");
    EXPECT_EQ(run("probe run_kind", nullptr, nullptr, RUN_STUDY_SETUP), "3");
    EXPECT_EQ(run("probe nested {error inner}", &rc), "inner");
    EXPECT_EQ(rc, -1);
    // Three outermost runs since the clear, each adding 0 then 1. The last one failed inside a
    // nested run and still switched the toolbars back on.
    EXPECT_EQ(controller_->toolbar_switches, (std::vector<int32_t>{0, 1, 0, 1, 0, 1}));
}

INSTANTIATE_TEST_SUITE_P(Databases, ControllerRunTest, ::testing::Values("sqlite"));

TEST_F(InterpreterTest, RedisplayOnlyForKindsZeroAndOneAndNotAfterLeavingTheDisplay) {
    std::vector<std::string> calls;
    wizard_display_hooks& hooks = get_wizard_display_hooks();
    // The hook reads this through a reference at each call, so changing it after the table makes
    // the same hook fail.
    int refresh_result = 0;
    hooks.refresh_all_screens = [&] {
        calls.push_back("refresh");
        return refresh_result;
    };
    hooks.automate_redisplay_of_all_studies = [&] {
        calls.push_back("studies");
        return -1;
    };
    hooks.automate_redisplay_of_current_patient = [&] {
        calls.push_back("patient");
        return 0;
    };
    // Requests 1, 2 and 3 lead to refresh, studies and patient. The last row makes no request and
    // follows one whose request was dropped, so its empty call list also shows that a request does
    // not carry over to the next run.
    struct row {
        const char* script;
        int32_t kind;
        int rc;
        const char* result;
        std::vector<std::string> calls;
    } rows[] = {
        {"probe redisplay 1; set x ok", RUN_DIRECT, 0, "ok", {"refresh"}},
        {"probe redisplay 3", RUN_WIZARD, 0, "", {"patient"}},
        {"probe redisplay 1", RUN_PARSE, 0, "", {}},
        {"probe redisplay 3", RUN_STUDY_SETUP, 0, "", {}},
        {"probe redisplay 2", RUN_DIRECT, -1, "", {"studies"}},
        // A failure in mode 0 still redisplays; after leaving the display it does not.
        {"probe redisplay 3; error late", RUN_DIRECT, -1, "late", {"patient"}},
        {"probe redisplay 3; probe exiting; error late", RUN_DIRECT, -1, "late", {}},
        // The last error text stands in for an empty result.
        {"probe last_error {step failed}; set x {}", RUN_DIRECT, 0, "step failed", {}},
    };
    rq_log_capture cap;
    for (const row& r : rows) {
        calls.clear();
        int rc = 5;
        EXPECT_EQ(run(r.script, &rc, nullptr, r.kind), r.result) << r.script;
        EXPECT_EQ(rc, r.rc) << r.script;
        EXPECT_EQ(calls, r.calls) << r.script;
    }
    EXPECT_TRUE(rq_logged(cap, 'E', "wizard_master_base_class::run_script:don't know what happened while trying "
                                    "to redisplay post wizard"));
    // A failed refresh replaces even a good result, here "fine", with its own text. That the hook
    // is reached at all shows the earlier exiting mode ended with its run.
    refresh_result = -1;
    int rc = 0;
    EXPECT_EQ(run("probe redisplay 1; set x fine", &rc), "error refresh all screens");
    EXPECT_EQ(rc, -1);
}

TEST_F(InterpreterTest, ParseKeepsTheStepsAndAppliesNone) {
    master_->register_wizard_action(factory_of<probe_step<0>>(), make_details("zoom", 1, 0));
    master_->register_wizard_action(factory_of<probe_step<1>>(), make_details("pan", 0, 1, {CONTEXT_STUDY}));
    rq_log_capture cap;
    EXPECT_EQ(master_->try_and_parse("  \n\t "), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "wizard_master_base_class::try_and_parse: Empty script."));
    // Newlines and semicolons both separate commands, so this records zoom, pan and zoom. The
    // empty applications list shows that no step's apply was called.
    EXPECT_EQ(master_->try_and_parse("wizard zoom 3\nwizard pan {11 2}; wizard zoom 4"), 0);
    EXPECT_EQ(master_->get_record_count(), 3);
    EXPECT_TRUE(applications().empty());
    wizard_change_ref step;
    // Entries count from 0, so 1 is the pan step. The 2 in its context list {11 2} is held as
    // study number 1.
    ASSERT_EQ(master_->get_record_entry(1, step), 1);
    EXPECT_EQ(step->get_context_parameters().context_number, CONTEXT_STUDY);
    EXPECT_EQ(step->get_context_parameters().study_number, 1);
    // An empty script leaves the list as it was; a failing one reports it.
    EXPECT_EQ(master_->try_and_parse(" "), -1);
    EXPECT_EQ(master_->get_record_count(), 3);
    // A parse with content starts a new list: the three old steps are gone, and the zoom recorded
    // before the failing command remains.
    EXPECT_EQ(master_->try_and_parse("wizard zoom 1; wizard nosuch"), -1);
    EXPECT_EQ(master_->get_record_count(), 1);
    // A null step is refused quietly.
    EXPECT_EQ(master_->add_change_to_stack(wizard_change_ref()), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', ": the wizard change is null, why are you adding it! "));
}

// With the interpreter deleted, running, parsing and cleaning up return -1, while pumping events
// returns 0 because there is nothing to serve.
TEST_F(InterpreterTest, WithoutInterpreterEveryUseRefuses) {
    master_->delete_interpreter();
    rq_log_capture cap;
    int rc = 0;
    EXPECT_EQ(run("set x 1", &rc), "Tcl Interpreter was not created successfully by display.");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(master_->try_and_parse("set x 1"), -1);
    EXPECT_EQ(master_->cleanup_after_wizard(), -1);
    EXPECT_EQ(master_->pump_events(), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', ": interpreter creation failed, Tcl dll may be missing."));
}

TEST_F(InterpreterTest, EventsArePumpedOnlyDuringARun) {
    // A timer of 0 ms still waits for the event loop, so the variable changes only because the
    // probe pumps while the script is running.
    EXPECT_EQ(run("set ::fired 0; after 0 {set ::fired 1}; probe pump; set ::fired"), "1");
    run("after 0 {set ::fired 2}");
    master_->pump_events();
    // The second timer was left by a finished run, and pumping outside a run did not fire it. The
    // 1 is from the first script, as globals outlive a run.
    EXPECT_EQ(run("set ::fired"), "1");
}

TEST_F(InterpreterTest, LimitsStopARunawayScript) {
    // The first limit counts commands and the second milliseconds; 0 switches a limit off.
    ASSERT_EQ(master_->set_evaluation_limits(10000, 0), 0);
    int rc = 0;
    EXPECT_EQ(run("while 1 {set x 1}", &rc), "wizard script stopped: it ran more than 10000 commands");
    EXPECT_EQ(rc, -1);
    // The command limit is off here, so only the 50 ms can end the endless loop.
    ASSERT_EQ(master_->set_evaluation_limits(0, 50), 0);
    EXPECT_EQ(run("while 1 {set x 1}", &rc), "wizard script stopped: it ran longer than 50 ms");
    ASSERT_EQ(master_->set_evaluation_limits(0, 0), 0);
    // The interpreter stays usable after being stopped twice.
    EXPECT_EQ(run("set x 3"), "3");
}

}  // namespace
}  // namespace wizard_test
