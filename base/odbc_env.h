// The ODBC environment, which is also the lock that serialises every ODBC
// call, with the opaque handle types and the limits of the ODBC layer.
//
// The driver manager's headers stay out of this one: handles are opaque
// pointers and lengths are the driver manager's 64-bit length type.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_thread.h"

typedef void* odbc_henv;
typedef void* odbc_hdbc;
typedef void* odbc_hstmt;
typedef long odbc_len;  // SQLLEN

enum {
    ODBC_ERROR_TEXT_SIZE = 256,
    ODBC_MAX_HDBCS = 256,
    ODBC_PREPARED_PER_HDBC = 64,
    ODBC_RECONNECTION_ATTEMPTS = 20,
    ODBC_RECONNECTION_PAUSE_MS = 10000,
    ODBC_ENV_RESET_PAUSE_MS = 3000,
};

// Reads one SQLError record into a text of ODBC_ERROR_TEXT_SIZE characters and,
// when state is given, its SQLSTATE into 6 characters.
void odbc_read_error(odbc_henv henv, odbc_hdbc hdbc, odbc_hstmt hstmt, char* text, char* state);
