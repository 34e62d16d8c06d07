// The input parameters of one prepared statement, numbered from 1 in the
// order they are bound: values and indicators stay put until the statement
// has run, and every value from outside reaches SQL this way.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_string.h"
#include "base/odbc_stmt.h"

class qeb_parameters {
public:
    qeb_parameters(norva_database_class* db, odbc_stmt_class& stmt) : db_(db), stmt_(stmt) {}
    qeb_parameters(const qeb_parameters&) = delete;
    qeb_parameters& operator=(const qeb_parameters&) = delete;

    // Prepares the statement: 0, or 20004. After a failure the values bound
    // are ignored, and running the change fails and closes the statement.
    int prepare(const norva_string_class& text);

    // Appends the next marker of the database's dialect.
    void marker(norva_string_class& text);
    // The words ("where ref = ", say), then the next marker.
    void marker(norva_string_class& text, const char* words) {
        text += words;
        marker(text);
    }
    // "m1, m2, ... )": the markers of an insert's value list and its end.
    void values(norva_string_class& text, int count);

    // The text must outlive the statement's execution; a secret is masked
    // in the log.
    void text(const char* value, bool secret = false);
    void number(int32_t value);
    void real(float value);
    int failed() const { return failed_; }

private:
    int next();

    norva_database_class* db_;
    odbc_stmt_class& stmt_;
    int32_t markers_ = 0;
    int bound_ = 0;
    int failed_ = 0;
    std::array<int32_t, 40> numbers_{};
    std::array<float, 40> reals_{};
    std::array<odbc_len, 40> indicators_{};
};

// Runs a prepared change and commits it: 0, or 20004 with the statement
// closed.
int qeb_run_change(odbc_stmt_class& stmt, const qeb_parameters& bound);

// The one way the station runs a statement whose values it holds: a text
// whose "?" stand where values go, each written as the dialect's marker.
struct qeb_value {
    const char* text;  // null for a number
    int32_t number;
};
inline qeb_value qeb_text_value(const char* text) { return qeb_value{text ? text : "", 0}; }
inline qeb_value qeb_number_value(int32_t number) { return qeb_value{nullptr, number}; }

// The text with each "?" replaced by the dialect's next marker.
norva_string_class qeb_statement_text(qeb_parameters& bound, const char* text);

// Prepares and executes the text on the statement with the values bound: 0,
// or -1 with the statement closed. The texts bound must live until the
// statement has run.
int qeb_execute(norva_database_class* db, odbc_stmt_class& stmt, const char* text,
                const std::vector<qeb_value>& values);

// Runs one change on the pool and closes it: 0, or -1 after the line
// name + ": could not execute statement :" + the text (or ": could not close
// stmt"). Nothing is committed here: the caller's transaction does that.
int qeb_run_values_change(const char* name, norva_database_class* db, odbc_dbc_class* pool, const char* text,
                          const std::vector<qeb_value>& values);

// Runs the change that prepare_and_bind prepares (its text's markers, the
// statement and its values) on the pool's connection, then closes it: 0,
// or -1. Nothing is committed here either.
int qeb_run_bound_change(norva_database_class* db, odbc_dbc_class* pool,
                         const std::function<int(qeb_parameters& bound)>& prepare_and_bind);

// Runs "insert into ... values ( " (head) with markers for count values,
// which bind then binds in order, and commits it: 0, or 20004 with the
// statement closed.
template <class Bind>
int qeb_run_insert(norva_database_class* db, norva_string_class text, int count, Bind bind) {
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    bound.values(text, count);
    bound.prepare(text);
    bind(bound);
    return qeb_run_change(stmt, bound);
}

// The next row of an executed select: 1 when one was fetched, 0 at the end,
// -1 after the line name + ": could not fetch".
int qeb_fetch_row(const char* name, odbc_stmt_class& stmt);

// Runs work's changes on one transaction's connection and commits them:
// 0, or -1 with everything rolled back and a line under the caller's name
// naming what (as "the profile of smith") could not be saved.
int qeb_write_in_one_transaction(norva_database_class* db, const char* name, const std::string& what,
                                 const std::function<int(odbc_dbc_class* pool)>& work);
