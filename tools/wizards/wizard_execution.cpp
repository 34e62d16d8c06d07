// Running a stored wizard and each step of its script, and the wizards the
// display's changes trigger.
#include <strings.h>

#include "base/norva_log.h"
#include "display/controller/undo_redo_controller.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/user_profile.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master_base.h"
#include "tools/wizards/wizard_tokens.h"

namespace {

const char k_no_interpreter[] = ": interpreter creation failed, dll may be missing ";
const char k_context_failed[] = ": context engine can't update itself! ";
const char k_not_applied[] = ": couldn't apply wizard.";

// A null text counts as an empty one and case is ignored, so "CT" equals "ct", and two unset texts
// equal each other.
bool same_text(const char* a, const char* b) { return strcasecmp(a ? a : "", b ? b : "") == 0; }

// The definition is for the study's modality and, unless the user's profile
// leaves body parts out, for its body part or every one ("DEFAULT").
bool matches(const wizard_definition& definition, study_tree_class& study) {
    // The modality is tested first and has no wildcard. "DEFAULT" stands for every value in the
    // body part alone, so a definition whose modality reads "DEFAULT" matches just a study with
    // that same text.
    if (!same_text(definition.get_modality(), study.get_modality())) return false;
    const norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    if (profile && profile->body_part_disabled) return true;
    return same_text(definition.get_body_part(), "DEFAULT") ||
           same_text(definition.get_body_part(), study.get_study_body_part());
}

// The user's wizards in ascending id: 0, or -1 after a line under name.
int gather_wizards(const char* name, wizard_definition_list& out) {
    const user_wizard_ref& store = current_user_wizards();
    if (!store || store->gather_wizard_list(out) != 0) {
        norva_log_error() << name << ": couldn't gather all wizards " << norva_log_eol;
        return -1;
    }
    return 0;
}

}  // namespace

// Runs one definition from start to clean-up. A missing interpreter or definition gives -1 at
// once. A disabled wizard runs nothing, yet counts as success and still announces the end of the
// run. A script that fails is logged and gives -1, but its undo action is closed and its tokens
// are cleaned up just as after a good run, unless the display is being left. Scripts can nest, so
// what belongs to the outer run has to be put back on the way out.
int wizard_master_base_class::execute_wizard(wizard_definition_ref definition, int32_t run_kind) {
    static const char name[] = "wizard_master_base_class::execute_wizard";
    if (interpreter_ready != 1) {
        norva_log_error() << name << k_no_interpreter << norva_log_eol;
        return -1;
    }
    if (!definition) {
        norva_log_error() << name << ": no wizard to run" << norva_log_eol;
        return -1;
    }
    int result = 0;
    if (!definition->is_disabled()) {
        // Run inside another script (a set-up wizard of a study a step
        // shows, say), its clean-up keeps the tokens that script holds.
        std::vector<std::string> outer = run_stack.empty() ? std::vector<std::string>()
                                                            : token_names(get_token_table(interpreter));
        // After this swap enclosing_tokens holds the names the running outer script has, or
        // nothing for an outermost run, and the local list holds what was there before. The small
        // struct swaps them back when the block is left, so the early return below restores them
        // too.
        enclosing_tokens.swap(outer);
        struct restore_enclosing {
            std::vector<std::string>& slot;
            std::vector<std::string>& saved;
            ~restore_enclosing() { slot.swap(saved); }
        } restore{enclosing_tokens, outer};
        // The whole wizard undoes as one step.
        undo_redo_controller_class* undo = the_undo_controller();
        if (undo) undo->begin_action();
        const auto end_undo_action = [&] {
            // The script may change which undo controller is in force. The action is ended only on
            // the one that began it; if another or none is there now, the old pointer is compared
            // but not used.
            if (undo && undo == the_undo_controller()) undo->end_action();
        };
        norva_log_debug() << name << ": Starting execution of wizard '" << definition->get_name()
                          << "' (id=" << definition->get_id() << ")" << norva_log_eol;
        norva_string_class text;
        int32_t line = 0;
        if (run_script(definition->get_script_text(), text, run_kind, &line, definition->get_id()) != 0) {
            norva_log_error() << name << ": Error running wizard script. wizard_id=" << definition->get_id()
                              << ", wizard_name='" << definition->get_name() << "', reason for error='" << text
                              << "', error occurs on script line #" << line << norva_log_eol;
            result = -1;
            if (evaluation_mode == EVALUATION_EXITING) {
                // The display is being left: no finish, no message, but the
                // action is closed so that later changes do not join it.
                end_undo_action();
                // Naming the class calls this class's own clean-up even where a derived class
                // overrides it, unlike the plain call on the normal path.
                wizard_master_base_class::cleanup_after_wizard();
                return -1;
            }
        }
        norva_log_debug() << name << ": Finished execution of wizard '" << definition->get_name()
                          << "' (id=" << definition->get_id() << ")" << norva_log_eol;
        end_undo_action();
        cleanup_after_wizard();
    }
    // Sent after a good run, a failed one and a disabled wizard alike, but not on the returns
    // above, so whoever waits for it can't take it as a sign of success.
    if (message_router_class* router = get_message_router()) router->send_message(wizard_run_ended_message, 0, 0);
    return result;
}

// Applies one step of a script and puts off costly redisplays. redisplay_request holds the highest
// level the earlier steps asked for and have not yet had. A step that acts on the context needs
// the display up to date, so a pending redisplay is carried out before it. For example, with the
// current patient's redisplay pending, a step that uses the context first has that patient
// redisplayed and the context updated; then its own level becomes the pending one, and it is
// applied.
int wizard_master_base_class::execute_single_wizard_change(wizard_change_ref change) {
    static const char name[] = "wizard_master_base_class::execute_single_wizard_change";
    wizard_script_details_ref details;
    if (!change || change->get_script_details(details) != 0 || !details) {
        norva_log_error() << name << ": could not get script details for this wizard action!" << norva_log_eol;
        return -1;
    }
    const int32_t level = details->get_redisplay_level();
    // A step that acts on no context can wait for the redisplay at the end.
    const bool deferrable = details->get_uses_context() != 1 && level > REDISPLAY_REFRESH_ALL_SCREENS;
    // With no more than a refresh pending, or for a step that can wait, the levels are merged by
    // keeping the higher. A lower level must not replace a higher one, or the redisplay an earlier
    // step needs would be lost.
    if (redisplay_request <= REDISPLAY_REFRESH_ALL_SCREENS || deferrable) {
        if (level > redisplay_request) redisplay_request = level;
    } else {
        wizard_display_hooks& hooks = get_wizard_display_hooks();
        // What is pending here is above a refresh. The current patient has a redisplay of its own;
        // any other level is met by redisplaying all studies.
        if (redisplay_request == REDISPLAY_CURRENT_PATIENT) {
            if (hooks.automate_redisplay_of_current_patient() != 0) {
                norva_log_error() << name << ":don't know what happened while trying to redisplay post wizard."
                                  << norva_log_eol;
                return -1;
            }
        } else if (hooks.automate_redisplay_of_all_studies() != 0) {
            norva_log_error() << name << ":don't know what happened while trying to redisplay post wizard"
                              << norva_log_eol;
            return -1;
        }
        // The redisplay may have changed what the context refers to, so it is updated before the
        // step reads it. A failure returns before redisplay_request is replaced, which leaves the
        // old level pending.
        if (wizard_context->update_last_clicked_state() != 0) {
            norva_log_debug() << name << ":can't update old context should only happen w/ empty hanging protocol image"
                              << norva_log_eol;
            return -1;
        }
        redisplay_request = level;
    }
    // The step's level is already recorded, so a step that fails part way still gets its
    // redisplay. A failure ends the script only while the display is being left; otherwise 0 is
    // returned and the next step runs.
    if (change->apply() != 0) {
        if (evaluation_mode == EVALUATION_EXITING) {
            norva_log_error() << name << ": couldn't apply wizard action... stopping script evaluation"
                              << norva_log_eol;
            return -1;
        }
        norva_log_error() << name << ": couldn't apply wizard action...continuing" << norva_log_eol;
    }
    return 0;
}

// --- the triggers --------------------------------------------------------------------

int wizard_master_base_class::run_group_on_study(const char* name, const widget_study_ref& study_widget,
                                                 int32_t group, int32_t match) {
    // The common path of the study triggers: gather the user's wizards, find the widget's study,
    // point the context at the widget, then run the wizards of the group in turn. With match 0 the
    // modality and body part are not looked at.
    if (interpreter_ready != 1) {
        norva_log_error() << name << k_no_interpreter << norva_log_eol;
        return -1;
    }
    wizard_definition_list wizards;
    if (gather_wizards(name, wizards) != 0 || !study_widget) return -1;
    study_tree_ref study;
    // A widget that shows no study is an ordinary case with nothing to run, so it gives 0, while a
    // null widget gives -1 above.
    if (study_widget->get_associated_study(study) != 0 || !study) {
        norva_log_debug() << name << ": could not get an associated study for the study widget. " << norva_log_eol;
        return 0;
    }
    // Done once, before the first wizard. The loop does not set the context back, so a later
    // wizard starts from whatever the earlier ones left.
    if (wizard_context->update_last_clicked_state(study_widget) != 0) {
        norva_log_error() << name << k_context_failed << norva_log_eol;
        return -1;
    }
    for (const wizard_definition_ref& definition : wizards) {
        if (!definition || definition->get_group() != group || (match && !matches(*definition, *study))) continue;
        // One wizard's failure does not keep the rest of the group from running, and it does not
        // show in the return value.
        if (execute_wizard(definition, RUN_WIZARD) == -1) norva_log_error() << name << k_not_applied << norva_log_eol;
    }
    return 0;
}

int wizard_master_base_class::trigger_automation_using_study(widget_study_ref study_widget, int32_t group) {
    static const char name[] = " wizard_master_base_class::trigger_automation_using_study";
    return run_group_on_study(name, study_widget, group, 1);
}

// Keys 0 to 3 stand for four consecutive groups, so key 2 runs WIZARD_GROUP_JOG_KEY_0 + 2 and the
// group values must stay in a row. The user asked for these wizards by pressing a key, so they run
// whatever the study's modality.
int wizard_master_base_class::trigger_jog_shuttle_automation(widget_study_ref study_widget, int32_t key) {
    static const char name[] = " wizard_master_base_class::trigger_automation_using_study";
    // Another key selects no group: nothing runs.
    const int32_t group = key >= 0 && key <= 3 ? WIZARD_GROUP_JOG_KEY_0 + key : -1;
    return run_group_on_study(name, study_widget, group, 0);
}

int wizard_master_base_class::trigger_patient_viewed_automation() {
    static const char name[] = " wizard_master_base_class::trigger_patient_viewed_automation";
    widget_study_ref study;
    // The selected study of screen 0 stands for the patient: its modality and body part decide
    // which wizards run. Without one nothing runs and -1 is returned.
    if (get_wizard_display_hooks().get_currently_selected_study(0, study) != 0 || !study) {
        norva_log_error() << name << ": by now the first widget study should be valid !! " << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": Start triggering 'Patient viewed' wizards." << norva_log_eol;
    const int result = trigger_automation_using_study(study, WIZARD_GROUP_PATIENT_VIEWED);
    norva_log_debug() << name << ": Done triggering 'Patient viewed' wizards." << norva_log_eol;
    return result;
}

void wizard_master_base_class::run_pending(std::deque<pending_study_position_ref>& list, int32_t group) {
    static const char name[] = " wizard_master_base_class::trigger_study_viewed_automation";
    // Positions that the wizards add while they run wait for the next
    // trigger.
    std::deque<pending_study_position_ref> taken;
    // The swap also empties the member list, so a position is run once even if its widget can't be
    // found below, and a nested trigger does not meet it again.
    taken.swap(list);
    for (const pending_study_position_ref& position : taken) {
        widget_study_ref study;
        if (get_wizard_display_hooks().get_widget_study(position->screen, position->screen_format,
                                                         position->widget_number, study) != 0 ||
            !study) {
            norva_log_error() << name << ": could not get widget study. screen=" << position->screen
                              << ", screen format=" << position->screen_format
                              << ", widget number=" << position->widget_number << norva_log_eol;
            continue;
        }
        trigger_automation_using_study(study, group);
    }
}

int wizard_master_base_class::trigger_study_viewed_automation() {
    static const char name[] = " wizard_master_base_class::trigger_study_viewed_automation";
    // A wizard that changes the studies shown may trigger again from
    // within: the outer run's flag comes back when the inner one ends.
    const int32_t was_collecting = collecting;
    // While this is 0, add_study_viewed drops what it is given, so the wizards' own display
    // changes do not queue further "Study viewed" runs. If the flag was 1, a nested trigger saves
    // 0 and puts 0 back, and the outer one then restores 1.
    collecting = 0;
    norva_log_debug() << name << ": Start triggering 'First time study viewed' wizards." << norva_log_eol;
    // These go first, so a study's first-time wizards have run before its "Study viewed" ones
    // start.
    run_pending(first_time_viewed, WIZARD_GROUP_FIRST_TIME_STUDY_VIEWED);
    norva_log_debug() << name << ": Done triggering 'First time study viewed' wizards." << norva_log_eol;
    norva_log_debug() << name << ": Start triggering 'Study viewed' wizards." << norva_log_eol;
    run_pending(study_viewed, WIZARD_GROUP_STUDY_VIEWED);
    norva_log_debug() << name << ": Done triggering 'Study viewed' wizards." << norva_log_eol;
    collecting = was_collecting;
    return 0;
}

int wizard_master_base_class::trigger_study_setup_automation(study_tree_ref study) {
    static const char name[] = " wizard_master_base_class::trigger_study_setup_automation";
    norva_log_debug() << name << ": Start triggering 'Study setup' wizards." << norva_log_eol;
    if (interpreter_ready != 1) {
        norva_log_error() << name << k_no_interpreter << norva_log_eol;
        return -1;
    }
    wizard_definition_list wizards;
    if (gather_wizards(name, wizards) != 0) return -1;
    // There is no study widget at this point, so the context is set from the study alone. The null
    // test comes first because matches takes the study by reference.
    if (!study || limited_update_of_current_context(study) != 0) {
        norva_log_error() << name << k_context_failed << norva_log_eol;
        return -1;
    }
    for (const wizard_definition_ref& definition : wizards) {
        if (!definition || definition->get_group() != WIZARD_GROUP_STUDY_SETUP || !matches(*definition, *study))
            continue;
        if (execute_wizard(definition, RUN_STUDY_SETUP) == -1)
            norva_log_error() << name << k_not_applied << norva_log_eol;
    }
    norva_log_debug() << name << ": Done triggering 'Study setup' wizards." << norva_log_eol;
    return 0;
}

int wizard_master_base_class::add_first_time_viewed(pending_study_position_ref position) {
    // Unlike add_study_viewed, this does not look at collecting: a position added while wizards
    // run is kept for the next trigger. A null position is ignored and still gives 0.
    if (position) first_time_viewed.push_back(position);
    return 0;
}

int wizard_master_base_class::add_study_viewed(pending_study_position_ref position) {
    if (position && collecting == 1) study_viewed.push_back(position);
    return 0;
}

int wizard_master_base_class::clear_viewed_lists() {
    // Drops just what is still waiting. Positions that run_pending has already taken into its own
    // list go on to be run.
    first_time_viewed.clear();
    study_viewed.clear();
    return 0;
}
