// The qsl calls of the shell and dialogs on both databases: the worklist,
// message texts and their cache, accounts, the current user and privileges.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "archive/dare_user.h"
#include "archive/qsl/qsl_objects.h"
#include "archive/qsl/qsl_users.h"
#include "base/norva_list.h"
#include "platform/qsl_status.h"
#include "tests/archive/study_records_fixture.h"

namespace study_records {
namespace {

// Runs the qsl calls through one handle over the fixture's database and checks them three ways: by
// status and output buffers, by rows read back, and by captured log lines. The usual pattern is to
// insert rows, call, compare, then drop the table to see the database failure code. Message texts
// are cached outside the handle, so the cache is emptied before and after a test; otherwise a text
// read by one test could answer a lookup in the next.
class QslUsersTest : public SiteRecordsTest {
protected:
    void SetUp() override {
        SiteRecordsTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested for here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        qsl_forget_message_translations();
    }
    void TearDown() override {
        qsl_forget_message_translations();
        SiteRecordsTest::TearDown();
    }
    // Built with the fixture object, before SetUp runs; only the address of db_ is taken at that
    // point.
    qsl_database_handle_class handle_{&db_, 0};
};

TEST_P(QslUsersTest, the_worklist_comes_by_rank_and_its_clearing_is_heard) {
    sql("delete from norva_display_worklist");
    // Inserted as 3, 1, 2, so that P1P2P3 cannot come from the order of insertion.
    for (int rank : {3, 1, 2})
        sql("insert into norva_display_worklist (workitem_ref, ae_ref, rank, study_ref, patient_name) values (" +
            n(rank) + ", 1, " + n(rank) + ", 12, 'P" + n(rank) + "')");
    // Rank 0 would put this row first if the load did not filter by AE; it belongs to AE 2 and
    // must not appear in AE 1's list.
    sql("insert into norva_display_worklist (workitem_ref, ae_ref, rank, study_ref) values (9, 2, 0, 12)");
    norva_list_class* list = nullptr;
    ASSERT_EQ(qsl_alloc_object_list(&list), 0);
    ASSERT_EQ(qsl_load_worklist(&handle_, 1, list), 0);
    std::string patients;
    qdz_object_class item;
    // Takes items from the head until a nonzero status, which leaves the list empty for the
    // QSL_NOT_FOUND check below.
    while (qsl_remove_first_object_from_object_list(list, &item) == 0)
        patients += item.get_string_attribute_by_name("qsl_display_workitem", "patient_name");
    EXPECT_EQ(patients, "P1P2P3");
    EXPECT_EQ(qsl_remove_first_object_from_object_list(list, &item), QSL_NOT_FOUND);
    EXPECT_EQ(qsl_load_worklist(&handle_, 1, nullptr), QSL_STEP_FAILED);
    // Cleared: gone, and heard on the AE.
    rq_loopback_listener& hears = receiver(900, 1, "127.0.0.2");
    // The receiver and its target have to be in place before the clear, since the signal is sent
    // during that call.
    target("WL_CLEARED", 1, 900);
    ASSERT_EQ(qsl_clear_worklist(&handle_, 1), 0);
    ASSERT_TRUE(hears.wait_for(1));
    EXPECT_EQ(names(hears), std::vector<std::string>{"WL_CLEARED"});
    // Only AE 2's row is left, so the delete is limited to the AE that was asked for.
    EXPECT_EQ(outside_query("select ae_ref from norva_display_worklist"), "2\n");
    // Nobody hears AE 2's: still cleared.
    ASSERT_EQ(qsl_clear_worklist(&handle_, 2), 0);
    EXPECT_EQ(count("norva_display_worklist"), "0\n");
    // With the table gone both calls must report a database failure, which callers can tell apart
    // from an empty worklist. The list still belongs to the test after the failed load and is
    // freed below.
    sql("drop table norva_display_worklist");
    EXPECT_EQ(qsl_load_worklist(&handle_, 1, list), QSL_DATABASE_FAILURE);
    EXPECT_EQ(qsl_clear_worklist(&handle_, 1), QSL_DATABASE_FAILURE);
    ASSERT_EQ(qsl_free_object_list(list), 0);
}

TEST_P(QslUsersTest, texts_are_read_once_per_language_and_number) {
    for (const char* row : {"('ENGLISH', 5, 'Five')", "('o''zbek', 5, 'Besh ''5''')", "('ENGLISH', 6, 'Six')"})
        sql(std::string("insert into language (language, message_index, message) values ") + row);
    char buffer[64];
    // The row is stored as ENGLISH and asked for as english: the language matches in any case.
    ASSERT_EQ(qsl_get_message_translation(&handle_, "english", 6, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "Six");
    ASSERT_EQ(qsl_get_message_translation(&handle_, "ENGLISH", 5, buffer, sizeof buffer), 0);
    // The apostrophe has to be escaped in the select, or it would end the SQL literal early.
    ASSERT_EQ(qsl_get_message_translation(&handle_, "o'zbek", 5, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "Besh '5'");
    // Cut to the buffer, the whole text kept for the next caller.
    char small[4];
    // Four bytes hold three characters and the terminator, so "Five" comes back as "Fiv" and the
    // status is still 0.
    ASSERT_EQ(qsl_get_message_translation(&handle_, "ENGLISH", 5, small, sizeof small), 0);
    EXPECT_STREQ(small, "Fiv");
    // Cached: no statement runs, even without the table.
    sql("drop table language");
    rq_log_capture cap;
    // The same three texts as above, two of them under another casing, so the cache must ignore
    // case just as the table lookup does.
    for (auto& c : {std::make_pair("ENGLISH", 5), std::make_pair("English", 6), std::make_pair("O'ZBEK", 5)})
        ASSERT_EQ(qsl_get_message_translation(&handle_, c.first, c.second, buffer, sizeof buffer), 0) << c.first;
    EXPECT_STREQ(buffer, "Besh '5'");
    EXPECT_TRUE(rq_logged(cap, 'D', "qsl_get_message_translation: using cached results for language \"English\", "
                                    "message_index 6"));
    EXPECT_FALSE(cap.contains("select message from language"));
    // A third language is read from the table.
    EXPECT_EQ(qsl_get_message_translation(&handle_, "GERMAN", 5, buffer, sizeof buffer), QSL_DATABASE_FAILURE);
    // A name the select cannot hold is refused.
    const std::string long_name(26, 'x');
    // 26 characters is one over the limit. The table is already gone, so QSL_STEP_FAILED instead
    // of QSL_DATABASE_FAILURE shows that the name is refused before a select runs.
    EXPECT_EQ(qsl_get_message_translation(&handle_, long_name.c_str(), 5, buffer, sizeof buffer), QSL_STEP_FAILED);
    EXPECT_TRUE(rq_logged(cap, 'E', "qsl_get_message_translation: language name \"" + long_name +
                                        "\" is longer than 25 characters"));
}

TEST_P(QslUsersTest, a_missing_text_is_not_found) {
    char buffer[16] = "x";
    rq_log_capture cap;
    EXPECT_EQ(qsl_get_message_translation(&handle_, "ENGLISH", 77, buffer, sizeof buffer), QSL_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'I', "failed to find match for language \"ENGLISH\", message_index 77"));
}

TEST_P(QslUsersTest, accounts_current_users_and_privileges) {
    // The site's password key, and a password stored under it.
    rq_temp_dir root;
    // Comes before the registry write so that the key is kept under the temporary root; a key
    // remembered from earlier is then forgotten so that this one is read.
    port::set_root_folder(root.path());
    const char key[] = "Qwertyuiop", password[] = "s3cret!";
    ASSERT_EQ(set_service_registry_string(QEB_HKEY_LOCAL_MACHINE, DARE_PASSWORD_KEY_REGISTRY_KEY,
                                          DARE_PASSWORD_KEY_VALUE, key),
              0);
    dare_forget_password_key();
    std::string stored;
    // Builds the stored form: each password byte is XORed with the key byte at the same place, the
    // key repeating after 10, and written as two hex digits. The first, 's' (0x73) with 'Q'
    // (0x51), gives "22".
    for (size_t i = 0; password[i]; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(password[i] ^ key[i % 10]));
        stored += digits;
    }
    sql("insert into dare_user (user_id, user_name, short_user_id, current_password, password_valid_days, "
        "can_change_password, date_time_password_changed, privilege_level) values ('doctor', 'Dr O''Neil', 'DON', '" +
        stored + "', 90, 'T', 1700000000, 'RADIOLOGIST')");
    // Eight bytes cut "Dr O'Neil" to "Dr O'Ne", while the seven-character password just fits with
    // its terminator.
    char name[8], comment[8], short_id[8], current[8], old1[8], old2[8], level[32];
    int32_t valid = 0, can_change = 0, changed = 0;
    rq_log_capture quiet;
    ASSERT_EQ(qsl_query_user_account(&handle_, "doctor", name, sizeof name, comment, sizeof comment, short_id,
                                     sizeof short_id, current, sizeof current, old1, sizeof old1, old2, sizeof old2,
                                     &valid, &can_change, &changed, level, sizeof level),
              0);
    EXPECT_STREQ(name, "Dr O'Ne");
    EXPECT_STREQ(short_id, "DON");
    // The password reaches the caller's buffer and no log line.
    EXPECT_STREQ(current, password);
    EXPECT_FALSE(quiet.contains(password));
    port::set_root_folder("");
    dare_forget_password_key();
    EXPECT_STREQ(level, "RADIOLOGIST");
    EXPECT_EQ(valid, 90);
    EXPECT_EQ(can_change, 1);
    EXPECT_EQ(changed, 1700000000);
    EXPECT_EQ(qsl_query_user_account(&handle_, "nobody", name, sizeof name, comment, sizeof comment, short_id,
                                     sizeof short_id, current, sizeof current, old1, sizeof old1, old2, sizeof old2,
                                     &valid, &can_change, &changed, level, sizeof level),
              QSL_NOT_FOUND);
    // The failed lookup empties the name left by the successful one, so a caller cannot take the
    // old user's data for an answer.
    EXPECT_STREQ(name, "");

    char user[16];
    EXPECT_EQ(qsl_get_current_user(&handle_, 1, user, sizeof user), QSL_NOT_FOUND);
    sql("insert into dare_user_history (ae_ref, user_id, login_date_time) values (1, 'early', 100)");
    sql("insert into dare_user_history (ae_ref, user_id, login_date_time) values (1, 'late', 200)");
    // The latest login overall is on AE 2; "late" is right only if the call filters by AE before
    // it takes the newest.
    sql("insert into dare_user_history (ae_ref, user_id, login_date_time) values (2, 'other', 300)");
    ASSERT_EQ(qsl_get_current_user(&handle_, 1, user, sizeof user), 0);
    EXPECT_STREQ(user, "late");

    sql("insert into dare_privileges (privilege_level, context, operation, study_open, study_new, study_dictated, "
        "study_reported, study_approved, cached_only) values ('RADIOLOGIST', 'DISPLAY', 'PRINT', 'T', 'F', 'T', "
        "'F', 'T', 'F')");
    // Starts at -1 so that a flag the call does not write cannot pass for 0 or 1.
    int32_t v[6] = {-1, -1, -1, -1, -1, -1};
    ASSERT_EQ(qsl_get_privileges(&handle_, "radiologist", "DISPLAY", "PRINT", &v[0], &v[1], &v[2], &v[3], &v[4],
                                 &v[5]),
              0);
    // The columns alternate T and F, so swapping two neighbouring outputs would change the string.
    EXPECT_EQ(std::string({char('0' + v[0]), char('0' + v[1]), char('0' + v[2]), char('0' + v[3]),
                           char('0' + v[4]), char('0' + v[5])}),
              "101010");
    rq_log_capture cap;
    // No row for the operation means the privilege is not granted; that is an ordinary answer, so
    // it is logged at D and not as an error.
    EXPECT_EQ(qsl_get_privileges(&handle_, "RADIOLOGIST", "DISPLAY", "ERASE", &v[0], &v[1], &v[2], &v[3], &v[4],
                                 &v[5]),
              QSL_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'D', "qsl_get_privileges: failed to get privileges (may not be error if person lacks "
                                    "feature,  code is 22003"));
    sql("drop table dare_user_history");
    EXPECT_EQ(qsl_get_current_user(&handle_, 1, user, sizeof user), QSL_DATABASE_FAILURE);
}

// The logged-in user's id comes whole, up to the column's size: ids alike
// in their first 32 characters stay two users, and an id that does not fit
// the caller's buffer is refused, never cut.
TEST_P(QslUsersTest, the_current_user_comes_whole_or_is_refused) {
    const std::string stem(32, 'u');
    // The buffer sizes probe the boundary: 33 bytes take the 32-character stem with its
    // terminator, but not the stem plus "x".
    struct row {
        std::string id;
        int32_t buffer;
        int status;
    } rows[] = {
        {stem + "alice", QSL_USER_ID_MAX + 1, 0},
        {stem + "bob", QSL_USER_ID_MAX + 1, 0},
        {std::string(QSL_USER_ID_MAX, 'w'), QSL_USER_ID_MAX + 1, 0},
        {stem + "x", 33, QSL_STEP_FAILED},
        {stem, 33, 0},
    };
    int when = 1000;
    // Earlier rows stay in the table; the rising login time, from 1001 on, makes the row just
    // inserted the current user.
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        sql("insert into dare_user_history (ae_ref, user_id, login_date_time) values (1, '" + r.id + "', " +
            n(++when) + ")");
        char user[QSL_USER_ID_MAX + 1];
        rq_log_capture cap;
        EXPECT_EQ(qsl_get_current_user(&handle_, 1, user, r.buffer), r.status);
        // A refused id leaves an empty string, not the first 32 characters, which could be another
        // user's id.
        EXPECT_EQ(std::string(user), r.status ? "" : r.id);
        if (r.status)
            EXPECT_TRUE(rq_logged(cap, 'E', "qsl_get_current_user: the user logged into ae_ref 1 has an id longer "
                                            "than 32 characters: login refused"));
    }
}

// Runs the tests above once per database, so the SQL written in them has to be accepted by both.
INSTANTIATE_TEST_SUITE_P(Databases, QslUsersTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_records
