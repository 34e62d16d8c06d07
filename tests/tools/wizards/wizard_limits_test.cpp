// A stored script cannot stop the station: loops, waits, nested runs and
// every command that builds a value sized by its arguments are stopped with
// a line under small limits, the interpreter made anew and usable; what a
// script keeps is bounded across runs too; the commands that would escape
// the count are gone; the station's stop request stops a spinning script
// from another thread and refuses the next.
#include "tests/tools/wizards/wizard_fixture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "port/core/config.h"
#include "tests/support/state_guard.h"

namespace wizard_test {
namespace {

class LimitsTest : public master_fixture {
protected:
    void SetUp() override {
        master_fixture::SetUp();
        wizard_script_limits limits;
        limits.commands = 5000;
        limits.milliseconds = 300;
        limits.value_bytes = 256 << 10;
        limits.memory_bytes = 1 << 20;
        master_->set_script_limits(limits);
    }
    void TearDown() override {
        clear_wizard_scripts_stop();
        master_fixture::TearDown();
    }
    // The stop line of the capture, without its prefix; empty when none.
    static std::string stop_line(const rq_log_capture& cap) {
        const std::string mark = "wizard_script_guard::stop: the script was stopped: ";
        for (const std::string& l : cap.lines())
            if (l.find(mark) != std::string::npos) return l.substr(l.find(mark) + mark.size());
        return "";
    }
};

TEST_F(LimitsTest, HostileScriptsAreStoppedWithALineAndTheInterpreterGoesOn) {
    const struct row {
        const char* script;
        const char* reason;  // the start of it
    } rows[] = {
        {"while 1 {}", "it ran longer than 300 ms"},
        {"set i 0; while 1 {incr i}", "it ran more than 5000 commands"},
        {"vwait forever", "it ran longer than 300 ms"},
        {"after 100000", "it ran longer than 300 ms"},
        {"after 0 {while 1 {incr i}}; vwait forever", "it ran more than 5000 commands"},
        {"proc again {} {after 0 again}; again; vwait forever", "it ran "},
        {"probe nested {while 1 {incr i}}", "it ran more than 5000 commands"},
        {"catch {while 1 {incr i}}; set after_catch 1", "it ran more than 5000 commands"},
        {"lrepeat 30000000 a b c d", "lrepeat would build a value of 960000000 bytes, more than the 262144 allowed"},
        {"string repeat x 2000000000", "string repeat would build a value of 2000000000 bytes"},
        {"::tcl::string::repeat ab 1000000", "string repeat would build a value of 2000000 bytes"},
        {"set s x; while 1 {append s $s}", "append would build a value of 524288 bytes"},
        {"set l {}; while 1 {lappend l {*}[lrepeat 1000 x]}", "lappend would build a value of 264000 bytes"},
        {"set s x; while 1 {set s [string cat $s $s]}", "string cat would build a value of"},
        {"set s x; while 1 {set s [concat $s $s]}", "concat would build a value of"},
        {"format %100000000d 1", "format would build a value of 100000012 bytes"},
        {"format %.*f 100000000 1.0", "format would build a value of"},
        {"binary format x100000000", "binary format would build a value of 100000000 bytes"},
        {"binary format a*a200000000 x y", "binary format would build a value of 200000001 bytes"},
        {"binary format w30000000 [lrepeat 30000000 1]", "lrepeat would build"},
        {"binary scan [string repeat x 100000] c* bytes", "binary scan would build a value of"},
        {"string map [list a [string repeat b 100000]] [string repeat a 1000]", "string map would build"},
        {"join [lrepeat 1000 x] [string repeat y 1000]", "join would build a value of 1001000 bytes"},
        {"split [string repeat x 100000] {}", "split would build a value of"},
        {"regsub -all {} [string repeat x 10000] [string repeat y 100] out", "regsub would build a value of"},
        {"regexp -all -inline . [string repeat x 100000]", "regexp would build a value of"},
        {"for {set i 0} {1} {incr i} {set v$i [string repeat x 200000]}", "its values "},
        {"proc keep {} {for {set i 0} {1} {incr i} {set v$i [string repeat x 200000]}}; keep",
         "its values "},
        {"for {set i 0} {1} {incr i} {after 100000 [list set x $i]}", "after would build a value of"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.script);
        rq_log_capture cap;
        int rc = 0;
        const auto start = std::chrono::steady_clock::now();
        const std::string result = run(r.script, &rc);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(result.rfind(std::string("wizard script stopped: ") + r.reason, 0), 0u) << result;
        EXPECT_EQ(stop_line(cap).rfind(r.reason, 0), 0u) << stop_line(cap);
        EXPECT_TRUE(rq_logged(cap, 'I', "wizard_master_base_class::end_outermost_run: the interpreter is made anew"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        // A fresh interpreter with its commands, under the same bounds.
        EXPECT_EQ(run("expr {6 * 7}", &rc), "42");
        EXPECT_EQ(run("info exists after_catch"), "0");
        EXPECT_EQ(run("package present display_tcl"), "1.0");
        EXPECT_EQ(run("string length [string repeat ab 1000]"), "2000");
    }
}

// What a script keeps stays bounded across runs: the run that passes the
// total fails, and its interpreter goes with what the earlier runs left.
TEST_F(LimitsTest, WhatScriptsKeepIsBoundedAcrossRuns) {
    int rc = -1;
    run("set ::a [string repeat x 200000]; set ::b [string repeat y 200000]; info exists ::a", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(run("string length $::a$::b"), "400000");
    rq_log_capture cap;
    // Counted at its end, or at a tick on a slow machine.
    const std::string result = run("set ::c [string repeat x 200000]$::a$::b; set ::d $::c$::a; set x done", &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(result == "wizard script stopped: it keeps more than 1048576 bytes of values" ||
                result == "wizard script stopped: its values hold more than 1048576 bytes")
        << result;
    EXPECT_EQ(stop_line(cap), result.substr(std::strlen("wizard script stopped: ")));
    EXPECT_EQ(run("info exists ::a", &rc), "0");
    EXPECT_EQ(rc, 0);

    // A parse runs under the same bounds.
    EXPECT_EQ(master_->try_and_parse("while 1 {incr i}"), -1);
    EXPECT_TRUE(
        rq_logged(cap, 'E', "wizard_script_guard::stop: the script was stopped: it ran more than 5000 commands"));
    EXPECT_EQ(run("expr {1 + 1}"), "2");
}

// The count follows what holds values: lists, dicts, arrays, namespaces,
// procedure bodies and defaults, ensembles, big integers, shared values
// once; a text built by appending keeps the room it grew into.
TEST_F(LimitsTest, TheCountSeesWhereValuesAreKept) {
    const int64_t bare = wizard_interpreter_bytes(master_->get_interpreter(), 0);
    const struct row {
        const char* script;
        int64_t at_least;
        int64_t at_most;
    } rows[] = {
        {"set ::s [string repeat x 100000]", 100000, 110000},
        {"set ::l [list [string repeat x 100000] [string repeat y 100000]]", 200000, 210000},
        {"set ::d [dict create k [string repeat x 100000]]", 100000, 110000},
        {"array set ::a [list k [string repeat x 100000]]", 100000, 110000},
        {"namespace eval ::n {variable v [string repeat x 100000]}", 100000, 110000},
        {"proc p {{a 0}} \"return [string repeat x 100000]\"", 100000, 210000},
        {"proc q [list [list a [string repeat x 100000]]] {}", 100000, 110000},
        {"namespace ensemble create -command ::e -map [dict create k [string repeat x 100000]]", 100000, 210000},
        {"set ::x [string repeat x 100000]; set ::y [lrepeat 1000 $::x]", 108000, 120000},
        {"set ::b [expr {2**800000}]", 100000, 130000},
        {"set ::t x; for {set i 0} {$i < 17} {incr i} {append ::t $::t}", 262144, 270000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.script);
        // Each on a fresh interpreter.
        master_->delete_interpreter();
        ASSERT_EQ(master_->initialize_tcl(), 0);
        ASSERT_EQ(Tcl_EvalEx(master_->get_interpreter(), r.script, -1, TCL_EVAL_GLOBAL), TCL_OK)
            << Tcl_GetStringResult(master_->get_interpreter());
        const int64_t grew = wizard_interpreter_bytes(master_->get_interpreter(), 0) - bare;
        EXPECT_GE(grew, r.at_least);
        EXPECT_LE(grew, r.at_most);
        // The count stops soon after its ceiling.
        EXPECT_GT(wizard_interpreter_bytes(master_->get_interpreter(), 50000), 50000);
    }
}

// Commands that would keep values out of the count or escape the bounds
// are not there.
TEST_F(LimitsTest, CommandsThatEscapeTheCountAreGone) {
    const struct row {
        const char* script;
        const char* result;
    } rows[] = {
        {"interp create child", "invalid command name \"interp\""},
        {"coroutine c set x", "invalid command name \"coroutine\""},
        {"trace add variable x write {set y}", "invalid command name \"trace\""},
        {"zlib inflate x", "invalid command name \"zlib\""},
        {"chan pipe", "invalid command name \"::tcl::chan::pipe\""},
        {"oo::class create C {method m {} {}}", "invalid command name \"::oo::define\""},
        {"oo::define oo::object method m {} {}", "invalid command name \"oo::define\""},
        {"package ifneeded p 1.0 {set x 1}", "package ifneeded with a script is not offered to wizard scripts"},
        {"package unknown {set x}", "package unknown with a script is not offered to wizard scripts"},
    };
    for (const row& r : rows) {
        int rc = 0;
        EXPECT_EQ(run(r.script, &rc), r.result) << r.script;
        EXPECT_EQ(rc, -1) << r.script;
    }
    // Within the bounds the bounded forms answer as Tcl's own.
    EXPECT_EQ(run("string repeat ab 3; lrepeat 2 a b; set s x; append s y z; lappend l 1 2; string cat $s [join $l -]"),
              "xyz1-2");
    EXPECT_EQ(run("list [format %5.2f 3.14159] [string length [binary format a3 xy]] [string map {a bb} aXa] "
                  "[split a,b ,]"),
              "{ 3.14} 3 bbXbb {a b}");
    EXPECT_EQ(run("regsub -all {a} banana {<&>} out; list $out [regexp -all -inline {n(a)} banana]"),
              "b<a>n<a>n<a> {na a na a}");
    EXPECT_EQ(run("set ::fired 0; after 0 {incr ::fired}; after idle {incr ::fired 10}; vwait ::fired; vwait ::fired; "
                  "set ::fired"),
              "11");
    EXPECT_EQ(run("package require display_tcl"), "1.0");
}

// The station's stop request, made from another thread while a script
// spins without any other bound, stops it at once and refuses the next run
// until it is cleared.
TEST_F(LimitsTest, TheStationsStopRequestStopsASpinningScript) {
    wizard_script_limits unbounded;
    master_->set_script_limits(unbounded);
    std::thread asker;
    static std::thread* s_asker;
    s_asker = &asker;
    Tcl_CreateObjCommand(
        master_->get_interpreter(), "stop_soon",
        [](ClientData, Tcl_Interp*, int, Tcl_Obj* const*) {
            *s_asker = std::thread(request_wizard_scripts_stop);
            return TCL_OK;
        },
        nullptr, nullptr);
    rq_log_capture cap;
    int rc = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run("stop_soon; while 1 {}", &rc), "wizard script stopped: the station is closing down");
    asker.join();
    EXPECT_EQ(rc, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(stop_line(cap), "the station is closing down");
    EXPECT_EQ(run("expr {6 * 7}", &rc), "wizard script stopped: the station is closing down");
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "wizard_script_guard::arm: no script runs: the station is closing down"));
    EXPECT_EQ(master_->try_and_parse("set x 1"), -1);
    clear_wizard_scripts_stop();
    EXPECT_EQ(run("expr {6 * 7}", &rc), "42");
}

// The settings, and their defaults.
TEST(ScriptLimits, ReadFromTheSettingsWithDefaults) {
    rq_state_guard guard{"PORT_WIZARD_COMMAND_LIMIT", "PORT_WIZARD_TIME_LIMIT", "PORT_WIZARD_VALUE_LIMIT",
                         "PORT_WIZARD_MEMORY_LIMIT"};
    for (const char* name : {"PORT_WIZARD_COMMAND_LIMIT", "PORT_WIZARD_TIME_LIMIT", "PORT_WIZARD_VALUE_LIMIT",
                             "PORT_WIZARD_MEMORY_LIMIT"})
        unsetenv(name);
    wizard_script_limits limits = read_wizard_script_limits();
    EXPECT_EQ(limits.commands, 1000000);
    EXPECT_EQ(limits.milliseconds, 20000);
    EXPECT_EQ(limits.value_bytes, 4 << 20);
    EXPECT_EQ(limits.memory_bytes, 64 << 20);
    setenv("PORT_WIZARD_COMMAND_LIMIT", "77", 1);
    setenv("PORT_WIZARD_TIME_LIMIT", "1500", 1);
    setenv("PORT_WIZARD_VALUE_LIMIT", "4096", 1);
    setenv("PORT_WIZARD_MEMORY_LIMIT", "none", 1);
    limits = read_wizard_script_limits();
    EXPECT_EQ(limits.commands, 77);
    EXPECT_EQ(limits.milliseconds, 1500);
    EXPECT_EQ(limits.value_bytes, 4096);
    EXPECT_EQ(limits.memory_bytes, 64 << 20);
    // A new master takes them.
    test_master made;
    EXPECT_EQ(made.master->get_script_limits().commands, 77);
    int rc = 0;
    EXPECT_EQ(made.run("while 1 {incr i}", &rc), "wizard script stopped: it ran more than 77 commands");
}

}  // namespace
}  // namespace wizard_test
