// Status codes of the message framework (qvy_...): messages, their text
// form, the producers and the message ids.
#pragma once

enum {
    QVY_OK = 0,
    // Out of memory, or an object without attribute set.
    QVY_NO_MEMORY = 11001,
    // Reading a connection or file failed; a producer could not connect.
    QVY_READ_FAILED = 11005,
    // No attribute of that name, or not of the kind asked for.
    QVY_NOT_FOUND = 11007,
    QVY_PARSE_ERROR = 11013,
    // The message-id library was loaded already, or lacks an entry point.
    QVY_LIBRARY_LOADED = 11014,
    // Invalid id buffers, or an identifier that does not fit its buffer.
    QVY_INVALID_BUFFER = 11018,
    // uid.txt holds no site_prefix.
    QVY_NO_SITE_PREFIX = 11020,
    QVY_LIBRARY_LOAD_FAILED = 11021,
    QVY_LIBRARY_NOT_LOADED = 11022,
    QVY_PROCEDURE_NOT_FOUND = 11023,
    // A message that could not be written whole.
    QVY_WRITE_FAILED = -4,
    QVY_SHORT_WRITE = -12,
};
