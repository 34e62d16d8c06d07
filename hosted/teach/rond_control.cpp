/*
 * Fills in the rounds side of the shared two-list control: its wording and ids go to the base
 * constructor, and the overrides connect the base's reloads, drops and new names to the rounds
 * store. Each override asks for the database when it is called and fails if there is none. Results
 * go back as a return code, with a sentence in said for the drop and new-round paths.
 */
#include "hosted/teach/rond_control.h"

#include "base/norva_log.h"
#include "hosted/teach/teach_drop.h"
#include "hosted/teach/teach_store.h"

namespace hosted {
namespace teach {

using namespace port::win;

// fill_list puts cell n of a row under column n, so these columns must keep the order of the cells
// the store returns. The load id is the one method that triggers a reload.
rond_control::rond_control(database_provider database)
    : teach_lists_control("rond_control", std::move(database),
                          labels{{{"Round", 240}, {"Starts", 130}, {"Location", 160}, {"Cases", 60}},
                                 {{"Case", 70}, {"Patient", 150}, {"Date", 80}, {"Description", 160},
                                  {"Study or snapshot", 220}, {"Added by", 90}},
                                 "New round", rond_ids::unload_event, {rond_ids::load}, rond_ids::font_name,
                                 rond_ids::font_size}) {}

int rond_control::read_collections(text_rows* rows) {
    static const char name[] = "rond_control::read_collections";
    norva_database_class* db = database(name);
    // A missing database and a failed read show the same problem; the base class clears it after
    // the next successful read.
    if (!db || read_ronds(db, rows) != 0) {
        show_problem("The rounds schedule could not be read");
        return -1;
    }
    return 0;
}

int rond_control::read_entries(const std::string& collection, text_rows* rows) {
    static const char name[] = "rond_control::read_entries";
    norva_database_class* db = database(name);
    return db ? read_rond_cases(db, collection, rows) : -1;
}

// Parses the text first, then requires a user, and only then asks for the database, so a malformed
// drop is refused without touching the store.
int rond_control::take_drop(const std::string& collection, const uint8_t* bytes, size_t size, std::string* said) {
    static const char name[] = "rond_control::take_drop";
    rond_drop drop;
    if (parse_rond_drop(bytes, size, &drop, said) != 0) return -1;
    const std::string user = put_text(rond_ids::user_id);
    if (user.empty()) {
        *said = "a drop with no user signed in";
        return -1;
    }
    norva_database_class* db = database(name);
    // Stays false when the store had nothing to add. That still returns 0, so the base treats the
    // drop as accepted and shows the "already" sentence.
    bool added = false;
    if (!db || add_rond_drop(db, collection, user, drop, &added) != 0) {
        *said = "the round " + collection + " could not be stored";
        return -1;
    }
    const char* what = drop.study_uid.empty() ? "the snapshot" : "the study";
    *said = added ? std::string("Put ") + what + " on " + collection
                  : std::string("The study is on ") + collection + " already";
    return 0;
}

int rond_control::make_collection(const std::string& rond, std::string* said) {
    static const char name[] = "rond_control::make_collection";
    norva_database_class* db = database(name);
    // -2 is kept apart from other failures so the user learns that the name is taken and can
    // choose another.
    const int rc = db ? add_rond(db, rond) : -1;
    *said = rc == 0 ? "Scheduled the round " + rond + " from now"
                    : rc == -2 ? "A round named " + rond + " is scheduled already"
                               : "The round " + rond + " could not be stored";
    return rc;
}

}  // namespace teach
}  // namespace hosted
