/*
 * Keeps one report window per screen and forwards three requests of the report logic (read the
 * shown report, replace it, create a new one) to the window registered for that screen. These
 * requests share one lookup, so a screen that is out of range or has no window ends in a logged
 * -1, as does a non-zero answer from the window. Windows enter their slots by registering and stay
 * there until replaced or until the controller is destroyed. The maker builds the controller over
 * the database and the loaded studies and publishes it through a plain static pointer, which the
 * destructor clears.
 */
#include "reports/sr/report_controller_nt.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "study/study_tree.h"

namespace {

// A screen's slot let go of, its window released with it.
void dialog_ptr_release(norva_ref_ptr<report_window_class>& slot) { slot.release(); }

}  // namespace

// Returned by reference so that the maker and the destructor can assign it. The pointer holds no
// reference of its own: whoever keeps the maker's result keeps the controller alive.
report_controller_class_nt*& the_report_controller() {
    static report_controller_class_nt* controller = nullptr;
    return controller;
}

report_controller_class_nt::report_controller_class_nt(norva_database_class* database,
                                                       report_study_source_class* studies)
    : report_controller_class(database, studies) {
    norva_log_debug() << "report_controller_class_nt::report_controller_class_nt: report controller created."
                      << norva_log_eol;
}

report_controller_class_nt::~report_controller_class_nt() {
    norva_log_debug() << "report_controller_class_nt::~report_controller_class_nt: report controller destroyed."
                      << norva_log_eol;
    for (auto& d : dialogs_) dialog_ptr_release(d);
    // Only the published controller clears the pointer, so destroying another instance leaves the
    // program's one reachable.
    if (the_report_controller() == this) the_report_controller() = nullptr;
}

report_window_class* report_controller_class_nt::dialog(int32_t screen) const {
    // The range test runs before the index, so screen -1 or 5 gives null instead of a read outside
    // the array.
    return screen >= 0 && screen < REPORT_SCREEN_COUNT ? dialogs_[screen].get() : nullptr;
}

report_window_class* report_controller_class_nt::window_for(const char* name, int32_t screen) {
    report_window_class* window = dialog(screen);
    if (!window)
        norva_log_error() << name << ": no report dialog for screen number " << screen << "." << norva_log_eol;
    return window;
}

int report_controller_class_nt::get_currently_displayed_report(int32_t screen, norva_string_class& report) {
    static const char name[] = "report_controller_class_nt::get_currently_displayed_report";
    report_window_class* window = window_for(name, screen);
    if (!window) return -1;
    if (window->get_currently_displayed_report(report) != 0) {
        norva_log_error() << name << ": could not update currently displayed report." << norva_log_eol;
        return -1;
    }
    return 0;
}

int report_controller_class_nt::idle_operation(int32_t, const norva_string_class&) { return 0; }

int report_controller_class_nt::create_new_report(int32_t screen, norva_string_class& report) {
    static const char name[] = "report_controller_class_nt::create_new_report";
    report_window_class* window = window_for(name, screen);
    if (!window) return -1;
    if (window->create_new_report(report) != 0) {
        norva_log_error() << name << ": could not update currently displayed report." << norva_log_eol;
        return -1;
    }
    return 0;
}

int report_controller_class_nt::set_report_dialog(int32_t screen, report_window_class* dialog) {
    return register_dialog(screen, dialog);
}

int report_controller_class_nt::register_dialog(int32_t screen, report_window_class* dialog) {
    static const char name[] = "report_controller_class_nt::register_dialog";
    if (screen < 0 || screen >= REPORT_SCREEN_COUNT) {
        norva_log_error() << name << ": screen number " << screen << " is not 0 to 4." << norva_log_eol;
        return -1;
    }
    dialogs_[screen] = dialog;
    return 0;
}

int report_controller_class_nt::update_currently_displayed_report(int32_t screen, norva_string_class report) {
    static const char name[] = "report_controller_class_nt::update_currently_displayed_report";
    report_window_class* window = window_for(name, screen);
    if (!window) return -1;
    // The parameter is already this call's own copy, so it is moved on rather than copied again.
    if (window->update_currently_displayed_report(std::move(report)) != 0) {
        norva_log_error() << name << ": could not update currently displayed report." << norva_log_eol;
        return -1;
    }
    return 0;
}

int controller_study_source_class::get_study_by_ref(int32_t study_ref, norva_string_class& modality) {
    static const char name[] = "controller_study_source_class::get_study_by_ref";
    image_controller_class* controller = the_image_controller();
    study_tree_ref study;
    // The tests run in order, so the lookup needs a controller, and the study is used only after a
    // 0 result and a non-null reference.
    if (!controller || controller->get_study_by_ref(study_ref, study) != 0 || !study) {
        norva_log_error() << name << ": study_ref " << study_ref << " is not loaded." << norva_log_eol;
        return -1;
    }
    // A study without a modality still counts as found and gives an empty string.
    const char* m = study->get_modality();
    modality = m ? m : "";
    return 0;
}

norva_ref_ptr<report_controller_class> make_station_report_controller() {
    static const char name[] = "make_station_report_controller";
    // Static because the controller is given only its address and outlives this call. It has no
    // fields, so one instance can serve several controllers.
    static controller_study_source_class studies;
    norva_database_class* database = controller_database();
    // The report managers read their settings from the database as they are made.
    if (!database) {
        norva_log_error() << name << ": no database: the station makes no report controller." << norva_log_eol;
        return nullptr;
    }
    norva_ref_ptr<report_controller_class_nt> controller(
        new report_controller_class_nt(database, &studies));
    // Published before returning, so report dialogs made without a controller of their own find
    // it.
    the_report_controller() = controller.get();
    return norva_ref_ptr<report_controller_class>(controller);
}
