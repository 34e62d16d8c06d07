/*
 * Starts stored wizards on what the user has selected or clicked. start_mode looks the wizard up
 * and either runs it on the selected study or parks it in held_wizard and enters WIZARD_MODE;
 * image_left_up then takes the clicked cell as the context and runs the parked wizard. Both ways
 * set the master's last-clicked state first and then meet in run_and_record. Apart from that, the
 * constructor's router handlers use display_operation to decide which viewed-study messages reach
 * the master's lists.
 */
#include "tools/wizard_windows/wizard_dialog.h"

#include "base/norva_log.h"
#include "display/controller/interface_controller.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master_base.h"
#include "tools/wizards/wizard_script_steps.h"
#include "tools/wizards/wizard_step_table.h"

namespace {

// These open the gathering of viewed studies and k_end_messages closes it; a message in neither
// list leaves display_operation as it is.
const uint32_t k_begin_messages[] = {study_mode_change_message, format_change_start_message, new_patient_message,
                                     new_study_message, study_position_change_start_message};
const uint32_t k_end_messages[] = {study_mode_change_end_message, format_change_end_message,
                                   patient_change_end_message, study_change_end_message,
                                   study_positions_changed_message};

}  // namespace

// The handlers are added here but do nothing until the dialog is registered with the router, which
// start_mode checks for.
wizard_dialog_class::wizard_dialog_class() {
    set_dialog_name("wizard_dialog_class");
    add_message_handler(cleanup_for_exit_message, [this](shell_word*, int) -> port::win::LRESULT {
        held_wizard.release();
        if (wizard_master_base_class* master = the_wizard_master()) master->clear_record_list();
        return 1;
    });
    for (const uint32_t message : {study_viewed_first_time_message, display_study_for_screen_message})
        add_message_handler(message, [this, message](shell_word* w, int n) -> port::win::LRESULT {
            wizard_master_base_class* master = the_wizard_master();
            // Positions count only between a begin and an end message. Three words are read below,
            // so a shorter message is dropped; 1 is returned either way.
            if (display_operation != 1 || !master || !w || n < 3) return 1;
            pending_study_position_ref position(new pending_study_position(
                static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]), static_cast<int32_t>(w[2])));
            if (message == study_viewed_first_time_message)
                master->add_first_time_viewed(position);
            else
                master->add_study_viewed(position);
            return 1;
        });
    for (const uint32_t message : k_begin_messages)
        add_message_handler(message, [this](shell_word*, int) -> port::win::LRESULT {
            // The lists are emptied at the start of an operation, not at its end, so what one
            // operation gathered can still be read after its end message.
            if (wizard_master_base_class* master = the_wizard_master()) master->clear_viewed_lists();
            display_operation = 1;
            return 1;
        });
    for (const uint32_t message : k_end_messages)
        add_message_handler(message, [this](shell_word*, int) -> port::win::LRESULT {
            // display_operation is a flag, not a count: one end message closes the gathering
            // however many begin messages came before it.
            display_operation = 0;
            return 1;
        });
}

wizard_dialog_class::~wizard_dialog_class() {
    unregister_from_router();
    held_wizard.release();
}

int wizard_dialog_class::register_wizard_actions() {
    register_general_wizard_actions(the_wizard_master());
    return 0;
}

// The wizard runs first and is recorded second. A failed run is logged and does not stop the
// recording; the recorded step carries only the wizard's id.
void wizard_dialog_class::run_and_record(const char* name, const wizard_definition_ref& wizard) {
    wizard_master_base_class* master = the_wizard_master();
    if (!master) return;
    if (master->execute_wizard(wizard, RUN_WIZARD) != 0)
        norva_log_error() << name << ": could not execute wizard named: " << wizard->get_name() << norva_log_eol;
    if (master->recording_flag == 1) master->record_action(new wizard_wizard_class(wizard->get_id()), 0);
}

int wizard_dialog_class::start_mode(int32_t wizard_number) {
    static const char name[] = "wizard_dialog_class::start_mode";
    wizard_definition_ref wizard;
    user_wizard_class* store = current_user_wizards().get();
    if (!store || store->get_wizard(wizard_number, wizard) != 1 || !wizard) {
        norva_log_error() << name << ": could not get wizard #" << wizard_number << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = the_image_controller();
    wizard_master_base_class* master = the_wizard_master();
    if (!controller || !master) {
        norva_log_error() << name << ": no image controller or wizard master" << norva_log_eol;
        return -1;
    }
    // A one-state wizard needs no click: it never enters WIZARD_MODE and leaves held_wizard alone.
    if (wizard->get_states() == 1) {
        widget_study_ref study;
        const wizard_display_hooks& hooks = get_wizard_display_hooks();
        if (!hooks.get_currently_selected_study || hooks.get_currently_selected_study(screen_number, study) != 0 ||
            !study) {
            norva_log_error() << name << ": Logic error active study_index is valid, but error getting qdz"
                              << " for screen " << screen_number << norva_log_eol;
            return 0;
        }
        // The wizard's steps work on the master's last-clicked state, so it must point to this
        // study before the run.
        if (master->update_last_clicked_state(study) == -1) {
            norva_log_error() << name << ": couldn't update the context to start the wizard...bailing"
                              << norva_log_eol;
            return -1;
        }
        run_and_record(name, wizard);
        return 0;
    }
    // Held before the mode changes, so a click finds it as soon as the mode is active. If the
    // change fails it stays held, but image_left_up ignores it while another mode is active.
    held_wizard = wizard;
    if (create_now() != 0 || controller->change_active_mode(WIZARD_MODE) != 0) {
        norva_log_error() << name << ": Unable to switch to controller mode" << norva_log_eol;
        return -1;
    }
    operating_mode = WIZARD_MODE;
    // Registered from its creation on; a window made just now is not yet.
    message_router_class* router = get_message_router();
    if (router && !router->is_registered(this)) register_with_router();
    norva_log_info() << name << ": wizard #" << wizard_number << " waits for a click" << norva_log_eol;
    return 0;
}

// Returns 1 when there is nothing to do or the cell has no usable image, leaving the wizard
// waiting for another click; -1 only when the context could not be set.
int wizard_dialog_class::image_left_up(int32_t, int32_t, int32_t cell) {
    static const char name[] = "wizard_dialog_class::image_left_up";
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_active_mode() != WIZARD_MODE || !held_wizard) return 1;
    int32_t screen = -1, index = -1;
    widget_image_ref found;
    if (controller->get_widget_image_by_uid(cell, &screen, &index, found) != 0 || !found) {
        norva_log_error() << name << ": could not get widget image by uid " << cell << norva_log_eol;
        return 1;
    }
    image_tree_ref image;
    if (found->get_associated_image(image) != 0 || !image) {
        norva_log_debug() << name << ": dicom image not found, can't activate wizard on this..." << norva_log_eol;
        return 1;
    }
    wizard_master_base_class* master = the_wizard_master();
    if (!master || master->update_last_clicked_state(found) == -1) {
        norva_log_error() << name << ": couldn't update the context to start the wizard...bailing" << norva_log_eol;
        return -1;
    }
    // Kept across the run: a step may start another wizard and hold it.
    const wizard_definition_ref wizard = held_wizard;
    run_and_record(name, wizard);
    // A step of the wizard may itself have switched modes. Only when WIZARD_MODE is still active
    // does the mode go back and the click count as consumed; otherwise the mode the step chose is
    // kept.
    if (controller->get_active_mode() == WIZARD_MODE) {
        if (controller->return_to_operating_mode() != 0)
            norva_log_error() << name << ": Unable to switch to reset to base operating mode" << norva_log_eol;
        if (message_router_class* router = get_message_router()) router->set_message_consumed(image_left_up_message);
    }
    // The wizard's button goes back to state 0 whichever mode is now active. The id comes from the
    // local reference because held_wizard may have changed during the run.
    if (auto* buttons = dynamic_cast<interface_controller_class*>(controller))
        buttons->set_button_state_everywhere(wizard->get_id(), 0);
    return 1;
}

// The base class gets the click only while a wizard waits in WIZARD_MODE; its result is dropped
// and 1 is returned in both cases.
int wizard_dialog_class::image_right_up(int32_t x, int32_t y, int32_t cell) {
    image_controller_class* controller = the_image_controller();
    if (controller && controller->get_active_mode() == WIZARD_MODE)
        controller_mode_dialog_class::image_right_up(x, y, cell);
    return 1;
}
