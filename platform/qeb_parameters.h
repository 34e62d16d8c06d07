// The input parameters of one prepared statement, numbered from 1 in the
// order they are bound, with the dialect's markers written into the text.
// Texts are bound in place: the caller's values, like the numbers and
// indicators kept here, stay put until the statement has run.
#pragma once
#include <array>
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_string.h"
#include "base/odbc_stmt.h"

class qeb_statement_parameters {
public:
    qeb_statement_parameters(norva_database_class* db, odbc_stmt_class& stmt) : db_(db), stmt_(stmt) {}
    qeb_statement_parameters(const qeb_statement_parameters&) = delete;
    qeb_statement_parameters& operator=(const qeb_statement_parameters&) = delete;

    // The next marker.
    void marker(norva_string_class& text);
    // The words ("where ref = ", say), then the next marker.
    void marker(norva_string_class& text, const char* words) {
        text += words;
        marker(text);
    }
    // "m1, m2, ... )": the markers of an insert's value list and its end.
    void values(norva_string_class& text, int count);

    // A secret text is logged masked.
    void text(const char* value, bool secret = false);
    void number(int32_t value);
    // Nonzero when a bind failed or more values were bound than it holds.
    int failed() const { return failed_; }

private:
    int next();

    norva_database_class* db_;
    odbc_stmt_class& stmt_;
    int32_t markers_ = 0;
    int bound_ = 0;
    int failed_ = 0;
    std::array<int32_t, 40> numbers_{};
    std::array<odbc_len, 40> indicators_{};
};

// Runs a prepared change and commits it: 0, or 20004 with the statement
// closed.
int qeb_run_change(odbc_stmt_class& stmt, const qeb_statement_parameters& bound);
