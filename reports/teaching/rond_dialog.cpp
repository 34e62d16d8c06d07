/*
 * Hosts an outside schedule control in a tool dialog and turns a press on an image into a drag of
 * text onto that control. start_mode hands the control the user id, loads it and shows the window;
 * stop_mode hides it again. A press runs image_left_down and start_drag_drop, which gets its text
 * from get_drag_bstr and passes it to run_drag; the operating mode decides which text is built.
 * The snapshot flags gathered by start_mode stay in content_flags_ until such a drag reads them.
 * Closing, by the control's unload event or the hide message, goes through the image controller's
 * return to its base mode.
 */
#include "reports/teaching/rond_dialog.h"

#include <algorithm>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/controller/snapshots.h"
#include "port/afx/app.h"
#include "port/core/unicode.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "study/patient_tree.h"
#include "tools/dialogs/snapshot_options_dialog.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/wrappers/station_environment.h"

using namespace port::win;

namespace {
// The window title and the name given to the options dialog both come from here, so they agree. A
// failed load and an empty string both fall back to "Schedule".
norva_string_class schedule_text() {
    norva_string_class text;
    if (get_string_table().load_string(2058, text) != 0 || !text.length()) text = "Schedule";
    return text;
}
}  // namespace

BEGIN_EVENTSINK_MAP(rond_dialog_class, controller_mode_dialog_class)
    ON_EVENT(rond_dialog_class, rond_dialog_class::IDC_ROND, C_rond::RondUnload, OnRondUnloadRondControl,
             C_rond::RondUnload_params)
    ON_EVENT(rond_dialog_class, rond_dialog_class::IDC_ROND, C_rond::event_3, OnIgnoredRondEvent,
             C_rond::event_3_params)
END_EVENTSINK_MAP()

rond_dialog_class::rond_dialog_class() {
    // Tool windows close: the schedule's mode ends only when it is the one
    // in force (another tool's mode is not this window's to end).
    add_message_handler(hide_dialogs_message, [this](shell_word*, int) -> LRESULT {
        image_controller_class* c = the_image_controller();
        // Without a controller the mode reads as 0, which matches neither schedule mode, so
        // nothing is ended.
        const int32_t mode = c ? c->get_current_mode() : 0;
        if (mode == ROND_STUDY_MODE || mode == ROND_SNAPSHOT_MODE) OnRondUnloadRondControl();
        return 1;
    });
    add_message_handler(update_form_message, [this](shell_word* words, int count) -> LRESULT {
        if (words && count >= 1 && words[0] == 6) recreate_window();
        return 1;
    });
}

rond_dialog_class::~rond_dialog_class() { drop_target_.Revoke(); }

void rond_dialog_class::DoDataExchange(port::afx::CDataExchange* dx) {
    controller_mode_dialog_class::DoDataExchange(dx);
    DDX_Control(dx, IDC_ROND, m_rond);
}

BOOL rond_dialog_class::OnInitDialog() {
    // The base call comes first: its data exchange runs DoDataExchange, which ties m_rond to the
    // control in the template. The setters below need that tie.
    controller_mode_dialog_class::OnInitDialog();
    const station_environment_class env(screen_number, nullptr);
    m_rond.SetOption07(TRUE);
    m_rond.SetTitle("Rond Schedule");
    m_rond.SetAeRef(env.ae_ref);
    m_rond.SetDbConnection(env.db_connection);
    m_rond.SetLanguage(env.language.text());
    m_rond.SetMonitorSize(env.monitor_size.text());
    if (env.font_given()) {
        m_rond.SetFontSize(env.font_size);
        m_rond.SetFontName(env.font_name.text());
    }
    m_rond.SetMonitorsAcross(env.monitors_across);
    m_rond.SetMonitorsDown(env.monitors_down);
    // The screen is counted on from the station's first monitor: with starting monitor 1, screen 2
    // gives 3.
    m_rond.SetMonitorNumber(env.starting_monitor + screen_number);
    m_rond.SetOption05(0);
    m_rond.SetOption04(0);
    m_rond.SetOption03(0);
    m_rond.SetOption02(0);
    m_rond.SetOption06(TRUE);
    SetWindowText(schedule_text().text());
    // This also runs for the window made by recreate_window; an earlier registration is dropped
    // before the new control's window is registered.
    drop_target_.Revoke();
    if (m_rond.m_hWnd) drop_target_.Register(&m_rond);
    return TRUE;
}

int rond_dialog_class::ask_options(int32_t& flags) {
    norva_string_class name = schedule_text();
    int32_t days = 0;
    return ask_snapshot_options(name, 0, flags, days, this, 1);
}

int rond_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "rond_dialog_class::start_mode";
    if (controller_mode_dialog_class::start_mode(mode) != 0 || !m_hWnd) {
        norva_log_error() << name << ": failed controller_mode_dialog_class::start_mode()" << norva_log_eol;
        return -1;
    }
    image_controller_class* c = the_image_controller();
    if (mode == ROND_SNAPSHOT_MODE) {
        int32_t flags = 0;
        // Asked before tracking is suspended and before content_flags_ is written, so a Cancel
        // changes neither: the flags of the previous snapshot session stay.
        if (ask_options(flags) != 1) {
            // Cancel: the button goes up and the window stays hidden.
            if (c) c->set_state_value(ROND_SNAPSHOT_BUTTON, 0);
            return 0;
        }
        content_flags_ = flags;
    }
    send_message_words(image_tracking_suspend_message, {0});
    norva_string_class user;
    if (c) c->get_user_id(user);
    m_rond.SetUserId(user.text());
    {
        // The braces end the wait cursor as soon as Load returns, before the window is moved and
        // shown. The control already has the user id by then.
        port::afx::CWaitCursor wait;
        m_rond.Load();
    }
    move_to_screen(screen_number);
    ShowWindow(SW_SHOW);
    RECT at{};
    GetWindowRect(&at);
    norva_log_debug() << name << ": mode " << mode << " shown at " << at.left << ", " << at.top << " ("
                      << (at.right - at.left) << " x " << (at.bottom - at.top) << ")" << norva_log_eol;
    return 0;
}

int rond_dialog_class::stop_mode() {
    if (m_hWnd) ShowWindow(SW_HIDE);
    if (message_router_class* router = get_message_router())
        router->send_message(image_tracking_resume_message, nullptr, 0);
    return controller_mode_dialog_class::stop_mode();
}

int rond_dialog_class::image_left_down(int32_t, int32_t, int32_t uid) {
    static const char name[] = "rond_dialog_class::image_left_down";
    image_controller_class* c = the_image_controller();
    widget_image_ref cell;
    int32_t screen = 0, index = 0;
    // The third argument is the image's uid; the lookup also fills in the screen, which the
    // verification below needs. Every path answers 1, so a failed lookup or drag shows only in the
    // log.
    if (!c || c->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_debug() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 1;
    }
    if (c->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 1;
    }
    start_drag_drop(cell);
    return 1;
}

int rond_dialog_class::get_drag_bstr(std::u16string& out, const widget_image_ref& cell) {
    static const char name[] = "rond_dialog_class::get_drag_bstr";
    widget_study_ref study_cell;
    if (!cell || cell->get_widget_study_grandparent(study_cell) != 0 || !study_cell) {
        norva_log_error() << name << ": could not get widget study" << norva_log_eol;
        return -1;
    }
    study_tree_ref study;
    if (study_cell->get_associated_study(study) != 0 || !study) {
        norva_log_error() << name << ": could not get study from widget" << norva_log_eol;
        return -1;
    }
    std::string text;
    if (get_operating_mode() == ROND_SNAPSHOT_MODE) {
        image_controller_class* c = the_image_controller();
        patient_tree_ref patient;
        // The study's own patient is preferred, with the controller's current patient as the
        // fallback. The reference is cleared in between, so that the second test sees only the new
        // answer.
        if (get_patient_parent(study, patient) != 0 || !patient) {
            patient.release();
            if (!c || c->get_current_patient(patient) != 0 || !patient) {
                norva_log_error() << name << ": Unable to get patient" << norva_log_eol;
                return -1;
            }
        }
        snapshot_ref snapshot(new snapshot_class("rq7410", c));
        if (snapshot->take_patient_snapshot(patient, content_flags_) != 0) {
            norva_log_error() << name << ": Unable to take the patient snapshot" << norva_log_eol;
            return -1;
        }
        norva_string_class xml;
        if (snapshot->get_xml(xml) != 0) {
            norva_log_error() << name << ": Unable to create xml string." << norva_log_eol;
            return -1;
        }
        text = std::string("SNAPSHOT~") + xml.text();
    } else {
        const char* uid = study->get_study_uid();
        // Adding a null pointer to a string is undefined, so a study without a UID gives the bare
        // prefix; UID 1.2.3 gives "WORKLIST~DISPLAY~1.2.3".
        text = std::string("WORKLIST~DISPLAY~") + (uid ? uid : "");
    }
    norva_log_debug() << name << ": Drag String=" << text.c_str() << norva_log_eol;
    out = port::utf16_of(text);
    return 0;
}

int rond_dialog_class::run_drag(const std::u16string& text) { return drag_utf16_text("rond_dialog_class::start_drag_drop", text); }

int rond_dialog_class::start_drag_drop(const widget_image_ref& cell) {
    static const char name[] = "rond_dialog_class::start_drag_drop";
    std::u16string text;
    if (get_drag_bstr(text, cell) != 0) {
        norva_log_error() << name << ": Unable to get string for drag and drop message" << norva_log_eol;
        return -1;
    }
    return run_drag(text);
}

void rond_dialog_class::OnRondUnloadRondControl() {
    static const char name[] = "rond_dialog_class::OnRondUnloadRondControl";
    image_controller_class* c = the_image_controller();
    if (!c || c->return_to_base_mode() != 0)
        norva_log_error() << name << ": Unable to switch to reset to base operating mode" << norva_log_eol;
}

void rond_dialog_class::place_control(int width, int height) {
    if (!m_rond.m_hWnd) return;
    RECT client{}, control{};
    GetClientRect(&client);
    RECT screen = client;
    ClientToScreen(&screen);
    m_rond.GetWindowRect(&control);
    // The control goes to the client's corner and is widened by twice what it overhangs on the
    // left, and likewise in height at the top. With the client at screen x 100 and the control at
    // 98, a width of 600 becomes 604; a control inside the client adds nothing.
    m_rond.SetWindowPos(nullptr, 0, 0, width + 2 * std::max<LONG>(0, screen.left - control.left),
                        height + 2 * std::max<LONG>(0, screen.top - control.top), SWP_NOZORDER);
}

LRESULT rond_dialog_class::WindowProc(UINT message, WPARAM w, LPARAM l) {
    const LRESULT result = controller_mode_dialog_class::WindowProc(message, w, l);
    // The base handles the message first. WM_SIZE carries the client width in the low word and the
    // height in the high word; one that arrives before the control exists is dropped by
    // place_control.
    if (message == WM_SIZE) place_control(LOWORD(l), HIWORD(l));
    return result;
}

void rond_dialog_class::recreate_window() {
    static const char name[] = "rond_dialog_class::recreate_window";
    if (!m_hWnd) return;
    port::afx::CWnd* parent = GetParent();
    drop_target_.Revoke();
    // The object stays for the window made again.
    const bool owned = owned_by_window_;
    // DestroyWindow leads to PostNcDestroy, which deletes the object when this flag is set.
    // Clearing it keeps the object alive for Create; the old value is put back once the old window
    // is gone.
    owned_by_window_ = false;
    DestroyWindow();
    owned_by_window_ = owned;
    if (!Create(IDD, parent) || register_with_router() != 0)
        norva_log_error() << name << ": could not create the schedule window again" << norva_log_eol;
}

void rond_dialog_class::PostNcDestroy() {
    controller_mode_dialog_class::PostNcDestroy();
    // Must stay last: no member may be touched after the object has deleted itself.
    if (owned_by_window_) delete this;
}

int make_rond_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_rond_dialog";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    auto* dialog = new rond_dialog_class;
    dialog->set_dialog_name("rond_dialog_class");
    if (!map || dialog->create_and_register_dialog_on_demand(ROND_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": failed to create rond dialog" << norva_log_eol;
        // The window does not own the object yet on this path, so destroying it leaves the object
        // to be deleted by hand. Setting the ownership before this point would delete it twice.
        if (dialog->m_hWnd) dialog->DestroyWindow();
        delete dialog;
        return -1;
    }
    // It takes the mouse only while its mode is current.
    dialog->unregister_from_router();
    enter_tool_dialog_keys(*map, *dialog, "rond_dialog_class");
    dialog->set_owned_by_window();
    return 0;
}
