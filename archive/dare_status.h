// Status codes of the archive records (dare_...).
#pragma once

enum {
    DARE_OK = 0,
    DARE_BAD_VALUE = 22001,
    DARE_NO_MEMORY = 22002,
    DARE_NOT_FOUND = 22003,
    DARE_DATABASE_FAILURE = 22004,
    // Nothing to change: a status the study has passed already.
    DARE_NOTHING_TO_CHANGE = 22005,
    // A series belongs to another study.
    DARE_SERIES_OF_OTHER_STUDY = 22112,
    DARE_LIBRARY_NOT_LOADED = 22122,
    DARE_ENTRY_POINT_MISSING = 22123,
};
