// The internal messages of the station: window messages from the user base
// (1024) on, each sent through the message router with a block of words and
// its count (the words' address as the first message parameter, the count
// as the second). Words are pointer-sized: some carry addresses (marked
// "address" below). The layouts are given in braces.
//
// This is the one table of numbers: a number not named here is refused by
// the router.
#pragma once
#include <cstdint>

#include "port/ui/ui.h"

using shell_word = intptr_t;

enum shell_message : uint32_t {
    SHELL_MESSAGE_BASE = 1024,

    // The window system's own number, sent through the router when the
    // display blanks: {0 hide, 1}.
    show_window_message = 24,

    // The undo and reset tool: a reset of the study begins {study
    // reference}; an undo or a redo begins; one was applied and shown; the
    // study was reset {study reference}.
    undo_start_message = 1154,
    undo_message = 1155,
    redo_message = 1156,
    undo_done_message = 1199,
    redo_done_message = 1200,
    study_reset_message = 1201,

    image_left_up_message = 1124,           // {x, y, image cell uid}
    image_right_up_message = 1126,          // {x, y, image cell uid}
    image_middle_up_message = 1127,         // {x, y, image cell uid}
    image_left_down_message = 1128,         // {x, y, image cell uid}
    image_mouse_move_message = 1132,        // {x, y, image cell uid}
    image_mouse_wheel_message = 1133,       // {x, y, image cell uid, key flags, wheel delta}
    hide_dialogs_message = 1134,            // posted with both words 0: pop-ups close or hide
    series_mode_change_start_message = 1135,
    study_mode_change_message = 1136,       // study mode change begins
    operating_mode_changed_message = 1139,  // {new base, new current, old base, old current}; reaches every receiver
    format_change_start_message = 1140,     // {screen, flag} or none: redisplay begins
    navigation_start_message = 1142,        // {x, y, image or cell uid}
    new_patient_message = 1143,             // {patient position}
    patient_change_end_message = 1144,
    new_study_message = 1145,
    study_change_end_message = 1146,        // {screen} or {address of the screen}
    image_drop_message = 1148,              // {x, y, image cell uid, address of the dropped text}
    image_drag_over_message = 1149,         // {x, y, image cell uid, address of the dragged text}
    global_scope_changed_message = 1158,    // {scope: 0 image, 1 series}
    navigation_end_message = 1159,          // as 1142
    series_mode_changed_message = 1160,
    study_mode_change_end_message = 1161,
    format_change_end_message = 1162,       // {screen}
    patients_reloaded_message = 1163,
    empty_worklist_message = 1164,
    studies_changed_message = 1165,
    display_study_for_screen_message = 1166,  // {screen, format number, study number, flag}
    initialize_user_message = 1167,
    cleanup_for_exit_message = 1169,
    study_ref_changed_message = 1170,         // {study reference}
    wheel_navigation_on_message = 1171,       // {1 locks the off state, else 0}
    wheel_navigation_off_message = 1172,      // {1 locks the off state, else 0}
    home_key_message = 1173,
    selected_study_changed_message = 1176,    // {screen, study number}
    login_message = 1177,
    study_info_message = 1178,                // {signal name, study reference}
    dictation_started_message = 1180,         // {study reference, address of the signal name}
    dictation_completed_message = 1181,       // as 1180
    trainee_dictation_started_message = 1182,    // as 1180
    trainee_dictation_completed_message = 1183,  // as 1180
    teaching_ae_message = 1184,               // {address of two text addresses: slot text, first argument}
    worklist_status_changed_message = 1185,   // as 1180
    study_status_change_message = 1186,       // {study reference}
    refresh_buttons_message = 1188,
    summary_series_changed_message = 1189,    // {study reference}
    restore_magnify_window_level_message = 1190,  // {x, y, image cell uid}
    invert_click_message = 1191,              // {x, y, image cell uid}: glasses of that series close
    window_level_click_message = 1192,        // {x, y, image cell uid}: as 1191
    // The same message as the status bar reads it: the panes of the image
    // the window-level tool acted on are out of date.
    image_panes_clear_message = window_level_click_message,
    series_rearrange_start_message = 1193,    // {screen, study cell index}
    zoom_click_message = 1194,                // {x, y, image cell uid}: the magnifying glasses close
    virtual_screen_toggle_message = 1195,     // {screen, state}
    show_his_report_message = 1196,           // {study reference, address of accession number, address of study date}
    add_to_retrieve_queue_message = 1197,     // {study reference}
    update_save_state_message = 1198,         // {study reference, change kind} or {address of that pair} with count 2
    end_key_message = 1202,
    prompt_to_save_message = 1203,
    wizard_run_ended_message = 1204,          // both words 0; also: a palette was applied
    study_position_change_start_message = 1206,
    study_positions_changed_message = 1207,
    auto_format_change_end_message = 1208,
    auto_format_change_start_message = 1209,
    reset_tool_modes_message = 1211,
    study_page_down_message = 1212,
    study_displayed_message = 1213,
    image_mouse_track_message = 1214,         // {x, y, cell} or {0, 0, 0}
    series_link_changed_message = 1215,       // {image uid or cell, link kind}
    histogram_values_message = 1216,          // two values picked in the histogram window
    study_view_rebuilt_message = 1217,
    reportable_observation_message = 1218,    // {image cell uid, address of the text}
    wizard_step_recorded_message = 1219,      // {address of a record starting with the entry's index}, 1
    image_tracking_resume_message = 1220,     // {flag}
    image_tracking_suspend_message = 1221,    // {flag}
    series_rearrange_end_message = 1222,      // {screen, study cell index}
    stop_wizard_recording_message = 1223,     // also: the wizard customisation page opened a wizard
    study_viewed_first_time_message = 1224,   // {address of screen, screen format and widget number}
    show_ecg_message = 1225,                  // {unread word, address of accession number, address of study date}
    show_report_message = 1226,               // as 1225
    refresh_workstation_message = 1228,
    resize_image_area_message = 1231,         // {screen, pixels, code 0 to 7} or {address of them}, 3
    override_cursor_message = 1233,           // {cursor handle, or 0}
    report_dialog_destroy_message = 1235,     // {address of the window handle}
    context_event_message = 1236,
    context_patient_id_message = 1237,        // {address of the address of the text}
    context_study_uid_message = 1238,         // as 1237
    context_accession_number_message = 1239,  // as 1237
    context_action_message = 1240,
    context_study_status_message = 1242,
    window_level_ended_message = 1243,
    study_arrived_message = 1244,             // second word: address of the study instance UID
    update_form_message = 1248,               // {form kind, argument}
    blank_display_message = 1250,
    close_modal_dialogs_message = 1251,       // posted: every open modal dialog ends
    logout_message = 1252,                    // {address of the bookmark name}
    keypad_key_message = 1253,
    image_area_resized_message = 1254,
    mode_refused_message = 1255,              // {mode}: the user's rights do not grant it

    // Control notifications the station's controls send their parents.
    multibutton_click_message = 1524,         // (button id, new state)
    multibutton_move_message = 1525,          // (button id, x in the low and y in the high 16 bits)
    multibutton_down_message = 1526,
    snapshot_list_changed_message = 1576,
    step_panel_position_message = 1603,       // {address of the position}
    series_scroll_message = 1624,
    multislide_first_message = 1724,
    multislide_last_message = 1726,
    // 2025 to 2036 belong to the canvas and its drop target (2034 and 2036
    // carry the dropped text's address).
    canvas_first_message = 2025,
    canvas_last_message = 2036,
    jog_shuttle_first_message = 3024,
    jog_shuttle_last_message = 3029,
    serial_data_message = 5120,
    // Posted by a serial port's listener whose line hung up or failed; it
    // has stopped listening and the port waits to be closed.
    serial_line_lost_message = 5121,
};

// The forwarding dialogs' offsets from the user base.
enum : uint32_t {
    FORWARD_BUTTON_STATE_OFFSET = 500,  // (control id, new state)
    FORWARD_BUTTON_MOVE_OFFSET = 501,   // (control id, x low and y high 16 bits)
    FORWARD_FIRST_COMMAND = 3000,
    FORWARD_LAST_COMMAND = 3100,
};

// True for a number of the table.
bool shell_message_is_known(uint32_t message);
// True for the messages that reach every receiver whatever a receiver says.
bool shell_message_reaches_all(uint32_t message);
