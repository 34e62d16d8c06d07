// The input parameters of one prepared statement, numbered from 1 in the
// order they are bound: values and indicators stay put until the statement
// has run, and every value from outside reaches SQL this way.
#pragma once
#include <array>
#include <cstdint>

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
