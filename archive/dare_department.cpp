/*
 * Looks up department settings by names or by ref in a cached copy of the table, and adds a row
 * for a pair of names not met before. Lookups refresh the cache if needed and copy the match into
 * the caller's record under one lock, so no caller keeps a pointer into the cache. A new pair
 * starts from the settings of the DEFAULT department and goes through save(), which writes the
 * row, announces the change and then calls the event extensions.
 */
#include "archive/dare_department.h"

#include <vector>

#include "archive/dare_columns.h"
#include "archive/dare_dll_extension.h"
#include "archive/dare_status.h"
#include "archive/dare_values.h"
#include "base/norva_log.h"
#include "base/norva_thread.h"
#include "platform/qeb_cache.h"

namespace {

using record = dare_department_record_class;

const char DEPARTMENTS_CACHE[] = "DARE_DEPARTMENTS";
const char DEFAULT_NAME[] = "DEFAULT";

const dare_column_list<record>& columns() {
    // The same list serves the read in freshen_locked() and the write in save(), so a column added
    // here is both read and written.
    static const dare_column_list<record> c = {
        dare_number_column("department_ref", &record::department_ref),
        dare_text_column("department_name", &record::department_name),
        dare_text_column("institution_name", &record::institution_name),
        dare_number_column("archive_multiframe", &record::archive_multiframe, DARE_COLUMN_FLAG),
        dare_number_column("read_lock_flag", &record::read_lock_flag, DARE_COLUMN_FLAG),
        dare_number_column("max_num_prefetch_studies", &record::max_num_prefetch_studies),
        dare_number_column("max_age_prefetch_studies", &record::max_age_prefetch_studies),
        dare_number_column("prefetch_specialty", &record::prefetch_specialty, DARE_COLUMN_FLAG),
        dare_number_column("prefetch_same_dept_only", &record::prefetch_same_dept_only, DARE_COLUMN_FLAG),
        dare_text_column("routing_name", &record::routing_name),
        dare_character_column("study_status_staging_amber", &record::study_status_staging_amber),
        dare_character_column("study_status_staging_red", &record::study_status_staging_red),
        dare_number_column("disable_prefetch_offline", &record::disable_prefetch_offline, DARE_COLUMN_FLAG),
    };
    return c;
}

// The cache and the DEFAULT row's copy are touched only under the lock.
struct department_cache {
    norva_semaphore_class lock{1};
    std::vector<norva_ref_ptr<record>> records;
    // Kept as a record of its own, with built-in defaults from its constructor, so load() has a
    // template even when the table has no DEFAULT row.
    record default_record;
};

department_cache& cache() {
    static department_cache c;
    return c;
}

// The caller must hold the cache's lock. Keeping the locking out of here lets load() refresh,
// search and insert within a single locked section.
int freshen_locked(norva_database_class* db) {
    department_cache& c = cache();
    return dare_freshen_list(
        db, {"freshen_departments", DEPARTMENTS_CACHE, "department", "department"}, "dare_department", columns(),
        c.records, [](record& r) { r.copy(r); },  // a copy loses the blanks around its names
        [&c](bool) {
            // The last row named DEFAULT, else the built-in defaults.
            c.default_record.set_defaults();
            // Only department_name is compared, so the institution plays no part: with rows
            // A/DEFAULT and then B/DEFAULT, the settings of B win.
            for (auto& r : c.records)
                if (r->department_name == DEFAULT_NAME) c.default_record.copy(*r);
        });
}

// Null, empty and all-blank names become DEFAULT, and other names lose their outer blanks. The
// cached names are trimmed too, so " Radiology " finds the row "Radiology".
norva_string_class name_or_default(const char* text) {
    norva_string_class name = text ? text : "";
    dare_trim_blanks(name);
    if (name.empty()) name = DEFAULT_NAME;
    return name;
}

}  // namespace

int freshen_departments(norva_database_class* db) {
    norva_lock_guard hold(cache().lock);
    return freshen_locked(db);
}

void dare_department_record_class::set_defaults() {
    // Ref 0 marks a record without a row: save() then inserts, and the shortcut at the top of
    // load() does not apply.
    department_ref = 0;
    department_name = DEFAULT_NAME;
    institution_name = DEFAULT_NAME;
    archive_multiframe = 1;
    read_lock_flag = 0;
    max_num_prefetch_studies = 1;
    max_age_prefetch_studies = 365;
    prefetch_specialty = 0;
    prefetch_same_dept_only = 0;
    routing_name = "NONE";
    study_status_staging_amber = "X";
    study_status_staging_red = "X";
    disable_prefetch_offline = 0;
}

void dare_department_record_class::copy(const dare_department_record_class& other) {
    // freshen_locked() passes a record to its own copy() just to have it trimmed, so the
    // assignment is skipped for the same object but the trimming below still runs.
    if (this != &other) *this = other;
    dare_trim_blanks(department_name);
    dare_trim_blanks(institution_name);
    dare_trim_blanks(routing_name);
}

int dare_department_record_class::load(norva_database_class* db, const char* institution, const char* department) {
    static const char name[] = "dare_department_record_class::load";
    norva_string_class wanted_institution = name_or_default(institution);
    norva_string_class wanted_department = name_or_default(department);
    // A record already loaded under these names is kept as it is, without a look at the cache.
    // Settings changed in the table since then are therefore not picked up by loading the same
    // names again.
    if (department_ref > 0 && institution_name == wanted_institution && department_name == wanted_department)
        return DARE_OK;
    {
        // Held through the save of a new department, so that two threads
        // naming one new pair make one row.
        norva_lock_guard hold(cache().lock);
        int rc = freshen_locked(db);
        if (rc != DARE_OK) return rc;
        // The template is copied first and its ref and names replaced afterwards. With the ref of
        // the DEFAULT row left in place, save() would overwrite that row instead of inserting a
        // new one.
        copy(cache().default_record);
        department_ref = 0;
        institution_name = wanted_institution;
        department_name = wanted_department;
        for (auto& r : cache().records) {
            // Both names must match, since departments of different institutions may share a name.
            if (r->department_name == wanted_department && r->institution_name == wanted_institution) {
                copy(*r);
                return DARE_OK;
            }
        }
        // This pair is the source of the defaults, so it is reported as missing rather than
        // created from itself.
        if (wanted_institution == DEFAULT_NAME && wanted_department == DEFAULT_NAME) {
            norva_log_error() << name << ": failed to find parameters for institution_name \"" << wanted_institution
                              << "\", department_name \"" << wanted_department << "\"" << norva_log_eol;
            return DARE_NOT_FOUND;
        }
        // save() runs its event extensions before it returns, so they run with the department lock
        // held. The extension cache's lock is thus taken inside this one, an order other code has
        // to keep to avoid a deadlock.
        rc = save(db);
        if (rc != DARE_OK) {
            norva_log_error() << name << ": failed to add new institution/department configuration for \""
                              << wanted_institution << "\", \"" << wanted_department << "\", code is " << rc
                              << norva_log_eol;
            return rc;
        }
    }
    norva_log_audit() << name << ": \"" << wanted_institution << "\", \"" << wanted_department
                      << "\" configured with default parameters" << norva_log_eol;
    return DARE_OK;
}

int dare_department_record_class::load(norva_database_class* db, int32_t wanted_ref) {
    static const char name[] = "dare_department_record_class::load";
    {
        norva_lock_guard hold(cache().lock);
        int rc = freshen_locked(db);
        if (rc != DARE_OK) return rc;
        // A miss creates nothing here, because a ref alone gives no names for a new row, and this
        // record then stays as it was.
        for (auto& r : cache().records) {
            if (r->department_ref == wanted_ref) {
                copy(*r);
                return DARE_OK;
            }
        }
    }
    norva_log_error() << name << ": failed to find parameters for department_ref " << wanted_ref << norva_log_eol;
    return DARE_NOT_FOUND;
}

int dare_department_record_class::save(norva_database_class* db) {
    static const char name[] = "dare_department_record_class::save";
    bool inserted = false;
    int rc = dare_save_row(db, name, "dare_department", columns(), *this, &inserted);
    if (rc != DARE_OK) return rc;
    // Announced only after the row was written without error, so a failed save causes no re-read
    // elsewhere.
    dare_announce_table_change(db);
    dare_dll_extension_record_class extension;
    rc = extension.load_and_execute_extension(db, "EventNorvaSystemTableUpdated", "DEPARTMENT", department_ref);
    // The row is already written, so a failing extension is logged and the save still counts as
    // done.
    if (rc != 0)
        norva_log_error() << name << ": failed to call EventNorvaSystemTableUpdated dll extension, code is " << rc
                          << ", continue" << norva_log_eol;
    norva_log_debug() << name << ": Department record is updated, event EventNorvaDepartmentRecordUpdated is sent "
                      << "with department name = " << department_name << norva_log_eol;
    // The same object serves both events: each call looks its event up again and overwrites the
    // fields on a match. An event without an enabled extension gives 0 and logs no error here.
    rc = extension.load_and_execute_extension(db, "EventNorvaDepartmentRecordUpdated", department_name.text());
    if (rc != 0)
        norva_log_error() << name << ": failed to call EventNorvaDepartmentRecordUpdated dll extension, code is "
                          << rc << ", continue" << norva_log_eol;
    return DARE_OK;
}
