/*
 * Keeps a counted pool of ODBC connections on one environment, whose own semaphore is the lock for
 * the pool's state. The first connect makes a real link and later ones only add a user; the
 * disconnect that takes off the last user closes every link but keeps the handles for reuse.
 * Borrowers get a handle of their own with SQL Server and share the first one with other drivers.
 * Waits between tries let go of the environment lock, so a second mutex, taken before it, keeps
 * two threads from connecting at once. The handle functions and guards at the end pair connects
 * with disconnects.
 */
#include "base/norva_database.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/norva_log.h"
#include "base/norva_status.h"
#include "base/norva_log_categories.h"
#include "port/core/clock.h"

// Handles and lengths of these types go straight to ODBC calls, some by address, so a mismatch
// must stop the build rather than corrupt memory at run time.
static_assert(std::is_same<odbc_len, SQLLEN>::value, "odbc_len must be the driver manager's SQLLEN");
static_assert(std::is_same<odbc_henv, SQLHENV>::value, "odbc_henv must be SQLHENV");
static_assert(std::is_same<odbc_hdbc, SQLHDBC>::value, "odbc_hdbc must be SQLHDBC");
static_assert(std::is_same<odbc_hstmt, SQLHSTMT>::value, "odbc_hstmt must be SQLHSTMT");

// The caller's text must hold ODBC_ERROR_TEXT_SIZE bytes and state, when not null, six. ODBC reads
// from the most specific handle given: the statement, else the connection, else the environment.
void odbc_read_error(odbc_henv henv, odbc_hdbc hdbc, odbc_hstmt hstmt, char* text, char* state) {
    SQLCHAR st[6] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    text[0] = 0;
    SQLRETURN rc = SQLError(henv, hdbc, hstmt, st, &native, reinterpret_cast<SQLCHAR*>(text),
                            ODBC_ERROR_TEXT_SIZE, &len);
    // SQLError also fails when no error is recorded; the text is then empty rather than whatever
    // the driver left there.
    if (!SQL_SUCCEEDED(rc)) text[0] = 0;
    text[ODBC_ERROR_TEXT_SIZE - 1] = 0;
    if (state) {
        // An SQLSTATE is five characters; the sixth byte ends the string for callers that compare
        // or log it.
        std::memcpy(state, st, 5);
        state[5] = 0;
    }
}

namespace {
norva_log_category_class& odbc_log() { return norva_log_category_norvaodbc; }
}  // namespace

// --- odbc_env_class ---------------------------------------------------------

odbc_env_class::odbc_env_class() : norva_semaphore_class(1), henv_(SQL_NULL_HENV) {
    static const char name[] = "odbc_env_class::odbc_env_class";
    error_text_[0] = 0;
    SQLRETURN rc = SQLAllocEnv(&henv_);
    if (!SQL_SUCCEEDED(rc)) {
        odbc_read_error(henv_, SQL_NULL_HDBC, SQL_NULL_HSTMT, error_text_, nullptr);
        odbc_log().error() << name << ": unable to allocate env"
                           << ", odbc error is " << error_text_ << norva_log_eol;
    }
}

odbc_env_class::~odbc_env_class() {
    static const char name[] = "odbc_env_class::~odbc_env_class";
    // The current handle joins those that reset could not free, so one loop frees them all, the
    // oldest first. By now the connection handles made on them must be gone, or the driver manager
    // refuses to free them.
    retired_.push_back(henv_);
    for (odbc_henv h : retired_) {
        if (h == SQL_NULL_HENV) continue;
        SQLRETURN rc = SQLFreeEnv(h);
        if (!SQL_SUCCEEDED(rc)) {
            odbc_read_error(h, SQL_NULL_HDBC, SQL_NULL_HSTMT, error_text_, nullptr);
            odbc_log().error() << name << ": unable to free env"
                               << ", odbc error is " << error_text_ << norva_log_eol;
        }
    }
}

// Replaces the environment handle under the lock. Returns 0, or -1 when no new handle could be
// allocated.
int16_t odbc_env_class::reset() {
    static const char name[] = "odbc_env_class::reset";
    norva_lock_guard g(this);
    SQLRETURN rc = SQLFreeEnv(henv_);
    if (!SQL_SUCCEEDED(rc)) {
        odbc_read_error(henv_, SQL_NULL_HDBC, SQL_NULL_HSTMT, error_text_, nullptr);
        odbc_log().error() << name << ": unable to free env"
                           << ", odbc error is " << error_text_ << norva_log_eol;
        // The pool's connection handles still belong to it; it is freed after them.
        if (henv_ != SQL_NULL_HENV) retired_.push_back(henv_);
    }
    // Cleared before the pause, because another thread may take the lock during it and must not
    // find a handle that has been freed.
    henv_ = SQL_NULL_HENV;
    pause_unlocked(ODBC_ENV_RESET_PAUSE_MS);
    rc = SQLAllocEnv(&henv_);
    if (!SQL_SUCCEEDED(rc)) {
        odbc_read_error(henv_, SQL_NULL_HDBC, SQL_NULL_HSTMT, error_text_, nullptr);
        odbc_log().error() << name << ": unable to allocate env"
                           << ", odbc error is " << error_text_ << norva_log_eol;
        return -1;
    }
    return 0;
}

// The caller must hold the lock: it is given up for the sleep and taken again before returning.
// Whatever the lock protects may have changed meanwhile, so values read before the call have to be
// read again.
void odbc_env_class::pause_unlocked(uint32_t ms) {
    signal();
    port::sleep_ms(ms);
    wait();
}

// --- odbc_dbc_class ---------------------------------------------------------

odbc_dbc_class::odbc_dbc_class(odbc_env_class* environment)
    : reconnection_attempts_(ODBC_RECONNECTION_ATTEMPTS),
      number_of_connections_(0),
      environment_(environment),
      autocommit_mode_(ODBC_AUTOCOMMIT_DRIVER),
      prepared_limit_(ODBC_PREPARED_PER_HDBC),
      pool_(new odbc_dbc_pool_record),
      database_kind_(ODBC_KIND_UNKNOWN),
      generation_(0) {
    // The pool starts without handles or links; the first connect allocates and connects slot 0.
    // Slots from allocated on hold nothing usable, so the counts must be right before anything
    // looks at the array.
    sql_state_[0] = 0;
    pool_->allocated = 0;
    pool_->connected = 0;
    pool_->idle_count = 0;
    std::memset(pool_->pending, 0, sizeof pool_->pending);
    std::memset(pool_->lost, 0, sizeof pool_->lost);
    error_text_[0] = 0;
}

// Turns a pointer into the slot array back into its index, or -1 for null or a pointer outside the
// array. The bookkeeping methods below treat -1 as a handle the pool does not own.
int32_t odbc_dbc_class::slot_index(odbc_hdbc* slot) const {
    if (slot < &pool_->slots[0] || slot >= &pool_->slots[ODBC_MAX_HDBCS]) return -1;
    return static_cast<int32_t>(slot - &pool_->slots[0]);
}

void odbc_dbc_class::note_work(odbc_hdbc* slot) {
    int32_t i = slot_index(slot);
    // Only with autocommit off can work stay open between statements. In the other modes nothing
    // is marked, so a lost link reports no lost transaction.
    if (i >= 0 && autocommit_mode_ == ODBC_AUTOCOMMIT_OFF) pool_->pending[i] = 1;
}

// A lost link takes every open transaction of the pool with it.
int odbc_dbc_class::mark_lost(odbc_hdbc* slot) {
    for (int32_t i = 0; i < ODBC_MAX_HDBCS; ++i) {
        if (pool_->pending[i]) pool_->lost[i] = 1;
        pool_->pending[i] = 0;
    }
    int32_t i = slot_index(slot);
    return i >= 0 && pool_->lost[i];
}

// Reports a loss once: both marks of the slot are cleared, so a second call returns 0 unless new
// work was lost in between.
int odbc_dbc_class::take_lost(odbc_hdbc* slot) {
    int32_t i = slot_index(slot);
    if (i < 0) return 0;
    int lost = pool_->lost[i];
    pool_->pending[i] = 0;
    pool_->lost[i] = 0;
    return lost;
}

// Leaves the message in the shared error_text_, so the environment lock must be held until the
// text has been logged.
void odbc_dbc_class::read_error(odbc_hdbc hdbc) {
    odbc_read_error(environment_->henv(), hdbc, SQL_NULL_HSTMT, error_text_, nullptr);
}

int32_t odbc_dbc_class::number_of_connections() {
    norva_lock_guard g(environment_);
    return number_of_connections_;
}

// Counts a user without making a link. The count is the one disconnect lowers, so each call needs
// a disconnect of its own.
void odbc_dbc_class::add_user() {
    norva_lock_guard g(environment_);
    ++number_of_connections_;
}

// The three counts are read under one lock and so belong to the same moment; a null pointer skips
// its count.
void odbc_dbc_class::pool_counts(int32_t* allocated, int32_t* connected, int32_t* idle_count) {
    norva_lock_guard g(environment_);
    if (allocated) *allocated = pool_->allocated;
    if (connected) *connected = pool_->connected;
    if (idle_count) *idle_count = pool_->idle_count;
}

// Looks for a statement already prepared on this connection with the same text, and returns a null
// handle if there is none. Neither this nor keep_prepared takes the lock, so the caller must keep
// others off the slot's list.
odbc_hstmt odbc_dbc_class::take_prepared(odbc_hdbc* slot, const char* text) {
    const int32_t i = slot_index(slot);
    if (i < 0) return SQL_NULL_HSTMT;
    std::vector<odbc_dbc_pool_record::prepared_handle>& kept = pool_->prepared[i];
    // The newest first: a text run again soon is the likeliest.
    for (size_t n = kept.size(); n-- > 0;) {
        if (kept[n].text != text) continue;
        odbc_hstmt hstmt = kept[n].hstmt;
        // Taken off the list while in use, so no second caller can get the same statement. The
        // caller now owns the handle and hands it back through keep_prepared or drops it.
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(n));
        return hstmt;
    }
    return SQL_NULL_HSTMT;
}

// Takes over the statement handle in every case: it is either kept or dropped, and the caller must
// not use it afterwards.
void odbc_dbc_class::keep_prepared(odbc_hdbc* slot, const char* text, odbc_hstmt hstmt) {
    const int32_t i = slot_index(slot);
    if (i < 0) {
        SQLFreeStmt(hstmt, SQL_DROP);
        return;
    }
    std::vector<odbc_dbc_pool_record::prepared_handle>& kept = pool_->prepared[i];
    if (prepared_limit_ <= 0) {
        SQLFreeStmt(hstmt, SQL_DROP);
        return;
    }
    // The front is the oldest entry. With a limit of 2 and A, B kept, keeping C drops A and leaves
    // B, C.
    if (kept.size() >= static_cast<size_t>(prepared_limit_)) {
        SQLFreeStmt(kept.front().hstmt, SQL_DROP);
        kept.erase(kept.begin());
    }
    kept.push_back({text, hstmt});
}

int32_t odbc_dbc_class::prepared_count() {
    norva_lock_guard g(environment_);
    size_t n = 0;
    for (const auto& kept : pool_->prepared) n += kept.size();
    return static_cast<int32_t>(n);
}

// Freed before the disconnect rather than with it, so that a server keeping
// their plans is told while it still listens.
void odbc_dbc_class::free_prepared(int32_t slot) {
    for (const auto& p : pool_->prepared[slot]) SQLFreeStmt(p.hstmt, SQL_DROP);
    pool_->prepared[slot].clear();
}

// Allocates the next connection handle; the lock is held by the caller.
int16_t odbc_dbc_class::allocate_slot(const char* method) {
    SQLHDBC* slot = &pool_->slots[pool_->allocated];
    SQLRETURN rc = SQLAllocConnect(environment_->henv(), slot);
    if (!SQL_SUCCEEDED(rc)) {
        odbc_read_error(environment_->henv(), SQL_NULL_HDBC, SQL_NULL_HSTMT, error_text_, nullptr);
        norva_log_error() << method << ": unable to allocate dbc" << ", odbc error is " << error_text_
                          << norva_log_eol;
        *slot = SQL_NULL_HDBC;
        return -1;
    }
    pool_->allocated += 1;
    return 0;
}

void odbc_dbc_class::apply_autocommit(odbc_hdbc hdbc, const char* method) {
    // Any other mode leaves the driver's own setting alone.
    if (autocommit_mode_ != ODBC_AUTOCOMMIT_ON && autocommit_mode_ != ODBC_AUTOCOMMIT_OFF) return;
    int on = autocommit_mode_ == ODBC_AUTOCOMMIT_ON;
    // Set before the link is made, which ODBC allows for this option. A failure is logged and the
    // connection goes on in whatever mode the driver has.
    SQLRETURN rc = SQLSetConnectOption(hdbc, SQL_AUTOCOMMIT, on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF);
    if (!SQL_SUCCEEDED(rc)) {
        read_error(hdbc);
        odbc_log().error() << method << (on ? ": unable to turn autocommit on " : ": unable to turn autocommit off ")
                           << ", odbc error is " << error_text_ << norva_log_eol;
    }
}

namespace {

// Failures another try cannot cure: an unknown data source, a driver that
// cannot be loaded, refused credentials. PostgreSQL's driver reports a
// refused password as 08001 with the server's text.
int is_permanent_connect_failure(const char* state, const char* text) {
    static const char* const states[] = {"IM002", "IM003", "28000", "28P01"};
    for (const char* s : states)
        if (std::strncmp(state, s, 5) == 0) return 1;
    static const char* const texts[] = {"Can't open lib", "password authentication failed",
                                        "no pg_hba.conf entry"};
    for (const char* t : texts)
        if (std::strstr(text, t)) return 1;
    return 0;
}

}  // namespace

// Connects one slot with the pool's tries and pauses. The password never
// reaches the log.
int16_t odbc_dbc_class::connect_slot(int32_t slot, const char* method, int full_notice) {
    SQLHDBC hdbc = pool_->slots[slot];
    SQLRETURN rc = SQL_ERROR;
    sql_state_[0] = 0;
    // With reconnection_attempts_ at 3, failures of tries 1 and 2 pause with 2 and 1 left, and the
    // third failure returns. A limit of 0 or less still gives one try, as the limit is tested
    // after the attempt.
    for (int32_t i = 1;; ++i) {
        odbc_log().debug() << method << ": try # " << i << " to connect to database " << data_source_ << " as user "
                           << user_ << norva_log_eol;
        rc = SQLConnect(hdbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>(data_source_.c_str())), SQL_NTS,
                        reinterpret_cast<SQLCHAR*>(const_cast<char*>(user_.c_str())), SQL_NTS,
                        reinterpret_cast<SQLCHAR*>(const_cast<char*>(password_.c_str())), SQL_NTS);
        if (SQL_SUCCEEDED(rc)) break;
        // Read at once, since the next ODBC call on this handle discards its error. Both state and
        // text are needed to decide whether to try again.
        odbc_read_error(environment_->henv(), hdbc, SQL_NULL_HSTMT, error_text_, sql_state_);
        if (is_permanent_connect_failure(sql_state_, error_text_)) {
            odbc_log().error() << method << ": unable to connect to database " << data_source_ << " as user "
                               << user_ << ", odbc error is " << error_text_ << ", sql_state is " << sql_state_
                               << ", not retried" << norva_log_eol;
            return static_cast<int16_t>(rc);
        }
        if (i >= reconnection_attempts_) {
            norva_log_audit() << method << ": Unable to connect to database " << data_source_ << " as user " << user_
                              << ", odbc error is " << error_text_
                              << ". Breaking out of retry loop -  No. of retries  " << i
                              << " >= reconnection_attempts " << reconnection_attempts_ << norva_log_eol;
            odbc_log().error() << method << ": unable to connect to database " << data_source_ << " as user "
                               << user_ << ", odbc error is " << error_text_ << ", sql_state is " << sql_state_
                               << norva_log_eol;
            return static_cast<int16_t>(rc);
        }
        int32_t left = reconnection_attempts_ - i;
        if (full_notice) {
            norva_log_audit() << method << ": Unable to connect to database " << data_source_ << " as user " << user_
                              << ".  Will attempt to reconnect in " << ODBC_RECONNECTION_PAUSE_MS / 1000
                              << " seconds.  The connection will be retried " << left << " more times."
                              << norva_log_eol;
        }
        odbc_log().info() << method << ": unable to connect to database " << data_source_ << " as user " << user_
                          << ", odbc error is " << error_text_ << ", will attempt to connect " << left
                          << " more times" << norva_log_eol;
        // Other threads can use the pool during this wait, so one server that does not answer does
        // not hold up work on links already made.
        environment_->pause_unlocked(ODBC_RECONNECTION_PAUSE_MS);
    }
    odbc_log().debug() << method << ": connected to database " << data_source_ << " as user " << user_
                       << norva_log_eol;
    return 0;
}

// Sets the kind that get_an_hdbc and give_an_hdbc act on. A driver that cannot be read or is not
// listed counts as unknown and shares one connection among its borrowers.
void odbc_dbc_class::read_driver_kind(odbc_hdbc hdbc) {
    static const char name[] = "odbc_dbc_class::connect";
    char driver[30] = {0};
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetInfo(hdbc, SQL_DRIVER_NAME, driver, sizeof driver, &len);
    if (!SQL_SUCCEEDED(rc)) {
        read_error(hdbc);
        odbc_log().error() << name << ": unable to get driver name " << ", odbc error is " << error_text_
                           << norva_log_eol;
        database_kind_ = ODBC_KIND_UNKNOWN;
        return;
    }
    driver[sizeof driver - 1] = 0;
    norva_string_class n(driver);  // compares without case
    const char* line;
    if (n == "ORACLE") {
        database_kind_ = ODBC_KIND_ORACLE;
        line = ": ORACLE database with driver name \"";
    } else if (n == "SQRL") {
        database_kind_ = ODBC_KIND_SQRL;
        line = ": SQRL database with driver name \"";
    } else if (n == "SQLSRV32.DLL") {
        database_kind_ = ODBC_KIND_SQLSERVER;
        line = ": SQLServer database with driver name \"";
    } else if (n == "ODBCJT32.DLL" || n == "ODBCJT16.DLL") {
        database_kind_ = ODBC_KIND_ACCESS;
        line = ": MS access database with driver name \"";
    } else {
        database_kind_ = ODBC_KIND_UNKNOWN;
        line = ": unknown database with driver name \"";
    }
    odbc_log().debug() << name << line << driver << '"' << norva_log_eol;
}

int16_t odbc_dbc_class::connect() {
    static const char name[] = "odbc_dbc_class::connect";
    // Taken before the environment lock, in the same order as in get_an_hdbc; the reverse order in
    // one of them could deadlock.
    std::lock_guard<std::mutex> connecting(connect_lock_);
    norva_lock_guard g(environment_);
    if (pool_->connected == 0) {
        // With no link up there can be no idle one, and leftover entries would hand out slots that
        // are not connected.
        if (pool_->idle_count != 0) {
            odbc_log().error() << name << ": Dangling idle connections - C++ ODBC layer broken" << norva_log_eol;
            pool_->idle_count = 0;
        }
        // Handles survive a disconnect, so this is true only when none was ever allocated. With 3
        // allocated and 0 connected, slot 0 is simply connected again.
        if (pool_->connected >= pool_->allocated) {
            odbc_log().debug() << name << ": Connecting with no free hdbcs, will allocate an new one" << norva_log_eol;
            if (allocate_slot(name) != 0) return -1;
            apply_autocommit(pool_->slots[pool_->allocated - 1], name);
            odbc_log().info() << name << ": Now have " << pool_->allocated << " allocated HDBCs" << norva_log_eol;
        }
        int16_t rc = connect_slot(pool_->connected, name, 1);
        // The user is not counted on failure, so a failed connect must not be followed by a
        // disconnect of its own.
        if (rc != 0) return rc;
        read_driver_kind(pool_->slots[pool_->connected]);
        // The idle list stores slot numbers. On the first connect idle[0] becomes 0, then both
        // counts become 1.
        pool_->idle[pool_->idle_count++] = static_cast<uint8_t>(pool_->connected);
        pool_->connected += 1;
        odbc_log().debug() << name << ": Now have " << pool_->connected << " connected HDBCs" << ", "
                           << pool_->idle_count << " idle HDBCs" << norva_log_eol;
    }
    number_of_connections_ += 1;
    return 0;
}

// Returns a pointer to a slot, or null when there are no users, no link, or a new link cannot be
// made. With SQL Server the caller holds the slot alone until give_an_hdbc; with the others all
// callers get slot 0.
odbc_hdbc* odbc_dbc_class::get_an_hdbc() {
    static const char name[] = "odbc_dbc_class::get_an_hdbc";
    // Read before the log line: the pool's lock is never taken under the log's.
    const int32_t connections = number_of_connections();
    odbc_log().debug() << name << " no. of connections is " << connections << norva_log_eol;
    // A handle of its own may have to be connected, through pauses without the lock.
    std::unique_lock<std::mutex> connecting(connect_lock_, std::defer_lock);
    // Only SQL Server can need a new link here, so the other kinds do not wait behind a thread
    // that is busy connecting.
    if (database_kind_ == ODBC_KIND_SQLSERVER) connecting.lock();
    norva_lock_guard g(environment_);
    if (number_of_connections_ <= 0) return nullptr;
    if (odbc_log().debug().live()) {
        for (int32_t i = pool_->idle_count - 1; i >= 0; --i) {
            if (pool_->idle[i] >= pool_->connected) {
                odbc_log().error() << name << ": Idle HDBC #" << i + 1 << " is out of range, removing" << norva_log_eol;
                pool_->idle_count -= 1;
                // The last entry fills the gap. Going downwards, that entry has already been
                // checked: with 2 connected and idle 0, 5, 1, the 5 is replaced by 1 and the list
                // is 0, 1.
                pool_->idle[i] = pool_->idle[pool_->idle_count];
            }
        }
    }
    if (database_kind_ == ODBC_KIND_SQLSERVER) {
        if (pool_->idle_count > 0) {
            // The most recently returned slot goes out first; idle 0, 2 hands out slot 2 and
            // leaves 0.
            int32_t slot = pool_->idle[pool_->idle_count - 1];
            odbc_log().debug() << name << ": Returning last of " << pool_->idle_count << " idle HDBCs" << ", which is "
                               << slot << " of " << pool_->connected << " connected HDBCs"
                               << " no. of connections is " << number_of_connections_ << norva_log_eol;
            pool_->idle_count -= 1;
            return &pool_->slots[slot];
        }
        odbc_log().info() << name << ": No idle connections, making a new connection" << norva_log_eol;
        // Connected slots come first in the array and allocated ones may reach further. With 2
        // connected and 3 allocated, slot 2 is connected without a new handle; with 2 and 2, one
        // is allocated first.
        if (pool_->connected >= pool_->allocated) {
            odbc_log().debug() << name << ": No free hdbcs, will allocate a new one" << norva_log_eol;
            if (pool_->allocated >= ODBC_MAX_HDBCS) {
                odbc_log().error() << name << ": Unable to allocate another HDBC"
                                   << ", we are at the maximum allowable of " << ODBC_MAX_HDBCS << norva_log_eol;
                return nullptr;
            }
            if (allocate_slot(name) != 0) return nullptr;
            odbc_log().info() << name << ": Now have " << pool_->allocated << " allocated HDBCs" << norva_log_eol;
        }
        apply_autocommit(pool_->slots[pool_->connected], name);
        if (connect_slot(pool_->connected, name, 0) != 0) return nullptr;
        // The new slot goes straight to the caller and enters the idle list only when it is given
        // back.
        pool_->connected += 1;
        odbc_log().debug() << name << ": Now have " << pool_->connected << " connected HDBCs" << ", "
                           << pool_->idle_count << " idle HDBCs" << " no. of connections is "
                           << number_of_connections_ << norva_log_eol;
        return &pool_->slots[pool_->connected - 1];
    }
    if (pool_->connected == 0) {
        odbc_log().error() << name << ": No HDBCs connected, database not connected" << norva_log_eol;
        return nullptr;
    }
    odbc_log().debug() << name << ": Returning first of " << pool_->connected << " connected HDBCs" << norva_log_eol;
    return &pool_->slots[0];
}

void odbc_dbc_class::give_an_hdbc(odbc_hdbc* slot) {
    static const char name[] = "odbc_dbc_class::give_an_hdbc";
    if (database_kind_ != ODBC_KIND_SQLSERVER) {
        odbc_log().debug() << name << ": Ignoring return of HDBC" << norva_log_eol;
        return;
    }
    norva_lock_guard g(environment_);
    // The address is checked before it is trusted as a slot. With 8-byte handles an offset of 16
    // is slot 2, while 20 falls inside a slot and is refused. A slot number at or past connected
    // is refused too, as its link has been closed.
    intptr_t offset = reinterpret_cast<intptr_t>(slot) - reinterpret_cast<intptr_t>(&pool_->slots[0]);
    intptr_t n = offset / static_cast<intptr_t>(sizeof(odbc_hdbc));
    if (slot == nullptr || offset < 0 || offset % static_cast<intptr_t>(sizeof(odbc_hdbc)) != 0 ||
        n >= pool_->connected) {
        odbc_log().error() << name << ": returned HDBC does not seem valid" << ", I think it is number "
                           << static_cast<long long>(n) << " of " << pool_->connected << norva_log_eol;
        return;
    }
    odbc_log().debug() << name << ": Adding HDBC " << static_cast<long long>(n) << " of " << pool_->connected
                       << " to list of " << pool_->idle_count << " idle HDBCs" << norva_log_eol;
    if (pool_->idle_count < ODBC_MAX_HDBCS) pool_->idle[pool_->idle_count++] = static_cast<uint8_t>(n);
}

// Takes one user off, and closes the links only when that was the last. A call with no users
// changes nothing and returns 0.
int16_t odbc_dbc_class::disconnect() {
    static const char name[] = "odbc_dbc_class::disconnect";
    norva_lock_guard g(environment_);
    SQLRETURN last = SQL_SUCCESS;
    if (number_of_connections_ > 0) {
        number_of_connections_ -= 1;
        if (number_of_connections_ == 0) {
            pool_->idle_count = 0;
            // The server rolls back what a closed connection left open.
            std::memset(pool_->pending, 0, sizeof pool_->pending);
            odbc_log().debug() << name << ": Breaking " << pool_->connected << " connected hdbcs" << norva_log_eol;
            // Raised only when links are really broken, so a generation noted earlier no longer
            // matches once its statements are gone.
            if (pool_->connected > 0) generation_ += 1;
            while (pool_->connected > 0) {
                odbc_log().debug() << name << ": Bye bye to connection number " << pool_->connected << norva_log_eol;
                // Lowered first, so that the count is the index of the slot being closed: 3
                // connected closes slots 2, 1 and 0. The count falls even if the disconnect fails,
                // which ends the loop.
                pool_->connected -= 1;
                free_prepared(pool_->connected);
                last = SQLDisconnect(pool_->slots[pool_->connected]);
                if (!SQL_SUCCEEDED(last)) {
                    read_error(pool_->slots[pool_->connected]);
                    odbc_log().error() << name << ": unable to disconnect from database " << ", odbc error is "
                                       << error_text_ << norva_log_eol;
                }
            }
        }
    }
    // Callers take 0 as success, so a disconnect with only a warning has to return 0 as well.
    if (last == SQL_SUCCESS_WITH_INFO) last = SQL_SUCCESS;
    return static_cast<int16_t>(last);
}

// Ends because each disconnect lowers the count even when ODBC reports a failure. The lock is
// taken afresh for each step.
void odbc_dbc_class::disconnect_all() {
    while (number_of_connections() > 0) disconnect();
}

// Statements are freed before links, links before connection handles, and the pool record last.
// The environment must still exist, since its lock is held to the end and its handle is used to
// read errors.
odbc_dbc_class::~odbc_dbc_class() {
    static const char name[] = "odbc_dbc_class::~odbc_dbc_class";
    disconnect_all();
    norva_lock_guard g(environment_);
    pool_->idle_count = 0;
    odbc_log().debug() << name << ": Disconnecting " << pool_->connected << " connected hdbcs" << norva_log_eol;
    while (pool_->connected > 0) {
        pool_->connected -= 1;
        free_prepared(pool_->connected);
        SQLRETURN rc = SQLDisconnect(pool_->slots[pool_->connected]);
        if (!SQL_SUCCEEDED(rc)) {
            read_error(pool_->slots[pool_->connected]);
            odbc_log().error() << name << ": unable to disconnect from database " << ", odbc error is " << error_text_
                               << norva_log_eol;
        }
    }
    if (database_kind_ == ODBC_KIND_ACCESS) {
        odbc_log().debug() << name << ": Napping before free" << norva_log_eol;
        environment_->pause_unlocked(100);
    }
    odbc_log().debug() << name << ": Destroying " << pool_->allocated << " allocated hdbcs" << norva_log_eol;
    // ODBC frees a connection handle only once it is disconnected, so this follows the loop above.
    // A failure is logged and the loop moves on to the next handle.
    while (pool_->allocated > 0) {
        pool_->allocated -= 1;
        SQLRETURN rc = SQLFreeConnect(pool_->slots[pool_->allocated]);
        if (!SQL_SUCCEEDED(rc)) {
            read_error(pool_->slots[pool_->allocated]);
            odbc_log().error() << name << ": unable to free dbc" << ", odbc error is " << error_text_ << norva_log_eol;
        } else if (database_kind_ == ODBC_KIND_ACCESS) {
            odbc_log().debug() << name << ": Napping for free connect" << norva_log_eol;
            environment_->pause_unlocked(100);
            odbc_log().debug() << name << ": Done napping." << norva_log_eol;
        }
    }
    delete pool_;
    pool_ = nullptr;
}

// --- norva_database_class and its handles ------------------------------------

norva_database_class::norva_database_class() : env_(), dbc_(&env_) {}

norva_database_class::~norva_database_class() { dbc_.disconnect_all(); }

qsl_database_handle_class::~qsl_database_handle_class() {
    // A handle that does not own its database leaves it to whoever does.
    if (owned && database) delete database;
}

// Folds every connect failure, and a null handle or database, into NORVA_DATABASE_FAILED; the ODBC
// details are only in the log.
int dtk_connect_database(qsl_database_handle_class* handle) {
    if (!handle || !handle->database) return NORVA_DATABASE_FAILED;
    return handle->database->connect() == 0 ? NORVA_NO_ERROR : NORVA_DATABASE_FAILED;
}

int dtk_disconnect_database(qsl_database_handle_class* handle) {
    if (!handle || !handle->database) return NORVA_DATABASE_FAILED;
    return handle->database->disconnect() == 0 ? NORVA_NO_ERROR : NORVA_DATABASE_FAILED;
}

odbc_dbc_class* dtk_get_dbc(qsl_database_handle_class* handle) {
    return handle && handle->database ? handle->database->get_dbc() : nullptr;
}

norva_database_connection_guard::norva_database_connection_guard(norva_database_class* db)
    : database_(db), status_(db ? db->connect() : -1), released_(0) {}

norva_database_connection_guard::~norva_database_connection_guard() { release(); }

// Disconnects at most once, and only if the constructor connected. An early call lets the caller
// see the disconnect's result; later calls, the destructor's included, return the stored status.
int32_t norva_database_connection_guard::release() {
    if (released_) return status_;
    released_ = 1;
    if (status_ != 0) return status_;
    status_ = database_->disconnect();
    return status_;
}

dtk_database_connection_guard::dtk_database_connection_guard(qsl_database_handle_class* handle)
    : handle_(handle), released_(0) {
    dtk_connect_database(handle_);
}

dtk_database_connection_guard::~dtk_database_connection_guard() { release(); }

int dtk_database_connection_guard::release() {
    // Only the first call disconnects and reports its result; a repeat returns 0 without touching
    // the user count.
    if (released_) return 0;
    released_ = 1;
    return dtk_disconnect_database(handle_);
}
