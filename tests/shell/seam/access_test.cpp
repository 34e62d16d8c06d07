// The user's rights by feature word, study status and image.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/user_profile.h"
#include "tests/shell/seam/refusing_site.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"

namespace {

class fake_rights : public refusing_site {
public:
    int get_privilege_level(norva_database_class*, const char* user, norva_string_class& level) override {
        if (std::string(user) == "unreadable") return -1;
        level = "RADIOLOGIST";
        return 0;
    }
    int get_feature_word(norva_database_class*, const char* level, const char* feature, int32_t* word) override {
        if (broken) return -1;
        auto it = words.find(feature);
        if (it == words.end()) return 1;
        *word = it->second;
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
        current_user_profile() = new user_display_config_class;
        current_user_profile()->user_id = "smith";
    }
    void TearDown() override {
        current_user_profile().release();
        set_shell_site_services(nullptr);
    }
    fake_rights rights_;
    access_control_class access_;
};

TEST_F(access_test, mode_access_by_feature_word_and_mask) {
    struct row {
        int32_t mode, mask, result;
    } rows[] = {
        {9, RIGHT_STUDY_NEW, 1},      {9, RIGHT_STUDY_DICTATED, 0}, {9, RIGHT_ANY, 1},
        {101, RIGHT_ANY, 0},          // a word without bits
        {100, RIGHT_ANY, 0},          // no row for the level
        {120, RIGHT_STUDY_NEW, 1},    // no feature word: open
        {133, 32, 1},
    };
    for (const row& r : rows) EXPECT_EQ(access_.check_mode_access(r.mode, r.mask), r.result) << r.mode << " " << r.mask;
}

TEST_F(access_test, unreadable_rights_give_minus_one_with_a_line) {
    rq_log_capture cap;
    rights_.broken = true;
    EXPECT_EQ(access_.check_mode_access(9, RIGHT_ANY), -1);
    EXPECT_EQ(access_.check_mode_access(120, RIGHT_ANY), 1);
    rights_.broken = false;
    current_user_profile() = new user_display_config_class;
    current_user_profile()->user_id = "unreadable";
    EXPECT_EQ(access_.check_mode_access(9, RIGHT_ANY), -1);
    current_user_profile().release();
    EXPECT_EQ(access_.check_mode_access(9, RIGHT_ANY), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "access_control_base_class::check_mode_access: could not get user features"));
    study s('N', 0);
    EXPECT_EQ(access_.check_mode_access_for_study(9, &s), 0);
}

TEST_F(access_test, study_access_by_status_and_verification) {
    struct row {
        int32_t mode;
        char status;
        int32_t verified;
        int result;
    } rows[] = {
        {9, 'N', 0, 1},  {9, 'r', 0, 1},   {9, 'D', 0, 0},   {9, 'X', 0, 1},  // an unknown status matches any bit
        {131, 'N', 0, 1}, {131, 'N', -1, 0}, {148, 'N', -1, 1}, {148, 'N', 0, 0},
    };
    for (const row& r : rows) {
        study s(r.status, r.verified);
        EXPECT_EQ(access_.check_mode_access_for_study(r.mode, &s), r.result) << r.mode << " " << r.status;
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
