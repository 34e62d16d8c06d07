/*
 * Answers what an AE can do and which AE should send a study. Capabilities come from a list kept
 * in memory, refreshed from the database and searched under one lock. For a send, the code loads
 * the sets of AEs that hold the study, keeps those with a fitting service, and ranks them by
 * priority towards the destination. Return codes come from both the DARE and the QEB family, so a
 * caller must be ready for either.
 */
#include "archive/dare_ae.h"

#include <strings.h>

#include <algorithm>

#include "archive/dare_columns.h"
#include "archive/dare_status.h"
#include "archive/voz_location.h"
#include "base/norva_log.h"
#include "base/norva_thread.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_parameters.h"
#include "platform/qeb_queue.h"
#include "platform/qeb_status.h"

namespace {

using record = dare_dicom_capability_record;

// The select joins the two tables: its "table" carries the join condition.
const char k_capability_tables[] = "dare_ae, qeb_ae where qeb_ae.ae_ref = dare_ae.ae_ref";

// Each entry ties a selected column to a member of the record. ae_ref is in both joined tables and
// so must carry its table's name, or the database would call it ambiguous; a new column found in
// both needs the same.
const dare_column_list<record>& capability_columns() {
    static const dare_column_list<record> columns = {
        dare_number_column("qeb_ae.ae_ref", &record::ae_ref),
        dare_text_column("qeb_ae.ae_title", &record::ae_title),
        dare_number_column("selected", &record::selected, DARE_COLUMN_FLAG),
        dare_number_column("can_transmit", &record::can_transmit, DARE_COLUMN_FLAG),
        dare_number_column("send_multiframe", &record::send_multiframe, DARE_COLUMN_FLAG),
        dare_number_column("send_storage_commit", &record::send_storage_commit, DARE_COLUMN_FLAG),
        dare_number_column("send_key_images_only", &record::send_key_images_only, DARE_COLUMN_FLAG),
        dare_number_column("can_query_retrieve", &record::can_query_retrieve, DARE_COLUMN_FLAG),
        dare_number_column("query_cache_only", &record::query_cache_only, DARE_COLUMN_FLAG),
        dare_number_column("can_print", &record::can_print, DARE_COLUMN_FLAG),
        dare_text_column("printer_type", &record::printer_type),
        dare_number_column("can_his", &record::can_his, DARE_COLUMN_FLAG),
        dare_number_column("can_query_users", &record::can_query_users, DARE_COLUMN_FLAG),
        dare_number_column("allow_cstore", &record::allow_cstore, DARE_COLUMN_FLAG),
        dare_text_column("dicom_validation", &record::dicom_validation),
        dare_number_column("allow_cfind", &record::allow_cfind, DARE_COLUMN_FLAG),
        dare_number_column("allow_cmove", &record::allow_cmove, DARE_COLUMN_FLAG),
        dare_number_column("is_pacs", &record::is_pacs, DARE_COLUMN_FLAG),
        dare_number_column("is_acquisition", &record::is_acquisition, DARE_COLUMN_FLAG),
        dare_number_column("station_ref", &record::station_ref),
        dare_number_column("open_study_timeout", &record::open_study_timeout),
        dare_number_column("is_review", &record::is_review, DARE_COLUMN_FLAG),
        dare_number_column("communicate_lei_only", &record::communicate_lei_only, DARE_COLUMN_FLAG_UNLESS_F),
    };
    return columns;
}

// The lock covers the records and the note of the last miss alike. One miss is remembered at a
// time, and have_missing says whether last_missing counts at all, so that an ae_ref of 0 can be a
// miss too.
struct capability_cache {
    norva_semaphore_class lock{1};
    std::vector<norva_ref_ptr<record>> records;
    bool have_missing = false;
    int32_t last_missing = 0;
};

capability_cache& capabilities() {
    static capability_cache c;
    return c;
}

// The caller holds the cache's lock: get_dicom_capability_parameters needs the refresh and the
// search under one hold, so that no other thread changes the list in between.
int freshen_locked(norva_database_class* db) {
    return dare_freshen_list(
        db, {"freshen_dicom_capabilitys", "DARE_AES", "dicom_capability", "dicom_capability"}, k_capability_tables,
        capability_columns(), capabilities().records,
        [](record& r) {
            // The widths the row is bound with.
            r.ae_title.truncate(16);
            r.printer_type.truncate(16);
            // Cut to four characters, then raised to capitals: "strict" is kept as "STRI".
            r.dicom_validation.truncate(4);
            r.dicom_validation.to_upper();
        },
        // The table read afresh may now hold the AE missed last.
        [](bool) { capabilities().have_missing = false; });
}

bool contains(const std::vector<int32_t>& set, int32_t ae_ref) {
    return std::find(set.begin(), set.end(), ae_ref) != set.end();
}

bool is_title(const norva_string_class& value, const char* a, const char* b = nullptr) {
    return strcasecmp(value.text(), a) == 0 || (b && strcasecmp(value.text(), b) == 0);
}

}  // namespace

int freshen_dicom_capabilitys(norva_database_class* db) {
    norva_lock_guard hold(capabilities().lock);
    return freshen_locked(db);
}

// Refreshes the list, then copies the matching record into out while the lock is still held, so
// the list cannot change during the copy. out is reset first: after an error or a miss it holds a
// default record, not an old one.
int dare_ae_class::get_dicom_capability_parameters(norva_database_class* db, int32_t ae_ref, record& out) {
    out = record();
    capability_cache& cache = capabilities();
    norva_lock_guard hold(cache.lock);
    int rc = freshen_locked(db);
    if (rc != DARE_OK) return rc;
    for (auto& r : cache.records) {
        if (r->ae_ref != ae_ref) continue;
        out = *r;
        return DARE_OK;
    }
    // The first miss of an AE gives DARE_NOT_FOUND, a repeat of it QEB_NOT_FOUND, until another AE
    // is missed or the table is read afresh. Asking for the absent 7, 7, 9, 7 gives DARE, QEB,
    // DARE, DARE.
    if (cache.have_missing && cache.last_missing == ae_ref) return QEB_NOT_FOUND;
    cache.have_missing = true;
    cache.last_missing = ae_ref;
    return DARE_NOT_FOUND;
}

namespace {

// Binds the first column of the executed statement and appends every row's
// value: 0 or 22004.
int fetch_ae_refs(odbc_stmt_class& stmt, bool executed, std::vector<int32_t>& out) {
    int32_t ae_ref = 0;
    if (!executed || stmt.bind(1, &ae_ref) != 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    int rc;
    while ((rc = stmt.fetch()) == 0) out.push_back(ae_ref);
    // Close stands first in the test so that it runs whatever the last fetch gave; 100 is ODBC's
    // end of rows, and another code means the list was cut short. Values already read stay in out
    // even then, and out is not emptied beforehand.
    if (stmt.close() != 0 || rc != 100) return DARE_DATABASE_FAILURE;
    return DARE_OK;
}

}  // namespace

int dare_load_ae_ref_set(norva_database_class* db, const char* text, std::vector<int32_t>& out) {
    odbc_stmt_class stmt(db->get_dbc());
    return fetch_ae_refs(stmt, stmt.execute(text) == 0, out);
}

// The text must end where the value belongs, as "study_ref = " does: the marker completes it, then
// it is prepared, then the number is supplied. A failure in these steps is seen once, through
// failed(), and the statement is then not run.
int dare_load_ae_ref_set(norva_database_class* db, const char* text, int32_t study_ref, std::vector<int32_t>& out) {
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    norva_string_class statement = text;
    bound.marker(statement);
    bound.prepare(statement);
    bound.number(study_ref);
    return fetch_ae_refs(stmt, !bound.failed() && stmt.execute_prepared() == 0, out);
}

// Looks the title up as a bound value and takes the first row. A null title is looked up as an
// empty one; ae_ref may be null, and is written only when a row was found.
int dare_get_ae_ref_by_title(norva_database_class* db, const char* ae_title, int32_t* ae_ref) {
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    norva_string_class text = "select ae_ref from qeb_ae where ae_title = ";
    bound.marker(text);
    bound.prepare(text);
    bound.text(ae_title ? ae_title : "");
    int32_t found = 0;
    if (bound.failed() || stmt.execute_prepared() != 0 || stmt.bind(1, &found) != 0) {
        stmt.close();
        return QEB_DATABASE_FAILURE;
    }
    int rc = stmt.fetch();
    stmt.close();
    if (rc == 0) {
        if (ae_ref) *ae_ref = found;
        return QEB_OK;
    }
    return rc == 100 ? QEB_NOT_FOUND : QEB_DATABASE_FAILURE;
}

// Takes the host's first service that has both a process title and an AE title. When none fits or
// the lookup fails, the answer is DARE_BAD_VALUE, with ae_ref set to 0 and ae_title left as it
// was.
int dare_get_host_ae(norva_database_class* db, const char* host, int32_t* ae_ref, norva_string_class& ae_title) {
    if (ae_ref) *ae_ref = 0;
    qeb_service_configuration_list services;
    if (qeb_service_class(db).get_service_configurations_by_host(host ? host : "", services) == 0) {
        for (auto& s : services) {
            if (s->process_title.text()[0] == '\0' || s->ae_title.text()[0] == '\0') continue;
            if (ae_ref) *ae_ref = s->ae_ref;
            ae_title = s->ae_title;
            return DARE_OK;
        }
    }
    return DARE_BAD_VALUE;
}

// Picks, among the services with an SCU process title whose AE is in the set, the one with the
// highest priority. When none qualifies, ae_ref is left alone and DARE_BAD_VALUE tells
// find_better_job_parameters to try its next set.
int assign_to_remote_ae(norva_database_class* db, const qeb_service_configuration_list& services,
                        const std::vector<int32_t>& set, int32_t* ae_ref, int32_t destination_ae_ref) {
    static const char name[] = "assign_to_remote_ae";
    const qeb_service_configuration_record* choice = nullptr;
    int choice_priority = 0;
    for (auto& s : services) {
        if (!is_title(s->process_title, "QDZ_SCU", "SCU") || !contains(set, s->ae_ref)) continue;
        int priority = get_priority(db, s->ae_ref, destination_ae_ref);
        // Only a higher priority replaces the choice, so the earlier service wins a tie:
        // priorities 2, 5, 5 pick the second. The test of choice lets the first candidate in
        // whatever its priority.
        if (choice && priority <= choice_priority) continue;
        choice = s.get();
        choice_priority = priority;
    }
    if (!choice) {
        norva_log_debug() << name << ": unable to find a source ae to send study" << norva_log_eol;
        return DARE_BAD_VALUE;
    }
    norva_log_debug() << name << ": using a send job to send study from ae_ref \"" << choice->ae_ref << "\""
                      << norva_log_eol;
    if (ae_ref) *ae_ref = choice->ae_ref;
    return DARE_OK;
}

// On entry source_ae_ref holds the local AE, on success the AE to use. A COPY job on the
// destination's queue is tried first; only then comes a send, from the local cache if possible,
// else by tier. job_type is written only for COPY, so a send keeps the caller's value. An error
// leaves both as they were.
int find_better_job_parameters(norva_database_class* db, int32_t study_ref, const char* queue_title,
                               const char* destination_title, int32_t* source_ae_ref, norva_string_class& job_type) {
    static const char name[] = "find_better_job_parameters";
    if (!queue_title) queue_title = "";
    if (!destination_title) destination_title = "";
    const int32_t local_ae_ref = *source_ae_ref;
    std::vector<int32_t> cache_set, archive_set, offline_set;
    // One row for each kind of place: cache ('C'), offline ('O') and everything else as archive.
    // In SQL a null volume_type meets none of the three conditions, so such a copy is not counted.
    struct {
        const char* text;
        std::vector<int32_t>* set;
        const char* failure;
    } sets[] = {
        {"select ae_ref from dare_study_location where volume_type = 'C' and study_ref = ", &cache_set,
         ": failed to load set of ae_refs with study in cache"},
        {"select ae_ref from dare_study_location where volume_type <> 'O' and volume_type <> 'C' and study_ref = ",
         &archive_set, ": failed to load set of ae_refs with study in archive"},
        {"select ae_ref from dare_study_location where volume_type = 'O' and study_ref = ", &offline_set,
         ": failed to load set of ae_refs with study offline"},
    };
    for (auto& s : sets) {
        int rc = dare_load_ae_ref_set(db, s.text, study_ref, *s.set);
        if (rc != DARE_OK) {
            norva_log_error() << name << s.failure << norva_log_eol;
            return rc;
        }
    }
    if (cache_set.empty() && archive_set.empty() && offline_set.empty()) {
        norva_log_error() << name << ": study with study_ref " << study_ref
                          << " does not exist in the system, cannot find better job parameters" << norva_log_eol;
        return DARE_BAD_VALUE;
    }
    qeb_service_class service(db);
    qeb_service_configuration_list services;
    int rc = service.get_service_configurations(services);
    if (rc != 0) {
        norva_log_error() << name << ": failed to load set of services, code is " << rc << norva_log_eol;
        return rc;
    }
    qeb_queue_class queues(db);
    bool destination_has_queue = false, file_server_has_study = false;
    int32_t destination_ae_ref = 0;
    // Two independent questions in one pass: has the destination the queue, and does an AE with a
    // VEZIRA process hold the study? Each stops being asked once answered yes.
    for (auto& s : services) {
        // The search goes on past a service whose AE lacks the queue, so that destination_ae_ref
        // ends on the AE whose queue was found.
        if (!destination_has_queue && strcasecmp(s->ae_title.text(), destination_title) == 0) {
            destination_ae_ref = s->ae_ref;
            int32_t queue_ref = 0;
            if (queues.get_queue_ref(queue_title, s->ae_ref, &queue_ref) == 0) {
                norva_log_debug() << name << ": found \"" << queue_title << "\" queue on destination \""
                                  << destination_title << "\"" << norva_log_eol;
                destination_has_queue = true;
            }
        }
        if (!file_server_has_study && is_title(s->process_title, "QDZ_VEZIRA", "VEZIRA") &&
            (contains(cache_set, s->ae_ref) || contains(archive_set, s->ae_ref) ||
             contains(offline_set, s->ae_ref))) {
            norva_log_debug() << name << ": found study in cache/archive/offline on ae with \""
                              << s->process_title.text() << "\" process" << norva_log_eol;
            file_server_has_study = true;
        }
    }
    if (destination_has_queue && file_server_has_study) {
        norva_log_debug() << name << ": going to put copy job on queue of \"" << destination_title
                          << "\" to pull via VEZIRA" << norva_log_eol;
        *source_ae_ref = destination_ae_ref;
        // The job goes on the destination's own queue, so the destination becomes the source AE:
        // with local AE 3 and destination 8, the caller gets 8 and "COPY".
        job_type = "COPY";
        return DARE_OK;
    }
    // Only the presence of such a service counts here; the record itself is not read afterwards.
    qeb_service_configuration_record destination;
    if (service.get_service_configuration(destination_title, "PUBLIC", "DICOM", destination) != 0) {
        norva_log_error() << name << ": destination \"" << destination_title
                          << "\"unable to receive study, send job not created" << norva_log_eol;
        return DARE_BAD_VALUE;
    }
    int32_t queue_ref = 0;
    bool local_can_send = queues.get_queue_ref(queue_title, local_ae_ref, &queue_ref) == 0;
    if (!local_can_send) {
        norva_log_debug() << name << ": failed to find \"" << queue_title << "\" queue on ae_ref " << local_ae_ref
                          << norva_log_eol;
    } else {
        norva_log_debug() << name << ": found \"" << queue_title << "\" queue on local ae_ref " << local_ae_ref
                          << norva_log_eol;
        if (contains(cache_set, local_ae_ref)) {
            norva_log_debug() << name << ": local ae has an SCU and study in cache, sending from local ae"
                              << norva_log_eol;
            return DARE_OK;
        }
    }
    // Looked up by title because the loop above leaves 0 when no service carries the destination's
    // title, and the priorities need its AE.
    rc = dare_get_ae_ref_by_title(db, destination_title, &destination_ae_ref);
    if (rc != 0) {
        norva_log_error() << name << ": unable to find ae_ref for destination ae" << norva_log_eol;
        return rc;
    }
    // The cache first, then the archive, then offline copies; from the
    // archive on, the local AE goes before the other AEs of its tier (its
    // cache was looked at above).
    struct {
        const std::vector<int32_t>* set;
        const char* local_line;
    } tiers[] = {
        {&cache_set, nullptr},
        {&archive_set, ": local ae has an SCU and study in archive, sending from local ae"},
        {&offline_set, ": local ae has an SCU and study offline, sending from local ae"},
    };
    for (auto& tier : tiers) {
        // The null line marks the cache tier, where the local AE needs no second look. With local
        // AE 3 able to send, 5 in the cache set and 3 in the archive set, 5 is chosen if it has an
        // SCU service; otherwise the archive tier settles on 3.
        if (tier.local_line && local_can_send && contains(*tier.set, local_ae_ref)) {
            norva_log_debug() << name << tier.local_line << norva_log_eol;
            return DARE_OK;
        }
        int32_t chosen = 0;
        if (assign_to_remote_ae(db, services, *tier.set, &chosen, destination_ae_ref) == DARE_OK) {
            *source_ae_ref = chosen;
            return DARE_OK;
        }
    }
    norva_log_error() << name << ": could not find job parameters for job with study_ref " << study_ref
                      << norva_log_eol;
    return DARE_BAD_VALUE;
}

// Chooses the AE to send an update from, among those that hold the study on any kind of volume. A
// study with no suitable sender still gives DARE_OK, with *ae_ref 0, so the caller must look at
// the value as well as the code.
int find_best_parameters_for_linked_update(norva_database_class* db, int32_t study_ref,
                                           const char* destination_title, int32_t* ae_ref) {
    static const char name[] = "find_best_parameters_for_linked_update";
    *ae_ref = 0;
    std::vector<int32_t> set;
    int rc = dare_load_ae_ref_set(db, "select distinct ae_ref from dare_study_location where study_ref = ", study_ref,
                                  set);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to load set of ae_refs that has study " << study_ref << norva_log_eol;
        return rc;
    }
    qeb_service_configuration_list services;
    rc = qeb_service_class(db).get_service_configurations_by_process_title("QDZ_SCU", services);
    if (rc != 0) {
        norva_log_error() << name << ": failed to load scu services, code is " << rc << norva_log_eol;
        return rc;
    }
    int32_t destination_ae_ref = 0;
    rc = dare_get_ae_ref_by_title(db, destination_title, &destination_ae_ref);
    if (rc != 0) {
        norva_log_error() << name << ": unable to find ae_ref for destination ae" << norva_log_eol;
        return rc;
    }
    bool chosen = false;
    int best_priority = 0;
    for (auto& s : services) {
        norva_log_debug() << name << ": processing ae " << s->ae_title.text() << " process title "
                          << s->process_title.text() << " type " << s->type.text() << " protocol "
                          << s->protocol.text() << norva_log_eol;
        if (!contains(set, s->ae_ref) || !is_title(s->type, "PUBLIC") || !is_title(s->protocol, "QUEUE")) continue;
        norva_log_debug() << name << ": found study on ae " << s->ae_title.text() << " ae_ref " << s->ae_ref
                          << " with \"" << s->process_title.text() << "\" process" << norva_log_eol;
        int priority = get_priority(db, s->ae_ref, destination_ae_ref);
        // The flag, not the priority, tells the first candidate, so a priority of 0 or below can
        // still be taken. After it only a higher one wins: AEs 4, 6 and 9 with priorities 1, 3 and
        // 3 leave 6.
        if (!chosen) {
            norva_log_debug() << name << ": first fetch, setting ae_ref " << s->ae_ref << " as best ae ref"
                              << norva_log_eol;
        } else if (priority > best_priority) {
            norva_log_debug() << name << ": replacing ae_ref " << *ae_ref << " with ae_ref " << s->ae_ref
                              << " as best ae ref based on AE preference" << norva_log_eol;
        } else {
            norva_log_debug() << name << ": ae_ref " << *ae_ref << " remains best choice compared to ae_ref "
                              << s->ae_ref << " based on AE preference" << norva_log_eol;
            continue;
        }
        chosen = true;
        *ae_ref = s->ae_ref;
        best_priority = priority;
    }
    return DARE_OK;
}
