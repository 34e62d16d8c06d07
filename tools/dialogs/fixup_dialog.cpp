/*
 * Runs the dialog that hosts the fixup control and, after a successful fixup, rebuilds the patient
 * trees so that the display shows the study as it now stands. OnInitDialog hands the control its
 * settings and starts it; start_mode gives it the study selected on the screen, and patient or
 * study changes give it the new one. When the control reports success, update_screen_after_fixup
 * drops the patients held, reads their studies again by reference number and shows the patient
 * that has the fixed study. The window is then hidden, not destroyed, and start_mode shows it
 * again.
 */
#include "tools/dialogs/fixup_dialog.h"

#include <string>
#include <vector>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/message_router.h"
#include "shell/seam/string_table.h"
#include "study/topnode_tree.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/wrappers/station_environment.h"

using namespace port::win;

namespace {
// Any result but 0 from the string table gives the fallback, which must not be null; a null line
// keeps the failure out of the log. The text is returned as a copy because the loaded string ends
// with this call.
std::string text_or(uint32_t id, const char* fallback, const char* name, const char* line) {
    norva_string_class text;
    if (get_string_table().load_string(id, text) != 0) {
        if (line) norva_log_error() << name << line << norva_log_eol;
        return fallback;
    }
    return text.text();
}
}  // namespace

BEGIN_EVENTSINK_MAP(fixup_dialog_class, controller_mode_skeleton_class)
    ON_EVENT(fixup_dialog_class, FIXUP_CONTROL_ID, C_fixup_control::FixupAttempted, OnFixupAttemptedFixupControl,
             C_fixup_control::FixupAttempted_params)
    ON_EVENT(fixup_dialog_class, FIXUP_CONTROL_ID, C_fixup_control::event_2, hide_fixup,
             C_fixup_control::event_2_params)
END_EVENTSINK_MAP()

fixup_dialog_class::fixup_dialog_class() {
    show_box = [this](const char* text, const char* title) {
        messagebox_class box(this);
        box.show(0, MESSAGE_ICON_INFORMATION, text_or(402, "OK", "", nullptr).c_str(), nullptr, text, title);
    };
    for (uint32_t message : {patient_change_end_message, study_change_end_message})
        add_message_handler(message, [this](shell_word*, int) -> LRESULT { return OnZeltoFixUp(); });
    add_message_handler(update_form_message, [this](shell_word* words, int count) -> LRESULT {
        // Only form 4 is acted on, and only when the window exists. The window is destroyed and
        // created again so that OnInitDialog loads its strings and settings afresh. Visibility is
        // read first, since the new window would not know it; a hidden dialog stays hidden.
        if (!words || count < 1 || words[0] != 4 || !m_hWnd) return 1;
        const bool shown = IsWindowVisible() != FALSE;
        DestroyWindow();
        if (!Create(FIXUP_DIALOG_TEMPLATE, parent_window_))
            norva_log_error() << "fixup_dialog_class::update_form: could not create dialog" << norva_log_eol;
        else if (shown)
            ShowWindow(SW_SHOW);
        return 1;
    });
    add_message_handler(cleanup_for_exit_message, [this](shell_word*, int) -> LRESULT {
        hide_fixup();
        return 0;
    });
}

fixup_dialog_class::~fixup_dialog_class() {
    if (m_hWnd) DestroyWindow();
}

// Ties m_fixup to the control in the window. The base OnInitDialog leads here, so it has to run
// before the first setter on m_fixup.
void fixup_dialog_class::DoDataExchange(port::afx::CDataExchange* dx) {
    controller_mode_skeleton_class::DoDataExchange(dx);
    DDX_Control(dx, FIXUP_CONTROL_ID, m_fixup);
}

BOOL fixup_dialog_class::OnInitDialog() {
    static const char name[] = "fixup_dialog_class::OnInitDialog";
    controller_mode_skeleton_class::OnInitDialog();
    norva_string_class user;
    if (image_controller_class* c = the_image_controller()) c->get_user_id(user);
    const station_environment_class env(screen_number, user.text());
    m_fixup.SetDbConnection(env.db_connection);
    m_fixup.SetLogFile(env.log_file.text());
    m_fixup.SetLogLevel(env.log_level);
    automation_text size(env.monitor_size.text());
    m_fixup.SetMonitorSize(size.ref());
    // Without a font in the environment neither call is made, and the control keeps the font it
    // has.
    if (env.font_given()) {
        m_fixup.SetFontSize(env.font_size);
        m_fixup.SetFontName(env.font_name.text());
    }
    m_fixup.SetLanguage(env.language.text());
    m_fixup.SetAeRef(env.ae_ref);
    m_fixup.SetAeTitle(env.ae_title.text());
    m_fixup.SetBrokerService("ZELTO_BROKER");
    m_fixup.SetMonitorsAcross(env.monitors_across);
    m_fixup.SetMonitorsDown(env.monitors_down);
    m_fixup.SetMonitorNumber(env.monitor_number);
    m_fixup.SetUserId(user.text());
    m_fixup.SetServiceKind("service");
    // Started last, when the connection, log, language, monitor and user settings above have been
    // handed over.
    m_fixup.Start();
    SetWindowText(text_or(1364, "*Fixup", name, ": unable to load Language resource string").c_str());
    return TRUE;
}

// Undoes start_mode: the router registration goes first, then the control is closed and the window
// hidden. Both window checks let it run before the dialog was ever created, as the exit cleanup
// may ask.
void fixup_dialog_class::hide_fixup() {
    unregister_from_router();
    if (m_fixup.m_hWnd) m_fixup.Close();
    if (m_hWnd) ShowWindow(SW_HIDE);
}

void fixup_dialog_class::OnCancel() { hide_fixup(); }

LRESULT fixup_dialog_class::WindowProc(UINT message, WPARAM w, LPARAM l) {
    if (message == WM_RBUTTONUP) hide_fixup();
    return controller_mode_skeleton_class::WindowProc(message, w, l);
}

int fixup_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "fixup_dialog_class::start_mode";
    // The window must exist before anything else, because m_fixup is tied to its control only when
    // the window is created. On a later start the existing window is used again.
    if (create_now() != 0) {
        norva_log_error() << name << ": controller_mode_skeleton_class::start_mode failed" << norva_log_eol;
        return -1;
    }
    register_with_router();
    image_controller_class* c = the_image_controller();
    study_tree_ref study;
    if (!c || c->get_selected_study_tree_for_screen(screen_number, study) != 0 || !study) {
        norva_log_error() << name << ": could not get current study" << norva_log_eol;
        return -1;
    }
    m_fixup.SetStudyRef(std::to_string(study->get_study_ref()).c_str());
    move_to_screen(0);
    ShowWindow(SW_SHOW);
    norva_log_info() << name << ": study " << study->get_study_ref() << norva_log_eol;
    return 0;
}

// Points the control at the study now selected, after a patient or study change. Without a
// selected study it returns -1 and the control keeps the study it had.
int fixup_dialog_class::OnZeltoFixUp() {
    static const char name[] = "fixup_dialog_class::OnZeltoFixUp";
    image_controller_class* c = the_image_controller();
    study_tree_ref study;
    if (!c || c->get_selected_study_tree_for_screen(screen_number, study) != 0 || !study) {
        norva_log_error() << name << ": could not get current study" << norva_log_eol;
        return -1;
    }
    m_fixup.SetStudyRef(std::to_string(study->get_study_ref()).c_str());
    return 1;
}

// Only the value 1 counts as success. The screen is brought up to date before the message box
// appears, and a failure to do so is logged without changing the message. After an unsuccessful
// attempt the dialog stays open.
void fixup_dialog_class::OnFixupAttemptedFixupControl(BOOL success) {
    static const char name[] = "fixup_dialog_class::OnFixupAttemptedFixupControl(BOOL success) ";
    if (success == 1 && update_screen_after_fixup() != 0)
        norva_log_error() << name << ": Could not update screen.  Continuing..." << norva_log_eol;
    const std::string title = text_or(288, "Information", name, nullptr);
    const std::string text = success == 1 ? text_or(6285, "Fixup Successful", name, ": Could not load language resource string")
                                          : text_or(6286, "Fixup Unsuccessful", name,
                                                    ": Could not load language resource string");
    show_box(text.c_str(), title.c_str());
    if (success == 1) hide_fixup();
}

int fixup_dialog_class::update_screen_after_fixup() {
    static const char name[] = "fixup_dialog_class::update_screen_after_fixup()";
    image_controller_class* c = the_image_controller();
    study_tree_ref fixed;
    if (!c || c->get_selected_study_tree_for_screen(screen_number, fixed) != 0 || !fixed) {
        norva_log_error() << name << ": could not get currently selected study on screen #" << screen_number
                          << norva_log_eol;
        return -1;
    }
    // Kept as a number because the study's tree is replaced below; the new tree is recognised by
    // this reference alone.
    const long fixed_ref = fixed->get_study_ref();
    c->send_study_removal_signal(fixed_ref);
    auto* top = dynamic_cast<topnode_tree_class*>(c->get_image_hierarchy().get());
    patient_tree_ref patient;
    if (!top || top->get_first_patient(patient) != 0 || !patient) {
        norva_log_error() << name << ": Could not get first patient " << norva_log_eol;
        return -1;
    }
    std::vector<study_tree_ref> studies;
    if (patient->gather_all_studies(studies) != 0) {
        norva_log_error() << name << ": could not gather studies from the current patient" << norva_log_eol;
        return -1;
    }
    const int32_t patients = top->get_number_of_children();
    // The first patient's studies are already in the list, so the loop starts at 1: with three
    // patients it visits positions 1 and 2.
    for (int32_t position = 1; position < patients; ++position) {
        patient_tree_ref more;
        std::vector<study_tree_ref> its;
        if (top->get_patient_by_position(position, more) != 0 || !more || more->gather_all_studies(its) != 0) {
            norva_log_error() << name << ": could not get patient in position #" << position << norva_log_eol;
            return -1;
        }
        studies.insert(studies.end(), its.begin(), its.end());
    }
    patient_tree_ref current;
    if (c->get_current_patient(current) != 0 || !current) {
        norva_log_error() << name << ": Could not get current patient " << norva_log_eol;
        return -1;
    }
    // The trees are taken apart from here on. Everything that has to be gathered from them is
    // gathered above, so a failure up there returns with the patients still in place.
    top->remove_patient(current);
    std::vector<long> refs;
    for (const study_tree_ref& study : studies)
        if (study) refs.push_back(study->get_study_ref());
    // What the other patients still hold is read again with the rest.
    for (int32_t position = top->get_number_of_children() - 1; position >= 0; --position) {
        // Positions run downwards so that a removal does not shift the patients still to be
        // visited: with three left, 2, 1 and 0 are removed in turn. A patient that cannot be had
        // is passed over.
        patient_tree_ref left;
        if (top->get_patient_by_position(position, left) == 0 && left) top->remove_patient(left);
    }
    if (top->retrieve_patient_and_study_from_multiple_study_refs(controller_database(), refs) != 0) {
        norva_log_error() << name << ": could not retrieve the studies again" << norva_log_eol;
        return -1;
    }
    // Read again, the patients are new trees: the controller lays them out
    // afresh (its screens, the engine's views, the position shown), or the
    // same position would not be shown again and the display would keep the
    // views it built over the old ones.
    c->set_image_hierarchy(c->get_image_hierarchy());
    // Sent after the controller has taken the new trees, so that a receiver looking at the
    // hierarchy finds those and not the old ones.
    send_message_words(patients_reloaded_message, {});
    // -1 means not found yet, and the outer loop stops once a patient has the study. If it hangs
    // under the second patient, shown becomes 1. The old position is not relied on, since the
    // patients were read in again.
    int32_t shown = -1;
    for (int32_t position = 0; position < top->get_number_of_children() && shown < 0; ++position) {
        patient_tree_ref holder;
        std::vector<study_tree_ref> its;
        if (top->get_patient_by_position(position, holder) != 0 || !holder || holder->gather_all_studies(its) != 0) {
            norva_log_error() << name << ": could not get patient in position #" << position << norva_log_eol;
            return -1;
        }
        for (const study_tree_ref& study : its)
            if (study && study->get_study_ref() == fixed_ref) shown = position;
    }
    if (shown < 0) {
        norva_log_error() << name << ": Could not get original patient position. Continuing..." << norva_log_eol;
        // The last patient stands in for the missing one: with four patients, position 3 is shown.
        shown = top->get_number_of_children() - 1;
    }
    if (c->setup_and_display_new_patient(shown, nullptr) != 0) {
        norva_log_error() << name << ": could not display patient from worklist, continuing..." << norva_log_eol;
        return -1;
    }
    norva_log_info() << name << ": patient " << shown << " shown with study " << fixed_ref << norva_log_eol;
    return 0;
}

int make_fixup_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_fixup_dialog";
    static const char dialog_name[] = "fixup_dialog_class";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    // Program-long: only update form 4 makes its window again.
    static std::vector<fixup_dialog_class*>* made = new std::vector<fixup_dialog_class*>;
    auto* dialog = new fixup_dialog_class;
    made->emplace_back(dialog);
    dialog->set_dialog_name(dialog_name);
    dialog->set_parent_window(parent);
    if (dialog->create_and_register_dialog_on_demand(FIXUP_DIALOG_TEMPLATE, parent, 0) != 0) {
        norva_log_error() << name << ": error creating ds fixup dialog" << norva_log_eol;
        // Taken off the list before the delete, so that the list does not keep a pointer to a
        // dialog that is gone.
        made->pop_back();
        delete dialog;
        return -1;
    }
    // Reached only once registration has succeeded, so the map gets no keys for a dialog deleted
    // above.
    enter_tool_dialog_keys(*map, *dialog, dialog_name);
    return 0;
}
