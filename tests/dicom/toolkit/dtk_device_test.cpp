// Devices, services and UID titles read from the database once per process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dicom/toolkit/dtk_device.h"
#include "tests/support/log_capture.h"
#include "tests/dicom/support/toolkit_fixture.h"

namespace {

// The database handle and run_sql come from the base class. The tests are parametrised by driver,
// so each one has to hold for every driver named at the end.
class DtkDeviceTest : public rq_toolkit_db_test {
protected:
    // Gathers what the callback delivers for one device as lines of the form "service syntax
    // [relational][role]", in the order of delivery. The status goes out through rc, because an
    // empty list alone does not tell an unknown device from a failed load. The fields are copied
    // into strings, so nothing refers to a record after its callback has returned.
    std::vector<std::string> services(const char* device, int* rc) {
        std::vector<std::string> out;
        *rc = dtk_for_each_device_service(&handle_, device, [&](const dtk_service_record& s) {
            out.push_back(std::string(s.service_uid) + " " + s.xfer_syntax_uid + " [" + s.relational + "][" + s.role +
                          "]");
        });
        return out;
    }
};

TEST_P(DtkDeviceTest, UidTitlesAreReadOnceAndLookedUpExactly) {
    char buf[65];
    // A load time of 0 means that nothing has been loaded. This holds only if the test starts with
    // empty caches; the first lookup then fills them.
    EXPECT_EQ(dtk_uid_cache_load_time(), 0);
    ASSERT_EQ(dtk_get_uid_value(&handle_, "CT_IMAGE_STORAGE", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "1.2.840.10008.5.1.4.1.1.2");
    EXPECT_NE(dtk_uid_cache_load_time(), 0);
    // Room for 7 characters and the closing zero: the UID is cut to "1.2.840", and the call still
    // returns 0.
    char small[8];
    ASSERT_EQ(dtk_get_uid_value(&handle_, "CT_IMAGE_STORAGE", small, sizeof small), 0);
    EXPECT_STREQ(small, "1.2.840");

    // Rows added after the first load are not seen by this process.
    ASSERT_EQ(run_sql("insert into dtk_uid (uid_title, uid_value) values ('LATE_TITLE', '1.2.3')"), 0);
    rq_log_capture log;
    // A known text in the buffer shows that a failed lookup writes nothing into it.
    std::strcpy(buf, "unchanged");
    EXPECT_EQ(dtk_get_uid_value(&handle_, "LATE_TITLE", buf, sizeof buf), 13);
    EXPECT_STREQ(buf, "unchanged");
    // Titles are matched with regard to case, so the lower case spelling of a title that exists is
    // not found either.
    EXPECT_EQ(dtk_get_uid_value(&handle_, "ct_image_storage", buf, sizeof buf), 13);
    EXPECT_TRUE(log.contains("dtk_get_uid_value: unable to find uid value for uid title \"LATE_TITLE\""));
    // Drops what was loaded, so the next lookup reads the table again and finds the new row.
    // Without this call the process would go on answering from its first load.
    dtk_forget_device_caches();
    EXPECT_EQ(dtk_get_uid_value(&handle_, "LATE_TITLE", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "1.2.3");
}

// Order matters here: the vector is compared as a whole. A service offered in two transfer
// syntaxes gives two entries, one for each syntax.
TEST_P(DtkDeviceTest, DemoDeviceServicesInTableOrder) {
    int rc = -1;
    std::vector<std::string> got = services("DEMO_STATION", &rc);
    ASSERT_EQ(rc, 0);
    const std::string ile = "1.2.840.10008.1.2", ele = "1.2.840.10008.1.2.1";
    const std::vector<std::string> expected = {
        "1.2.840.10008.1.1 " + ile + " [][]",
        "1.2.840.10008.5.1.4.1.1.2 " + ile + " [][]",
        "1.2.840.10008.5.1.4.1.1.2 " + ele + " [][]",
        "1.2.840.10008.5.1.4.1.1.4 " + ile + " [][]",
        "1.2.840.10008.5.1.4.1.1.4 " + ele + " [][]",
        "1.2.840.10008.5.1.4.1.1.7 " + ile + " [][]",
        "1.2.840.10008.5.1.4.1.1.7 " + ele + " [][]",
        "1.2.840.10008.5.1.4.1.1.88.11 " + ele + " [][]",
        "1.2.840.10008.5.1.4.1.1.11.1 " + ele + " [][]",
        "1.2.840.10008.1.9 " + ile + " [][SCP]",
        "1.2.840.10008.5.1.4.1.2.1.1 " + ile + " [F][]",
        "1.2.840.10008.5.1.4.1.2.2.1 " + ile + " [T][]",
        "1.2.840.10008.5.1.4.1.2.3.1 " + ile + " [][]",
    };
    EXPECT_EQ(got, expected);
    // An unknown device, a title in the wrong case and an empty title all give an empty list with
    // status 0, so having no services does not count as an error.
    EXPECT_TRUE(services("demo_station", &rc).empty());
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(services("", &rc).empty());
}

// The doubled quotes are SQL spelling; the stored title is O'Brien' or '1'='1. Joined into the
// text of a statement, it would break the condition or make it true for other devices as well.
// Exactly one service must come back, the one inserted here.
TEST_P(DtkDeviceTest, TitlesReachSqlAsParameters) {
    ASSERT_EQ(run_sql("insert into dtk_device (device_title) values ('O''Brien'' or ''1''=''1')"), 0);
    ASSERT_EQ(run_sql("insert into dtk_device_service (device_title, service_title, xfer_syntax_title) values "
                      "('O''Brien'' or ''1''=''1', 'VERIFICATION', 'EXPLICIT_VR_LITTLE_ENDIAN')"),
              0);
    int rc = -1;
    EXPECT_EQ(services("O'Brien' or '1'='1", &rc),
              std::vector<std::string>{"1.2.840.10008.1.1 1.2.840.10008.1.2.1 [][]"});
    EXPECT_EQ(rc, 0);
}

TEST_P(DtkDeviceTest, MissingUidTitleFailsTheLoadWhichIsTriedAgainNextTime) {
    ASSERT_EQ(run_sql("insert into dtk_device (device_title) values ('BROKEN')"), 0);
    ASSERT_EQ(run_sql("insert into dtk_device_service (device_title, service_title, xfer_syntax_title) values "
                      "('BROKEN', 'NO_SUCH_TITLE', 'IMPLICIT_VR_LITTLE_ENDIAN')"),
              0);
    rq_log_capture log;
    int rc = -1;
    // Every device's services load together: the broken row spoils them all.
    EXPECT_TRUE(services("DEMO_STATION", &rc).empty());
    // The same 13 that dtk_get_uid_value gives for an unknown title. The device asked for has no
    // fault of its own.
    EXPECT_EQ(rc, 13);
    // A failed load leaves the time at 0, so the cache does not count as filled and the next call
    // reads the tables again.
    EXPECT_EQ(dtk_device_cache_load_time(), 0);
    EXPECT_TRUE(log.contains("unable to find uid value for uid title \"NO_SUCH_TITLE\""));
    ASSERT_EQ(run_sql("insert into dtk_uid (uid_title, uid_value) values ('NO_SUCH_TITLE', '1.2.99')"), 0);
    dtk_forget_device_caches();  // the UID cache was loaded before the row came
    EXPECT_EQ(services("BROKEN", &rc), std::vector<std::string>{"1.2.99 1.2.840.10008.1.2 [][]"});
    EXPECT_EQ(rc, 0);
    EXPECT_NE(dtk_device_cache_load_time(), 0);
}

TEST_P(DtkDeviceTest, UnreadableTablesGiveTwenty) {
    // psqlODBC leaks a little when a prepared statement names a missing
    // table, so there the device table goes instead of the service table.
    ASSERT_EQ(run_sql(std::string(GetParam()) == "sqlite" ? "drop table dtk_device_service"
                                                                   : "drop table dtk_device"),
              0);
    int rc = -1;
    services("DEMO_STATION", &rc);
    // 20 stands for a table that cannot be read, as opposed to 13 for a title that is not in it.
    EXPECT_EQ(rc, 20);
    EXPECT_EQ(dtk_device_cache_load_time(), 0);
    ASSERT_EQ(run_sql("drop table dtk_uid"), 0);
    char buf[65];
    // This works only while the UID cache is still empty. Had the titles been loaded earlier, the
    // lookup would be answered from memory and the dropped table would go unnoticed.
    EXPECT_EQ(dtk_get_uid_value(&handle_, "VERIFICATION", buf, sizeof buf), 20);
    EXPECT_EQ(dtk_uid_cache_load_time(), 0);
}

// Runs each test once per driver; GetParam returns the name given here.
INSTANTIATE_TEST_SUITE_P(Drivers, DtkDeviceTest, ::testing::Values("sqlite", "pg"));

}  // namespace
