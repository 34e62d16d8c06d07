// Users and privileges on both databases, with a test password key in the
// registry store of a temporary root folder; password decoding on its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "archive/dare_status.h"
#include "archive/dare_user.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_dialect.h"
#include "port/core/paths.h"
#include "tests/support/schema_fixture.h"

namespace {

// Passwords are encoded here by XOR with a repeating ten-letter key, written to rows, and compared
// with what the loaders and the decoder give back. Database tests share one fixture, whose order
// matters: the root folder is set first, then the key is stored beneath it, then rows are
// inserted, and only then is something loaded. The key and the lists read from the tables outlive
// a single load, so the helpers drop them after each change. Otherwise a load could answer from an
// earlier state.
const char TEST_KEY[] = "Qwertyuiop";

// The stored form of a password under a key: two hexadecimal digits a byte.
std::string encode(const std::string& clear, const char* key = TEST_KEY) {
    std::string out;
    for (size_t i = 0; i < clear.size(); ++i) {
        // Two digits and the terminating null that snprintf writes.
        char digits[3];
        // Key letters repeat every ten bytes, so the key must have at least ten. For "secret" the
        // first byte is 's' (0x73) ^ 'Q' (0x51) = 0x22, stored as "22". The unsigned casts keep a
        // byte above 0x7F from turning negative and printing as eight digits.
        std::snprintf(digits, sizeof digits, "%02X",
                      static_cast<unsigned char>(clear[i]) ^ static_cast<unsigned char>(key[i % 10]));
        out += digits;
    }
    return out;
}

// A refusal comes back as a marker text, so it can't be confused with a password that decodes to
// nothing.
std::string decoded(const std::string& digits, const char* key = TEST_KEY) {
    char out[DARE_PASSWORD_MAX + 1];
    // If a successful decode left the length unset, -1 would become a huge size and the string
    // constructor would throw, instead of a wrong text passing unnoticed.
    int32_t length = -1;
    if (dare_decode_password(digits.data(), digits.size(), key, out, &length) != 0) return "<refused>";
    return std::string(out, static_cast<size_t>(length));
}

// A left-over digit takes the next key letter: after "ab" the digit 3 meets 'e', and 0x03 ^ 0x65
// gives 'f'. A blank or an embedded null is refused even at the end or in the middle, because the
// digits are passed with an explicit length.
TEST(DarePassword, DecodingPairsALastDigitAndTheLengthLimit) {
    std::string long_clear(70, 'p');
    struct {
        std::string digits;
        std::string clear;
    } cases[] = {
        {encode("secret"), "secret"},
        {"", ""},
        // A last single digit is one byte of its own.
        {encode("ab") + "3", std::string("ab") + static_cast<char>(0x3 ^ 'e')},
        {"0", "Q"},
        {encode("Mixed Case 1"), "Mixed Case 1"},
        // Only the first 64 bytes of a longer text.
        {encode(long_clear), long_clear.substr(0, 64)},
        {"4G", "<refused>"},
        {"41 ", "<refused>"},
        {std::string("41\0" "42", 5), "<refused>"},
    };
    for (auto& c : cases) EXPECT_EQ(decoded(c.digits), c.clear) << c.digits;
    // Lower-case digits decode the same.
    EXPECT_EQ(decoded("2e"), decoded("2E"));
}

// Length and content both count: nine or eleven letters fail, and so do ten characters that
// include a digit or a blank.
TEST(DarePassword, OnlyTenAsciiLettersMakeAKey) {
    struct {
        const char* key;
        int valid;
    } cases[] = {{"Qwertyuiop", 1}, {"ABCDEFGHIJ", 1}, {"Qwertyuio", 0}, {"Qwertyuiopa", 0},
                 {"Qwerty1iop", 0}, {"Qwerty iop", 0}, {"", 0},          {nullptr, 0}};
    for (auto& c : cases) EXPECT_EQ(dare_password_key_is_valid(c.key), c.valid) << (c.key ? c.key : "null");
}

class DareUserTest : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        // A skip or fatal failure in the base only returns from the base's own SetUp, so it has to
        // be checked here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        port::set_root_folder(root_.path());
        set_key(TEST_KEY);
        qeb_clear_domain_local_cache();
    }
    // The key is forgotten as well as the folder, so a later test can't decode with a key left
    // from this one.
    void TearDown() override {
        port::set_root_folder("");
        dare_forget_password_key();
        rq_schema_db_test::TearDown();
    }
    // Storing the value isn't enough, since a key already read stays in use until it is forgotten.
    // A failed assertion here ends only this helper, not the calling test.
    void set_key(const char* key) {
        ASSERT_EQ(set_service_registry_string(QEB_HKEY_LOCAL_MACHINE, DARE_PASSWORD_KEY_REGISTRY_KEY,
                                              DARE_PASSWORD_KEY_VALUE, key),
                  0);
        dare_forget_password_key();
        qeb_clear_domain_local_cache();
    }
    // The password must come already encoded, while old_password1 is always encoded with TEST_KEY.
    // Values are joined into the SQL unescaped, so none may hold a single quote. The insert names
    // no columns and so depends on the table's column order.
    void add_user(const std::string& id, const std::string& name, const std::string& password,
                  const std::string& can_change = "T") {
        ASSERT_EQ(run_sql("insert into dare_user values ('" + id + "', '" + name + "', 'comment', 'short', '" +
                          password + "', '" + encode("old1") + "', '', 90, '" + can_change +
                          "', 1700000000, 'RADIOLOGIST')"),
                  0);
        qeb_clear_domain_local_cache();
    }
    rq_temp_dir root_;
};

TEST_P(DareUserTest, IdsCompareWithCaseAndIgnoreSurroundingBlanks) {
    add_user("smith", "lower smith", encode("one"));
    add_user("Smith", "upper smith", encode("zebra9"));
    add_user("adams", "adams", encode("three"));
    dare_user_object_class u;
    ASSERT_EQ(u.load(&db_, "  smith "), 0);
    EXPECT_STREQ(u.user_name.text(), "lower smith");
    EXPECT_STREQ(u.current_password.text(), "one");
    ASSERT_EQ(u.load(&db_, "Smith"), 0);
    EXPECT_STREQ(u.user_name.text(), "upper smith");
    EXPECT_STREQ(u.current_password.text(), "zebra9");
    EXPECT_STREQ(u.old_password1.text(), "old1");
    EXPECT_STREQ(u.old_password2.text(), "");
    EXPECT_STREQ(u.user_comment.text(), "comment");
    EXPECT_STREQ(u.short_user_id.text(), "short");
    EXPECT_EQ(u.password_valid_days, 90);
    EXPECT_EQ(u.date_time_password_changed, 1700000000);
    EXPECT_STREQ(u.privilege_level.text(), "RADIOLOGIST");
    // The loaded id still compares with case.
    EXPECT_TRUE(u.user_id != "smith");

    rq_log_capture log;
    dare_user_object_class missing;
    // Two rows differ from this id only in case, and neither may match.
    EXPECT_EQ(missing.load(&db_, "SMITH"), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(log, 'I', "dare_user_object_class::load: failed to find user values for user_id "
                                    "\"SMITH\""));
    EXPECT_STREQ(missing.user_name.text(), "");
    // Passwords are never logged, in either form.
    EXPECT_FALSE(log.contains("zebra9"));
    EXPECT_FALSE(log.contains(encode("zebra9")));
}

TEST_P(DareUserTest, ManyUsersReadInAnyOrderAreAllFound) {
    // Ids that share a letter, differ only in case or extend one another are inserted unsorted.
    // Each row's password is its own id, so a neighbour returned by mistake shows up.
    const char* ids[] = {"m", "b", "z", "a", "B", "mm", "m0", "A", "y"};
    for (const char* id : ids) add_user(id, std::string("name ") + id, encode(id));
    for (const char* id : ids) {
        dare_user_object_class u;
        ASSERT_EQ(u.load(&db_, id), 0) << id;
        EXPECT_EQ(u.user_name.str(), std::string("name ") + id);
        EXPECT_EQ(u.current_password.str(), id);
    }
}

// The whole text is compared, so "TRUE" gives 0. Privilege flags differ: there "true" counts by
// its first letter.
TEST_P(DareUserTest, CanChangePasswordOnlyForTheOneLetterT) {
    struct {
        const char* id;
        const char* text;
        int flag;
    } cases[] = {{"u1", "T", 1}, {"u2", "t", 1}, {"u3", "TRUE", 0}, {"u4", "F", 0}, {"u5", "", 0}, {"u6", "x", 0}};
    for (auto& c : cases) add_user(c.id, c.id, "", c.text);
    for (auto& c : cases) {
        dare_user_object_class u;
        ASSERT_EQ(u.load(&db_, c.id), 0);
        EXPECT_EQ(u.can_change_password, c.flag) << c.text;
        EXPECT_STREQ(u.current_password.text(), "") << c.id;
    }
}

TEST_P(DareUserTest, WithoutAValidKeyPasswordsLoadEmptyAndTheRestLoads) {
    add_user("jones", "Jones", encode("secret"));
    // One pass has no setting, one has eight letters, and one has ten characters including a
    // digit.
    for (const char* key : {"", "Abcdefgh", "Qwerty1iop"}) {
        if (*key)
            set_key(key);
        else {
            // No setting at all.
            port::set_root_folder(root_.path() + "/elsewhere");
            dare_forget_password_key();
            qeb_clear_domain_local_cache();
        }
        rq_log_capture log;
        dare_user_object_class u;
        ASSERT_EQ(u.load(&db_, "jones"), 0) << key;
        EXPECT_STREQ(u.user_name.text(), "Jones") << key;
        EXPECT_STREQ(u.current_password.text(), "") << key;
        EXPECT_STREQ(u.old_password1.text(), "") << key;
        // A second load within the same capture shows that the complaint is logged once, not on
        // every load.
        ASSERT_EQ(u.load(&db_, "jones"), 0) << key;
        size_t lines = 0;
        for (auto& l : log.lines())
            lines += l.find("freshen_user_list: no password key of 10 letters in the setting \"password key\", every "
                            "password loads empty") != std::string::npos;
        EXPECT_EQ(lines, 1u) << key;
        EXPECT_FALSE(log.contains(key[0] ? key : "Qwertyuiop")) << key;
        // Back to the fixture's folder, so that the next key is stored where the following loads
        // look for it.
        port::set_root_folder(root_.path());
    }
    // The setting is read once: a key set later is used only when it is
    // read again.
    ASSERT_EQ(set_service_registry_string(QEB_HKEY_LOCAL_MACHINE, DARE_PASSWORD_KEY_REGISTRY_KEY,
                                          DARE_PASSWORD_KEY_VALUE, TEST_KEY),
              0);
    // Only the cached list is dropped here, so the rows are read again under the old, unusable key
    // and the password stays empty.
    qeb_clear_domain_local_cache();
    dare_user_object_class u;
    ASSERT_EQ(u.load(&db_, "jones"), 0);
    EXPECT_STREQ(u.current_password.text(), "");
    // No cache is cleared after this: forgetting the key must be enough for the next load to
    // decode with the new one.
    dare_forget_password_key();
    ASSERT_EQ(u.load(&db_, "jones"), 0);
    EXPECT_STREQ(u.current_password.text(), "secret");
}

TEST_P(DareUserTest, ABadPasswordColumnLoadsEmptyWithALine) {
    // Eight valid digits come before the "ZZ", yet no partial "fine" is kept. The fault is
    // confined to its column, as old_password1 of the same row still decodes.
    add_user("lee", "Lee", encode("fine") + "ZZ");
    // Being too long is no error: 80 bytes are cut to the first 64.
    add_user("kim", "Kim", encode(std::string(80, 'k')));
    rq_log_capture log;
    dare_user_object_class u;
    ASSERT_EQ(u.load(&db_, "lee"), 0);
    EXPECT_STREQ(u.current_password.text(), "");
    EXPECT_STREQ(u.old_password1.text(), "old1");
    EXPECT_TRUE(rq_logged(log, 'E', "freshen_user_list: current_password of user_id \"lee\" is not hexadecimal, it "
                                    "loads empty"));
    ASSERT_EQ(u.load(&db_, "kim"), 0);
    EXPECT_EQ(u.current_password.str(), std::string(64, 'k'));
}

TEST_P(DareUserTest, PrivilegesAreFoundWithoutCaseAndTheirFlagsByFirstLetter) {
    // The six flags are 't', 'T', 'true', 'F', an empty text and 'x', which load as 1, 1, 1, 0, 0,
    // 0.
    ASSERT_EQ(run_sql("insert into dare_privileges values ('RADIOLOGIST', 'STUDY', 'OPEN', 't', 'T', 'true', 'F', "
                      "'', 'x')"),
              0);
    ASSERT_EQ(run_sql("insert into dare_privileges values ('CLERK', 'STUDY', 'OPEN', 'F', 'F', 'F', 'F', 'F', 'T')"),
              0);
    ASSERT_EQ(run_sql("insert into dare_privileges values ('radiologist', 'report', 'sign', 'T', 'F', 'F', 'F', "
                      "'F', 'F')"),
              0);
    dare_privileges_object_class p;
    ASSERT_EQ(p.load(&db_, " radiologist ", "study", "open"), 0);
    EXPECT_STREQ(p.privilege_level.text(), "RADIOLOGIST");
    EXPECT_STREQ(p.operation.text(), "OPEN");
    const int32_t flags[] = {p.study_open, p.study_new, p.study_dictated, p.study_reported, p.study_approved,
                             p.cached_only};
    const int32_t expected[] = {1, 1, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(flags[i], expected[i]) << i;
    ASSERT_EQ(p.load(&db_, "Clerk", "Study", "Open"), 0);
    EXPECT_EQ(p.cached_only, 1);
    // This row is stored in lower case, so case is ignored on the stored side as well as in the
    // request.
    ASSERT_EQ(p.load(&db_, "RADIOLOGIST", "REPORT", "SIGN"), 0);
    EXPECT_EQ(p.study_open, 1);

    rq_log_capture log;
    // CLERK exists, and so does REPORT with SIGN, but in different rows; all three parts must
    // match in one row.
    EXPECT_EQ(p.load(&db_, "CLERK", "REPORT", "SIGN"), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(log, 'I', "dare_privileges_object_class::load: failed to find privileges values for "
                                    "privilege_level \"CLERK\", context \"REPORT\", operation \"SIGN\""));
}

TEST_P(DareUserTest, FailedReadsAreReportedAndRetried) {
    add_user("lee", "Lee", encode("x"));
    ASSERT_EQ(run_sql("drop table dare_user"), 0);
    ASSERT_EQ(run_sql("drop table dare_privileges"), 0);
    qeb_clear_domain_local_cache();
    dare_user_object_class u;
    // A table that can't be read gives a different status from an id that isn't there, so callers
    // can tell an outage from an unknown user.
    EXPECT_EQ(u.load(&db_, "lee"), DARE_DATABASE_FAILURE);
    EXPECT_EQ(freshen_user_list(&db_), DARE_DATABASE_FAILURE);
    dare_privileges_object_class p;
    EXPECT_EQ(p.load(&db_, "a", "b", "c"), DARE_DATABASE_FAILURE);
    EXPECT_EQ(freshen_privileges_list(&db_), DARE_DATABASE_FAILURE);
    // The columns must keep this order, because add_user inserts by position.
    ASSERT_EQ(run_sql("create table dare_user (user_id varchar(64), user_name varchar(64), user_comment "
                      "varchar(255), short_user_id varchar(16), current_password varchar(512), old_password1 "
                      "varchar(512), old_password2 varchar(512), password_valid_days integer, can_change_password "
                      "varchar(8), date_time_password_changed integer, privilege_level varchar(64))"),
              0);
    add_user("lee", "Lee", encode("x"));
    ASSERT_EQ(u.load(&db_, "lee"), 0);
    EXPECT_STREQ(u.current_password.text(), "x");
}

INSTANTIATE_TEST_SUITE_P(Databases, DareUserTest, ::testing::Values("sqlite", "pg"));

}  // namespace
