/*
 * Hosts the study information control and keeps it in step with the selected study. Messages
 * registered in the constructor lead to OnNewPatient, which may create and open the window, or to
 * OnCheckValidity, which only updates one already visible; start_mode opens it on request. All
 * three find the study through selected_study and pass it to retrieve_study_info, which checks the
 * right to view, gives the control its ids and rights and has it load. shown_ remembers the last
 * study loaded, so that showing it again needs no second load. Hiding keeps both the window and
 * shown_.
 */
#include "tools/dialogs/study_info_dialog.h"

#include <algorithm>
#include <chrono>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/controller/mouse_tracker_base.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/string_table.h"
#include "shell/seam/user_profile.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/wrappers/station_environment.h"

using namespace port::win;

namespace {
// The control's inset in the pane.
constexpr int k_inset = 2;
}  // namespace

BEGIN_EVENTSINK_MAP(study_info_dialog_class, controller_mode_skeleton_class)
    ON_EVENT(study_info_dialog_class, study_info_dialog_class::IDC_STUDY_INFO, C_study_info_control::event_3,
             OnHideStudyInfoControl, C_study_info_control::event_3_params)
    ON_EVENT(study_info_dialog_class, study_info_dialog_class::IDC_STUDY_INFO, C_study_info_control::event_4,
             OnIgnoredStudyInfoControl, C_study_info_control::event_4_params)
    ON_EVENT(study_info_dialog_class, study_info_dialog_class::IDC_STUDY_INFO, C_study_info_control::event_7,
             OnResizeStudyInfoControl, C_study_info_control::event_7_params)
    ON_EVENT(study_info_dialog_class, study_info_dialog_class::IDC_STUDY_INFO, C_study_info_control::event_8,
             OnClickStudyInfoControl, C_study_info_control::event_8_params)
END_EVENTSINK_MAP()

study_info_dialog_class::study_info_dialog_class() {
    add_message_handler(cleanup_for_exit_message, [this](shell_word*, int) -> LRESULT {
        released_.release();
        hide_pane();
        return 0;
    });
    // These two messages may open the pane, even when its window has not been made yet.
    for (uint32_t m : {patient_change_end_message, study_viewed_first_time_message})
        add_message_handler(m, [this](shell_word*, int) -> LRESULT {
            OnNewPatient();
            return 0;
        });
    // These messages only correct a pane already on screen; a hidden one stays hidden.
    for (uint32_t m : {selected_study_changed_message, patients_reloaded_message, study_mode_change_end_message,
                       study_change_end_message, study_positions_changed_message, studies_changed_message})
        add_message_handler(m, [this](shell_word*, int) -> LRESULT {
            OnCheckValidity();
            return 0;
        });
    add_message_handler(study_status_change_message, [this](shell_word* words, int count) -> LRESULT {
        // The first word is the study's reference number; a message without words is passed over.
        if (words && count >= 1) refresh_on_status_change(static_cast<int32_t>(words[0]));
        return 1;
    });
}

void study_info_dialog_class::DoDataExchange(port::afx::CDataExchange* dx) {
    controller_mode_skeleton_class::DoDataExchange(dx);
    // Binds m_control to the control's window; the setters called in OnInitDialog rely on it.
    DDX_Control(dx, IDC_STUDY_INFO, m_control);
}

BOOL study_info_dialog_class::OnInitDialog() {
    static const char name[] = "study_info_dialog_class::OnInitDialog";
    controller_mode_skeleton_class::OnInitDialog();
    norva_string_class user;
    if (image_controller_class* c = the_image_controller()) c->get_user_id(user);
    const station_environment_class env(screen_number, user.text());
    m_control.SetDbConnection(env.db_connection);
    m_control.SetMonitorSize(env.monitor_size.text());
    // Without a font in the environment the control keeps its own.
    if (env.font_given()) {
        m_control.SetFontSize(env.font_size);
        m_control.SetFontName(env.font_name.text());
    }
    m_control.SetLanguage(env.language.text());
    m_control.SetOption00(TRUE);
    m_control.SetAeRef(env.ae_ref);
    m_control.SetAeTitle(env.ae_title.text());
    m_control.SetMonitorsAcross(env.monitors_across);
    m_control.SetMonitorsDown(env.monitors_down);
    m_control.SetMonitorNumber(env.starting_monitor + screen_number);
    m_control.SetUserId(env.user_id.text());
    // Comes after the connection, user, language and monitor layout, so that the control starts
    // with all of them set.
    m_control.Start();
    norva_string_class title;
    if (get_string_table().load_string(632, title) != 0 || title.length() == 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        title = "XXXXX";
    }
    SetWindowText(title.text());
    // A WM_SIZE that came before the control was bound could not place it, so it is placed here
    // once.
    place_control();
    return TRUE;
}

// One access object, made on the first call, serves the panes of all screens. Only an answer of
// exactly 1 grants the mode; any other value, an error included, counts as a refusal.
int study_info_dialog_class::study_access(int32_t mode, study_tree_class& study) {
    static access_control_class station_access;
    study_access_view_class view(study);
    return station_access.check_mode_access_for_study(mode, &view) == 1 ? 1 : 0;
}

int study_info_dialog_class::selected_study(int32_t screen, study_tree_ref& out) {
    image_controller_class* c = the_image_controller();
    return c ? c->get_selected_study_tree_for_screen(screen, out) : -1;
}

// Finds the screen on which the slot holding this pane's screen begins. Callers compare it with
// screen_number, so that of a slot over screens 2 and 3 only the pane of screen 2 shows. Without a
// controller it gives -1, with first set to the pane's own screen.
int study_info_dialog_class::first_screen_of_slot(int32_t& first) {
    image_controller_class* c = the_image_controller();
    int32_t offset = 0;
    first = screen_number;
    return c ? c->get_base_screen_for_screen(screen_number, first, offset) : -1;
}

// A null study or a missing right hides the pane and still gives 0, so callers take a refusal as
// success. The ids and rights are set on each call that gets past the checks, but the load, the
// resize and the move are done only when the study's UID differs from that of shown_.
int study_info_dialog_class::retrieve_study_info(study_tree_class* study) {
    static const char name[] = "study_info_dialog_class::retrieve_study_info";
    if (!study || study_access(STUDY_INFO_VIEW_MODE, *study) != 1) {
        norva_log_debug() << name << ": do not have privileges to view study info" << norva_log_eol;
        hide_pane();
        return 0;
    }
    int32_t first = 0;
    if (first_screen_of_slot(first) != 0) {
        norva_log_error() << name << ": could not get study screen position" << norva_log_eol;
        return -1;
    }
    const station_environment_class env(screen_number, nullptr, false);
    norva_string_class user;
    // The controller needs no null test here: first_screen_of_slot has already failed if there is
    // none.
    the_image_controller()->get_user_id(user);
    const char* uid = study->get_study_uid();
    // Counted from the station's first monitor: with starting_monitor 1 and first 2 the control is
    // told 3.
    m_control.SetMonitorNumber(env.starting_monitor + first);
    m_control.SetStudyRef(study->get_study_ref());
    m_control.SetStudyUid(uid ? uid : "");
    m_control.SetUserId(user.text());
    m_control.SetRight68(study_access(STUDY_INFO_RIGHT_68, *study) ? TRUE : FALSE);
    // One right drives two settings, so it is asked once and both get the same answer.
    const BOOL right69 = study_access(STUDY_INFO_RIGHT_69, *study) ? TRUE : FALSE;
    m_control.SetRight69(right69);
    m_control.SetOption07(right69);
    m_control.SetRight70(study_access(STUDY_INFO_RIGHT_70, *study) ? TRUE : FALSE);
    m_control.SetOption05(TRUE);
    m_control.SetOption04(TRUE);
    // The study loaded last is only brought back into view. A change within that same study is not
    // fetched here; refresh_on_status_change does that.
    if (shown_ && norva_string_class(shown_->get_study_uid()) == norva_string_class(uid)) {
        ShowWindow(SW_SHOW);
        return 0;
    }
    m_control.Retrieve();
    // The pane is fitted to the control after the load and before the move, so that it is moved at
    // its new size.
    OnResizeStudyInfoControl();
    move_to_screen(first);
    shown_ = study_tree_ref(study);
    ShowWindow(SW_SHOW);
    {
        RECT at{};
        GetWindowRect(&at);
        norva_log_debug() << name << ": shown at " << at.left << ", " << at.top << " (" << at.right - at.left
                          << " x " << at.bottom - at.top << ")" << norva_log_eol;
    }
    return 0;
}

// Opens or refreshes the pane for a newly shown study. It ends early with 0 when the profile does
// not ask for the pane and none is visible, so no window is created needlessly. It gives 1 both
// when the pane is filled and when it is hidden for want of a suitable study or screen.
int study_info_dialog_class::OnNewPatient() {
    static const char name[] = "study_info_dialog_class::OnNewPatient";
    const auto begun = std::chrono::steady_clock::now();
    const norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    if (!profile) {
        norva_log_error() << name << ":couldn get user features" << norva_log_eol;
        return -1;
    }
    // A pane already visible is followed to the new patient even when the profile does not ask for
    // it.
    if (!profile->clinical_info && !(m_hWnd && IsWindowVisible())) return 0;
    if (!m_hWnd && create_now() != 0) return -1;
    int32_t first = 0;
    if (first_screen_of_slot(first) != 0) {
        norva_log_error() << name << ": could not get study screens" << norva_log_eol;
        return -1;
    }
    if (screen_number != first) {
        hide_pane();
        return 1;
    }
    study_tree_ref study;
    if (selected_study(screen_number, study) != 0 || !study) {
        norva_log_debug() << name << ":no active study here, cant show info form " << norva_log_eol;
        hide_pane();
        return 1;
    }
    // Tested only on this path: start_mode does not look at the category, so a user can still open
    // the pane on a dictated study.
    if (study->get_status_category() == 2) {
        norva_log_debug() << name << ":study dictated, not showing info form " << norva_log_eol;
        hide_pane();
        return 1;
    }
    if (retrieve_study_info(study.get()) != 0) {
        norva_log_error() << name << ": could not retrieve_study_info" << norva_log_eol;
        return -1;
    }
    // Only a full pass is timed; the early returns above write no time.
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count());
    timing_stream() << name << ":(retrieve study info): TIME " << ms << norva_log_eol;
    return 1;
}

int study_info_dialog_class::OnCheckValidity() {
    static const char name[] = "study_info_dialog_class::OnCheckValidity";
    // Screens count from 0: the count itself is no screen.
    if (screen_number < 0 || screen_number >= get_display_station().screen_count() || !m_hWnd) return 1;
    int32_t first = 0;
    if (first_screen_of_slot(first) != 0) {
        norva_log_error() << name << ": could not get study screen position" << norva_log_eol;
        return -1;
    }
    if (screen_number != first) {
        hide_pane();
        return 1;
    }
    // Asked before the study is looked up, so a pane the user has closed is not reopened by a
    // later change.
    if (!IsWindowVisible()) {
        norva_log_debug() << name << ":study info not visible not updating..." << norva_log_eol;
        return 1;
    }
    study_tree_ref study;
    if (selected_study(screen_number, study) != 0 || !study) {
        // A screen left without a study (a logout) is no failure.
        image_controller_class* c = the_image_controller();
        (c && c->get_number_of_patients() == 0 ? norva_log_debug() : norva_log_error())
            << name << ": could not get current study" << norva_log_eol;
        hide_pane();
        return -1;
    }
    if (retrieve_study_info(study.get()) != 0) {
        norva_log_error() << name << ": could not retrieve_study_info" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Calls Retrieve directly, because retrieve_study_info would skip the load for a study already
// shown. A status change of a study other than the one selected here is ignored, and the result is
// 1 either way.
int study_info_dialog_class::refresh_on_status_change(int32_t study_ref) {
    image_controller_class* c = the_image_controller();
    study_tree_ref study;
    if (c && m_hWnd && selected_study(screen_number, study) == 0 && study &&
        study->get_study_ref() == study_ref)
        m_control.Retrieve();
    return 1;
}

// Opens the pane on request, whatever the profile says. The base class must accept the mode first;
// a missing study is an error here, while OnNewPatient merely hides the pane.
int study_info_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "study_info_dialog_class::start_mode";
    if (controller_mode_skeleton_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": controller_mode_skeleton_class::start_mode failed" << norva_log_eol;
        return -1;
    }
    study_tree_ref study;
    image_controller_class* c = the_image_controller();
    if (!c || selected_study(screen_number, study) != 0 || !study) {
        norva_log_error() << name << ": could not get current study" << norva_log_eol;
        return -1;
    }
    if (retrieve_study_info(study.get()) != 0) {
        norva_log_error() << name << ": could not retrieve_study_info" << norva_log_eol;
        return -1;
    }
    return 0;
}

void study_info_dialog_class::OnHideStudyInfoControl() { hide_pane(); }

// Grows the pane to the control's size plus 5 each way and never shrinks it. With a control of 300
// x 200 and a pane of 280 x 260, the pane becomes 305 x 260.
void study_info_dialog_class::OnResizeStudyInfoControl() {
    if (!m_hWnd || !m_control.m_hWnd) return;
    RECT control{}, pane{};
    m_control.GetWindowRect(&control);
    GetWindowRect(&pane);
    const int want_w = control.right - control.left + 5, want_h = control.bottom - control.top + 5;
    const int w = pane.right - pane.left, h = pane.bottom - pane.top;
    if (w < want_w || h < want_h)
        SetWindowPos(nullptr, 0, 0, std::max(w, want_w), std::max(h, want_h), SWP_NOMOVE | SWP_NOZORDER);
}

void study_info_dialog_class::OnClickStudyInfoControl(LONG button) {
    if (button == 2) hide_pane();
}

void study_info_dialog_class::hide_pane() {
    // Does nothing for a pane not made or already hidden, so handlers may call it freely and the
    // log tells only of real changes.
    if (!m_hWnd || !IsWindowVisible()) return;
    ShowWindow(SW_HIDE);
    norva_log_debug() << "study_info_dialog_class::hide_pane: hidden" << norva_log_eol;
}

void study_info_dialog_class::place_control() {
    if (!m_control.m_hWnd) return;
    RECT client{};
    GetClientRect(&client);
    // The inset is taken from both sides: a client width of 300 gives a control 296 wide at 2. A
    // client smaller than 4 gives 0, not a negative size.
    m_control.MoveWindow(k_inset, k_inset, std::max<int>(0, client.right - 2 * k_inset),
                         std::max<int>(0, client.bottom - 2 * k_inset));
}

// The base is not called, so that cancelling hides the pane and leaves its window ready for the
// next study.
void study_info_dialog_class::OnCancel() { hide_pane(); }

LRESULT study_info_dialog_class::WindowProc(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_SIZE: {
        // The base handles the new size first; the control is then fitted to the resulting client
        // area.
        LRESULT r = controller_mode_skeleton_class::WindowProc(message, w, l);
        place_control();
        return r;
    }
    case WM_RBUTTONUP:
        released_.release();
        hide_pane();
        return 0;
    default:
        break;
    }
    return controller_mode_skeleton_class::WindowProc(message, w, l);
}

void study_info_dialog_class::PostNcDestroy() {
    controller_mode_skeleton_class::PostNcDestroy();
    // Must stay last, as no member may be touched after it. The flag is set only once creation has
    // succeeded, so an object whose creation failed is not deleted here.
    if (owned_by_window_) delete this;
}

int make_study_info_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_study_info_dialog";
    auto* dialog = new study_info_dialog_class;
    dialog->set_dialog_name("study_info_dialog_class");
    // At once: it opens itself on a new patient when the profile asks.
    if (dialog->create_and_register_dialog_on_demand(study_info_dialog_class::IDD, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the study information pane" << norva_log_eol;
        // Destroying the window does not free the object, since set_owned_by_window has not been
        // called yet; the delete below is therefore the only one.
        if (dialog->m_hWnd) dialog->DestroyWindow();
        delete dialog;
        return -1;
    }
    // From here on the object belongs to its window and is deleted in PostNcDestroy; nobody else
    // may delete it.
    dialog->set_owned_by_window();
    return 0;
}
