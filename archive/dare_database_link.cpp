/*
 * Queues one transfer job per linked AE that takes updates when a study has changed.
 * dare_update_linked_study() first gets private copies of the wanted links from
 * dare_get_linked_update_destinations(), which refreshes the shared cache under its lock, and then
 * works through them with that lock released. Missing parameters or a failed job cost only the
 * destination concerned, while a failure to read the links or to load the study ends the run.
 */
#include "archive/dare_database_link.h"

#include "archive/dare_ae.h"
#include "archive/dare_columns.h"
#include "archive/dare_job.h"
#include "archive/dare_status.h"
#include "archive/dare_study.h"
#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/norva_thread.h"

namespace {

using record = dare_database_link_record;

// Both tables have an ae_ref, so the column list must qualify it with a table name. The inner join
// also drops a link whose ae_ref has no row in qeb_ae.
const char k_link_tables[] = "dare_database_link, qeb_ae where dare_database_link.ae_ref = qeb_ae.ae_ref";

const dare_column_list<record>& link_columns() {
    static const dare_column_list<record> columns = {
        dare_number_column("dare_database_link.ae_ref", &record::ae_ref),
        dare_number_column("database_link", &record::database_link, DARE_COLUMN_FLAG),
        dare_number_column("link_internal_queries", &record::link_internal_queries, DARE_COLUMN_FLAG),
        dare_number_column("link_external_queries", &record::link_external_queries, DARE_COLUMN_FLAG),
        dare_number_column("link_database_updates", &record::link_database_updates, DARE_COLUMN_FLAG),
        dare_number_column("link_prefetch", &record::link_prefetch, DARE_COLUMN_FLAG),
        dare_text_column("ae_title", &record::ae_title),
    };
    return columns;
}

struct link_cache {
    norva_semaphore_class lock{1};
    dare_database_link_list records;
};

link_cache& links() {
    static link_cache c;
    return c;
}

}  // namespace

int freshen_database_links(norva_database_class* db) {
    return dare_freshen_list(
        db, {"freshen_database_links", "DARE_DATABASE_LINKS", "database_link", "database_link"}, k_link_tables,
        link_columns(), links().records, [](record&) {}, [](bool) {});
}

int dare_get_linked_update_destinations(norva_database_class* db, dare_database_link_list& out) {
    // Cleared before anything can fail, so a failed read leaves the caller an empty list.
    out.clear();
    // The lock spans both the refresh and the copying: freshen_database_links() takes no lock
    // itself, and another thread could otherwise refresh the list while it is being walked.
    norva_lock_guard hold(links().lock);
    int rc = freshen_database_links(db);
    if (rc != DARE_OK) return rc;
    // Both flags must be set, so a link with database_link 1 and link_database_updates 0 is left
    // out. New records are made instead of sharing the cached ones, which lets the caller use them
    // after the lock is released.
    for (auto& r : links().records)
        if (r->database_link && r->link_database_updates) out.emplace_back(new record(*r));
    return DARE_OK;
}

int dare_update_linked_study(norva_database_class* db, dare_study_object_class& study, int32_t study_ref,
                             const char* user_id, const char* source, const char* job_type) {
    static const char name[] = "dare_update_linked_study";
    norva_log_debug() << name << ": called with paramater study_ref " << study_ref << norva_log_eol;
    dare_database_link_list destinations;
    int rc = dare_get_linked_update_destinations(db, destinations);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to get list of aes which should be updated, code is " << rc
                          << norva_log_eol;
        return rc;
    }
    dare_job_class jobs(db);
    for (auto& d : destinations) {
        norva_log_info() << name << ": processing linked database entry for destination " << d->ae_title
                         << norva_log_eol;
        // Loading inside the loop gives each destination a freshly read study and leaves the study
        // object untouched when there are no destinations. If a later load fails, jobs already
        // created for earlier destinations are not taken back here.
        rc = study.load_study(db, study_ref);
        if (rc != DARE_OK) {
            norva_log_error() << name << ": failed to find study_ref " << study_ref << ", code is " << rc
                              << norva_log_eol;
            return rc;
        }
        int32_t ae_ref = 0;
        rc = find_best_parameters_for_linked_update(db, study_ref, d->ae_title.text(), &ae_ref);
        if (rc != DARE_OK) {
            norva_log_error() << name << ": failed to find job parameters for linked update destination \""
                              << d->ae_title << "\", code is " << rc << ", ignoring destination" << norva_log_eol;
            // With three destinations of which only the second lacks parameters, the first and
            // third still get their turn and the result is still 0.
            continue;
        }
        norva_string_class identifier;
        study.get_identifier(identifier);
        int32_t job_ref = 0;
        rc = jobs.transfer_objects(&job_ref, user_id, job_type, 0, ae_ref, 0, identifier.text(), source,
                                   d->ae_title.text(), "QDZ_SCU", study_ref, "STUDY",
                                   static_cast<int32_t>(study.get_long_attribute(qdz_well_known::study.num_objects)),
                                   0, 0, 0, "", "", "", "");
        if (rc != DARE_OK)
            norva_log_error() << name << ": failed to create update job for destination \"" << d->ae_title
                              << "\", code is " << rc << ", ignoring destination" << norva_log_eol;
    }
    // rc may still hold the last destination's failure at this point, so success is returned
    // explicitly.
    return DARE_OK;
}
