/*
 * Gives each test process its own set of databases, so that several can run at once. A process
 * claims a numbered slot through a file lock, and the database, trace and lock file names are
 * derived from that number; without slots all share the plain names. The fixture finds the data
 * source and connects, and the schema lock and reload then prepare its tables. The lock must be
 * held before the reload, which drops tables another holder may be using.
 */
#include "tests/support/test_database.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "base/norva_schema.h"
#include "base/odbc_stmt.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace {
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string temp_folder() {
    const std::string dir = env("RQ_TEST_TMP");
    return dir.empty() ? std::string("/tmp") : dir;
}

// A free slot, locked for the life of the process; with every slot taken,
// the first to come free. The slot's number goes into the environment, so
// that a death test's re-run of this program uses the same one.
int claim_slot() {
    const std::string inherited = env("RQ_TEST_DB_SLOT");
    // An inherited slot is used without locking: the parent still holds the lock, and a fresh open
    // of the file would conflict with it.
    if (!inherited.empty()) return std::atoi(inherited.c_str());
    const int slots = std::atoi(env("RQ_TEST_DB_SLOTS").c_str());
    // Unset, zero or unreadable as a number: no slots, told to the callers by -1.
    if (slots <= 0) return -1;
    for (;;) {
        for (int i = 0; i < slots; ++i) {
            const std::string path = temp_folder() + "/rq_slot_" + std::to_string(i) + ".lock";
            // O_CLOEXEC keeps programs started from the test from holding the slot after this
            // process has ended.
            int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0) continue;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {  // held until the process ends
                setenv("RQ_TEST_DB_SLOT", std::to_string(i).c_str(), 1);
                return i;
            }
            close(fd);
        }
        usleep(20000);
    }
}

// The data source named by the variable, with the slot's suffix.
std::string slot_dsn(const char* variable) {
    const std::string dsn = env(variable);
    const int slot = rq_test_db_slot();
    // With slot 2 a source named "x" becomes "x_2"; an empty name stays empty, so that the caller
    // can report it as not set.
    return dsn.empty() || slot < 0 ? dsn : dsn + "_" + std::to_string(slot);
}
}  // namespace

int rq_test_db_slot() {
    // Claimed once, at first use; later calls give the same number, so all derived names agree.
    static const int slot = claim_slot();
    return slot;
}

std::string rq_test_sqlite_file() {
    const int slot = rq_test_db_slot();
    return temp_folder() + (slot < 0 ? std::string("/rq_test.sqlite") : "/rq_test_" + std::to_string(slot) + ".sqlite");
}

std::string rq_test_pg_database() {
    const int slot = rq_test_db_slot();
    return slot < 0 ? std::string("postgres") : "rq_test_" + std::to_string(slot);
}

std::string rq_test_sqlite_trace_file() {
    const int slot = rq_test_db_slot();
    return temp_folder() +
           (slot < 0 ? std::string("/rq_test_trace.sql") : "/rq_test_trace_" + std::to_string(slot) + ".sql");
}

// Any driver name but the two SQLite ones is taken as PostgreSQL. why is written only on failure.
bool rq_test_find_source(const std::string& driver, rq_test_source* out, std::string* why) {
    if (driver == "sqlite" || driver == "sqlite_trace") {
        out->dsn = slot_dsn(driver == "sqlite" ? "RQ_TEST_SQLITE_DSN" : "RQ_TEST_SQLITE_TRACE_DSN");
        out->user = "rq_sqlite";
        out->password = "unused";
        if (out->dsn.empty()) *why = "RQ_TEST_SQLITE_DSN or _TRACE_DSN is not set (scripts/test.sh sets them)";
        return !out->dsn.empty();
    }
    out->dsn = slot_dsn("RQ_TEST_PG_DSN");
    out->user = env("RQ_TEST_PG_USER");
    out->password = env("RQ_TEST_PG_PASSWORD");
    bool ok = !out->dsn.empty() && !out->user.empty() && !out->password.empty();
    if (!ok) *why = "RQ_TEST_PG_DSN/USER/PASSWORD are not set (scripts/test.sh sets them)";
    return ok;
}

void rq_test_db_fixture::SetUp() {
    std::string why;
    // The macro returns from SetUp on a missing source, which leaves connected_ as it was and
    // keeps TearDown from disconnecting what was not connected.
    RQ_REQUIRE_TOOL(rq_test_find_source(GetParam(), &source_, &why), why);
    db_.set_data_source(source_.dsn.c_str());
    db_.set_user(source_.user.c_str());
    db_.set_password(source_.password.c_str());
    ASSERT_EQ(db_.connect(), 0);
    connected_ = true;
}

void rq_test_db_fixture::TearDown() {
    if (connected_) db_.disconnect();
}

rq_test_schema_lock::rq_test_schema_lock() {
    const int slot = rq_test_db_slot();
    std::string path =
        temp_folder() + (slot < 0 ? std::string("/rq_schema.lock") : "/rq_schema_" + std::to_string(slot) + ".lock");
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        // Waits for the holder, and retries when a signal breaks off the wait. flock belongs to
        // the open file, so a second lock object in the same process would wait for the first
        // without end.
        while (flock(fd_, LOCK_EX) != 0) {
        }
    }
}

rq_test_schema_lock::~rq_test_schema_lock() {
    if (fd_ >= 0) {
        flock(fd_, LOCK_UN);
        close(fd_);
    }
}

std::string rq_test_schema_folder() {
    std::string top = env("RQ_TEST_SOURCE_DIR");
    return (top.empty() ? std::string(".") : top) + "/schema";
}

// Table names in the order the schema files create them, which the reload relies on. The list is
// empty when the folder's files cannot be listed.
std::vector<std::string> rq_test_schema_tables(const std::string& folder) {
    std::vector<std::string> tables;
    std::vector<std::string> names;
    if (norva_schema_files(folder.c_str(), names) != 0) return tables;
    for (const std::string& name : names) {
        for (const std::string& stmt : norva_schema_split(rq_read_file(folder + "/" + name))) {
            std::istringstream words(stmt);
            std::string w1, w2, w3;
            words >> w1 >> w2 >> w3;
            for (auto* w : {&w1, &w2})
                for (char& c : *w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (w1 != "create" || w2 != "table") continue;
            // The third word may run into the column list: "create table t(id int)" gives "t(id",
            // cut here to "t".
            size_t end = w3.find_first_of(" (");
            tables.push_back(w3.substr(0, end));
        }
    }
    return tables;
}

int rq_test_reload_schema(odbc_dbc_class* pool) {
    std::string folder = rq_test_schema_folder();
    std::vector<std::string> tables = rq_test_schema_tables(folder);
    // Dropped last created first, so that a table goes before the earlier ones it refers to. The
    // results of the drops are not checked; the return value is that of the load alone.
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
        odbc_stmt_class s(pool);
        s.execute(("drop table if exists " + *it).c_str());
    }
    return norva_schema_load_folder(pool, folder.c_str());
}
