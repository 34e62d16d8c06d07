/*
 * Runs wizard scripts in a safe child Tcl interpreter and applies or records the changes they ask
 * for. run_script and try_and_parse each push an entry on run_stack, evaluate the text and pop it;
 * meanwhile add_change_to_stack looks at the top entry to decide whether a change is executed or
 * kept in record_list. The call that finds run_stack empty is the outermost one: it arms
 * script_guard before evaluating and disarms it after, and a stopped script costs the whole
 * interpreter, which is built again. What scripts print goes to the log through a channel driver.
 */
#include "tools/wizards/wizard_master_base.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_tokens.h"

namespace {

// The first master constructed; later ones do not replace it, and only its own destructor clears
// it.
wizard_master_base_class* g_master = nullptr;
norva_string_class& executable_name() {
    // Made on first use and never freed, so it can be used during static construction and
    // destruction alike.
    static norva_string_class* name = new norva_string_class;
    return *name;
}

// --- the "log" channels ------------------------------------------------------------

int32_t channel_level(ClientData data) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(data)); }

// Nothing to free: the instance data is no pointer but the log level itself, packed into
// ClientData.
int log_close(ClientData, Tcl_Interp*) { return 0; }

int log_input(ClientData, char*, int, int* error) {
    *error = EINVAL;
    return -1;
}

// Whatever a script writes becomes one squeezed line on its level's stream.
int log_output(ClientData data, const char* buffer, int count, int*) {
    // Built from the count, since Tcl does not promise a terminating nul after the buffer.
    norva_string_class text;
    text.assign(buffer, count);
    text.compact();
    if (!text.empty()) {
        const int32_t level = channel_level(data);
        if (level != NORVA_LOG_OFF) {
            norva_log_stream_class& stream =
                level == NORVA_LOG_AUDIT || level == NORVA_LOG_ERROR || level == NORVA_LOG_INFO ||
                        level == NORVA_LOG_SERVICE
                    ? norva_log_stream_for_level(level)
                    : norva_log_debug();
            stream << "Wizard output: " << text << norva_log_eol;
        }
    }
    // The whole count even when the text was blank or its level off: Tcl would take a smaller
    // number as a partial write and offer the rest again.
    return count;
}

void log_watch(ClientData, int) {}

int log_get_handle(ClientData, int, ClientData*) { return TCL_ERROR; }

// Tcl keeps the pointer to this table for as long as a channel lives, so it must stay static.
Tcl_ChannelType k_log_channel_type = {
    const_cast<char*>("log"),
    TCL_CHANNEL_VERSION_5,
    log_close,
    log_input,
    log_output,
    nullptr,  // seek
    nullptr,  // set option
    nullptr,  // get option
    log_watch,
    log_get_handle,
    nullptr,  // close2
    nullptr,  // block mode
    nullptr,  // flush
    nullptr,  // handler
    nullptr,  // wide seek
    nullptr,  // thread action
    nullptr,  // truncate
};

struct log_channel {
    const char* name;
    int32_t level;
    int standard;  // TCL_STDOUT, TCL_STDERR, or -1
};
// A plain puts lands on debug and puts stderr on error; the other three are reached only by name,
// as in puts audit text.
const log_channel k_log_channels[] = {
    {"debug", NORVA_LOG_DEBUG, TCL_STDOUT}, {"error", NORVA_LOG_ERROR, TCL_STDERR}, {"audit", NORVA_LOG_AUDIT, -1},
    {"info", NORVA_LOG_INFO, -1},           {"service", NORVA_LOG_SERVICE, -1},
};

// Evaluates a whole script at global level, compiled as tclsh compiles a
// script, so that the error line is the line within the script.
int evaluate(Tcl_Interp* interp, const norva_string_class& script) {
    Tcl_Obj* text = Tcl_NewStringObj(script.text(), script.length());
    // Held across the evaluation, because Tcl takes and drops references of its own while it runs
    // the text.
    Tcl_IncrRefCount(text);
    const int code = Tcl_EvalObjEx(interp, text, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(text);
    return code;
}

void enable_toolbars(int32_t flag) {
    if (image_controller_class* controller = the_image_controller()) controller->enable_toolbars(flag);
}

}  // namespace

std::vector<wizard_script_command>& wizard_script_commands() {
    // Read each time an interpreter is made: a command added later is missing from the present one
    // until it is rebuilt.
    static std::vector<wizard_script_command>* commands = new std::vector<wizard_script_command>;
    return *commands;
}

wizard_master_base_class* the_wizard_master() { return g_master; }

// Must be called before the master is constructed, as the constructor already hands the name to
// Tcl.
void wizard_master_base_class::set_executable_name(const char* argv0) { executable_name() = argv0 ? argv0 : ""; }

wizard_master_base_class::wizard_master_base_class() {
    wizard_context = new wizard_context_class(this);
    if (!g_master) g_master = this;
    // Read before initialize_tcl, which gives these limits to the new guard.
    script_limits = read_wizard_script_limits();
    initialize_tcl();
}

wizard_master_base_class::~wizard_master_base_class() {
    delete_interpreter();
    if (g_master == this) g_master = nullptr;
}

// --- the interpreter -----------------------------------------------------------------

int wizard_master_base_class::initialize_tcl() {
    static const char name[] = "wizard_master_base_class::initialize_tcl";
    // Has to come before the first interpreter is created: it also sets up the Tcl library and its
    // encodings.
    Tcl_FindExecutable(executable_name().empty() ? nullptr : executable_name().text());
    parent_interpreter = Tcl_CreateInterp();
    // Stored scripts are outside input and site wizards run for every user:
    // they run in a safe child, whose hidden commands (exec, open, file,
    // socket, load, source...) stay hidden.
    Tcl_Interp* child = parent_interpreter ? Tcl_CreateSlave(parent_interpreter, "wizard", 1) : nullptr;
    if (!child) {
        norva_log_error() << name << ": Error creating Tcl interpreter." << norva_log_eol;
        // interpreter_ready is set to 1 only at the end of this method, so a rebuild that fails
        // here leaves it at the 0 from delete_interpreter, and later runs are refused.
        if (parent_interpreter) Tcl_DeleteInterp(parent_interpreter);
        parent_interpreter = nullptr;
        return -1;
    }
    for (const wizard_script_command& command : wizard_script_commands())
        Tcl_CreateObjCommand(child, command.name, command.proc, nullptr, nullptr);
    Tcl_PkgProvide(child, "display_tcl", "1.0");
    create_token_table(child);
    // After the commands above: Tcl_CreateObjCommand replaces a command of the same name, so one
    // registered later could displace a bounded form.
    script_guard.reset(new wizard_script_guard(child, script_limits));
    interpreter = child;
    // Tcl's own library is the trusted parent's; the child stays bare.
    Tcl_Init(parent_interpreter);
    // Registered after the child was made safe, which drops the standard
    // channels: the child writes only to these.
    for (const log_channel& c : k_log_channels) {
        Tcl_Channel channel = Tcl_CreateChannel(&k_log_channel_type, c.name,
                                                reinterpret_cast<ClientData>(static_cast<intptr_t>(c.level)),
                                                TCL_WRITABLE);
        // A longer write reaches log_output in pieces of about this size, each logged as a line of
        // its own.
        Tcl_SetChannelBufferSize(channel, 128);
        Tcl_RegisterChannel(child, channel);
        // Without this, output would wait in the buffer and appear in the log later than the step
        // that wrote it.
        Tcl_SetChannelOption(child, channel, "-buffering", "none");
        if (c.standard >= 0) Tcl_SetStdChannel(channel, c.standard);
    }
    interpreter_ready = 1;
    return 0;
}

int wizard_master_base_class::delete_interpreter() {
    if (interpreter_ready != 1) return 0;
    // Tcl itself is not finalised: the base library's wide strings go on
    // using its encodings.
    Tcl_DeleteInterp(parent_interpreter);
    // Deleting the parent deletes the child too. The guard goes only afterwards, since the child's
    // limit handlers and bounded commands refer to it.
    script_guard.reset();
    parent_interpreter = nullptr;
    interpreter = nullptr;
    interpreter_ready = 0;
    return 0;
}

int wizard_master_base_class::set_evaluation_limits(int32_t commands, int32_t milliseconds) {
    if (!interpreter_ready) return -1;
    // Zero or less means no limit: (5000, -1) gives 5000 commands and unbounded time. The value
    // and memory limits stay as they were.
    script_limits.commands = commands > 0 ? commands : 0;
    script_limits.milliseconds = milliseconds > 0 ? milliseconds : 0;
    script_guard->set_limits(script_limits);
    return 0;
}

void wizard_master_base_class::set_script_limits(const wizard_script_limits& limits) {
    script_limits = limits;
    // With no interpreter the limits are only stored, and the next initialize_tcl picks them up.
    if (script_guard) script_guard->set_limits(script_limits);
}

// Call only once run_stack is empty again: it may delete the interpreter, which must not happen
// under a running evaluation. Returns 1 when the run was stopped, and the script's own outcome
// then no longer counts.
int wizard_master_base_class::end_outermost_run(norva_string_class* stopped_text) {
    static const char name[] = "wizard_master_base_class::end_outermost_run";
    if (script_guard->disarm() == 0) return 0;
    if (stopped_text) {
        *stopped_text = "wizard script stopped: ";
        *stopped_text += script_guard->reason().c_str();
    }
    // Whatever the script left (values, procedures, events, a limit passed)
    // goes with its interpreter.
    norva_log_info() << name << ": the interpreter is made anew after the stopped script" << norva_log_eol;
    // script_limits belongs to the master, so the new interpreter runs under the same bounds as
    // the old one.
    delete_interpreter();
    initialize_tcl();
    return 1;
}

int wizard_master_base_class::run_script(const norva_string_class& script, norva_string_class& result,
                                         int32_t run_kind, int32_t* error_line, int32_t wizard_id) {
    static const char name[] = "wizard_master_base_class::run_script";
    if (interpreter_ready != 1) {
        result = "Tcl Interpreter was not created successfully by display.";
        return -1;
    }
    // Taken before the push below, after which the stack is never empty.
    const bool outermost = run_stack.empty();
    if (outermost && script_guard->arm() != 0) {
        result = "wizard script stopped: ";
        result += script_guard->reason().c_str();
        return -1;
    }
    last_error.clear();
    redisplay_request = REDISPLAY_NONE;
    evaluation_mode = EVALUATION_NORMAL;
    // Toolbars are off while the outermost run is on the stack.
    if (outermost) enable_toolbars(0);
    run_stack.push_back({run_kind, wizard_id});
    int rc = evaluate(interpreter, script) == TCL_OK ? 0 : -1;
    // Read at once, because end_outermost_run may delete this interpreter. On success the caller's
    // value is left untouched.
    if (rc != 0 && error_line) *error_line = Tcl_GetErrorLine(interpreter);
    run_stack.pop_back();
    result = Tcl_GetStringResult(interpreter);
    if (result.empty()) result = last_error;
    // A script can hide the stop from its return code with catch, so the guard's reason decides
    // and not the code alone.
    if (!script_guard->reason().empty()) {
        // An inner run tells its caller why too.
        result = "wizard script stopped: ";
        result += script_guard->reason().c_str();
        rc = -1;
    }
    // Can fail a script that ended well, for instance one that keeps more memory than allowed.
    if (outermost && end_outermost_run(&result) != 0) rc = -1;
    if (outermost) enable_toolbars(1);

    if (rc != 0 && evaluation_mode == EVALUATION_EXITING) return -1;
    // Only direct and wizard runs redisplay. A script that failed without exiting still gets here,
    // since its changes up to the error were already carried out.
    if (run_kind != RUN_DIRECT && run_kind != RUN_WIZARD) return rc;
    wizard_display_hooks& hooks = get_wizard_display_hooks();
    switch (redisplay_request) {
        case REDISPLAY_REFRESH_ALL_SCREENS:
            if (hooks.refresh_all_screens() != 0) {
                result = "error refresh all screens";
                return -1;
            }
            break;
        case REDISPLAY_ALL_STUDIES:
            if (hooks.automate_redisplay_of_all_studies() != 0) {
                norva_log_error() << name << ":don't know what happened while trying to redisplay post wizard"
                                  << norva_log_eol;
                return -1;
            }
            break;
        case REDISPLAY_CURRENT_PATIENT:
            if (hooks.automate_redisplay_of_current_patient() != 0) {
                norva_log_error() << name << ":don't know what happened while trying to redisplay post wizard."
                                  << norva_log_eol;
                return -1;
            }
            break;
        default: break;
    }
    return rc;
}

// Evaluates the script for real, commands and all; what differs from run_script is the RUN_PARSE
// entry, under which changes are gathered in record_list and not executed. The text is trimmed
// first, so "  set a 1 \n" is evaluated as "set a 1;", and a blank script is an error.
int wizard_master_base_class::try_and_parse(norva_string_class script) {
    static const char name[] = "wizard_master_base_class::try_and_parse";
    if (interpreter_ready != 1) {
        norva_log_error() << name << ": interpreter creation failed, Tcl dll may be missing." << norva_log_eol;
        return -1;
    }
    script.trim_leading(" \t\r\n");
    int32_t end = script.length();
    while (end > 0 && std::strchr(" \t\r\n", script[end - 1])) --end;
    script.truncate(end);
    if (script.empty()) {
        norva_log_error() << name << ": Empty script." << norva_log_eol;
        return -1;
    }
    const bool outermost = run_stack.empty();
    if (outermost && script_guard->arm() != 0) return -1;
    // Cleared only once the run may start, so a refused call leaves the earlier record in place.
    record_list.clear();
    script += ';';
    run_stack.push_back({RUN_PARSE, 0});
    const int code = evaluate(interpreter, script);
    run_stack.pop_back();
    if (outermost && end_outermost_run(nullptr) != 0) return -1;
    return code == TCL_OK ? 0 : -1;
}

int wizard_master_base_class::add_change_to_stack(wizard_change_ref change) {
    static const char name[] = "wizard_master_base_class::add_change_to_stack";
    if (!change) {
        norva_log_error() << name << ": the wizard change is null, why are you adding it! " << norva_log_eol;
        return 0;
    }
    // The innermost run decides: a RUN_WIZARD script started from within a parse executes its
    // changes. With no run on the stack the change is dropped and 0 returned.
    switch (get_run_kind()) {
        case RUN_DIRECT:
        case RUN_WIZARD: return execute_single_wizard_change(change);
        case RUN_PARSE: record_list.push_back(change); return 0;
        default: return 0;
    }
}

int wizard_master_base_class::cleanup_after_wizard() {
    static const char name[] = "wizard_master_base_class::cleanup_after_wizard";
    if (interpreter_ready != 1) {
        norva_log_error() << name << ": interpreter creation failed, Tcl dll may be missing." << norva_log_eol;
        return -1;
    }
    if (Tcl_HashTable* table = get_token_table(interpreter)) return destroy_tokens_but(table, enclosing_tokens);
    report_script_error(interpreter, name, "Error retrieving Tcl hash table!");
    return -1;
}

int wizard_master_base_class::release_script_tokens() {
    // The qualified name bypasses the override in wizard_master_class, so the operating mode is
    // not touched. The result is ignored.
    wizard_master_base_class::cleanup_after_wizard();
    return 0;
}

int wizard_master_base_class::get_run_kind() const { return run_stack.empty() ? RUN_NONE : run_stack.back().run_kind; }

int wizard_master_base_class::is_wizard_running(int32_t wizard_id) const {
    // 0 stands for a run without a wizard, as try_and_parse pushes it, and so never counts as
    // running.
    if (wizard_id == 0) return 0;
    // Looks through the whole stack, not just its top: with 12 and then 7 running, 12 is still
    // found, which shows a wizard that starts itself through another.
    for (const wizard_run_entry& entry : run_stack)
        if (entry.wizard_id == wizard_id) return 1;
    return 0;
}

int wizard_master_base_class::pump_events() {
    // Handles at most one waiting event and never blocks; outside a run it does nothing.
    if (interpreter_ready == 1 && get_run_kind() != RUN_NONE) Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT);
    return 0;
}

// --- the window side's slots ---------------------------------------------------------

int wizard_master_base_class::handle_mouse_event(wizard_mouse_event_ref, int32_t) { return -1; }

// A master without a window side refuses; wizard_master_class overrides this.
int wizard_master_base_class::write_bitmap_file(widget_image_ref, norva_string_class) { return -1; }

// --- the context ---------------------------------------------------------------------

int wizard_master_base_class::gather_context_list(int32_t action_id, const wizard_context_parameters& parameters,
                                                  wizard_object_lists_list& out) {
    // This and the methods below pass straight to the context made in the constructor, and need no
    // interpreter.
    return wizard_context->gather_context_list(action_id, parameters, out);
}

int wizard_master_base_class::update_last_clicked_state(const widget_image_ref& cell) {
    return wizard_context->update_last_clicked_state(cell);
}

int wizard_master_base_class::update_last_clicked_state(const widget_study_ref& study_widget) {
    return wizard_context->update_last_clicked_state(study_widget);
}

int wizard_master_base_class::limited_update_of_current_context(const study_tree_ref& study) {
    return wizard_context->limited_update_of_current_context(study);
}

int wizard_master_base_class::get_last_clicked(study_tree_ref& study, series_tree_ref& series,
                                               image_tree_ref& image) const {
    return wizard_context->get_last_clicked(study, series, image);
}

int wizard_master_base_class::get_wizard_screen_number(int32_t& out) const {
    return wizard_context->get_wizard_screen_number(out);
}
