/*
 * Decides which message numbers belong to the station's table and which one goes to every
 * receiver. Numbers are looked up first in a list of single values, then in a list of inclusive
 * ranges, and one found in neither is unknown. Both lists are constant and the functions keep no
 * state, so calls may come in any order. A new message in the header becomes known only once its
 * number is in one of the two lists.
 */
#include "shell/seam/shell_messages.h"

#include <algorithm>
#include <iterator>

namespace {

// The search is linear, so the order here is free and the entries need not be sorted. An alias
// needs no entry of its own: image_panes_clear_message has the value of
// window_level_click_message, 1192, and is found through it.
const uint32_t k_numbers[] = {
    image_left_up_message, image_right_up_message, image_middle_up_message, image_left_down_message,
    image_mouse_move_message, image_mouse_wheel_message, hide_dialogs_message, series_mode_change_start_message,
    study_mode_change_message, operating_mode_changed_message, format_change_start_message, navigation_start_message,
    new_patient_message, patient_change_end_message, new_study_message, study_change_end_message, image_drop_message,
    image_drag_over_message, global_scope_changed_message, navigation_end_message, series_mode_changed_message,
    study_mode_change_end_message, format_change_end_message, patients_reloaded_message, empty_worklist_message,
    studies_changed_message, display_study_for_screen_message, initialize_user_message, cleanup_for_exit_message,
    study_ref_changed_message, wheel_navigation_on_message, wheel_navigation_off_message, home_key_message,
    selected_study_changed_message, login_message, study_info_message, dictation_started_message,
    dictation_completed_message, trainee_dictation_started_message, trainee_dictation_completed_message,
    teaching_ae_message, worklist_status_changed_message, study_status_change_message, refresh_buttons_message,
    summary_series_changed_message, restore_magnify_window_level_message, invert_click_message,
    window_level_click_message, series_rearrange_start_message, zoom_click_message,
    virtual_screen_toggle_message, show_his_report_message, add_to_retrieve_queue_message, update_save_state_message,
    end_key_message, prompt_to_save_message, wizard_run_ended_message, study_position_change_start_message,
    study_positions_changed_message, auto_format_change_end_message, auto_format_change_start_message,
    reset_tool_modes_message, study_page_down_message, study_displayed_message, image_mouse_track_message,
    series_link_changed_message, histogram_values_message, study_view_rebuilt_message, reportable_observation_message,
    wizard_step_recorded_message, image_tracking_resume_message, image_tracking_suspend_message,
    series_rearrange_end_message, stop_wizard_recording_message, study_viewed_first_time_message, show_ecg_message,
    show_report_message, refresh_workstation_message, resize_image_area_message, override_cursor_message,
    report_dialog_destroy_message, context_event_message, context_patient_id_message, context_study_uid_message,
    context_accession_number_message, context_action_message, context_study_status_message,
    window_level_ended_message, study_arrived_message, update_form_message, blank_display_message,
    close_modal_dialogs_message, logout_message, keypad_key_message, image_area_resized_message, mode_refused_message,
    multibutton_click_message, multibutton_move_message, multibutton_down_message, snapshot_list_changed_message,
    step_panel_position_message, series_scroll_message, serial_data_message, show_window_message,
    undo_start_message, undo_message, redo_message, undo_done_message, redo_done_message, study_reset_message,
};

// Both ends belong to the range.
struct number_range {
    uint32_t first, last;
};
// Ranges also admit numbers that have no enumerator: 1725 is known because it lies between 1724
// and 1726, though the header names just those two ends.
const number_range k_ranges[] = {
    {multislide_first_message, multislide_last_message},
    {canvas_first_message, canvas_last_message},
    {jog_shuttle_first_message, jog_shuttle_last_message},
};

}  // namespace

// Membership cannot be reduced to a comparison with SHELL_MESSAGE_BASE, since show_window_message
// is 24, far below 1024, and the numbers above the base have gaps.
bool shell_message_is_known(uint32_t message) {
    if (std::find(std::begin(k_numbers), std::end(k_numbers), message) != std::end(k_numbers)) return true;
    // For example, 2030 is not a single entry but falls within 2025 to 2036 and is accepted; 2037
    // passes all three ranges and is refused.
    for (const number_range& r : k_ranges)
        if (message >= r.first && message <= r.last) return true;
    return false;
}

// Tests for 1139 alone and does not consult the lists, so it says nothing about whether another
// number is known.
bool shell_message_reaches_all(uint32_t message) { return message == operating_mode_changed_message; }
