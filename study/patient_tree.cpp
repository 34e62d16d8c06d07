/*
 * Keeps one patient's studies as an ordered list of child nodes, built either from a database row
 * or from the records of a DICOM directory. Studies that go through add_study are checked for
 * duplicates, placed by date and time, and then marked as in or out of the most recent stay, which
 * depends on that order and on the date arithmetic at the top. The remaining methods search or
 * walk the children, compare two patients, or count the patient's studies in the database, keeping
 * that count in the node. Most return 0 or -1, and several return 0 with an empty result when
 * nothing matched, so callers have to look at the output as well.
 */
#include "study/patient_tree.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_dialect.h"
#include "study/dicomdir_records.h"
#include "study/topnode_tree.h"

namespace {
namespace wk = qdz_well_known;
// The attribute classes a patient node loads, ended by a null.
const char* const patient_classes[] = {"patient", nullptr};
// Indexed from 0 for January. February's leap day is added by get_date_difference.
const int32_t days_in_month[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// n decimal digits from text; -1 when one is not a digit.
int32_t digits(const char* text, int n) {
    int32_t value = 0;
    for (int i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Takes the full year, not the offset from 1900 that the date conversion yields. 2000 is a leap
// year, 1900 is not.
bool leap_year(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
}  // namespace

// Gives values in the style of the C struct tm: the year counted from 1900 and the month from 0,
// the day from 1. "20240315" becomes year 124, month 2, day 15. Characters after the eighth are
// ignored, and on failure the outputs are left as they were.
int convert_dicom_date_to_dmy(const char* text, int32_t& day, int32_t& month, int32_t& year) {
    static const char name[] = "convert_dicom_date_to_dmy";
    if (!text || std::strlen(text) < 8) {
        norva_log_info() << name << ": incorrect date size" << norva_log_eol;
        return -1;
    }
    // A part with a non-digit comes back as -1, which the range checks below refuse, so no
    // separate test for digits is needed.
    const int32_t y = digits(text, 4), m = digits(text + 4, 2), d = digits(text + 6, 2);
    if (y < 1900) {
        norva_log_debug() << name << "Incorrect year specified in DICOM date." << norva_log_eol;
        return -1;
    }
    if (m < 1 || m > 12) {
        norva_log_error() << name << "Incorrect month specified in DICOM date." << norva_log_eol;
        return -1;
    }
    if (d < 1 || d > 31) {
        norva_log_error() << name << "Incorrect day specified in DICOM date." << norva_log_eol;
        return -1;
    }
    year = y - 1900;
    month = m - 1;
    day = d;
    return 0;
}

// Subtracts as on paper, borrowing a month for the days and then a year for the months. The later
// date has to come first. "20240305" against "20240228" borrows February 2024: 5 + 29 - 28 gives 0
// years, 0 months, 6 days.
int get_date_difference(const char* most_recent, const char* older, int32_t& years, int32_t& months,
                        int32_t& days) {
    static const char name[] = "get_date_difference";
    int32_t d1, m1, y1, d2, m2, y2;
    if (convert_dicom_date_to_dmy(most_recent, d1, m1, y1) != 0) {
        norva_log_debug() << name << ": could not convert most_recent date to dmy" << norva_log_eol;
        return -1;
    }
    if (convert_dicom_date_to_dmy(older, d2, m2, y2) != 0) {
        norva_log_debug() << name << ": could not convert older date to dmy" << norva_log_eol;
        return -1;
    }
    // The days borrow before the months are compared, because the borrow can push the month below
    // the older one. For "20240310" against "20230315", March drops to February, which then
    // borrows a year: 0 years, 11 months, 24 days.
    if (d1 < d2) {
        // January borrows from December of the year before, so "20240102" against "20231230" comes
        // to 2 + 31 - 30, that is 3 days.
        if (m1 == 0) {
            m1 = 11;
            --y1;
        } else {
            --m1;
        }
        d1 += days_in_month[m1] + ((m1 == 1 && leap_year(y1 + 1900)) ? 1 : 0);
    }
    if (m1 < m2) {
        --y1;
        m1 += 12;
    }
    years = y1 - y2;
    months = m1 - m2;
    days = d1 - d2;
    return 0;
}

patient_tree_class::patient_tree_class() = default;

patient_tree_class::patient_tree_class(qdz_object_class& row) { copy_object_attribute_classes(row, patient_classes); }

// Builds the patient and, through the study constructor, everything below it. A constructor has no
// result to return, so a wrong record type or a failed load shows only in the log and in a node
// without studies.
patient_tree_class::patient_tree_class(dtk_directory_record_class& record, const char* drive_root, int32_t ae_ref) {
    static const char name[] = "patient_tree_class::patient_tree_class: ";
    if (!study_record_has_type(name, record, "PATIENT",
                               " Only PATIENT record types should be provided to the patient tree constructor.  "
                               "Cannot build tree."))
        return;
    if (load_attribute_classes(record, patient_classes) != 0) {
        norva_log_error() << name
                          << "Error detected while attempting to load patient tree class with patient info from "
                             "patient directory record object."
                          << norva_log_eol;
        return;
    }
    dtk_directory_record_class child;
    // The helper moves child on to the next STUDY record at each turn, and the study is built from
    // it before the next move.
    while (study_next_child_record(name, record, child, "STUDY",
                                   " Only STUDY record types should be provided to the study tree constructor.  "
                                   "Cannot build tree.")) {
        study_tree_ref study(new study_tree_class(child, drive_root, ae_ref));
        study->dump();
        // Each study goes in front of the one before, so the list ends up in reverse record order.
        // add_study, with its duplicate check and placing by date, is not involved.
        add_study_to_head(study);
    }
}

const char* patient_tree_class::get_patient_birth_date() { return get_string_attribute(wk::patient.patient_birth_date); }
const char* patient_tree_class::get_patient_sex() { return get_string_attribute(wk::patient.patient_sex); }
const char* patient_tree_class::get_patient_name() { return get_string_attribute(wk::patient.patient_name); }
const char* patient_tree_class::get_patient_id() { return get_string_attribute(wk::patient.patient_id); }
const char* patient_tree_class::get_patient_uid() { return get_string_attribute(wk::patient.patient_uid); }
const char* patient_tree_class::get_patient_other_patient_ids() {
    return get_string_attribute(wk::patient.other_patient_ids);
}
const char* patient_tree_class::get_patient_location() {
    return get_string_attribute(wk::patient.current_patient_location);
}

// Marks the node as changed even when the date equals the present one.
int patient_tree_class::set_patient_birth_date(const char* date) {
    set_attribute(wk::patient.patient_birth_date, date);
    changed = 1;
    return 0;
}

// The character set is read from the first study's attributes, not the patient's, so a patient
// without studies gives null.
const char* patient_tree_class::get_specific_character_set() {
    study_tree_class* first = study_at(0);
    return first ? first->get_string_attribute(wk::study.specific_character_set) : nullptr;
}

int patient_tree_class::get_first_study(study_tree_ref& out) {
    if (!study_at(0)) return -1;
    out = study_at(0);
    return 0;
}

int patient_tree_class::get_last_study(study_tree_ref& out) {
    // Without children the index is -1, so this relies on study_at answering null for it.
    if (!study_at(get_number_of_children() - 1)) return -1;
    out = study_at(get_number_of_children() - 1);
    return 0;
}

// The base class finds the sibling as a plain tree node; typed_child turns that and its status
// into a study reference.
int patient_tree_class::get_next_study(const study_tree_ref& current, study_tree_ref& out) {
    base_tree_ref child;
    return typed_child(get_next_child(current, child), child, out);
}

int patient_tree_class::get_previous_study(const study_tree_ref& current, study_tree_ref& out) {
    base_tree_ref child;
    return typed_child(get_previous_child(current, child), child, out);
}

// The study parameter works both ways: when the patient already has this study, it is replaced by
// the node in the tree and the one passed in is not added. Callers should go on with the reference
// they get back. Order "L" means newest first, anything else oldest first.
int patient_tree_class::add_study(const char* order, study_tree_ref& study) {
    static const char name[] = "patient_tree_class::add_study";
    if (!study) {
        norva_log_error() << name << ": study not initialized" << norva_log_eol;
        return -1;
    }
    // The first study needs no placing. This path leaves study_order and the stay flags alone;
    // both are dealt with from the second study on.
    if (get_number_of_children() == 0) return add_study_to_head(study);
    study_tree_ref found;
    const long ref = study->get_study_ref();
    // A reference of 1 or more identifies the study; below that it has no usable reference and the
    // uid decides. A miss is the normal case here, although the search logs it.
    if ((ref >= 1 && get_study_by_ref(found, ref) == 0) ||
        (ref < 1 && get_study_by_uid(found, study->get_study_uid()) == 0)) {
        study = found;
        return 0;
    }
    const long d = study->get_study_date_number(), t = study->get_study_time_number();
    norva_log_debug() << name << ": added date number " << static_cast<int32_t>(d) << norva_log_eol;
    norva_log_debug() << name << ": added time number " << static_cast<int32_t>(t) << norva_log_eol;
    const bool newest_first = norva_string_class(order) == "L";
    const int32_t count = get_number_of_children();
    int placed = 0;
    for (int32_t k = 0; k < count && !placed; ++k) {
        // Both orders walk from the newest study to the oldest: with three children, 0, 1, 2 for
        // newest first and 2, 1, 0 otherwise. The first strictly older study met is then the
        // neighbour to stand next to.
        const int32_t i = newest_first ? k : count - 1 - k;
        study_tree_ref existing(study_at(i));
        if (!existing) {
            norva_log_debug() << name << ": Can't get first study" << norva_log_eol;
            return -1;
        }
        const long date = existing->get_study_date_number(), time = existing->get_study_time_number();
        norva_log_debug() << name << ": list date number " << static_cast<int32_t>(date) << norva_log_eol;
        norva_log_debug() << name << ": list time number " << static_cast<int32_t>(time) << norva_log_eol;
        // A study with the same date and time is passed over, so with newest first the added one
        // lands behind its equals, and with oldest first in front of them.
        if (date < d || (date == d && time < t)) {
            if (newest_first)
                insert_child(study, existing);
            else
                append_child(study, existing);
            placed = 1;
        }
    }
    // No study is older than the new one, so it belongs at the old end of the list: the tail for
    // newest first, the head otherwise.
    if (!placed) {
        if (newest_first)
            add_study_to_tail(study);
        else
            add_study_to_head(study);
    }
    study_order = order;
    // Recomputed after each placing because a new study can close a gap: studies on the 1st and
    // 7th are 6 days apart, but one on the 4th leaves two gaps of 3. A failure is only logged,
    // since the study is already in the tree.
    if (determine_studies_in_most_recent_stay() != 0)
        norva_log_error() << name << ": could not determine studies in most recent stay" << norva_log_eol;
    return 0;
}

int patient_tree_class::get_study_by_ref(study_tree_ref& out, long study_ref) {
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        if (study_at(i) && study_at(i)->get_study_ref() == study_ref) {
            out = study_at(i);
            return 0;
        }
    }
    norva_log_info() << "patient_tree_class::get_study_by_ref" << ": failed to find study ref "
                     << static_cast<int32_t>(study_ref) << norva_log_eol;
    return -1;
}

int patient_tree_class::get_study_by_uid(study_tree_ref& out, const char* uid) {
    const norva_string_class wanted(uid);
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        if (study_at(i) && wanted == study_at(i)->get_study_uid()) {
            out = study_at(i);
            return 0;
        }
    }
    norva_log_info() << "patient_tree_class::get_study_by_uid" << ": failed to find study uid \"" << wanted << "\""
                     << norva_log_eol;
    return -1;
}

// Positions count from 0 in the present order of the list, so they can shift when a study is
// added.
int patient_tree_class::get_study_by_position(study_tree_ref& out, int32_t position) {
    if (!study_at(position)) {
        norva_log_info() << "patient_tree_class::get_study_by_position" << ": failed to find study position "
                         << position << norva_log_eol;
        return -1;
    }
    out = study_at(position);
    return 0;
}

// A series that is not there is no error: the result is 0 with found 0. On -1, for a patient
// without studies, found is not written.
int patient_tree_class::get_study_and_series_by_series_ref(study_tree_ref& study, series_tree_ref& series,
                                                           long series_ref, int& found) {
    static const char name[] = "patient_tree_class::get_study_and_series_by_series_ref";
    if (get_number_of_children() == 0) {
        norva_log_error() << name << ": could not get first study" << norva_log_eol;
        return -1;
    }
    found = 0;
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        series_tree_ref s;
        if (study_at(i) && study_at(i)->get_series_by_ref(s, series_ref) == 0) {
            study = study_at(i);
            series = s;
            found = 1;
            return 0;
        }
    }
    return 0;
}

// Returns 1 for the same patient, 0 otherwise. Equal uids settle it, but differing or empty ones
// do not: the patient ids are compared next, and finally the top node is asked whether the two ids
// are linked.
int patient_tree_class::patient_equality(patient_tree_class* other) {
    static const char name[] = "patient_tree_class::patient_equality";
    if (!other) {
        norva_log_error() << name << ": SERIOUS comparing a null patient!" << norva_log_eol;
        return 0;
    }
    const std::string uid_1 = get_patient_uid(), uid_2 = other->get_patient_uid();
    if (!uid_1.empty() && !uid_2.empty()) {
        norva_log_debug() << name << ": using uid comparison patient_uid#1" << uid_1.c_str() << " patient_uid #2"
                          << uid_2.c_str() << norva_log_eol;
        if (uid_1 == uid_2) return 1;
    }
    const norva_string_class id_1(get_patient_id()), id_2(other->get_patient_id());
    // An empty id matches nothing, not even another empty one, so patients without ids are not
    // merged by accident.
    if (id_1.length() == 0 || id_2.length() == 0) return 0;
    if (id_1 == id_2) return 1;
    // The links are held by the top node, so this step needs this patient to hang under one; the
    // other patient's parent is not looked at.
    topnode_tree_class* top = dynamic_cast<topnode_tree_class*>(parent());
    if (!top) {
        norva_log_error() << name << ": Could not get topnode parent" << norva_log_eol;
        return 0;
    }
    return top->are_patients_linked(id_1.c_str(), id_2.c_str());
}

// A status category of 1 or less counts as not dictated, and the first such study ends the search.
int patient_tree_class::check_for_nondictated_studies(int& any_not_dictated) {
    static const char name[] = "patient_tree_class::check_for_nondictated_studies";
    any_not_dictated = 0;
    if (get_number_of_children() == 0) {
        norva_log_error() << name << ": could not get first study" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        if (study_at(i) && study_at(i)->get_status_category() <= 1) {
            any_not_dictated = 1;
            return 0;
        }
    }
    norva_log_debug() << name << ": any_not_dictated is " << any_not_dictated << norva_log_eol;
    return 0;
}

int patient_tree_class::retrieve_empty_study(study_tree_ref& out) {
    static const char name[] = "patient_tree_class::retrieve_empty_study";
    // Released first so that the caller can tell the outcomes apart: a search that finds nothing
    // also returns 0, with out left null.
    out.release();
    if (get_number_of_children() == 0) {
        norva_log_error() << name << ": could not get first study" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        if (study_at(i) && study_at(i)->get_series_retrieved() == 0) {
            out = study_at(i);
            norva_log_debug() << name << ": found empty study.  Returning NORVA_NO_ERROR." << norva_log_eol;
            return 0;
        }
    }
    norva_log_debug() << name << ": no empty studies found.  Returning NORVA_NO_ERROR." << norva_log_eol;
    return 0;
}

int patient_tree_class::get_number_of_studies_for_patient(norva_database_class* db, int32_t& count) {
    static const char name[] = "patient_tree_class::get_number_of_studies_for_patient";
    // -1 means not counted yet. Once a query succeeds the number is kept, zero included, and later
    // calls do not reach the database, so studies added there afterwards are not seen by this
    // node. A failed query leaves -1 and the next call tries again.
    if (number_of_studies != -1) {
        count = number_of_studies;
        return 0;
    }
    // The archive keeps the identifier on the patient row.
    norva_string_class text(
        "select count(*) from dare_study, patient where dare_study.patient_ref = patient.patient_ref and "
        "patient.patient_id = ");
    qeb_append_bind_marker(db, text, 1);
    // ODBC reads a bound parameter through its address when the statement executes, so id and
    // length have to outlive execute_prepared. The buffer size is length + 1 for the terminating
    // null; the length itself excludes it.
    const norva_string_class id(get_patient_id());
    odbc_len length = static_cast<odbc_len>(id.length());
    odbc_stmt_class stmt(db->get_dbc());
    int status = stmt.prepare(text);
    if (status == 0)
        status = stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_CHAR, const_cast<char*>(id.c_str()), length + 1, &length,
                               SQL_VARCHAR);
    if (status == 0) status = stmt.execute_prepared();
    if (status != 0) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        stmt.close();
        return -1;
    }
    int value = 0;
    if (stmt.bind(1, &value) != 0) {
        norva_log_error() << name << ": could not bind statement" << norva_log_eol;
        stmt.close();
        return -1;
    }
    if (stmt.fetch() != 0) {
        norva_log_error() << name << ": fetch failed to return number of studies for patient" << norva_log_eol;
        stmt.close();
        return -1;
    }
    if (stmt.close() != 0) {
        norva_log_error() << name << ": close failed during sql statement" << norva_log_eol;
        return -1;
    }
    if (value == 0) norva_log_audit() << name << ": 0 studies for patient??? " << norva_log_eol;
    number_of_studies = value;
    count = value;
    return 0;
}

int patient_tree_class::gather_all_studies(std::vector<study_tree_ref>& out) {
    if (get_number_of_children() == 0) {
        norva_log_error() << "patient_tree_class::gather_all_studies" << ": could not get first study"
                          << norva_log_eol;
        return -1;
    }
    // Appends without clearing, so one vector can collect the studies of several patients.
    for (int32_t i = 0; i < get_number_of_children(); ++i)
        if (study_at(i)) out.push_back(study_tree_ref(study_at(i)));
    return 0;
}

// Walks from the newest study back and compares each with its next newer neighbour, not with the
// newest of all, so a stay can span any length as long as no gap reaches 4 days. Dates of the
// 10th, 8th, 5th and 1st give gaps of 2, 3 and 4: the first three are in, the last is out.
int patient_tree_class::determine_studies_in_most_recent_stay() {
    static const char name[] = "patient_tree_class::determine_studies_in_most_recent_stay";
    // Any order but newest first would pass the dates the wrong way round, so the flags are then
    // left as they are and the result is still 0.
    if (study_order != "L") {
        norva_log_info() << name << ": study ordering should be from left to right!" << norva_log_eol;
        return 0;
    }
    if (get_number_of_children() == 0) {
        norva_log_error() << name << ": could not get next study" << norva_log_eol;
        return -1;
    }
    if (get_number_of_children() == 1) {
        norva_log_debug() << name << ": does not have more than 1 study yet" << norva_log_eol;
        return 0;
    }
    study_at(0)->set_in_most_recent_stay(1);
    bool outside = false;
    for (int32_t i = 1; i < get_number_of_children(); ++i) {
        int32_t years = 0, months = 0, days = 0;
        if (get_date_difference(study_at(i - 1)->get_study_date(), study_at(i)->get_study_date(), years, months,
                                days) != 0) {
            norva_log_error() << name << ": could not get date difference" << norva_log_eol;
            return -1;
        }
        // Months and years are tested too because days is only the remainder: a gap of exactly one
        // month has days 0. Once set, outside stays set, so older studies lying close together do
        // not count as in the stay again.
        if (years >= 1 || months >= 1 || days >= 4) outside = true;
        study_at(i)->set_in_most_recent_stay(outside ? 0 : 1);
    }
    for (int32_t i = 0; i < get_number_of_children(); ++i)
        norva_log_debug() << name << ": study date " << study_at(i)->get_study_date()
                          << (study_at(i)->get_in_most_recent_stay() ? " part of most recent stay"
                                                                     : " not part of most recent stay")
                          << norva_log_eol;
    return 0;
}

// The study is handed on as a plain tree reference, and the shared helper looks up its parent as a
// patient node.
int get_patient_parent(const study_tree_ref& node, patient_tree_ref& out) {
    return get_typed_parent<patient_tree_class>("get_patient_parent", base_tree_ref(node), out);
}
