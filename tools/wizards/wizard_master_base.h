// The wizard master: the station's one Tcl interpreter (a safe child of a
// trusted parent, holding only the station's commands, its package, the
// token table and five log channels), the evaluation of scripts under a run
// stack that tells commands and steps what kind of evaluation is in
// progress and under the script limits (wizard_limits.h), the redisplay
// after a run, the registry of the tools' wizard
// actions and the record list that a recording or an edit fills. The
// program makes one master at start-up (a wizard_master_class) and keeps it
// to the end.
#pragma once
#include <tcl.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/norva_wide_string.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_series.h"
#include "display/widgets/widget_study.h"
#include "tools/wizards/user_wizard.h"
#include "tools/wizards/wizard_change_base.h"
#include "tools/wizards/wizard_context.h"
#include "tools/wizards/wizard_limits.h"

// What the top of the run stack says is being evaluated.
enum wizard_run_kind : int32_t {
    RUN_DIRECT = 0,       // a script run directly
    RUN_WIZARD = 1,       // a stored wizard
    RUN_PARSE = 2,        // steps are kept in the record list, not run
    RUN_STUDY_SETUP = 3,  // steps are neither run nor kept
    RUN_NO_CHANGES = 4,   // no caller pushes it yet: commands that change data refuse or do nothing
    RUN_NONE = 5,         // nothing is being evaluated
};

enum wizard_redisplay_request : int32_t {
    REDISPLAY_NONE = 0,
    REDISPLAY_REFRESH_ALL_SCREENS = 1,
    REDISPLAY_ALL_STUDIES = 2,
    REDISPLAY_CURRENT_PATIENT = 3,
};

enum wizard_evaluation_mode : int32_t {
    EVALUATION_NORMAL = 0,   // a failing step lets the script go on
    EVALUATION_EXITING = 2,  // the display is being left: a failing step stops it
};

struct wizard_run_entry {
    int32_t run_kind;
    int32_t wizard_id;
};

// A synthetic mouse event for an image cell; actions 0 left down, 1 left
// up, 2 and 3 middle, 4 and 5 right, 6 move, 7 wheel.
class wizard_mouse_event : public norva_refable_class {
public:
    int32_t x = 0;
    int32_t y = 0;
    int32_t wheel_amount = 0;
    int32_t extra_value = 0;
    int32_t action = 0;
};
typedef norva_ref_ptr<wizard_mouse_event> wizard_mouse_event_ref;

// An action offered for recording and editing.
class registered_action_entry : public norva_refable_class {
public:
    registered_action_entry(int32_t index, const norva_wide_string_class& name)
        : action_index(index), display_name(name) {}
    int32_t action_index;
    norva_wide_string_class display_name;
};
typedef std::vector<norva_ref_ptr<registered_action_entry>> registered_action_list;

// A study slot that was shown and waits for its trigger: the study widget
// of that screen, screen format and widget number of the top-node widget.
class pending_study_position : public norva_refable_class {
public:
    pending_study_position(int32_t screen_number, int32_t format, int32_t widget)
        : screen(screen_number), screen_format(format), widget_number(widget) {}
    int32_t screen;
    int32_t screen_format;
    int32_t widget_number;
};
typedef norva_ref_ptr<pending_study_position> pending_study_position_ref;

// Makes a new step of one action's step class.
using wizard_change_factory = std::function<wizard_change_ref()>;

// A command of the wizard scripts, registered in the interpreter in the
// order of the table (object commands without client data).
struct wizard_script_command {
    const char* name;
    Tcl_ObjCmdProc* proc;
};
std::vector<wizard_script_command>& wizard_script_commands();

class wizard_master_base_class : public norva_refable_class {
public:
    // Makes the context, then the interpreter; the first master made is the
    // program's until it goes.
    wizard_master_base_class();
    virtual ~wizard_master_base_class();
    wizard_master_base_class(const wizard_master_base_class&) = delete;
    wizard_master_base_class& operator=(const wizard_master_base_class&) = delete;

    // The window side's slots; here they refuse.
    virtual int handle_mouse_event(wizard_mouse_event_ref event, int32_t cell_value);
    virtual int write_bitmap_file(widget_image_ref cell, norva_string_class file_name);
    // Empties the token table: 0, or -1.
    virtual int cleanup_after_wizard();

    // The program's name as the start-up got it (argv[0]), told to Tcl.
    static void set_executable_name(const char* argv0);

    // The interpreter.
    int initialize_tcl();
    // 0 when the script ran without a Tcl error and the redisplay it asked
    // for succeeded, else -1; result gets the interpreter's result or the
    // last error text, error_line (when given) the line of a failure. An
    // outermost run (and a parse) runs under the script limits: a script
    // stopped by them fails with "wizard script stopped: " and the reason,
    // and the interpreter is made anew without what it left.
    int run_script(const norva_string_class& script, norva_string_class& result, int32_t run_kind,
                   int32_t* error_line, int32_t wizard_id);
    // Refills the record list from the script's wizard commands without
    // running them: 0, or -1.
    int try_and_parse(norva_string_class script);
    // Runs, keeps or ignores a step by the run kind.
    int add_change_to_stack(wizard_change_ref change);
    // Applies one step of a running script, first doing a pending
    // redisplay the step cannot wait for: 0 when the script may go on, -1
    // when it must stop.
    int execute_single_wizard_change(wizard_change_ref change);
    // Runs a stored wizard (run kind 1 or 3) as one undo action and tells
    // the router it ended: 0, or -1 without an interpreter or when the
    // script failed.
    int execute_wizard(wizard_definition_ref definition, int32_t run_kind);
    int release_script_tokens();
    int get_run_kind() const;
    int is_wizard_running(int32_t wizard_id) const;
    int get_evaluation_mode() const { return evaluation_mode; }
    int set_evaluation_mode(int32_t mode) {
        evaluation_mode = mode;
        return 0;
    }
    int set_last_error(const char* text) {
        last_error = text ? text : "";
        return 0;
    }
    const norva_string_class& get_last_error() const { return last_error; }
    int get_redisplay_request() const { return redisplay_request; }
    int set_redisplay_request(int32_t request) {
        redisplay_request = request;
        return 0;
    }
    // Lets the interpreter handle one pending event while a run is in
    // progress; 0.
    int pump_events();
    int delete_interpreter();
    Tcl_Interp* get_interpreter() const { return interpreter; }
    int is_interpreter_ready() const { return interpreter_ready; }
    // Bounds every following outermost run to that many commands and
    // milliseconds (0: no bound of that kind); the other limits stay. -1
    // without an interpreter.
    int set_evaluation_limits(int32_t commands, int32_t milliseconds);
    // All the limits; start-up reads them from the settings.
    void set_script_limits(const wizard_script_limits& limits);
    const wizard_script_limits& get_script_limits() const { return script_limits; }

    // The wizard context.
    wizard_context_class* get_wizard_context() const { return wizard_context.get(); }
    int gather_context_list(int32_t action_id, const wizard_context_parameters& parameters,
                            wizard_object_lists_list& out);
    int update_last_clicked_state(const widget_image_ref& cell);
    int update_last_clicked_state(const widget_study_ref& study_widget);
    int limited_update_of_current_context(const study_tree_ref& study);
    int get_last_clicked(study_tree_ref& study, series_tree_ref& series, image_tree_ref& image) const;
    int get_wizard_screen_number(int32_t& out) const;

    // The triggers: the user's wizards of a group that match a study (by
    // modality and body part) run in ascending id.
    int trigger_patient_viewed_automation();
    // The positions shown since the last run: first-time ones (group 102),
    // then the others (103).
    int trigger_study_viewed_automation();
    int trigger_automation_using_study(widget_study_ref study_widget, int32_t group);
    // Keys 0 to 3 run the groups 104 to 107 whatever the study.
    int trigger_jog_shuttle_automation(widget_study_ref study_widget, int32_t key);
    // Group 200 with run kind 3: the steps change nothing.
    int trigger_study_setup_automation(study_tree_ref study);
    int add_first_time_viewed(pending_study_position_ref position);
    // Ignored while the study-viewed wizards run.
    int add_study_viewed(pending_study_position_ref position);
    int clear_viewed_lists();
    int32_t get_pending_count() const { return static_cast<int32_t>(first_time_viewed.size() + study_viewed.size()); }

    // The registry of actions: an action's index is its place.
    int register_wizard_action(wizard_change_factory factory, wizard_script_details_ref details);
    // The first action of exactly that name; -1 when none.
    int find_registered_action(const char* action_name) const;
    int get_registered_action_count() const { return static_cast<int>(script_details.size()); }
    int get_script_details(int32_t index, wizard_script_details_ref& out) const;
    int create_change(int32_t index, wizard_change_ref& out) const;
    // A new step with its parameters from script texts: 0, or -1 with the
    // error text.
    int create_change_from_script(int32_t index, const std::vector<norva_string_class>& texts,
                                  wizard_change_ref& out, norva_string_class& error_text) const;
    // The actions offered for recording on the selected study: 0, or -1.
    int get_list_of_registered_wizard_actions(registered_action_list& out) const;
    int get_registered_action_names(std::vector<norva_string_class>& out) const;

    // The record list and the recording.
    int record_action(wizard_change_ref step, int32_t replace_repeat);
    int get_record_count() const { return static_cast<int>(record_list.size()); }
    // 1 with the step, 0 for an index outside the list.
    int get_record_entry(int32_t index, wizard_change_ref& out) const;
    int replace_action_in_record_list(int32_t index, wizard_change_ref step);
    int insert_action_into_record_list(int32_t index, wizard_change_ref step);
    // 1 when the last entry was a step of that action and went.
    int drop_repeated_last_action(int32_t action_index);
    int start_recording();
    int edit_wizard(wizard_definition_ref definition);
    int end_recording(int32_t save);
    int get_recording_definition(wizard_definition_ref& out) const;
    int set_recording_definition(wizard_definition_ref definition);
    int clear_record_list();
    // A new user wizard with the next id of "display_wizard_id": 0, or -1.
    int initialize_new_wizard_object(wizard_definition_ref& out);
    // A user copy of a wizard with a new id.
    int initialize_new_wizard_object(wizard_definition_ref& out, wizard_definition_ref source);

    // 1 from the start of a recording to its end: the tools read it and
    // record their actions only while it is 1.
    int32_t recording_flag = 0;

protected:
    // The record list changed at the index.
    void send_record_list_changed(int32_t index) const;

    int32_t redisplay_request = REDISPLAY_NONE;
    norva_string_class last_error;
    int32_t interpreter_ready = 0;
    Tcl_Interp* interpreter = nullptr;
    wizard_context_ref wizard_context;
    std::vector<wizard_change_factory> factories;
    std::vector<wizard_script_details_ref> script_details;
    std::deque<wizard_run_entry> run_stack;
    std::vector<wizard_change_ref> record_list;
    wizard_definition_ref recording_definition;
    int32_t evaluation_mode = EVALUATION_NORMAL;
    std::deque<pending_study_position_ref> first_time_viewed;
    std::deque<pending_study_position_ref> study_viewed;
    // 0 while the study-viewed wizards run.
    int32_t collecting = 1;

private:
    // Runs the group's wizards on the study; match 0 runs them whatever
    // the study's modality and body part.
    int run_group_on_study(const char* name, const widget_study_ref& study_widget, int32_t group, int32_t match);
    // Takes the positions off a list one by one and runs the group on each.
    void run_pending(std::deque<pending_study_position_ref>& list, int32_t group);
    // After an outermost evaluation: 0, or 1 when the limits stopped it (the
    // reason into stopped_text when given), the interpreter then made anew.
    int end_outermost_run(norva_string_class* stopped_text);

    // The trusted interpreter that owns the safe one.
    Tcl_Interp* parent_interpreter = nullptr;
    wizard_script_limits script_limits;
    // The safe interpreter's bounds; goes after it.
    std::unique_ptr<wizard_script_guard> script_guard;
    // The tokens of the scripts around a stored wizard run inside them,
    // which its clean-up keeps; empty around the outermost run.
    std::vector<std::string> enclosing_tokens;
};
typedef norva_ref_ptr<wizard_master_base_class> wizard_master_ref;

// The program's master; null when there is none.
wizard_master_base_class* the_wizard_master();
