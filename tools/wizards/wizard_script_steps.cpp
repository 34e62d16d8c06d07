/*
 * Implements two wizard steps that start something else: a script button of the user, and another
 * stored wizard. The button step lists names from the database through a cache shared by the whole
 * process, and when applied it announces the current patient and study before it sends the signal
 * that names the button. The wizard step looks up its target by number in the current user's store
 * and hands it to the wizard master, after checking that the target is not already running. A
 * wizard name that cannot be resolved stays in the step as text with number 0, so it is still
 * there to be shown.
 */
#include "tools/wizards/wizard_script_steps.h"

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "display/controller/image_controller.h"
#include "display/layout/layout_columns.h"
#include "platform/qeb_parameters.h"
#include "platform/qsl_signals.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "tools/wizards/user_wizard.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master_base.h"

namespace {

enum {
    PATIENT_ID_MESSAGE = 1237,
    STUDY_UID_MESSAGE = 1238,
    ACCESSION_NUMBER_MESSAGE = 1239,
    BUTTON_NAME_SIZE = 65,
};

// The items belong to the user named beside them and count only while filled is true. An empty
// list with filled set is a real answer: that user has no buttons.
struct button_cache {
    norva_string_class user;
    wizard_parameter_value_list items;
    bool filled = false;
};
button_cache& buttons() {
    // Allocated once and never deleted, so the reference stays valid even while static objects are
    // being destroyed at exit.
    static button_cache* c = new button_cache;
    return *c;
}

// The first word points at a pointer to the text.
void send_text(uint32_t message, const char* text) {
    message_router_class* router = get_message_router();
    if (!router) return;
    // The message carries the address of this local variable, so a receiver may use it only while
    // send_message is running. Null text is sent as an empty string.
    const char* pointer = text ? text : "";
    router->send_message(message, reinterpret_cast<port::win::WPARAM>(&pointer), 1);
}

}  // namespace

// --- select_script -----------------------------------------------------------------------------------

select_script_wizard_class::select_script_wizard_class(const char* button_name) {
    parameters[0].set_string(button_name ? button_name : "");
}

// After this the next request for the list queries the database again, even for the same user.
void select_script_wizard_class::forget_cached_buttons() {
    buttons().user = "";
    buttons().items.clear();
    buttons().filled = false;
}

int select_script_wizard_class::get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) {
    static const char name[] = "select_script_wizard_class::get_parameter_values_list";
    if (index != 0) return -1;
    norva_string_class user;
    if (image_controller_class* controller = the_image_controller()) controller->get_user_id(user);
    button_cache& c = buttons();
    // A change of user makes the cache stale. It is emptied before the query, so a failure further
    // down leaves it unfilled and cannot show one user's buttons to another.
    if (!c.filled || !(c.user == user)) {
        c.items.clear();
        c.filled = false;
        norva_database_class* db = get_display_station().database();
        odbc_stmt_class stmt(db ? db->get_dbc() : nullptr);
        // The user id is a bound value, whatever it holds.
        if (!db || qeb_execute(db, stmt,
                               "select button_name from norva_select_user_toolbar where user_id = ? "
                               "order by button_name",
                               {qeb_text_value(user.text())}) != 0) {
            norva_log_error() << name << ": error executing SQL for select script buttons" << norva_log_eol;
            // The failure is only logged; the caller gets success and no added items.
            return 0;
        }
        layout_text_column<BUTTON_NAME_SIZE> button;
        if (button.bind(stmt, 1) != 0) norva_log_debug() << name << ": could not bind button_name" << norva_log_eol;
        wizard_parameter_value_list items;
        int32_t n = 0;
        int fetched = 0;
        while ((fetched = qeb_fetch_row(name, stmt)) > 0) add_plain_parameter_value(button.value(), n++, items);
        stmt.close();
        // Only a list read whole is kept for the user.
        if (fetched < 0) {
            // The rows read before the failure are still offered, but the cache stays unfilled and
            // the next call starts over.
            for (const wizard_parameter_value_item_ref& item : items) out.push_back(item);
            return 0;
        }
        c.items = items;
        c.user = user;
        c.filled = true;
    }
    for (const wizard_parameter_value_item_ref& item : c.items) out.push_back(item);
    return 0;
}

// The patient and study messages go out before the signal, so they precede the button they belong
// to. A missing patient or study only skips its own messages; the signal is still sent. The step
// fails only when there is no database or the signal cannot be sent.
int select_script_wizard_class::specific_apply(wizard_object_lists_ref) {
    static const char name[] = "select_script_wizard_class::specific_apply";
    norva_string_class button;
    parameters[0].get_string(button);
    image_controller_class* controller = the_image_controller();
    patient_tree_ref patient;
    if (controller && controller->get_current_patient(patient) == 0 && patient)
        send_text(PATIENT_ID_MESSAGE, patient->get_patient_id());
    const wizard_display_hooks& hooks = get_wizard_display_hooks();
    // Without the pointer hook the study is taken from screen 0.
    const int32_t screen = hooks.get_pointer_screen ? hooks.get_pointer_screen() : 0;
    study_tree_ref study;
    if (get_selected_study_tree_for_screen(screen, study) == 0 && study) {
        send_text(STUDY_UID_MESSAGE, study->get_study_uid());
        send_text(ACCESSION_NUMBER_MESSAGE, study->get_study_accession_number());
    }
    int32_t ae_ref = 0;
    norva_database_class* db = get_display_station().database();
    get_display_station().site().get_ae_ref(ae_ref);
    qsl_database_handle_class handle(db, 0);
    if (!db || qsl_send_signal(&handle, ae_ref, "SCRIPT_BUTTON", 0, 0, 0, 0, button.text(), nullptr, nullptr) != 0) {
        norva_log_error() << name << ": Problem sending SCRIPT_BUTTON signal" << norva_log_eol;
        return -1;
    }
    norva_log_info() << name << ": sent SCRIPT_BUTTON \"" << button << "\" to AE " << ae_ref << norva_log_eol;
    return 0;
}

// --- wizard ------------------------------------------------------------------------------------------

wizard_wizard_class::wizard_wizard_class(int32_t wizard_number) { parameters[0].set_integer(wizard_number); }

int wizard_wizard_class::is_valid_script_value(int32_t index, const char* text) {
    if (index != 0) return 0;
    wizard_master_base_class* master = the_wizard_master();
    // Outside a direct run any name is accepted, because set_parameter_by_script_value can hold
    // one that matches no wizard. In a direct run, or without a master, the base class decides.
    if (master && master->get_run_kind() != RUN_DIRECT) return 1;
    return wizard_change_enumerated_class::is_valid_script_value(index, text);
}

int wizard_wizard_class::set_parameter_by_script_value(int32_t index, const char* text) {
    // A match on number 0 does not count as resolved: 0 is the number under which
    // get_parameter_values_list offers the unresolved name itself. Such text falls through and is
    // kept again as unresolved.
    if (wizard_change_enumerated_class::set_parameter_by_script_value(index, text) == 0 && index == 0 &&
        parameters[0].integer_value != 0) {
        unresolved_name = "";
        return 0;
    }
    if (index != 0) return -1;
    unresolved_name = text ? text : "";
    parameters[0].set_integer(0);
    return 0;
}

int wizard_wizard_class::get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) {
    static const char name[] = "wizard_wizard_class::get_parameter_values_list";
    if (index != 0) return -1;
    user_wizard_class* store = current_user_wizards().get();
    wizard_definition_list all;
    if (!store || store->gather_wizard_list(all) != 0) {
        norva_log_error() << name << ": Could not get a list of all the wizards" << norva_log_eol;
        return -1;
    }
    for (const wizard_definition_ref& wizard : all) {
        if (!wizard || wizard->get_group() == WIZARD_GROUP_STUDY_SETUP || wizard->get_group() == WIZARD_GROUP_UNLISTED ||
            wizard->is_disabled())
            continue;
        add_parameter_value(norva_wide_string_class(wizard->get_name()), wizard->get_name(), wizard->get_id(), out);
    }
    // The kept name is added last with number 0, so the step can still show its current value.
    // Choosing it runs nothing.
    if (unresolved_name.length() > 0)
        add_parameter_value(norva_wide_string_class(unresolved_name), unresolved_name.text(), 0, out);
    return 0;
}

// Number 0 is a successful step that does nothing. A wizard missing from the store is logged and
// also returns 0, while a recursive chain or a failed run returns -1.
int wizard_wizard_class::specific_apply(wizard_object_lists_ref) {
    static const char name[] = "wizard_wizard_class::specific_apply";
    const int32_t number = parameters[0].integer_value;
    if (number == 0) return 0;
    wizard_master_base_class* master = the_wizard_master();
    if (!master) return -1;
    // Checked before the wizard is loaded or run. If wizard 5 runs 7 and 7 names 5 again, the
    // inner step stops here instead of nesting without end.
    if (master->is_wizard_running(number)) {
        norva_log_error() << name << ": Recursive wizard chain found.  wizard #" << number
                          << ", ending wizard execution." << norva_log_eol;
        return -1;
    }
    wizard_definition_ref wizard;
    user_wizard_class* store = current_user_wizards().get();
    if (!store || store->get_wizard(number, wizard) != 1 || !wizard) {
        norva_log_error() << name << ": could not get wizard #" << number << norva_log_eol;
        return 0;
    }
    if (master->execute_wizard(wizard, RUN_WIZARD) != 0) {
        norva_log_error() << name << ": error executing wizard: " << wizard->get_name() << norva_log_eol;
        return -1;
    }
    return 0;
}
