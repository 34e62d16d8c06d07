/*
 * Keeps a process-wide copy of the station table with its archive queues and answers station
 * lookups from it. A lookup takes the station lock, re-reads the tables if the cache is no longer
 * valid, settles the department and then searches the records of the wanted name for that
 * department. When none fits, the caller's record becomes a new station: it starts from a station
 * of the same name or from the default record, is saved, and receives the attribute mappings of
 * the DEFAULT station. The lock is held over this whole path, because the name and ref indexes
 * hold positions in the record list that a re-read would replace.
 */
#include "archive/dare_station.h"

#include <iterator>
#include <map>
#include <unordered_map>

#include "archive/dare_columns.h"
#include "archive/dare_department.h"
#include "archive/dare_mapping.h"
#include "archive/dare_status.h"
#include "archive/dare_values.h"
#include "base/norva_log.h"
#include "base/norva_thread.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_parameters.h"

namespace {

using record = dare_station_record_class;

// The validity check and the marking as valid in freshen_locked must use the same key, or the
// tables would be re-read needlessly or not at all.
const char STATIONS_CACHE[] = "DARE_STATIONS";
const char DEFAULT_NAME[] = "DEFAULT";

// The one mapping between fields and columns, used for reading in freshen_locked and for writing
// in save, so a column added here takes part in both. The institution name, department name and
// archive queues are absent because they come from other tables. The list is built on the first
// call.
const dare_column_list<record>& columns() {
    static const dare_column_list<record> c = {
        dare_number_column("station_ref", &record::station_ref),
        dare_text_column("station_name", &record::station_name),
        dare_text_column("alias", &record::alias),
        dare_number_column("department_ref", &record::department_ref),
        dare_text_column("his_ae_title", &record::his_ae_title),
        dare_number_column("verify_flag", &record::verify_flag, DARE_COLUMN_FLAG),
        dare_number_column("notify_started", &record::notify_started, DARE_COLUMN_FLAG),
        dare_number_column("notify_completed", &record::notify_completed, DARE_COLUMN_FLAG),
        dare_number_column("notify_verified", &record::notify_verified, DARE_COLUMN_FLAG),
        dare_number_column("notify_read", &record::notify_read, DARE_COLUMN_FLAG),
        dare_number_column("archive_flag", &record::archive_flag, DARE_COLUMN_FLAG),
        dare_number_column("archive_multiframe", &record::archive_multiframe, DARE_COLUMN_FLAG),
        dare_text_column("routing_name", &record::routing_name),
        dare_number_column("allow_null_accession_number", &record::allow_null_accession_number, DARE_COLUMN_FLAG),
        dare_number_column("ignore_accession_number", &record::ignore_accession_number, DARE_COLUMN_FLAG),
        dare_number_column("verify_patient_id", &record::verify_patient_id, DARE_COLUMN_FLAG),
        dare_number_column("verify_patient_name", &record::verify_patient_name, DARE_COLUMN_FLAG),
        dare_number_column("verify_modality", &record::verify_modality, DARE_COLUMN_FLAG),
        dare_number_column("ocr_flag", &record::ocr_flag, DARE_COLUMN_FLAG),
        dare_text_column("demog_layout_name", &record::demog_layout_name),
        dare_text_column("acquisition_mode", &record::acquisition_mode),
        dare_text_column("ocr_layouts", &record::ocr_layouts),
        dare_text_column("ocr_patient_name_filter", &record::ocr_patient_name_filter),
        dare_text_column("ocr_patient_id_filter", &record::ocr_patient_id_filter),
        dare_text_column("ocr_accession_number_filter", &record::ocr_accession_number_filter),
        dare_text_column("ocr_study_description_filter", &record::ocr_study_description_filter),
    };
    return c;
}

struct destination_row {
    int32_t station_ref = 0;
    int32_t queue_ref = 0;
};

const dare_column_list<destination_row>& destination_columns() {
    static const dare_column_list<destination_row> c = {
        dare_number_column("station_ref", &destination_row::station_ref),
        dare_number_column("queue_ref", &destination_row::queue_ref),
    };
    return c;
}

// Everything here is touched only under the station lock. The records keep
// their order of reading; the name index keeps that order within a name.
struct station_cache {
    // Taken by freshen_stations and load. freshen_locked and find_department rely on their caller
    // holding it and do not take it themselves.
    norva_semaphore_class lock{1};
    // Both indexes store positions in this vector, so records may be appended or cleared together
    // with the indexes, but not removed singly or reordered.
    std::vector<norva_ref_ptr<record>> records;
    // A multimap, because stations in different departments may share a name.
    std::multimap<norva_string_class, size_t, dare_caseless_less> by_name;
    std::unordered_map<int32_t, size_t> by_ref;  // the first record of a station_ref
    // The starting point of a lookup that needs new values. It holds the plain set_defaults values
    // while the table has no DEFAULT row.
    record default_record;

    // Leaves default_record alone; freshen_locked resets that itself before it reads.
    void clear() {
        records.clear();
        by_name.clear();
        by_ref.clear();
    }
};

station_cache& cache() {
    static station_cache c;
    return c;
}

// The caller must hold the station lock. The cache is marked valid after both tables have been
// read in full, so a failure leaves it empty and unmarked.
int freshen_locked(norva_database_class* db) {
    static const char name[] = "freshen_stations";
    if (qeb_is_domain_cache_valid(db, STATIONS_CACHE)) return DARE_OK;
    norva_log_debug() << name << ": re-reading station information from the database" << norva_log_eol;
    station_cache& c = cache();
    c.clear();
    c.default_record.set_defaults();
    // All rows first: the departments are read by statements of their own.
    std::vector<record> rows;
    int rc = dare_read_rows(db, columns(), "dare_station", [&](const record& row) { rows.push_back(row); });
    const record* default_row = nullptr;
    // The result code is part of the loop condition, so a failed read skips straight to the
    // cleanup below.
    for (size_t i = 0; rc == DARE_OK && i < rows.size(); ++i) {
        record& row = rows[i];
        dare_department_record_class department;
        // A station without a department, or with one that cannot be loaded, gets the DEFAULT
        // names but keeps the department_ref it was read with, which is what load compares.
        if (row.department_ref > 0 && department.load(db, row.department_ref) == DARE_OK) {
            row.institution_name = department.institution_name;
            row.department_name = department.department_name;
        } else {
            if (row.department_ref > 0)
                norva_log_debug() << name << ": failed to load parameters for department_ref " << row.department_ref
                                  << ", setting institution and department names to defaults" << norva_log_eol;
            row.institution_name = DEFAULT_NAME;
            row.department_name = DEFAULT_NAME;
        }
        record* r = new record;
        // copy strips blanks from the names before they are indexed, matching the stripped key
        // that load searches with.
        r->copy(row);
        if (r->station_name == DEFAULT_NAME) {
            // If several rows carry this name, the last one read wins. The archive queues are not
            // known yet, so the record is remembered and copied again further down.
            c.default_record.copy(*r);
            default_row = r;
        }
        // The size before the append is the position the record is about to get: 0 for the first
        // one.
        c.by_name.emplace(r->station_name, c.records.size());
        // emplace keeps an existing entry, so a repeated station_ref stays with its first record.
        c.by_ref.emplace(r->station_ref, c.records.size());
        c.records.emplace_back(r);
    }
    if (rc == DARE_OK) {
        rc = dare_read_rows(db, destination_columns(), "dare_archive_destination", [&](const destination_row& d) {
            // Queues of a station_ref that was not read are skipped, and add_archive_queue_ref
            // drops repeats.
            auto found = c.by_ref.find(d.station_ref);
            if (found != c.by_ref.end()) c.records[found->second]->add_archive_queue_ref(d.queue_ref);
        });
    }
    if (rc != DARE_OK) {
        // Removes what was read before the failure, so that no partly filled cache remains.
        c.clear();
        return rc;
    }
    // The second copy brings in the queues added since the first. The pointer is still good
    // because the vector holds pointers to the records, and growing it does not move the records
    // themselves.
    if (default_row) c.default_record.copy(*default_row);
    qeb_set_domain_cache_valid(STATIONS_CACHE);
    norva_log_debug() << name << ": read " << static_cast<int32_t>(c.records.size()) << " station records"
                      << norva_log_eol;
    return DARE_OK;
}

// The department of a load, under the station lock: from the one cached
// station of the name when no names are given, else by the names (created
// when missing). 0 or the department's code, logged.
int find_department(norva_database_class* db, const norva_string_class& institution,
                    const norva_string_class& department_name, const norva_string_class& key,
                    dare_department_record_class& department) {
    static const char name[] = "dare_station_record_class::load";
    int rc = DARE_OK;
    // Empty and "DEFAULT" count alike, but both names must be missing. An institution given
    // without a department is looked up by names.
    bool no_names = (institution.empty() || institution == DEFAULT_NAME) &&
                    (department_name.empty() || department_name == DEFAULT_NAME);
    if (no_names) {
        auto range = cache().by_name.equal_range(key);
        auto it = range.first;
        if (it != range.second) {
            // With two stations of the name the names decide.
            if (std::next(it) == range.second) rc = department.load(db, cache().records[it->second]->department_ref);
        }
        // The code is still 0 when no station or several were found. A failed load of the one
        // station's department is final and does not fall back to the names.
        if (rc != DARE_OK) {
            norva_log_error() << name << ": failed to load department information, code is " << rc << norva_log_eol;
            return rc;
        }
    }
    // A positive ref means the cached station has settled the department already.
    if (department.department_ref <= 0) {
        rc = department.load(db, institution.text(), department_name.text());
        if (rc != DARE_OK) {
            norva_log_error() << name << ": failed to load department information, code is " << rc << norva_log_eol;
            return rc;
        }
    }
    norva_log_debug() << name << ": using institution/department \"" << department.institution_name << "\"/\""
                      << department.department_name << "\" for station \"" << key << "\"" << norva_log_eol;
    return DARE_OK;
}

// Gives the new station every attribute mapping of the DEFAULT station.
void copy_default_mappings(norva_database_class* db, int32_t default_ref, int32_t new_ref) {
    static const char name[] = "dare_station_record_class::load";
    std::vector<dare_mapping_record> mappings;
    {
        odbc_stmt_class stmt(db->get_dbc());
        qeb_parameters bound(db, stmt);
        norva_string_class text = "select attribute_class, attribute_name, attribute_expression from dare_mapping "
                                  "where station_ref = ";
        bound.marker(text);
        // Each fetch overwrites this one bound record, so it has to outlive the loop and every row
        // is copied into the list.
        dare_mapping_record row;
        // A failure here ends the copying without an error code: the new station is already saved,
        // and load still succeeds.
        if (stmt.prepare(text) != 0) return;
        bound.number(default_ref);
        if (bound.failed() || stmt.execute_prepared() != 0 || stmt.bind(1, row.attribute_class) != 0 ||
            stmt.bind(2, row.attribute_name) != 0 || stmt.bind(3, row.attribute_expression) != 0) {
            stmt.close();
            return;
        }
        while (stmt.fetch() == 0) mappings.push_back(row);
        stmt.close();
    }
    // Runs after the reading statement is closed, as set_mapping works on the same database. One
    // failed mapping does not stop the following ones.
    for (auto& m : mappings) {
        int rc = dare_mapping_class::set_mapping(db, new_ref, m.attribute_class.text(), m.attribute_name.text(),
                                                 m.attribute_expression.text());
        if (rc != DARE_OK)
            norva_log_error() << name << ": failed to copy attribute mapping from default station, code is " << rc
                              << ", ignoring" << norva_log_eol;
    }
}

}  // namespace

// Takes the lock itself, so code already holding it, such as load, calls freshen_locked instead.
int freshen_stations(norva_database_class* db) {
    norva_lock_guard hold(cache().lock);
    return freshen_locked(db);
}

// Runs from the constructor and again for the cached default record at each re-read. A station_ref
// of 0 marks a record without a row, which save inserts instead of updating.
void dare_station_record_class::set_defaults() {
    station_ref = 0;
    station_name = DEFAULT_NAME;
    alias = DEFAULT_NAME;
    institution_name.clear();
    department_name.clear();
    department_ref = 0;
    his_ae_title = "BROKER";
    verify_flag = 0;
    notify_started = 0;
    notify_completed = 0;
    notify_verified = 0;
    notify_read = 0;
    archive_flag = 1;
    archive_multiframe = 1;
    routing_name = "NONE";
    allow_null_accession_number = 1;
    ignore_accession_number = 0;
    verify_patient_id = 1;
    verify_patient_name = 0;
    verify_modality = 0;
    ocr_flag = 0;
    demog_layout_name = "GENERIC_LAYOUT";
    acquisition_mode = "SESSION";
    ocr_layouts.clear();
    ocr_patient_name_filter = "NAME";
    ocr_patient_id_filter = "ALPHANUMERIC";
    ocr_accession_number_filter = "ALPHANUMERIC";
    ocr_study_description_filter = "TEXT";
    archive_queue_refs.clear();
}

// Replaces every field, including station_ref and the queue list, so a caller that wants a new
// station must reset the ref afterwards. Copying a record onto itself still strips the blanks.
void dare_station_record_class::copy(const dare_station_record_class& other) {
    if (this != &other) *this = other;
    dare_trim_blanks(station_name);
    dare_trim_blanks(alias);
    dare_trim_blanks(institution_name);
    dare_trim_blanks(department_name);
}

// With queues 3 and 5 in the list, adding 5 again leaves 3 and 5. Keeping the list free of repeats
// matters because save writes one row for each entry of a new station.
int dare_station_record_class::add_archive_queue_ref(int32_t queue_ref) {
    static const char name[] = "dare_station_record_class::add_archive_queue_ref";
    for (int32_t q : archive_queue_refs) {
        if (q == queue_ref) {
            norva_log_error() << name << ": ignoring duplicate queue_ref of " << queue_ref << " for station_ref "
                              << station_ref << norva_log_eol;
            return DARE_OK;
        }
    }
    archive_queue_refs.push_back(queue_ref);
    return DARE_OK;
}

// If the refresh or the department lookup fails, the record is left as it was. On later failures
// it already holds the copied starting values with the wanted names, so callers must not take its
// flags or queues for those of a stored station.
int dare_station_record_class::load(norva_database_class* db, const char* institution, const char* department,
                                    const char* wanted_station) {
    static const char name[] = "dare_station_record_class::load";
    norva_string_class key = wanted_station ? wanted_station : "";
    dare_trim_blanks(key);
    // Done before the department lookup, which searches the index with this key.
    if (key.empty()) key = DEFAULT_NAME;
    norva_string_class wanted_institution = institution ? institution : "";
    norva_string_class wanted_department = department ? department : "";
    // Held through the save of a new station (station, then department,
    // then counter), so that callers asking for one new station make one row.
    norva_lock_guard hold(cache().lock);
    int rc = freshen_locked(db);
    if (rc != DARE_OK) return rc;
    dare_department_record_class found_department;
    rc = find_department(db, wanted_institution, wanted_department, key, found_department);
    if (rc != DARE_OK) return rc;
    // A record that already is the wanted station is not copied again and keeps its present
    // values, even if the cache was just re-read.
    if (station_ref > 0 && department_ref == found_department.department_ref && station_name == key) return DARE_OK;
    station_cache& c = cache();
    // Gives a complete record even when no cached station has the name.
    copy(c.default_record);
    bool same_name_copied = false;
    auto range = c.by_name.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        const record& r = *c.records[it->second];
        if (r.department_ref == found_department.department_ref) {
            copy(r);
            return DARE_OK;
        }
        // The first station of the name serves as the pattern, but the search goes on, since a
        // later one may match the department. With CT1 in departments 4 and 7, asking for 7 copies
        // 4 and then 7 and returns; asking for 9 keeps the values of 4 for the new station.
        if (!same_name_copied) {
            copy(r);
            same_name_copied = true;
        }
    }
    // Without this reset save would update the row of the station the values came from.
    station_ref = 0;
    station_name = key;
    alias = key;
    department_ref = found_department.department_ref;
    department_name = found_department.department_name;
    institution_name = found_department.institution_name;
    // The DEFAULT station is reported as missing, not created from itself.
    if (key == DEFAULT_NAME) {
        norva_log_error() << name << ": failed to find parameters for station_name \"" << key << "\""
                          << norva_log_eol;
        return DARE_NOT_FOUND;
    }
    rc = save(db);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to add new station configuration for \"" << key << "\", code is "
                          << rc << norva_log_eol;
        return rc;
    }
    // The mappings come from the DEFAULT station even when the values came from a station of the
    // same name. A default record with ref 0 has no row and so nothing to copy from.
    if (c.default_record.station_ref > 0 && station_ref > 0)
        copy_default_mappings(db, c.default_record.station_ref, station_ref);
    norva_log_audit() << name << ": \"" << key << "\" has been configured with default values" << norva_log_eol;
    return DARE_OK;
}

int dare_station_record_class::save(norva_database_class* db) {
    static const char name[] = "dare_station_record_class::save";
    // A failed lookup is logged and the save goes on with department_ref unchanged.
    if (department_ref <= 0) {
        dare_department_record_class department;
        int rc = department.load(db, institution_name.text(), department_name.text());
        if (rc == DARE_OK)
            department_ref = department.department_ref;
        else
            norva_log_error() << name << ": failed to load department information, code is " << rc << norva_log_eol;
    }
    bool inserted = false;
    int rc = dare_save_row(db, name, "dare_station", columns(), *this, &inserted);
    if (rc != DARE_OK) return rc;
    // Queues are written for a new row alone; updating an existing station leaves its destination
    // rows as they are.
    if (inserted)
        for (int32_t queue_ref : archive_queue_refs) insert_archive_destination(db, queue_ref);
    dare_announce_table_change(db);
    return DARE_OK;
}

// Uses the station_ref of this record, so the station must have its ref before this runs; save
// calls it after the insert has assigned one.
int dare_station_record_class::insert_archive_destination(norva_database_class* db, int32_t queue_ref) {
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    norva_string_class text = "insert into dare_archive_destination ( station_ref, queue_ref ) values ( ";
    bound.values(text, 2);
    if (stmt.prepare(text) != 0) return DARE_DATABASE_FAILURE;
    // The values must follow the order of the column list: station_ref, then queue_ref.
    bound.number(station_ref);
    bound.number(queue_ref);
    if (qeb_run_change(stmt, bound) != 0) return DARE_DATABASE_FAILURE;
    dare_announce_table_change(db);
    return DARE_OK;
}
