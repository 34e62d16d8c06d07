// Status codes of the object store (qdz_...).
#pragma once

enum {
    QDZ_OK = 0,
    // An empty database table name given to insert or update.
    QDZ_NO_TABLE_NAME = 30501,
    QDZ_NO_MEMORY = 30502,
    // Nothing found or nothing to do.
    QDZ_NOT_FOUND = 30503,
    QDZ_DATABASE_FAILURE = 30504,
    QDZ_UNSUPPORTED_TYPE = 30510,
    // A failed fetch while reading the dictionary.
    QDZ_FETCH_FAILED = -1,
};
