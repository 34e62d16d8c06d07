// A test on one of the run's databases with the schema/ folder freshly
// loaded, holding the schema lock for the whole test, and a look at the rows
// through the database's own command-line client.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/odbc_stmt.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_database.h"

// A text as an SQL literal, apostrophes doubled; null gives null.
inline std::string rq_sql_literal(const char* text) {
    if (!text) return "null";
    std::string out = "'";
    for (const char* p = text; *p; ++p) out += *p == '\'' ? std::string("''") : std::string(1, *p);
    return out + "'";
}
inline std::string rq_sql_literal(const std::string& text) { return rq_sql_literal(text.c_str()); }

class rq_schema_db_test : public rq_test_db_fixture {
protected:
    void SetUp() override {
        rq_test_db_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        lock_.reset(new rq_test_schema_lock);
        ASSERT_EQ(rq_test_reload_schema(db_.get_dbc()), 0);
    }
    void TearDown() override {
        rq_test_db_fixture::TearDown();
        lock_.reset();
    }

    int run_sql(const std::string& sql) {
        odbc_stmt_class s(db_.get_dbc());
        return s.execute(sql.c_str());
    }

    // Inserts into the table fail while the condition on the new row holds
    // ("new.width = 9999"), through a trigger of the database in use.
    void refuse_inserts(const std::string& table, const std::string& condition) {
        refuse_changes("insert", "refuse_" + table, table, condition);
    }
    // Updates fail while the condition on the row holds ("old.ref = 5").
    void refuse_updates(const std::string& table, const std::string& condition) {
        refuse_changes("update", "refuse_update_" + table, table, condition);
    }
    void refuse_changes(const std::string& verb, const std::string& name, const std::string& table,
                        const std::string& condition) {
        if (std::string(GetParam()) == "sqlite") {
            ASSERT_EQ(run_sql("create trigger " + name + " before " + verb + " on " + table + " when " + condition +
                              " begin select raise(abort, 'refused'); end"),
                      0);
            return;
        }
        ASSERT_EQ(run_sql("create or replace function " + name +
                          "() returns trigger as $$ begin raise exception 'refused'; end $$ language plpgsql"),
                  0);
        ASSERT_EQ(run_sql("create trigger " + name + " before " + verb + " on " + table + " for each row when (" +
                          condition + ") execute procedure " + name + "()"),
                  0);
    }

    // The rows of a query as sqlite3 or psql print them ("|" between columns,
    // one line per row).
    std::string outside_query(const std::string& sql) { return rq_outside_query(GetParam(), sql); }

public:
    static std::string rq_outside_query(const std::string& driver, const std::string& sql) {
        const char* tmp = std::getenv("RQ_TEST_TMP");
        std::string dir = tmp ? tmp : "/tmp";
        rq_temp_dir scratch;
        std::string file = scratch.file("query.sql");
        rq_write_file(file, sql + ";\n");
        std::string command;
        if (driver == "sqlite") {
            command = "sqlite3 -batch '" + rq_test_sqlite_file() + "' < '" + file + "'";
        } else {
            const char* user = std::getenv("RQ_TEST_PG_USER");
            const char* password = std::getenv("RQ_TEST_PG_PASSWORD");
            command = "PGPASSWORD='" + std::string(password ? password : "") + "' psql -X -q -At -h '" + dir +
                      "/pg/main' -U '" + std::string(user ? user : "") + "' -d " + rq_test_pg_database() + " -f '" + file + "'";
        }
        std::string out;
        rq_run(command, &out);
        return out;
    }

    std::unique_ptr<rq_test_schema_lock> lock_;
};
