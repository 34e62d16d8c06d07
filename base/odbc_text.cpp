/*
 * Drains one unbound column into out through repeated get_data calls on a fixed buffer, stopping
 * at the last piece, NULL, a failure or a full width.
 */
#include "base/odbc_text.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

int odbc_read_text(odbc_stmt_class& stmt, int column, int32_t width, norva_string_class& out, bool* whole) {
    out.clear();
    if (whole) *whole = true;
    char buffer[8192];
    for (;;) {
        odbc_len indicator = 0;
        const int rc = stmt.get_data(column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
        if (rc == 100 || (rc == 0 && indicator == SQL_NULL_DATA)) return 0;
        if (rc < 0) return -1;
        // On 1 the indicator tells what remains, not what arrived, so the piece is the full buffer
        // less its terminator: 8191 characters.
        int32_t piece = rc == 1 ? static_cast<int32_t>(sizeof buffer - 1)
                                : static_cast<int32_t>(indicator < 0 ? std::strlen(buffer) : indicator);
        if (piece > static_cast<int32_t>(sizeof buffer - 1)) piece = static_cast<int32_t>(sizeof buffer - 1);
        const int32_t room = width - out.length();
        if (piece > room) {
            out.append(buffer, room);
            if (whole) *whole = false;
            return 0;
        }
        out.append(buffer, piece);
        if (rc == 0) return 0;
    }
}
