/*
 * Runs an outside keywords component each time the mode starts, and makes the one tool object that
 * does so. A start creates the component, hands it the station and user values, then the study
 * selected on the mode's screen, shows it and releases it, so nothing of it is kept between
 * starts. The tool's own window belongs to the main window, and once creation has succeeded the
 * object is deleted along with that window.
 */
#include "tools/dialogs/keywords_dialog_nt.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "port/components/components.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/wrappers/station_environment.h"

int keywords_dialog_class_nt::start_mode(int32_t mode) {
    static const char name[] = "keywords_dialog_class_nt::start_mode";
    if (controller_mode_skeleton_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": controller_mode_skeleton_class::start_mode failed" << norva_log_eol;
        return -1;
    }
    // CreateDispatch expects an empty wrapper, so a dispatch still held in this public member is
    // let go first.
    m_keywords.ReleaseDispatch();
    if (!m_keywords.CreateDispatch(port::components::keywords_progid)) {
        norva_log_error() << name << ": Could not initialize norva_keywords.dll. Is it registered on the system?"
                          << norva_log_eol;
        return -1;
    }
    norva_string_class user;
    // Without a controller the user id stays empty and the start goes on, but selected_study below
    // then returns -1 and ends it.
    image_controller_class* c = the_image_controller();
    if (c) c->get_user_id(user);
    const station_environment_class env(screen_number, user.text());
    m_keywords.SetDbConnection(env.db_connection);
    m_keywords.SetLogFile(env.log_file.text());
    m_keywords.SetLogLevel(env.log_level);
    m_keywords.SetMonitorSize(env.monitor_size.text());
    m_keywords.SetFontName(env.font_name.text());
    m_keywords.SetFontSize(env.font_size);
    m_keywords.SetAeRef(env.ae_ref);
    m_keywords.SetUserId(env.user_id.text());
    m_keywords.SetMonitorsAcross(env.monitors_across);
    m_keywords.SetMonitorsDown(env.monitors_down);
    m_keywords.SetMonitorNumber(env.monitor_number);
    study_tree_ref study;
    // The component already exists here, so both failure exits below release it before returning.
    if (selected_study(screen_number, study) != 0) {
        norva_log_error() << name << ": could not get_currently_selected_study" << norva_log_eol;
        m_keywords.ReleaseDispatch();
        return -1;
    }
    if (!study) {
        norva_log_error() << name << ": current study is NULL" << norva_log_eol;
        m_keywords.ReleaseDispatch();
        return -1;
    }
    const char* study_id = study->get_study_id();
    m_keywords.SetStudyRef(study->get_study_ref());
    m_keywords.SetStudyId(study_id ? study_id : "");
    m_keywords.Show();
    m_keywords.ReleaseDispatch();
    return 0;
}

int keywords_dialog_class_nt::selected_study(int32_t screen, study_tree_ref& out) {
    image_controller_class* c = the_image_controller();
    return c ? c->get_selected_study_tree_for_screen(screen, out) : -1;
}

void keywords_dialog_class_nt::PostNcDestroy() {
    controller_mode_skeleton_class::PostNcDestroy();
    // The flag is false until make_keywords_dialog has succeeded, so destroying a half-made window
    // on its failure path does not delete the object, and the explicit delete there stays the only
    // one.
    if (owned_by_window_) delete this;
}

int make_keywords_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_keywords_dialog";
    static const char dialog_name[] = "keywords_dialog_class_nt";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    auto* dialog = new keywords_dialog_class_nt;
    dialog->set_dialog_name(dialog_name);
    // Made at once so that it goes with the main window; never shown.
    if (dialog->create_and_register_dialog_on_demand(keywords_dialog_class_nt::IDD, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the keywords tool" << norva_log_eol;
        if (dialog->m_hWnd) dialog->DestroyWindow();
        delete dialog;
        return -1;
    }
    // From here on the window's destruction deletes the object, so nothing else may delete it.
    dialog->set_owned_by_window();
    enter_tool_dialog_keys(*map, *dialog, dialog_name);
    return 0;
}
