// What the comments and keywords controls read and write, every value bound:
// a patient's comments, a study's keywords and the site's keyword list, and
// the user logged in at this station.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/norva_database.h"

namespace hosted {

// The longest texts the tables keep; longer ones are refused, never cut.
constexpr size_t k_comment_max = 1024;
constexpr size_t k_keyword_max = 64;
constexpr size_t k_id_max = 64;

struct patient_comment {
    std::string user_id;
    int32_t created = 0;
    std::string text;
};

// The patient's comments, newest first: 0, or -1 logged.
int read_patient_comments(norva_database_class* db, const std::string& patient_id, std::vector<patient_comment>& out);
// Stores one comment by user at the time given: 0, or -1 logged.
int add_patient_comment(norva_database_class* db, const std::string& patient_id, const std::string& user_id,
                        int32_t created, const std::string& text);

// The study's keywords, and the site's list with every keyword a study
// carries, each sorted: 0, or -1 logged.
int read_study_keywords(norva_database_class* db, int32_t study_ref, std::vector<std::string>& out);
int read_site_keywords(norva_database_class* db, std::vector<std::string>& out);
// The study's keywords become these, its has_keyword flag with them, in
// one transaction: 0, or -1 logged with nothing changed.
int store_study_keywords(norva_database_class* db, int32_t study_ref, const std::vector<std::string>& keywords);

// The user of the last login at this station's AE (its "DISPLAY" service):
// 0, or -1 logged (nobody logged in, no such service, a failed read).
int logged_in_user(norva_database_class* db, std::string& out);

}  // namespace hosted
