// The user's toolbars on both databases: the read with its limit, the
// lookups, saves and deletes that change the tables and memory together
// (or neither), and the rows a toolbar stores for its buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "display/layout/user_modality.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"
#include "tools/toolbars/toolbar_dialog.h"

namespace {

// Runs user_modality_class against real tables and checks that its memory and the database stay in
// step. The helpers insert rows directly with SQL and read them back as text through
// outside_query, so the checks do not rely on the class's own reads. Rows inserted this way reach
// um_ only at its next read_toolbar_info_from_database. After a save or delete the tests therefore
// look at both sides: the tables, and um_'s toolbar_entries and button_list. The last test stores
// buttons through a toolbar object instead.
class ModalityToolbarStoreTest : public rq_schema_db_test {
protected:
    // The texts pass through rq_sql_literal, which lets a user such as O'BRIEN be inserted despite
    // the quote. The station is fixed at RQ7410, so the tests read with that name. A failed ASSERT
    // here leaves only the helper, not the calling test.
    void add_toolbar(const std::string& user, const std::string& modality, const std::string& body_part,
                     const std::string& type, int32_t id) {
        ASSERT_EQ(run_sql("insert into norva_display_modality_toolbar values (" + rq_sql_literal(user) +
                          ", 'RQ7410', " + rq_sql_literal(modality) + ", " + rq_sql_literal(body_part) + ", " +
                          rq_sql_literal(type) + ", " + std::to_string(id) + ")"),
                  0);
    }
    // Each button is inserted with size 50, so a different size in a later result was written by
    // the code under test.
    void add_button(int32_t toolbar, int32_t button, int32_t x, int32_t y) {
        ASSERT_EQ(run_sql("insert into norva_display_toolbar_buttons values (" + std::to_string(toolbar) + ", " +
                          std::to_string(button) + ", " + std::to_string(x) + ", " + std::to_string(y) + ", 50)"),
                  0);
    }
    // Gives one line per row, with columns parted by '|' and a newline after each row; no rows
    // give an empty string. The station column is left out, and the order by id keeps the text the
    // same on both databases.
    std::string rows(const std::string& where = "") {
        return outside_query("select user_id, modality, body_part, toolbar_type, toolbar_id from "
                             "norva_display_modality_toolbar " +
                             where + " order by toolbar_id");
    }
    std::string buttons(int32_t toolbar) {
        return outside_query("select button_id, button_x, button_y, button_size from norva_display_toolbar_buttons "
                             "where toolbar_id = " +
                             std::to_string(toolbar) + " order by button_y, button_x");
    }
    static std::vector<int32_t> ids(const norva_list_class& list) {
        std::vector<int32_t> out;
        // The walk ends at a null node or at the list's sentinel, which is not a record and must
        // not be read as one.
        for (norva_listable_class* n = list.first(); n && n != list.sentinel(); n = n->next())
            out.push_back(norva_ref_list_element<toolbar_button_record>(n)->button_id);
        return out;
    }
    user_modality_class um_;
};

TEST_P(ModalityToolbarStoreTest, TheDemoUsersToolbarsAndTheLookups) {
    ASSERT_EQ(um_.read_toolbar_info_from_database(&db_, "system", "ELSEWHERE"), 0);
    ASSERT_EQ(um_.toolbar_entry_count, 4);
    // Names match without regard to case: "default" and "Default" find the row stored as DEFAULT.
    EXPECT_EQ(um_.get_modality_toolbar_id("default", "Default", TOOLBAR_TYPE_MAIN), 1000);
    EXPECT_EQ(um_.get_modality_toolbar_id("CT", "DEFAULT", TOOLBAR_TYPE_CONTEXT), 1001);
    // An unknown body part gives 0, meaning no toolbar; the lookup does not fall back to the
    // DEFAULT entry.
    EXPECT_EQ(um_.get_modality_toolbar_id("CT", "CHEST", TOOLBAR_TYPE_CONTEXT), 0);
    EXPECT_EQ(um_.get_modality_toolbar_id("CT", "DEFAULT", TOOLBAR_TYPE_MAIN), 0);
    // With this flag the id lookup ignores the body part, so CT with CHEST now finds 1001. The
    // button lookup still compares it, which is why the same key gives -1 below and only DEFAULT
    // returns buttons.
    um_.modality_only = 1;
    EXPECT_EQ(um_.get_modality_toolbar_id("CT", "CHEST", TOOLBAR_TYPE_CONTEXT), 1001);
    norva_list_class list;
    EXPECT_EQ(um_.get_modality_toolbar_buttons("CT", "CHEST", TOOLBAR_TYPE_CONTEXT, list), -1);
    ASSERT_EQ(um_.get_modality_toolbar_buttons("CT", "DEFAULT", TOOLBAR_TYPE_CONTEXT, list), 0);
    std::vector<int32_t> got = ids(list);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int32_t>{2010, 2011, 2012, 2024, 2060, 2097}));
    // The list must be emptied here, because the calls below add to it and their total is counted.
    norva_ref_list_clear<toolbar_button_record>(list);

    norva_string_class modality, body_part;
    int32_t type = -1, id = -1;
    for (int32_t index = 0; index < 4; ++index) {
        ASSERT_EQ(um_.get_modality_toolbar_info_from_index(modality, body_part, type, id, index, list), 0);
        EXPECT_EQ(um_.get_modality_toolbar_id(modality, body_part, type), id);
    }
    // Each call appends its toolbar's buttons to what the list already holds, so four calls leave
    // 5 + 6 + 2 + 11 = 24.
    EXPECT_EQ(list.count(), 5 + 6 + 2 + 11);
    norva_ref_list_clear<toolbar_button_record>(list);
    rq_log_capture log;
    // Valid indexes run from 0 to 3 here, so 4 is the first one past the end; a negative index is
    // refused too.
    EXPECT_EQ(um_.get_modality_toolbar_info_from_index(modality, body_part, type, id, 4, list), -1);
    EXPECT_TRUE(rq_logged(log, 'E', ": toolbar index too large: 4"));
    EXPECT_EQ(um_.get_modality_toolbar_info_from_index(modality, body_part, type, id, -1, list), -1);

    // A user without toolbars: nothing, and no failure.
    user_modality_class none;
    EXPECT_EQ(none.read_toolbar_info_from_database(&db_, "NOBODY", "RQ7410"), 0);
    EXPECT_EQ(none.toolbar_entry_count, 0);
    EXPECT_EQ(none.button_list.count(), 0);
}

TEST_P(ModalityToolbarStoreTest, EightyToolbarsFailTheReadAndOtherTypesReadAsNone) {
    add_toolbar("SMITH", "MR", "HEAD", "bogus", 500);
    ASSERT_EQ(um_.read_toolbar_info_from_database(&db_, "SMITH", "RQ7410"), 0);
    ASSERT_EQ(um_.toolbar_entry_count, 1);
    // An unknown type name does not fail the read; the entry is kept with type NONE. Saving it
    // back then replaces "bogus" in the table with "none".
    EXPECT_EQ(um_.toolbar_entries[0].toolbar_type, TOOLBAR_TYPE_NONE);
    ASSERT_EQ(um_.save_modality_toolbar(&db_, "SMITH", "RQ7410", "MR", "HEAD", TOOLBAR_TYPE_NONE, 500), 0);
    EXPECT_EQ(rows("where user_id = 'SMITH'"), "SMITH|MR|HEAD|none|500\n");
    EXPECT_EQ(um_.toolbar_entry_count, 1);

    // 79 toolbars read whole, with their buttons.
    for (int32_t i = 1; i < 79; ++i) {
        add_toolbar("SMITH", "CT", "PART" + std::to_string(i), "main", 500 + i);
        add_button(500 + i, 2000 + i, 0, 0);
    }
    ASSERT_EQ(um_.read_toolbar_info_from_database(&db_, "SMITH", "RQ7410"), 0);
    EXPECT_EQ(um_.toolbar_entry_count, 79);
    // The first toolbar, 500, was given no button, so 79 toolbars bring 78 buttons.
    EXPECT_EQ(um_.button_list.count(), 78);
    add_toolbar("SMITH", "CT", "PART79", "main", 579);
    rq_log_capture log;
    EXPECT_EQ(um_.read_toolbar_info_from_database(&db_, "SMITH", "RQ7410"), -1);
    EXPECT_TRUE(rq_logged(log, 'E', ": Maximum number of Modality toolbars"));
    // The failed read still leaves 80 entries counted. That is why the save of a new key below is
    // refused before it can add another.
    EXPECT_EQ(um_.toolbar_entry_count, 80);
    EXPECT_EQ(um_.save_modality_toolbar(&db_, "SMITH", "RQ7410", "US", "DEFAULT", TOOLBAR_TYPE_MAIN, 900), -1);
    EXPECT_TRUE(rq_logged(log, 'E', ": maximum number of toolbars reached"));
}

TEST_P(ModalityToolbarStoreTest, SavesReplaceTheKeysRowsAndDeletesMoveTheLaterEntriesDown) {
    // An older row of the key, with buttons, goes with a save under a new id.
    add_toolbar("O'BRIEN", "CT", "DEFAULT", "main", 3000);
    add_button(3000, 2001, 0, 0);
    ASSERT_EQ(um_.read_toolbar_info_from_database(&db_, "O'BRIEN", "RQ7410"), 0);
    ASSERT_EQ(um_.save_modality_toolbar(&db_, "O'BRIEN", "RQ7410", "CT", "DEFAULT", TOOLBAR_TYPE_MAIN, 3001), 0);
    // No where clause is given, so this also shows that the save left the four demo toolbars of
    // the other user alone. Row 3000 is gone, and so are its buttons.
    EXPECT_EQ(rows(), "system|DEFAULT|DEFAULT|main|1000\nsystem|CT|DEFAULT|context|1001\n"
                      "system|DEFAULT|DEFAULT|cine|1002\nsystem|DEFAULT|DEFAULT|context|1003\n"
                      "O'BRIEN|CT|DEFAULT|main|3001\n");
    EXPECT_EQ(buttons(3000), "");
    EXPECT_EQ(um_.toolbar_entry_count, 1);
    EXPECT_EQ(um_.toolbar_entries[0].toolbar_id, 3001);

    const char* modalities[] = {"MR", "CR", "US", "NM"};
    // New keys are appended in order, so the entries become CT 3001, MR 3002, CR 3003, US 3004 and
    // NM 3005, at indexes 0 to 4.
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_EQ(um_.save_modality_toolbar(&db_, "O'BRIEN", "RQ7410", modalities[i], "DEFAULT", TOOLBAR_TYPE_CONTEXT,
                                            3002 + i),
                  0);
    // Gives the US toolbar a stored button, which the last save of this test must remove along
    // with id 3004.
    add_button(3004, 2005, 0, 0);
    // A second object reads the tables afresh, which proves that the saves reached the database
    // and not only um_'s memory.
    user_modality_class back;
    ASSERT_EQ(back.read_toolbar_info_from_database(&db_, "O'BRIEN", "RQ7410"), 0);
    EXPECT_EQ(back.toolbar_entry_count, 5);
    // Entry 3 of 5 (index 2) goes; 4 and 5 move down.
    EXPECT_EQ(um_.delete_modality_toolbar(&db_, "O'BRIEN", "RQ7410", "CR", "DEFAULT", TOOLBAR_TYPE_CONTEXT, 3003), 1);
    ASSERT_EQ(um_.toolbar_entry_count, 4);
    EXPECT_EQ(um_.toolbar_entries[2].toolbar_id, 3004);
    EXPECT_EQ(um_.toolbar_entries[3].toolbar_id, 3005);
    EXPECT_STREQ(um_.toolbar_entries[3].modality.text(), "NM");
    EXPECT_EQ(rows("where toolbar_id = 3003"), "");
    rq_log_capture log;
    // Deleting a key that is not there returns 0 and logs at information level; 1 means deleted
    // and -1 a failed statement.
    EXPECT_EQ(um_.delete_modality_toolbar(&db_, "O'BRIEN", "RQ7410", "CR", "DEFAULT", TOOLBAR_TYPE_CONTEXT, 3003), 0);
    EXPECT_TRUE(rq_logged(log, 'I', ": could not find toolbar to delete"));
    // Saving an existing key rewrites its entry in place.
    ASSERT_EQ(um_.save_modality_toolbar(&db_, "O'BRIEN", "RQ7410", "US", "DEFAULT", TOOLBAR_TYPE_CONTEXT, 3010), 0);
    EXPECT_EQ(um_.toolbar_entry_count, 4);
    // US keeps index 2 and only its id changes, from 3004 to 3010, so the count stays at 4.
    EXPECT_EQ(um_.toolbar_entries[2].toolbar_id, 3010);
    EXPECT_EQ(buttons(3004), "");
}

TEST_P(ModalityToolbarStoreTest, AFailedSaveOrDeleteKeepsTheRowsAndMemory) {
    add_toolbar("SMITH", "MR", "DEFAULT", "main", 4001);
    add_button(4001, 2001, 0, 0);
    ASSERT_EQ(um_.read_toolbar_info_from_database(&db_, "SMITH", "RQ7410"), 0);
    norva_list_class records;
    // The record starts with toolbar id 0. A later check shows that the kept button carries the id
    // it was saved under, 4002.
    norva_ref_list_push_back(records, new toolbar_button_record(0, 2002, 1, 0));
    // The demo's toolbar id 1000 is taken: the insert fails, all rolls back.
    rq_log_capture log;
    EXPECT_EQ(um_.save_modality_toolbar(&db_, "SMITH", "RQ7410", "MR", "DEFAULT", TOOLBAR_TYPE_MAIN, 1000, records),
              -1);
    EXPECT_TRUE(rq_logged(log, 'E', " : failed to save modality info"));
    // Toolbar 4001 holds the key being saved, so its row and its button must both survive the
    // failed replacement, in the tables and in memory.
    EXPECT_EQ(rows("where user_id = 'SMITH'"), "SMITH|MR|DEFAULT|main|4001\n");
    EXPECT_EQ(buttons(4001), "2001|0|0|50\n");
    EXPECT_EQ(um_.toolbar_entries[0].toolbar_id, 4001);
    EXPECT_EQ(ids(um_.button_list), (std::vector<int32_t>{2001}));

    // With buttons: the kept buttons of the id become the given ones.
    ASSERT_EQ(um_.save_modality_toolbar(&db_, "SMITH", "RQ7410", "MR", "DEFAULT", TOOLBAR_TYPE_MAIN, 4002, records),
              0);
    norva_list_class got;
    ASSERT_EQ(um_.get_modality_toolbar_buttons("MR", "DEFAULT", TOOLBAR_TYPE_MAIN, got), 0);
    EXPECT_EQ(ids(got), (std::vector<int32_t>{2002}));
    EXPECT_EQ(norva_ref_list_element<toolbar_button_record>(got.first())->toolbar_id, 4002);
    norva_ref_list_clear<toolbar_button_record>(got);
    // The toolbar writes them, replacing what its id had.
    add_button(4002, 2999, 5, 5);
    // This static Save is given the id and the records directly. Button 2999, inserted behind its
    // back, must go, and 2002 is written with size 50 although the record was built without one.
    EXPECT_EQ(toolbar_dialog_class::Save(&db_, 4002, records), 0);
    EXPECT_EQ(buttons(4002), "2002|1|0|50\n");
    norva_ref_list_clear<toolbar_button_record>(records);
    // An empty list is a valid save: it removes the toolbar's stored buttons and returns 0.
    EXPECT_EQ(toolbar_dialog_class::Save(&db_, 4002, records), 0);
    EXPECT_EQ(buttons(4002), "");

    // A delete whose statements fail leaves the entry.
    ASSERT_EQ(run_sql("drop table norva_display_toolbar_buttons"), 0);
    EXPECT_EQ(um_.delete_modality_toolbar(&db_, "SMITH", "RQ7410", "MR", "DEFAULT", TOOLBAR_TYPE_MAIN, 4002), -1);
    EXPECT_EQ(um_.toolbar_entry_count, 1);
    EXPECT_EQ(rows("where user_id = 'SMITH'"), "SMITH|MR|DEFAULT|main|4002\n");
}

TEST_P(ModalityToolbarStoreTest, AToolbarStoresItsButtonsWithItsCellSize) {
    // Describes three buttons, of which only 2001 and 2003 are added to the toolbar; a description
    // alone must not lead to a stored row.
    norva_ref_ptr<button_details_list> descriptions(new button_details_list);
    for (int32_t id : {2001, 2002, 2003}) {
        button_details* d = new button_details;
        d->button_id = id;
        descriptions->append(d);
    }
    norva_ref_ptr<toolbar_dialog_class> t(new toolbar_dialog_class);
    t->set_context(0, 5000, 0);
    // The cell size goes into the size column of every stored button, hence 60 in the result and
    // not the helper's 50.
    t->cell_size = 60;
    t->set_attached_object(descriptions.get());
    t->add_button_item(new toolbar_button_record(5000, 2001, 0, 0), 0);
    t->add_button_item(new toolbar_button_record(5000, 2003, 0, 1), 0);
    // A row already stored for toolbar 5000 but not on the toolbar in memory: the save must remove
    // it rather than add to it.
    add_button(5000, 2002, 3, 3);
    ASSERT_EQ(t->Save(&db_), 0);
    EXPECT_EQ(buttons(5000), "2001|0|0|60\n2003|0|1|60\n");
}

// Every TEST_P above runs once with "sqlite" and once with "pg", so the expected texts and row
// orders must hold on both.
INSTANTIATE_TEST_SUITE_P(Databases, ModalityToolbarStoreTest, ::testing::Values("sqlite", "pg"));

}  // namespace
