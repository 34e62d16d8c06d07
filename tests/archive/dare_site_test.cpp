// Site settings under their named caches and the UIDs built from them, on
// both databases, with host, address and time fixed through the seams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "archive/dare_site.h"
#include "archive/dare_status.h"
#include "platform/qeb_cache.h"
#include "port/core/clock.h"
#include "port/sys/host.h"
#include "tests/support/schema_fixture.h"

namespace {

int fixed_resolve(const std::string&, port::ipv4_list& out) {
    out = {0x0A010203u};
    return 0;
}
// Fails the way the real lookup may: the list is emptied as well, so a caller that overlooks the
// -1 finds no old address in it.
int no_interfaces(port::ipv4_list& out) {
    out.clear();
    return -1;
}
int no_resolve(const std::string&, port::ipv4_list& out) {
    out.clear();
    return -1;
}
// With fixed_sources only the name lookup answers. With no_sources both ways fail, which forces
// the fallback address.
const port::ipv4_sources fixed_sources = {fixed_resolve, no_interfaces};
const port::ipv4_sources no_sources = {no_resolve, no_interfaces};

// timegm reads the fields as UTC whatever TZ says. Years count from 1900 and months from 0, hence
// the two subtractions, and the cast comes before the multiplication so that the milliseconds are
// computed in 64 bits.
int64_t utc_ms(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<int64_t>(timegm(&t)) * 1000;
}

class DareSiteTest : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The expected UIDs contain the date and time exactly as passed to utc_ms, so local time
        // has to be UTC. tzset makes the C library take up the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
        port::set_host_name_for_test("station-7.example");
        port::set_ipv4_sources_for_test(&fixed_sources);
        // Earlier tests of this process cached other rows.
        qeb_clear_domain_local_cache();
    }
    // The seams are process-wide, so they are cleared here; otherwise later tests would see this
    // host name and these addresses.
    void TearDown() override {
        port::set_ipv4_sources_for_test(nullptr);
        port::set_host_name_for_test(nullptr);
        rq_schema_db_test::TearDown();
    }
    // The row is changed behind the cached settings, so the cache has to be emptied or the next
    // getter would return the old value. The ASSERT returns only from this helper, not from the
    // calling test.
    void set_site(const std::string& assignments) {
        ASSERT_EQ(run_sql("update dare_site set " + assignments), 0);
        qeb_clear_domain_local_cache();
    }
    // Replaces the counter row, so that the next range of numbers taken from the database starts
    // at the given value.
    void set_uid_counter(int value) {
        ASSERT_EQ(run_sql("delete from qeb_ref_count where name = 'uid'"), 0);
        ASSERT_EQ(run_sql("insert into qeb_ref_count (name, ref_count) values ('uid', " + std::to_string(value) + ")"),
                  0);
    }
};

// The time of day is written as hhmmss and then loses its leading zeros: 00:00:05 gives 5,
// 00:10:00 gives 1000, and midnight leaves no component at all. The prefix follows the same rule,
// 001.2 becoming 1.2, and a dot at its end is not doubled.
TEST_P(DareSiteTest, UidsDropLeadingZerosAndNeverDoubleADot) {
    struct {
        const char* prefix;
        int64_t when;
        const char* expected;
    } cases[] = {
        {"1.2.3.4", utc_ms(2003, 1, 2, 0, 0, 5), "1.2.3.4.10.1.2.3.20030102.5.70"},
        {"1.2.3.4", utc_ms(2003, 1, 2, 0, 0, 0), "1.2.3.4.10.1.2.3.20030102.70"},
        {"1.2.3.4.", utc_ms(2003, 1, 2, 12, 30, 1), "1.2.3.4.10.1.2.3.20030102.123001.70"},
        {"001.2", utc_ms(2003, 1, 2, 0, 10, 0), "1.2.10.1.2.3.20030102.1000.70"},
    };
    for (auto& c : cases) {
        // Each case expects the number 70 again, so numbers still held from the case before must
        // be gone first. set_site empties the cache, and only then is the counter reset.
        set_site(std::string("site_prefix = '") + c.prefix + "'");
        set_uid_counter(70);
        port::fake_clock clock(c.when);
        port::clock_override use(&clock);
        norva_string_class uid;
        ASSERT_EQ(dare_generate_uid(&db_, uid), 0) << c.prefix;
        EXPECT_STREQ(uid.text(), c.expected) << c.prefix;
    }
    // The next one comes from the same range without a database visit.
    port::fake_clock clock(utc_ms(2003, 1, 2, 0, 0, 5));
    port::clock_override use(&clock);
    // With the counter row gone, a visit to the database could not continue the sequence. Getting
    // 71 after 70 shows that the number came from the range already held. The prefix is still the
    // 001.2 of the last case.
    ASSERT_EQ(run_sql("delete from qeb_ref_count where name = 'uid'"), 0);
    norva_string_class uid;
    ASSERT_EQ(dare_generate_uid(&db_, uid), 0);
    EXPECT_STREQ(uid.text(), "1.2.10.1.2.3.20030102.5.71");
}

TEST_P(DareSiteTest, FallbacksForPrefixAndAddressAndARefusedLongUid) {
    port::fake_clock clock(utc_ms(2003, 1, 2, 0, 0, 5));
    port::clock_override use(&clock);
    // Replaces the working sources from SetUp. TearDown clears this setting as well.
    port::set_ipv4_sources_for_test(&no_sources);
    ASSERT_EQ(run_sql("delete from dare_site"), 0);
    qeb_clear_domain_local_cache();
    set_uid_counter(70);
    rq_log_capture log;
    norva_string_class uid;
    ASSERT_EQ(dare_generate_uid(&db_, uid), 0);
    EXPECT_STREQ(uid.text(), "1.2.124.806417.127.0.0.1.20030102.5.70");
    EXPECT_TRUE(rq_logged(log, 'E', "dare_generate_uid: unable to get iso site prefix from database, using a default "
                                    "value of \"1.2.124.806417\""));

    // This prefix has 45 characters. The address adds 10, the date 9 and the time 2, which makes
    // 66 before the counter, and a DICOM UID may have at most 64.
    std::string long_prefix = "1.2.840.99999.12345678901234567890.1234567890";
    ASSERT_EQ(run_sql("insert into dare_site (site_prefix) values ('" + long_prefix + "')"), 0);
    qeb_clear_domain_local_cache();
    // A refused UID must leave the caller's string as it was, not empty or cut short.
    uid = "unchanged";
    EXPECT_EQ(dare_generate_uid(&db_, uid), DARE_BAD_VALUE);
    EXPECT_STREQ(uid.text(), "unchanged");
    EXPECT_TRUE(rq_logged(log, 'E', "site prefix is \"" + long_prefix + "\""));
}

TEST_P(DareSiteTest, FlagsAndOemModes) {
    struct {
        const char* raw_mode;
        int flag;
    } flags[] = {{"True", 1}, {"t", 1}, {"F", 0}, {"", 0}, {"yes", 0}};
    // The four settings are given the same text in one update, since they must all read it alike:
    // "True" and "t" mean 1, while "F", an empty text and "yes" mean 0.
    for (auto& f : flags) {
        set_site(std::string("raw_mode = '") + f.raw_mode + "', ts_mode = '" + f.raw_mode +
                 "', procedure_code_to_specialty = '" + f.raw_mode + "', procedure_code_to_body_part = '" +
                 f.raw_mode + "'");
        int flag = -1;
        ASSERT_EQ(dare_get_raw_mode(&db_, &flag), 0);
        EXPECT_EQ(flag, f.flag) << f.raw_mode;
        ASSERT_EQ(dare_get_ts_mode(&db_, &flag), 0);
        EXPECT_EQ(flag, f.flag) << f.raw_mode;
        ASSERT_EQ(dare_get_procedure_code_to_specialty(&db_, &flag), 0);
        EXPECT_EQ(flag, f.flag) << f.raw_mode;
        ASSERT_EQ(dare_get_procedure_code_to_body_part(&db_, &flag), 0);
        EXPECT_EQ(flag, f.flag) << f.raw_mode;
    }
    // Letter case does not matter in a mode name. "unknown" is a valid mode with code 0, whereas
    // text outside the list gives DARE_BAD_VALUE and sets the mode to 0.
    struct {
        const char* text;
        int rc, mode;
    } modes[] = {{"zelto", 0, DARE_OEM_MODE_ZELTO},   {"Norva", 0, DARE_OEM_MODE_NORVA},
                 {"BRISEL", 0, DARE_OEM_MODE_BRISEL}, {"unknown", 0, DARE_OEM_MODE_UNKNOWN},
                 {"OTHER", DARE_BAD_VALUE, 0},        {"", DARE_BAD_VALUE, 0}};
    for (auto& m : modes) {
        set_site(std::string("oem_mode = '") + m.text + "'");
        // A new capture for each case, so that a message from an earlier one cannot satisfy the
        // check.
        rq_log_capture log;
        int mode = -1;
        EXPECT_EQ(dare_get_oem_mode(&db_, &mode), m.rc) << m.text;
        EXPECT_EQ(mode, m.mode) << m.text;
        if (m.rc) {
            EXPECT_TRUE(rq_logged(log, 'E', std::string("dare_get_oem_mode: unknown oem_mode of \"") + m.text));
        }
    }
    // Without the row: 22003 and the flag 0.
    ASSERT_EQ(run_sql("delete from dare_site"), 0);
    qeb_clear_domain_local_cache();
    rq_log_capture log;
    int flag = -1;
    EXPECT_EQ(dare_get_raw_mode(&db_, &flag), DARE_NOT_FOUND);
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(rq_logged(log, 'E', "dare_get_raw_mode: failed to get raw mode, code is 22003"));
    // The cache is not emptied after the failed read above. The next getter must go to the
    // database again and meet the dropped table, so a missing row is not remembered as a result,
    // and 22004 is kept apart from 22003.
    ASSERT_EQ(run_sql("drop table dare_site"), 0);
    EXPECT_EQ(dare_get_ts_mode(&db_, &flag), DARE_DATABASE_FAILURE);
    EXPECT_TRUE(rq_logged(log, 'E', "dare_get_ts_mode: failed to get ts mode, code is 22004"));
}

TEST_P(DareSiteTest, AnotherProgramsChangeAppearsOnlyAfterTheCounterMoves) {
    // Each run later than the last, so the domain's counter is read afresh.
    static int64_t day = 0;
    port::fake_clock clock(utc_ms(2030, 1, 1, 0, 0, 0) + ++day * 86400000LL);
    port::clock_override use(&clock);
    // Counter values the other database's run of this test did not use.
    int base = 3000 + GetParam()[0] * 10;
    ASSERT_EQ(run_sql("insert into qeb_ref_count (name, ref_count) values ('DATABASE_UPDATE_REF', " +
                      std::to_string(base) + ")"),
              0);
    char text[65];
    ASSERT_EQ(dare_get_site_prefix(&db_, text, sizeof text), 0);
    clock.advance(11000);
    // The first test of the domain saw a new counter value: read once more.
    ASSERT_EQ(dare_get_site_prefix(&db_, text, sizeof text), 0);
    EXPECT_STREQ(text, "1.2.124.806417.9");

    // Uses run_sql directly instead of set_site, which would empty the cache and hide what this
    // test is about. The old prefix must still be returned, without a re-read.
    ASSERT_EQ(run_sql("update dare_site set site_prefix = '1.2.999'"), 0);
    rq_log_capture log;
    ASSERT_EQ(dare_get_site_prefix(&db_, text, sizeof text), 0);
    EXPECT_STREQ(text, "1.2.124.806417.9");
    EXPECT_FALSE(log.contains("re-reading site information"));
    // Moving the counter is not enough by itself. It is looked at only once per interval, so the
    // next call still answers from the cache, and the new prefix appears after the clock has moved
    // on 11 seconds.
    ASSERT_EQ(run_sql("update qeb_ref_count set ref_count = " + std::to_string(base + 1) +
                      " where name = 'DATABASE_UPDATE_REF'"), 0);
    ASSERT_EQ(dare_get_site_prefix(&db_, text, sizeof text), 0);
    EXPECT_STREQ(text, "1.2.124.806417.9");  // within the interval
    clock.advance(11000);
    ASSERT_EQ(dare_get_site_prefix(&db_, text, sizeof text), 0);
    EXPECT_STREQ(text, "1.2.999");
    EXPECT_TRUE(rq_logged(log, 'D', "dare_get_site_prefix: re-reading site information from the database"));

    // A short buffer gets what fits, terminated; size 0 copies nothing.
    char small[4] = "xyz";
    ASSERT_EQ(dare_get_site_prefix(&db_, small, 0), 0);
    EXPECT_STREQ(small, "xyz");
    // Four bytes hold three characters and the terminator, so 1.2.999 is cut to 1.2 and the call
    // still returns 0.
    ASSERT_EQ(dare_get_site_prefix(&db_, small, sizeof small), 0);
    EXPECT_STREQ(small, "1.2");
}

INSTANTIATE_TEST_SUITE_P(Databases, DareSiteTest, ::testing::Values("sqlite", "pg"));

}  // namespace
