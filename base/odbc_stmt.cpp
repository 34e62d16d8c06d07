/*
 * Runs SQL on a pooled connection and recovers when the server link breaks. A statement takes its
 * connection slot and handle in the constructor, executes a text directly or through a prepared
 * handle, hands rows to bound buffers and returns the slot in the destructor. Driver calls are
 * made under the environment's lock, and a generation count tells a statement that its handles
 * died with the pool's connections. After a lost link the pool is rebuilt and the text run again,
 * unless uncommitted work went with it. A transaction object wraps a private pool with autocommit
 * off.
 */
#include "base/odbc_stmt.h"

#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "base/norva_log_categories.h"
#include "port/core/clock.h"

// odbc_stmt.h gives these codes its own names; a mismatch with the driver manager's values stops
// the build here rather than sending a wrong code at run time.
static_assert(odbc_c_char == SQL_C_CHAR && odbc_c_long == SQL_C_LONG && odbc_null_data == SQL_NULL_DATA,
              "odbc_stmt.h's driver codes");

namespace {

// The tail the statement's log lines share: the statement text, the SQLSTATE
// and the driver's message, each only when given.
struct failure_tail {
    // A null part is left out, so failure_tail{nullptr, "08S01", nullptr} adds only ", sql_state
    // is 08S01" to the line.
    const char* text;
    const char* sql_state;
    const char* error;
};

norva_log_stream_class& operator<<(norva_log_stream_class& s, const failure_tail& t) {
    if (t.text) s << ", text is " << '"' << t.text << '"';
    if (t.sql_state) s << ", sql_state is " << t.sql_state;
    if (t.error) s << ", odbc error is " << t.error;
    return s;
}

norva_log_category_class& odbc_log() { return norva_log_category_norvaodbc; }
norva_log_category_class& db_log() { return norva_log_category_db; }

// The ODBC calls take non-const text, hence the cast; null becomes an empty text, so SQL_NTS has a
// terminator to find.
SQLCHAR* sql_text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s ? s : "")); }

// States under which the server link is gone and the pool has to be rebuilt:
// Oracle's end-of-file and not-connected errors by their text, the
// communication link failure, and the states PostgreSQL's driver reports when
// the server went down under a live connection (57P01 after a fast or
// immediate shutdown, 57P02 after a crash restart, 08S01 on every statement
// after that).
int is_lost_link(const char* state, const char* error_text) {
    // The message decides first, whatever the state says; both arguments must be terminated texts,
    // not null.
    if (std::strstr(error_text, "ORA-03113") || std::strstr(error_text, "ORA-03114")) return 1;
    static const char* const states[] = {"08S01", "57P01", "57P02"};
    for (const char* s : states)
        if (std::strncmp(state, s, 5) == 0) return 1;
    return 0;
}

int state_is(const char* state, const char* s) { return std::strncmp(state, s, 5) == 0; }

// A SQLSTATE is five letters or digits; anything else reads as none.
void clean_state(char* state) {
    // One bad character empties the whole state: "08S0" has its terminator at index 4, so it
    // becomes empty and state_is then matches no code.
    for (int i = 0; i < 5; ++i) {
        if (!std::isalnum(static_cast<unsigned char>(state[i]))) {
            state[0] = 0;
            return;
        }
    }
}

// Connection failure during a transaction.
const char* const k_transaction_lost_state = "08007";
// The leading colon and space join the text to a method name in log lines; set_transaction_lost
// skips these two characters.
const char* const k_transaction_lost_text =
    ": the transaction was lost with the connection to the database and must be redone";

const char* const k_mask = "********";

}  // namespace

// --- bound columns -----------------------------------------------------------

odbc_string_column_class::odbc_string_column_class(norva_string_class* target, int32_t display_size)
    : text_(static_cast<char*>(std::malloc(static_cast<size_t>(display_size) + 1))),
      size_(display_size + 1),
      target_(target) {
    // The extra byte holds the terminator, so a display size of 10 allocates 11. A failed
    // allocation leaves text_ null, and bind asks ok() before it uses the object.
    if (text_) text_[0] = 0;
}

odbc_string_column_class::~odbc_string_column_class() { std::free(text_); }

void odbc_string_column_class::transfer() {
    // For a NULL the driver sets the indicator and leaves the buffer alone, so without this branch
    // the previous row's text would be handed on.
    if (indicator == SQL_NULL_DATA) {
        *target_ = "";
        return;
    }
    // Ends the text at the last byte whatever the driver left there, so the assignment below
    // cannot read past the buffer.
    text_[size_ - 1] = 0;
    *target_ = text_;
}

void odbc_int_string_column_class::transfer() {
    // A NULL integer becomes the text "0", not an empty text as in the string column.
    if (indicator == SQL_NULL_DATA)
        *target_ = "0";
    else
        *target_ = static_cast<int>(value_);
}

void odbc_int_column_class::transfer() { *target_ = indicator == SQL_NULL_DATA ? 0 : value_; }

// --- blocks of rows -----------------------------------------------------------

namespace {

// A block's arrays stay near this size, so a wide text column takes fewer
// rows per block; a row wider than it is fetched alone.
const size_t k_row_block_bytes = size_t(1) << 20;
const size_t k_row_block_rows = 256;

// The width of one element of a column's array: the buffer for texts and
// bytes, the C type's own size for the fixed types; 0 for a type not taken.
odbc_len element_width(int16_t c_type, odbc_len buffer_length) {
    // Fixed types ignore surplus room: SQL_C_LONG with a buffer length of 8 gives 4, and with 2 it
    // gives 0, which bind_rows refuses. The result is also the stride between rows in the array,
    // so it has to match what the driver writes.
    switch (c_type) {
        case SQL_C_CHAR:
        case SQL_C_BINARY:
            return buffer_length;
        case SQL_C_LONG:
        case SQL_C_SLONG:
        case SQL_C_ULONG:
        case SQL_C_FLOAT:
            return buffer_length >= 4 ? 4 : 0;
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
        case SQL_C_USHORT:
            return buffer_length >= 2 ? 2 : 0;
        case SQL_C_SBIGINT:
        case SQL_C_UBIGINT:
        case SQL_C_DOUBLE:
            return buffer_length >= 8 ? 8 : 0;
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
        case SQL_C_UTINYINT:
        case SQL_C_BIT:
            return buffer_length >= 1 ? 1 : 0;
        default:
            return 0;
    }
}

}  // namespace

// Column-wise arrays the driver fills a block of rows at a time, and the
// callers' buffers each row is handed on to.
class odbc_row_block_class {
public:
    // One column bound by bind_rows. target and indicator belong to the caller and must stay valid
    // while rows are fetched; values and lengths are the block's own arrays, null until allocate.
    // Row r of the column starts at r * width in values.
    struct column {
        int number;
        int16_t c_type;
        char* target;
        odbc_len width;
        odbc_len* indicator;
        norva_buffer_ptr<char[]> values;
        norva_buffer_ptr<odbc_len[]> lengths;
        bool cut_logged;
    };

    // The arrays for as many rows as the block's size allows; false when
    // the memory is not there.
    bool allocate() {
        // Each row costs a status entry plus a value and a length per column. One text column of
        // width 10000 makes 2 + 10000 + 8 = 10010 bytes, so 1048576 / 10010 gives 104 rows; width
        // 100 would give 9532, cut to 256; a width above the block size gives 0, raised to 1.
        size_t row_bytes = sizeof(SQLUSMALLINT);
        for (const column& c : columns) row_bytes += static_cast<size_t>(c.width) + sizeof(odbc_len);
        rows = k_row_block_bytes / row_bytes;
        if (rows < 1) rows = 1;
        if (rows > k_row_block_rows) rows = k_row_block_rows;
        for (column& c : columns) {
            c.values = norva_alloc_buffer<char>(rows * static_cast<size_t>(c.width));
            c.lengths = norva_alloc_buffer<odbc_len>(rows);
            if (!c.values || !c.lengths) return false;
        }
        status.assign(rows, SQL_ROW_SUCCESS);
        return true;
    }

    // Hands the next row on: 0, 1 for a row with a warning when flag asks
    // it, or -1 for a row the driver could not read.
    int hand_on(const char* name, int flag) {
        // Advanced before anything can fail, so a row that ends in -1 is passed over and the next
        // call goes on with the following one. The caller has made sure that next is below
        // fetched.
        const size_t row = next++;
        for (column& c : columns) {
            const odbc_len length = c.lengths[row];
            // Gets the driver's length even when the value is cut below, so a caller can notice
            // the cut.
            if (c.indicator) *c.indicator = length;
            // A NULL leaves the target as it was; the indicator alone reports it.
            if (length == SQL_NULL_DATA) continue;
            const char* value = c.values.get() + row * static_cast<size_t>(c.width);
            if (c.c_type != SQL_C_CHAR && c.c_type != SQL_C_BINARY) {
                std::memcpy(c.target, value, static_cast<size_t>(c.width));
                continue;
            }
            // What a single-row fetch leaves: the part that fits, and for a
            // text its terminator.
            const odbc_len room = c.c_type == SQL_C_CHAR ? c.width - 1 : c.width;
            // A negative length means that the driver could not tell the total, and is treated as
            // a cut. A text of length 15 in a width of 11 has room 10: strnlen finds at most 10
            // characters, and the terminator goes to index 10, the last byte of the target.
            odbc_len n = length;
            if (n < 0 || n > room) {
                n = c.c_type == SQL_C_CHAR ? static_cast<odbc_len>(strnlen(value, static_cast<size_t>(room))) : room;
                // Logged once per column for the life of the block object, or a wide column could
                // fill the log with a line per row.
                if (!c.cut_logged) {
                    c.cut_logged = true;
                    odbc_log().info() << name << ": column " << c.number << " holds a value of length "
                                      << static_cast<long long>(length) << ", cut to its buffer of "
                                      << static_cast<long long>(room) << norva_log_eol;
                }
            }
            std::memcpy(c.target, value, static_cast<size_t>(n));
            if (c.c_type == SQL_C_CHAR) c.target[n] = 0;
        }
        // Checked last, so the targets may already have been written when -1 is returned; a caller
        // must not use them then.
        switch (status[row]) {
            case SQL_ROW_ERROR:
                db_log().error() << name << ": unable to fetch row " << static_cast<long long>(row + 1)
                                 << " of the block" << norva_log_eol;
                return -1;
            case SQL_ROW_SUCCESS_WITH_INFO:
                return flag == 0 ? 0 : 1;
            default:
                return 0;
        }
    }

    std::vector<column> columns;
    std::vector<SQLUSMALLINT> status;
    size_t rows = 0;      // rows a block holds; 0 until the arrays are bound
    SQLULEN fetched = 0;  // rows in the block at hand, written by the driver
    size_t next = 0;      // the next of them to hand on
};

// --- odbc_stmt_class ----------------------------------------------------------

odbc_stmt_class::odbc_stmt_class(odbc_dbc_class* pool)
    : pool_(pool),
      hstmt_(SQL_NULL_HSTMT),
      own_hstmt_(SQL_NULL_HSTMT),
      columns_(nullptr),
      rows_(nullptr),
      connect_status_(-1),
      slot_(nullptr),
      discarded_indicator_(0),
      generation_(0),
      in_transaction_(0),
      saved_autocommit_(SQL_AUTOCOMMIT_ON) {
    static const char name[] = "odbc_stmt_class::odbc_stmt_class";
    error_text_[0] = 0;
    sql_state_[0] = 0;
    // The pool's count is read before a log line starts: the pool's lock is
    // never taken under the log's, which its holders take to log.
    int32_t connections = pool_->number_of_connections();
    odbc_log().debug() << name << ": Start of hstmt class" << " no. of connections is " << connections
                       << norva_log_eol;
    // A failed connect does not end the constructor. The destructor disconnects only when this
    // status is 0, so each connect that succeeded is matched by one disconnect.
    connect_status_ = pool_->connect();
    connections = pool_->number_of_connections();
    odbc_log().debug() << name << " no. of connections is " << connections << norva_log_eol;
    slot_ = pool_->get_an_hdbc();
    // slot_ stays null, and the statement's public calls then answer through not_connected. The
    // text is appended with one byte kept for strncat's terminator: with 20 of 256 characters
    // used, at most 235 are added.
    if (!slot_) {
        size_t used = std::strlen(error_text_);
        std::strncat(error_text_, "; Could not get an HDBC", sizeof error_text_ - used - 1);
        return;
    }
    norva_lock_guard g(pool_->environment());
    forget_stale_handle();
    odbc_log().debug() << name << ": getting stmt" << norva_log_eol;
    allocate_handle(name, ": unable to allocate stmt");
}

// The order matters: columns are unbound, handles given back or freed, an open transaction rolled
// back, and only then is the slot returned and the pool disconnected. Once the slot is returned
// another statement may hold the connection, so nothing may touch *slot_ after that.
odbc_stmt_class::~odbc_stmt_class() {
    static const char name[] = "odbc_stmt_class::~odbc_stmt_class";
    if (slot_) {
        // Unbound first: a prepared handle given back must not keep writing
        // into this statement's buffers.
        discard_columns();
        norva_lock_guard g(pool_->environment());
        forget_stale_handle();
        // Puts the statement's own handle back in hstmt_, so that the drop below never frees a
        // handle the pool has just kept.
        give_back_prepared(name);
        if (hstmt_ != SQL_NULL_HSTMT) {
            // Either way the connection goes back to the pool below.
            free_handle(name, hstmt_);
            hstmt_ = SQL_NULL_HSTMT;
        }
        if (columns_) {
            norva_ref_list_clear<odbc_bound_column_class>(*columns_);
            delete columns_;
            columns_ = nullptr;
        }
        odbc_log().debug() << name << ": completed the drop" << norva_log_eol;
    }
    if (slot_) {
        if (in_transaction_) {
            // Work left neither committed nor rolled back must not reach the
            // next user of the connection.
            norva_lock_guard g(pool_->environment());
            SQLTransact(pool_->environment()->henv(), *slot_, SQL_ROLLBACK);
            restore_autocommit(name);
        }
        pool_->give_an_hdbc(slot_);
        slot_ = nullptr;
    }
    if (connect_status_ == 0) pool_->disconnect();
    delete rows_;
}

int odbc_stmt_class::not_connected() {
    // Appending keeps an earlier reason in front; repeated calls fill the buffer and then add
    // nothing.
    size_t used = std::strlen(error_text_);
    std::strncat(error_text_, "; NOT connected to database", sizeof error_text_ - used - 1);
    return -1;
}

void odbc_stmt_class::read_error() {
    // Has to follow the failed call directly, since another call on the same handle replaces its
    // diagnostics. clean_state then leaves either five letters or digits or an empty state for
    // state_is to compare.
    odbc_read_error(pool_->environment()->henv(), slot_ ? *slot_ : SQL_NULL_HDBC, hstmt_, error_text_, sql_state_);
    clean_state(sql_state_);
}

void odbc_stmt_class::set_transaction_lost() {
    std::memcpy(sql_state_, k_transaction_lost_state, 6);
    std::snprintf(error_text_, sizeof error_text_, "%s", k_transaction_lost_text + 2);
}

void odbc_stmt_class::read_sql_state() { read_error(); }

// Disconnecting the pool's handles freed every statement handle on them; a
// freed handle's address may already belong to another statement, so it is
// forgotten rather than used. The lock is held by the caller.
void odbc_stmt_class::forget_stale_handle() {
    // Equal counts mean that no full disconnection happened since the handle was allocated.
    // Otherwise the handles become null without a free, and a prepared text is marked lost:
    // bind_parameter then only records values, and execute_prepared prepares the text again.
    // Callers run this right after taking the lock, as another thread may have rebuilt the pool
    // while it was free.
    if (generation_ == pool_->generation()) return;
    hstmt_ = SQL_NULL_HSTMT;
    own_hstmt_ = SQL_NULL_HSTMT;
    if (prepared_) lost_prepared_ = 1;
    prepared_ = 0;
    generation_ = pool_->generation();
}

// A statement still waiting for data refuses the drop until it is
// cancelled; one that fails again stays with its connection, which frees it
// when it disconnects. The lock is held by the caller.
void odbc_stmt_class::free_handle(const char* method, odbc_hstmt hstmt) {
    if (SQL_SUCCEEDED(SQLFreeStmt(hstmt, SQL_DROP))) return;
    // The message is read before the cancel, which would replace it.
    odbc_read_error(pool_->environment()->henv(), *slot_, hstmt, error_text_, sql_state_);
    clean_state(sql_state_);
    odbc_log().error() << method << ": unable to free stmt" << failure_tail{nullptr, nullptr, error_text_}
                       << norva_log_eol;
    SQLCancel(hstmt);
    if (!SQL_SUCCEEDED(SQLFreeStmt(hstmt, SQL_DROP)))
        odbc_log().error() << method << ": the stmt stays with its connection" << norva_log_eol;
}

// A handle whose execution failed may carry the failure's state, or a plan
// the server no longer accepts: it is freed rather than kept.
void odbc_stmt_class::give_back_prepared(const char* method) {
    if (!prepared_) return;
    // The direct handle returns to hstmt_ first, so the statement stays usable whatever becomes of
    // the prepared one.
    odbc_hstmt prepared = hstmt_;
    hstmt_ = own_hstmt_;
    own_hstmt_ = SQL_NULL_HSTMT;
    prepared_ = 0;
    if (prepared == SQL_NULL_HSTMT) return;
    // All three resets must succeed: cursor closed, columns unbound, parameters dropped. A kept
    // handle may go to another statement with the same text, and a leftover binding would point it
    // at this statement's memory. reusable_ is tested first, so a handle that failed is freed
    // without these calls.
    const bool reset = reusable_ && SQL_SUCCEEDED(SQLFreeStmt(prepared, SQL_CLOSE)) &&
                       SQL_SUCCEEDED(SQLFreeStmt(prepared, SQL_UNBIND)) &&
                       SQL_SUCCEEDED(SQLFreeStmt(prepared, SQL_RESET_PARAMS));
    if (reset)
        pool_->keep_prepared(slot_, prepared_text_.c_str(), prepared);
    else
        free_handle(method, prepared);
}

// The driver keeps writing into bound buffers until told otherwise, so the
// buffered columns are unbound before they are freed.
void odbc_stmt_class::discard_columns() {
    // This method takes the lock itself, which is why its callers run it before their own guard.
    if (rows_) {
        // Nonzero rows means that bind_row_arrays has bound the arrays; before the first fetch the
        // driver knows nothing of them and they are simply deleted.
        if (rows_->rows) {
            norva_lock_guard g(pool_->environment());
            forget_stale_handle();
            if (hstmt_ != SQL_NULL_HSTMT) {
                // The handle outlives the block. An array size left above 1 would make its next
                // fetch write many rows into buffers meant for one, and the two pointers would
                // refer to freed memory.
                SQLFreeStmt(hstmt_, SQL_UNBIND);
                SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
                SQLSetStmtAttr(hstmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
                SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
            }
        }
        delete rows_;
        rows_ = nullptr;
    }
    if (!columns_) return;
    if (!columns_->is_empty()) {
        norva_lock_guard g(pool_->environment());
        forget_stale_handle();
        if (hstmt_ != SQL_NULL_HSTMT) SQLFreeStmt(hstmt_, SQL_UNBIND);
    }
    norva_ref_list_clear<odbc_bound_column_class>(*columns_);
    delete columns_;
    columns_ = nullptr;
}

// Allocates a fresh statement handle on the statement's connection; the lock
// is held by the caller.
int odbc_stmt_class::allocate_handle(const char* method, const char* failure_text) {
    // Overwrites hstmt_ without freeing it, so callers drop a live handle first or come here
    // because the driver called it invalid. generation_ is taken together with the handle, since
    // the two must describe the same set of connections.
    hstmt_ = SQL_NULL_HSTMT;
    generation_ = pool_->generation();
    SQLRETURN rc = SQLAllocStmt(*slot_, &hstmt_);
    if (!SQL_SUCCEEDED(rc)) {
        hstmt_ = SQL_NULL_HSTMT;
        odbc_read_error(pool_->environment()->henv(), *slot_, SQL_NULL_HSTMT, error_text_, nullptr);
        odbc_log().error() << method << failure_text << failure_tail{nullptr, nullptr, error_text_} << norva_log_eol;
        return -1;
    }
    return 0;
}

void odbc_stmt_class::log_timing(const char* text, uint64_t start, int rc) {
    static const char name[] = "odbc_stmt_class::execute";
    // Tested first, so no clock is read and no line is built while the category is off. start
    // comes from the same monotonic clock, which makes the difference elapsed milliseconds.
    if (!norva_log_category_db_timing.info().live()) return;
    norva_log_category_db_timing.info() << name << "SQLExecute" << " time "
                                        << static_cast<unsigned long long>(port::monotonic_ms() - start) << " result "
                                        << rc << " text " << '"' << text << '"' << norva_log_eol;
}

// The 0 goes through the lower bound in the full form, which lifts any timeout below
// ODBC_MIN_QUERY_TIMEOUT_S to that value.
int odbc_stmt_class::execute(const char* text, int report_flag) { return execute(text, 0, report_flag); }

int odbc_stmt_class::execute(const norva_string_class& text, int report_flag) {
    return execute(text.c_str(), 0, report_flag);
}

// Runs a text at once on the statement's own handle, giving up buffered columns, recorded
// parameters and any prepared handle. Passing failures are retried in the loop; a lost link leaves
// it and goes to reconnect_and_execute. Returns 0 after a run that succeeded, and -1 when there is
// no slot or when uncommitted work went with the link.
int odbc_stmt_class::execute(const char* text, int32_t query_timeout, int report_flag) {
    static const char name[] = "odbc_stmt_class::execute";
    if (!slot_) return not_connected();
    if (!text) text = "";
    discard_columns();
    int rc = SQL_ERROR;
    int reconnect = 0;
    int lost = 0;
    {
        norva_lock_guard g(pool_->environment());
        forget_stale_handle();
        // Direct execution needs the statement's own handle back in hstmt_, and values recorded
        // for a prepared text must not be bound to this one.
        give_back_prepared(name);
        lost_prepared_ = 0;
        parameters_.clear();
        const int sqlserver = pool_->get_database_kind() == ODBC_KIND_SQLSERVER;
        db_log().debug() << name << ": about to execute stmt" << failure_tail{text, nullptr, nullptr} << norva_log_eol;
        if (query_timeout < ODBC_MIN_QUERY_TIMEOUT_S) query_timeout = ODBC_MIN_QUERY_TIMEOUT_S;
        // Only SQL Server is given a query timeout; for the other kinds the value has no effect.
        if (sqlserver) {
            rc = SQLSetStmtOption(hstmt_, SQL_QUERY_TIMEOUT, static_cast<SQLULEN>(query_timeout));
            // A warning passes silently with report_flag 0 and is logged otherwise. Neither
            // outcome stops the statement: it runs even when the timeout could not be set.
            if (rc == SQL_SUCCESS_WITH_INFO && report_flag == 0) {
            } else if (rc == SQL_INVALID_HANDLE) {
                db_log().error() << name << " Invalid Handle - trying to allocate a new handle" << norva_log_eol;
                allocate_handle(name, ": unable to allocate stmt");
            } else if (rc != SQL_SUCCESS) {
                read_error();
                db_log().error() << name << ": unable to set Query timeout" << failure_tail{nullptr, nullptr, error_text_}
                                 << ", retcode is " << rc << norva_log_eol;
            }
        }
        int tries_left = ODBC_STMT_TRIES;
        // With N for ODBC_STMT_TRIES, tries_left goes N, N-1 and so on, and a failure at 1 is
        // final, so the loop makes at most N passes.
        for (;;) {
            uint64_t start = port::monotonic_ms();
            rc = SQLExecDirect(hstmt_, sql_text(text), SQL_NTS);
            // Also the way back when forget_stale_handle has made the handle null: the driver
            // refuses a null handle, a new one is allocated, and the text runs on it within the
            // same pass.
            if (rc == SQL_INVALID_HANDLE) {
                db_log().error() << name << " Invalid Handle - trying to allocate a new handle" << norva_log_eol;
                allocate_handle(name, ": unable to allocate stmt");
                start = port::monotonic_ms();
                rc = SQLExecDirect(hstmt_, sql_text(text), SQL_NTS);
            }
            log_timing(text, start, rc);
            if (SQL_SUCCEEDED(rc)) {
                // Recorded under the same lock as the run, so a link lost later is known to have
                // taken uncommitted work with it. A success with warnings is returned as plain
                // success.
                pool_->note_work(slot_);
                rc = SQL_SUCCESS;
                break;
            }
            read_sql_state();
            const bool retry = tries_left > 1;
            // S1T00 is an expired timeout, S1001 a memory allocation failure and 40001 a
            // serialization failure such as a deadlock: the same text may succeed when it is run
            // again.
            if (retry && (state_is(sql_state_, "S1T00") || state_is(sql_state_, "S1001") || state_is(sql_state_, "40001"))) {
                db_log().error() << name << ": unable to execute stmt" << failure_tail{text, sql_state_, error_text_}
                                 << ", will try to execute stmt " << tries_left - 1 << " more times" << norva_log_eol;
                if (sqlserver && state_is(sql_state_, "S1T00")) {
                    // The raised value stays for the remaining tries, so a slow query gets more
                    // time at each try instead of expiring at the same point.
                    query_timeout += ODBC_TIMEOUT_STEP_S;
                    SQLRETURN r = SQLSetStmtOption(hstmt_, SQL_QUERY_TIMEOUT, static_cast<SQLULEN>(query_timeout));
                    if (!SQL_SUCCEEDED(r)) {
                        read_error();
                        db_log().error() << name << ": unable to set Query timeout" << failure_tail{nullptr, nullptr, error_text_}
                                         << norva_log_eol;
                    } else {
                        db_log().error() << name << ": Query timeout increased by " << ODBC_TIMEOUT_STEP_S
                                         << " seconds to " << query_timeout << norva_log_eol;
                    }
                } else if (sqlserver && state_is(sql_state_, "40001") && tries_left < ODBC_STMT_TRIES - 2) {
                    // If every pass fails this way, the pause starts at the fourth failure: the
                    // first three find tries_left at N, N-1 and N-2, which are not below N-2, and
                    // the fourth finds N-3.
                    db_log().error() << name << "Query Deadlocked over 3 times " << "sleeping for  "
                                     << ODBC_DEADLOCK_PAUSE_MS / 1000 << "before retrying" << norva_log_eol;
                    // The lock is let go for the pause, so other statements, perhaps the other
                    // party of the deadlock, can go on. The pool may be rebuilt in that time,
                    // hence the check of the handle afterwards.
                    pool_->environment()->pause_unlocked(ODBC_DEADLOCK_PAUSE_MS);
                    forget_stale_handle();
                }
            } else if (retry && state_is(sql_state_, "01000")) {
                db_log().error() << name << " : unable to execute stmt " << failure_tail{text, sql_state_, error_text_}
                                 << ", will try to call SQLError again to check for communication link failure"
                                 << norva_log_eol;
                // 01000 is only a general warning, and the cause may be queued behind it; each
                // read takes the next record. If that is 08S01 the link is lost, otherwise the
                // text is tried again.
                read_sql_state();
                if (state_is(sql_state_, "08S01")) {
                    db_log().error() << name << ": After calling SQLError a 2nd time we get: " << failure_tail{text, sql_state_, error_text_} << norva_log_eol;
                    reconnect = 1;
                    lost = pool_->mark_lost(slot_);
                    break;
                }
            } else {
                if (is_lost_link(sql_state_, error_text_)) {
                    reconnect = 1;
                    // Asked under the lock and before the pool is rebuilt: the answer decides
                    // whether the text may run again or the whole transaction has to be redone.
                    lost = pool_->mark_lost(slot_);
                    break;
                }
                db_log().error() << name << ": unable to execute stmt" << failure_tail{text, sql_state_, error_text_}
                                 << norva_log_eol;
                break;
            }
            tries_left -= 1;
        }
    }
    // Comes after the guard's block has ended, because reconnect_and_execute takes the lock itself
    // and pauses for seconds.
    if (!reconnect) return rc;
    if (!lost) return reconnect_and_execute(text, 1);
    // The server rolled back the open transaction with the link; running the
    // text alone on a new connection would commit only part of it. The pool
    // is still rebuilt for the next transaction.
    db_log().error() << name << k_transaction_lost_text << failure_tail{text, sql_state_, error_text_} << norva_log_eol;
    // The result is ignored, since the transaction is lost whether or not the pool comes back.
    // set_transaction_lost follows because reconnecting may write its own error text, and the
    // caller has to see state 08007.
    reconnect_and_execute(text, 0);
    set_transaction_lost();
    return -1;
}

// Closes every connection of the pool, rebuilds the environment, reconnects
// and runs the text once more. Ends with a failure when the database cannot be
// reached again.
int odbc_stmt_class::reconnect_and_execute(const char* text, int run) {
    static const char name[] = "odbc_stmt_class::execute";
    db_log().error() << name << " unable to execute stmt" << failure_tail{text, sql_state_, error_text_} << ", will try to reconnect." << norva_log_eol;
    {
        norva_lock_guard g(pool_->environment());
        forget_stale_handle();
        // Dropped while its connection still exists; the disconnections below would free it and
        // leave hstmt_ pointing at nothing.
        if (hstmt_ != SQL_NULL_HSTMT) {
            SQLRETURN rc = SQLFreeStmt(hstmt_, SQL_DROP);
            if (!SQL_SUCCEEDED(rc)) {
                // A local buffer, so error_text_ keeps the failure that started the reconnection.
                char message[ODBC_ERROR_TEXT_SIZE];
                odbc_read_error(pool_->environment()->henv(), *slot_, hstmt_, message, nullptr);
                odbc_log().error() << name << ": unable to free stmt in attempt to reconnect" << ", odbc error is "
                                   << message << norva_log_eol;
            }
            hstmt_ = SQL_NULL_HSTMT;
        }
    }
    int32_t n = 0;
    // n counts the calls it takes to bring the pool's users to 0. Other statements notice the loss
    // through the generation count when they next take the lock.
    while (pool_->number_of_connections() > 0) {
        n += 1;
        norva_log_audit() << name << ": shutting down connection " << n << " to the database" << norva_log_eol;
        pool_->disconnect();
    }
    norva_log_audit() << name << ": about to reset the database env." << norva_log_eol;
    // Reset only once the pool is down, since an environment is not freed while connection handles
    // still hang on it.
    pool_->environment()->reset();
    norva_log_audit() << name << ": about to sleep for 3 seconds" << norva_log_eol;
    // Comes on top of the pause inside reset, and is made without the lock so that other threads
    // are not held up.
    port::sleep_ms(ODBC_ENV_RESET_PAUSE_MS);
    norva_log_audit() << name << ": about to make initial new connection" << norva_log_eol;
    int32_t connections = pool_->number_of_connections();
    norva_log_audit() << name << ": recreating connection " << connections + 1 << " out of " << n
                      << " connections to database" << norva_log_eol;
    int16_t crc = pool_->connect();
    if (crc != 0) db_log().error() << name << ": unable to make new connection, code is " << crc << norva_log_eol;
    connections = pool_->number_of_connections();
    norva_log_audit() << name << ": breaking out of loop - recreated " << connections + 1 << " out of " << n
                      << " connections to database" << norva_log_eol;

    // Each pass restores one user of the pool; only the last pass's handle is
    // kept. Without a connection no pass can succeed, so the first failure to
    // get one ends the passes.
    int failed = 0;
    odbc_hdbc* previous = nullptr;
    do {
        norva_log_audit() << name << ": getting a new hdbc in order to allocate a new statement" << norva_log_eol;
        // An earlier pass leaves a handle behind; it is dropped before slot_ moves on to another
        // connection.
        if (hstmt_ != SQL_NULL_HSTMT) {
            norva_lock_guard g(pool_->environment());
            SQLFreeStmt(hstmt_, SQL_DROP);
            hstmt_ = SQL_NULL_HSTMT;
        }
        if (previous && pool_->get_database_kind() == ODBC_KIND_SQLSERVER) pool_->give_an_hdbc(previous);
        slot_ = pool_->get_an_hdbc();
        previous = slot_;
        if (!slot_) {
            size_t used = std::strlen(error_text_);
            std::strncat(error_text_, "; Could not get an HDBC", sizeof error_text_ - used - 1);
            db_log().error() << name << ": error " << error_text_ << " while trying to reconnect after failed connection."
                             << norva_log_eol;
            failed = 1;
            break;
        }
        pool_->add_user();
        norva_lock_guard g(pool_->environment());
        // Overwritten at each pass, so the handle of the last pass decides the outcome.
        failed = allocate_handle(name, ": unable to allocate stmt when trying to reconnect after failed connection") != 0;
    } while (pool_->number_of_connections() <= n);

    if (failed) {
        db_log().error() << name << ": Failed to try reconnect after failed connection." << " See detailed errors above."
                         << norva_log_eol;
        pool_->disconnect();
        return -1;
    }
    norva_log_audit() << name << ": Reconnected sucessfully after failed connection." << norva_log_eol;
    // run is 0 for execute_prepared, which prepares its text again instead, and for a lost
    // transaction, whose text must not run alone.
    if (!run) return 0;
    norva_lock_guard g(pool_->environment());
    forget_stale_handle();
    // One run without retries: a second lost link is reported as an ordinary failure instead of
    // starting another rebuild.
    uint64_t start = port::monotonic_ms();
    int rc = SQLExecDirect(hstmt_, sql_text(text), SQL_NTS);
    log_timing(text, start, rc);
    if (SQL_SUCCEEDED(rc)) {
        pool_->note_work(slot_);
        return 0;
    }
    read_sql_state();
    db_log().error() << name << ": unable to execute stmt" << failure_tail{text, sql_state_, error_text_} << norva_log_eol;
    return rc;
}

int odbc_stmt_class::prepare(const norva_string_class& text) { return prepare(text.c_str()); }

// Takes a kept handle of the text or prepares a new one, puts it in hstmt_ and sets the
// statement's own handle aside in own_hstmt_. On failure hstmt_ is still the direct handle and
// prepared_ stays 0, so the statement can be used for another text. Parameters have to be bound
// after this call, which clears the recorded ones.
int odbc_stmt_class::prepare(const char* text) {
    static const char name[] = "odbc_stmt_class::prepare";
    if (!slot_) return not_connected();
    if (!text) text = "";
    discard_columns();
    norva_lock_guard g(pool_->environment());
    forget_stale_handle();
    give_back_prepared(name);
    lost_prepared_ = 0;
    parameters_.clear();
    odbc_hstmt prepared = pool_->take_prepared(slot_, text);
    if (prepared != SQL_NULL_HSTMT) {
        db_log().debug() << name << ": reusing the prepared stmt" << failure_tail{text, nullptr, nullptr}
                         << norva_log_eol;
    } else {
        db_log().debug() << name << ": about to prepare stmt" << failure_tail{text, nullptr, nullptr} << norva_log_eol;
        // A handle apart from the direct one, so that give_back_prepared can pass it to the pool
        // and keep the other.
        SQLRETURN rc = SQLAllocStmt(*slot_, &prepared);
        if (!SQL_SUCCEEDED(rc))
            prepared = SQL_NULL_HSTMT;
        else
            rc = SQLPrepare(prepared, sql_text(text), SQL_NTS);
        if (!SQL_SUCCEEDED(rc)) {
            odbc_read_error(pool_->environment()->henv(), *slot_, prepared, error_text_, sql_state_);
            clean_state(sql_state_);
            if (prepared != SQL_NULL_HSTMT) SQLFreeStmt(prepared, SQL_DROP);
            db_log().error() << name << ": unable to prepare stmt" << failure_tail{text, nullptr, error_text_}
                             << norva_log_eol;
            return -1;
        }
    }
    own_hstmt_ = hstmt_;
    hstmt_ = prepared;
    // Needed twice later: to give the handle back under its text, and to prepare that text again
    // after a lost connection.
    prepared_text_ = text;
    prepared_ = 1;
    reusable_ = 1;
    return 0;
}

// Runs the prepared handle once, with the lock held by the caller. True means that result holds
// the answer: 0, 1 for a warning asked for by flag, or the driver's own code, such as 100 when an
// update touched no row. False means that the driver failed; the error is then in the members and
// execute_prepared decides what follows.
bool odbc_stmt_class::execute_handle(int flag, int& result) {
    SQLRETURN rc = SQLExecute(hstmt_);
    if (SQL_SUCCEEDED(rc)) pool_->note_work(slot_);
    // A handle whose run failed is not kept for the text's next statement.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) reusable_ = 0;
    if (rc == SQL_SUCCESS_WITH_INFO) {
        result = flag == 0 ? 0 : 1;
        return true;
    }
    if (rc != SQL_ERROR && rc != SQL_INVALID_HANDLE) {
        result = rc;
        return true;
    }
    read_error();
    return false;
}

// Runs the prepared text and, when its connection went away, prepares it again and runs it a
// second time. Two paths lead there: lost_prepared_ was already set because the pool's handles had
// been disconnected, which needs only prepare_again, or the link broke in this run, which needs
// the rebuild first. The second run reads the parameter buffers again, so they must still hold
// their values.
int odbc_stmt_class::execute_prepared(int flag) {
    static const char name[] = "odbc_stmt_class::execute_prepared";
    if (!slot_) return not_connected();
    int reconnect = 0;
    {
        norva_lock_guard g(pool_->environment());
        forget_stale_handle();
        if (!lost_prepared_) {
            int result = 0;
            if (execute_handle(flag, result)) return result;
            const int lost_link = is_lost_link(sql_state_, error_text_);
            // Uncommitted work went with the link, so running this text alone would keep only part
            // of the transaction; the caller gets 08007 and starts over.
            if (lost_link && pool_->mark_lost(slot_)) {
                db_log().error() << name << k_transaction_lost_text << failure_tail{nullptr, sql_state_, error_text_}
                                 << norva_log_eol;
                set_transaction_lost();
                return -1;
            }
            // A statement without a prepared handle also ends here, as there is no text to prepare
            // again.
            if (!lost_link || !prepared_) {
                db_log().error() << name << ": unable to execute prepared stmt"
                                 << failure_tail{nullptr, nullptr, error_text_} << norva_log_eol;
                return -1;
            }
            // The handle went with the link; the pool is rebuilt as for a
            // text run directly, and the text prepared on it.
            give_back_prepared(name);
            // Set by hand, because give_back_prepared has cleared prepared_ and
            // forget_stale_handle would no longer mark the text as lost.
            lost_prepared_ = 1;
            reconnect = 1;
        }
    }
    if (reconnect && reconnect_and_execute(prepared_text_.c_str(), 0) != 0) return -1;
    if (prepare_again(name) != 0) return -1;
    norva_lock_guard g(pool_->environment());
    int result = 0;
    if (execute_handle(flag, result)) return result;
    db_log().error() << name << ": unable to execute prepared stmt" << failure_tail{nullptr, sql_state_, error_text_}
                     << norva_log_eol;
    return -1;
}

int odbc_stmt_class::prepare_again(const char* method) {
    // Copies are taken because prepare clears parameters_ and assigns prepared_text_, which the
    // text passed to it would otherwise point into.
    const std::string text = prepared_text_;
    const std::vector<bound_parameter> parameters = parameters_;
    db_log().info() << method << ": preparing the stmt again on a new connection"
                    << failure_tail{text.c_str(), nullptr, nullptr} << norva_log_eol;
    if (prepare(text.c_str()) != 0) return -1;
    for (const bound_parameter& p : parameters) {
        // Binding records each value in parameters_ again, so a later loss can be repaired the
        // same way; the masked flag goes along to keep such a value out of the debug log.
        if (bind_parameter(method, p.number, p.parameter_type, p.c_type, p.buffer, p.length, p.indicator, p.sql_type,
                           p.masked) != 0)
            return -1;
    }
    return 0;
}

// Returns 0 for a row, 1 for a row with a warning when flag is nonzero, 100 at the end and a
// negative code on failure. Raw buffers are written by the driver itself; buffered columns are
// copied to their targets here, after each row.
int odbc_stmt_class::fetch(int flag) {
    static const char name[] = "odbc_stmt_class::fetch";
    if (!slot_) return not_connected();
    if (rows_) return fetch_rows(flag);
    norva_lock_guard g(pool_->environment());
    forget_stale_handle();
    SQLRETURN rc = SQLFetch(hstmt_);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        if (columns_) {
            norva_iterator_class it(columns_);
            while (it.next()) norva_ref_list_element<odbc_bound_column_class>(it.node())->transfer();
        }
    } else if (rc < 0) {
        read_error();
        db_log().error() << name << ": unable to fetch" << failure_tail{nullptr, nullptr, error_text_} << norva_log_eol;
        return rc;
    }
    if (rc == SQL_SUCCESS_WITH_INFO && flag == 0) {
        norva_log_debug() << name << "retcode = SQL_SUCCESS_WITH_INFO" << norva_log_eol;
        return 0;
    }
    return rc;
}

int odbc_stmt_class::fetch_rows(int flag) {
    static const char name[] = "odbc_stmt_class::fetch";
    odbc_row_block_class& block = *rows_;
    // Rows already in memory need no driver call and no lock. With blocks of 256 rows, a result of
    // 600 calls the driver at fetches 1, 257, 513 and 601, the last of which finds no data.
    if (block.next < block.fetched) return block.hand_on(name, flag);
    norva_lock_guard g(pool_->environment());
    forget_stale_handle();
    // The arrays are sized only at the first fetch, when the columns of the row are known.
    if (!block.rows && bind_row_arrays(name) != 0) return -1;
    // Cleared before the call because the driver need not write the count when there is no data;
    // an old count would hand on the previous block's rows again.
    block.fetched = 0;
    block.next = 0;
    // The driver holds status.data(), so the vector must not move: allocate gave it at least this
    // many entries, and assigning no more than that keeps its storage.
    block.status.assign(block.rows, SQL_ROW_SUCCESS);
    SQLRETURN rc = SQLFetch(hstmt_);
    if (rc == SQL_NO_DATA) return rc;
    if (rc < 0) {
        block.fetched = 0;
        read_error();
        db_log().error() << name << ": unable to fetch" << failure_tail{nullptr, nullptr, error_text_} << norva_log_eol;
        return rc;
    }
    if (block.fetched == 0) return SQL_NO_DATA;
    // hand_on indexes the arrays up to this count, so it is held to the rows they have.
    if (block.fetched > block.rows) block.fetched = block.rows;
    return block.hand_on(name, flag);
}

// The lock is held by the caller.
int odbc_stmt_class::bind_row_arrays(const char* method) {
    odbc_row_block_class& block = *rows_;
    if (!block.allocate()) {
        // A nonzero rows stands for bound arrays. Clearing it keeps discard_columns and bind_rows
        // from taking them as bound, and lets the next fetch try again.
        block.rows = 0;
        odbc_log().error() << method << ": Cannot allocate buffers for a block of rows" << norva_log_eol;
        return -1;
    }
    // Columns bound the other way would be written as arrays too.
    SQLFreeStmt(hstmt_, SQL_UNBIND);
    SQLRETURN rc = SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    if (SQL_SUCCEEDED(rc))
        rc = SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block.rows), 0);
    // A driver may take fewer rows than asked (01S02).
    SQLULEN taken = 0;
    if (SQL_SUCCEEDED(rc)) rc = SQLGetStmtAttr(hstmt_, SQL_ATTR_ROW_ARRAY_SIZE, &taken, 0, nullptr);
    // A count above the one asked for would let the driver write past the arrays, so it is refused
    // like an error.
    if (SQL_SUCCEEDED(rc) && (taken < 1 || taken > block.rows)) rc = SQL_ERROR;
    if (SQL_SUCCEEDED(rc)) {
        block.rows = taken;
        rc = SQLSetStmtAttr(hstmt_, SQL_ATTR_ROWS_FETCHED_PTR, &block.fetched, 0);
    }
    if (SQL_SUCCEEDED(rc)) rc = SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_STATUS_PTR, block.status.data(), 0);
    for (size_t i = 0; SQL_SUCCEEDED(rc) && i < block.columns.size(); ++i) {
        odbc_row_block_class::column& c = block.columns[i];
        rc = SQLBindCol(hstmt_, static_cast<SQLUSMALLINT>(c.number), c.c_type, c.values.get(), c.width,
                        c.lengths.get());
    }
    if (!SQL_SUCCEEDED(rc)) {
        // Read before the calls below replace the diagnostics. Those undo the array binding, since
        // the handle lives on and must not keep the block's pointers.
        read_error();
        db_log().error() << method << ": unable to bind a block of " << static_cast<long long>(block.rows) << " rows"
                         << failure_tail{nullptr, nullptr, error_text_} << norva_log_eol;
        SQLFreeStmt(hstmt_, SQL_UNBIND);
        SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        SQLSetStmtAttr(hstmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        block.rows = 0;
        return -1;
    }
    return 0;
}

int odbc_stmt_class::close() {
    static const char name[] = "odbc_stmt_class::close";
    if (!slot_) return not_connected();
    discard_columns();
    norva_lock_guard g(pool_->environment());
    forget_stale_handle();
    // Ends the cursor but keeps the handle, so a prepared text can be run again with its
    // parameters still bound. Without an open cursor the call does nothing and succeeds.
    SQLRETURN rc = SQLFreeStmt(hstmt_, SQL_CLOSE);
    if (!SQL_SUCCEEDED(rc)) {
        read_error();
        db_log().error() << name << ": unable to close statement" << failure_tail{nullptr, nullptr, error_text_} << norva_log_eol;
        return -1;
    }
    return 0;
}

int odbc_stmt_class::commit() {
    return end_transaction("odbc_stmt_class::commit", SQL_COMMIT, ": unable to commit transaction");
}

int odbc_stmt_class::rollback() {
    return end_transaction("odbc_stmt_class::rollback", SQL_ROLLBACK, ": unable to roll back transaction");
}

// Serves commit and rollback; SQLTransact is given the connection, so other connections are not
// affected. It also works without begin_transaction, for pools whose connections run with
// autocommit off.
int odbc_stmt_class::end_transaction(const char* method, int16_t completion, const char* failure_text) {
    if (!slot_) return not_connected();
    discard_columns();
    norva_lock_guard g(pool_->environment());
    forget_stale_handle();
    // take_lost is the first operand so that a rollback clears the mark too; the rollback of a
    // lost transaction then goes on below like any other.
    if (pool_->take_lost(slot_) && completion == SQL_COMMIT) {
        // Whatever ran since on the new connection belongs to the lost
        // transaction too, and must not be committed without its start.
        SQLTransact(pool_->environment()->henv(), *slot_, SQL_ROLLBACK);
        if (in_transaction_) restore_autocommit(method);
        set_transaction_lost();
        db_log().error() << method << k_transaction_lost_text << failure_tail{nullptr, sql_state_, nullptr}
                         << norva_log_eol;
        return -1;
    }
    SQLRETURN rc = SQLTransact(pool_->environment()->henv(), *slot_, static_cast<SQLUSMALLINT>(completion));
    if (!SQL_SUCCEEDED(rc)) {
        // Read before the rollback, which would replace the error. Without begin_transaction no
        // rollback is made here and the caller decides, as odbc_transaction_class::end does.
        odbc_read_error(pool_->environment()->henv(), *slot_, SQL_NULL_HSTMT, error_text_, sql_state_);
        clean_state(sql_state_);
        db_log().error() << method << failure_text << failure_tail{nullptr, sql_state_, error_text_} << norva_log_eol;
        if (in_transaction_) {
            // A commit that failed leaves nothing of the transaction behind.
            SQLTransact(pool_->environment()->henv(), *slot_, SQL_ROLLBACK);
            restore_autocommit(method);
        }
        return -1;
    }
    if (in_transaction_) restore_autocommit(method);
    return 0;
}

int odbc_stmt_class::begin_transaction() {
    static const char name[] = "odbc_stmt_class::begin_transaction";
    if (!slot_) return not_connected();
    // Transactions do not nest: a second begin returns 0, and the first commit or rollback ends
    // the one that is open.
    if (in_transaction_) return 0;
    norva_lock_guard g(pool_->environment());
    forget_stale_handle();
    // Remembered so that a connection that already ran with autocommit off is left that way.
    SQLULEN saved = SQL_AUTOCOMMIT_ON;
    SQLRETURN rc = SQLGetConnectOption(*slot_, SQL_AUTOCOMMIT, &saved);
    if (SQL_SUCCEEDED(rc)) rc = SQLSetConnectOption(*slot_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    if (!SQL_SUCCEEDED(rc)) {
        odbc_read_error(pool_->environment()->henv(), *slot_, SQL_NULL_HSTMT, error_text_, sql_state_);
        clean_state(sql_state_);
        db_log().error() << name << ": unable to turn autocommit off" << failure_tail{nullptr, sql_state_, error_text_}
                         << norva_log_eol;
        return -1;
    }
    saved_autocommit_ = static_cast<uintptr_t>(saved);
    // Set only after autocommit is off, since this flag makes the destructor roll back and
    // end_transaction restore the mode.
    in_transaction_ = 1;
    return 0;
}

// Turning autocommit on commits whatever is open, so callers commit or roll back first. The flag
// falls even when the driver refuses the change, and the refusal is only logged, as it does not
// alter how the transaction ended.
void odbc_stmt_class::restore_autocommit(const char* method) {
    in_transaction_ = 0;
    if (saved_autocommit_ != SQL_AUTOCOMMIT_ON) return;
    SQLRETURN rc = SQLSetConnectOption(*slot_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
    if (!SQL_SUCCEEDED(rc)) {
        odbc_read_error(pool_->environment()->henv(), *slot_, SQL_NULL_HSTMT, error_text_, sql_state_);
        clean_state(sql_state_);
        db_log().error() << method << ": unable to turn autocommit back on"
                         << failure_tail{nullptr, sql_state_, error_text_} << norva_log_eol;
    }
}

// Reads one column of the current row, in pieces if need be. Returns 0 when the value is complete,
// 1 when more follows, 100 when nothing is left and -1 on failure; indicator must not be null and
// is written only for 0 and 1. A text of 25 characters read into 10 bytes comes as 9, 9 and 7
// characters with results 1, 1 and 0, as each piece gives one byte to the terminator; the next
// call returns 100.
int odbc_stmt_class::get_data(int column, int16_t c_type, void* buffer, odbc_len size, odbc_len* indicator) {
    static const char name[] = "odbc_stmt_class::get_data";
    if (!slot_) return not_connected();
    norva_lock_guard g(pool_->environment());
    forget_stale_handle();
    // SQLGetData reads from the driver's current row, which after a block fetch need not be the
    // row last handed on.
    if (rows_) {
        odbc_log().error() << name << ": the statement's columns are fetched in blocks" << norva_log_eol;
        return -1;
    }
    SQLLEN length = 0;
    SQLRETURN rc = SQLGetData(hstmt_, static_cast<SQLUSMALLINT>(column), c_type, buffer, size, &length);
    if (rc == SQL_NO_DATA) return 100;
    if (rc == SQL_SUCCESS_WITH_INFO) {
        // The state tells a cut value from any other warning, which counts as success.
        read_error();
        *indicator = length;
        // 01004: the value was cut to the buffer, and the rest follows.
        if (state_is(sql_state_, "01004")) return 1;
        return 0;
    }
    if (rc != SQL_SUCCESS) {
        read_error();
        db_log().error() << name << ": unable to get data of column " << column
                         << failure_tail{nullptr, sql_state_, error_text_} << norva_log_eol;
        return -1;
    }
    *indicator = length;
    return 0;
}

int odbc_stmt_class::num_result_cols(int16_t* count) {
    static const char name[] = "odbc_stmt_class::num_result_cols";
    if (!slot_) return not_connected();
    norva_lock_guard g(pool_->environment());
    forget_stale_handle();
    SQLSMALLINT n = 0;
    // A statement without a result set, such as an update, succeeds with 0 columns.
    SQLRETURN rc = SQLNumResultCols(hstmt_, &n);
    if (!SQL_SUCCEEDED(rc)) {
        read_error();
        db_log().error() << name << ": unable to get number of columns" << failure_tail{nullptr, nullptr, error_text_}
                         << norva_log_eol;
        return -1;
    }
    if (count) *count = n;
    return 0;
}

int odbc_stmt_class::column_name(int column, norva_string_class& out) {
    static const char name[] = "odbc_stmt_class::column_name";
    if (!slot_) return not_connected();
    norva_lock_guard g(pool_->environment());
    forget_stale_handle();
    // Holds 63 characters and the terminator; a longer name comes back cut, as a success with a
    // warning.
    char buffer[64] = {0};
    SQLSMALLINT len = 0;
    SQLLEN numeric = 0;
    SQLRETURN rc = SQLColAttributes(hstmt_, static_cast<SQLUSMALLINT>(column), SQL_COLUMN_NAME, buffer, sizeof buffer,
                                    &len, &numeric);
    if (!SQL_SUCCEEDED(rc)) {
        read_error();
        db_log().error() << name << ": unable to get column name" << failure_tail{nullptr, nullptr, error_text_} << norva_log_eol;
        return -1;
    }
    buffer[sizeof buffer - 1] = 0;
    out = buffer;
    return 0;
}

int odbc_stmt_class::column_type(int column, int32_t* sql_type) {
    static const char name[] = "odbc_stmt_class::column_type";
    if (!slot_) return not_connected();
    norva_lock_guard g(pool_->environment());
    forget_stale_handle();
    SQLLEN type = 0;
    SQLRETURN rc =
        SQLColAttributes(hstmt_, static_cast<SQLUSMALLINT>(column), SQL_COLUMN_TYPE, nullptr, 0, nullptr, &type);
    if (!SQL_SUCCEEDED(rc)) {
        read_error();
        db_log().error() << name << ": unable to get column type" << failure_tail{nullptr, nullptr, error_text_} << norva_log_eol;
        return -1;
    }
    if (sql_type) *sql_type = static_cast<int32_t>(type);
    return 0;
}

// Gives the caller's own buffer to the driver, which writes it at each fetch, so buffer and
// indicator have to stay valid for as long as rows are fetched.
int odbc_stmt_class::bind(int column, int16_t c_type, void* buffer, odbc_len buffer_length, odbc_len* indicator) {
    static const char name[] = "odbc_stmt_class::bind";
    if (!slot_) return not_connected();
    if (rows_) {
        norva_log_error() << name << ": column " << column << " cannot join columns fetched in blocks" << norva_log_eol;
        return -1;
    }
    norva_lock_guard g(pool_->environment());
    forget_stale_handle();
    // A NULL in a column without an indicator makes the fetch fail, so a member stands in when the
    // caller gives none. Several columns may share it, so its value means nothing.
    SQLRETURN rc = SQLBindCol(hstmt_, static_cast<SQLUSMALLINT>(column), c_type, buffer, buffer_length,
                              indicator ? indicator : &discarded_indicator_);
    if (!SQL_SUCCEEDED(rc)) {
        read_error();
        norva_log_error() << name << ": unable to bind variable" << failure_tail{nullptr, nullptr, error_text_} << norva_log_eol;
        return -1;
    }
    return 0;
}

int odbc_stmt_class::bind_rows(int column, int16_t c_type, void* buffer, odbc_len buffer_length,
                               odbc_len* indicator) {
    static const char name[] = "odbc_stmt_class::bind_rows";
    if (!slot_) return not_connected();
    const odbc_len width = element_width(c_type, buffer_length);
    // Refuses a missing buffer, a column below 1, an unusable type or width, a column added once
    // the arrays are bound, and a mix with buffered columns. allocate sizes the block from the
    // whole row, so the set of columns must be complete by the first fetch.
    if (!buffer || column < 1 || width <= 0 || (rows_ && rows_->rows) || (columns_ && !columns_->is_empty())) {
        norva_log_error() << name << ": cannot bind column " << column << " of C type " << c_type << " and length "
                          << static_cast<long long>(buffer_length) << " in blocks" << norva_log_eol;
        return -1;
    }
    if (!rows_) rows_ = new odbc_row_block_class;
    // Only recorded here; the driver hears of it at the first fetch, so a column number it does
    // not accept shows up there.
    rows_->columns.push_back({column, c_type, static_cast<char*>(buffer), width, indicator, nullptr, nullptr, false});
    return 0;
}

int odbc_stmt_class::bind(int column, char* buffer, odbc_len length) {
    return bind(column, SQL_C_CHAR, buffer, length, nullptr);
}

// A long is 64 bits here: it is bound at its full width.
int odbc_stmt_class::bind(int column, long* value) {
    return bind(column, sizeof(long) == 8 ? SQL_C_SBIGINT : SQL_C_LONG, value, sizeof(long), nullptr);
}

int odbc_stmt_class::bind(int column, norva_string_class& target) {
    static const char name[] = "odbc_stmt_class::bind(norva_string_class)";
    if (!slot_) return not_connected();
    SQLLEN size = 0;
    {
        // The guard has a block of its own because column_type and bind below take the lock
        // themselves.
        norva_lock_guard g(pool_->environment());
        forget_stale_handle();
        odbc_log().debug() << name << ": just entered critical section and am about to bind" << ", index is " << column
                           << norva_log_eol;
        SQLRETURN rc = SQLColAttributes(hstmt_, static_cast<SQLUSMALLINT>(column), SQL_COLUMN_DISPLAY_SIZE, nullptr,
                                        0, nullptr, &size);
        if (!SQL_SUCCEEDED(rc)) {
            read_error();
            odbc_log().error() << name << ": unable to get column size" << failure_tail{nullptr, nullptr, error_text_}
                               << norva_log_eol;
            return -1;
        }
    }
    make_column_list();
    int32_t type = SQL_CHAR;
    if (column_type(column, &type) != 0) {
        norva_log_error() << name << ": No type information for index " << column << ", assuming char type"
                          << norva_log_eol;
        type = SQL_CHAR;
    }
    odbc_bound_column_class* bound;
    int16_t c_type;
    // Integers are fetched as numbers and turned into text by the column object; other types
    // arrive as text from the driver.
    if (type == SQL_INTEGER) {
        bound = new odbc_int_string_column_class(&target);
        c_type = SQL_C_LONG;
    } else {
        // A negative or very large size cannot be used for a buffer, so both get the maximum, and
        // a longer value is cut to it.
        if (size < 0 || size > ODBC_MAX_STRING_COLUMN) {
            odbc_log().info() << name << ": changing size from " << static_cast<long long>(size) << " to "
                              << ODBC_MAX_STRING_COLUMN << norva_log_eol;
            size = ODBC_MAX_STRING_COLUMN;
        }
        auto* s = new odbc_string_column_class(&target, static_cast<int32_t>(size));
        // A null column tells bind_buffered that there was no memory, and it reports the failure.
        if (!s->ok()) {
            delete s;
            s = nullptr;
        }
        bound = s;
        c_type = SQL_C_CHAR;
    }
    return bind_buffered(name, column, c_type, bound);
}

int odbc_stmt_class::bind(int column, int* target) {
    static const char name[] = "odbc_stmt_class::bind( int (buffered) )";
    if (!slot_) return not_connected();
    make_column_list();
    return bind_buffered(name, column, SQL_C_LONG, new odbc_int_column_class(target));
}

void odbc_stmt_class::make_column_list() {
    if (!columns_) columns_ = new norva_list_class;
}

int odbc_stmt_class::bind_buffered(const char* method, int column, int16_t c_type, odbc_bound_column_class* bound) {
    if (!bound) {
        odbc_log().error() << method << ": Cannot allocate buffers" << norva_log_eol;
        return -1;
    }
    // Joins the list before the driver learns its address: from then on discard_columns releases
    // it, even when the bind below fails, and fetch reaches transfer through the list.
    norva_ref_list_push_back(*columns_, bound);
    return bind(column, c_type, bound->buffer(), bound->buffer_length(), &bound->indicator);
}

int odbc_stmt_class::bindparm(int number, int16_t parameter_type, int16_t c_type, void* buffer, odbc_len length,
                              odbc_len* indicator, int16_t sql_type) {
    return bind_parameter("odbc_stmt_class::bindparm", number, parameter_type, c_type, buffer, length, indicator,
                          sql_type, 0);
}

// Differs from bindparm in the debug log, where the value shows as asterisks; the driver gets the
// same binding.
int odbc_stmt_class::bindparm_masked(int number, int16_t parameter_type, int16_t c_type, void* buffer,
                                     odbc_len length, odbc_len* indicator, int16_t sql_type) {
    return bind_parameter("odbc_stmt_class::bindparm", number, parameter_type, c_type, buffer, length, indicator,
                          sql_type, 1);
}

// The driver reads buffer and indicator when the statement runs, not here, so both must stay valid
// until then and for a repeated run. The logged value is what the buffer holds at bind time. The
// arguments are kept in parameters_ for prepare_again.
int odbc_stmt_class::bind_parameter(const char* method, int number, int16_t parameter_type, int16_t c_type, void* buffer,
                                    odbc_len length, odbc_len* indicator, int16_t sql_type, int masked) {
    if (!slot_) return not_connected();
    if (db_log().debug().live()) {
        db_log().debug() << method << " length " << static_cast<long long>(length) << norva_log_eol;
        norva_log_stream_class& s = db_log().debug();
        s << method << ": bind parm :" << number << " = ";
        if (masked) {
            s << k_mask;
        } else if (buffer && c_type == SQL_C_CHAR) {
            const char* p = static_cast<const char*>(buffer);
            // A positive length bounds the scan, as a text that fills its buffer has no
            // terminator; otherwise the text must be terminated.
            size_t n = length > 0 ? strnlen(p, static_cast<size_t>(length)) : std::strlen(p);
            s << std::string(p, n);
        } else if (buffer && c_type == SQL_C_LONG) {
            int32_t v;
            std::memcpy(&v, buffer, sizeof v);
            s << static_cast<int>(v);
        } else if (buffer) {
            float v = 0;
            size_t n = (length > 0 && length < 4) ? static_cast<size_t>(length) : sizeof v;
            std::memcpy(&v, buffer, n);
            s << v;
        }
        s << norva_log_eol;
    }
    norva_lock_guard g(pool_->environment());
    forget_stale_handle();
    const bound_parameter bound{number, parameter_type, c_type, sql_type, masked, buffer, length, indicator};
    // A text lost with its connection binds its values when it is prepared again.
    SQLRETURN rc = SQL_SUCCESS;
    // A sql_type of 0 sends the C type's number instead, which works where the two agree:
    // SQL_C_CHAR and SQL_CHAR are both 1, SQL_C_LONG and SQL_INTEGER both 4.
    if (!lost_prepared_)
        rc = SQLBindParameter(hstmt_, static_cast<SQLUSMALLINT>(number), parameter_type, c_type,
                              sql_type != 0 ? sql_type : c_type, static_cast<SQLULEN>(length), 0, buffer, length,
                              indicator);
    if (!SQL_SUCCEEDED(rc)) {
        db_log().debug() << method << ": SQLBindParameter failed" << norva_log_eol;
        read_error();
        db_log().error() << method << ": unable to bind parameter" << failure_tail{nullptr, nullptr, error_text_} << norva_log_eol;
        return -1;
    }
    // One record per parameter number, so binding number 2 twice leaves only the later buffer to
    // be bound again.
    for (bound_parameter& p : parameters_) {
        if (p.number == number) {
            p = bound;
            return 0;
        }
    }
    parameters_.push_back(bound);
    return 0;
}

// --- odbc_transaction_class --------------------------------------------------

odbc_transaction_class::odbc_transaction_class(odbc_dbc_class* shared)
    : dbc_(shared->environment()), status_(-1), open_(0) {
    // The object has its own pool on the shared environment, so its work stays apart from the
    // shared pool's connections. The values and the mode must be set before connect, which applies
    // them to new connection handles.
    dbc_.copy_connection_values(*shared);
    dbc_.set_autocommit_mode(ODBC_AUTOCOMMIT_OFF);
    status_ = dbc_.connect();
    // After a failed connect the object is closed from the start, and commit and rollback return
    // -1.
    open_ = status_ == 0;
}

odbc_transaction_class::~odbc_transaction_class() {
    // Comes before the disconnect, because the rollback needs a statement on this pool.
    if (open_) rollback();
    if (status_ == 0) dbc_.disconnect();
}

int odbc_transaction_class::commit() { return end(1); }

int odbc_transaction_class::rollback() { return end(0); }

int odbc_transaction_class::end(int commit) {
    static const char name[] = "odbc_transaction_class::end";
    if (!open_) {
        odbc_log().error() << name << ": no transaction is open" << norva_log_eol;
        return -1;
    }
    // Cleared before the outcome is known, so a transaction is ended once: after a failed commit a
    // further call returns -1 and the destructor does not roll back again.
    open_ = 0;
    odbc_stmt_class stmt(&dbc_);
    if (!commit) return stmt.rollback();
    if (stmt.commit() == 0) return 0;
    // This pool runs with autocommit off and without begin_transaction, so the statement's failed
    // commit is not always followed by a rollback of its own; it is made here.
    stmt.rollback();
    return -1;
}
