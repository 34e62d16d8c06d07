// The bounds of a stored script. Site wizards run on every station, on the
// GUI thread, from triggers nobody watches: a loop, a wait or a value too
// big for the heap would hold or end the station. So every evaluation runs
// under a count of commands and a time per outermost run, no command may
// build a value past a size, and all that the interpreter keeps (variables,
// procedures, namespaces, ensembles) stays under a total; the station's
// stop request (a signal handler may make it) stops a running script too.
// A script past a bound is stopped with a line and every later command of
// it fails; what it left behind is the master's to clear.
#pragma once
#include <tcl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct wizard_script_limits {
    int64_t commands = 0;      // commands per outermost run; 0 none
    int64_t milliseconds = 0;  // time per outermost run; 0 none
    int64_t value_bytes = 0;   // the largest value one command may build; 0 none
    int64_t memory_bytes = 0;  // all that the interpreter keeps; 0 none
};

// port.conf's wizard.command_limit, wizard.time_limit (milliseconds),
// wizard.value_limit and wizard.memory_limit (bytes), each with its
// default.
wizard_script_limits read_wizard_script_limits();

// The station asks every script to stop (it is closing down): a running one
// stops at its next check, and none starts until the request is cleared.
// Async-signal-safe.
void request_wizard_scripts_stop();
void clear_wizard_scripts_stop();
int wizard_scripts_stop_requested();

// What the interpreter keeps, in bytes, counted until the count passes
// ceiling (then some number above it): its namespaces with their variables,
// commands, procedures and ensembles, and the variables of the procedures
// running.
int64_t wizard_interpreter_bytes(Tcl_Interp* interp, int64_t ceiling);

struct wizard_bounded_command;

// The bounds of one interpreter: its limit handlers, and the commands that
// build values sized by their arguments replaced by forms that check the
// size first (the originals stay reachable only through them); the
// commands that would keep values out of sight of the count or escape the
// bounds (child interpreters, coroutines, traces, zlib, pipes, class
// definitions) are gone. Lives as long as the interpreter.
class wizard_script_guard {
public:
    wizard_script_guard(Tcl_Interp* interp, const wizard_script_limits& limits);
    ~wizard_script_guard();
    wizard_script_guard(const wizard_script_guard&) = delete;
    wizard_script_guard& operator=(const wizard_script_guard&) = delete;

    void set_limits(const wizard_script_limits& limits) { limits_ = limits; }
    const wizard_script_limits& get_limits() const { return limits_; }

    // Before an outermost evaluation: 0 with the bounds in force, or -1
    // (reason() says why, logged) when no script may run now.
    int arm();
    // After it: the bounds off, and what the interpreter keeps counted. 1
    // when the script was stopped or keeps too much (reason() says why,
    // logged), else 0.
    int disarm();
    int is_armed() const { return armed_; }
    const std::string& reason() const { return reason_; }

    // Stops the running script: the reason logged, every later command
    // fails until disarm(). TCL_ERROR.
    int stop(const std::string& reason);
    // Whether a command may build a value of that many bytes: TCL_OK, or
    // the script stopped (outside a run only the command fails).
    int allow_value(const char* command, int64_t bytes);

private:
    // The first reason stands, logged once.
    void record(const std::string& reason);
    static void on_commands(ClientData data, Tcl_Interp* interp);
    static void on_tick(ClientData data, Tcl_Interp* interp);
    // The next check: a tick from now, or the deadline when sooner.
    void next_tick();
    void install_bounded_commands();

    Tcl_Interp* interp_;
    wizard_script_limits limits_;
    int armed_ = 0;
    std::string reason_;
    Tcl_Time deadline_{0, 0};
    // The interpreter's bytes at the last count, and what the bounded
    // commands built since.
    int64_t kept_ = 0;
    int64_t built_ = 0;
    std::vector<std::unique_ptr<wizard_bounded_command>> bounded_;
};
