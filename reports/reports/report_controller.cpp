/*
 * Routes report requests from five screens to five storage managers, one per screen, which share a
 * cache folder and a database. A storage request for one screen first passes through manager(),
 * which turns a bad screen number into a logged null, and a refusal by the manager is then logged
 * under the name of the calling method. study_changed loads a screen's manager for a study and
 * records the reference only on success. User-interface texts come through a replaceable source
 * shared by the whole process.
 */
#include "reports/reports/report_controller.h"

#include "base/norva_log.h"
#include "shell/seam/string_table.h"

namespace {

// Null means the program's string table; load_text looks at this on each call, so a change takes
// effect at once.
report_text_source g_text_source = nullptr;

int load_text(uint32_t id, norva_string_class& out) {
    return g_text_source ? g_text_source(id, out) : get_string_table().load_string(id, out);
}

enum : uint32_t {
    LANGUAGE_RESOURCES_EXISTING = 216,
    LANGUAGE_RESOURCES_ADDENDUM = 4979,
};

}  // namespace

void set_report_text_source(report_text_source source) { g_text_source = source; }

// The study source is kept as a plain pointer and is not deleted here, so it must outlive the
// controller. A null one is accepted, but study_changed then fails for any new reference.
report_controller_class::report_controller_class(norva_database_class* database, report_study_source_class* studies)
    : studies_(studies) {
    const norva_string_class cache = "c:\\sr\\cache\\";
    for (int i = 0; i < REPORT_SCREEN_COUNT; ++i) {
        // -1 stands for no study loaded; current_study_ref gives the same answer for a screen out
        // of range.
        current_study_refs_[i] = -1;
        managers_[i] = new sr_report_manager_class(cache, database);
    }
}

report_controller_class::~report_controller_class() {
    for (auto& m : managers_) m.release();
}

int report_controller_class::get_currently_displayed_report(int32_t, norva_string_class&) { return 0; }
int report_controller_class::update_currently_displayed_report(int32_t, norva_string_class) { return 0; }
int report_controller_class::create_new_report(int32_t, norva_string_class&) { return 0; }

int32_t report_controller_class::current_study_ref(int32_t screen) const {
    return screen >= 0 && screen < REPORT_SCREEN_COUNT ? current_study_refs_[screen] : -1;
}

// The one range check for the storage requests: it must come before managers_ or
// current_study_refs_ is indexed. The caller passes its own name so that the log shows which
// request had the bad screen.
sr_report_manager_class* report_controller_class::manager(const char* name, int32_t screen) {
    if (screen < 0 || screen >= REPORT_SCREEN_COUNT) {
        norva_log_error() << name << ": screen number " << screen << " is not 0 to 4." << norva_log_eol;
        return nullptr;
    }
    return managers_[screen].get();
}

// Looks up the study's modality, then has the screen's manager load the study. The steps run in
// that order because new_study needs the modality.
int report_controller_class::study_changed(int32_t screen, int32_t study_ref) {
    static const char name[] = "report_controller_class::study_changed";
    sr_report_manager_class* m = manager(name, screen);
    if (!m) return -1;
    // A repeated reference costs no reload. With the initial -1, asking for study -1 also ends
    // here with 0 and never reaches the study source.
    if (study_ref == current_study_refs_[screen]) return 0;
    norva_string_class modality;
    if (!studies_ || studies_->get_study_by_ref(study_ref, modality) != 0) {
        norva_log_error() << name << ": could not get study for study_ref " << study_ref << norva_log_eol;
        return -1;
    }
    if (m->new_study(study_ref, modality) != 0) {
        norva_log_error() << name << ": could not initialize report storage manager for new study " << study_ref
                          << ", modality '" << modality << "'." << norva_log_eol;
        return -1;
    }
    // Set last, so that after a failed load the same reference is not taken for the current one
    // and a second call tries again.
    current_study_refs_[screen] = study_ref;
    return 0;
}

int report_controller_class::get_exams(int32_t screen, norva_list_class& exams) {
    static const char name[] = "report_controller_class::get_exams";
    sr_report_manager_class* m = manager(name, screen);
    if (!m) return -1;
    if (m->get_exam_list_copy(exams) != 0) {
        norva_log_error() << name << ": could not get exam list copy." << norva_log_eol;
        return -1;
    }
    return 0;
}

// The list is a copy whose entries hold references; create_report_description shows how to give
// them back, with norva_ref_list_clear.
int report_controller_class::get_reports(int32_t screen, norva_list_class& reports) {
    static const char name[] = "report_controller_class::get_reports";
    sr_report_manager_class* m = manager(name, screen);
    if (!m) return -1;
    if (m->get_report_list_copy(reports) != 0) {
        norva_log_error() << name << ": could not get report list copy." << norva_log_eol;
        return -1;
    }
    return 0;
}

int report_controller_class::set_exam_associated_by_ref(int32_t screen, int32_t exam_ref, int32_t associated) {
    static const char name[] = "report_controller_class::set_exam_associated_by_ref";
    sr_report_manager_class* m = manager(name, screen);
    if (!m) return -1;
    // This manager call reports success as 1, unlike its neighbours, which use 0.
    if (m->set_exam_associated(exam_ref, associated) != 1) {
        norva_log_error() << name << ": could not associate exam ref " << exam_ref << norva_log_eol;
        return -1;
    }
    return 0;
}

// Has no result to return, so a bad screen number shows only in the log.
void report_controller_class::clear_exam_associations(int32_t screen) {
    sr_report_manager_class* m = manager("report_controller_class::clear_exam_associations", screen);
    if (m) m->clear_exam_associations();
}

int report_controller_class::store_report(int32_t screen, norva_ref_ptr<sr_object_class> report) {
    static const char name[] = "report_controller_class::store_report";
    sr_report_manager_class* m = manager(name, screen);
    if (!m) return -1;
    // The null test comes first and short-circuits, so a null report is logged and answered -1
    // without reaching the manager. The retrieve, remove and copy requests below do the same.
    if (!report || m->store(report.get()) != 0) {
        norva_log_error() << name << ": could not store report." << norva_log_eol;
        return -1;
    }
    return 0;
}

int report_controller_class::retrieve_report(int32_t screen, sr_object_class* report) {
    static const char name[] = "report_controller_class::retrieve_report";
    sr_report_manager_class* m = manager(name, screen);
    if (!m) return -1;
    if (!report || m->retrieve(report) != 0) {
        norva_log_error() << name << ": could not retrieve report." << norva_log_eol;
        return -1;
    }
    return 0;
}

int report_controller_class::remove_report(int32_t screen, sr_object_class* report) {
    static const char name[] = "report_controller_class::remove_report";
    sr_report_manager_class* m = manager(name, screen);
    if (!m) return -1;
    if (!report || m->remove(report) != 0) {
        norva_log_error() << name << ": could not remove report." << norva_log_eol;
        return -1;
    }
    return 0;
}

int report_controller_class::get_current_config(int32_t screen, norva_ref_ptr<sr_config_class>& config) {
    static const char name[] = "report_controller_class::get_current_config";
    sr_report_manager_class* m = manager(name, screen);
    if (!m) return -1;
    if (m->get_current_config(config) != 0) {
        norva_log_error() << name << ": could not get current config for screen number " << screen << norva_log_eol;
        return -1;
    }
    return 0;
}

// Builds the label from the number of reports the manager holds: none gives the "existing" text,
// otherwise the "addendum" text is followed by the count. With two reports and no language
// resource the result is "*Addendum 2".
int report_controller_class::create_report_description(int32_t screen, norva_wide_string_class& description) {
    static const char name[] = "report_controller_class::create_report_description";
    sr_report_manager_class* m = manager(name, screen);
    if (!m) return -1;
    norva_list_class reports;
    // A failure here is only a debug message and the description is still built, from whatever
    // number of entries the list then has.
    if (m->get_report_list_copy(reports) != 0)
        norva_log_debug() << name << ": could not get report list copy for screen number " << screen
                          << norva_log_eol;
    // Counted before the next line empties the list and drops the references the copy holds.
    const int32_t count = reports.count();
    norva_ref_list_clear<sr_object_class>(reports);
    norva_string_class existing, addendum;
    if (load_text(LANGUAGE_RESOURCES_EXISTING, existing) != 0) {
        // The built-in text replaces whatever the failed load left behind; its asterisk makes a
        // missing resource visible on screen.
        existing = "*Existing";
        norva_log_debug() << name << ": could not get language resource for LANGUAGE_RESOURCES_EXISTING"
                          << norva_log_eol;
    }
    if (load_text(LANGUAGE_RESOURCES_ADDENDUM, addendum) != 0) {
        addendum = "*Addendum";
        norva_log_debug() << name << ": could not get language resource for LANGUAGE_RESOURCES_ADDENDUM"
                          << norva_log_eol;
    }
    if (count == 0) {
        description = existing;
    } else {
        addendum += " ";
        addendum += count;
        description = addendum;
    }
    return 0;
}

int report_controller_class::copy_referenced_object_to_cache(int32_t screen, norva_ref_ptr<sr_object_class> object) {
    static const char name[] = "report_controller_class::copy_referenced_object_to_cache";
    sr_report_manager_class* m = manager(name, screen);
    if (!m) return -1;
    if (!object || m->copy_referenced_object_to_cache(object.get()) != 0) {
        norva_log_error() << name << ": could not copy referenced object to cache." << norva_log_eol;
        return -1;
    }
    return 0;
}

// Goes through managers_ directly, as no screen number needs checking, and does not stop at a
// manager that returns non-zero, so the remaining caches are still cleared.
int report_controller_class::clear_local_caches() {
    int sum = 0;
    for (auto& m : managers_) sum += m->clear_local_cache();
    return sum;
}
