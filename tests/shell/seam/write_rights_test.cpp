// The rights of writes on both databases: a grant of the user's privilege
// level lets a write through, anything else refuses it with one line; the
// rights of a display nobody logged in to; the image tree's check.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell/seam/access_control.h"
#include "shell/seam/write_rights.h"
#include "tests/shell/seam/refusing_site.h"
#include "tests/shell/seam/rights_rows.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"

namespace {

// A study reduced to its status letter, which is what the rights checks below vary.
class study : public access_study_view {
public:
    explicit study(char status) : status_(status) {}
    int32_t study_date_time_verified() const override { return 0; }
    char study_status() const override { return status_; }

private:
    char status_;
};

class WriteRightsTest : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        // A skip or a fatal failure in the base SetUp does not stop this function by itself.
        // Without the check, the next line would go on to use a database that may not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        user_.reset(new rq_rights_user(&db_, [this](const std::string& s) { return run_sql(s); }, "smith", "CLERK"));
    }
    void TearDown() override {
        // The rights user holds a pointer to db_ and a callback into this fixture, so it has to go
        // before the base class takes the database down.
        user_.reset();
        rq_schema_db_test::TearDown();
    }
    std::unique_ptr<rq_rights_user> user_;
};

TEST_P(WriteRightsTest, OnlyAGrantOfTheUsersLevelLetsAWriteThrough) {
    struct row {
        const char* what;
        const char* grant;  // flags of the CLERK's row of the mode, or none
        int32_t mode;
        char status;        // the study's status letter; 0: by the mask
        int32_t mask;
        bool broken, profile;
        int result;
        const char* why;
    } rows[] = {
        {"no row", nullptr, WRITE_RIGHT_SITE_WIZARDS, 'N', 0, false, true, 0, ": not granted (SITE_WIZARDS, mode 110)"},
        {"granted", "TTTTTT", WRITE_RIGHT_SITE_WIZARDS, 'N', 0, false, true, 1, nullptr},
        {"on new studies", "FTFFFF", WRITE_RIGHT_DELETE_IMAGES, 'N', 0, false, true, 1, nullptr},
        {"not on approved ones", "FTFFFF", WRITE_RIGHT_DELETE_IMAGES, 'R', 0, false, true, 0, ": not granted"},
        {"a row without bits", "FFFFFF", WRITE_RIGHT_OTHERS_MARKUP, 'N', 0, false, true, 0, ": not granted"},
        {"no study", "TTTTTT", WRITE_RIGHT_PRIVILEGE_WIZARDS, '?', 0, false, true, 0, ": no study to hold the right"},
        {"nobody's profile", "TTTTTT", WRITE_RIGHT_SITE_WIZARDS, 'N', 0, false, false, 0,
         ": the user's privilege level is not known"},
        {"a mode no write names", nullptr, 999, 'N', 0, false, true, 0, ": no right is named for it"},
        {"the editing bit", "FFFFFT", WRITE_RIGHT_SITE_HANGING_PROTOCOLS, 0, WRITE_RIGHT_SITE_HANGING_MASK, false, true,
         1, nullptr},
        {"other bits", "TTTTTF", WRITE_RIGHT_SITE_HANGING_PROTOCOLS, 0, WRITE_RIGHT_SITE_HANGING_MASK, false, true, 0,
         ": not granted"},
        // Last: the table goes.
        {"rights unreadable", "TTTTTT", WRITE_RIGHT_SITE_WIZARDS, 'N', 0, true, true, 0,
         ": the rights cannot be read"},
    };
    // The rows run in order on one database, and the last one breaks the rights for good, so new
    // rows belong before it.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Grants from the previous row would otherwise still count, and a row that expects a
        // refusal could pass the write.
        ASSERT_EQ(user_->revoke_all(), 0);
        current_user_profile() = new user_display_config_class;
        current_user_profile()->user_id = "smith";
        // Another level's grant never counts.
        ASSERT_EQ(user_->grant("RADIOLOGIST", r.mode == 999 ? WRITE_RIGHT_SITE_WIZARDS : r.mode, "TTTTTT"), 0);
        // Without a level the grant goes to the user's own, CLERK. A row with no flags text gets
        // no grant at all, which is a different case from a grant of "FFFFFF".
        if (r.grant) ASSERT_EQ(user_->grant(r.mode, r.grant), 0);
        if (r.broken) ASSERT_EQ(user_->break_rights(), 0);
        // With the profile gone there is neither a level to look up nor a name to report, so the
        // expected line below carries an empty user name.
        if (!r.profile) current_user_profile().release();
        // Started after the set-up, so that it holds the lines of the check itself.
        rq_log_capture cap;
        const study s(r.status);
        // The status picks the form of the call: 0 checks the row's mask without a study, '?'
        // passes a null study, and any other letter passes a study of that status. With "FTFFFF"
        // the letter 'N' is let through and 'R' is refused.
        const int result = r.status == 0 ? check_write_right("test", r.mode, r.mask, "write")
                           : r.status == '?' ? check_write_right("test", r.mode, nullptr, "write")
                                             : check_write_right("test", r.mode, &s, "write");
        EXPECT_EQ(result, r.result);
        if (r.why) {
            const std::string user = r.profile ? "smith" : "";
            EXPECT_TRUE(rq_logged(cap, 'E', "test: user \"" + user + "\" may not write" + r.why)) << cap.text();
        } else {
            // A write that is let through must not leave a refusal in the log.
            EXPECT_FALSE(cap.contains("may not")) << cap.text();
        }
    }
}

// Nobody logged in: the display keeps the fallback account's settings, but
// its rights are the site's choice.
TEST_P(WriteRightsTest, ADisplayNobodyLoggedInToHoldsTheRightsOfTheSitesUser) {
    ASSERT_EQ(run_sql("insert into dare_user (user_id, privilege_level) values ('radiologist', 'RADIOLOGIST')"), 0);
    ASSERT_EQ(run_sql("insert into dare_user (user_id, privilege_level) values ('kiosk', 'KIOSK')"), 0);
    // The two levels get different rights, so the results below show whose rights were used:
    // deleting belongs to RADIOLOGIST, the site wizards to KIOSK.
    ASSERT_EQ(user_->grant("RADIOLOGIST", WRITE_RIGHT_DELETE_IMAGES, "TTTTTT"), 0);
    ASSERT_EQ(user_->grant("KIOSK", WRITE_RIGHT_SITE_WIZARDS, "TTTTTT"), 0);
    current_user_profile()->user_id = "radiologist";
    const study s('N');
    rq_log_capture quiet;
    // As long as no rights user is set, the profile's own user decides, and radiologist may
    // delete.
    EXPECT_EQ(check_write_right("test", WRITE_RIGHT_DELETE_IMAGES, &s, "delete"), 1);

    struct row {
        const char* setting;  // DISPLAY / NO_LOGIN_RIGHTS_USER, or none
        const char* rights_user;
        int deletes, site_wizards;
    } rows[] = {
        {nullptr, "", 0, 0},            // viewing only
        {"  ", "", 0, 0},
        {" kiosk ", "kiosk", 0, 1},
        {"nobody", "nobody", 0, 0},     // no account: no level, nothing
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.setting ? r.setting : "no setting");
        // Removes the setting of the previous row, which also makes the case without a setting a
        // real one.
        ASSERT_EQ(run_sql("delete from qeb_ini where ini_section = 'DISPLAY'"), 0);
        if (r.setting)
            ASSERT_EQ(run_sql(std::string("insert into qeb_ini values ('DISPLAY', 'NO_LOGIN_RIGHTS_USER', '") +
                              r.setting + "')"),
                      0);
        // Blanks around the name are cut: " kiosk " gives "kiosk", and a setting of blanks alone
        // counts as none.
        const norva_string_class named = read_no_login_rights_user(&db_);
        EXPECT_EQ(std::string(named.text()), r.rights_user);
        current_user_profile()->set_rights_user(named.text());
        // Only the source of the rights changes; the profile stays that of radiologist.
        EXPECT_EQ(std::string(current_user_profile()->user_id.text()), "radiologist");
        // The expected value is 0 in every row: once a rights user is set, even an empty one,
        // radiologist's own grant no longer counts.
        EXPECT_EQ(check_write_right("test", WRITE_RIGHT_DELETE_IMAGES, &s, "delete"), r.deletes);
        EXPECT_EQ(check_write_right("test", WRITE_RIGHT_SITE_WIZARDS, &s, "change"), r.site_wizards);
    }
    norva_string_class level;
    // An empty rights user yields the viewing only level and not an error.
    current_user_profile()->set_rights_user("");
    ASSERT_EQ(current_user_profile()->get_string_setting(level), 0);
    EXPECT_EQ(std::string(level.text()), USER_VIEWING_ONLY_LEVEL);
    // A profile read afresh holds its own user's rights again.
    ASSERT_EQ(current_user_profile()->read_user_info_from_database(&db_, "radiologist"), 0);
    EXPECT_EQ(check_write_right("test", WRITE_RIGHT_DELETE_IMAGES, &s, "delete"), 1);

    // A setting that cannot be read is viewing only, with a line.
    ASSERT_EQ(run_sql("drop table qeb_ini"), 0);
    rq_log_capture cap;
    // The result is the same empty name as for a missing setting, so only the log line tells the
    // two apart.
    EXPECT_EQ(std::string(read_no_login_rights_user(&db_).text()), "");
    EXPECT_TRUE(rq_logged(cap, 'E', "read_no_login_rights_user: could not read the setting DISPLAY / "
                                    "NO_LOGIN_RIGHTS_USER"));
}

INSTANTIATE_TEST_SUITE_P(Databases, WriteRightsTest, ::testing::Values("sqlite", "pg"));

// The image tree's check: the mode's right on the image's study, then the
// image's own checks.
class print_rights : public refusing_site {
public:
    // Every user is a RADIOLOGIST here, so no database is needed and the outcome depends on the
    // feature word alone.
    int get_privilege_level(norva_database_class*, const char*, norva_string_class& level) override {
        level = "RADIOLOGIST";
        return 0;
    }
    int get_feature_word(norva_database_class*, const char*, const char* feature, int32_t* word) override {
        // Fails before the word is written, which is how unreadable rights look to the caller.
        if (broken) return -1;
        // Any other tool is granted: the image's own checks decide.
        *word = std::string(feature) == "PRINT" ? RIGHT_STUDY_NEW : RIGHT_ANY;
        return 0;
    }
    bool broken = false;
};

// The image number selects the case: 2 belongs to a dictated study, 3 is magnified, 6 has no study
// to give, and any other is an unmagnified image of a new study.
class tree_images : public access_image_source {
public:
    int magnification_level(int32_t uid, int32_t* level) override {
        *level = uid == 3 ? 2 : 0;
        return 0;
    }
    int table_increments(int32_t) override { return 1; }
    int image_study(int32_t uid, std::unique_ptr<access_study_view>& out) override {
        if (uid == 6) return -1;
        out.reset(new study(uid == 2 ? 'D' : 'N'));
        return 0;
    }
};

TEST(ImageTreeAccess, TheStudysRightsAndTheImagesOwnChecks) {
    print_rights rights;
    set_shell_site_services(&rights);
    current_user_profile() = new user_display_config_class;
    current_user_profile()->user_id = "smith";
    tree_images source;
    access_control_class access;
    // Image 3 is refused for mode 25 while image 1 passes it, and the two differ only in
    // magnification. That refusal therefore comes from the image's own checks and not from the
    // study's right.
    struct row {
        int32_t mode, uid;
        bool broken, with_source;
        int result;
    } rows[] = {
        {9, 1, false, true, 1},    // granted on a new study
        {9, 2, false, true, 0},    // not on a dictated one
        {9, 6, false, true, 0},    // no study to be had
        {9, 1, false, false, 0},   // no image source
        {9, 1, true, true, 0},     // rights unreadable
        {25, 3, false, true, 0},   // the image is magnified
        {25, 1, false, true, 1},
    };
    rq_log_capture cap;
    for (const row& r : rows) {
        rights.broken = r.broken;
        // The access object is reused for all rows, so the source is set or taken away each time.
        access.set_image_source(r.with_source ? &source : nullptr);
        // -1 is no valid answer, so a call that returned without writing the output would be
        // noticed. The output and the returned value have to agree.
        int32_t out = -1;
        EXPECT_EQ(access.check_image_tree_specific_access(r.mode, r.uid, &out), r.result) << r.mode << " " << r.uid;
        EXPECT_EQ(out, r.result);
    }
    EXPECT_TRUE(rq_logged(cap, 'E', "check_image_tree_specific_access: could not get the study of image 6"));
    // The profile and the site are global and would outlast this test; the site even points to a
    // local object.
    current_user_profile().release();
    set_shell_site_services(nullptr);
}

}  // namespace
