/*
 * Passes outside requests on to the two global objects that do the work: worklist items to the
 * image controller, scripts to the wizard master. It keeps no state, and a missing object or text
 * is logged and answered with -1.
 */
#include "app/automation.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "tools/wizards/wizard_master_base.h"

int zelto_automation_class::add_worklist_item(const char* text, int32_t ref) {
    static const char name[] = "zelto_automation_class::add_worklist_item";
    image_controller_class* controller = the_image_controller();
    if (!controller || !text) {
        norva_log_error() << name << ": no image controller or no item" << norva_log_eol;
        return -1;
    }
    // The new item goes straight into a reference pointer, so nothing here has to delete it.
    return controller->add_database_worklist(norva_ref_ptr<worklist_item_class>(new worklist_item_class(text, ref)));
}

int zelto_automation_class::run_script(const char* script, norva_string_class& result) {
    static const char name[] = "zelto_automation_class::run_script";
    wizard_master_base_class* master = the_wizard_master();
    if (!master || !script) {
        result = "no wizard master or no script";
        norva_log_error() << name << ": " << result << norva_log_eol;
        return -1;
    }
    // A run that starts while another is being evaluated is refused, not queued; the caller has to
    // try again.
    if (master->get_run_kind() != RUN_NONE) {
        result = "a script is being evaluated";
        norva_log_error() << name << ": " << result << norva_log_eol;
        return -1;
    }
    // Each non-zero result becomes -1, so callers see only two outcomes.
    return master->run_script(norva_string_class(script), result, RUN_DIRECT, nullptr, 0) == 0 ? 0 : -1;
}
