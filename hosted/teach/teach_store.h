// The teaching files and rounds as the station keeps them (the tables of
// schema/norva_teaching.sql), read and written through bound statements
// alone. Each call answers 0, or -1 after a line under its own name.
#pragma once
#include <string>
#include <vector>

#include "base/norva_database.h"
#include "hosted/core/hosted_rows.h"
#include "hosted/teach/teach_drop.h"

namespace hosted {
namespace teach {

// The user's teaching files by name: name, entries, description.
int read_teaching_files(norva_database_class* db, const std::string& user, text_rows* rows);
// A file's entries in the order added: level ("Image", "Series", "Study"),
// the patient, study date and description where the archive holds the
// study, UID.
int read_teaching_entries(norva_database_class* db, const std::string& user, const std::string& file,
                          text_rows* rows);
// A new file of the user's; a name he has already is refused (-2).
int add_teaching_file(norva_database_class* db, const std::string& user, const std::string& file);
// The drop's UIDs the file lacks, in one transaction; how many were new.
int add_teaching_entries(norva_database_class* db, const std::string& user, const std::string& file,
                         const teaching_drop& drop, int32_t* added);

// The site's rounds by start: name, starts, location, cases.
int read_ronds(norva_database_class* db, text_rows* rows);
// A round's cases in the order added: kind ("Study", "Snapshot"), patient,
// study date, description, the UID or snapshot name, who added it.
int read_rond_cases(norva_database_class* db, const std::string& rond, text_rows* rows);
// A new round starting now; a name in use is refused (-2).
int add_rond(norva_database_class* db, const std::string& rond);
// The study put on the round (once: a second time adds nothing and answers
// 0 with *added false), or the snapshot kept as the user's rounds snapshot
// under a name of the round's and put on it.
int add_rond_drop(norva_database_class* db, const std::string& rond, const std::string& user, const rond_drop& drop,
                  bool* added);

}  // namespace teach
}  // namespace hosted
