/*
 * Holds the SQL behind the comments and keywords windows. The reads fetch rows into a local set
 * and fill the caller's vector only on success; the writes check their lengths first and then run
 * inside one transaction. A failure is answered with -1, which the controls turn into a message.
 * logged_in_user() stands apart: it finds the station's service first and asks for the user at
 * that service's ae_ref.
 */
#include "hosted/notes/notes_data.h"

#include <cstdlib>

#include "archive/qsl/qsl_users.h"
#include "base/norva_log.h"
#include "hosted/core/hosted_rows.h"
#include "platform/qeb_parameters.h"
#include "platform/qeb_service.h"

namespace hosted {

namespace {

// Reads one text column for both keyword queries. On failure out keeps what it held, since it is
// cleared only after the rows have arrived.
int read_texts(const char* name, norva_database_class* db, const char* text, const std::vector<qeb_value>& values,
               std::vector<std::string>& out) {
    text_rows rows;
    if (read_text_rows(name, db, text, values, 1, static_cast<int32_t>(k_keyword_max), &rows) != 0) return -1;
    out.clear();
    for (auto& row : rows) out.push_back(std::move(row[0]));
    return 0;
}

}  // namespace

int read_patient_comments(norva_database_class* db, const std::string& patient_id, std::vector<patient_comment>& out) {
    static const char name[] = "hosted::read_patient_comments";
    text_rows rows;
    if (read_text_rows(name, db,
                  "select user_id, date_time_created, comment_text from norva_patient_comment where patient_id = ? "
                  "order by date_time_created desc",
                  {qeb_text_value(patient_id.c_str())}, 3, static_cast<int32_t>(k_comment_max), &rows) != 0)
        return -1;
    out.clear();
    // The indexes follow the order of the select: user, time, text. The time arrives as text, and
    // strtol turns one that is not a number into 0.
    for (auto& row : rows)
        out.push_back(patient_comment{row[0], static_cast<int32_t>(std::strtol(row[1].c_str(), nullptr, 10)), row[2]});
    return 0;
}

int add_patient_comment(norva_database_class* db, const std::string& patient_id, const std::string& user_id,
                        int32_t created, const std::string& text) {
    static const char name[] = "hosted::add_patient_comment";
    // Checked before a transaction is opened. The limits count bytes, so a text with multibyte
    // characters reaches 1024 sooner than its character count suggests.
    if (patient_id.empty() || patient_id.size() > k_id_max || user_id.empty() || user_id.size() > k_id_max ||
        text.empty() || text.size() > k_comment_max) {
        norva_log_error() << name << ": a patient id, user id or comment empty or too long: not stored"
                          << norva_log_eol;
        return -1;
    }
    return qeb_write_in_one_transaction(db, name, "the comment on " + patient_id, [&](odbc_dbc_class* pool) {
        return qeb_run_values_change(name, db, pool,
                                     "insert into norva_patient_comment (patient_id, user_id, date_time_created, "
                                     "comment_text) values (?, ?, ?, ?)",
                                     {qeb_text_value(patient_id.c_str()), qeb_text_value(user_id.c_str()),
                                      qeb_number_value(created), qeb_text_value(text.c_str())});
    });
}

int read_study_keywords(norva_database_class* db, int32_t study_ref, std::vector<std::string>& out) {
    return read_texts("hosted::read_study_keywords", db,
                      "select keyword from dare_study_keyword where study_ref = ? order by keyword",
                      {qeb_number_value(study_ref)}, out);
}

int read_site_keywords(norva_database_class* db, std::vector<std::string>& out) {
    // The union drops duplicates and brings in keywords typed for single studies, so a new one is
    // offered for other studies once it is saved, without a row in norva_site_keyword. Sorting is
    // by column position because the result comes from two selects.
    return read_texts("hosted::read_site_keywords", db,
                      "select keyword from norva_site_keyword union select keyword from dare_study_keyword "
                      "order by 1",
                      {}, out);
}

int store_study_keywords(norva_database_class* db, int32_t study_ref, const std::vector<std::string>& keywords) {
    static const char name[] = "hosted::store_study_keywords";
    // The whole list is checked before anything is deleted, so one bad keyword leaves the study's
    // stored set as it was.
    for (const std::string& k : keywords)
        if (k.empty() || k.size() > k_keyword_max) {
            norva_log_error() << name << ": a keyword empty or longer than " << static_cast<int32_t>(k_keyword_max)
                              << " characters: nothing stored" << norva_log_eol;
            return -1;
        }
    return qeb_write_in_one_transaction(
        db, name, "the keywords of study " + std::to_string(study_ref), [&](odbc_dbc_class* pool) {
            // The old set is deleted and the new one inserted, rather than comparing the two. CT
            // and MR give one delete, two inserts and the flag "T"; an empty list gives the delete
            // and "F". A failing step returns at once with -1, so the later ones do not run.
            // Duplicates are not looked for here; add_keyword() keeps them out.
            if (qeb_run_values_change(name, db, pool, "delete from dare_study_keyword where study_ref = ?",
                                      {qeb_number_value(study_ref)}) != 0)
                return -1;
            for (const std::string& k : keywords)
                if (qeb_run_values_change(name, db, pool,
                                          "insert into dare_study_keyword (study_ref, keyword) values (?, ?)",
                                          {qeb_number_value(study_ref), qeb_text_value(k.c_str())}) != 0)
                    return -1;
            return qeb_run_values_change(name, db, pool, "update dare_study set has_keyword = ? where study_ref = ?",
                                         {qeb_text_value(keywords.empty() ? "F" : "T"), qeb_number_value(study_ref)});
        });
}

int logged_in_user(norva_database_class* db, std::string& out) {
    static const char name[] = "hosted::logged_in_user";
    // Cleared first, so unlike the reads above a failure leaves the caller with an empty name.
    out.clear();
    qeb_service_configuration_list services;
    if (qeb_service_class(db).get_service_configurations_by_process_title("DISPLAY", services) != 0 ||
        services.empty()) {
        norva_log_error() << name << ": the station's service is not registered" << norva_log_eol;
        return -1;
    }
    qsl_database_handle_class handle(db, 0);
    char user[QSL_USER_ID_MAX + 1] = "";
    // A lookup that succeeds but yields an empty name also counts as nobody logged in.
    if (qsl_get_current_user(&handle, services.front()->ae_ref, user, sizeof user) != 0 || !*user) {
        norva_log_error() << name << ": nobody is logged in at ae_ref " << services.front()->ae_ref << norva_log_eol;
        return -1;
    }
    out = user;
    return 0;
}

}  // namespace hosted
