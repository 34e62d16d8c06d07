#include "archive/dare_department.h"

#include <vector>

#include "archive/dare_columns.h"
#include "archive/dare_dll_extension.h"
#include "archive/dare_status.h"
#include "archive/dare_values.h"
#include "base/norva_log.h"
#include "base/norva_thread.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_counter.h"

namespace {

using record = dare_department_record_class;

const char DEPARTMENTS_CACHE[] = "DARE_DEPARTMENTS";
const char DEFAULT_NAME[] = "DEFAULT";

const dare_column_list<record>& columns() {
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
    record default_record;
};

department_cache& cache() {
    static department_cache c;
    return c;
}

int freshen_locked(norva_database_class* db) {
    static const char name[] = "freshen_departments";
    if (qeb_is_domain_cache_valid(db, DEPARTMENTS_CACHE)) return DARE_OK;
    norva_log_debug() << name << ": re-reading department information from the database" << norva_log_eol;
    department_cache& c = cache();
    c.records.clear();
    // Built-in defaults unless a DEFAULT row is read.
    c.default_record.set_defaults();
    int rc = dare_read_rows(db, columns(), "dare_department", [&](const record& row) {
        record* r = new record;
        r->copy(row);
        if (r->department_name == DEFAULT_NAME) c.default_record.copy(*r);
        c.records.emplace_back(r);
    });
    if (rc != DARE_OK) {
        c.records.clear();
        return rc;
    }
    qeb_set_domain_cache_valid(DEPARTMENTS_CACHE);
    norva_log_debug() << name << ": read " << static_cast<int32_t>(c.records.size()) << " department records"
                      << norva_log_eol;
    return DARE_OK;
}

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
    if (this != &other) *this = other;
    dare_trim_blanks(department_name);
    dare_trim_blanks(institution_name);
    dare_trim_blanks(routing_name);
}

int dare_department_record_class::load(norva_database_class* db, const char* institution, const char* department) {
    static const char name[] = "dare_department_record_class::load";
    norva_string_class wanted_institution = name_or_default(institution);
    norva_string_class wanted_department = name_or_default(department);
    if (department_ref > 0 && institution_name == wanted_institution && department_name == wanted_department)
        return DARE_OK;
    {
        // Held through the save of a new department, so that two threads
        // naming one new pair make one row.
        norva_lock_guard hold(cache().lock);
        int rc = freshen_locked(db);
        if (rc != DARE_OK) return rc;
        copy(cache().default_record);
        department_ref = 0;
        institution_name = wanted_institution;
        department_name = wanted_department;
        for (auto& r : cache().records) {
            if (r->department_name == wanted_department && r->institution_name == wanted_institution) {
                copy(*r);
                return DARE_OK;
            }
        }
        if (wanted_institution == DEFAULT_NAME && wanted_department == DEFAULT_NAME) {
            norva_log_error() << name << ": failed to find parameters for institution_name \"" << wanted_institution
                              << "\", department_name \"" << wanted_department << "\"" << norva_log_eol;
            return DARE_NOT_FOUND;
        }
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
    bool insert = department_ref == 0;
    if (insert) {
        qeb_counter_class counter(db);
        int32_t ref = 0;
        int rc = counter.get_next_value("dare_department", &ref, 1, 1000);
        if (rc != 0) {
            norva_log_error() << name << ": failed to allocate new ref for dare_department record, code is " << rc
                              << norva_log_eol;
            return rc;
        }
        department_ref = ref;
    }
    if (dare_write_row(db, "dare_department", columns(), *this, insert) != DARE_OK) {
        // No row has this ref: a later save must insert again.
        if (insert) department_ref = 0;
        return DARE_DATABASE_FAILURE;
    }
    dare_announce_table_change(db);
    dare_dll_extension_record_class extension;
    int rc = extension.load_and_execute_extension(db, "EventNorvaSystemTableUpdated", "DEPARTMENT", department_ref);
    if (rc != 0)
        norva_log_error() << name << ": failed to call EventNorvaSystemTableUpdated dll extension, code is " << rc
                          << ", continue" << norva_log_eol;
    norva_log_debug() << name << ": Department record is updated, event EventNorvaDepartmentRecordUpdated is sent "
                      << "with department name = " << department_name << norva_log_eol;
    rc = extension.load_and_execute_extension(db, "EventNorvaDepartmentRecordUpdated", department_name.text());
    if (rc != 0)
        norva_log_error() << name << ": failed to call EventNorvaDepartmentRecordUpdated dll extension, code is "
                          << rc << ", continue" << norva_log_eol;
    return DARE_OK;
}
