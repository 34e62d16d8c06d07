/*
 * Runs the window that shows the steps of a wizard while it is being recorded. A start request
 * resets the recorder, places the window, registers it with the message router and starts the step
 * panel; each recorded-step message then reloads that panel. A timer meanwhile rolls the window
 * between a short strip and its full height, depending on the pointer. Ending hides the window,
 * stops the timer, leaves the router and, if the panel accepts the result, opens the wizard
 * editor. One window is made at start-up and reused for later recordings, so ending hides it and
 * does not destroy it.
 */
#include "tools/wizard_windows/record_wizard_dialog.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/controller/interface_controller.h"
#include "port/controls/std_controls.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include <vector>

#include "shell/seam/display_station.h"
#include "tools/main_window/main_window_base.h"
#include "tools/main_window/main_window_handler.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/toolbars/button_details.h"
#include "tools/wizard_windows/wizard_editor_dialog.h"
#include "tools/wizards/wizard_master_base.h"

using namespace port::win;

namespace {

// A string that cannot be loaded gives "XXXXX", so the caller always has text to show.
norva_string_class window_text(const char* name, uint32_t id) {
    norva_string_class out;
    if (get_string_table().load_string(id, out) != 0) {
        norva_log_debug() << name << ": unable to load Language resource string" << norva_log_eol;
        return norva_string_class("XXXXX");
    }
    return out;
}

void set_record_button(int32_t state) {
    if (main_window_base_class_nt* main = the_main_window_base()) main->set_toolbar_button_state(RECORD_BUTTON, state);
}

}  // namespace

// Returned by reference so that the maker can set the pointer and the destructor can clear it;
// null until a window has been made.
record_wizard_dialog_class_nt*& the_record_wizard_dialog() {
    static record_wizard_dialog_class_nt* dialog = nullptr;
    return dialog;
}

// When a hook is set, end_recording hands it the prepared editor and does not run the editor
// modally.
std::function<void(wizard_editor_dialog_class_nt&)>& record_wizard_dialog_class_nt::editor_hook() {
    static std::function<void(wizard_editor_dialog_class_nt&)> hook;
    return hook;
}

record_wizard_dialog_class_nt::record_wizard_dialog_class_nt() {
    set_dialog_name("record_wizard_dialog_class_nt");
    panel_.reset(new record_wizard_child_class_nt(this, 1));
    // The first word is the position of the recorded step. A message without words gives -1, which
    // the panel takes as no step.
    add_message_handler(wizard_step_recorded_message, [this](shell_word* words, int count) -> LRESULT {
        const int32_t at = words && count > 0 ? static_cast<int32_t>(words[0]) : -1;
        if (panel_->m_hWnd) panel_->load_steps(at);
        norva_log_audit() << "record_wizard_dialog_class_nt: step " << at << " recorded" << norva_log_eol;
        return 1;
    });
    // Both messages below end a running recording with flag 0, so the panel does not answer 1 and
    // no editor opens. When the recorder's flag is not 1, nothing happens.
    const auto cut_short = [this](shell_word*, int) -> LRESULT {
        if (steps_ && steps_->recording_flag == 1) end_recording(0);
        return 1;
    };
    add_message_handler(cleanup_for_exit_message, cut_short);
    add_message_handler(wizard_edit_started_message, cut_short);
}

record_wizard_dialog_class_nt::~record_wizard_dialog_class_nt() {
    // Cleared only if it points here: a window deleted after a failed creation was never stored.
    if (the_record_wizard_dialog() == this) the_record_wizard_dialog() = nullptr;
    if (panel_ && panel_->m_hWnd) panel_->DestroyWindow();
}

int record_wizard_dialog_class_nt::set_steps(wizard_master_base_class* recorder) {
    steps_ = recorder;
    return 0;
}

int record_wizard_dialog_class_nt::set_button_details(button_details_list* list, int32_t size) {
    buttons_ = list;
    button_size_ = size;
    return 0;
}

void record_wizard_dialog_class_nt::set_lists(const char* modality_list, const char* body_part_list) {
    // The kept copies turn null into empty text, as they are passed on through c_str() later.
    modality_list_ = modality_list ? modality_list : "";
    body_part_list_ = body_part_list ? body_part_list : "";
    panel_->set_texts(modality_list, body_part_list);
}

BOOL record_wizard_dialog_class_nt::OnInitDialog() {
    static const char name[] = "record_wizard_dialog_class_nt::OnInitDialog";
    controller_mode_skeleton_class::OnInitDialog();
    SetWindowText(window_text(name, 850).c_str());
    if (panel_->create_window(this) != 0) return TRUE;
    // The panel's own client size sets the size of both the panel and this window.
    RECT client;
    panel_->GetClientRect(&client);
    panel_->MoveWindow(0, 0, client.right, client.bottom);
    panel_->ShowWindow(SW_SHOW);
    move_window_in_screen_coordinates(10, 10, client.right, client.bottom, TRUE);
    panel_->lay_out_for_recording(this);
    return TRUE;
}

// Answers 0 in every case, including a missing recorder or a mode that is neither start nor end.
int record_wizard_dialog_class_nt::start_mode(int32_t mode) {
    static const char name[] = "record_wizard_dialog_class_nt::start_mode";
    if (create_now() != 0) return 0;
    if (!steps_) {
        norva_log_error() << name << ": no wizard recorder; mode " << mode << " ignored" << norva_log_eol;
        return 0;
    }
    if (mode == RECORD_START_MODE) {
        // Whatever an earlier recording left goes.
        steps_->start_recording();
        start_recording();
    } else if (mode == RECORD_END_MODE) {
        end_recording(1);
    }
    return 0;
}

int record_wizard_dialog_class_nt::start_recording() {
    static const char name[] = "record_wizard_dialog_class_nt::start_recording";
    if (create_now() != 0) return -1;
    // The handlers that cut a recording short test this flag, so it has to be set for them to act.
    if (steps_) steps_->recording_flag = 1;
    RECT r;
    GetWindowRect(&r);
    int32_t height;
    timer_ = SetTimer(RECORD_TIMER, RECORD_TIMER_MS) != 0;
    if (timer_) {
        // With a timer the window opens rolled up, ending where the wizard group begins: a window
        // top of 10 and a group top of 150 give a height of 140. Without one nothing would unroll
        // it later, so it opens at the height of the taller group.
        height = panel_->top_of_wizard_group() - r.top;
    } else {
        norva_log_error() << name << ": unable to set windows timer, dialog will not behave correctly"
                          << norva_log_eol;
        height = panel_->bottom_of_taller_group() - r.top;
    }
    if (height < 1) height = r.bottom - r.top;
    // Shown without activation, so the focus stays in the window whose actions are being recorded.
    set_window_pos_in_screen_coordinates(nullptr, RECORD_WINDOW_X, RECORD_WINDOW_Y, r.right - r.left, height,
                                         SWP_SHOWWINDOW | SWP_NOACTIVATE);
    ShowWindow(SW_SHOWNOACTIVATE);
    // A second start during a recording must not register the window twice.
    if (!recording_) register_with_router();
    recording_ = 1;
    RECT placed;
    GetWindowRect(&placed);
    norva_log_audit() << name << ": recording at " << placed.left << ", " << placed.top << norva_log_eol;
    return panel_->start();
}

// A dropped parameter list or the invalid-parameter box keeps the window open even with the
// pointer outside. Otherwise the pointer must be inside and the panel must show at least one row.
int record_wizard_dialog_class_nt::wants_expanded(int32_t pointer_inside) const {
    if (!panel_->list_closed) return 1;
    return pointer_inside && !panel_->no_rows_shown() ? 1 : 0;
}

// Returns 1 for expanded, 0 for rolled up, and -1 for another timer or when there is no window.
int record_wizard_dialog_class_nt::roll(int32_t timer_id) {
    if (timer_id != RECORD_TIMER || !m_hWnd) return -1;
    RECT r;
    GetWindowRect(&r);
    POINT p = {0, 0};
    GetCursorPos(&p);
    // The right and bottom edges are exclusive: with left 10 and right 210, x = 209 is inside and
    // 210 is not.
    const int inside = p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    const int expanded = wants_expanded(inside);
    const int32_t height = expanded ? panel_->bottom_of_taller_group() + 10 - r.top : panel_->top_of_wizard_group() - r.top;
    // Runs on every tick, so the window is resized only when the height really changes.
    if (height > 0 && height != r.bottom - r.top)
        SetWindowPos(nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return expanded;
}

int record_wizard_dialog_class_nt::end_recording(int32_t flag) {
    static const char name[] = "record_wizard_dialog_class_nt::end_recording";
    set_record_button(0);
    if (m_hWnd) {
        ShowWindow(SW_HIDE);
        KillTimer(RECORD_TIMER);
    }
    timer_ = 0;
    // Registered only while recording.
    if (recording_) unregister_from_router();
    recording_ = 0;
    // The panel answers 1 only for flag 1, with the current step written back and at least one
    // step in the list. Any other answer ends the recorder with 0 and skips the editor.
    const int answer = panel_->end(flag);
    norva_log_audit() << name << ": ended with " << flag << ", panel " << answer << norva_log_eol;
    if (answer != 1) {
        if (steps_) steps_->end_recording(0);
        return 0;
    }
    wizard_editor_dialog_class_nt editor(nullptr);
    editor.set_button_list(buttons_, button_size_);
    editor.set_texts(window_text(name, 3584).c_str(), modality_list_.c_str(), body_part_list_.c_str());
    image_controller_class* controller = the_image_controller();
    // Toolbars stay disabled while the editor runs and are enabled again through the same
    // controller pointer.
    if (controller) controller->enable_toolbars(0);
    if (editor_hook())
        editor_hook()(editor);
    else
        editor.DoModal();
    if (controller) controller->enable_toolbars(1);
    return 0;
}

LRESULT record_wizard_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    if (message == WM_TIMER) roll(static_cast<int32_t>(w));
    if (message == WM_CLOSE) {
        // Closing counts as finishing the recording. The message is not passed on, so the window
        // survives for the next one.
        end_recording(1);
        return 0;
    }
    return controller_mode_skeleton_class::WindowProc(message, w, l);
}

int make_record_wizard_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_record_wizard_dialog";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    auto* dialog = new record_wizard_dialog_class_nt;
    // Made at start-up and hidden between recordings; the router hears it
    // only while it records.
    if (dialog->create_and_register_dialog_on_demand(RECORD_WINDOW_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the recording window" << norva_log_eol;
        delete dialog;
        return -1;
    }
    // Creation also registered the window; start_recording registers it again when needed.
    dialog->unregister_from_router();
    dialog->ShowWindow(SW_HIDE);
    std::vector<char> modalities(MODALITY_LIST_SIZE), body_parts(MODALITY_LIST_SIZE);
    norva_database_class* db = get_display_station().database();
    // With no database or a failed read, the first byte is zeroed and the list becomes an empty
    // string. The two lists fail independently.
    if (!db || main_window_handler_class::read_modality_list(db, modalities.data(), MODALITY_LIST_SIZE) != 0)
        modalities[0] = 0;
    if (!db || main_window_handler_class::read_body_part_list(db, body_parts.data(), MODALITY_LIST_SIZE) != 0)
        body_parts[0] = 0;
    dialog->set_lists(modalities.data(), body_parts.data());
    dialog->set_steps(the_wizard_master());
    dialog->set_button_details(global_button_details().get(), get_display_station().config().button_size());
    enter_tool_dialog_keys(*map, *dialog, "record_wizard_dialog_class_nt");
    // Stored last, so the accessor never gives out a window that is only partly set up.
    the_record_wizard_dialog() = dialog;
    return 0;
}
