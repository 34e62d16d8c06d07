// One SQL statement on the connection pool: execution with the retry and
// reconnection policy, prepared statements with bound parameters, result
// columns bound to caller variables (directly or through owned buffers), fetch,
// close, commit and rollback.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/odbc_dbc_pool.h"

// A result column bound through a buffer of its own; after each fetched row it
// hands the value on to the caller's variable.
class odbc_bound_column_class : public norva_refable_class {
public:
    odbc_bound_column_class() : indicator(0) {}
    virtual ~odbc_bound_column_class() = default;
    virtual void transfer() = 0;
    virtual void* buffer() = 0;
    virtual odbc_len buffer_length() = 0;

    odbc_len indicator;  // length or SQL_NULL_DATA, written by the driver
};

// A text column: NULL gives the empty text.
class odbc_string_column_class : public odbc_bound_column_class {
public:
    odbc_string_column_class(norva_string_class* target, int32_t display_size);
    ~odbc_string_column_class() override;
    void transfer() override;
    void* buffer() override { return text_; }
    odbc_len buffer_length() override { return size_; }
    bool ok() const { return text_ != nullptr; }

private:
    char* text_;
    int32_t size_;
    norva_string_class* target_;
};

// An integer column read into a text: NULL gives "0".
class odbc_int_string_column_class : public odbc_bound_column_class {
public:
    explicit odbc_int_string_column_class(norva_string_class* target) : value_(0), target_(target) {}
    void transfer() override;
    void* buffer() override { return &value_; }
    odbc_len buffer_length() override { return 4; }

private:
    int32_t value_;
    norva_string_class* target_;
};

// An integer column read into an int: NULL gives 0.
class odbc_int_column_class : public odbc_bound_column_class {
public:
    explicit odbc_int_column_class(int32_t* target) : value_(0), target_(target) {}
    void transfer() override;
    void* buffer() override { return &value_; }
    odbc_len buffer_length() override { return 4; }

private:
    int32_t value_;
    int32_t* target_;
};

enum {
    ODBC_STMT_TRIES = 20,
    ODBC_MIN_QUERY_TIMEOUT_S = 60,
    ODBC_TIMEOUT_STEP_S = 180,
    ODBC_DEADLOCK_PAUSE_MS = 2000,
    ODBC_MAX_STRING_COLUMN = 32768,
};

// The driver's codes that column and parameter buffers outside base/ need,
// so that no header there brings the driver manager's, whose BOOL and HWND
// clash with port/'s window headers (odbc_stmt.cpp checks them against it).
enum : int16_t {
    odbc_c_char = 1,    // SQL_C_CHAR
    odbc_c_long = 4,    // SQL_C_LONG
};
constexpr odbc_len odbc_null_data = -1;  // SQL_NULL_DATA

class odbc_row_block_class;

class odbc_stmt_class {
public:
    explicit odbc_stmt_class(odbc_dbc_class* pool);
    explicit odbc_stmt_class(odbc_dbc_class& pool) : odbc_stmt_class(&pool) {}
    ~odbc_stmt_class();
    odbc_stmt_class(const odbc_stmt_class&) = delete;
    odbc_stmt_class& operator=(const odbc_stmt_class&) = delete;

    int execute(const char* text, int report_flag = 0);
    int execute(const norva_string_class& text, int report_flag = 0);
    int execute(const char* text, int32_t query_timeout, int report_flag);

    // A text prepared before on the statement's connection is not prepared
    // again: the statement takes the connection's prepared handle of it, and
    // gives it back, closed and with no parameters bound, when it is
    // destroyed, prepared again or runs a text directly.
    int prepare(const char* text);
    int prepare(const norva_string_class& text);
    int execute_prepared(int flag = 0);

    // 0 a row, 100 no more rows, else the failure.
    int fetch(int flag = 0);
    int close();
    // Each ends the transaction begun by begin_transaction, if any, and
    // gives the connection its autocommit back.
    int commit();
    int rollback();
    // The statements that follow on this statement's connection form one
    // transaction until commit() or rollback(); a statement destroyed
    // within it rolls it back. 0, or -1 logged.
    int begin_transaction();

    // The next piece of an unbound column of the fetched row (columns in
    // increasing order): a text piece is terminated within size. 0 when the
    // rest of the value fit, with *indicator its length or -1 for NULL; 1
    // when more of a text remains (*indicator the whole remaining length,
    // or -4 when the driver does not know it); 100 when the value was read
    // whole before; -1 on failure, logged.
    int get_data(int column, int16_t c_type, void* buffer, odbc_len size, odbc_len* indicator);

    int num_result_cols(int16_t* count);
    int column_name(int column, norva_string_class& name);
    int column_type(int column, int32_t* sql_type);

    // Binds straight onto the caller's buffer. Without an indicator the
    // driver's length goes to a word of the statement and is discarded.
    int bind(int column, int16_t c_type, void* buffer, odbc_len buffer_length, odbc_len* indicator);
    int bind(int column, char* buffer, odbc_len length);
    int bind(int column, long* value);
    // Binds like the first bind() for a fetch in blocks: the driver fills
    // arrays of rows of the statement's own, and each fetch() hands the next
    // row on to the caller's buffer and indicator, as a single-row fetch
    // would have written them (a text cut to the buffer keeps its whole
    // length in the indicator). A statement binds all its columns one way or
    // the other until it is prepared, run or closed again.
    int bind_rows(int column, int16_t c_type, void* buffer, odbc_len buffer_length, odbc_len* indicator);
    // Buffered binds: the value reaches the target after each fetched row.
    int bind(int column, norva_string_class& target);
    int bind(int column, int* target);

    // Logs the bound value at debug level.
    int bindparm(int number, int16_t parameter_type, int16_t c_type, void* buffer, odbc_len length,
                 odbc_len* indicator, int16_t sql_type = 0);
    // The same for a secret: the log shows a mask instead of the value.
    int bindparm_masked(int number, int16_t parameter_type, int16_t c_type, void* buffer, odbc_len length,
                        odbc_len* indicator, int16_t sql_type = 0);

    const char* error_text() const { return error_text_; }
    const char* sql_state() const { return sql_state_; }
    int is_connected() const { return slot_ != nullptr; }
    int32_t connect_status() const { return connect_status_; }

private:
    int not_connected();
    void discard_columns();
    // fetch() of a statement bound by bind_rows; the lock is not held.
    int fetch_rows(int flag);
    // Makes and binds the arrays of rows_; the lock is held by the caller.
    int bind_row_arrays(const char* method);
    void forget_stale_handle();
    // Gives the prepared handle in use back to the connection, and takes up
    // the statement's own handle again; the lock is held by the caller.
    void give_back_prepared(const char* method);
    // Drops a handle, cancelling it when the drop is refused; the lock is
    // held by the caller.
    void free_handle(const char* method, odbc_hstmt hstmt);
    // Prepares the text of the prepared handle lost with its connection
    // again, on the connection the pool has now, and binds the parameters
    // bound before: 0, or -1 logged. The lock is not held.
    int prepare_again(const char* method);
    // One run of the prepared handle, under the environment's lock: true with
    // the answer execute_prepared returns in result, false when it failed
    // (its error read).
    bool execute_handle(int flag, int& result);
    void read_error();
    void read_sql_state();
    int allocate_handle(const char* method, const char* failure_text);
    int bind_parameter(const char* method, int number, int16_t parameter_type, int16_t c_type, void* buffer,
                       odbc_len length, odbc_len* indicator, int16_t sql_type, int masked);
    // Rebuilds the pool; with run set, runs the text once more on it.
    int reconnect_and_execute(const char* text, int run);
    // Reports the transaction lost with the link (SQLSTATE 08007).
    void set_transaction_lost();
    // The list that owns buffered columns, made on first use.
    void make_column_list();
    // Keeps a buffered column (null when its text buffer could not be had) and binds it.
    int bind_buffered(const char* method, int column, int16_t c_type, odbc_bound_column_class* bound);
    // Commits or rolls back (SQL_COMMIT or SQL_ROLLBACK) the connection's work.
    int end_transaction(const char* method, int16_t completion, const char* failure_text);
    // After begin_transaction: the connection's autocommit as it was. The
    // lock is held by the caller.
    void restore_autocommit(const char* method);
    void log_timing(const char* text, uint64_t start, int rc);

    odbc_dbc_class* pool_;
    odbc_hstmt hstmt_;
    // While hstmt_ is a prepared handle of the connection's: the statement's
    // own handle, and the text; reusable_ is cleared by a failed execution.
    odbc_hstmt own_hstmt_;
    std::string prepared_text_;
    int prepared_ = 0;
    int reusable_ = 0;
    int lost_prepared_ = 0;  // its connection went since the text was prepared
    // The parameters bound since the text was prepared, to bind again.
    struct bound_parameter {
        int number;
        int16_t parameter_type, c_type, sql_type;
        int masked;
        void* buffer;
        odbc_len length;
        odbc_len* indicator;
    };
    std::vector<bound_parameter> parameters_;
    char error_text_[ODBC_ERROR_TEXT_SIZE];
    norva_list_class* columns_;
    odbc_row_block_class* rows_;  // columns bound by bind_rows, or null
    int32_t connect_status_;
    odbc_hdbc* slot_;
    char sql_state_[6];
    odbc_len discarded_indicator_;
    int32_t generation_;  // the pool's generation when the handle was allocated
    int in_transaction_;
    uintptr_t saved_autocommit_;
};

// Work that commits or rolls back as one. Every statement of the process
// shares the pool's connection, so a transaction takes a connection of its
// own to the same data source as the same user, with autocommit off, and the
// statements made on its pool() take part in it alone. Ended without a
// commit, it rolls back.
class odbc_transaction_class {
public:
    explicit odbc_transaction_class(odbc_dbc_class* shared);
    ~odbc_transaction_class();
    odbc_transaction_class(const odbc_transaction_class&) = delete;
    odbc_transaction_class& operator=(const odbc_transaction_class&) = delete;

    // 0 when the connection was made.
    int16_t status() const { return status_; }
    odbc_dbc_class* pool() { return &dbc_; }
    // 0, or -1 (logged) when the work could not be committed, which is then
    // rolled back; either way the transaction is over.
    int commit();
    int rollback();

private:
    int end(int commit);

    odbc_dbc_class dbc_;
    int16_t status_;
    int open_;
};
