// The ODBC layer on the real drivers: SQLite through its ODBC driver and
// PostgreSQL through psqlODBC, on the data sources that scripts/test-env.sh
// writes for the run.
#include <gtest/gtest.h>
#include <sql.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "port/core/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/support/test_database.h"


namespace {

using source_info = rq_test_source;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The run's data source of a driver; false with the reason when it has none.
// SQLite ignores the password, so it gets one of its own that the masking
// checks look for in the log.
bool find_source(const std::string& driver, source_info* out, std::string* why) {
    if (!rq_test_find_source(driver, out, why)) return false;
    if (driver == "sqlite") out->password = "sqlite-secret-" + std::to_string(getpid());
    return true;
}

std::string unique_table() {
    static std::atomic<int> counter{0};
    return "rq_t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

void configure(norva_database_class& db, const source_info& s, const std::string& password) {
    db.set_data_source(s.dsn.c_str());
    db.set_user(s.user.c_str());
    db.set_password(password.c_str());
}

// Logs everything, every category at debug level, timing included.
void log_everything() {
    norva_log_set_level(NORVA_LOG_DEBUG);
    norva_log_set_level(NORVA_LOG_SERVICE);
    norva_log_parse_level("norvaodbc.debug");
    norva_log_parse_level("db.debug");
    norva_log_parse_level("db.timing.debug");
}

int run_sql(odbc_dbc_class* dbc, const std::string& sql) {
    odbc_stmt_class s(dbc);
    return s.execute(sql.c_str());
}

int count_rows(odbc_dbc_class* dbc, const std::string& table) {
    odbc_stmt_class s(dbc);
    if (s.execute(("select count(*) from " + table).c_str()) != 0) return -1;
    int n = -1;
    if (s.bind(1, &n) != 0 || s.fetch() != 0) return -1;
    return n;
}

size_t occurrences(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

class OdbcDriverTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        std::string why;
        RQ_REQUIRE_TOOL(find_source(GetParam(), &source_, &why), why);
        configure(db_, source_, source_.password);
        ASSERT_EQ(db_.connect(), 0);
        connected_ = true;
        table_ = unique_table();
        run_sql(dbc(), "drop table if exists " + table_);
    }
    void TearDown() override {
        if (!connected_) return;
        run_sql(dbc(), "drop table if exists " + table_);
        db_.disconnect();
    }
    odbc_dbc_class* dbc() { return db_.get_dbc(); }

    // Inserts one row through bound parameters; null name or note give NULL.
    int insert(odbc_dbc_class* pool, int id, const char* name, const char* note, const int* n) {
        odbc_stmt_class s(pool);
        if (s.prepare(("insert into " + table_ + " (id, name, note, n) values (?, ?, ?, ?)").c_str()) != 0) return -1;
        int32_t id_value = id, n_value = n ? *n : 0;
        char name_buf[41] = {0}, note_buf[201] = {0};
        odbc_len name_ind = name ? SQL_NTS : SQL_NULL_DATA, note_ind = note ? SQL_NTS : SQL_NULL_DATA;
        odbc_len n_ind = n ? 0 : SQL_NULL_DATA;
        if (name) std::strncpy(name_buf, name, 40);
        if (note) std::strncpy(note_buf, note, 200);
        if (s.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &id_value, 4, nullptr) != 0) return -1;
        if (s.bindparm(2, SQL_PARAM_INPUT, SQL_C_CHAR, name_buf, 40, &name_ind, SQL_VARCHAR) != 0) return -1;
        if (s.bindparm(3, SQL_PARAM_INPUT, SQL_C_CHAR, note_buf, 200, &note_ind, SQL_VARCHAR) != 0) return -1;
        if (s.bindparm(4, SQL_PARAM_INPUT, SQL_C_LONG, &n_value, 4, &n_ind) != 0) return -1;
        return s.execute_prepared();
    }
    int create_table() {
        return run_sql(dbc(), "create table " + table_ + " (id integer, name varchar(40), note varchar(200), n integer)");
    }

    norva_database_class db_;
    source_info source_;
    std::string table_;
    bool connected_ = false;
};

TEST_P(OdbcDriverTest, BoundParametersInBoundColumnsOutAndNullsAsEmpty) {
    ASSERT_EQ(create_table(), 0);
    const int seven = 7, minus = -42;
    // Quotes and SQL in a value stay data: values reach SQL only as parameters.
    const char* hostile = "O'Brien'); drop table x; --";
    ASSERT_EQ(insert(dbc(), 1, "alpha", "first", &seven), 0);
    ASSERT_EQ(insert(dbc(), 2, hostile, nullptr, nullptr), 0);
    ASSERT_EQ(insert(dbc(), 3, nullptr, "", &minus), 0);

    odbc_stmt_class s(dbc());
    ASSERT_EQ(s.execute(("select id, name, note, n, n from " + table_ + " order by id").c_str()), 0);
    int16_t cols = 0;
    ASSERT_EQ(s.num_result_cols(&cols), 0);
    EXPECT_EQ(cols, 5);
    norva_string_class col_name;
    ASSERT_EQ(s.column_name(2, col_name), 0);
    EXPECT_EQ(col_name.str(), "name");
    int id = -1, n_int = -1;
    norva_string_class name, note, n_text;
    ASSERT_EQ(s.bind(1, &id), 0);
    ASSERT_EQ(s.bind(2, name), 0);
    ASSERT_EQ(s.bind(3, note), 0);
    ASSERT_EQ(s.bind(4, n_text), 0);
    ASSERT_EQ(s.bind(5, &n_int), 0);
    struct row {
        int id;
        std::string name, note, n_text;
        int n_int;
    };
    const std::vector<row> expected = {
        {1, "alpha", "first", "7", 7}, {2, hostile, "", "0", 0}, {3, "", "", "-42", -42}};
    std::vector<row> got;
    int rc;
    while ((rc = s.fetch()) == 0) got.push_back({id, name.str(), note.str(), n_text.str(), n_int});
    EXPECT_EQ(rc, SQL_NO_DATA_FOUND);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].id, expected[i].id);
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].note, expected[i].note);
        EXPECT_EQ(got[i].n_text, expected[i].n_text);
        EXPECT_EQ(got[i].n_int, expected[i].n_int);
    }

    // Closing drops the buffered columns; fetching from the next execution
    // without binding anew leaves the old targets alone and writes into no
    // freed buffer.
    ASSERT_EQ(s.close(), 0);
    ASSERT_EQ(s.execute(("select id, name from " + table_ + " order by id").c_str()), 0);
    ASSERT_EQ(s.fetch(), 0);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(name.str(), "");

    // Direct binds onto caller buffers, and a parameter in the where clause.
    ASSERT_EQ(s.close(), 0);
    ASSERT_EQ(s.prepare(("select id, name from " + table_ + " where name = ?").c_str()), 0);
    char key[64];
    std::strcpy(key, hostile);
    ASSERT_EQ(s.bindparm(1, SQL_PARAM_INPUT, SQL_C_CHAR, key, 40, nullptr), 0);  // SQL type from the C type
    ASSERT_EQ(s.execute_prepared(), 0);
    long id_long = -1;
    char name_buf[64] = "untouched";
    ASSERT_EQ(s.bind(1, &id_long), 0);
    ASSERT_EQ(s.bind(2, name_buf, sizeof name_buf), 0);
    ASSERT_EQ(s.fetch(), 0);
    EXPECT_EQ(id_long, 2);
    EXPECT_STREQ(name_buf, hostile);
    EXPECT_EQ(s.fetch(), SQL_NO_DATA_FOUND);
    EXPECT_EQ(count_rows(dbc(), table_), 3);
}

TEST_P(OdbcDriverTest, StatementErrorsFailAtOnceWithTheDriverMessageLogged) {
    rq_log_capture cap(NORVA_LOG_DEBUG);
    log_everything();
    odbc_stmt_class s(dbc());
    int rc = s.execute("selec 1 frum nowhere");
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_NE(std::string(s.error_text()), "");
    const std::string log = cap.text();
    // One execution only (one timing line), and the failure logged with its text and state.
    EXPECT_EQ(occurrences(log, "odbc_stmt_class::executeSQLExecute time "), 1u) << log;
    EXPECT_NE(log.find(std::string("odbc_stmt_class::execute: unable to execute stmt, text is \"selec 1 frum "
                                   "nowhere\", sql_state is ") +
                       s.sql_state() + ", odbc error is "),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("will try to execute stmt"), std::string::npos);
    EXPECT_EQ(log.find("reconnect"), std::string::npos);

    // A missing table fails the same way; the statement stays usable.
    EXPECT_NE(s.execute(("select * from " + table_ + "_missing").c_str()), 0);
    EXPECT_EQ(s.execute("select 1"), 0);
    int one = 0;
    ASSERT_EQ(s.bind(1, &one), 0);
    EXPECT_EQ(s.fetch(), 0);
    EXPECT_EQ(one, 1);
}

TEST_P(OdbcDriverTest, CommitKeepsAndRollbackDropsWork) {
    ASSERT_EQ(create_table(), 0);
    norva_database_class txn;
    configure(txn, source_, source_.password);
    txn.get_dbc()->set_autocommit_mode(ODBC_AUTOCOMMIT_OFF);
    ASSERT_EQ(txn.connect(), 0);
    const int one = 1;
    {
        ASSERT_EQ(insert(txn.get_dbc(), 1, "kept", nullptr, &one), 0);
        odbc_stmt_class s(txn.get_dbc());
        ASSERT_EQ(s.commit(), 0);
    }
    {
        ASSERT_EQ(insert(txn.get_dbc(), 2, "dropped", nullptr, &one), 0);
        EXPECT_EQ(count_rows(txn.get_dbc(), table_), 2);  // its own work is visible to it
        odbc_stmt_class s(txn.get_dbc());
        ASSERT_EQ(s.rollback(), 0);
    }
    EXPECT_EQ(count_rows(txn.get_dbc(), table_), 1);
    {
        odbc_stmt_class s(txn.get_dbc());
        ASSERT_EQ(s.commit(), 0);  // ends the reading transaction
    }
    EXPECT_EQ(count_rows(dbc(), table_), 1);  // seen from another connection
    txn.disconnect();
}

// A transaction on one statement's connection, on a pool in autocommit: its
// work is kept by commit, dropped by rollback or by the statement's end, and
// the connection goes back to autocommit for its next user.
TEST_P(OdbcDriverTest, TransactionsOfAStatementEndWithItAndLeaveAutocommit) {
    ASSERT_EQ(create_table(), 0);
    auto insert_on = [&](odbc_stmt_class& s, int id) {
        return s.execute(("insert into " + table_ + " (id) values (" + std::to_string(id) + ")").c_str());
    };
    {
        odbc_stmt_class s(dbc());
        ASSERT_EQ(s.begin_transaction(), 0);
        ASSERT_EQ(insert_on(s, 1), 0);
        ASSERT_EQ(insert_on(s, 2), 0);
        ASSERT_EQ(s.rollback(), 0);
        ASSERT_EQ(insert_on(s, 3), 0);  // autocommit again
    }
    EXPECT_EQ(count_rows(dbc(), table_), 1);
    {
        odbc_stmt_class s(dbc());
        ASSERT_EQ(s.begin_transaction(), 0);
        ASSERT_EQ(insert_on(s, 4), 0);
        ASSERT_EQ(s.commit(), 0);
        ASSERT_EQ(s.begin_transaction(), 0);
        ASSERT_EQ(insert_on(s, 5), 0);
    }
    EXPECT_EQ(count_rows(dbc(), table_), 2);
    odbc_stmt_class s(dbc());
    ASSERT_EQ(insert_on(s, 6), 0);
    EXPECT_EQ(count_rows(dbc(), table_), 3);
}

// A statement the driver manager refuses to free (it waits for the data of
// a parameter) still ends its transaction and gives its connection back.
TEST_P(OdbcDriverTest, AStatementWhoseFreeFailsStillGivesBackItsConnection) {
    ASSERT_EQ(create_table(), 0);
    const int32_t users = dbc()->number_of_connections();
    rq_log_capture log(3);
    int32_t value = 2;
    odbc_len at_execution = SQL_DATA_AT_EXEC;
    {
        odbc_stmt_class s(dbc());
        ASSERT_EQ(s.begin_transaction(), 0);
        ASSERT_EQ(s.execute(("insert into " + table_ + " (id) values (1)").c_str()), 0);
        ASSERT_EQ(s.prepare(("insert into " + table_ + " (id) values (?)").c_str()), 0);
        ASSERT_EQ(s.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &value, 4, &at_execution, SQL_INTEGER), 0);
        EXPECT_NE(s.execute_prepared(), 0);
    }
    EXPECT_TRUE(rq_logged(log, 'E', "odbc_stmt_class::~odbc_stmt_class: unable to free stmt")) << log.text();
    EXPECT_EQ(dbc()->number_of_connections(), users);
    // Rolled back, and the connection in autocommit again for the next users.
    EXPECT_EQ(count_rows(dbc(), table_), 0);
    for (int i = 0; i < 3; ++i) {
        odbc_stmt_class s(dbc());
        ASSERT_EQ(s.execute(("insert into " + table_ + " (id) values (3)").c_str()), 0);
    }
    EXPECT_EQ(count_rows(dbc(), table_), 3);
}

// Long texts come in pieces that together are the whole value; NULL has
// length -1.
TEST_P(OdbcDriverTest, ValuesAreReadInPiecesAfterTheFetch) {
    ASSERT_EQ(run_sql(dbc(), "create table " + table_ + " (id integer, big text)"), 0);
    std::string value;
    for (int i = 0; value.size() < 50000; ++i) value += std::to_string(i) + ",";
    {
        odbc_stmt_class s(dbc());
        ASSERT_EQ(s.prepare(("insert into " + table_ + " (id, big) values (1, ?)").c_str()), 0);
        odbc_len length = static_cast<odbc_len>(value.size());
        ASSERT_EQ(s.bindparm(1, SQL_PARAM_INPUT, SQL_C_CHAR, &value[0], length, &length, SQL_LONGVARCHAR), 0);
        ASSERT_EQ(s.execute_prepared(), 0);
    }
    ASSERT_EQ(run_sql(dbc(), "insert into " + table_ + " (id, big) values (2, null)"), 0);
    odbc_stmt_class s(dbc());
    ASSERT_EQ(s.execute(("select big, id from " + table_ + " order by id").c_str()), 0);
    ASSERT_EQ(s.fetch(), 0);
    std::string read;
    char piece[4096];
    odbc_len indicator = 0;
    int rc;
    while ((rc = s.get_data(1, SQL_C_CHAR, piece, sizeof piece, &indicator)) == 1) {
        EXPECT_TRUE(indicator == SQL_NO_TOTAL || indicator >= static_cast<odbc_len>(sizeof piece - 1));
        read.append(piece, sizeof piece - 1);
    }
    ASSERT_EQ(rc, 0);
    read.append(piece, static_cast<size_t>(indicator));
    EXPECT_TRUE(read == value) << read.size() << " of " << value.size();
    EXPECT_EQ(s.get_data(1, SQL_C_CHAR, piece, sizeof piece, &indicator), 100);
    int32_t id = 0;
    ASSERT_EQ(s.get_data(2, SQL_C_LONG, &id, sizeof id, &indicator), 0);
    EXPECT_EQ(id, 1);
    ASSERT_EQ(s.fetch(), 0);
    ASSERT_EQ(s.get_data(1, SQL_C_CHAR, piece, sizeof piece, &indicator), 0);
    EXPECT_EQ(indicator, SQL_NULL_DATA);
}

// A transaction works on a connection of its own: the shared pool does not
// see its rows until it commits, and a rollback (or its end without a
// commit) drops them. (SQLite lets one connection write at a time, so the
// shared pool only reads while it is open.)
TEST_P(OdbcDriverTest, TransactionsCommitAsOneOnAConnectionOfTheirOwn) {
    ASSERT_EQ(create_table(), 0);
    const int one = 1;
    ASSERT_EQ(insert(dbc(), 3, "shared", nullptr, &one), 0);
    {
        odbc_transaction_class txn(dbc());
        ASSERT_EQ(txn.status(), 0);
        ASSERT_EQ(insert(txn.pool(), 1, "kept", nullptr, &one), 0);
        ASSERT_EQ(insert(txn.pool(), 2, "kept", nullptr, &one), 0);
        EXPECT_EQ(count_rows(txn.pool(), table_), 3);
        EXPECT_EQ(count_rows(dbc(), table_), 1);  // not yet seen outside
        ASSERT_EQ(txn.commit(), 0);
    }
    EXPECT_EQ(count_rows(dbc(), table_), 3);
    {
        odbc_transaction_class txn(dbc());
        ASSERT_EQ(txn.status(), 0);
        ASSERT_EQ(run_sql(txn.pool(), "delete from " + table_), 0);
        ASSERT_EQ(insert(txn.pool(), 4, "dropped", nullptr, &one), 0);
        ASSERT_EQ(txn.rollback(), 0);
        rq_log_capture log;
        EXPECT_EQ(txn.commit(), -1);  // over already
        EXPECT_TRUE(log.contains("odbc_transaction_class::end: no transaction is open"));
    }
    EXPECT_EQ(count_rows(dbc(), table_), 3);
    {
        odbc_transaction_class txn(dbc());
        ASSERT_EQ(txn.status(), 0);
        ASSERT_EQ(run_sql(txn.pool(), "delete from " + table_), 0);
    }  // ended without a commit
    EXPECT_EQ(count_rows(dbc(), table_), 3);
    // A failing statement inside leaves the transaction to be rolled back whole.
    {
        odbc_transaction_class txn(dbc());
        ASSERT_EQ(txn.status(), 0);
        ASSERT_EQ(run_sql(txn.pool(), "delete from " + table_ + " where id = 1"), 0);
        EXPECT_NE(run_sql(txn.pool(), "insert into " + table_ + "_missing values (1)"), 0);
        ASSERT_EQ(txn.rollback(), 0);
    }
    EXPECT_EQ(count_rows(dbc(), table_), 3);
}

TEST(OdbcTransactionTest, AnUnknownDataSourceGivesNoTransaction) {
    norva_database_class db;
    db.set_data_source("rq_no_such_source");
    rq_log_capture log;
    odbc_transaction_class txn(db.get_dbc());
    EXPECT_NE(txn.status(), 0);
    EXPECT_EQ(txn.commit(), -1);
}

TEST_P(OdbcDriverTest, ThreadsShareOnePool) {
    ASSERT_EQ(create_table(), 0);
    const int threads = 4, per_thread = 10;
    std::atomic<int> failures{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t) {
        ts.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i)
                if (insert(dbc(), t * 100 + i, "x", nullptr, &i) != 0) ++failures;
        });
    }
    for (auto& t : ts) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(count_rows(dbc(), table_), threads * per_thread);
    EXPECT_EQ(dbc()->number_of_connections(), 1);
    int32_t allocated = 0, connected = 0;
    dbc()->pool_counts(&allocated, &connected, nullptr);
    EXPECT_EQ(allocated, 1);
    EXPECT_EQ(connected, 1);
}

TEST_P(OdbcDriverTest, WideColumnsAreCappedAtTheMaximumBuffer) {
    rq_log_capture cap(NORVA_LOG_DEBUG);
    log_everything();
    ASSERT_EQ(run_sql(dbc(), "create table " + table_ + " (id integer, big varchar(100000))"), 0);
    std::string value(40000, 'v');
    {
        odbc_stmt_class s(dbc());
        ASSERT_EQ(s.prepare(("insert into " + table_ + " (id, big) values (1, ?)").c_str()), 0);
        ASSERT_EQ(s.bindparm(1, SQL_PARAM_INPUT, SQL_C_CHAR, &value[0], static_cast<odbc_len>(value.size()), nullptr,
                             SQL_LONGVARCHAR),
                  0);
        ASSERT_EQ(s.execute_prepared(), 0);
    }
    odbc_stmt_class s(dbc());
    ASSERT_EQ(s.execute(("select big from " + table_).c_str()), 0);
    norva_string_class big;
    ASSERT_EQ(s.bind(1, big), 0);
    ASSERT_EQ(s.fetch(), 0);  // truncated: a warning, reported as a row
    EXPECT_EQ(big.length(), ODBC_MAX_STRING_COLUMN);
    EXPECT_TRUE(cap.contains(": changing size from 100000 to 32768")) << cap.text();
}

// Rows fetched in blocks reach the caller's buffers as single-row fetches
// leave them: NULLs, empty texts, texts cut to the buffer with their whole
// length, integers of two widths, over several blocks and a partial last one.
TEST_P(OdbcDriverTest, BlockFetchesHandOnEachRowAsASingleRowFetchDoes) {
    ASSERT_EQ(create_table(), 0);
    const int total = 520;  // two whole blocks of the largest size and a part
    {
        odbc_stmt_class begin(dbc());
        ASSERT_EQ(begin.execute("begin"), 0);
        for (int i = 0; i < total; ++i) {
            const std::string name = i % 7 == 1 ? "" : "name " + std::to_string(i);
            const std::string note(static_cast<size_t>(i % 30), static_cast<char>('a' + i % 26));
            const int n = (i % 2 ? -1000 : 1000) * i;
            ASSERT_EQ(insert(dbc(), i, i % 7 == 0 ? nullptr : name.c_str(), i % 5 == 0 ? nullptr : note.c_str(),
                             i % 3 == 0 ? nullptr : &n),
                      0);
        }
        odbc_stmt_class commit(dbc());
        ASSERT_EQ(commit.execute("commit"), 0);
    }
    struct row {
        int32_t id;
        odbc_len name_ind, note_ind, n_ind, wide_ind;
        std::string name, note;
        int32_t n;
        int64_t wide;
        bool operator==(const row& o) const {
            return id == o.id && name_ind == o.name_ind && note_ind == o.note_ind && n_ind == o.n_ind &&
                   wide_ind == o.wide_ind && name == o.name && note == o.note && n == o.n && wide == o.wide;
        }
    };
    int32_t id = 0, n = 0;
    int64_t wide = 0;
    char name[41], note[11];
    odbc_len id_ind = 0, name_ind = 0, note_ind = 0, n_ind = 0, wide_ind = 0;
    auto read_all = [&](odbc_stmt_class& s) {
        std::vector<row> out;
        int rc;
        while ((rc = s.fetch()) == 0)
            out.push_back({id, name_ind, note_ind, n_ind, wide_ind, name_ind < 0 ? "" : name, note_ind < 0 ? "" : note,
                           n_ind < 0 ? 0 : n, wide_ind < 0 ? 0 : wide});
        EXPECT_EQ(rc, SQL_NO_DATA_FOUND);
        return out;
    };
    const std::string select = "select id, name, note, n, n from " + table_ + " order by id";
    rq_log_capture cap(NORVA_LOG_DEBUG);
    log_everything();
    odbc_stmt_class s(dbc());
    ASSERT_EQ(s.execute(select.c_str()), 0);
    ASSERT_EQ(s.bind_rows(1, SQL_C_LONG, &id, 4, &id_ind), 0);
    ASSERT_EQ(s.bind_rows(2, SQL_C_CHAR, name, sizeof name, &name_ind), 0);
    ASSERT_EQ(s.bind_rows(3, SQL_C_CHAR, note, sizeof note, &note_ind), 0);
    ASSERT_EQ(s.bind_rows(4, SQL_C_LONG, &n, 4, &n_ind), 0);
    ASSERT_EQ(s.bind_rows(5, SQL_C_SBIGINT, &wide, 8, &wide_ind), 0);
    // Columns fetched in blocks take no other kind of bind beside them.
    norva_string_class other;
    EXPECT_EQ(s.bind(6, other), -1);
    const std::vector<row> blocks = read_all(s);
    ASSERT_EQ(blocks.size(), static_cast<size_t>(total));
    EXPECT_EQ(occurrences(cap.text(), ": column 3 holds a value of length 11, cut to its buffer of 10"), 1u)
        << "a cut column is logged once";
    ASSERT_EQ(s.close(), 0);

    // The same statement once more, bound for single rows: the block size
    // went with the close.
    ASSERT_EQ(s.execute(select.c_str()), 0);
    ASSERT_EQ(s.bind(1, SQL_C_LONG, &id, 4, &id_ind), 0);
    ASSERT_EQ(s.bind(2, SQL_C_CHAR, name, sizeof name, &name_ind), 0);
    ASSERT_EQ(s.bind(3, SQL_C_CHAR, note, sizeof note, &note_ind), 0);
    ASSERT_EQ(s.bind(4, SQL_C_LONG, &n, 4, &n_ind), 0);
    ASSERT_EQ(s.bind(5, SQL_C_SBIGINT, &wide, 8, &wide_ind), 0);
    const std::vector<row> singles = read_all(s);
    ASSERT_EQ(singles.size(), blocks.size());
    for (int i = 0; i < total; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(blocks[i] == singles[i]);
        const row& r = blocks[i];
        EXPECT_EQ(r.id, i);
        EXPECT_EQ(r.name_ind, i % 7 == 0 ? SQL_NULL_DATA : static_cast<odbc_len>(r.name.size()));
        EXPECT_EQ(r.name, i % 7 == 0 || i % 7 == 1 ? "" : "name " + std::to_string(i));
        // A note longer than ten keeps its whole length beside its first ten.
        EXPECT_EQ(r.note_ind, i % 5 == 0 ? SQL_NULL_DATA : i % 30);
        if (i % 5 != 0)
            EXPECT_EQ(r.note, std::string(static_cast<size_t>(std::min(i % 30, 10)), static_cast<char>('a' + i % 26)));
        EXPECT_EQ(r.n_ind == SQL_NULL_DATA, i % 3 == 0);
        EXPECT_EQ(r.n, i % 3 == 0 ? 0 : (i % 2 ? -1000 : 1000) * i);
        EXPECT_EQ(r.wide, static_cast<int64_t>(r.n));
    }
}

TEST_P(OdbcDriverTest, BlockBindsRefuseWhatTheyCannotHandOn) {
    ASSERT_EQ(create_table(), 0);
    const int one = 1;
    ASSERT_EQ(insert(dbc(), 1, "a", "b", &one), 0);
    rq_log_capture cap;
    odbc_stmt_class s(dbc());
    ASSERT_EQ(s.execute(("select id, name from " + table_).c_str()), 0);
    int32_t id = 0;
    char name[8];
    SQL_DATE_STRUCT date;
    struct {
        int column;
        int16_t c_type;
        void* buffer;
        odbc_len length;
    } refused[] = {
        {1, SQL_C_LONG, &id, 2},           // shorter than the type
        {2, SQL_C_CHAR, name, 0},          // no room
        {2, SQL_C_CHAR, nullptr, 8},       // no buffer
        {0, SQL_C_CHAR, name, 8},          // no such column
        {1, SQL_C_TYPE_DATE, &date, 6},    // a type not handed on
    };
    for (const auto& r : refused) EXPECT_EQ(s.bind_rows(r.column, r.c_type, r.buffer, r.length, nullptr), -1);
    EXPECT_TRUE(cap.contains(": cannot bind column 1 of C type 91 and length 6 in blocks")) << cap.text();
    ASSERT_EQ(s.bind_rows(1, SQL_C_LONG, &id, 4, nullptr), 0);
    ASSERT_EQ(s.bind_rows(2, SQL_C_CHAR, name, sizeof name, nullptr), 0);
    ASSERT_EQ(s.fetch(), 0);
    EXPECT_EQ(id, 1);
    EXPECT_STREQ(name, "a");
    // Pieces of a value need a single-row cursor; binds after the first
    // block would miss it.
    char piece[4];
    odbc_len indicator = 0;
    EXPECT_EQ(s.get_data(2, SQL_C_CHAR, piece, sizeof piece, &indicator), -1);
    EXPECT_EQ(s.bind_rows(3, SQL_C_CHAR, piece, sizeof piece, nullptr), -1);
    EXPECT_EQ(s.fetch(), SQL_NO_DATA_FOUND);
}

// A text is prepared once per connection: later statements of it take the
// kept handle, with new values bound and nothing left of the last run (its
// bound columns, its open cursor); the results are those of a pool that
// keeps none, and the handles go with the connection.
TEST_P(OdbcDriverTest, PreparedTextsArePreparedOncePerConnectionWithTheSameResults) {
    ASSERT_EQ(create_table(), 0);
    const int n[] = {10, 20, 30, 40};
    for (int id = 1; id <= 4; ++id)
        ASSERT_EQ(insert(dbc(), id, ("name" + std::to_string(id)).c_str(), nullptr, &n[id - 1]), 0);
    const std::string select = "select id, name, n from " + table_ + " where id >= ? order by id";
    // The rows from `from` on, the first `take` of them read before the statement ends.
    auto rows = [&](odbc_dbc_class* pool, int from, int take) {
        std::vector<std::string> got;
        odbc_stmt_class s(pool);
        int32_t key = from;
        if (s.prepare(select.c_str()) != 0 ||
            s.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &key, 4, nullptr, SQL_INTEGER) != 0 || s.execute_prepared() != 0)
            return std::vector<std::string>{"failed"};
        int id = 0, value = 0;
        norva_string_class name;
        if (s.bind(1, &id) != 0 || s.bind(2, name) != 0 || s.bind(3, &value) != 0)
            return std::vector<std::string>{"failed"};
        while (static_cast<int>(got.size()) < take && s.fetch() == 0)
            got.push_back(std::to_string(id) + " " + name.str() + " " + std::to_string(value));
        return got;
    };
    const std::vector<std::vector<int>> runs = {{1, 9}, {3, 9}, {2, 1}, {1, 9}, {4, 9}, {5, 9}};

    norva_database_class fresh;
    configure(fresh, source_, source_.password);
    fresh.get_dbc()->set_prepared_limit(0);
    ASSERT_EQ(fresh.connect(), 0);
    std::vector<std::vector<std::string>> expected;
    for (const auto& r : runs) expected.push_back(rows(fresh.get_dbc(), r[0], r[1]));
    EXPECT_EQ(fresh.get_dbc()->prepared_count(), 0);
    fresh.disconnect();
    ASSERT_EQ(expected[0].size(), 4u);
    EXPECT_EQ(expected[0][3], "4 name4 40");
    EXPECT_EQ(expected[2], std::vector<std::string>{"2 name2 20"});
    EXPECT_TRUE(expected[5].empty());

    rq_log_capture cap(NORVA_LOG_DEBUG);
    log_everything();
    const int32_t kept_before = dbc()->prepared_count();
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows(dbc(), runs[i][0], runs[i][1]), expected[i]);
    }
    EXPECT_EQ(occurrences(cap.text(), "about to prepare stmt, text is \"" + select + "\""), 1u) << cap.text();
    EXPECT_EQ(occurrences(cap.text(), "reusing the prepared stmt, text is \"" + select + "\""), runs.size() - 1);
    EXPECT_EQ(dbc()->prepared_count(), kept_before + 1);
    // A kept statement holds no lock: another connection takes the table whole.
    {
        norva_database_class other;
        configure(other, source_, source_.password);
        ASSERT_EQ(other.connect(), 0);
        odbc_stmt_class s(other.get_dbc());
        if (std::string(GetParam()) == "sqlite") {
            EXPECT_EQ(s.execute("begin exclusive"), 0) << s.error_text();
            EXPECT_EQ(s.execute("rollback"), 0);
        } else {
            ASSERT_EQ(s.begin_transaction(), 0);
            ASSERT_EQ(s.execute("set local lock_timeout = '5s'"), 0);
            EXPECT_EQ(s.execute(("lock table " + table_ + " in access exclusive mode").c_str()), 0) << s.error_text();
            EXPECT_EQ(s.rollback(), 0);
        }
    }
    if (std::string(GetParam()) == "pg") {
        // The server holds one plan of the text for the connection.
        odbc_stmt_class s(dbc());
        int plans = -1;
        ASSERT_EQ(s.execute(("select count(*) from pg_prepared_statements where statement like '%" + table_ +
                             " where id >= %'").c_str()),
                  0);
        ASSERT_EQ(s.bind(1, &plans), 0);
        ASSERT_EQ(s.fetch(), 0);
        EXPECT_EQ(plans, 1);
    }

    // Two statements of the text at once each have a handle; both are kept.
    {
        odbc_stmt_class a(dbc()), b(dbc());
        ASSERT_EQ(a.prepare(select.c_str()), 0);
        ASSERT_EQ(b.prepare(select.c_str()), 0);
    }
    EXPECT_EQ(dbc()->prepared_count(), kept_before + 2);

    // A new connection prepares the text again.
    const int32_t users = dbc()->number_of_connections();
    for (int32_t i = 0; i < users; ++i) db_.disconnect();
    EXPECT_EQ(dbc()->prepared_count(), 0);
    for (int32_t i = 0; i < users; ++i) ASSERT_EQ(db_.connect(), 0);
    cap.clear();
    EXPECT_EQ(rows(dbc(), 3, 9), expected[1]);
    EXPECT_EQ(occurrences(cap.text(), "about to prepare stmt, text is \"" + select + "\""), 1u) << cap.text();
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcDriverTest, ::testing::Values("sqlite", "pg"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// --- pool, kinds and guards ---------------------------------------------------

TEST(OdbcPool, SecondConnectOnlyCountsAUserAndStatementsShareSlotZero) {
    source_info src;
    std::string why;
    RQ_REQUIRE_TOOL(find_source("sqlite", &src, &why), why);
    rq_log_capture cap(NORVA_LOG_DEBUG);
    log_everything();
    norva_database_class db;
    configure(db, src, src.password);
    odbc_dbc_class* dbc = db.get_dbc();
    EXPECT_EQ(dbc->get_database_kind(), ODBC_KIND_UNKNOWN);
    EXPECT_EQ(dbc->disconnect(), 0);  // no users: nothing happens
    ASSERT_EQ(db.connect(), 0);
    EXPECT_EQ(dbc->get_database_kind(), ODBC_KIND_UNKNOWN);
    EXPECT_TRUE(cap.contains("odbc_dbc_class::connect: unknown database with driver name \"sqlite3odbc.so\""))
        << cap.text();
    cap.clear();
    ASSERT_EQ(db.connect(), 0);
    EXPECT_EQ(dbc->number_of_connections(), 2);
    EXPECT_EQ(cap.text().find("try # "), std::string::npos);  // no second SQLConnect
    {
        odbc_stmt_class a(dbc), b(dbc);
        EXPECT_TRUE(a.is_connected());
        EXPECT_EQ(dbc->number_of_connections(), 4);
        int32_t allocated = 0, connected = 0;
        dbc->pool_counts(&allocated, &connected, nullptr);
        EXPECT_EQ(allocated, 1);
        EXPECT_EQ(connected, 1);
    }
    EXPECT_EQ(occurrences(cap.text(), "odbc_dbc_class::give_an_hdbc: Ignoring return of HDBC"), 2u);
    EXPECT_EQ(dbc->number_of_connections(), 2);
    EXPECT_EQ(db.disconnect(), 0);
    EXPECT_EQ(db.disconnect(), 0);
    int32_t connected = -1;
    dbc->pool_counts(nullptr, &connected, nullptr);
    EXPECT_EQ(connected, 0);
    EXPECT_TRUE(cap.contains("odbc_dbc_class::disconnect: Breaking 1 connected hdbcs"));
    // The pool connects again on demand.
    {
        odbc_stmt_class s(dbc);
        EXPECT_EQ(s.execute("select 1"), 0);
    }
    EXPECT_EQ(dbc->number_of_connections(), 0);
}

// A server that is not running may come back: its data source gets the
// pool's tries (a data source that does not exist gets one, below).
TEST(OdbcPool, UnreachableServerTriesTwentyTimesAndStatementsReportIt) {
    const std::string dsn = env("RQ_TEST_PG_NOWHERE_DSN");
    RQ_REQUIRE_TOOL(!dsn.empty(), "RQ_TEST_PG_NOWHERE_DSN (scripts/test.sh sets it)");
    port::fake_clock clock;
    port::clock_override use(&clock);
    rq_log_capture cap(NORVA_LOG_DEBUG);
    log_everything();
    norva_database_class db;
    db.set_data_source(dsn.c_str());
    db.set_user("nobody");
    db.set_password("never-logged-pw");
    auto started = std::chrono::steady_clock::now();
    EXPECT_NE(db.connect(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(clock.slept_ms(), 19u * 10000u);
    EXPECT_EQ(db.get_dbc()->number_of_connections(), 0);
    const std::string log = cap.text();
    EXPECT_EQ(occurrences(log, ": try # "), 20u);
    EXPECT_NE(log.find("odbc_dbc_class::connect: Unable to connect to database " + dsn + " as user nobody.  "
                       "Will attempt to reconnect in 10 seconds.  The connection will be retried 19 more times."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Breaking out of retry loop -  No. of retries  20 >= reconnection_attempts 20"),
              std::string::npos);
    EXPECT_NE(log.find(", sql_state is 08001"), std::string::npos) << log;
    EXPECT_EQ(log.find("never-logged-pw"), std::string::npos);

    // A statement on it is not connected and says so on every operation.
    odbc_stmt_class s(db.get_dbc());
    EXPECT_FALSE(s.is_connected());
    EXPECT_EQ(s.execute("select 1"), -1);
    int16_t cols;
    EXPECT_EQ(s.num_result_cols(&cols), -1);
    EXPECT_EQ(s.fetch(), -1);
    EXPECT_EQ(s.commit(), -1);
    const std::string text = s.error_text();
    EXPECT_NE(text.find("; Could not get an HDBC; NOT connected to database"), std::string::npos) << text;
}

TEST(OdbcPool, GuardsDisconnectOnlyWhatTheyConnected) {
    source_info src;
    std::string why;
    RQ_REQUIRE_TOOL(find_source("sqlite", &src, &why), why);
    auto* db = new norva_database_class;
    configure(*db, src, src.password);
    {
        qsl_database_handle_class handle(db, 1);  // owns and deletes the database
        ASSERT_EQ(dtk_connect_database(&handle), 0);
        EXPECT_EQ(dtk_get_dbc(&handle), db->get_dbc());
        {
            dtk_database_connection_guard g(&handle);
            EXPECT_EQ(db->get_dbc()->number_of_connections(), 2);
        }
        {
            norva_database_connection_guard g(db);
            EXPECT_EQ(g.status(), 0);
            EXPECT_EQ(db->get_dbc()->number_of_connections(), 2);
            EXPECT_EQ(g.release(), 0);
        }
        EXPECT_EQ(db->get_dbc()->number_of_connections(), 1);
        EXPECT_EQ(dtk_disconnect_database(&handle), 0);
        EXPECT_EQ(dtk_disconnect_database(nullptr), 20);
        EXPECT_EQ(dtk_connect_database(nullptr), 20);
    }

    // On an unreachable source the guard passes the failure on.
    port::fake_clock clock;
    port::clock_override use(&clock);
    norva_database_class dead;
    dead.set_data_source("rq_no_such_source");
    norva_database_connection_guard g(&dead);
    EXPECT_NE(g.status(), 0);
    EXPECT_EQ(g.release(), g.status());
    EXPECT_EQ(dead.get_dbc()->number_of_connections(), 0);
}

// --- secrets ------------------------------------------------------------------

TEST(OdbcSecrets, NoLogLineAtAnyLevelCarriesThePassword) {
    source_info pg, lite;
    std::string why;
    RQ_REQUIRE_TOOL(find_source("pg", &pg, &why) && find_source("sqlite", &lite, &why), why);
    port::fake_clock clock;
    port::clock_override use(&clock);
    rq_log_capture cap(NORVA_LOG_DEBUG);
    log_everything();
    const std::string wrong = "wrong-" + pg.password;
    for (const source_info* src : {&pg, &lite}) {
        norva_database_class db;
        configure(db, *src, src->password);
        ASSERT_EQ(db.connect(), 0);
        odbc_stmt_class s(db.get_dbc());
        ASSERT_EQ(s.prepare("select ?"), 0);
        char secret[64];
        std::snprintf(secret, sizeof secret, "%s", src->password.c_str());
        ASSERT_EQ(s.bindparm_masked(1, SQL_PARAM_INPUT, SQL_C_CHAR, secret, 63, nullptr, SQL_VARCHAR), 0);
        ASSERT_EQ(s.execute_prepared(), 0);
        norva_string_class echoed;
        ASSERT_EQ(s.bind(1, echoed), 0);
        ASSERT_EQ(s.fetch(), 0);
        EXPECT_EQ(echoed.str(), src->password);  // the masked form still binds the value
    }
    {
        norva_database_class db;  // refused password: one try, logged
        configure(db, pg, wrong);
        EXPECT_NE(db.connect(), 0);
    }
    const std::string log = cap.text();
    EXPECT_NE(log.find("odbc_stmt_class::bindparm: bind parm :1 = ********"), std::string::npos) << log;
    EXPECT_NE(log.find("connect to database " + pg.dsn + " as user " + pg.user), std::string::npos);
    EXPECT_NE(log.find("password authentication failed"), std::string::npos) << log;
    for (const std::string& secret : {pg.password, lite.password, wrong})
        EXPECT_EQ(log.find(secret), std::string::npos) << "password in the log:\n" << log;
}

// --- transient failures -------------------------------------------------------

TEST(OdbcRetry, SerializationFailureIsRetriedAtOnce) {
    source_info src;
    std::string why;
    RQ_REQUIRE_TOOL(find_source("pg", &src, &why), why);
    rq_log_capture cap(NORVA_LOG_DEBUG);
    log_everything();
    // The watcher looks for the waiting update in statements of their own:
    // inside the holder's open transaction the server would keep showing the
    // activity it saw first.
    norva_database_class reader, holder, watcher;
    configure(reader, src, src.password);
    configure(holder, src, src.password);
    configure(watcher, src, src.password);
    holder.get_dbc()->set_autocommit_mode(ODBC_AUTOCOMMIT_OFF);
    ASSERT_EQ(reader.connect(), 0);
    ASSERT_EQ(holder.connect(), 0);
    ASSERT_EQ(watcher.connect(), 0);
    const std::string table = unique_table();
    ASSERT_EQ(run_sql(reader.get_dbc(), "create table " + table + " (id integer, n integer)"), 0);
    ASSERT_EQ(run_sql(reader.get_dbc(), "insert into " + table + " values (1, 0)"), 0);
    ASSERT_EQ(run_sql(reader.get_dbc(),
                      "set session characteristics as transaction isolation level repeatable read"),
              0);
    // The holder changes the row and keeps it locked; the reader's update
    // waits for it, and fails with 40001 once the holder commits.
    odbc_stmt_class hold(holder.get_dbc());
    ASSERT_EQ(hold.execute(("update " + table + " set n = n + 1 where id = 1").c_str()), 0);
    std::atomic<int> result{-99};
    std::thread updater([&] { result = run_sql(reader.get_dbc(), "update " + table + " set n = n + 10 where id = 1"); });
    int waiting = 0;
    for (int i = 0; i < 500 && waiting == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        odbc_stmt_class q(watcher.get_dbc());
        if (q.execute(("select count(*) from pg_stat_activity where wait_event_type = 'Lock' and query like 'update " +
                       table + " set n = n + 10%'")
                          .c_str()) != 0)
            break;
        q.bind(1, &waiting);
        q.fetch();
    }
    EXPECT_EQ(waiting, 1);
    EXPECT_EQ(hold.commit(), 0);
    updater.join();
    EXPECT_EQ(result.load(), 0);
    {
        odbc_stmt_class q(holder.get_dbc());
        ASSERT_EQ(q.execute(("select n from " + table).c_str()), 0);
        int n = -1;
        q.bind(1, &n);
        ASSERT_EQ(q.fetch(), 0);
        EXPECT_EQ(n, 11);
        q.commit();
    }
    EXPECT_TRUE(cap.contains("sql_state is 40001")) << cap.text();
    EXPECT_TRUE(cap.contains(", will try to execute stmt 19 more times")) << cap.text();
    run_sql(reader.get_dbc(), "drop table " + table);
    reader.disconnect();
    holder.disconnect();
}

// --- lost server link ---------------------------------------------------------

// The restart cluster; while one test holds it no other test stops it.
class restart_server {
public:
    restart_server()
        : ctl_(env("RQ_TEST_PG_CTL")), data_(env("RQ_TEST_PG_RESTART_DATA")), log_(env("RQ_TEST_PG_RESTART_LOG")) {
        if (available()) {
            lock_ = ::open((data_ + "/../rq_test.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (lock_ >= 0) flock(lock_, LOCK_EX);
        }
    }
    ~restart_server() {
        if (lock_ >= 0) ::close(lock_);
    }
    restart_server(const restart_server&) = delete;
    restart_server& operator=(const restart_server&) = delete;
    bool available() const { return !ctl_.empty() && !data_.empty() && !log_.empty(); }
    bool stop() { return rq_run(ctl_ + " -D '" + data_ + "' -m fast -w stop >/dev/null 2>&1") == 0; }
    bool start() { return rq_run(ctl_ + " -D '" + data_ + "' -l '" + log_ + "' -w start >/dev/null 2>&1") == 0; }
    bool running() { return rq_run(ctl_ + " -D '" + data_ + "' status >/dev/null 2>&1") == 0; }

private:
    std::string ctl_, data_, log_;
    int lock_ = -1;
};

// A fake clock that notes each pause taken while an environment's lock was held.
class lock_probing_clock : public port::fake_clock {
public:
    explicit lock_probing_clock(odbc_env_class* env) : env_(env) {}
    void sleep_ms(uint32_t ms) override {
        port::fake_clock::sleep_ms(ms);
        if (env_->try_wait() == 0)
            env_->signal();
        else
            held_ += 1;
    }
    int held() const { return held_; }

private:
    odbc_env_class* env_;
    std::atomic<int> held_{0};
};

// A fake clock that brings the server back during the given connection pause.
class restarting_clock : public port::fake_clock {
public:
    restarting_clock(restart_server* server, int on_pause) : server_(server), on_pause_(on_pause) {}
    void sleep_ms(uint32_t ms) override {
        port::fake_clock::sleep_ms(ms);
        if (ms == ODBC_RECONNECTION_PAUSE_MS && ++pauses_ == on_pause_) server_->start();
    }

private:
    restart_server* server_;
    int on_pause_;
    int pauses_ = 0;
};

TEST(OdbcLostLink, WholePoolReconnectsOrFailsInBoundedTime) {
    source_info src;
    std::string why;
    RQ_REQUIRE_TOOL(find_source("pg", &src, &why), why);
    src.dsn = env("RQ_TEST_PG_RESTART_DSN");
    restart_server server;
    RQ_REQUIRE_TOOL(!src.dsn.empty() && server.available(), "RQ_TEST_PG_RESTART_* (scripts/test.sh sets them)");
    struct ensure_running {
        restart_server* s;
        ~ensure_running() {
            if (!s->running()) s->start();
        }
    } keep{&server};

    rq_log_capture cap(NORVA_LOG_DEBUG);
    log_everything();
    norva_database_class db;
    configure(db, src, src.password);
    ASSERT_EQ(db.connect(), 0);
    odbc_dbc_class* dbc = db.get_dbc();

    // 1. Stopped and started between two statements of one pool: the second
    //    statement rebuilds the pool and succeeds; an older statement of the
    //    pool carries on with a fresh handle.
    {
        port::fake_clock clock;
        port::clock_override use(&clock);
        odbc_stmt_class older(dbc);
        ASSERT_EQ(older.execute("select 1"), 0);
        auto* idle = new odbc_stmt_class(dbc);
        ASSERT_TRUE(server.stop());
        ASSERT_TRUE(server.start());
        odbc_stmt_class s(dbc);
        EXPECT_EQ(s.execute("select 2"), 0) << s.error_text();
        int two = 0;
        ASSERT_EQ(s.bind(1, &two), 0);
        ASSERT_EQ(s.fetch(), 0);
        EXPECT_EQ(two, 2);
        EXPECT_EQ(clock.slept_ms(), 6000u);  // the environment reset and the pause after it
        EXPECT_EQ(older.execute("select 3"), 0) << older.error_text();
        delete idle;  // its handle went with the old connection: nothing to free
        const std::string log = cap.text();
        EXPECT_NE(log.find("sql_state is 57P01"), std::string::npos) << log;
        EXPECT_NE(log.find("will try to reconnect."), std::string::npos);
        EXPECT_NE(log.find("odbc_stmt_class::execute: Reconnected sucessfully after failed connection."),
                  std::string::npos);
        EXPECT_EQ(cap.text().find("unable to free stmt"), std::string::npos) << cap.text();
    }

    // 2. Down for the first two tries of the reconnection, back for the third.
    {
        restarting_clock clock(&server, 2);
        port::clock_override use(&clock);
        odbc_stmt_class s(dbc);
        ASSERT_TRUE(server.stop());
        EXPECT_EQ(s.execute("select 4"), 0) << s.error_text();
        EXPECT_EQ(clock.slept_ms(), 6000u + 2u * 10000u);
    }

    // 3. Left stopped: the statement gives up after the pool's tries and says
    //    why, and no pause holds up the environment's other users.
    {
        cap.clear();
        lock_probing_clock clock(db.get_env());
        port::clock_override use(&clock);
        odbc_stmt_class s(dbc);
        ASSERT_TRUE(server.stop());
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(s.execute("select 5"), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_EQ(clock.slept_ms(), 6000u + 19u * 10000u);
        EXPECT_EQ(clock.held(), 0);
        EXPECT_NE(std::string(s.error_text()).find("; Could not get an HDBC"), std::string::npos);
        const std::string log = cap.text();
        EXPECT_NE(log.find("odbc_dbc_class::connect: unable to connect to database " + src.dsn + " as user " +
                           src.user + ", odbc error is "),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("odbc_stmt_class::execute: Failed to try reconnect after failed connection. See detailed "
                           "errors above."),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find(src.password), std::string::npos);
    }
    ASSERT_TRUE(server.start());
    odbc_stmt_class after(dbc);
    EXPECT_EQ(after.execute("select 6"), 0) << after.error_text();
}

// A prepared text whose connection went with a restart is prepared again on
// the rebuilt pool, with the values bound before: whether the statement
// meets the lost link itself, or another statement rebuilt the pool first.
TEST(OdbcLostLink, PreparedTextsArePreparedAgainAfterARestart) {
    source_info src;
    std::string why;
    RQ_REQUIRE_TOOL(find_source("pg", &src, &why), why);
    src.dsn = env("RQ_TEST_PG_RESTART_DSN");
    restart_server server;
    RQ_REQUIRE_TOOL(!src.dsn.empty() && server.available(), "RQ_TEST_PG_RESTART_* (scripts/test.sh sets them)");
    struct ensure_running {
        restart_server* s;
        ~ensure_running() {
            if (!s->running()) s->start();
        }
    } keep{&server};

    rq_log_capture cap(NORVA_LOG_DEBUG);
    log_everything();
    port::fake_clock clock;
    port::clock_override use(&clock);
    norva_database_class db;
    configure(db, src, src.password);
    ASSERT_EQ(db.connect(), 0);
    odbc_dbc_class* dbc = db.get_dbc();
    const char* text = "select ? + 1";
    auto run = [&](odbc_stmt_class& s, int32_t* value) {
        int32_t out = -1;
        if (s.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, value, 4, nullptr, SQL_INTEGER) != 0 ||
            s.execute_prepared() != 0 || s.bind(1, &out) != 0 || s.fetch() != 0)
            return -1;
        s.close();
        return static_cast<int>(out);
    };
    int32_t value = 1;
    {
        odbc_stmt_class s(dbc);
        ASSERT_EQ(s.prepare(text), 0);
        EXPECT_EQ(run(s, &value), 2);
    }
    EXPECT_EQ(dbc->prepared_count(), 1);

    // The kept handle meets the lost link.
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(server.start());
    {
        odbc_stmt_class s(dbc);
        ASSERT_EQ(s.prepare(text), 0);
        value = 41;
        EXPECT_EQ(run(s, &value), 42) << s.error_text();
        // Run again on the handle prepared anew.
        value = 7;
        EXPECT_EQ(run(s, &value), 8) << s.error_text();
    }
    EXPECT_TRUE(cap.contains("odbc_stmt_class::execute_prepared: preparing the stmt again on a new connection, text "
                             "is \"select ? + 1\""))
        << cap.text();
    EXPECT_TRUE(cap.contains("Reconnected sucessfully after failed connection."));
    EXPECT_EQ(dbc->prepared_count(), 1);

    // Another statement rebuilds the pool while this one holds its handle.
    cap.clear();
    odbc_stmt_class held(dbc);
    ASSERT_EQ(held.prepare(text), 0);
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(server.start());
    {
        odbc_stmt_class s(dbc);
        EXPECT_EQ(s.execute("select 1"), 0) << s.error_text();
    }
    EXPECT_EQ(dbc->prepared_count(), 0);
    value = 99;
    EXPECT_EQ(run(held, &value), 100) << held.error_text();
    EXPECT_TRUE(cap.contains("preparing the stmt again on a new connection")) << cap.text();
    EXPECT_EQ(cap.text().find("unable to free stmt"), std::string::npos) << cap.text();
    EXPECT_EQ(clock.slept_ms(), 2u * 6000u);  // two reconnections
}

// With autocommit off, a restart inside a transaction loses the work done
// before it: the statement that meets the lost link and the commit both fail
// instead of committing only what came after; the next transaction runs on the
// rebuilt pool. With autocommit on the statement is retried (above).
TEST(OdbcLostLink, TransactionLostAcrossRestartFailsStatementAndCommit) {
    source_info src;
    std::string why;
    RQ_REQUIRE_TOOL(find_source("pg", &src, &why), why);
    src.dsn = env("RQ_TEST_PG_RESTART_DSN");
    restart_server server;
    RQ_REQUIRE_TOOL(!src.dsn.empty() && server.available(), "RQ_TEST_PG_RESTART_* (scripts/test.sh sets them)");
    struct ensure_running {
        restart_server* s;
        ~ensure_running() {
            if (!s->running()) s->start();
        }
    } keep{&server};

    rq_log_capture cap(NORVA_LOG_DEBUG);
    log_everything();
    port::fake_clock clock;
    port::clock_override use(&clock);
    norva_database_class db;
    configure(db, src, src.password);
    db.get_dbc()->set_autocommit_mode(ODBC_AUTOCOMMIT_OFF);
    ASSERT_EQ(db.connect(), 0);
    odbc_dbc_class* dbc = db.get_dbc();
    const std::string table = unique_table();
    auto insert = [&](int id) { return run_sql(dbc, "insert into " + table + " values (" + std::to_string(id) + ")"); };
    {
        odbc_stmt_class s(dbc);
        ASSERT_EQ(s.execute(("create table " + table + " (id integer)").c_str()), 0);
        ASSERT_EQ(s.commit(), 0);
    }

    odbc_stmt_class txn(dbc);
    ASSERT_EQ(insert(1), 0);
    ASSERT_EQ(insert(2), 0);
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(server.start());
    {
        odbc_stmt_class s(dbc);
        EXPECT_EQ(s.execute(("insert into " + table + " values (3)").c_str()), -1);
        EXPECT_STREQ(s.sql_state(), "08007");
    }
    EXPECT_TRUE(cap.contains("odbc_stmt_class::execute: the transaction was lost with the connection to the database "
                             "and must be redone, text is \"insert into " + table + " values (3)\""))
        << cap.text();
    EXPECT_TRUE(cap.contains("Reconnected sucessfully after failed connection.")) << cap.text();
    // Work a careless caller adds afterwards is not committed without the lost start.
    EXPECT_EQ(insert(4), 0);
    cap.clear();
    EXPECT_EQ(txn.commit(), -1);
    EXPECT_STREQ(txn.sql_state(), "08007");
    EXPECT_TRUE(cap.contains("odbc_stmt_class::commit: the transaction was lost with the connection to the database "
                             "and must be redone, sql_state is 08007"))
        << cap.text();
    EXPECT_EQ(count_rows(dbc, table), 0);

    // The next transaction starts clean on the rebuilt pool.
    ASSERT_EQ(insert(5), 0);
    EXPECT_EQ(txn.commit(), 0);
    EXPECT_EQ(count_rows(dbc, table), 1);
    EXPECT_EQ(txn.rollback(), 0);
    EXPECT_EQ(clock.slept_ms(), 6000u);  // one reconnection: the environment reset and the pause after it
    run_sql(dbc, "drop table " + table);
    txn.commit();
}

// A commit the server refuses reports the server's SQLSTATE.
TEST(OdbcTransaction, FailedCommitGivesItsSqlState) {
    source_info src;
    std::string why;
    RQ_REQUIRE_TOOL(find_source("pg", &src, &why), why);
    rq_log_capture cap(NORVA_LOG_ERROR);
    norva_database_class db;
    configure(db, src, src.password);
    db.get_dbc()->set_autocommit_mode(ODBC_AUTOCOMMIT_OFF);
    ASSERT_EQ(db.connect(), 0);
    const std::string table = unique_table();
    odbc_stmt_class s(db.get_dbc());
    ASSERT_EQ(s.execute(("create table " + table + " (id integer unique deferrable initially deferred)").c_str()), 0);
    ASSERT_EQ(s.commit(), 0);
    ASSERT_EQ(s.execute(("insert into " + table + " values (1), (1)").c_str()), 0);  // checked at commit
    EXPECT_EQ(s.commit(), -1);
    EXPECT_STREQ(s.sql_state(), "23505");
    EXPECT_TRUE(cap.contains("odbc_stmt_class::commit: unable to commit transaction, sql_state is 23505, odbc error is "))
        << cap.text();
    EXPECT_EQ(s.execute(("drop table " + table).c_str()), 0);
    EXPECT_EQ(s.commit(), 0);
    db.disconnect();
}

// Failures no retry can cure end the first try, with the SQLSTATE logged.
TEST(OdbcConnect, PermanentFailuresAreNotRetried) {
    source_info pg;
    std::string why;
    RQ_REQUIRE_TOOL(find_source("pg", &pg, &why), why);
    RQ_REQUIRE_TOOL(!env("RQ_TEST_NO_DRIVER_DSN").empty(), "RQ_TEST_NO_DRIVER_DSN (scripts/test.sh sets it)");
    struct failure_case {
        const char* what;
        std::string dsn, user, password, state, text;
    } cases[] = {
        {"unknown data source", "rq_no_such_source", "someone", "not-a-secret-7301", "IM002", "Data source name not found"},
        {"refused password", pg.dsn, pg.user, pg.password + "-wrong", "08001", "password authentication failed"},
        {"missing driver", env("RQ_TEST_NO_DRIVER_DSN"), "someone", "not-a-secret-7302", "01000", "Can't open lib"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        rq_log_capture cap(NORVA_LOG_DEBUG);
        port::fake_clock clock;
        port::clock_override use(&clock);
        norva_database_class db;
        db.set_data_source(c.dsn.c_str());
        db.set_user(c.user.c_str());
        db.set_password(c.password.c_str());
        auto started = std::chrono::steady_clock::now();
        EXPECT_NE(db.connect(), 0);
        // A retry would sleep on the fake clock; the wall time only bounds a hang, loosely,
        // since a loaded machine takes more than a second to hear the server's refusal.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(clock.slept_ms(), 0u);
        EXPECT_STREQ(db.get_dbc()->sql_state(), c.state.c_str());
        const std::string log = cap.text();
        EXPECT_NE(log.find("odbc_dbc_class::connect: unable to connect to database " + c.dsn + " as user " + c.user +
                           ", odbc error is "),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(c.text), std::string::npos) << log;
        EXPECT_NE(log.find(", sql_state is " + c.state + ", not retried"), std::string::npos) << log;
        EXPECT_EQ(log.find("try # 2"), std::string::npos) << log;
        EXPECT_EQ(log.find(c.password), std::string::npos);
    }
}

// A database another connection holds locked waits out its busy time-out
// (the driver may wait it out twice: preparing and stepping), then fails once,
// naming the lock, without the retries of a transient failure.
TEST(OdbcSqlite, LockedDatabaseFailsWithinItsBusyTimeout) {
    const std::string dsn = env("RQ_TEST_SQLITE_BUSY_DSN");
    const long timeout_ms = std::atol(env("RQ_TEST_SQLITE_BUSY_TIMEOUT_MS").c_str());
    RQ_REQUIRE_TOOL(!dsn.empty() && timeout_ms > 0, "RQ_TEST_SQLITE_BUSY_* (scripts/test.sh sets them)");
    source_info src{dsn, "rq_sqlite", "x"};
    norva_database_class holder, other;
    configure(holder, src, src.password);
    configure(other, src, src.password);
    ASSERT_EQ(holder.connect(), 0);
    ASSERT_EQ(other.connect(), 0);
    const std::string table = unique_table();
    ASSERT_EQ(run_sql(other.get_dbc(), "create table " + table + " (id integer)"), 0);
    odbc_stmt_class hold(holder.get_dbc());
    ASSERT_EQ(hold.execute("begin exclusive"), 0) << hold.error_text();
    ASSERT_EQ(hold.execute(("insert into " + table + " values (1)").c_str()), 0) << hold.error_text();

    for (const std::string& sql : {"insert into " + table + " values (2)", "select count(*) from " + table}) {
        SCOPED_TRACE(sql);
        rq_log_capture cap(NORVA_LOG_ERROR);
        odbc_stmt_class s(other.get_dbc());
        auto started = std::chrono::steady_clock::now();
        EXPECT_NE(s.execute(sql.c_str()), 0);
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        EXPECT_GE(waited.count(), timeout_ms / 2);
        EXPECT_LT(waited.count(), timeout_ms + 5000);
        const std::string log = cap.text();
        EXPECT_NE(log.find("odbc_stmt_class::execute: unable to execute stmt, text is \"" + sql + "\""),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("database is locked (5)"), std::string::npos) << log;  // 5 is SQLITE_BUSY
        EXPECT_EQ(log.find("more times"), std::string::npos) << log;
    }
    EXPECT_EQ(hold.execute("rollback"), 0);
    EXPECT_EQ(run_sql(other.get_dbc(), "drop table " + table), 0);
}

}  // namespace
