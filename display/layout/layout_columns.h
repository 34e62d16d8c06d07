// Result columns of the display's configuration tables read into buffers of
// fixed widths, with NULL told apart from an empty text. Buffers are emptied
// before each fetch, so a NULL never shows the row before.
#pragma once
#include <cstdint>

#include "base/odbc_stmt.h"

// At most size - 1 characters; a longer value is cut by the driver.
template <int size>
struct layout_text_column {
    char text[size] = {};
    odbc_len indicator = odbc_null_data;

    int bind(odbc_stmt_class& stmt, int column) { return stmt.bind(column, odbc_c_char, text, size, &indicator); }
    void clear() {
        text[0] = 0;
        indicator = odbc_null_data;
    }
    bool is_null() const { return indicator == odbc_null_data; }
    // The text, empty for NULL.
    const char* value() const { return is_null() ? "" : text; }
};

struct layout_int_column {
    int32_t number = 0;
    odbc_len indicator = odbc_null_data;

    int bind(odbc_stmt_class& stmt, int column) { return stmt.bind(column, odbc_c_long, &number, 4, &indicator); }
    void clear() {
        number = 0;
        indicator = odbc_null_data;
    }
    // 0 for NULL.
    int32_t value() const { return indicator == odbc_null_data ? 0 : number; }
};
