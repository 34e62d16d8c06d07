/*
 * Supplies the shared lists control with one user's teaching files: each override takes the user
 * from the host's user_id put, gets the database for that call and hands the work to the store
 * functions. What comes back is turned into a sentence for the user. No user or file is remembered
 * here, so a change of user shows at the next reading.
 */
#include "hosted/teach/teaching_file_control.h"

#include "base/norva_log.h"
#include "hosted/teach/teach_drop.h"
#include "hosted/teach/teach_store.h"

namespace hosted {
namespace teach {

using namespace port::win;

namespace {

// "series" is the same for one and many, and a level that is neither image nor series is worded as
// a study.
const char* level_noun(const std::string& level, bool many) {
    if (level == k_level_image) return many ? "images" : "image";
    if (level == k_level_series) return "series";
    return many ? "studies" : "study";
}

}  // namespace

// The column lists must keep the order and number of the selects: three for read_teaching_files,
// five for read_teaching_entries. The two zeros say that the host gives no font.
teaching_file_control::teaching_file_control(database_provider database)
    : teach_lists_control("teaching_file_control", std::move(database),
                          labels{{{"Teaching file", 240}, {"Entries", 70}, {"Description", 300}},
                                 {{"Entry", 60}, {"Patient", 150}, {"Date", 80}, {"Description", 160}, {"UID", 260}},
                                 "New file",
                                 teaching_file_ids::close_event, {teaching_file_ids::change_user, teaching_file_ids::refresh}, 0, 0}) {}

int teaching_file_control::read_collections(text_rows* rows) {
    static const char name[] = "teaching_file_control::read_collections";
    const std::string user = put_text(teaching_file_ids::user_id);
    if (user.empty()) {
        show_problem("No user is signed in: there are no teaching files to show");
        return -1;
    }
    norva_database_class* db = database(name);
    if (!db || read_teaching_files(db, user, rows) != 0) {
        show_problem("The teaching files of " + user + " could not be read");
        return -1;
    }
    return 0;
}

// Answers -1 without a message of its own when there is no database.
int teaching_file_control::read_entries(const std::string& collection, text_rows* rows) {
    static const char name[] = "teaching_file_control::read_entries";
    norva_database_class* db = database(name);
    return db ? read_teaching_entries(db, put_text(teaching_file_ids::user_id), collection, rows) : -1;
}

int teaching_file_control::take_drop(const std::string& collection, const uint8_t* bytes, size_t size,
                                     std::string* said) {
    static const char name[] = "teaching_file_control::take_drop";
    teaching_drop drop;
    if (parse_teaching_drop(bytes, size, &drop, said) != 0) return -1;
    norva_database_class* db = database(name);
    int32_t added = 0;
    if (!db || add_teaching_entries(db, put_text(teaching_file_ids::user_id), collection, drop, &added) != 0) {
        *said = "the teaching file " + collection + " could not be stored";
        return -1;
    }
    // Dropping five images of which two are in the file gives added 3 and kept 2: "Added 3 images
    // to X (2 there already)". When all are there it reads "Added 0 images".
    const size_t kept = drop.uids.size() - static_cast<size_t>(added);
    *said = "Added " + std::to_string(added) + " " + level_noun(drop.level, added != 1) + " to " + collection;
    if (kept) *said += " (" + std::to_string(kept) + " there already)";
    return 0;
}

int teaching_file_control::make_collection(const std::string& file, std::string* said) {
    static const char name[] = "teaching_file_control::make_collection";
    const std::string user = put_text(teaching_file_ids::user_id);
    norva_database_class* db = database(name);
    if (user.empty() || !db) {
        *said = "No teaching file can be made without a user and the database";
        return -1;
    }
    // The store's -2 gets its own sentence, so the user learns that another name would do.
    const int rc = add_teaching_file(db, user, file);
    *said = rc == 0 ? "Made the teaching file " + file
                    : rc == -2 ? "You have a teaching file named " + file + " already"
                               : "The teaching file " + file + " could not be stored";
    return rc;
}

}  // namespace teach
}  // namespace hosted
