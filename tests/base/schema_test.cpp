// The schema loader, and the schema folder itself, on both databases.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_schema.h"
#include "base/odbc_stmt.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_database.h"

namespace {

// The cases run from text with no statement at all to semicolons and dashes that must not be taken
// for syntax. Text of blanks, bare semicolons and comments gives an empty list, not a list of
// empty strings, and the last statement needs no semicolon. A doubled quote ('') stays inside its
// string. A removed comment leaves its newline behind, hence "select 1 \n, 2".
TEST(SchemaSplit, StatementsCommentsAndQuotes) {
    struct split_case {
        const char* text;
        std::vector<std::string> expected;
    };
    const split_case cases[] = {
        {"", {}},
        {" ;\n ; -- only a comment;\n", {}},
        {"create table t (a int);insert into t values (1)", {"create table t (a int)", "insert into t values (1)"}},
        {"insert into t values ('a;b'); -- note; here\ninsert into t values ('it''s');",
         {"insert into t values ('a;b')", "insert into t values ('it''s')"}},
        {"select 1 -- trailing\n, 2;", {"select 1 \n, 2"}},
        {"insert into t values ('--not a comment')", {"insert into t values ('--not a comment')"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(norva_schema_split(c.text), c.expected);
    }
}

// Runs a query whose first column is a number and returns it from the first row. A failure to
// execute, bind or fetch gives -1, which no count can be, so a broken query cannot pass for an
// expected 0.
int count(odbc_dbc_class* pool, const std::string& sql) {
    odbc_stmt_class s(pool);
    if (s.execute(sql.c_str()) != 0) return -1;
    // The column is bound before the fetch because the fetch is what fills n.
    int n = -1;
    if (s.bind(1, &n) != 0 || s.fetch() != 0) return -1;
    return n;
}

class SchemaLoadTest : public rq_test_db_fixture {};

TEST_P(SchemaLoadTest, SchemaFolderLoadsWithConsistentSeedRows) {
    // Held to the end of the test, so the reload and the counts that depend on it run under one
    // lock.
    rq_test_schema_lock lock;
    odbc_dbc_class* pool = db_.get_dbc();
    ASSERT_EQ(rq_test_reload_schema(pool), 0);
    std::vector<std::string> tables = rq_test_schema_tables(rq_test_schema_folder());
    for (const char* t : {"dtk_device", "dtk_device_service", "dtk_uid", "dtk_dictionary"}) {
        SCOPED_TRACE(t);
        EXPECT_NE(std::find(tables.begin(), tables.end(), t), tables.end());
        EXPECT_GT(count(pool, std::string("select count(*) from ") + t), 0);
    }
    // Every title a service names has its UID; every service belongs to a device.
    EXPECT_EQ(count(pool,
                    "select count(*) from dtk_device_service s where not exists "
                    "(select 1 from dtk_uid u where u.uid_title = s.service_title) or not exists "
                    "(select 1 from dtk_uid u where u.uid_title = s.xfer_syntax_title) or not exists "
                    "(select 1 from dtk_device d where d.device_title = s.device_title)"),
              0);
    // The query language's four tables, and no column twice.
    EXPECT_EQ(count(pool,
                    "select count(*) from dtk_dictionary where database_table not in "
                    "('patient', 'study', 'series', 'image')"),
              0);
    // count(distinct) leaves nulls out while count(*) does not, so a null column name would also
    // make the two differ.
    EXPECT_EQ(count(pool, "select count(distinct database_column) from dtk_dictionary"),
              count(pool, "select count(*) from dtk_dictionary"));
}

TEST_P(SchemaLoadTest, FailingStatementStopsTheFileWithTwenty) {
    rq_temp_dir dir;
    // Driver and process id make the name unique, for example rq_schema_sqlite4711, so the two
    // drivers and parallel runs do not touch each other's table.
    std::string table = "rq_schema_" + std::string(GetParam()) + std::to_string(getpid());
    odbc_dbc_class* pool = db_.get_dbc();
    {
        // The inner block ends this statement before the loader uses the same connection pool.
        odbc_stmt_class s(pool);
        s.execute(("drop table if exists " + table).c_str());
    }
    // The third statement names a table that does not exist. One row afterwards shows two things:
    // the insert before the failure was kept, and the one after it never ran, or there would be
    // two.
    ASSERT_TRUE(rq_write_file(dir.file("a.sql"), "create table " + table + " (a integer);\n"
                                                 "insert into " + table + " values (1);\n"
                                                 "insert into no_such_table_rq values (2);\n"
                                                 "insert into " + table + " values (3);\n"));
    rq_log_capture log;
    EXPECT_EQ(norva_schema_load_file(pool, dir.file("a.sql").c_str()), 20);
    EXPECT_TRUE(log.contains("norva_schema_load_file: statement 3 of "));
    EXPECT_EQ(count(pool, "select count(*) from " + table), 1);
    // An unreadable file and a missing folder have codes of their own, distinct from the 20 of a
    // failing statement.
    EXPECT_EQ(norva_schema_load_file(pool, dir.file("missing.sql").c_str()), -5);
    EXPECT_EQ(norva_schema_load_folder(pool, dir.file("none").c_str()), -13);
    odbc_stmt_class s(pool);
    s.execute(("drop table if exists " + table).c_str());
}

// Runs each SchemaLoadTest once per driver name; GetParam() returns that name.
INSTANTIATE_TEST_SUITE_P(Drivers, SchemaLoadTest, ::testing::Values("sqlite", "pg"));

}  // namespace
