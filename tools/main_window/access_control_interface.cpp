#include "tools/main_window/access_control_interface.h"

#include "base/norva_log.h"
#include "display/controller/mode_table.h"
#include "shell/seam/shell_messages.h"
#include "tools/main_window/main_window_base.h"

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
            update_context_toolbar_for_visible_studies();
            *result = 1;
            return true;
        default: return access_control_class::take_internal_message(message, w, l, result);
    }
}

int access_control_interface_class::update_context_toolbar_for_visible_studies() {
    static const char name[] = "access_control::update_context_toolbar_for_visible_studies";
    main_window_base_class_nt* window = the_main_window_base();
    for (int32_t mode = 0; mode < MODE_TABLE_SIZE; ++mode) {
        mode_toolbar_row row;
        if (mode == 54 || mode == 55 || !mode_toolbar_table(mode, row) || row.feature == 0) continue;
        const int32_t enabled = check_mode_access(mode, RIGHT_ANY) == 1 ? 1 : 0;
        if (window) window->set_button_enabled_everywhere(row.feature, enabled);
        norva_log_debug() << name << (enabled ? " enabling access for button " : " disabling access for button ")
                          << row.feature << norva_log_eol;
    }
    return MODE_TABLE_SIZE;
}

int access_control_interface_class::check_button_access(int32_t button_id, const char* modality,
                                                        const char* body_part) {
    for (int32_t mode = 0; mode < MODE_TABLE_SIZE; ++mode) {
        mode_toolbar_row row;
        if (!mode_toolbar_table(mode, row) || row.feature != button_id) continue;
        if (check_mode_access(mode, RIGHT_ANY) != 1) return 0;
        return check_mode_access_for_modality(mode, modality, body_part);
    }
    return 1;
}
