// The user's rights by feature word, study status and image.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/qeb_cache.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/mode_table.h"
#include "shell/seam/user_profile.h"
#include "tests/shell/seam/refusing_site.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"

namespace {

// Rights by user: "full" (level FULL) has a word for every feature, "limited"
// (LIMITED) lacks the invert button's (no row) and has the magnify
// button's without a bit; nobody can read "unreadable"'s or "system"'s
// level (no account), and a broken site reads no word at all.
class fake_rights : public refusing_site {
public:
    int get_privilege_level(norva_database_class*, const char* user, norva_string_class& level) override {
        const std::string who(user);
        if (who == "unreadable" || who == "system") return -1;
        level = who == "limited" ? "LIMITED" : "FULL";
        return 0;
    }
    int get_feature_word(norva_database_class*, const char* level, const char* feature, int32_t* word) override {
        if (broken) return -1;
        const std::string f(feature);
        auto it = words.find(f);
        if (it != words.end()) {
            *word = it->second;
            return 0;
        }
        if (std::string(level) == "LIMITED" && f == "FEATURE_2006") return 1;
        if (std::string(level) == "LIMITED" && f == "FEATURE_2001") {
            *word = 0;
            return 0;
        }
        if (f.compare(0, 8, "FEATURE_") != 0) return 1;
        *word = RIGHT_STUDY_NEW | RIGHT_STUDY_OPEN | RIGHT_STUDY_DICTATED | RIGHT_STUDY_REPORTED |
                RIGHT_STUDY_APPROVED | RIGHT_CACHED_ONLY;
        return 0;
    }
    std::map<std::string, int32_t> words = {{"PRINT", RIGHT_STUDY_NEW | RIGHT_STUDY_REPORTED}, {"PRINT_ADMIN", 0}};
    bool broken = false;
};

class study : public access_study_view {
public:
    study(char status, int32_t verified) : status_(status), verified_(verified) {}
    int32_t study_date_time_verified() const override { return verified_; }
    char study_status() const override { return status_; }

private:
    char status_;
    int32_t verified_;
};

class images : public access_image_source {
public:
    int magnification_level(int32_t uid, int32_t* level) override {
        if (uid == 1) return -1;
        if (uid == 2) return -2;
        *level = uid == 3 ? 2 : 0;
        return 0;
    }
    int table_increments(int32_t uid) override { return uid == 10 ? 0 : 1; }
};

class access_test : public ::testing::Test {
protected:
    void SetUp() override {
        set_shell_site_services(&rights_);
        be("full");
    }
    void TearDown() override {
        current_user_profile().release();
        set_shell_site_services(nullptr);
    }
    void be(const char* user) {
        current_user_profile() = new user_display_config_class;
        current_user_profile()->user_id = user;
    }
    fake_rights rights_;
    access_control_class access_;
};

TEST_F(access_test, every_mode_a_button_starts_has_its_buttons_word) {
    // Named words, words made from the button, the modes of one button
    // sharing one, and the modes without a word.
    struct row {
        int32_t mode;
        const char* word;
    } rows[] = {
        {9, "PRINT"},          {100, "PRINT_CONFIG"},  {101, "PRINT_ADMIN"},  {102, "PRINT_ADVANCED"},
        {5, "FEATURE_2006"},   {12, "FEATURE_2001"},   {3, "FEATURE_2004"},   {72, "FEATURE_2004"},
        {7, "FEATURE_2002"},   {8, "FEATURE_2002"},    {133, "FEATURE_2272"}, {120, "FEATURE_2255"},
        {10, "FEATURE_2180"},  {151, "FEATURE_2292"},  {1, nullptr},          {0, nullptr},
        {23, nullptr},         {68, nullptr},          {-1, nullptr},         {159, nullptr},
        {104, nullptr},
        // Modes inside a tool or started by a key carry the tool's word.
        {32, "FEATURE_2065"},  {105, "FEATURE_2189"},  {125, "FEATURE_2069"},
        // The saved changes' kinds that no button governs.
        {63, "FEATURE_63"},    {64, "FEATURE_64"},     {150, "FEATURE_150"},  {46, "FEATURE_2167"},
    };
    for (const row& r : rows) {
        const char* word = access_control_base_class::feature_of_mode(r.mode);
        EXPECT_STREQ(word, r.word) << r.mode;
    }
    // No mode with a button in the mode table is left open, but the base
    // mode, which every user has, and the wizard mode, whose wizard's steps
    // ask for their own rights.
    for (int32_t mode = 0; mode < MODE_TABLE_SIZE; ++mode) {
        mode_toolbar_row button;
        ASSERT_TRUE(mode_toolbar_table(mode, button));
        if (button.feature != 0 && mode != MODE_BASE && mode != 104)
            EXPECT_NE(access_control_base_class::feature_of_mode(mode), nullptr) << mode;
    }
}

TEST_F(access_test, modes_by_user_and_rights) {
    const int32_t any = RIGHT_ANY;
    struct row {
        const char* user;  // null: no profile at all
        int32_t mode, mask;
        int access;        // check_mode_access
        int start;         // may_start_mode
    } rows[] = {
        {"full", 5, any, 1, 1},
        {"limited", 5, any, 0, 0},         // no row for the word
        {"limited", 12, any, 0, 0},        // a row without a bit
        {"limited", 120, any, 1, 1},       // a button without a pressed face
        {"limited", 1, any, 1, 1},         // the base mode
        {"limited", 23, any, 1, 1},        // a tool's inner mode, no button
        {"full", 9, RIGHT_STUDY_NEW, 1, 1},
        {"full", 9, RIGHT_STUDY_DICTATED, 0, 1},
        {"full", 101, any, 0, 0},          // a word without bits
        {"full", 100, any, 0, 0},          // no row for the level
        {"unreadable", 5, any, -1, 0},     // the error denies
        {"unreadable", 1, any, 1, 1},
        {"system", 5, any, -1, 0},         // the fallback user has no account
        {nullptr, 5, any, -1, 0},
        {nullptr, 23, any, 1, 1},
    };
    for (const row& r : rows) {
        if (r.user)
            be(r.user);
        else
            current_user_profile().release();
        rq_log_capture cap;
        EXPECT_EQ(access_.check_mode_access(r.mode, r.mask), r.access) << r.user << " " << r.mode << " " << r.mask;
        EXPECT_EQ(access_.may_start_mode(r.mode), r.start) << r.user << " " << r.mode;
        const std::string user = r.user ? r.user : "(nobody)";
        const char* word = access_control_base_class::feature_of_mode(r.mode);
        const std::string line = "access_control_base_class::log_refusal: user \"" + user + "\" may not use mode " +
                                 std::to_string(r.mode) + " (feature " + (word ? word : "none") +
                                 "): start refused";
        EXPECT_EQ(rq_logged(cap, 'A', line.c_str()), r.start == 0) << line;
        if (r.access < 0)
            EXPECT_TRUE(rq_logged(cap, 'E', "access_control_base_class::check_mode_access: could not get user features"));
    }
}

TEST_F(access_test, a_broken_site_denies_every_worded_mode) {
    rq_log_capture cap;
    rights_.broken = true;
    EXPECT_EQ(access_.check_mode_access(9, RIGHT_ANY), -1);
    EXPECT_EQ(access_.may_start_mode(5), 0);
    EXPECT_EQ(access_.check_mode_access(23, RIGHT_ANY), 1);
    study s('N', 0);
    for (int32_t mode : {9, 5, 133}) EXPECT_EQ(access_.check_mode_access_for_study(mode, &s), 0) << mode;
    EXPECT_EQ(access_.check_mode_access_for_modality(5, "CT", "HEAD"), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "access_control_base_class::check_mode_access: could not get user features"));
}

TEST_F(access_test, study_access_by_status_and_verification) {
    struct row {
        const char* user;
        int32_t mode;
        char status;
        int32_t verified;
        int result;
    } rows[] = {
        {"full", 9, 'N', 0, 1},    {"full", 9, 'r', 0, 1},     {"full", 9, 'D', 0, 0},
        {"full", 9, 'X', 0, 1},    // an unknown status matches any bit
        {"full", 131, 'N', 0, 1},  {"full", 131, 'N', -1, 0},  {"full", 148, 'N', -1, 1},
        {"full", 148, 'N', 0, 0},  {"limited", 5, 'N', 0, 0},  {"full", 5, 'R', 0, 1},
        {"unreadable", 5, 'N', 0, 0},
    };
    for (const row& r : rows) {
        be(r.user);
        study s(r.status, r.verified);
        EXPECT_EQ(access_.check_mode_access_for_study(r.mode, &s), r.result) << r.user << " " << r.mode << " "
                                                                           << r.status;
    }
    rq_log_capture cap;
    EXPECT_EQ(access_.check_mode_access_for_study(9, nullptr), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', ":Serious error, trying to check access for null study"));
}

TEST_F(access_test, image_specific_access) {
    images source;
    access_.set_image_source(&source);
    rq_log_capture cap;
    struct row {
        int32_t mode, uid, result;
        const char* line;
    } rows[] = {
        {25, 0, 1, nullptr},
        {25, 3, 0, nullptr},
        {25, 1, 0, ": could not get image parent"},
        {25, 2, 0, ": could not get magnification level"},
        {152, 10, 1, nullptr},
        {152, 11, 0, ": could not get incremental data"},
        {9, 11, 1, nullptr},
    };
    for (const row& r : rows) {
        cap.clear();
        int32_t out = -1;
        EXPECT_EQ(access_.check_image_specific_access(r.mode, r.uid, &out), r.result) << r.mode << " " << r.uid;
        EXPECT_EQ(out, r.result);
        if (r.line) EXPECT_TRUE(rq_logged(cap, 'E', r.line)) << r.line;
    }
}

// The archive's privileges and the language table behind the seam, on both
// databases.
class archive_rights_db : public rq_schema_db_test {};

TEST_P(archive_rights_db, feature_words_from_the_privileges_table) {
    ASSERT_EQ(run_sql("delete from dare_privileges"), 0);
    ASSERT_EQ(run_sql("insert into dare_privileges (privilege_level, context, operation, study_open, study_new, "
                      "study_dictated, study_reported, study_approved, cached_only) values ('RADIOLOGIST', 'DISPLAY', "
                      "'PRINT', 'F', 'T', 'F', 'T', 'F', 'F')"),
              0);
    shell_archive_site_services site;
    int32_t word = 0;
    EXPECT_EQ(site.get_feature_word(&db_, "RADIOLOGIST", "PRINT", &word), 0);
    EXPECT_EQ(word, RIGHT_STUDY_NEW | RIGHT_STUDY_REPORTED);
    EXPECT_EQ(site.get_feature_word(&db_, "RADIOLOGIST", "PRINT_ADMIN", &word), 1);
    EXPECT_EQ(site.get_feature_word(nullptr, "RADIOLOGIST", "PRINT", &word), -1);
}

TEST_P(archive_rights_db, modes_by_the_sites_users_and_privilege_rows) {
    // The words the station asks by are the operations of the site's rows.
    ASSERT_EQ(run_sql("insert into dare_user (user_id, privilege_level) values ('reader', 'READER')"), 0);
    ASSERT_EQ(run_sql("insert into dare_user (user_id, privilege_level) values ('clerk', 'CLERK')"), 0);
    ASSERT_EQ(run_sql("insert into dare_privileges values ('READER', 'DISPLAY', 'FEATURE_2006', 'F', 'T', 'F', 'F', "
                      "'F', 'F')"),
              0);
    ASSERT_EQ(run_sql("insert into dare_privileges values ('CLERK', 'DISPLAY', 'FEATURE_2006', 'F', 'F', 'F', 'F', "
                      "'F', 'F')"),
              0);
    get_display_station().set_database(&db_);
    // The rows are new to this process's caches.
    qeb_clear_domain_local_cache();
    struct row {
        const char* user;
        int32_t mode;
        int start;
    } rows[] = {
        {"reader", 5, 1}, {"clerk", 5, 0},  {"ghost", 5, 0},  // no account
        {"reader", 12, 0},                                    // no row for the magnify button
        {"clerk", 1, 1},  {"ghost", 23, 1},
    };
    access_control_base_class access;
    for (const row& r : rows) {
        current_user_profile() = new user_display_config_class;
        current_user_profile()->user_id = r.user;
        EXPECT_EQ(access.may_start_mode(r.mode), r.start) << r.user << " " << r.mode;
    }
    current_user_profile().release();
    get_display_station().set_database(nullptr);
}

TEST_P(archive_rights_db, message_texts_from_the_language_table) {
    ASSERT_EQ(run_sql("insert into language (language, message_index, message) values ('ENGLISH', 4321, 'Four')"), 0);
    shell_archive_site_services site;
    char buffer[8];
    EXPECT_EQ(site.get_message_translation(&db_, "english", 4321, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "Four");
    EXPECT_EQ(site.get_message_translation(&db_, "english", 4322, buffer, sizeof buffer), -1);
    EXPECT_EQ(site.get_message_translation(nullptr, "english", 4321, buffer, sizeof buffer), -1);
}

INSTANTIATE_TEST_SUITE_P(Databases, archive_rights_db, ::testing::Values("sqlite", "pg"));

}  // namespace
