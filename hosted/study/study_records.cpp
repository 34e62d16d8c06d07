/*
 * Reads studies joined with their patients through prepared statements with one bound parameter,
 * and turns stored dates and names into the text shown. Both readers complete the same select with
 * their own condition and leave the rows to one fetch loop, so the column order is shared by all
 * three. A patient's rows arrive in whatever order the database gives them; newest_first then
 * sorts the collected list and drops repeats. The image count is filled by the read of a single
 * study, which runs a second statement for it.
 */
#include "hosted/study/study_records.h"

#include <algorithm>
#include <cctype>

#include "base/norva_log.h"
#include "archive/dare_study.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_dialect.h"

// The database's headers after the window headers (both name BOOL).
#include <sql.h>
#include <sqlext.h>

namespace hosted {

namespace {

// The column order is a contract with fetch_records: study_ref is column 1 and the ten texts are
// columns 2 to 11. The text ends in "and " because each reader appends its own condition. The join
// leaves out a study whose patient row does not exist.
constexpr const char k_select[] =
    "select dare_study.study_ref, patient.patient_name, patient.patient_id, dare_study.study_date, "
    "dare_study.study_time, dare_study.modality, dare_study.study_description, dare_study.accession_number, "
    "dare_study.referring_physician_name, dare_study.status, dare_study.study_uid from dare_study, patient "
    "where dare_study.patient_ref = patient.patient_ref and ";

// The rows of the prepared statement, its one parameter bound: 0 or -1.
int fetch_records(odbc_stmt_class& stmt, std::vector<study_record>* out) {
    int ref = 0;
    norva_string_class text[10];
    int status = stmt.bind(1, &ref);
    // Column 2 + i lands in text[i], so patient_name (column 2) is text[0] and study_uid (column
    // 11) is text[9]. A column added to k_select must be added here and in the copies below.
    for (int i = 0; status == 0 && i < 10; ++i) status = stmt.bind(2 + i, text[i]);
    if (status != 0) return -1;
    for (;;) {
        // The same buffers serve each row, so they are emptied before the fetch: a column that the
        // fetch leaves unwritten must not show the previous row's value.
        ref = 0;
        for (norva_string_class& t : text) t = "";
        const int rc = stmt.fetch();
        if (rc == SQL_NO_DATA) return 0;
        // Rows pushed before a failure stay in out, which is why both callers pass a local vector
        // and use it only on 0.
        if (rc != 0) return -1;
        study_record r;
        r.study_ref = ref;
        r.patient_name = text[0].text();
        r.patient_id = text[1].text();
        r.study_date = text[2].text();
        r.study_time = text[3].text();
        r.modality = text[4].text();
        r.description = text[5].text();
        r.accession = text[6].text();
        r.referring_physician = text[7].text();
        r.status = text[8].text();
        r.study_uid = text[9].text();
        out->push_back(std::move(r));
    }
}

}  // namespace

int read_patient_studies(norva_database_class* db, const std::string& patient_id, std::vector<study_record>* out) {
    static const char name[] = "hosted::read_patient_studies";
    if (!db) return -1;
    norva_string_class text(k_select);
    text += "patient.patient_id = ";
    qeb_append_bind_marker(db, text, 1);
    // The id goes as a parameter: whatever it holds stays data.
    std::string key = patient_id;
    // ODBC reads a bound parameter when the statement runs, not when it is bound, so key and
    // key_length must both live past execute_prepared.
    odbc_len key_length = static_cast<odbc_len>(key.size());
    odbc_stmt_class stmt(db->get_dbc());
    std::vector<study_record> found;
    int status = stmt.prepare(text);
    if (status == 0)
        status = stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_CHAR, &key[0], key_length, &key_length, SQL_VARCHAR);
    if (status == 0) status = stmt.execute_prepared();
    if (status == 0) status = fetch_records(stmt, &found);
    // Closed before the status is looked at, so the success and failure paths both release the
    // cursor.
    stmt.close();
    if (status != 0) {
        norva_log_error() << name << ": could not read the studies of a patient" << norva_log_eol;
        return -1;
    }
    // Appended, not assigned: a caller can gather several patient ids in one vector. On failure
    // out is left as it was.
    out->insert(out->end(), found.begin(), found.end());
    return 0;
}

// Returns 1 with out untouched when no row matches. The record is moved to out before the images
// are counted, so after a failed count out already holds the study with images at 0; use it only
// when the result is 0.
int read_study(norva_database_class* db, int32_t study_ref, study_record* out) {
    static const char name[] = "hosted::read_study";
    if (!db) return -1;
    norva_string_class text(k_select);
    text += "dare_study.study_ref = ";
    qeb_append_bind_marker(db, text, 1);
    long ref = study_ref;
    odbc_len length = 0;
    odbc_stmt_class stmt(db->get_dbc());
    std::vector<study_record> found;
    int status = stmt.prepare(text);
    if (status == 0) status = stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &ref, 0, &length, SQL_INTEGER);
    if (status == 0) status = stmt.execute_prepared();
    if (status == 0) status = fetch_records(stmt, &found);
    stmt.close();
    if (status != 0) {
        norva_log_error() << name << ": could not read study " << study_ref << norva_log_eol;
        return -1;
    }
    if (found.empty()) return 1;
    *out = std::move(found.front());
    // The stored count is often left empty: the objects the archive holds
    // of an image class, counted afresh.
    text = "select sop_class_uid from dare_object where study_ref = ";
    // The second statement has its own marker 1, bound to the same ref and length as the first.
    qeb_append_bind_marker(db, text, 1);
    norva_string_class sop_class;
    int32_t images = 0;
    status = stmt.prepare(text);
    if (status == 0) status = stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &ref, 0, &length, SQL_INTEGER);
    if (status == 0) status = stmt.execute_prepared();
    if (status == 0) status = stmt.bind(1, sop_class);
    int rc = 0;
    // The loop ends on any nonzero fetch result. Only SQL_NO_DATA means that all objects were
    // seen; with another code the count would be partial, so the test below reports failure.
    while (status == 0 && (rc = stmt.fetch()) == 0)
        if (!dare_is_non_image_class(sop_class)) ++images;
    stmt.close();
    if (status != 0 || rc != SQL_NO_DATA) {
        norva_log_error() << name << ": could not count the images of study " << study_ref << norva_log_eol;
        return -1;
    }
    out->images = images;
    return 0;
}

// Dates and times compare as text, which is chronological for fixed-width YYYYMMDD: "20240131"
// sorts before "20231231". An empty date goes last. The reference breaks ties, so two records of
// one study with equal date and time become neighbours.
void newest_first(std::vector<study_record>* studies) {
    std::stable_sort(studies->begin(), studies->end(), [](const study_record& a, const study_record& b) {
        if (a.study_date != b.study_date) return a.study_date > b.study_date;
        if (a.study_time != b.study_time) return a.study_time > b.study_time;
        return a.study_ref > b.study_ref;
    });
    // std::unique removes only adjacent repeats and therefore depends on the sort above.
    studies->erase(std::unique(studies->begin(), studies->end(),
                               [](const study_record& a, const study_record& b) { return a.study_ref == b.study_ref; }),
                   studies->end());
}

// "20240309" becomes "2024-03-09", while "202403" comes back unchanged. Month and day ranges are
// not checked. The mask keeps a negative char within the range isdigit accepts.
std::string shown_date(const std::string& date) {
    if (date.size() != 8 || !std::all_of(date.begin(), date.end(), [](char c) { return std::isdigit(c & 0xFF); }))
        return date;
    return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
}

// "DOE^JANE^M^DR" splits into four parts and gives "DOE, JANE M"; the prefix and suffix are
// dropped. parts starts with one empty element, so parts[0] exists even for an empty name.
std::string shown_person_name(const std::string& name) {
    std::vector<std::string> parts(1);
    for (char c : name) {
        if (c == '=') break;  // the ideographic and phonetic forms are not shown
        if (c == '^')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    std::string given;
    // Empty components are skipped, so "DOE^^M" gives "DOE, M" without a double space.
    for (size_t i = 1; i < parts.size() && i < 3; ++i)
        if (!parts[i].empty()) given += (given.empty() ? "" : " ") + parts[i];
    // Without given names no comma is added, and "^JANE" gives plain "JANE".
    if (given.empty()) return parts[0];
    return parts[0].empty() ? given : parts[0] + ", " + given;
}

}  // namespace hosted
