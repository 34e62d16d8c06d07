/*
 * Fills and searches the tree of patients, studies, series and images below one top node. The
 * loaders select joined rows by study, series or object ref and build nodes from them from the
 * patient downwards; a patient already in the tree is reused, so several loads can add to one
 * node. Series and images are attached only after their study is in place, since the later set-up
 * finds the study through the parent link. Groups of linked patient ids are kept in a table of
 * their own, independent of the patients loaded.
 */
#include "study/topnode_tree.h"

#include <sql.h>
#include <sqlext.h>

#include <string>

#include "archive/qdz_attribute.h"
#include "archive/qdz_status.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "port/core/clock.h"

namespace {
namespace wk = qdz_well_known;

// Classes joined by a query, from the patient down to the level wanted. The lists are passed
// without a length, so the closing nullptr has to stay.
const char* const patient_study_classes[] = {"patient", "study", nullptr};
const char* const patient_study_series_classes[] = {"patient", "study", "series", nullptr};
const char* const patient_study_series_object_classes[] = {"patient", "study", "series", "object", nullptr};

// Taken from the monotonic clock, so setting the system time does not distort the timing lines.
unsigned long long elapsed_since(uint64_t start_ms) {
    return static_cast<unsigned long long>(port::monotonic_ms() - start_ms);
}

// Captions are an extra: a failure is logged and the study stays in the tree as loaded.
void load_caption_layout(const char* name, study_tree_class& study, norva_database_class* db) {
    const int status = study.load_caption_quadrant_layout(db);
    if (status != 0)
        norva_log_error() << name << ": failed to load caption information, code is " << status << ", ignoring"
                          << norva_log_eol;
}

// Selects the one row of a key over the classes; 0 with the statement on
// it, the store's code, 30503 without a row or 30504 for a failed fetch.
int select_one_row(const char* name, const char* what, norva_database_class* db, const char* const* classes,
                   int32_t key_ref, long key, odbc_stmt_class& stmt, qdz_object_class& row) {
    // The query object carries only the key to select by, while row is bound to the result columns
    // and filled by the fetch. On success the statement is still open; the caller builds its nodes
    // from row and then closes it.
    qdz_object_class query(classes);
    query.set_attribute(key_ref, key);
    const int status = row.execute_and_bind_attribute_classes(stmt, query, classes, nullptr);
    if (status != 0) {
        norva_log_error() << name << ": failed to execute and bind query to load " << what << ", code is " << status
                          << norva_log_eol;
        return status;
    }
    const int fetched = stmt.fetch();
    if (fetched == 0) return 0;
    // A key that matches no row and a fetch that breaks down get different codes, so a caller can
    // tell a missing record from a database problem.
    return fetched == SQL_NO_DATA ? QDZ_NOT_FOUND : QDZ_DATABASE_FAILURE;
}
}  // namespace

// The order text is handed to each patient when a study is added; null becomes an empty text.
topnode_tree_class::topnode_tree_class(const char* study_order)
    : study_order_(study_order ? study_order : ""), links_(new patient_link_table) {}

int topnode_tree_class::get_first_patient(patient_tree_ref& out) {
    base_tree_ref child;
    int status = get_first_child(child);
    return typed_child(status, child, out);
}

int topnode_tree_class::get_previous_patient(const patient_tree_ref& current, patient_tree_ref& out) {
    base_tree_ref child;
    int status = get_previous_child(current, child);
    return typed_child(status, child, out);
}

int topnode_tree_class::get_next_patient(const patient_tree_ref& current, patient_tree_ref& out) {
    base_tree_ref child;
    int status = get_next_child(current, child);
    return typed_child(status, child, out);
}

// The reference works both ways: if an equal patient is already in the tree, it is pointed at that
// node and the caller's own node is not added. Whatever comes next, such as adding a study, must
// go through the reference as it stands after the call.
int topnode_tree_class::add_patient(patient_tree_ref& patient) {
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        patient_tree_class* existing = patient_at(i);
        if (existing && existing->patient_equality(patient.get()) == 1) {
            patient = existing;
            return 0;
        }
    }
    return add_child_to_tail(patient);
}

// Returns the first group that holds the id. The group still belongs to the table, so the pointer
// is not for the caller to keep beyond it.
patient_link_group* topnode_tree_class::group_holding(const norva_string_class& patient_id) const {
    for (const norva_ref_ptr<patient_link_group>& group : links_->groups)
        for (const norva_string_class& id : group->patient_ids)
            if (id == patient_id) return group.get();
    return nullptr;
}

// A negative number means that the patient has no group, which is not an error. An id is entered
// once per group, but nothing stops it from being in several groups.
int topnode_tree_class::add_patient_link(int32_t group_number, const char* patient_id) {
    if (group_number < 0) return 0;
    const norva_string_class id(patient_id);
    for (const norva_ref_ptr<patient_link_group>& group : links_->groups) {
        if (group->group_number != group_number) continue;
        for (const norva_string_class& held : group->patient_ids)
            if (held == id) return 0;
        group->patient_ids.push_back(id);
        return 0;
    }
    norva_ref_ptr<patient_link_group> group(new patient_link_group);
    group->group_number = group_number;
    group->patient_ids.push_back(id);
    links_->groups.push_back(group);
    return 0;
}

// Two ids are linked if they are equal or share one group; links do not chain. With A and B in
// group 3 and B and C in group 5, A is linked to B and B to C, but A is not linked to C.
int topnode_tree_class::are_patients_linked(const char* patient_id_1, const char* patient_id_2) {
    const norva_string_class a(patient_id_1), b(patient_id_2);
    if (a == b) return 1;
    for (const norva_ref_ptr<patient_link_group>& group : links_->groups) {
        bool has_a = false, has_b = false;
        for (const norva_string_class& id : group->patient_ids) {
            has_a = has_a || id == a;
            has_b = has_b || id == b;
        }
        if (has_a && has_b) return 1;
    }
    return 0;
}

// The ids are appended to out and include the one asked for. An id in no group adds nothing, not
// even itself. Only the first group holding the id is read.
int topnode_tree_class::gather_linked_patient_ids(const char* patient_id, std::vector<norva_string_class>& out) {
    if (patient_link_group* group = group_holding(norva_string_class(patient_id)))
        out.insert(out.end(), group->patient_ids.begin(), group->patient_ids.end());
    return 0;
}

// Positions count from 0. A position without a patient leaves out as it was.
int topnode_tree_class::get_patient_by_position(int32_t position, patient_tree_ref& out) {
    if (!patient_at(position)) {
        norva_log_info() << "topnode_tree_class::get_patient_by_position" << ": failed to find patient position "
                         << position << norva_log_eol;
        return -1;
    }
    out = patient_at(position);
    return 0;
}

// The return value and found say different things: -1 means that there are no patients at all,
// while 0 with found at 0 means that none of them has the study. Callers therefore test both. The
// search ends at the first patient whose find succeeds.
int topnode_tree_class::find_patient_and_study(const char* name, int& found, patient_tree_ref& patient,
                                               study_tree_ref& study,
                                               const std::function<int(patient_tree_class&, study_tree_ref&)>& find) {
    found = 0;
    if (get_number_of_children() == 0) {
        norva_log_debug() << name << ": could not get first patient" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < get_number_of_children() && !found; ++i) {
        if (patient_at(i) && find(*patient_at(i), study) == 0) {
            patient = patient_at(i);
            found = 1;
        }
    }
    return 0;
}

int topnode_tree_class::get_patient_and_study_by_study_ref(long study_ref, int& found, patient_tree_ref& patient,
                                                           study_tree_ref& study) {
    return find_patient_and_study("topnode_tree_class::get_patient_and_study_by_study_ref", found, patient, study,
                                  [study_ref](patient_tree_class& p, study_tree_ref& out) {
                                      return p.get_study_by_ref(out, study_ref);
                                  });
}

int topnode_tree_class::get_patient_and_study_by_study_uid(const char* study_uid, int& found,
                                                           patient_tree_ref& patient, study_tree_ref& study) {
    return find_patient_and_study("topnode_tree_class::get_patient_and_study_by_study_uid", found, patient, study,
                                  [study_uid](patient_tree_class& p, study_tree_ref& out) {
                                      return p.get_study_by_uid(out, study_uid);
                                  });
}

int topnode_tree_class::get_patient_and_study_and_series_by_series_ref(long series_ref, int& found,
                                                                       patient_tree_ref& patient,
                                                                       study_tree_ref& study, series_tree_ref& series) {
    static const char name[] = "topnode_tree_class::get_patient_and_study_and_series_by_series_ref";
    found = 0;
    if (get_number_of_children() == 0) {
        norva_log_error() << name << ": could not get first patient" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < get_number_of_children() && !found; ++i) {
        if (!patient_at(i)) continue;
        // Here the patient reports a miss through found and a real failure through its return
        // value, so a nonzero code ends the whole search, unlike in find_patient_and_study, where
        // it just leads on to the next patient.
        if (patient_at(i)->get_study_and_series_by_series_ref(study, series, series_ref, found) != 0) {
            norva_log_error() << name << ": could not get study and series by series ref" << norva_log_eol;
            return -1;
        }
        if (found) patient = patient_at(i);
    }
    return 0;
}

// One joined row supplies both nodes. The patient goes in first because add_patient may exchange
// it for the node already in the tree, and the study has to hang below that one. So two rows with
// studies of the same patient end up under one patient node.
void topnode_tree_class::add_patient_and_study(qdz_object_class& row, study_tree_ref& study) {
    patient_tree_ref patient(new patient_tree_class(row));
    add_patient(patient);
    study = new study_tree_class(row);
    patient->add_study(study_order_.c_str(), study);
}

// Takes the patients out one by one in the order find gives them, then puts them all back at the
// tail. The find callback searches the shrinking tree, so a patient with several listed studies is
// taken once and later lookups miss it. The held references keep the nodes alive while they are
// outside the tree.
void topnode_tree_class::reorder_patients(const char* name, size_t count,
                                          const std::function<bool(size_t, patient_tree_ref&)>& find) {
    std::vector<patient_tree_ref> held;
    for (size_t i = 0; i < count; ++i) {
        patient_tree_ref patient;
        if (!find(i, patient)) continue;
        remove_patient(patient);
        held.push_back(patient);
    }
    // A patient that no lookup reached is still in the tree here. It is logged and keeps its place
    // ahead of those put back.
    if (get_number_of_children() > 0)
        norva_log_error() << name << ":internal logic error (popped all patients, yet patients still remain in topnode)"
                          << norva_log_eol;
    for (const patient_tree_ref& patient : held) add_patient_to_tail(patient);
}

int topnode_tree_class::retrieve_patient_and_study_from_multiple_study_refs(norva_database_class* db,
                                                                           const std::vector<long>& study_refs) {
    static const char name[] = "topnode_tree_class::retrieve_patient_and_study_from_multiple_study_refs";
    // "study_ref in ()" is no statement: nothing asked, nothing read.
    if (study_refs.empty()) return 0;
    uint64_t start = port::monotonic_ms();
    // The refs are integers written by the station itself, so the condition
    // text carries nothing from outside but digits.
    norva_string_class condition("study_ref in (");
    // Refs 4, 7 and 9 give "study_ref in (4,7,9)"; the comma goes before each ref except the
    // first.
    for (size_t i = 0; i < study_refs.size(); ++i) {
        if (i) condition += ",";
        condition += static_cast<int32_t>(study_refs[i]);
    }
    condition += ")";
    qdz_object_class query(patient_study_classes), row;
    odbc_stmt_class stmt(db->get_dbc());
    int status = row.execute_and_bind_attribute_classes(stmt, query, patient_study_classes, condition.c_str());
    if (status != 0) {
        norva_log_error() << name << ": failed to execute and bind query to load study, code is " << status
                          << norva_log_eol;
        return status;
    }
    study_timing_stream() << name << ":(patient_study_object_joined_execute_and_bind_of_"
                          << static_cast<int32_t>(study_refs.size()) << "_studies): TIME " << elapsed_since(start)
                          << norva_log_eol;
    start = port::monotonic_ms();
    std::vector<study_tree_ref> studies;
    // The same row object is filled again by each fetch, so the nodes for one row are built before
    // the next is read. The studies are also listed aside for the caption pass.
    while ((status = stmt.fetch()) == 0) {
        row.dump();
        study_tree_ref study;
        add_patient_and_study(row, study);
        studies.push_back(study);
    }
    stmt.close();
    // The loop ends on any nonzero fetch, and only SQL_NO_DATA means that the rows were read to
    // the end. After another code the nodes added so far remain in the tree.
    if (status != SQL_NO_DATA) return QDZ_DATABASE_FAILURE;
    study_timing_stream() << name << ":(fetch_&_dynamic_allocation/adding_of_patients/studies): TIME "
                          << elapsed_since(start) << norva_log_eol;
    // Rows come back in no promised order, so the patients are put in the order of the refs asked
    // for. A ref that returned no row is not found and is passed over.
    reorder_patients(name, study_refs.size(), [&](size_t i, patient_tree_ref& patient) {
        int found = 0;
        study_tree_ref study;
        return get_patient_and_study_by_study_ref(study_refs[i], found, patient, study) == 0 && found;
    });
    start = port::monotonic_ms();
    // Done only after the statement above is closed, since loading captions uses the same database
    // connection.
    for (const study_tree_ref& study : studies) load_caption_layout(name, *study, db);
    study_timing_stream() << name << ":(study->load_caption_quadrant_layout_for_" << static_cast<int32_t>(studies.size())
                          << "_studies) TIME " << elapsed_since(start) << norva_log_eol;
    return 0;
}

// Adds to whatever the tree already holds. On a missing row or a database error the code from
// select_one_row is returned and neither the tree nor out has been changed.
int topnode_tree_class::retrieve_patient_and_study_for_study_ref(norva_database_class* db, study_tree_ref& out,
                                                                 long study_ref) {
    static const char name[] = "topnode_tree_class::retrieve_patient_and_study_for_study_ref";
    odbc_stmt_class stmt(db->get_dbc());
    qdz_object_class row;
    const int status =
        select_one_row(name, "study", db, patient_study_classes, wk::study.study_ref, study_ref, stmt, row);
    if (status != 0) return status;
    add_patient_and_study(row, out);
    stmt.close();
    load_caption_layout(name, *out, db);
    return 0;
}

// The upward half of loading a series: patient, study and the series node itself, without its
// images. The images follow in retrieve_all_for_series_ref.
int topnode_tree_class::retrieve_patient_and_study_and_series_for_series_ref(norva_database_class* db,
                                                                             series_tree_ref& out, long series_ref) {
    static const char name[] = "topnode_tree_class::retrieve_patient_and_study_and_series_for_series_ref";
    odbc_stmt_class stmt(db->get_dbc());
    qdz_object_class row;
    const int status = select_one_row(name, "series", db, patient_study_series_classes, wk::series.series_ref,
                                      series_ref, stmt, row);
    if (status != 0) return status;
    study_tree_ref study;
    add_patient_and_study(row, study);
    out = new series_tree_class(row);
    stmt.close();
    study->add_series(out);
    return 0;
}

// Last step shared by the series and the image loader. The series must already hang below its
// study, because the study is reached through the parent link. The study is marked as having its
// series only when the set-up has worked. setup_failure is the caller's own wording for the log.
int topnode_tree_class::set_up_read_series(const char* name, norva_database_class* db, const series_tree_ref& series,
                                           const char* setup_failure, study_tree_ref& study) {
    if (series->setup_images_and_series_for_series(db) != 0) {
        norva_log_error() << name << setup_failure << norva_log_eol;
        return -1;
    }
    if (get_study_parent(series, study) != 0) {
        norva_log_error() << name << ": could not get study parent" << norva_log_eol;
        return -1;
    }
    study->set_series_retrieved(1);
    return 0;
}

// Runs in a fixed order: the path up to the patient, the images below the series, the set-up of
// both, and only then the fetch state and the captions. A failure on the way returns -1; nodes
// already added are not taken out here.
int topnode_tree_class::retrieve_all_for_series_ref(norva_database_class* db, long series_ref) {
    static const char name[] = "topnode_tree_class::retrieve_all_for_series_ref";
    series_tree_ref series;
    if (retrieve_patient_and_study_and_series_for_series_ref(db, series, series_ref) != 0) {
        norva_log_error() << name << ": could not retrieve up" << norva_log_eol;
        return -1;
    }
    if (series->retrieve_images_from_series_ref(db, static_cast<int32_t>(series_ref)) != 0) {
        norva_log_error() << name << ": could not retrieve down" << norva_log_eol;
        return -1;
    }
    study_tree_ref study;
    if (set_up_read_series(name, db, series, ": could not setup", study) != 0) return -1;
    study->set_fetch_state(1);
    load_caption_layout(name, *study, db);
    return 0;
}

int topnode_tree_class::retrieve_patient_and_study_and_series_and_image_from_image_ref(norva_database_class* db,
                                                                                       series_tree_ref& out,
                                                                                       long object_ref) {
    static const char name[] = "topnode_tree_class::retrieve_patient_and_study_and_series_and_image_from_image_ref";
    odbc_stmt_class stmt(db->get_dbc());
    qdz_object_class row;
    const int status = select_one_row(name, "image", db, patient_study_series_object_classes, wk::object.object_ref,
                                      object_ref, stmt, row);
    if (status != 0) return status;
    row.dump();
    // The nodes are built from row while the statement that filled it is still open; it is closed
    // afterwards whether or not that worked, and the result is returned last.
    const int built = retrieve_patient_and_study_and_series_and_image_from_image_object(out, row);
    stmt.close();
    return built;
}

// Takes a row that has already been fetched, so it needs no database. A null out gets a new series
// made from the row; a series passed in is used as it is, which lets a caller add further images
// to the same one.
int topnode_tree_class::retrieve_patient_and_study_and_series_and_image_from_image_object(series_tree_ref& out,
                                                                                          qdz_object_class& row) {
    static const char name[] = "topnode_tree_class::retrieve_patient_and_study_and_series_and_image_from_image_object";
    study_tree_ref study;
    add_patient_and_study(row, study);
    if (!out) out = new series_tree_class(row);
    if (study->add_image_to_tree(row, out) != 0) {
        norva_log_error() << name << ": could not add image to study tree "
                          << row.get_string_attribute(wk::study.accession_number) << norva_log_eol;
        return -1;
    }
    return 0;
}

// Loads a single image with its series, study and patient. Unlike retrieve_all_for_series_ref, it
// neither sets the fetch state nor loads captions, and it does not read the other images of the
// series.
int topnode_tree_class::retrieve_all_for_image_ref(norva_database_class* db, long object_ref) {
    static const char name[] = "topnode_tree_class::retrieve_all_for_image_ref";
    series_tree_ref series;
    if (retrieve_patient_and_study_and_series_and_image_from_image_ref(db, series, object_ref) != 0) {
        norva_log_error() << name << ": could not retrieve up" << norva_log_eol;
        return -1;
    }
    study_tree_ref study;
    return set_up_read_series(name, db, series, ": could not setup images and series for affected series", study);
}

// Refreshes the results of one study from the database and hands that study out. A study that is
// not in the tree is no error: the return is 0 and out stays empty, so the caller has to look at
// out as well.
int topnode_tree_class::update_study_status(norva_database_class* db, long study_ref, study_tree_ref& out) {
    static const char name[] = "topnode_tree_class::update_study_status";
    // Cleared first, so that a study from an earlier call is not mistaken for the result.
    out.release();
    if (get_number_of_children() == 0) {
        norva_log_error() << name << ": could not get first patient" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        patient_tree_class* patient = patient_at(i);
        if (!patient) continue;
        // A patient without studies ends the search with -1, even if a later patient holds the
        // study asked for.
        if (patient->get_number_of_children() == 0) {
            norva_log_error() << name << ": could not get first study" << norva_log_eol;
            return -1;
        }
        for (int32_t s = 0; s < patient->get_number_of_children(); ++s) {
            study_tree_ref study = tree_cast<study_tree_class>(base_tree_ref(patient->child_at(s)));
            if (!study || study->get_study_ref() != study_ref) continue;
            // out is set only after the update has worked; on failure it stays empty along with
            // the -1.
            if (study->update_results(db) != 0) {
                norva_log_error() << name << ": could not update study results" << norva_log_eol;
                return -1;
            }
            out = study;
            return 0;
        }
    }
    return 0;
}
