/*
 * Reads and writes report rows through short-lived statements that follow one pattern: build the
 * text with its markers, prepare, give the values in marker order, execute, bind the result
 * columns, fetch, close. The public getters share read_config(), read_exams() and read_objects(),
 * which pick their where clause from the key they are given. Changes run on the pool of a
 * transaction opened by store() or remove() and handed down through store_tree() or remove_tree(),
 * so one rollback undoes the whole tree of objects. Storing also changes report_ref and is_new in
 * memory, which a rollback of the rows does not undo.
 */
#include "reports/reports/sr_qdz_storage.h"

#include <mutex>
#include <vector>

#include "archive/dare_site.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_parameters.h"

namespace {

// One prepared statement and its bound values.
struct sr_statement {
    // The pool decides where the statement runs. A change must be given the transaction's pool; on
    // the one from get_dbc() it would stay outside the rollback.
    sr_statement(norva_database_class* db, odbc_dbc_class* pool) : stmt(pool), bound(db, stmt) {}
    int prepare() { return bound.prepare(text) == 0 ? 0 : -1; }
    // A value that could not be bound is noticed here through failed(), so callers give their
    // values without checking each one.
    int execute() { return bound.failed() || stmt.execute_prepared() != 0 ? -1 : 0; }
    // A change: prepared, run and closed.
    int run() {
        int rc = execute();
        // The statement is closed even when it failed to run, and a failing close turns a
        // successful run into a failure.
        if (stmt.close() != 0) rc = -1;
        return rc;
    }
    // Must stay declared before bound: members are built in declaration order, and bound takes
    // stmt in its constructor.
    odbc_stmt_class stmt;
    qeb_parameters bound;
    norva_string_class text;
};

// The column order must match t[0] to t[10] in read_config(), and the trailing space must stay
// because a where clause is appended directly.
const char k_config_columns[] =
    "access_type, host, base_path, cache_path, zelto_report_xsl, zelto_summary_xsl, xhtml_to_zelto_xsl, "
    "zelto_to_dicom_xsl, dicom_to_zelto_xsl, username, password from norva_sr_config ";

// Held from the select of the largest key to its fetch.
std::mutex g_key_lock;

// The is_new of an object and all it references, to put back when their
// rows were rolled back.
void remember_new_flags(sr_object_class* o, std::vector<std::pair<sr_object_class*, int32_t>>& out) {
    // Plain pointers are kept, so the list is good only while the tree of objects stays alive.
    out.emplace_back(o, o->is_new);
    sr_for_each<sr_object_class>(o->referenced_objects,
                                 [&](sr_object_class* r) { remember_new_flags(r, out); });
}

}  // namespace

// A negative config_ref selects the active row and also reads its key; otherwise the row with that
// key is read. The record is touched only after a row was fetched, so on failure the caller's
// configuration keeps its old values.
int sr_qdz_storage_class::read_config(const char* name, int32_t config_ref,
                                      norva_ref_ptr<sr_config_class>& config) {
    sr_statement s(database_, database_->get_dbc());
    s.text = "select ";
    if (config_ref < 0) s.text += "config_ref, ";
    s.text += k_config_columns;
    if (config_ref < 0)
        s.text += "where active='T'";
    else
        s.bound.marker(s.text, "where config_ref=");
    int32_t ref = config_ref;
    norva_string_class t[11];
    int rc = s.prepare();
    if (config_ref >= 0) s.bound.number(config_ref);
    if (rc == 0) rc = s.execute();
    // The extra key column shifts the others by one. For the active row config_ref is column 1 and
    // password column 12; for a given key access_type is column 1 and password column 11.
    int column = 1;
    if (rc == 0 && config_ref < 0) rc = s.stmt.bind(column++, &ref);
    for (int i = 0; rc == 0 && i < 11; ++i) rc = s.stmt.bind(column++, t[i]);
    if (rc != 0) {
        s.stmt.close();
        norva_log_error() << name << ": could not execute statement." << norva_log_eol;
        return -1;
    }
    const int fetched = s.stmt.fetch();
    s.stmt.close();
    // No row and a failed fetch are treated alike here: both are logged as a configuration that
    // could not be found.
    if (fetched != 0) {
        if (config_ref < 0)
            norva_log_error() << name << ": could not find active config." << norva_log_eol;
        else
            norva_log_error() << name << ": could not find config for config_ref= " << config_ref << "."
                              << norva_log_eol;
        return -1;
    }
    if (!config) config = new sr_config_class;
    sr_config_class& c = *config;
    c.config_ref = ref;
    c.active = "T";
    c.access_type = t[0];
    c.host = t[1];
    c.base_path = t[2];
    c.cache_path = t[3];
    c.zelto_report_xsl = t[4];
    c.zelto_summary_xsl = t[5];
    c.xhtml_to_zelto_xsl = t[6];
    c.zelto_to_dicom_xsl = t[7];
    c.dicom_to_zelto_xsl = t[8];
    c.username = t[9];
    c.password = t[10];
    return 0;
}

int sr_qdz_storage_class::get_config(norva_ref_ptr<sr_config_class>& config) {
    return read_config("sr_qdz_storage_class::get_config", -1, config);
}

int sr_qdz_storage_class::get_config(int32_t config_ref, norva_ref_ptr<sr_config_class>& config) {
    static const char name[] = "sr_qdz_storage_class::get_config";
    // Without this check a negative key would reach read_config() and quietly select the active
    // configuration.
    if (config_ref < 0) {
        norva_log_error() << name << ": could not find config for config_ref= " << config_ref << "."
                          << norva_log_eol;
        return -1;
    }
    return read_config(name, config_ref, config);
}

// Reads one row per document and folds the rows into exams. A report_ref of 0 or more selects by
// report and ignores modality; a negative one selects by modality. Exams are appended to the list
// without clearing it, and those added before a failing fetch stay there although -1 is returned.
int sr_qdz_storage_class::read_exams(const char* name, int32_t report_ref, const norva_wide_string_class& modality,
                                     norva_list_class& exams) {
    const bool by_report = report_ref >= 0;
    sr_statement s(database_, database_->get_dbc());
    s.text = "select e.exam_ref, e.active, ";
    if (by_report) s.text += "e.modality, ";
    s.text += "e.specialty, e.body_part, e.exam_sub_path, e.exam_description, d.document_ref, d.document_name ";
    if (by_report) {
        s.text += "from norva_sr_exam e, norva_sr_document d, norva_sr_map_exam m "
                  "where e.exam_ref=d.exam_ref and m.exam_ref=e.exam_ref and ";
        s.bound.marker(s.text, "m.report_ref=");
    } else {
        s.text += "from norva_sr_exam e, norva_sr_document d where e.exam_ref=d.exam_ref and ";
        s.bound.marker(s.text, "modality=");
    }
    // The grouping below needs the rows of one exam next to each other, so exam_ref has to come
    // first in the order.
    s.text += " order by e.exam_ref, d.document_ref";
    int32_t exam_ref = 0, document_ref = 0;
    norva_string_class active, row_modality, specialty, body_part, sub_path, description, document_name;
    int rc = s.prepare();
    if (by_report)
        s.bound.number(report_ref);
    else
        s.bound.text(modality.c_str());
    if (rc == 0) rc = s.execute();
    int column = 1;
    if (rc == 0) rc = s.stmt.bind(column++, &exam_ref);
    if (rc == 0) rc = s.stmt.bind(column++, active);
    // This column is in the select only when reading by report, hence the running column number
    // instead of fixed ones.
    if (rc == 0 && by_report) rc = s.stmt.bind(column++, row_modality);
    if (rc == 0) rc = s.stmt.bind(column++, specialty);
    if (rc == 0) rc = s.stmt.bind(column++, body_part);
    if (rc == 0) rc = s.stmt.bind(column++, sub_path);
    if (rc == 0) rc = s.stmt.bind(column++, description);
    if (rc == 0) rc = s.stmt.bind(column++, &document_ref);
    if (rc == 0) rc = s.stmt.bind(column++, document_name);
    if (rc != 0) {
        s.stmt.close();
        norva_log_error() << name << ": could not execute statement." << norva_log_eol;
        return -1;
    }
    int32_t previous = -1;
    sr_exam_class* exam = nullptr;
    int fetched;
    while ((fetched = s.stmt.fetch()) == 0) {
        // A change of exam_ref starts a new exam. Rows (5,10), (5,11), (7,12) of exam and document
        // give exam 5 with documents 10 and 11, then exam 7 with document 12. The null test covers
        // the first row whatever its key is.
        if (!exam || exam_ref != previous) {
            exam = new sr_exam_class;
            exam->exam_ref = exam_ref;
            exam->active = active;
            exam->modality = by_report ? row_modality : modality.text();
            exam->specialty = specialty;
            exam->body_part = body_part;
            exam->exam_sub_path = sub_path;
            exam->exam_description = description;
            // update() maps only exams whose associated is not 0, so exams read by modality are
            // not stored with a report until a caller sets it.
            exam->associated = by_report ? 1 : 0;
            norva_ref_list_push_back(exams, exam);
            previous = exam_ref;
        }
        auto* document = new sr_document_class;
        document->document_ref = document_ref;
        document->exam_ref = exam_ref;
        document->document_name = document_name;
        norva_ref_list_push_back(exam->documents, document);
    }
    s.stmt.close();
    // 100 is the ODBC code for no more data. Any other value that ended the loop is an error, and
    // the list may then be incomplete.
    if (fetched != 100) {
        norva_log_error() << name << ": could not execute statement." << norva_log_eol;
        return -1;
    }
    return 0;
}

int sr_qdz_storage_class::get_exams_for_modality(const norva_wide_string_class& modality, norva_list_class& exams) {
    return read_exams("sr_qdz_storage_class::get_exams_for_modality", -1, modality, exams);
}

int sr_qdz_storage_class::get_exams_for_modality(int32_t report_ref, norva_list_class& exams) {
    static const char name[] = "sr_qdz_storage_class::get_exams_for_modality";
    if (report_ref < 0) {
        norva_log_error() << name << ": no report ref." << norva_log_eol;
        return -1;
    }
    return read_exams(name, report_ref, norva_wide_string_class(), exams);
}

// The key is a study_ref, or the owner's report_ref when referenced is set. In the first case
// results go to objects and owner is unused; in the second they go to owner and objects is unused.
// Callers pass null for the unused one.
int sr_qdz_storage_class::read_objects(const char* name, int32_t key, int referenced, sr_object_class* owner,
                                       norva_list_class* objects) {
    sr_statement s(database_, database_->get_dbc());
    s.text = "select r.report_ref, r.config_ref, r.description, r.object_id, r.object_name, r.object_format ";
    if (referenced) {
        s.text += "from norva_sr_report r, norva_sr_referenced_object ro where r.report_ref=ro.referenced_object_ref";
        s.bound.marker(s.text, " and ro.object_ref=");
    } else {
        s.text += "from norva_sr_report r where ";
        s.bound.marker(s.text, "study_ref=");
        // Keeps objects that some other object references out of the study's list; they are
        // reached through their owner instead.
        s.text += " and r.report_ref not in( select referenced_object_ref from norva_sr_referenced_object )";
    }
    s.text += " order by r.report_ref";
    int32_t report_ref = 0, config_ref = 0;
    norva_string_class description, id, object_name, format;
    int rc = s.prepare();
    s.bound.number(key);
    if (rc == 0) rc = s.execute();
    if (rc == 0) rc = s.stmt.bind(1, &report_ref);
    if (rc == 0) rc = s.stmt.bind(2, &config_ref);
    if (rc == 0) rc = s.stmt.bind(3, description);
    if (rc == 0) rc = s.stmt.bind(4, id);
    if (rc == 0) rc = s.stmt.bind(5, object_name);
    if (rc == 0) rc = s.stmt.bind(6, format);
    if (rc != 0) {
        s.stmt.close();
        norva_log_error() << name << ": could not execute statement." << norva_log_eol;
        return -1;
    }
    // Rows first: reading a configuration takes a statement of its own.
    std::vector<norva_ref_ptr<sr_object_class>> found;
    int fetched;
    while ((fetched = s.stmt.fetch()) == 0) {
        norva_ref_ptr<sr_object_class> o(new sr_object_class);
        // A new object starts with is_new set. Left that way, a later store() would insert this
        // existing row again under another key.
        o->is_new = 0;
        o->report_ref = report_ref;
        o->config_ref = config_ref;
        // The select does not return study_ref, so it comes from the key or, for a referenced
        // object, from its owner.
        o->study_ref = referenced ? owner->study_ref : key;
        o->description = description;
        o->id = id;
        o->name = object_name;
        o->format = format;
        found.push_back(o);
    }
    s.stmt.close();
    if (fetched != 100) {
        norva_log_error() << name << ": could not execute statement." << norva_log_eol;
        return -1;
    }
    for (norva_ref_ptr<sr_object_class>& o : found) {
        // A configuration that cannot be read ends the whole call; objects handed over in earlier
        // rounds stay with the caller.
        if (get_config(o->config_ref, o->config) != 0) {
            norva_log_error() << name << ": could not get config for config_ref " << o->config_ref
                              << ", returning." << norva_log_eol;
            return -1;
        }
        // The path is access_type, host, base_path and cache_path joined as they are. No separator
        // is added, so the columns have to bring their own.
        norva_string_class location;
        o->config->get_base_location(location);
        location += o->config->cache_path;
        o->path = location;
        if (referenced) {
            // This replaces the description read from the row with the object's number. The order
            // by report_ref keeps that numbering the same from one read to the next.
            owner->add_referenced_object(o.get());
            norva_log_debug() << name << ": found report ref " << o->report_ref << ", for report object report_ref "
                              << owner->report_ref << norva_log_eol;
            continue;
        }
        // The nested call reads with referenced set and takes the branch above, which goes no
        // deeper, so the recursion ends after one level. The object joins the list only once its
        // references are complete.
        if (get_referenced_objects(o.get()) != 0) {
            norva_log_error() << name << ": could not get referenced objects." << norva_log_eol;
            return -1;
        }
        norva_ref_list_push_back(*objects, o.get());
        norva_log_debug() << name << ": found report ref " << o->report_ref << ", for study_ref " << key
                          << norva_log_eol;
    }
    return 0;
}

int sr_qdz_storage_class::retrieve_for_study(int32_t study_ref, norva_list_class& objects) {
    return read_objects("sr_qdz_storage_class::retrieve_for_study", study_ref, 0, nullptr, &objects);
}

int sr_qdz_storage_class::get_referenced_objects(sr_object_class* object) {
    static const char name[] = "sr_qdz_storage_class::get_referenced_objects";
    if (!object) return -1;
    return read_objects(name, object->report_ref, 1, object, nullptr);
}

// Tries the whole tree at most twice, each time in a transaction of its own. If the largest key is
// 41, the object gets 42; should another station commit 42 first, the insert reports a clash, the
// rows are rolled back, and the second attempt reads 42 as the largest and takes 43. Other
// failures are not retried.
int sr_qdz_storage_class::store(sr_object_class* object) {
    static const char name[] = "sr_qdz_storage_class::store";
    if (!object) return -1;
    std::vector<std::pair<sr_object_class*, int32_t>> flags;
    remember_new_flags(object, flags);
    // Ids come from a counter on the shared connection, which must not
    // wait on the transaction's locks.
    for (auto& f : flags) {
        // Only new objects without an id get one. It is set before the attempts, so a retry keeps
        // the same id and only the key changes.
        if (!f.first->is_new || f.first->id.get_length() != 0) continue;
        norva_string_class id;
        if (generate_object_id(id) == 0) f.first->id = id;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        int clash = 0;
        odbc_transaction_class txn(database_->get_dbc());
        int rc = txn.status() == 0 ? 0 : -1;
        if (rc != 0) norva_log_error() << name << ": could not start a transaction." << norva_log_eol;
        if (rc == 0) rc = store_tree(txn.pool(), object, &clash);
        if (rc == 0 && txn.commit() != 0) rc = -1;
        if (rc == 0) return 0;
        txn.rollback();
        // store_tree() clears is_new as it goes, before anything is committed. Without this reset
        // the second attempt would take the update path for rows that were rolled back.
        for (auto& f : flags) f.first->is_new = f.second;
        if (!clash || attempt == 1) break;
        norva_log_info() << name << ": report_ref " << object->report_ref
                         << " was taken meanwhile, storing under a new one." << norva_log_eol;
    }
    norva_log_error() << name << ": could not store object." << norva_log_eol;
    return -1;
}

// Stores the object's own row, then each referenced object with its own tree, and the link rows
// last, because a link needs the report_ref of both ends and new objects get theirs only while
// being stored.
int sr_qdz_storage_class::store_tree(odbc_dbc_class* pool, sr_object_class* object, int* clash) {
    static const char name[] = "sr_qdz_storage_class::store";
    if (do_private_store(pool, object, clash) != 0) {
        norva_log_error() << name << ": could not store object." << norva_log_eol;
        return -1;
    }
    if (object->referenced_objects.is_empty()) {
        norva_log_debug() << name << ": referenced object list is empty." << norva_log_eol;
        object->is_new = 0;
        return 0;
    }
    int rc = 0;
    sr_for_each<sr_object_class>(object->referenced_objects, [&](sr_object_class* r) {
        // The callback cannot stop the walk, so after a failure the rc test skips the remaining
        // objects. The other walks in this class use the same guard.
        if (rc == 0 && store_tree(pool, r, clash) != 0) {
            norva_log_error() << name << ": could not store referenced object." << norva_log_eol;
            rc = -1;
        }
    });
    if (rc != 0) return -1;
    if (store_referenced_objects(pool, object) != 0) {
        norva_log_error() << name << ": could not store referenced objects." << norva_log_eol;
        return -1;
    }
    object->is_new = 0;
    return 0;
}

// The key of a new object is chosen right before its insert, on the same pool. For an object that
// already has a row only update() runs, and that rewrites the exam mapping, not the row in
// norva_sr_report.
int sr_qdz_storage_class::do_private_store(odbc_dbc_class* pool, sr_object_class* object, int* clash) {
    static const char name[] = "sr_qdz_storage_class::do_private_store";
    if (object->is_new) {
        generate_new_ref(pool, "norva_sr_report", "report_ref", &object->report_ref);
        if (insert(pool, object, clash) != 0) {
            norva_log_error() << name << ": could not insert object." << norva_log_eol;
            return -1;
        }
        return 0;
    }
    if (update(pool, object) != 0) {
        norva_log_error() << name << ": could not update object." << norva_log_eol;
        return -1;
    }
    return 0;
}

int sr_qdz_storage_class::insert(odbc_dbc_class* pool, sr_object_class* object, int* clash) {
    static const char name[] = "sr_qdz_storage_class::insert";
    {
        // The enclosing block ends this statement before update() opens its own on the same pool.
        // The values below must follow the order of the column list.
        sr_statement s(database_, pool);
        s.text = "insert into norva_sr_report (report_ref, study_ref, config_ref, description, object_id, "
                 "object_name, object_format) values( ";
        s.bound.values(s.text, 7);
        int rc = s.prepare();
        s.bound.number(object->report_ref);
        s.bound.number(object->study_ref);
        s.bound.number(object->config_ref);
        s.bound.text(object->description.text());
        s.bound.text(object->id.c_str());
        s.bound.text(object->name.c_str());
        s.bound.text(object->format.c_str());
        if (rc == 0) rc = s.execute();
        if (rc != 0) {
            // An integrity violation: the key was taken by another station
            // since ours was chosen.
            const char* state = s.stmt.sql_state();
            // The state is read before the close, which is another call on the same statement. Any
            // state starting with 23 counts, 23000 for example; with others clash stays 0 and
            // store() gives up after this attempt.
            if (state && state[0] == '2' && state[1] == '3') *clash = 1;
        }
        if (s.stmt.close() != 0) rc = -1;
        if (rc != 0) {
            norva_log_error() << name << ": could not execute statement." << norva_log_eol;
            return -1;
        }
    }
    if (update(pool, object) != 0) {
        norva_log_error() << name << ": could not update exams." << norva_log_eol;
        return -1;
    }
    return 0;
}

// Replaces the report's exam mapping by deleting all its rows and inserting one for each
// associated exam. Between the two the mapping is empty, so it has to run inside the caller's
// transaction.
int sr_qdz_storage_class::update(odbc_dbc_class* pool, sr_object_class* object) {
    static const char name[] = "sr_qdz_storage_class::update";
    // Returning before the delete leaves rows already mapped as they are. A list that holds exams
    // but none associated does go on to the delete and ends with no mapping.
    if (object->exams.is_empty()) {
        norva_log_debug() << name << ": exam list is empty." << norva_log_eol;
        return 0;
    }
    {
        sr_statement s(database_, pool);
        s.text = "delete from norva_sr_map_exam where ";
        s.bound.marker(s.text, "report_ref=");
        int rc = s.prepare();
        s.bound.number(object->report_ref);
        norva_log_debug() << name << ": " << s.text << " [" << object->report_ref << "]" << norva_log_eol;
        if (rc != 0 || s.run() != 0) {
            norva_log_error() << name << ": could not execute statement." << norva_log_eol;
            return -1;
        }
    }
    int rc = 0;
    sr_for_each<sr_exam_class>(object->exams, [&](sr_exam_class* exam) {
        if (rc != 0 || exam->associated == 0) return;
        sr_statement s(database_, pool);
        s.text = "insert into norva_sr_map_exam (report_ref, exam_ref) values( ";
        s.bound.values(s.text, 2);
        rc = s.prepare();
        s.bound.number(object->report_ref);
        s.bound.number(exam->exam_ref);
        norva_log_debug() << name << ": " << s.text << " [" << object->report_ref << ", " << exam->exam_ref << "]"
                          << norva_log_eol;
        if (rc != 0 || s.run() != 0) {
            norva_log_error() << name << ": could not execute statement." << norva_log_eol;
            rc = -1;
        }
    });
    return rc;
}

// Replaces the link rows of the object in the same way. The referenced objects must have been
// stored already, since their report_ref values are written here.
int sr_qdz_storage_class::store_referenced_objects(odbc_dbc_class* pool, sr_object_class* object) {
    static const char name[] = "sr_qdz_storage_class::store_referenced_objects";
    sr_statement s(database_, pool);
    s.text = "delete from norva_sr_referenced_object where ";
    s.bound.marker(s.text, "object_ref=");
    int rc = s.prepare();
    s.bound.number(object->report_ref);
    if (rc != 0 || s.run() != 0) {
        norva_log_error() << name << ": could not delete from referenced object." << norva_log_eol;
        return -1;
    }
    if (insert_referenced_objects(pool, object) != 0) {
        norva_log_error() << name << ": could not insert referenced objects." << norva_log_eol;
        return -1;
    }
    return 0;
}

int sr_qdz_storage_class::insert_referenced_objects(odbc_dbc_class* pool, sr_object_class* object) {
    static const char name[] = "sr_qdz_storage_class::insert_referenced_objects";
    if (object->referenced_objects.is_empty()) {
        norva_log_debug() << name << ": referenced object list is empty." << norva_log_eol;
        return 0;
    }
    int rc = 0;
    sr_for_each<sr_object_class>(object->referenced_objects, [&](sr_object_class* r) {
        if (rc != 0) return;
        sr_statement s(database_, pool);
        s.text = "insert into norva_sr_referenced_object (object_ref, referenced_object_ref ) values( ";
        s.bound.values(s.text, 2);
        rc = s.prepare();
        s.bound.number(object->report_ref);
        s.bound.number(r->report_ref);
        if (rc != 0 || s.run() != 0) {
            norva_log_error() << name << ": could not execute statement." << norva_log_eol;
            rc = -1;
        }
    });
    return rc;
}

// Leaves the object untouched and reports success; rows are read through retrieve_for_study() and
// get_referenced_objects().
int sr_qdz_storage_class::retrieve(sr_object_class*) { return 0; }

// A failed delete or commit rolls everything back, so either all rows of the tree go or none. The
// objects in memory are not changed.
int sr_qdz_storage_class::remove(sr_object_class* object) {
    static const char name[] = "sr_qdz_storage_class::remove";
    if (!object) return -1;
    odbc_transaction_class txn(database_->get_dbc());
    if (txn.status() != 0) {
        norva_log_error() << name << ": could not start a transaction." << norva_log_eol;
        return -1;
    }
    if (remove_tree(txn.pool(), object) != 0 || txn.commit() != 0) {
        txn.rollback();
        return -1;
    }
    return 0;
}

// Walks the referenced_objects list in memory, not the link table, so a caller has to load the
// references first or only the object's own rows go. Referenced objects are removed before the
// object that holds them.
int sr_qdz_storage_class::remove_tree(odbc_dbc_class* pool, sr_object_class* object) {
    static const char name[] = "sr_qdz_storage_class::remove";
    int rc = 0;
    sr_for_each<sr_object_class>(object->referenced_objects, [&](sr_object_class* r) {
        if (rc == 0 && remove_tree(pool, r) != 0) {
            norva_log_error() << name << ": could not delete referenced object." << norva_log_eol;
            rc = -1;
        }
    });
    if (rc != 0) return -1;
    if (do_private_remove(pool, object) != 0) {
        norva_log_error() << name << ": could not delete report with report_ref=" << object->report_ref
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

int sr_qdz_storage_class::do_private_remove(odbc_dbc_class* pool, sr_object_class* object) {
    static const char name[] = "sr_qdz_storage_class::do_private_remove";
    // The steps run in this order: the rows that hang on the report's key go first and the report
    // row last. Each text ends at the equals sign because the marker is added after it.
    static const struct {
        const char* text;
        const char* failure;
    } steps[] = {
        {"delete from norva_sr_map_exam where report_ref=", ": could not delete from map exam."},
        {"delete from norva_sr_referenced_object where object_ref=", ": could not delete from referenced object."},
        {"delete from norva_sr_report where report_ref=", ": could not delete from report."},
    };
    for (const auto& step : steps) {
        sr_statement s(database_, pool);
        s.bound.marker(s.text, step.text);
        int rc = s.prepare();
        s.bound.number(object->report_ref);
        if (rc != 0 || s.run() != 0) {
            norva_log_error() << name << step.failure << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// Table and column names cannot be bound in SQL, so they are joined into the text and must be
// constants of the program. On failure ref keeps its old value.
int sr_qdz_storage_class::generate_new_ref(odbc_dbc_class* pool, const char* table, const char* column,
                                           int32_t* ref) {
    static const char name[] = "sr_qdz_storage_class::generate_new_ref";
    std::lock_guard<std::mutex> hold(g_key_lock);
    // Running on the transaction's pool lets the select see rows inserted earlier in that
    // transaction. With 41 as the largest key, an object and its two references get 42, 43 and 44.
    odbc_stmt_class stmt(pool);
    norva_string_class text = "select max(";
    text += column;
    text += ") from ";
    text += table;
    int32_t value = 0;
    if (stmt.execute(text) != 0 || stmt.bind(1, &value) != 0) {
        stmt.close();
        norva_log_error() << name << ": could not execute statement." << norva_log_eol;
        return -1;
    }
    const int fetched = stmt.fetch();
    stmt.close();
    // A select of max gives one row even for an empty table, so anything but 0 here is a failure.
    if (fetched != 0) {
        norva_log_error() << name << ": could not fetch new ref for " << column << " in " << table << "."
                          << norva_log_eol;
        return -1;
    }
    *ref = value + 1;
    return 0;
}

int sr_qdz_storage_class::generate_object_id(norva_string_class& id) {
    static const char name[] = "sr_qdz_storage_class::generate_object_id";
    // Works through database_ and takes no pool, so it cannot join a transaction; store()
    // therefore calls it before opening one.
    if (dare_generate_uid(database_, id) != 0) {
        norva_log_error() << name << ": could not generate object id." << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": new object id is " << id << norva_log_eol;
    return 0;
}
