// The data sources of a test run (scripts/test-env.sh) and the schema in
// them. A test process takes a slot of the run's for its life (a death
// test's re-run of the program shares its parent's): its own SQLite file and
// PostgreSQL database, so that processes side by side never wait for each
// other's tables. Whoever drops, loads or changes the schema's tables holds
// rq_test_schema_lock, the lock of the slot (or, in a run without slots, of
// the one shared database).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/norva_database.h"

struct rq_test_source {
    std::string dsn, user, password;
};

// "sqlite", "pg", or "sqlite_trace" (the SQLite file of "sqlite", its
// driver writing each statement to rq_test_sqlite_trace_file()); false with
// the reason when the run has no such source.
bool rq_test_find_source(const std::string& driver, rq_test_source* out, std::string* why);

// This process's slot, taken on first use (-1: the run has none).
int rq_test_db_slot();
// Where the process's database of a driver lies for the command-line
// clients: the SQLite file, or the PostgreSQL database's name.
std::string rq_test_sqlite_file();
std::string rq_test_pg_database();
std::string rq_test_sqlite_trace_file();

// A test on the data source its parameter names, connected in SetUp and
// skipped where the run has no such source.
class rq_test_db_fixture : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override;
    void TearDown() override;

    rq_test_source source_;
    norva_database_class db_;
    bool connected_ = false;
};

// An exclusive lock, across processes, on the schema's tables.
class rq_test_schema_lock {
public:
    rq_test_schema_lock();
    ~rq_test_schema_lock();
    rq_test_schema_lock(const rq_test_schema_lock&) = delete;
    rq_test_schema_lock& operator=(const rq_test_schema_lock&) = delete;

private:
    int fd_;
};

// The schema folder of the source tree.
std::string rq_test_schema_folder();

// The tables that the files of a folder create ("create table NAME").
std::vector<std::string> rq_test_schema_tables(const std::string& folder);

// Drops the tables of the schema folder and loads it afresh: 0 or the
// loader's result. Call it holding the lock.
int rq_test_reload_schema(odbc_dbc_class* pool);
