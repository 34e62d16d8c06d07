/*
 * Hosts an embedded control that lists a patient's studies, and turns what the user does in it
 * into router messages. OnInitDialog configures and starts the control; show_form later places and
 * shows the pane, and refresh_query refills it from the controller's current patient. The ids of
 * the last query stay in queried_ids_, and add and retrieve requests are checked against them
 * before a message goes out. In the other direction, router messages drive the pane: a patient
 * change recounts the studies, rewrites the button and refreshes a visible list. Closing the pane
 * just hides it, so the started control is still there for the next show.
 */
#include "tools/dialogs/study_list_dialog.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "display/controller/image_controller.h"
#include "platform/qeb_dialect.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/string_table.h"
#include "study/patient_tree.h"
#include "study/topnode_tree.h"
#include "tools/main_window/main_window_base.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/toolbars/multibutton.h"
#include "tools/toolbars/toolbar_dialog.h"
#include "tools/wrappers/station_environment.h"

// The database's headers after the window headers (both name BOOL).
#include <sql.h>
#include <sqlext.h>

using namespace port::win;

namespace {
// Begins with a colon because both users, OnInitDialog and show_form, log it straight after their
// own name.
const char k_startup_failed[] = ": study list control startup failed not proceeding...";

image_controller_class* controller() { return the_image_controller(); }

// The interface text, else "XXXXX" with the line.
norva_string_class interface_text(const char* name, uint32_t id, const char* what) {
    norva_string_class text;
    // A text that loads but is empty counts as missing too, so a label built from it never has a
    // silent gap.
    if (get_string_table().load_string(id, text) != 0 || text.length() == 0) {
        norva_log_error() << name << ": unable to load LR string " << what << norva_log_eol;
        text = "XXXXX";
    }
    return text;
}

// The current patient, else null with the line (a debug line while no
// patient is on display at all: nothing has failed then).
patient_tree_ref current_patient(const char* name) {
    patient_tree_ref patient;
    image_controller_class* c = controller();
    // The tests run left to right, so a missing controller is never asked for a patient. A caller
    // that gets a patient back may therefore use controller() without testing it again.
    if (!c || c->get_current_patient(patient) != 0 || !patient) {
        (c && c->get_number_of_patients() == 0 ? norva_log_debug() : norva_log_error())
            << name << ": could not get current patient" << norva_log_eol;
        return patient_tree_ref();
    }
    return patient;
}

topnode_tree_class* topnode() {
    image_controller_class* c = controller();
    // The cast gives null when the root of the hierarchy is of another class, so callers test the
    // result before using it. The plain pointer holds no reference of its own and is meant for use
    // at once.
    return c ? dynamic_cast<topnode_tree_class*>(c->get_image_hierarchy().get()) : nullptr;
}
}  // namespace

// Binds seven events of the one control to their handlers. A new handler needs an entry here as
// well, and its arguments have to match the params named in that entry.
BEGIN_EVENTSINK_MAP(study_list_dialog_class, controller_mode_skeleton_class)
    ON_EVENT(study_list_dialog_class, study_list_dialog_class::IDC_STUDY_LIST, C_study_list_control::event_3,
             OnShowReportStudyListControl, C_study_list_control::event_3_params)
    ON_EVENT(study_list_dialog_class, study_list_dialog_class::IDC_STUDY_LIST, C_study_list_control::event_4,
             OnRetrieveStudyListControl, C_study_list_control::event_4_params)
    ON_EVENT(study_list_dialog_class, study_list_dialog_class::IDC_STUDY_LIST,
             C_study_list_control::StudyListAddToWorklist, OnStudyListAddToWorklistStudyListControl,
             C_study_list_control::StudyListAddToWorklist_params)
    ON_EVENT(study_list_dialog_class, study_list_dialog_class::IDC_STUDY_LIST, C_study_list_control::event_6,
             OnCloseStudyListControl, C_study_list_control::event_6_params)
    ON_EVENT(study_list_dialog_class, study_list_dialog_class::IDC_STUDY_LIST, C_study_list_control::event_7,
             OnMouseStudyListControl, C_study_list_control::event_7_params)
    ON_EVENT(study_list_dialog_class, study_list_dialog_class::IDC_STUDY_LIST, C_study_list_control::event_10,
             OnClickStudyListControl, C_study_list_control::event_10_params)
    ON_EVENT(study_list_dialog_class, study_list_dialog_class::IDC_STUDY_LIST,
             C_study_list_control::StudyListAddToWorklistAndDisplay,
             OnStudyListAddToWorklistAndDisplayStudyListControl,
             C_study_list_control::StudyListAddToWorklistAndDisplay_params)
END_EVENTSINK_MAP()

study_list_dialog_class::study_list_dialog_class(main_window_base_class_nt* main) : main_(main) {
    // Goes through hide_pane, so a pane still open at exit has its window position updated before
    // it is hidden.
    add_message_handler(cleanup_for_exit_message, [this](shell_word*, int) -> LRESULT {
        hide_pane();
        return 1;
    });
    add_message_handler(patient_change_end_message, [this](shell_word*, int) -> LRESULT {
        OnPatientChangeEnd();
        return 0;
    });
    // A pane that is hidden, or that caused the change by its own add, does not run the query
    // again here; refresh_unless_skipped decides.
    add_message_handler(studies_changed_message, [this](shell_word*, int) -> LRESULT {
        refresh_unless_skipped();
        return 0;
    });
    add_message_handler(refresh_buttons_message, [this](shell_word*, int) -> LRESULT {
        OnUpdateStudyListButton();
        return 0;
    });
    add_message_handler(update_form_message, [this](shell_word* words, int count) -> LRESULT {
        // The window is made again just for a first word of 9. The null and count tests come
        // first, so a message without words is ignored.
        if (words && count >= 1 && words[0] == 9) recreate_window();
        return 0;
    });
}

study_list_dialog_class::~study_list_dialog_class() = default;

void study_list_dialog_class::DoDataExchange(port::afx::CDataExchange* dx) {
    controller_mode_skeleton_class::DoDataExchange(dx);
    // Ties m_control to the control's window in the template. The settings and Start call in
    // OnInitDialog need that tie.
    DDX_Control(dx, IDC_STUDY_LIST, m_control);
}

BOOL study_list_dialog_class::OnInitDialog() {
    static const char name[] = "study_list_dialog_class::OnInitDialog";
    controller_mode_skeleton_class::OnInitDialog();
    // This runs again for each window recreate_window makes, so the flag of the old window is
    // dropped first. Until Start succeeds, show_form refuses and resize_control leaves out the
    // control's own Resize.
    started_ = false;
    norva_string_class user;
    // Without a controller the user stays empty, and the environment is still built, for the
    // station's screen and an empty user.
    if (image_controller_class* c = controller()) c->get_user_id(user);
    const station_environment_class env(screen_number, user.text());
    m_control.SetLogFile(env.log_file.text());
    m_control.SetLogLevel(env.log_level);
    m_control.SetDbConnection(env.db_connection);
    m_control.SetAeRef(env.ae_ref);
    m_control.SetAeTitle(env.ae_title.text());
    m_control.SetMonitorSize(env.monitor_size.text());
    m_control.SetLanguage(env.language.text());
    m_control.SetFontName(env.font_name.text());
    m_control.SetFontSize(env.font_size);
    m_control.SetOption0C(0);
    // The settings above are all handed over before Start, so the control has its log, database
    // and language settings by the time it begins work.
    if (!m_control.Start()) {
        norva_log_error() << name << k_startup_failed << norva_log_eol;
        // Every later start is refused, whatever a re-made window answers.
        start_failed_ = true;
        // For a dialog's first message, TRUE only lets the system set the default focus. The
        // failure shows later, when show_form finds started_ false and returns -1.
        return TRUE;
    }
    // One failed start counts for the life of the object: if the first window failed and a re-made
    // one starts well, started_ is still false here.
    started_ = !start_failed_;
    RECT client{};
    GetClientRect(&client);
    // Comes after started_ is set, because resize_control calls the control's Resize only once it
    // is started.
    resize_control(client.right - client.left, client.bottom - client.top);
    return TRUE;
}

void study_list_dialog_class::resize_control(int width, int height) {
    // Size messages can arrive while the dialog is still being created, before the control has a
    // window.
    if (!m_control.m_hWnd) return;
    width = static_cast<int>(width * scale_factor_);
    height = static_cast<int>(height * scale_factor_);
    // Leaves a border of 2 on each side: at scale 1, a client area of 300 by 200 gives a control
    // of 296 by 196 at (2, 2). Sizes of 4 or less are kept as they are, since taking 4 off would
    // give zero or a negative size.
    const int w = width > 4 ? width - 4 : width, h = height > 4 ? height - 4 : height;
    m_control.MoveWindow(2, 2, w, h);
    // Resize takes the height first, the reverse of MoveWindow just above.
    if (started_) m_control.Resize(h, w);
}

int study_list_dialog_class::show_form(int32_t mode) {
    static const char name[] = "study_list_dialog_class::show_form";
    if (controller_mode_skeleton_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": controller_mode_skeleton_class::start_mode failed" << norva_log_eol;
        return -1;
    }
    if (!started_) {
        norva_log_error() << name << k_startup_failed << norva_log_eol;
        return -1;
    }
    // Called directly, since refresh_unless_skipped would do nothing while the pane is still
    // hidden. Its result is not used: the pane opens even when there is no patient to list.
    refresh_query();
    // Placed once per window, so a later show leaves the pane where the user moved it.
    // recreate_window sets placed_ back to 0, and the new window is placed afresh.
    if (!placed_) {
        set_window_position_name("DISPLAY_STUDY_LIST");
        screen_number = 0;
        study_number = 0;
        // The name, screen and study number are set before this lookup. If it finds no stored
        // position, the default placement is used.
        if (set_stored_window_position() != 0) set_default_window_position(1);
        placed_ = 1;
    }
    ShowWindow(SW_SHOW);
    {
        RECT at{};
        GetWindowRect(&at);
        norva_log_debug() << name << ": shown at " << at.left << ", " << at.top << " (" << at.right - at.left
                          << " x " << at.bottom - at.top << ")" << norva_log_eol;
    }
    return 0;
}

int study_list_dialog_class::refresh_query() {
    static const char name[] = "study_list_dialog_class::refresh_query";
    patient_tree_ref patient = current_patient(name);
    if (!patient) return -1;
    // Emptied first, so neither rows nor ids of the previous patient mix with those added below.
    m_control.ClearList();
    m_control.ClearPatientIds();
    norva_string_class user;
    // Needs no null test: current_patient has just returned a patient, which it can do only with a
    // controller.
    controller()->get_user_id(user);
    m_control.SetUserId(user.text());
    std::vector<norva_string_class> ids;
    const char* own = patient->get_patient_id();
    if (topnode_tree_class* top = topnode()) top->gather_linked_patient_ids(own ? own : "", ids);
    // When there is no linked group, the query falls back to the patient's own id, so at least one
    // id is passed. A null id becomes an empty text.
    if (ids.empty()) ids.emplace_back(own ? own : "");
    study_tree_ref study;
    if (patient->get_first_study(study) != 0 || !study) {
        norva_log_error() << name << ": could not get first patient" << norva_log_eol;
        return -1;
    }
    // Kept in step with what the control is given, because study_of_queried_patient later accepts
    // only studies whose patient is in this list.
    queried_ids_ = ids;
    for (const norva_string_class& id : ids) m_control.AddPatientId(id.text());
    m_control.RunQuery();
    for (; study; ) {
        // Selection follows RunQuery, so it applies to the rows just fetched. Each study loaded
        // for the patient is selected in turn, until get_next_study fails or hands back null.
        m_control.SelectStudy(study->get_study_ref(), TRUE);
        study_tree_ref next;
        if (patient->get_next_study(study, next) != 0) break;
        study = next;
    }
    return 0;
}

int study_list_dialog_class::refresh_unless_skipped() {
    // The flag is good for one skip. After an add, the first call here clears it and returns, and
    // the next call on a visible pane runs the query. A call while hidden clears it as well.
    if (!m_hWnd || !IsWindowVisible() || just_added_) {
        just_added_ = 0;
        return 0;
    }
    return refresh_query();
}

int study_list_dialog_class::study_of_queried_patient(const char* name, int32_t study_ref) {
    // With no database the status starts at -1, so the request ends in the failure branch below
    // and is refused.
    norva_database_class* db = get_display_station().database();
    norva_string_class owner;
    int status = db ? 0 : -1;
    if (db) {
        norva_string_class text(
            "select patient.patient_id from dare_study, patient where dare_study.patient_ref = patient.patient_ref "
            "and dare_study.study_ref = ");
        // The study number travels as a bound parameter. The marker is appended by a helper that
        // is given the database, so its form can follow the database's dialect.
        qeb_append_bind_marker(db, text, 1);
        // ODBC reads a bound parameter through its address when the statement runs, so ref and
        // length have to stay in scope until execute_prepared has returned.
        long ref = study_ref;
        odbc_len length = 0;
        odbc_stmt_class stmt(db->get_dbc());
        status = stmt.prepare(text);
        // Each step runs only if the one before it gave 0, so the first failure carries through to
        // the test of status below.
        if (status == 0) status = stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &ref, 0, &length, SQL_INTEGER);
        if (status == 0) status = stmt.execute_prepared();
        if (status == 0) status = stmt.bind(1, owner);
        // A study with no row is not a database error: status stays 0, the owner is emptied, and
        // the request is refused below with the other message.
        if (status == 0 && stmt.fetch() != 0) owner = "";
        stmt.close();
    }
    if (status != 0) {
        norva_log_error() << name << ": could not read the patient of study " << study_ref << norva_log_eol;
        return 0;
    }
    // The comparison ignores case. The length test matters because refresh_query may have queued
    // an empty id for a patient without one; an unknown owner must not match that.
    for (const norva_string_class& id : queried_ids_)
        if (owner.length() && strcasecmp(owner.text(), id.text()) == 0) return 1;
    norva_log_error() << name << ": study " << study_ref << " is not a study of the listed patients, refused"
                      << norva_log_eol;
    return 0;
}

void study_list_dialog_class::add_to_worklist(const char* name, int32_t study_ref, const char* signal_name) {
    if (study_of_queried_patient(name, study_ref) != 1) return;
    // Set before the send, so a studies changed message that arrives while the send is still
    // running already finds it and skips the refresh.
    just_added_ = 1;
    message_router_class* router = get_message_router();
    // Windows gives the same number for the same text to every caller in a session, so asking
    // again on each add is harmless.
    const UINT add = RegisterWindowMessage("ADD_TO_WORKLIST");
    if (!router || router->send_registered_message(add, study_ref, 0) == -1)
        norva_log_error() << name << ": Problem sending ADD_TO_WORKLIST signal" << norva_log_eol;
    // A failed send is logged but does not stop here; only a missing router does. The study
    // information below still goes out after a failure.
    if (!router) return;
    // The first word is a bare pointer to the signal name. Both callers pass string literals, so
    // it stays valid however long a receiver keeps it.
    shell_word words[2] = {reinterpret_cast<shell_word>(signal_name), study_ref};
    router->send_message(study_info_message, words, 2);
}

void study_list_dialog_class::OnStudyListAddToWorklistStudyListControl(LONG study_ref) {
    add_to_worklist("study_list_dialog_class::OnStudyListAddToWorklistStudyListControl", study_ref, "WL_STUDY_INFO");
}

void study_list_dialog_class::OnStudyListAddToWorklistAndDisplayStudyListControl(LONG study_ref) {
    // Takes the same checked path as the plain add; only the signal name in the first word tells
    // receivers the two apart.
    add_to_worklist("study_list_dialog_class::OnStudyListAddToWorklistAndDisplayStudyListControl", study_ref,
                    "WL_STUDY_INFO_AND_DISPLAY");
}

void study_list_dialog_class::OnShowReportStudyListControl(LONG study_ref, const char* accession,
                                                           const char* study_date) {
    // Null strings from the control become empty ones, so receivers can read both words as text.
    // The words are pointers, not copies of the text.
    shell_word words[3] = {study_ref, reinterpret_cast<shell_word>(accession ? accession : ""),
                           reinterpret_cast<shell_word>(study_date ? study_date : "")};
    if (message_router_class* router = get_message_router()) router->send_message(show_his_report_message, words, 3);
}

void study_list_dialog_class::OnRetrieveStudyListControl(LONG study_ref, LONG, LONG, const char*) {
    // Only the study number is used. A study outside the last query is refused before anything is
    // queued.
    if (study_of_queried_patient("study_list_dialog_class::OnRetrieveStudyListControl", study_ref) != 1) return;
    shell_word words[1] = {study_ref};
    if (message_router_class* router = get_message_router())
        router->send_message(add_to_retrieve_queue_message, words, 1);
}

void study_list_dialog_class::OnCloseStudyListControl() { hide_pane(); }

void study_list_dialog_class::OnMouseStudyListControl(short button, short, float, float) {
    // Button value 2 hides the pane, and other values are ignored. The click event below follows
    // the same rule, and if both fire, the second finds the pane already hidden.
    if (button == 2) hide_pane();
}

void study_list_dialog_class::OnClickStudyListControl(LONG button) {
    if (button == 2) hide_pane();
}

int study_list_dialog_class::OnPatientChangeEnd() {
    static const char name[] = "study_list_dialog_class::OnPatientChangeEnd";
    const auto begun = std::chrono::steady_clock::now();
    patient_tree_ref patient = current_patient(name);
    if (!patient) return -1;
    int32_t count = 0;
    if (patient->get_number_of_studies_for_patient(get_display_station().database(), count) != 0) {
        norva_log_error() << name << ": could not number of studies for patient" << norva_log_eol;
        return -1;
    }
    // Kept for OnUpdateStudyListButton, which reuses this count and does not ask the database
    // again.
    prior_count_ = count;
    const norva_string_class prior = interface_text(name, 451, "LANGUAGE_RESOURCES_PRIOR");
    const norva_string_class studies = interface_text(name, 1432, "LANGUAGE_RESOURCES_STUDIES");
    const norva_string_class study = interface_text(name, 1280, "LANGUAGE_RESOURCES_STUDY");
    // One study is taken off as the current one. A count of 3 gives "2", the prior text and the
    // plural; a count of 2 gives "1" with the singular; counts of 1 and 0 both give "0" with the
    // plural.
    const std::string label = std::to_string(std::max(count - 1, 0)) + " " + prior.text() + " " +
                              (count == 2 ? study.text() : studies.text());
    topnode_tree_class* top = topnode();
    const bool linked = top && top->has_patient_links();
    // Marks priors when there are at least two studies and the patient's children do not account
    // for them all. A count of 3 with one child is marked; 3 with three children is marked only if
    // the patient has links; a count of 1 never is.
    const bool priors = count >= 2 && (patient->get_number_of_children() != count || linked);
    set_priors_button(label.c_str(), priors);
    // Toolbars the patient change shows after this message get it too.
    button_label_ = label.c_str();
    button_priors_ = priors;
    // Posted, not sent, so it is handled after the current message has finished. WindowProc then
    // applies the label and face stored just above.
    if (m_hWnd) PostMessage(priors_button_message);
    refresh_unless_skipped();
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count());
    timing_stream() << name << ":(study list - prior's list) refresh): TIME " << ms << norva_log_eol;
    return 0;
}

int study_list_dialog_class::OnUpdateStudyListButton() {
    static const char name[] = "study_list_dialog_class::OnUpdateStudyListButton";
    patient_tree_ref patient = current_patient(name);
    if (!patient) return -1;
    topnode_tree_class* top = topnode();
    const bool linked = top && top->has_patient_links();
    // The same rule as in OnPatientChangeEnd, with the stored count but the number of children as
    // it is now, so the flag can change after more studies are loaded.
    const int32_t flag =
        prior_count_ >= 2 && (patient->get_number_of_children() != prior_count_ || linked) ? 1 : 0;
    set_priors_button_flag(flag);
    controller()->set_state(STUDY_LIST_BUTTON, flag);
    refresh_unless_skipped();
    return 0;
}

int study_list_dialog_class::set_priors_button(const char* label, bool priors) {
    if (!main_) return 0;
    const int size = get_display_station().config().high_resolution() ? 70 : 40;
    std::vector<toolbar_dialog_class*> bars;
    // Bounded by both the station's screens and the number of bars the main window can hold.
    for (int32_t s = 0; s < get_display_station().screen_count() && s < MAIN_WINDOW_MAX_SCREENS; ++s)
        bars.push_back(&main_->info_bar(s));
    for (int32_t i = 0; i < main_->modality_toolbar_count(); ++i) bars.push_back(&main_->modality_toolbar(i));
    int32_t count = 0;
    for (toolbar_dialog_class* bar : bars) {
        // A bar without a window is not searched, and one without this button is passed over, so
        // count ends as the number of buttons really changed.
        auto* button = bar->m_hWnd ? bar->find_button(STUDY_LIST_BUTTON) : nullptr;
        if (!button) continue;
        ++count;
        // Captures the flag and the size by value, so the function does not depend on locals of
        // this call.
        button->replace_faces([priors, size] {
            return get_scaled_mapped_bitmap(priors ? STUDY_LIST_PRIORS_BITMAP : STUDY_LIST_PLAIN_BITMAP, size, size,
                                            MULTIBUTTON_KEY_COLOUR, GetSysColor(COLOR_BTNFACE));
        });
        // Both states get the same label, so switching the button's flag leaves its text
        // unchanged.
        for (int32_t state = 0; state < 2; ++state) button->set_state_label(norva_wide_string_class(label), state);
        button->Invalidate(TRUE);
    }
    norva_log_debug() << "study_list_dialog_class::set_priors_button: \"" << label << "\", bitmap "
                      << (priors ? STUDY_LIST_PRIORS_BITMAP : STUDY_LIST_PLAIN_BITMAP) << " on " << count << " buttons"
                      << norva_log_eol;
    return 0;
}

int study_list_dialog_class::set_priors_button_flag(int32_t flag) {
    if (main_) main_->set_button_state_everywhere(STUDY_LIST_BUTTON, flag);
    return 0;
}

void study_list_dialog_class::hide_pane() {
    // Several events lead here, so a pane that is already hidden is left alone and its position is
    // not recorded twice.
    if (!m_hWnd || !IsWindowVisible()) return;
    update_window_position();
    ShowWindow(SW_HIDE);
    norva_log_debug() << "study_list_dialog_class::hide_pane: hidden" << norva_log_eol;
}

// Does not call the base class, so Escape hides the pane and leaves its window and control in
// place.
void study_list_dialog_class::OnCancel() { hide_pane(); }

void study_list_dialog_class::recreate_window() {
    static const char name[] = "study_list_dialog_class::recreate_window";
    if (!m_hWnd) return;
    // Read while the old window still exists; the new one is created under the same parent.
    port::afx::CWnd* parent = GetParent();
    const bool owned = owned_by_window_;
    // PostNcDestroy deletes the object when this flag is set. It is cleared around DestroyWindow
    // so that the object outlives its old window, and put back straight after.
    owned_by_window_ = false;
    DestroyWindow();
    owned_by_window_ = owned;
    placed_ = 0;
    // Create brings OnInitDialog and a fresh start of the control with it. Registration with the
    // router is tried only if the window was made.
    if (!Create(IDD, parent) || register_with_router() != 0)
        norva_log_error() << name << ": could not create the study list again" << norva_log_eol;
}

LRESULT study_list_dialog_class::WindowProc(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case priors_button_message:
        set_priors_button(button_label_.text(), button_priors_);
        return 0;
    case WM_SIZE: {
        LRESULT r = controller_mode_skeleton_class::WindowProc(message, w, l);
        // The message carries the client width in the low word and the height in the high word.
        // The base class has handled the new size before the control is fitted to it.
        resize_control(LOWORD(l), HIWORD(l));
        return r;
    }
    case WM_RBUTTONUP:
        hide_pane();
        return 0;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of this value itself, so they are masked off before the
        // comparison. Returning 0 keeps the close command from reaching the default handling,
        // which would close the window.
        if ((w & 0xFFF0) == SC_CLOSE) {
            hide_pane();
            return 0;
        }
        break;
    default:
        break;
    }
    return controller_mode_skeleton_class::WindowProc(message, w, l);
}

void study_list_dialog_class::PostNcDestroy() {
    controller_mode_skeleton_class::PostNcDestroy();
    // Must stay the last statement, since no member may be touched after the delete.
    if (owned_by_window_) delete this;
}

int make_study_list_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_study_list_dialog";
    static const char dialog_name[] = "study_list_dialog_class";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    // If the parent is not a main window the cast gives null, and the pane then works without a
    // button to keep.
    auto* dialog = new study_list_dialog_class(dynamic_cast<main_window_base_class_nt*>(parent));
    dialog->set_dialog_name(dialog_name);
    // At once: the priors button follows every patient from the first.
    if (dialog->create_and_register_dialog_on_demand(study_list_dialog_class::IDD, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the study list" << norva_log_eol;
        // The window does not own the object yet, so destroying it here does not delete the
        // object, and the delete below is the only one.
        if (dialog->m_hWnd) dialog->DestroyWindow();
        delete dialog;
        return -1;
    }
    // Set only after creation has succeeded. From here on the window's end deletes the dialog, and
    // this function must not.
    dialog->set_owned_by_window();
    enter_tool_dialog_keys(*map, *dialog, dialog_name);
    return 0;
}
