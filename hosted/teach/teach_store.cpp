/*
 * Reads fetch rows of text, and the entry and case lists then have their level or kind and their
 * patient name rewritten in place for display. Each add first asks the tables what is there and
 * then inserts inside one transaction, so a name, study or UID found present is not inserted
 * again. The user, file and round come in with each call and nothing is kept between calls.
 * Results handed back through pointers count only when the call answers 0.
 */
#include "hosted/teach/teach_store.h"

#include <array>
#include <ctime>
#include <set>

#include "base/norva_log.h"
#include "platform/qeb_parameters.h"

namespace hosted {
namespace teach {

namespace {

constexpr int32_t k_column_width = 256;

int32_t now_seconds() { return static_cast<int32_t>(std::time(nullptr)); }

// The rows of a select of text columns.
int read_rows(const char* name, norva_database_class* db, const char* text, const std::vector<qeb_value>& values,
              size_t columns, text_rows* rows) {
    // The column count has to agree with the select list, since callers pick cells by position, as
    // read_teaching_entries does with row[0] and row[1].
    return read_text_rows(name, db, text, values, static_cast<int>(columns), k_column_width, rows);
}

// Runs a select of one number, which arrives as text: "3" gives 3, and no row at all gives 0. When
// the read fails *count stays as it was, so callers look at the return value first.
int count_rows(const char* name, norva_database_class* db, const char* text, const std::vector<qeb_value>& values,
               int32_t* count) {
    text_rows rows;
    if (read_rows(name, db, text, values, 1, &rows) != 0) return -1;
    *count = rows.empty() ? 0 : std::atoi(rows[0][0].c_str());
    return 0;
}

// A level that is none of the three still gets a word, so its row stays in the list.
const char* level_word(const std::string& level) {
    if (level == k_level_image) return "Image";
    if (level == k_level_series) return "Series";
    if (level == k_level_study) return "Study";
    return "?";
}

// A DICOM person name as a reader writes it: "DOE^JOHN^Q" as "DOE, JOHN Q".
std::string person_name(const std::string& stored) {
    std::string out;
    // Only the first caret gives a comma, later ones a space. "DOE^JOHN^^" builds "DOE, JOHN" and
    // two spaces, which the loop at the end cuts off; "DOE^" builds "DOE, " and ends as "DOE".
    int caret = 0;
    // DICOM puts further spellings of the name after '=', and only the first is kept. Without a
    // '=' find gives npos and substr takes the whole text.
    for (char c : stored.substr(0, stored.find('='))) {
        if (c != '^') {
            out += c;
        } else if (caret++ == 0) {
            out += ", ";
        } else {
            out += ' ';
        }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == ',')) out.pop_back();
    return out;
}

// Year first and each part padded with zeros, so that these texts sort in order of time: "09:07"
// comes before "10:30", where "9:07" would not. read_ronds sorts by the value stored from here.
std::string local_minute() {
    const std::time_t t = std::time(nullptr);
    std::tm parts{};
    localtime_r(&t, &parts);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}

}  // namespace

// The left join keeps a file without entries, and count(e.entry_uid) skips the null such a row
// carries, so it shows 0 where count(*) would show 1. The join compares the user as well as the
// name because two users may each have a file of the same name.
int read_teaching_files(norva_database_class* db, const std::string& user, text_rows* rows) {
    static const char name[] = "read_teaching_files";
    return read_rows(name, db,
                     "select f.file_name, count(e.entry_uid), f.description from norva_teaching_file f "
                     "left join norva_teaching_file_entry e on e.file_name = f.file_name and e.user_id = f.user_id "
                     "where f.user_id = ? group by f.file_name, f.description order by f.file_name",
                     {qeb_text_value(user.c_str())}, 3, rows);
}

// The level tests sit in the join conditions, so at most one of the object and series joins can
// match an entry, and coalesce takes the study from that one. For a study entry both are null and
// the second half of the condition finds it by UID. An entry the archive lacks keeps its row, with
// no study or patient.
int read_teaching_entries(norva_database_class* db, const std::string& user, const std::string& file,
                          text_rows* rows) {
    static const char name[] = "read_teaching_entries";
    // Each entry's study, where the archive holds it, through its image or
    // series.
    if (read_rows(name, db,
                  "select e.entry_level, p.patient_name, s.study_date, s.study_description, e.entry_uid "
                  "from norva_teaching_file_entry e "
                  "left join dare_object o on e.entry_level = 'IMAGE' and o.sop_instance_uid = e.entry_uid "
                  "left join dare_series r on e.entry_level = 'SERIES' and r.series_uid = e.entry_uid "
                  "left join dare_study s on s.study_ref = coalesce(o.study_ref, r.study_ref) or "
                  "(e.entry_level = 'STUDY' and s.study_uid = e.entry_uid) "
                  "left join patient p on p.patient_ref = s.patient_ref "
                  "where e.user_id = ? and e.file_name = ? order by e.added_time, e.entry_level, e.entry_uid",
                  {qeb_text_value(user.c_str()), qeb_text_value(file.c_str())}, 5, rows) != 0)
        return -1;
    // The select joins and sorts by the level as stored, so the display word can go in only after
    // the read.
    for (auto& row : *rows) {
        row[0] = level_word(row[0]);
        row[1] = person_name(row[1]);
    }
    return 0;
}

// Answers -2 before a transaction is opened when this user has the name; another user's file of
// that name is no obstacle. The count binds user then file and the insert file then user: each
// list follows the question marks of its own statement.
int add_teaching_file(norva_database_class* db, const std::string& user, const std::string& file) {
    static const char name[] = "add_teaching_file";
    int32_t have = 0;
    if (count_rows(name, db, "select count(*) from norva_teaching_file where user_id = ? and file_name = ?",
                   {qeb_text_value(user.c_str()), qeb_text_value(file.c_str())}, &have) != 0)
        return -1;
    if (have) return -2;
    return qeb_write_in_one_transaction(db, name, "the teaching file " + file, [&](odbc_dbc_class* pool) {
        return qeb_run_values_change(name, db, pool,
                                     "insert into norva_teaching_file (file_name, user_id, description) "
                                     "values (?, ?, ?)",
                                     {qeb_text_value(file.c_str()), qeb_text_value(user.c_str()), qeb_text_value("")});
    });
}

// Compares with the entries of the drop's own level only. With A and B in the file and B, C and D
// dropped, C and D are inserted and *added becomes 2.
int add_teaching_entries(norva_database_class* db, const std::string& user, const std::string& file,
                         const teaching_drop& drop, int32_t* added) {
    static const char name[] = "add_teaching_entries";
    text_rows have;
    if (read_rows(name, db,
                  "select entry_uid from norva_teaching_file_entry where user_id = ? and file_name = ? and "
                  "entry_level = ?",
                  {qeb_text_value(user.c_str()), qeb_text_value(file.c_str()), qeb_text_value(drop.level.c_str())},
                  1, &have) != 0)
        return -1;
    std::set<std::string> known;
    for (const auto& row : have) known.insert(row[0]);
    // These point into drop.uids, which outlives the transaction below, so the drop must not
    // change meanwhile.
    std::vector<const std::string*> fresh;
    for (const std::string& uid : drop.uids)
        if (!known.count(uid)) fresh.push_back(&uid);
    // One time serves the whole drop, so its entries tie on added_time and read_teaching_entries
    // lists them by UID, not in the order dropped.
    const int32_t when = now_seconds();
    if (qeb_write_in_one_transaction(db, name, "the entries of " + file, [&](odbc_dbc_class* pool) {
            // The first insert that fails ends the loop with -1, and *added is then left
            // untouched.
            for (const std::string* uid : fresh)
                if (qeb_run_values_change(name, db, pool,
                                          "insert into norva_teaching_file_entry (file_name, user_id, entry_level, "
                                          "entry_uid, added_time) values (?, ?, ?, ?, ?)",
                                          {qeb_text_value(file.c_str()), qeb_text_value(user.c_str()),
                                           qeb_text_value(drop.level.c_str()), qeb_text_value(uid->c_str()),
                                           qeb_number_value(when)}) != 0)
                    return -1;
            return 0;
        }) != 0)
        return -1;
    *added = static_cast<int32_t>(fresh.size());
    return 0;
}

int read_ronds(norva_database_class* db, text_rows* rows) {
    static const char name[] = "read_ronds";
    return read_rows(name, db,
                     "select r.rond_name, r.starts_at, r.location, count(c.case_ref) from norva_rond r "
                     "left join norva_rond_case c on c.rond_name = r.rond_name "
                     "group by r.rond_name, r.starts_at, r.location order by r.starts_at, r.rond_name",
                     {}, 4, rows);
}

// A snapshot's case_ref is a snapshot name, not a UID, so only a STUDY case is looked up. That
// test belongs to the join: in the where clause it would drop the snapshots from the list.
int read_rond_cases(norva_database_class* db, const std::string& rond, text_rows* rows) {
    static const char name[] = "read_rond_cases";
    if (read_rows(name, db,
                  "select c.case_kind, p.patient_name, s.study_date, s.study_description, c.case_ref, c.user_id "
                  "from norva_rond_case c left join dare_study s on c.case_kind = 'STUDY' and s.study_uid = c.case_ref "
                  "left join patient p on p.patient_ref = s.patient_ref where c.rond_name = ? "
                  "order by c.added_time, c.case_ref",
                  {qeb_text_value(rond.c_str())}, 6, rows) != 0)
        return -1;
    for (auto& row : *rows) {
        row[0] = row[0] == "STUDY" ? "Study" : "Snapshot";
        row[1] = person_name(row[1]);
    }
    return 0;
}

// A round's name is unique over the whole site, not per user as a teaching file's is, so the count
// leaves the user out.
int add_rond(norva_database_class* db, const std::string& rond) {
    static const char name[] = "add_rond";
    int32_t have = 0;
    if (count_rows(name, db, "select count(*) from norva_rond where rond_name = ?", {qeb_text_value(rond.c_str())},
                   &have) != 0)
        return -1;
    if (have) return -2;
    const std::string starts = local_minute();
    return qeb_write_in_one_transaction(db, name, "the round " + rond, [&](odbc_dbc_class* pool) {
        return qeb_run_values_change(name, db, pool,
                                     "insert into norva_rond (rond_name, starts_at, location) values (?, ?, ?)",
                                     {qeb_text_value(rond.c_str()), qeb_text_value(starts.c_str()), qeb_text_value("")});
    });
}

// A study UID in the drop decides the path; the snapshot is looked at only when that UID is empty.
int add_rond_drop(norva_database_class* db, const std::string& rond, const std::string& user, const rond_drop& drop,
                  bool* added) {
    static const char name[] = "add_rond_drop";
    *added = false;
    const int32_t when = now_seconds();
    if (!drop.study_uid.empty()) {
        int32_t have = 0;
        if (count_rows(name, db,
                       "select count(*) from norva_rond_case where rond_name = ? and case_kind = 'STUDY' and "
                       "case_ref = ?",
                       {qeb_text_value(rond.c_str()), qeb_text_value(drop.study_uid.c_str())}, &have) != 0)
            return -1;
        // The count ignores the user: a study someone else put on the round is not added again,
        // and the row keeps the first user.
        if (have) return 0;
        if (qeb_write_in_one_transaction(db, name, "the study of " + rond, [&](odbc_dbc_class* pool) {
                return qeb_run_values_change(name, db, pool,
                                             "insert into norva_rond_case (rond_name, case_kind, case_ref, user_id, "
                                             "added_time) values (?, 'STUDY', ?, ?, ?)",
                                             {qeb_text_value(rond.c_str()), qeb_text_value(drop.study_uid.c_str()),
                                              qeb_text_value(user.c_str()), qeb_number_value(when)});
            }) != 0)
            return -1;
        *added = true;
        return 0;
    }
    // The snapshot's name: the round's (cut to leave room) and the first
    // number the user has not used for it.
    const std::string head = rond.substr(0, 52) + " #";
    // The longest candidate is 52 + 2 + 4 = 58 characters, the 4 being the digits of 1000.
    std::string snapshot;
    // The names are checked per user, not per round, so rounds that share their first 52
    // characters share one run of numbers. With #1 and #2 taken the third query finds #3 free, and
    // a filled snapshot ends the loop.
    for (int32_t n = 1; n <= 1000 && snapshot.empty(); ++n) {
        int32_t have = 0;
        const std::string candidate = head + std::to_string(n);
        if (count_rows(name, db, "select count(*) from norva_display_snapshot where snapshot_name = ? and user_id = ?",
                       {qeb_text_value(candidate.c_str()), qeb_text_value(user.c_str())}, &have) != 0)
            return -1;
        if (!have) snapshot = candidate;
    }
    if (snapshot.empty()) {
        norva_log_error() << name << ": " << rond.c_str() << " has no snapshot name left" << norva_log_eol;
        return -1;
    }
    // Both inserts share the transaction because the case refers to the snapshot by name: one
    // without the other would leave a case with nothing to open or a snapshot on no round.
    if (qeb_write_in_one_transaction(db, name, "the snapshot of " + rond, [&](odbc_dbc_class* pool) {
            if (qeb_run_values_change(name, db, pool,
                                      "insert into norva_display_snapshot (snapshot_name, snapshot_data, user_id, "
                                      "rond_flag) values (?, ?, ?, 'T')",
                                      {qeb_text_value(snapshot.c_str()), qeb_text_value(drop.snapshot_xml.c_str()),
                                       qeb_text_value(user.c_str())}) != 0)
                return -1;
            return qeb_run_values_change(name, db, pool,
                                         "insert into norva_rond_case (rond_name, case_kind, case_ref, user_id, "
                                         "added_time) values (?, 'SNAPSHOT', ?, ?, ?)",
                                         {qeb_text_value(rond.c_str()), qeb_text_value(snapshot.c_str()),
                                          qeb_text_value(user.c_str()), qeb_number_value(when)});
        }) != 0)
        return -1;
    *added = true;
    return 0;
}

}  // namespace teach
}  // namespace hosted
