/*
 * Carries the user's rights over to the toolbar buttons and the running mode. Messages about a
 * changed patient, study, selection or study position start one pass over the mode table, which
 * asks the inherited rights check about a mode and sets its button through the main window. The
 * pass ends by testing the controller's current and base modes. Button queries use the same table
 * the other way round, from button to mode.
 */
#include "tools/main_window/access_control_interface.h"

#include "base/norva_log.h"
#include "shell/seam/mode_table.h"
#include "shell/seam/shell_messages.h"
#include "tools/main_window/main_window_base.h"
// After the window headers: the controller's brings the ODBC headers' BOOL.
#include "display/controller/image_controller.h"

access_control_interface_class::access_control_interface_class() {
    set_dialog_name("access_control_interface_class");
}

bool access_control_interface_class::take_internal_message(port::win::UINT message, port::win::WPARAM w,
                                                           port::win::LPARAM l, port::win::LRESULT* result) {
    switch (message) {
        case patient_change_end_message:
        case study_change_end_message:
        case selected_study_changed_message:
        case study_positions_changed_message:
            // The returned count is dropped, and the base class does not see these four messages.
            update_context_toolbar_for_visible_studies();
            *result = 1;
            return true;
        default: return access_control_class::take_internal_message(message, w, l, result);
    }
}

int access_control_interface_class::update_context_toolbar_for_visible_studies() {
    static const char name[] = "access_control::update_context_toolbar_for_visible_studies";
    main_window_base_class_nt* window = the_main_window_base();
    // Rights that cannot be read are asked once: every button greys.
    bool unreadable = false;
    for (int32_t mode = 0; mode < MODE_TABLE_SIZE; ++mode) {
        const int32_t button = rights_button_of_mode(mode);
        // Skipped before the rights query, so such a mode cannot set unreadable.
        if (mode == 54 || mode == 55 || button == 0) continue;
        const int rc = unreadable ? -1 : check_mode_access(mode, RIGHT_ANY);
        if (rc < 0) unreadable = true;
        const int32_t enabled = rc == 1 ? 1 : 0;
        if (window) window->set_button_enabled_everywhere(button, enabled);
        norva_log_debug() << name << (enabled ? " enabling access for button " : " disabling access for button ")
                          << button << norva_log_eol;
    }
    // A mode the user may not use (the user before started it) ends.
    image_controller_class* controller = the_image_controller();
    // A failed query gives a negative value, not 1, so unreadable rights end the mode too. This
    // part also runs without a main window.
    if (controller && (check_mode_access(controller->get_current_mode(), RIGHT_ANY) != 1 ||
                       check_mode_access(controller->get_base_mode(), RIGHT_ANY) != 1)) {
        norva_log_info() << name << ": mode " << controller->get_current_mode() << " (base "
                         << controller->get_base_mode() << ") is not the user's: back to the base mode"
                         << norva_log_eol;
        controller->set_mode(MODE_BASE);
    }
    return MODE_TABLE_SIZE;
}

int access_control_interface_class::check_button_access(int32_t button_id, const char* modality,
                                                        const char* body_part) {
    for (int32_t mode = 0; mode < MODE_TABLE_SIZE; ++mode) {
        // The first match decides: if two modes share a button, the lower mode number is asked.
        if (rights_button_of_mode(mode) != button_id) continue;
        if (check_mode_access(mode, RIGHT_ANY) != 1) return 0;
        return check_mode_access_for_modality(mode, modality, body_part);
    }
    return 1;
}
