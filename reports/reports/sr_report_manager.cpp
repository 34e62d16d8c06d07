/*
 * Keeps the reports, exam templates and configuration of the study in hand and runs the database,
 * the local file cache and the site-wide store in a fixed order. new_study has to come first: it
 * loads the configuration that store requires and points the remote store at it. A store writes
 * local files, then rows, then the site's copy, and tries to take the rows back if the last step
 * fails; a retrieve goes from the site to the cache; a removal starts with the rows. After a
 * successful store or removal the report list is read again from the database.
 */
#include "reports/reports/sr_report_manager.h"

#include "base/norva_log.h"
#include "platform/qeb_dialect.h"
#include "reports/reports/sr_remote_storage.h"

namespace {

sr_database_type_source g_type_source = nullptr;

// After a back-out the rows are gone: the next store inserts them again.
void mark_new(sr_object_class* object) {
    // The recursion here and in set_config_of has no cycle check, so referenced objects must form
    // a tree.
    object->is_new = 1;
    sr_for_each<sr_object_class>(object->referenced_objects, [](sr_object_class* r) { mark_new(r); });
}

// The configuration the objects are stored under. Referenced objects get
// it too: a row with no configuration would make the study's reports
// unreadable.
void set_config_of(sr_object_class* object, sr_config_class* config) {
    object->config = config;
    object->config_ref = config->config_ref;
    sr_for_each<sr_object_class>(object->referenced_objects, [&](sr_object_class* r) { set_config_of(r, config); });
}

template <class T>
int copy_list(const char* name, const norva_list_class& from, norva_list_class& to, const char* empty_line) {
    // An empty source gives -1 and leaves the target alone. Otherwise the target gains references
    // to the same elements, after whatever it already held, so a change made through one list
    // shows in the other.
    if (from.is_empty()) {
        norva_log_debug() << name << empty_line << norva_log_eol;
        return -1;
    }
    sr_for_each<T>(from, [&](T* element) { norva_ref_list_push_back(to, element); });
    return 0;
}

}  // namespace

void set_sr_database_type_source(sr_database_type_source source) { g_type_source = source; }

sr_report_manager_class::sr_report_manager_class(const norva_string_class& cache_location,
                                                 norva_database_class* database)
    : database_storage(new sr_qdz_storage_class(database)) {
    static const char name[] = "sr_report_manager_class::sr_report_manager_class";
    const int32_t kind = g_type_source ? g_type_source(database) : qeb_get_database_type(database);
    if (kind == QEB_DATABASE_TYPE_ORACLE || kind == QEB_DATABASE_TYPE_SQRL) {
        norva_log_debug() << name << ": Oracle or SQRL database, setting remote storage to sr_ftp_storage_class."
                          << norva_log_eol;
        // Host, user and remote folder are empty until new_study passes on a configuration; 21 is
        // the standard FTP control port, kept unless the configured host names another.
        remote_storage = new sr_ftp_storage_class(cache_location.text(), "", "", "", "", 21);
    } else if (kind == QEB_DATABASE_TYPE_ACCESS || kind == QEB_DATABASE_TYPE_SQLSERVER) {
        norva_log_debug() << name << ": Access or SQLServer database, setting remote storage to sr_unc_storage_class."
                          << norva_log_eol;
        remote_storage = new sr_unc_storage_class(cache_location.text(), database);
    } else {
        norva_log_debug() << name << ": Unknown database, setting remote storage to sr_ftp_storage_class."
                          << norva_log_eol;
        remote_storage = new sr_ftp_storage_class(cache_location.text(), "", "", "", "", 21);
    }
    local_cache = new sr_cache_storage_class(cache_location.text(), database);
}

sr_report_manager_class::~sr_report_manager_class() {
    current_config.release();
    norva_ref_list_clear<sr_object_class>(report_list);
    norva_ref_list_clear<sr_exam_class>(exam_list);
    remote_storage.release();
    local_cache.release();
    database_storage.release();
}

// The lists are emptied first and again on later failures, so a failed load shows neither the
// previous study's reports nor a half-filled list. The configuration, once read, stays in place
// even then.
int sr_report_manager_class::new_study(int32_t study_ref, const norva_string_class& modality) {
    static const char name[] = "sr_report_manager_class::new_study";
    norva_ref_list_clear<sr_exam_class>(exam_list);
    norva_ref_list_clear<sr_object_class>(report_list);
    if (database_storage->get_config(current_config) != 0) {
        norva_log_error() << name << ": could not get config for modality " << modality << norva_log_eol;
        return -1;
    }
    remote_storage->set_config(current_config.get());
    if (database_storage->get_exams_for_modality(norva_wide_string_class(modality), exam_list) != 0) {
        norva_log_error() << name << ": could not get exam list for modality " << modality << norva_log_eol;
        norva_ref_list_clear<sr_exam_class>(exam_list);
        return -1;
    }
    if (database_storage->retrieve_for_study(study_ref, report_list) != 0) {
        norva_log_error() << name << ": could not retrieve reports for study_ref " << study_ref << norva_log_eol;
        norva_ref_list_clear<sr_exam_class>(exam_list);
        norva_ref_list_clear<sr_object_class>(report_list);
        return -1;
    }
    sr_for_each<sr_object_class>(report_list, [&](sr_object_class* report) {
        // This overload is given a report_ref, not a modality, and fills the report's own exam
        // list. A failure is only noted in the debug log: the report stays and the study counts as
        // loaded.
        if (database_storage->get_exams_for_modality(report->report_ref, report->exams) != 0)
            norva_log_debug() << name << ": could not get exam templates for report ref " << report->report_ref
                              << norva_log_eol;
    });
    return 0;
}

int sr_report_manager_class::get_exam_list_copy(norva_list_class& out) {
    return copy_list<sr_exam_class>("sr_report_manager_class::get_exam_list_copy", exam_list, out,
                                    ": exam list is empty.");
}

int sr_report_manager_class::get_report_list_copy(norva_list_class& out) {
    return copy_list<sr_object_class>("sr_report_manager_class::get_report_list_copy", report_list, out,
                                      ": report list is empty.");
}

// Gives 1 when the exam was found and 0 when not, unlike the 0 for success of the methods around
// it. The flag is stored as given, but associate_exams picks up only the value 1.
int sr_report_manager_class::set_exam_associated(int32_t exam_ref, int32_t flag) {
    for (norva_listable_class* n = exam_list.first(); n && n != exam_list.sentinel(); n = n->next()) {
        sr_exam_class* exam = norva_ref_list_element<sr_exam_class>(n);
        if (exam->exam_ref == exam_ref) {
            exam->associated = flag;
            return 1;
        }
    }
    return 0;
}

// Clears the marks only; exams already linked to a report stay until associate_exams runs on it.
void sr_report_manager_class::clear_exam_associations() {
    sr_for_each<sr_exam_class>(exam_list, [](sr_exam_class* exam) { exam->associated = 0; });
}

int sr_report_manager_class::get_current_config(norva_ref_ptr<sr_config_class>& out) {
    static const char name[] = "sr_report_manager_class::get_current_config";
    if (!current_config) {
        norva_log_error() << name << ": current config is null and shouldn't be." << norva_log_eol;
        return -1;
    }
    // The caller shares the manager's configuration object, so a change to it is seen here too.
    out = current_config;
    return 0;
}

int sr_report_manager_class::refresh(int32_t study_ref) {
    static const char name[] = "sr_report_manager_class::refresh";
    norva_ref_list_clear<sr_object_class>(report_list);
    if (database_storage->retrieve_for_study(study_ref, report_list) != 0) {
        norva_log_error() << name << ": could not retrieve reports for study_ref " << study_ref << norva_log_eol;
        return -1;
    }
    // Each report read gets the exams marked at this moment, whereas new_study asks the database
    // for each report's own exams.
    sr_for_each<sr_object_class>(report_list, [this](sr_object_class* report) { associate_exams(report); });
    return 0;
}

int sr_report_manager_class::associate_exams(sr_object_class* object) {
    static const char name[] = "sr_report_manager_class::associate_exams";
    // Cleared first so that a second call does not list an exam twice. With marks 1, 0, 1 on three
    // exams the object gets the first and the third, shared with exam_list.
    object->clear_exams();
    if (exam_list.is_empty()) {
        norva_log_debug() << name << ": exam list is empty." << norva_log_eol;
        return 0;
    }
    sr_for_each<sr_exam_class>(exam_list, [&](sr_exam_class* exam) {
        if (exam->associated == 1) norva_ref_list_push_back(object->exams, exam);
    });
    return 0;
}

int sr_report_manager_class::store(sr_object_class* object) {
    static const char name[] = "sr_report_manager_class::store";
    if (!object) return -1;
    if (do_private_store(object) != 0) {
        norva_log_error() << name << ": could not do private store." << norva_log_eol;
        return -1;
    }
    // Emptying the report list may drop the last reference to the object. Its study_ref is passed
    // by value and nothing here uses the object afterwards; a caller who does must hold a
    // reference. A -1 from this step means the object was stored but the list could not be read
    // again.
    if (refresh(object->study_ref) != 0) {
        norva_log_error() << name << ": could not refresh report list." << norva_log_eol;
        return -1;
    }
    return 0;
}

int sr_report_manager_class::do_private_store(sr_object_class* object) {
    static const char name[] = "sr_report_manager_class::do_private_store";
    if (!current_config) {
        norva_log_error() << name << ": no configuration yet, a study must be loaded before a store."
                          << norva_log_eol;
        return -1;
    }
    set_config_of(object, current_config.get());
    // The exams marked now are the report's: without them its links would
    // be shown after the store and lost with the next study load.
    if (object->exams.is_empty()) associate_exams(object);
    // Files come before rows: if they cannot be written, the database has not been touched and
    // nothing needs backing out.
    if (local_cache->store(object) != 0) {
        norva_string_class dump;
        object->describe(dump);
        norva_log_error() << name << ": could not store object." << norva_log_eol;
        norva_log_error() << name << ": " << dump << norva_log_eol;
        return -1;
    }
    if (database_storage->store(object) != 0) {
        norva_log_error() << name << ": could not store object meta-info in database." << norva_log_eol;
        return -1;
    }
    // Rows whose files never reached the site's store would name reports
    // no other station can fetch: both failures back the rows out.
    if (remote_storage->connect() != 0) {
        norva_log_error() << name << ": could not connect to remote storage." << norva_log_eol;
    } else if (remote_storage->store(object) == 0) {
        remote_storage->disconnect();
        return 0;
    } else {
        norva_log_error() << name << ": could not store object to remote store." << norva_log_eol;
    }
    norva_log_error() << name << ": backing out of qdz storage..." << norva_log_eol;
    // Only the rows are taken back; the cached files and those already sent to the site stay. The
    // result is -1 even when the back-out works.
    if (database_storage->remove(object) != 0) {
        norva_log_error() << name << ": could not remove object from qdz." << norva_log_eol;
    } else {
        norva_log_error() << name << ": deleted object from qdz due to error in remote store." << norva_log_eol;
        // Done only when the removal succeeded; after a failed one is_new keeps its value, since
        // the rows may still exist.
        mark_new(object);
    }
    return -1;
}

int sr_report_manager_class::retrieve(sr_object_class* object) {
    static const char name[] = "sr_report_manager_class::retrieve";
    if (!object || do_private_retrieve(object) != 0) {
        norva_log_error() << name << ": could not do private retrieve." << norva_log_eol;
        return -1;
    }
    return 0;
}

int sr_report_manager_class::do_private_retrieve(sr_object_class* object) {
    static const char name[] = "sr_report_manager_class::do_private_retrieve";
    // The share store inherits a connect that just gives 0; an unusable share shows up in its
    // retrieve instead.
    if (remote_storage->connect() != 0) {
        norva_log_error() << name << ": could not connect to remote storage." << norva_log_eol;
        return -1;
    }
    norva_string_class dump;
    if (remote_storage->retrieve(object) != 0) {
        object->describe(dump);
        norva_log_error() << name << ": could not retrieve object with report_ref=" << object->report_ref
                          << " from remote storage." << norva_log_eol;
        norva_log_error() << name << ": " << dump << norva_log_eol;
        return -1;
    }
    remote_storage->disconnect();
    // The remote store has put the file into the cache folder, and this second retrieve reads it
    // from there. That works because the constructor gave both stores the same cache_location.
    if (local_cache->retrieve(object) != 0) {
        object->describe(dump);
        norva_log_error() << name << ": could not retrieve object with report_ref=" << object->report_ref
                          << " from cache." << norva_log_eol;
        norva_log_error() << name << ": " << dump << norva_log_eol;
        return -1;
    }
    return 0;
}

int sr_report_manager_class::remove(sr_object_class* object) {
    static const char name[] = "sr_report_manager_class::remove";
    if (!object) return -1;
    // On failure the list is not refreshed, so it can still hold the object although its rows are
    // already gone.
    if (do_private_remove(object) != 0) {
        norva_log_error() << name << ": could not do private remove." << norva_log_eol;
        return -1;
    }
    if (refresh(object->study_ref) != 0) {
        norva_log_error() << name << ": could not refresh report list." << norva_log_eol;
        return -1;
    }
    return 0;
}

int sr_report_manager_class::do_private_remove(sr_object_class* object) {
    static const char name[] = "sr_report_manager_class::do_private_remove";
    norva_string_class dump;
    // Gives -1 so that each step below can log the object and leave in one statement.
    auto failed = [&](const char* where) {
        object->describe(dump);
        norva_log_error() << name << ": could not remove object with report_ref=" << object->report_ref << where
                          << norva_log_eol;
        norva_log_error() << name << ": " << dump << norva_log_eol;
        return -1;
    };
    // Rows go first: if a later step fails, files are left that no row names, rather than rows
    // naming files that no longer exist. Nothing is put back, so a -1 may follow a removal that is
    // partly done.
    if (database_storage->remove(object) != 0) return failed(" from database.");
    if (local_cache->remove(object) != 0) return failed(" from cache.");
    if (remote_storage->connect() != 0) {
        norva_log_error() << name << ": could not connect to remote storage." << norva_log_eol;
        return -1;
    }
    if (remote_storage->remove(object) != 0) return failed(" from remote store.");
    remote_storage->disconnect();
    return 0;
}

// Only the local cache is involved; this method writes no row and sends nothing to the site.
int sr_report_manager_class::copy_referenced_object_to_cache(sr_object_class* object) {
    static const char name[] = "sr_report_manager_class::copy_referenced_object_to_cache";
    if (local_cache->copy_referenced_object_to_cache(object) != 0) {
        norva_log_error() << name << ": could not copy object to cache." << norva_log_eol;
        return -1;
    }
    return 0;
}

// The lists and the site's copies are not touched, so a later retrieve can fetch the files again.
int sr_report_manager_class::clear_local_cache() {
    static const char name[] = "sr_report_manager_class::clear_local_cache";
    if (local_cache->clear_cache() != 0) {
        norva_log_error() << name << ": could not clear local cache." << norva_log_eol;
        return -1;
    }
    return 0;
}
