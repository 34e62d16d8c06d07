// The database dialect, markers, time texts, host name and registry values.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/qeb_dialect.h"
#include "platform/qeb_status.h"
#include "port/core/registry_store.h"
#include "port/sys/host.h"
#include "tests/support/schema_fixture.h"

namespace {

// Adds nothing to the schema fixture. It gives these tests a suite name of their own to
// instantiate for both databases.
class QebDialectTest : public rq_schema_db_test {};

// Goes through known and unknown setting texts. "SqlServer" is recognised in mixed case. Unknown
// texts fall back to code 2, the same code "oracle" gives, so the error flag is what separates a
// recognised text from the fallback.
TEST_P(QebDialectTest, SettingTextGivesTheDialectAndIsNeverWrittenBack) {
    struct {
        const char* text;
        int32_t code;
        bool error;
    } cases[] = {{"oracle", 2, false}, {"SQRL", 3, false}, {"ACCESS", 4, false}, {"SqlServer", 5, false},
                 {"?", 2, true},       {"xyz", 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Changes the stored setting before each round. The function under test reads it anew
        // every time, unlike the form that keeps its answer for the process.
        ASSERT_EQ(run_sql(std::string("update qeb_ini set ini_value = '") + c.text +
                          "' where ini_section = 'GENERAL' and ini_key = 'DATABASE_TYPE'"),
                  0);
        rq_log_capture log;
        EXPECT_EQ(qeb_read_database_type(&db_), c.code);
        int errors = 0;
        for (const std::string& line : log.lines())
            if (line.find("qeb_get_database_type: unknown database type of \"" + std::string(c.text) +
                          "\", assuming ORACLE database type") != std::string::npos)
                ++errors;
        // An unknown text gives exactly one error line, a known one gives none.
        EXPECT_EQ(errors, c.error ? 1 : 0);
        EXPECT_TRUE(log.contains("qeb_get_database_type: database type is \"" + std::string(c.text) + "\""));
        // The fallback stays in memory: after "xyz" was taken as ORACLE the row still says "xyz".
        EXPECT_EQ(outside_query("select ini_value from qeb_ini where ini_key = 'DATABASE_TYPE'"),
                  std::string(c.text) + "\n");
    }
}

// A missing row and an unknown text have different defaults: here the answer is ACCESS, while an
// unknown text gives ORACLE.
TEST_P(QebDialectTest, WithoutTheRowTheseDriversFallBackToAccessAndNothingIsInserted) {
    ASSERT_EQ(run_sql("delete from qeb_ini"), 0);
    rq_log_capture log;
    EXPECT_EQ(qeb_read_database_type(&db_), QEB_DATABASE_TYPE_ACCESS);
    EXPECT_TRUE(rq_logged(log, 'I',
                          "qeb_get_database_type: failed to get database type from database, code is 20003, "
                          "assuming default value of \"ACCESS\""));
    // The whole table was emptied, so a count of 0 shows that reading the setting did not store
    // its default.
    EXPECT_EQ(outside_query("select count(*) from qeb_ini"), "0\n");
}

TEST_P(QebDialectTest, TheTypeIsReadOncePerProcessAndMarkersFollowIt) {
    // The seed says ACCESS; every test of this program leaves it so.
    EXPECT_EQ(qeb_get_database_type(&db_), QEB_DATABASE_TYPE_ACCESS);
    // The row now disagrees with the answer already given. The next call has to keep the old
    // answer and log no new reading.
    ASSERT_EQ(run_sql("update qeb_ini set ini_value = 'ORACLE' where ini_key = 'DATABASE_TYPE'"), 0);
    rq_log_capture log;
    EXPECT_EQ(qeb_get_database_type(&db_), QEB_DATABASE_TYPE_ACCESS);
    EXPECT_FALSE(log.contains("database type is"));
    norva_string_class text = "a = ";
    // With the remembered ACCESS type the marker is a plain question mark and the position 2 is
    // not used. Had the changed row been read, the text would end in ":2".
    qeb_append_bind_marker(&db_, text, 2);
    EXPECT_STREQ(text.text(), "a = ?");
}

INSTANTIATE_TEST_SUITE_P(Databases, QebDialectTest, ::testing::Values("sqlite", "pg"));

// Type 2 numbers its markers, and position 11 checks that both digits are written. Types 3, 4 and
// 5 use a question mark whatever the position. The marker is added behind the text already there.
TEST(QebDialect, MarkersPerDialect) {
    struct {
        int32_t type;
        int32_t n;
        const char* marker;
    } cases[] = {{2, 2, ":2"}, {2, 11, ":11"}, {3, 2, "?"}, {4, 2, "?"}, {5, 1, "?"}};
    for (const auto& c : cases) {
        norva_string_class text = "x = ";
        qeb_append_bind_marker_for_type(c.type, text, c.n);
        EXPECT_EQ(std::string(text.text()), std::string("x = ") + c.marker) << c.type;
    }
}

TEST(QebDialect, DateAndTimeTextsAreLocalTime) {
    const int32_t now = qeb_get_current_time();
    // The two clocks are read one after the other, so a second may tick over in between. Two
    // seconds of difference are allowed.
    EXPECT_LE(std::abs(static_cast<long>(now - static_cast<int32_t>(std::time(nullptr)))), 2L);
    // The expected texts are worked out through localtime_r and not written down, because they
    // depend on the time zone. Value 0 is the evening of 31 December 1969 west of Greenwich, and
    // the leap day value is midnight UTC, so it may fall on 28 February there.
    for (int32_t value : {0, 951782400 /* 29 Feb 2000 */, 1700000000, now}) {
        time_t t = value;
        struct tm local;
        ASSERT_NE(localtime_r(&t, &local), nullptr);
        // The date needs 8 characters and the time 6, so 16 leaves room for the terminator.
        char date[16], time_text[16];
        std::strftime(date, sizeof date, "%Y%m%d", &local);
        std::strftime(time_text, sizeof time_text, "%H%M%S", &local);
        norva_string_class d, tm;
        qeb_format_date_and_time(value, d, tm);
        EXPECT_STREQ(d.text(), date);
        EXPECT_STREQ(tm.text(), time_text);
        // The single forms have to give the same texts as the combined one.
        norva_string_class d2, t2;
        qeb_format_date(value, d2);
        qeb_format_time(value, t2);
        EXPECT_STREQ(d2.text(), date);
        EXPECT_STREQ(t2.text(), time_text);
    }
}

// Goes through a set name, one that is too long, an empty one and the real one. The test name is
// process-wide, so it is put back to null before the end.
TEST(QebDialect, HostNameComesThroughThePortSeamWithLocalhostAsStandIn) {
    port::set_host_name_for_test("station-7.example");
    EXPECT_STREQ(qeb_get_localhost_name(), "station-7.example");
    std::string long_name(200, 'h');
    port::set_host_name_for_test(long_name.c_str());
    // Of the 200 characters set, the first 128 come back.
    EXPECT_EQ(std::string(qeb_get_localhost_name()), long_name.substr(0, 128));
    // An empty name counts as a failure to get one, which leads to the default and the error line.
    port::set_host_name_for_test("");
    rq_log_capture log;
    EXPECT_STREQ(qeb_get_localhost_name(), "localhost");
    EXPECT_TRUE(rq_logged(log, 'E', "qeb_get_localhost_name: unable to get host name"));
    EXPECT_TRUE(log.contains(", assuming a default value of \"localhost\""));
    // Null removes the test name, so the real host name shows through. It is cut to 128 characters
    // in the comparison as well, in case the machine has a longer one.
    port::set_host_name_for_test(nullptr);
    std::string real;
    ASSERT_EQ(port::get_host_name(real), 0);
    EXPECT_EQ(std::string(qeb_get_localhost_name()), real.substr(0, 128));

    // Threads asking at once each read a whole name.
    port::set_host_name_for_test("station-7.example");
    std::vector<std::thread> askers;
    std::atomic<int> whole{0};
    for (int t = 0; t < 2; ++t)
        askers.emplace_back([&whole] {
            // The comparison gives 0 or 1 and is added atomically, so a name read half-written
            // would lower the total. Two threads with 200 rounds each make 400.
            for (int i = 0; i < 200; ++i) whole += std::string(qeb_get_localhost_name()) == "station-7.example";
        });
    // Both threads have to finish before the test name is taken away, or late rounds would see the
    // real host name.
    for (auto& t : askers) t.join();
    port::set_host_name_for_test(nullptr);
    EXPECT_EQ(whole.load(), 400);
}

// Each test gets a registry of its own under a fresh root folder.
class QebRegistryTest : public ::testing::Test {
protected:
    // Copies the old value, because the pointer from getenv may no longer hold after setenv.
    // had_root_ separates a variable that was not set from one set to an empty text.
    void SetUp() override {
        const char* old = std::getenv("RQ7410_ROOT");
        had_root_ = old != nullptr;
        if (old) old_root_ = old;
        setenv("RQ7410_ROOT", root_.path().c_str(), 1);
    }
    // Puts the variable back as it was, unsetting it if it was not set before, so later tests in
    // this process find their own root again.
    void TearDown() override {
        if (had_root_)
            setenv("RQ7410_ROOT", old_root_.c_str(), 1);
        else
            unsetenv("RQ7410_ROOT");
    }
    // Built before SetUp and destroyed after TearDown, so the folder exists for as long as the
    // variable points at it.
    rq_temp_dir root_;
    bool had_root_ = false;
    std::string old_root_;
};

// Holds the key path without a root. The root is passed separately, and the tests on the stored
// key texts show how it becomes part of the key.
const char* const kKey = "SOFTWARE\\Brek\\Zelto 4";

// Writes through the service functions and reads back through the plain ones. The negative number
// checks that the sign survives being stored.
TEST_F(QebRegistryTest, StringsAndNumbersRoundTrip) {
    ASSERT_EQ(set_service_registry_string(QEB_HKEY_LOCAL_MACHINE, kKey, "db name", "zelto"), 0);
    ASSERT_EQ(set_service_registry_number(QEB_HKEY_LOCAL_MACHINE, kKey, "monitors", -3), 0);
    norva_string_class s;
    int32_t n = 0;
    rq_log_capture log;
    ASSERT_EQ(get_registry_string(QEB_HKEY_LOCAL_MACHINE, kKey, "db name", s), 0);
    EXPECT_STREQ(s.text(), "zelto");
    EXPECT_TRUE(rq_logged(log, 'I', "get_registry_string: found a value of \"zelto\" for \"db name\""));
    ASSERT_EQ(get_registry_number(QEB_HKEY_LOCAL_MACHINE, kKey, "monitors", &n), 0);
    EXPECT_EQ(n, -3);
    // The shell's own key text is the same key.
    std::string raw;
    // Reads the store directly with the bare key text. It finds the value, so the local machine
    // root adds nothing in front of the key.
    ASSERT_EQ(port::registry_store_read(kKey, "db name", &raw), 0);
    EXPECT_EQ(raw, "zelto");
}

// The same key and item under two roots are two values: what was stored for the current user is
// not found under the local machine.
TEST_F(QebRegistryTest, OtherRootsAreKeptApart) {
    ASSERT_EQ(set_service_registry_string(QEB_HKEY_CURRENT_USER, kKey, "layout", "two"), 0);
    norva_string_class s;
    EXPECT_EQ(get_registry_string(QEB_HKEY_LOCAL_MACHINE, kKey, "layout", s), QEB_NOT_FOUND);
    ASSERT_EQ(get_registry_string(QEB_HKEY_CURRENT_USER, kKey, "layout", s), 0);
    EXPECT_STREQ(s.text(), "two");
    std::string raw;
    // In the store itself the current user root appears as a prefix, "HKEY_CURRENT_USER\", in
    // front of the key.
    EXPECT_EQ(port::registry_store_read((std::string("HKEY_CURRENT_USER\\") + kKey).c_str(), "layout", &raw), 0);
}

// The outputs start as "kept" and 77, so a failed read that wrote to them would show.
TEST_F(QebRegistryTest, MissingLongAndNonNumericValuesAreNotFoundAndReadsCreateNothing) {
    norva_string_class s = "kept";
    int32_t n = 77;
    rq_log_capture log;
    EXPECT_EQ(get_registry_string(QEB_HKEY_LOCAL_MACHINE, "SOFTWARE\\Nowhere", "x", s), QEB_NOT_FOUND);
    EXPECT_TRUE(rq_logged(log, 'I', "get_registry_string: failed to find a value for key \"SOFTWARE\\Nowhere\", item \"x\""));
    EXPECT_STREQ(s.text(), "kept");
    // Looking for a value that is not there leaves the store empty.
    EXPECT_EQ(rq_read_file(port::registry_store_path()), "");

    // A number has to fill the whole text: "12abc" is refused and not read as 12.
    ASSERT_EQ(set_service_registry_string(QEB_HKEY_LOCAL_MACHINE, kKey, "word", "12abc"), 0);
    EXPECT_EQ(get_registry_number(QEB_HKEY_LOCAL_MACHINE, kKey, "word", &n), QEB_NOT_FOUND);
    // 99999999999 is beyond the 32-bit maximum of 2147483647. It is refused, not cut down to fit.
    ASSERT_EQ(set_service_registry_string(QEB_HKEY_LOCAL_MACHINE, kKey, "big", "99999999999"), 0);
    EXPECT_EQ(get_registry_number(QEB_HKEY_LOCAL_MACHINE, kKey, "big", &n), QEB_NOT_FOUND);
    EXPECT_EQ(n, 77);

    // The limit applies to reading, not to writing. Both texts are stored without error, but 256
    // characters come back as not found while 255 are read whole.
    std::string fits(255, 'a'), too_long(256, 'a');
    ASSERT_EQ(set_service_registry_string(QEB_HKEY_LOCAL_MACHINE, kKey, "fits", fits.c_str()), 0);
    ASSERT_EQ(set_service_registry_string(QEB_HKEY_LOCAL_MACHINE, kKey, "long", too_long.c_str()), 0);
    ASSERT_EQ(get_registry_string(QEB_HKEY_LOCAL_MACHINE, kKey, "fits", s), 0);
    EXPECT_EQ(std::string(s.text()), fits);
    EXPECT_EQ(get_registry_string(QEB_HKEY_LOCAL_MACHINE, kKey, "long", s), QEB_NOT_FOUND);
    // The text is still the 255 characters of the read before, so the refused one did not touch
    // it.
    EXPECT_EQ(std::string(s.text()), fits);
}

// A name containing "password" in upper, lower or mixed case hides the value in the log, for texts
// and numbers alike. The stored values stay as they are, and the reads return them in full.
TEST_F(QebRegistryTest, PasswordsAreMaskedInTheLog) {
    // Captured before the first write, so the lines of the writes are searched as well as those of
    // the reads.
    rq_log_capture log;
    ASSERT_EQ(set_service_registry_string(QEB_HKEY_LOCAL_MACHINE, kKey, "db Password", "s3cr3t"), 0);
    ASSERT_EQ(set_service_registry_number(QEB_HKEY_LOCAL_MACHINE, kKey, "PASSWORD_PIN", 4711), 0);
    norva_string_class s;
    int32_t n = 0;
    ASSERT_EQ(get_registry_string(QEB_HKEY_LOCAL_MACHINE, kKey, "db Password", s), 0);
    ASSERT_EQ(get_registry_number(QEB_HKEY_LOCAL_MACHINE, kKey, "PASSWORD_PIN", &n), 0);
    EXPECT_STREQ(s.text(), "s3cr3t");
    EXPECT_EQ(n, 4711);
    EXPECT_FALSE(log.contains("s3cr3t"));
    EXPECT_FALSE(log.contains("4711"));
    EXPECT_TRUE(log.contains("set_service_registry_string: parameter_name \"db Password\" has been set to \"********\""));
    EXPECT_TRUE(log.contains("get_registry_string: found a value of \"********\" for \"db Password\""));
}

// The first write makes the store file. Mode 0644 then lets group and others read it, and from
// there both reading and writing give QEB_STEP_FAILED, not the QEB_NOT_FOUND of a missing value.
TEST_F(QebRegistryTest, AStoreOthersMayReadIsRefused) {
    ASSERT_EQ(set_service_registry_string(QEB_HKEY_LOCAL_MACHINE, kKey, "db name", "zelto"), 0);
    ASSERT_EQ(chmod(port::registry_store_path().c_str(), 0644), 0);
    norva_string_class s;
    rq_log_capture log;
    EXPECT_EQ(get_registry_string(QEB_HKEY_LOCAL_MACHINE, kKey, "db name", s), QEB_STEP_FAILED);
    EXPECT_TRUE(rq_logged(log, 'E', "get_registry_string: failed to open key \"SOFTWARE\\Brek\\Zelto 4\""));
    EXPECT_EQ(set_service_registry_string(QEB_HKEY_LOCAL_MACHINE, kKey, "db name", "x"), QEB_STEP_FAILED);
}

TEST_F(QebRegistryTest, AnUnwritableStoreGivesStepFailed) {
    // /dev/null is not a folder, so no path below it can be created, not even by the superuser.
    // TearDown sets the variable right again.
    setenv("RQ7410_ROOT", "/dev/null/no-root", 1);
    rq_log_capture log;
    EXPECT_EQ(set_service_registry_string(QEB_HKEY_LOCAL_MACHINE, kKey, "db name", "x"), QEB_STEP_FAILED);
    EXPECT_EQ(set_service_registry_number(QEB_HKEY_LOCAL_MACHINE, kKey, "n", 1), QEB_STEP_FAILED);
    EXPECT_TRUE(rq_logged(log, 'E', "set_service_registry_string: failed to set key \"SOFTWARE\\Brek\\Zelto 4\", parameter \"db name\""));
}

}  // namespace
