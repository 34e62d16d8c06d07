// The pool of connection handles to one data source, shared by every
// statement of a database object.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/norva_string.h"
#include "base/odbc_env.h"

// Database kinds recognised from the driver's name.
enum {
    ODBC_KIND_UNKNOWN = -1,
    ODBC_KIND_SQRL = 2,
    ODBC_KIND_ORACLE = 3,
    ODBC_KIND_ACCESS = 4,
    ODBC_KIND_SQLSERVER = 5,
};

// Autocommit modes applied to each connection handle when it is allocated.
enum {
    ODBC_AUTOCOMMIT_DRIVER = 0,
    ODBC_AUTOCOMMIT_ON = 1,
    ODBC_AUTOCOMMIT_OFF = 2,
};

class odbc_env_class : public norva_semaphore_class {
public:
    odbc_env_class();
    ~odbc_env_class();
    odbc_env_class(const odbc_env_class&) = delete;
    odbc_env_class& operator=(const odbc_env_class&) = delete;

    // Frees the environment, pauses and allocates a fresh one; the lock is
    // not held through the pause.
    int16_t reset();
    // With the lock held by the caller: lets it go for the pause, so other
    // users of the environment are not held up, and takes it back.
    void pause_unlocked(uint32_t ms);

    odbc_henv henv() const { return henv_; }
    const char* error_text() const { return error_text_; }

private:
    odbc_henv henv_;
    // Environments whose free was refused while connection handles still hung
    // on them; freed once the pool's handles are gone.
    std::vector<odbc_henv> retired_;
    char error_text_[ODBC_ERROR_TEXT_SIZE];
};

struct odbc_dbc_pool_record {
    odbc_hdbc slots[ODBC_MAX_HDBCS];
    int32_t allocated;
    int32_t connected;
    uint8_t idle[ODBC_MAX_HDBCS];
    int32_t idle_count;
    // Per connection handle: work done since its last commit or rollback
    // (autocommit off only), and a transaction the server dropped with a lost
    // link, which its next commit must report. Both outlive a reconnection.
    uint8_t pending[ODBC_MAX_HDBCS];
    uint8_t lost[ODBC_MAX_HDBCS];
    // Per connection handle: prepared statement handles no statement holds,
    // oldest first, each with its text. They go with the connection.
    struct prepared_handle {
        std::string text;
        odbc_hstmt hstmt;
    };
    std::vector<prepared_handle> prepared[ODBC_MAX_HDBCS];
};

class odbc_dbc_class {
public:
    explicit odbc_dbc_class(odbc_env_class* environment);
    ~odbc_dbc_class();
    odbc_dbc_class(const odbc_dbc_class&) = delete;
    odbc_dbc_class& operator=(const odbc_dbc_class&) = delete;

    void set_data_source(const char* name) { data_source_ = name; }
    void set_user(const char* user) { user_ = user; }
    void set_password(const char* password) { password_ = password; }
    // Before the first connect: the data source, user and password of another
    // pool, which are never handed out.
    void copy_connection_values(const odbc_dbc_class& other) {
        data_source_ = other.data_source_;
        user_ = other.user_;
        password_ = other.password_;
    }
    // Before the first connect: how each new connection handle treats autocommit.
    void set_autocommit_mode(int32_t mode) { autocommit_mode_ = mode; }
    // Before the first connect: how many prepared statements each connection
    // handle keeps (0: each is freed when its statement ends).
    void set_prepared_limit(int32_t limit) { prepared_limit_ = limit; }

    int16_t connect();
    odbc_hdbc* get_an_hdbc();
    void give_an_hdbc(odbc_hdbc* slot);
    int16_t disconnect();
    void disconnect_all();

    int32_t get_database_kind() const { return database_kind_.load(std::memory_order_relaxed); }
    int32_t number_of_connections();
    // Counts one more user of an already connected pool (the statement's
    // reconnection restores its users this way).
    void add_user();

    odbc_env_class* environment() const { return environment_; }
    const norva_string_class& data_source() const { return data_source_; }
    const norva_string_class& user() const { return user_; }
    // Never logged.
    const norva_string_class& password() const { return password_; }
    const char* error_text() const { return error_text_; }
    // The SQLSTATE of the last failed connection attempt.
    const char* sql_state() const { return sql_state_; }
    int32_t reconnection_attempts() const { return reconnection_attempts_; }

    // Counts the times every handle of the pool was disconnected (which frees
    // the statement handles on them). Read with the lock held.
    int32_t generation() const { return generation_; }

    // Transaction bookkeeping of a connection handle, with the lock held.
    // note_work counts a successful statement as uncommitted work when
    // autocommit is off; mark_lost turns the pool's pending work into lost
    // transactions and says whether the slot's was; take_lost ends the slot's
    // transaction and says whether it had been lost.
    void note_work(odbc_hdbc* slot);
    int mark_lost(odbc_hdbc* slot);
    int take_lost(odbc_hdbc* slot);

    // Pool counts, read under the lock (for diagnostics and tests).
    void pool_counts(int32_t* allocated, int32_t* connected, int32_t* idle_count);

    // Prepared statements kept per connection handle, so that a text is
    // prepared once for as long as the connection lasts. With the lock held:
    // take_prepared hands out a kept handle of the text (null when there is
    // none), which is the caller's until it gives it back to keep_prepared
    // closed, unbound and without parameters; the oldest of a connection's
    // handles past ODBC_PREPARED_PER_HDBC is freed.
    odbc_hstmt take_prepared(odbc_hdbc* slot, const char* text);
    void keep_prepared(odbc_hdbc* slot, const char* text, odbc_hstmt hstmt);
    // The handles kept on every connection of the pool, read under the lock.
    int32_t prepared_count();

private:
    int16_t allocate_slot(const char* method);
    void apply_autocommit(odbc_hdbc hdbc, const char* method);
    // The lock is held by the caller and let go through the pauses; the
    // caller holds connect_lock_ too, so no other thread takes the slot.
    int16_t connect_slot(int32_t slot, const char* method, int full_notice);
    void read_driver_kind(odbc_hdbc hdbc);
    void read_error(odbc_hdbc hdbc);
    void disconnect_slots(const char* method);
    int32_t slot_index(odbc_hdbc* slot) const;
    // Frees the handles kept on a connection before it closes; the lock is
    // held by the caller.
    void free_prepared(int32_t slot);

    norva_string_class data_source_;
    norva_string_class user_;
    norva_string_class password_;
    int32_t reconnection_attempts_;
    int32_t number_of_connections_;
    odbc_env_class* environment_;
    int32_t autocommit_mode_;
    int32_t prepared_limit_;
    odbc_dbc_pool_record* pool_;
    std::atomic<int32_t> database_kind_;  // read without the lock
    int32_t generation_;
    char error_text_[ODBC_ERROR_TEXT_SIZE];
    char sql_state_[6];
    // Taken before the lock by whoever connects a slot.
    std::mutex connect_lock_;
};
