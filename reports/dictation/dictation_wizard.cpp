/*
 * Looks up the dictation dialog through the controller-mode map and hands it the studies of a
 * replayed step, one at a time. The two steps share one loop and differ just in the dialog method
 * their lambda calls. Registration gives the wizard master a maker and a details record for each
 * action, both tied to mode 55. The dialog has to be in the map before a step is applied, but not
 * when the actions are registered.
 */
#include "reports/dictation/dictation_wizard.h"

#include "base/norva_log.h"
#include "reports/dictation/dictation_dialog.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/wizards/wizard_master_base.h"

namespace {

// The mode's dialog, or null after the step's line.
dictation_dialog_class* dictation_mode(const char* name) {
    controller_mode_skeleton_class* dialog = nullptr;
    controller_mode_map_class* map = the_controller_mode_map().get();
    if (map) map->get_controller_mode_dialog(DICTATE_MODE, dialog);
    // A cast of null gives null, so a missing map, a failed lookup and a dialog of another class
    // all end in the same log line.
    auto* dictation = dynamic_cast<dictation_dialog_class*>(dialog);
    if (!dictation) norva_log_error() << name << ": unable to get controller mode dialog." << norva_log_eol;
    return dictation;
}

// The dialog is looked up first, so without it the answer is -1 even for a null context, which
// otherwise counts as nothing to do. Studies handled before a failing one are not rolled back.
template <class Automate>
int apply_to_studies(const char* name, const wizard_object_lists_ref& context, Automate automate) {
    dictation_dialog_class* dialog = dictation_mode(name);
    if (!dialog) return -1;
    if (!context) return 0;
    for (const study_tree_ref& study : context->studies)
        if (automate(*dialog, study) != 0) {
            norva_log_error() << name << ": error doing automate." << norva_log_eol;
            return -1;
        }
    return 0;
}

// An action the master already knows is left as it stands and gives 0, so registering again is
// harmless.
int register_one(wizard_master_base_class* master, const char* action, int32_t text, int16_t redisplay,
                 const int32_t (&contexts)[WIZARD_CONTEXTS], wizard_change_ref (*make)()) {
    if (master->find_registered_action(action) >= 0) return 0;
    wizard_script_details_ref details(
        new wizard_script_details_class(action, text, 0, 1, DICTATE_MODE, 1, 0, redisplay, 1));
    const int32_t zeros[WIZARD_PARAMETERS] = {0, 0, 0, 0, 0};
    details->set_parameter_name_ids(zeros);
    details->set_parameter_types(zeros);
    details->set_allowed_contexts(contexts);
    return master->register_wizard_action(make, details) != 0 ? -1 : 0;
}

}  // namespace

int start_dictate_wizard_class::specific_apply(wizard_object_lists_ref context) {
    return apply_to_studies("start_dictate_wizard_class::specific_apply", context,
                            [](dictation_dialog_class& d, const study_tree_ref& s) {
                                return d.automate_start_dictate(s);
                            });
}

int finish_dictate_wizard_class::specific_apply(wizard_object_lists_ref context) {
    return apply_to_studies("finish_dictate_wizard_class::specific_apply", context,
                            [](dictation_dialog_class& d, const study_tree_ref& s) {
                                return d.automate_finish_dictate(s);
                            });
}

int register_dictation_wizard_actions() {
    wizard_master_base_class* master = the_wizard_master();
    // Without a master there is nothing to register with, and that is not an error.
    if (!master) return 0;
    int32_t clicked[WIZARD_CONTEXTS] = {}, clicked_or_study[WIZARD_CONTEXTS] = {};
    clicked[CONTEXT_CLICKED_STUDY] = 1;
    clicked_or_study[CONTEXT_CLICKED_STUDY] = 1;
    clicked_or_study[CONTEXT_STUDY] = 1;
    int rc = register_one(master, "start_dictation", 3535, 0, clicked,
                          [] { return wizard_change_ref(new start_dictate_wizard_class); });
    // Or-ing the results lets the second action register even when the first failed; either -1
    // makes the whole -1. Finishing is allowed in the study context too, starting just for a
    // clicked study.
    rc |= register_one(master, "finish_dictation", 3536, 3, clicked_or_study,
                       [] { return wizard_change_ref(new finish_dictate_wizard_class); });
    return rc != 0 ? -1 : 0;
}
