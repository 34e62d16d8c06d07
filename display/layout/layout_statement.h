// Statements of the display's configuration tables with every value bound:
// the texts carry "?" where a value goes (written as the database's dialect
// wants its markers), and the values follow in order.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_string.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_parameters.h"

struct layout_value {
    const char* text;  // null for a number
    int32_t number;
};
inline layout_value layout_text_value(const char* text) { return layout_value{text ? text : "", 0}; }
inline layout_value layout_number_value(int32_t number) { return layout_value{nullptr, number}; }

// The text with each "?" replaced by the dialect's next marker.
norva_string_class layout_statement_text(norva_database_class* db, qeb_parameters& bound, const char* text);

// Prepares and executes the text on the statement with the values bound: 0,
// or -1 with the statement closed. The texts bound must live until the
// statement has run.
int layout_execute(norva_database_class* db, odbc_stmt_class& stmt, const char* text,
                   const std::vector<layout_value>& values);

// Runs one change on the pool and closes it: 0, or -1 after the line
// name + ": could not execute statement :" + the text (or ": could not close
// stmt"). Nothing is committed here: the caller's transaction does that.
int layout_run_change(const char* name, norva_database_class* db, odbc_dbc_class* pool, const char* text,
                      const std::vector<layout_value>& values);

// The next row of an executed select: 1 when one was fetched, 0 at the end,
// -1 after the line name + ": could not fetch".
int layout_fetch(const char* name, odbc_stmt_class& stmt);
