// Site settings in qeb_ini, read and written without a cache.
#include <gtest/gtest.h>

#include "platform/qeb_ini.h"
#include "platform/qeb_status.h"
#include "tests/support/schema_fixture.h"

namespace {

// Each case runs once on sqlite and once on pg, with one settings object working through the
// fixture's connection. Results are checked from outside the object as well: by the exact log line
// it wrote and by a separate query on the table. Direct SQL plays the part of another program, or
// breaks the table to force a failure.
class QebIniTest : public rq_schema_db_test {
protected:
    qeb_ini_class ini_;
};

TEST_P(QebIniTest, ApostrophesRoundTripAndAnUpdateLogsOldAndNew) {
    rq_log_capture log;
    // Pasted into SQL text, these quotes would end the literal early, so an equal read-back shows
    // that the value travels as data.
    const char* value = "O'Brien's ' or '1'='1";
    ASSERT_EQ(ini_.set_ini_value(&db_, "QEB_SIGNAL", "O'KEY", value), 0);
    EXPECT_TRUE(rq_logged(log, 'I', "qeb_ini_class::set_ini_value: will insert new qeb_ini value \"" +
                                         std::string(value) + "\" for section \"QEB_SIGNAL\" and key \"O'KEY\""));
    norva_string_class read;
    ASSERT_EQ(ini_.get_ini_value(&db_, "QEB_SIGNAL", "O'KEY", read), 0);
    EXPECT_STREQ(read.text(), value);

    // The key now has a row, so this call updates it. The old value has to be read before the
    // write for the log line to name both.
    ASSERT_EQ(ini_.set_ini_value(&db_, "QEB_SIGNAL", "O'KEY", "5"), 0);
    EXPECT_TRUE(rq_logged(log, 'I', "qeb_ini_class::set_ini_value: about to change ini value from \"" +
                                         std::string(value) +
                                         "\" to \"5\" for section \"QEB_SIGNAL\" and key \"O'KEY\""));
    EXPECT_EQ(outside_query("select ini_value from qeb_ini where ini_key = 'O''KEY'"), "5\n");
    // A change made by another program is seen at once.
    ASSERT_EQ(run_sql("update qeb_ini set ini_value = '6' where ini_key = 'O''KEY'"), 0);
    ASSERT_EQ(ini_.get_ini_value(&db_, "QEB_SIGNAL", "O'KEY", read), 0);
    EXPECT_STREQ(read.text(), "6");
}

TEST_P(QebIniTest, MissingKeyIsNotFoundWithTheInfoLineEndingInOneHundred) {
    rq_log_capture log;
    norva_string_class read = "unchanged";
    EXPECT_EQ(ini_.get_ini_value(&db_, "GENERAL", "NO_SUCH_KEY", read), QEB_NOT_FOUND);
    EXPECT_TRUE(rq_logged(log, 'I',
                          "qeb_ini_class::get_ini_value: failed to get ini value from section \"GENERAL\" with key "
                          "\"NO_SUCH_KEY\", code is 100"));
    // Section and key are compared as stored.
    EXPECT_EQ(ini_.get_ini_value(&db_, "GENERAL", "DATABASE_TYPE", read), 0);
    EXPECT_STREQ(read.text(), "ACCESS");
}

TEST_P(QebIniTest, AFailedReadIsADatabaseFailureAndNoInsertFollows) {
    // The new table keeps its name and both key columns but has no ini_value. The select itself
    // then fails, which must not look like a missing key.
    ASSERT_EQ(run_sql("drop table qeb_ini"), 0);
    ASSERT_EQ(run_sql("create table qeb_ini (ini_section varchar(64), ini_key varchar(64), wrong_value varchar(8))"),
              0);
    rq_log_capture log;
    norva_string_class read;
    EXPECT_EQ(ini_.get_ini_value(&db_, "GENERAL", "DATABASE_TYPE", read), QEB_DATABASE_FAILURE);
    // Writing starts with a read. If a failed read passed for "not found", the call would go on to
    // insert.
    EXPECT_EQ(ini_.set_ini_value(&db_, "GENERAL", "DATABASE_TYPE", "ORACLE"), QEB_DATABASE_FAILURE);
    EXPECT_FALSE(log.contains("will insert"));
    EXPECT_EQ(outside_query("select count(*) from qeb_ini"), "0\n");
}

TEST_P(QebIniTest, OneRowPerSectionAndKey) {
    EXPECT_NE(run_sql("insert into qeb_ini (ini_section, ini_key, ini_value) values ('GENERAL', 'DATABASE_TYPE', 'x')"),
              0);
    EXPECT_EQ(outside_query("select ini_value from qeb_ini where ini_section = 'GENERAL'"), "ACCESS\n");
}

INSTANTIATE_TEST_SUITE_P(Databases, QebIniTest, ::testing::Values("sqlite", "pg"));

}  // namespace
