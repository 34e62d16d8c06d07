// Status codes of the toolkit's operations (dtk_...).
#pragma once

enum {
    DTK_OK = 0,
    // Not negotiated or no abstract syntax; a file read or write of a
    // toolkit data object failed; any DICOMDIR read failure.
    DTK_FAILED = 1,
    // Query stopped by the requester's row hook.
    DTK_QUERY_STOPPED = 2,
    DTK_QUERY_STOPPED_LATE = 4,
    DTK_NULL_DDO = 6,
    DTK_OUT_OF_MEMORY = 7,
    // A UID title without a UID value, or no more items, rows or records.
    DTK_NO_MORE = 13,
    DTK_DATABASE_FAILED = 20,  // as NORVA_DATABASE_FAILED
    DTK_ALREADY_CONNECTED = 23,
    DTK_NOT_CONNECTED = 24,
    DTK_CONNECT_FAILED = 25,
    DTK_ASSOCIATION_FAILED = 26,
    DTK_DIMSE_FAILED = 81,
    // A file could not be opened, or Nagle's algorithm not switched off.
    DTK_FILE_OPEN_FAILED = 82,
    DTK_NO_QUERY = 112,
    // An attribute could not be read or written (also: private creator not found).
    DTK_ATTRIBUTE_FAILED = 113,
    // A query text that does not parse, or orders by a column it does not select.
    DTK_QUERY_SYNTAX = 114,
    DTK_SOP_CLASS_NULL = 116,
    DTK_SOP_CLASS_EMPTY = 117,
    DTK_SOP_INSTANCE_NULL = 118,
    DTK_SOP_INSTANCE_EMPTY = 119,
    DTK_CONNECT_TIMED_OUT = 120,
    DTK_PRIVATE_TAG_REFUSED = 123,
    DTK_END_OF_LEVEL = 128,
};
