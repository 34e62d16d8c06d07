// The database object that holds an ODBC environment and its connection
// pool, and the handle and guards through which callers reach it.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "base/odbc_dbc_pool.h"
#include "base/odbc_env.h"

class norva_database_class : public norva_refable_class {
public:
    norva_database_class();
    ~norva_database_class();
    norva_database_class(const norva_database_class&) = delete;
    norva_database_class& operator=(const norva_database_class&) = delete;

    void set_data_source(const char* name) { dbc_.set_data_source(name); }
    void set_user(const char* user) { dbc_.set_user(user); }
    void set_password(const char* password) { dbc_.set_password(password); }

    // The connection's values, for the components that connect on their own.
    // The password is a secret: whoever takes it never logs it.
    const char* data_source() const { return dbc_.data_source().text(); }
    const char* user() const { return dbc_.user().text(); }
    const char* password() const { return dbc_.password().text(); }

    int16_t connect() { return dbc_.connect(); }
    int16_t disconnect() { return dbc_.disconnect(); }
    odbc_dbc_class* get_dbc() { return &dbc_; }
    odbc_env_class* get_env() { return &env_; }

private:
    odbc_env_class env_;
    odbc_dbc_class dbc_;
};

class qsl_database_handle_class {
public:
    qsl_database_handle_class() : database(nullptr), owned(0) {}
    qsl_database_handle_class(norva_database_class* db, int32_t owned_flag) : database(db), owned(owned_flag) {}
    ~qsl_database_handle_class();
    qsl_database_handle_class(const qsl_database_handle_class&) = delete;
    qsl_database_handle_class& operator=(const qsl_database_handle_class&) = delete;

    norva_database_class* database;
    int32_t owned;
};

// 0 on success, 20 on any failure.
int dtk_connect_database(qsl_database_handle_class* handle);
int dtk_disconnect_database(qsl_database_handle_class* handle);
odbc_dbc_class* dtk_get_dbc(qsl_database_handle_class* handle);

// Connects the database for its lifetime; release (or destruction) disconnects
// only when the connect succeeded, and otherwise passes its failure on.
class norva_database_connection_guard {
public:
    explicit norva_database_connection_guard(norva_database_class* db);
    ~norva_database_connection_guard();
    norva_database_connection_guard(const norva_database_connection_guard&) = delete;
    norva_database_connection_guard& operator=(const norva_database_connection_guard&) = delete;

    int32_t status() const { return status_; }
    int32_t release();

private:
    norva_database_class* database_;
    int32_t status_;
    int released_;
};

// Connects the handle's database, whatever the outcome; release (or
// destruction) disconnects it.
class dtk_database_connection_guard {
public:
    explicit dtk_database_connection_guard(qsl_database_handle_class* handle);
    ~dtk_database_connection_guard();
    dtk_database_connection_guard(const dtk_database_connection_guard&) = delete;
    dtk_database_connection_guard& operator=(const dtk_database_connection_guard&) = delete;

    int release();

private:
    qsl_database_handle_class* handle_;
    int released_;
};
