/*
 * Keeps one long-lived window around the comments control: it is shown when its mode starts and
 * hidden, not destroyed, when it ends. The control gets its log, database, language and font
 * settings when the dialog initializes; later a change of patient hands over just a new id.
 * start_mode shows the window and then calls OnPatientChange, which ignores a hidden window, and
 * the patient-change message takes the same path. Escape, WM_CLOSE, cancelling and stop_mode all
 * lead to hide().
 */
#include "tools/dialogs/show_all_comments_dialog.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "shell/seam/string_table.h"
#include "study/patient_tree.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/wrappers/station_environment.h"

using namespace port::win;

show_all_comments_dialog_class::show_all_comments_dialog_class() {
    // The other pop-ups' hiding leaves this window as it is.
    add_message_handler(hide_dialogs_message, [](shell_word*, int) -> LRESULT { return 1; });
    add_message_handler(patient_change_end_message, [this](shell_word*, int) -> LRESULT {
        OnPatientChange();
        return 0;
    });
}

void show_all_comments_dialog_class::DoDataExchange(port::afx::CDataExchange* dx) {
    controller_mode_skeleton_class::DoDataExchange(dx);
    DDX_Control(dx, IDC_COMMENTS, m_comments);
}

BOOL show_all_comments_dialog_class::OnInitDialog() {
    static const char name[] = "show_all_comments_dialog_class::OnInitDialog";
    controller_mode_skeleton_class::OnInitDialog();
    const station_environment_class env(screen_number, nullptr, false);
    m_comments.SetLogFile(env.log_file.text());
    m_comments.SetLogLevel(env.log_level);
    m_comments.SetDbConnection(env.db_connection);
    m_comments.SetLanguage(env.language.text());
    if (env.font_given()) {
        m_comments.SetFontSize(env.font_size);
        m_comments.SetFontName(env.font_name.text());
    }
    // Start follows the setters, so the control begins with its connection, language and log
    // settings in place.
    m_comments.Start();
    norva_string_class title;
    // A failed load and an empty string are treated alike: the error is logged and the window
    // opens with a fixed title.
    if (get_string_table().load_string(1347, title) != 0 || title.length() == 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        title = "XXXXX";
    }
    SetWindowText(title.text());
    return TRUE;
}

int show_all_comments_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "show_all_comments_dialog_class::start_mode";
    if (controller_mode_skeleton_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": controller_mode_skeleton_class::start_mode failed" << norva_log_eol;
        return -1;
    }
    move_to_screen(screen_number);
    ShowWindow(SW_SHOW);
    {
        RECT at{};
        GetWindowRect(&at);
        norva_log_debug() << name << ": shown at " << at.left << ", " << at.top << " (" << at.right - at.left
                          << " x " << at.bottom - at.top << ")" << norva_log_eol;
    }
    // Has to follow ShowWindow, as OnPatientChange does nothing for a hidden window. Its result is
    // dropped, so the mode starts even without a current patient.
    OnPatientChange();
    return 0;
}

int show_all_comments_dialog_class::stop_mode() {
    hide();
    return 1;
}

void show_all_comments_dialog_class::hide() {
    if (!m_hWnd || !IsWindowVisible()) return;
    ShowWindow(SW_HIDE);
    norva_log_debug() << "show_all_comments_dialog_class::hide: hidden" << norva_log_eol;
}

int show_all_comments_dialog_class::OnPatientChange(WPARAM, LPARAM) {
    static const char name[] = "show_all_comments_dialog_class::OnPatientChange";
    // A change that arrives while the window is hidden is skipped; the next start_mode fetches
    // whoever is current then.
    if (!m_hWnd || !IsWindowVisible()) return 1;
    patient_tree_ref patient;
    image_controller_class* c = the_image_controller();
    if (!c || c->get_current_patient(patient) != 0 || !patient) {
        norva_log_error() << name << ": could not get current patient" << norva_log_eol;
        return 0;
    }
    const char* id = patient->get_patient_id();
    m_comments.SetPatientId(id ? id : "");
    m_comments.ShowWindow(SW_HIDE);
    m_comments.Refresh();
    m_comments.ShowWindow(SW_SHOW);
    return 1;
}

BOOL show_all_comments_dialog_class::PreTranslateMessage(MSG* msg) {
    // The base class still sees the key, but TRUE is returned whatever it answers, so Escape is
    // not dispatched further.
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
        hide();
        controller_mode_skeleton_class::PreTranslateMessage(msg);
        return TRUE;
    }
    return controller_mode_skeleton_class::PreTranslateMessage(msg);
}

LRESULT show_all_comments_dialog_class::WindowProc(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_SIZE:
        // WM_SIZE can arrive before DoDataExchange has attached the control, hence the handle
        // test.
        if (m_comments.m_hWnd) {
            // The control keeps its offset from the client area's corner on
            // both sides.
            RECT at{};
            m_comments.GetWindowRect(&at);
            POINT corner{at.left, at.top};
            ScreenToClient(&corner);
            // With the corner at (10, 8) and a client area of 400 x 300 the control becomes 380 x
            // 284.
            m_comments.MoveWindow(corner.x, corner.y, LOWORD(l) - 2 * corner.x, HIWORD(l) - 2 * corner.y);
        }
        break;
    case WM_CLOSE:
        // Returning here keeps the message from the base class, so the window stays alive for the
        // next start_mode.
        hide();
        return 0;
    default:
        break;
    }
    return controller_mode_skeleton_class::WindowProc(message, w, l);
}

void show_all_comments_dialog_class::PostNcDestroy() {
    controller_mode_skeleton_class::PostNcDestroy();
    // The object frees itself with its window, so no member may be touched after this.
    if (owned_by_window_) delete this;
}

int make_show_all_comments_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_show_all_comments_dialog";
    static const char dialog_name[] = "show_all_comments_dialog_class";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    auto* dialog = new show_all_comments_dialog_class;
    dialog->set_dialog_name(dialog_name);
    if (dialog->create_and_register_dialog_on_demand(show_all_comments_dialog_class::IDD, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the comments window" << norva_log_eol;
        // The ownership flag is not set yet, so destroying the window leaves the object alive for
        // the delete below; setting it earlier would free the dialog twice.
        if (dialog->m_hWnd) dialog->DestroyWindow();
        delete dialog;
        return -1;
    }
    dialog->set_owned_by_window();
    enter_tool_dialog_keys(*map, *dialog, dialog_name);
    return 0;
}
