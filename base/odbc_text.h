// A text column of a fetched row read in pieces, so that values longer than
// one buffer come whole.
#pragma once
#include <cstdint>

#include "base/norva_string.h"
#include "base/odbc_stmt.h"

// Column of the fetched row into out: at most width characters are kept, and
// *whole (when given) says whether the value fitted; NULL reads as empty.
// 0, or -1 when the driver fails.
int odbc_read_text(odbc_stmt_class& stmt, int column, int32_t width, norva_string_class& out, bool* whole = nullptr);
