// A named signal as the station receives it: the signal number, three
// integer arguments, the name and three texts. Other programs send it over
// TCP as one record per connection (four little-endian 32-bit integers, then
// the name and the three texts, each ended by a NUL, 511 bytes at most, and
// nothing after the fourth NUL); this is the one reader of that form.
#pragma once
#include <cstdint>

enum : int32_t {
    // A record takes at most this many bytes less one.
    SIGNAL_RECORD_LIMIT = 512,
    SIGNAL_NAME_SIZE = 128,
    SIGNAL_TEXT_SIZE = 256,
};

struct signal_record {
    int32_t signal_ref = 0;
    int32_t long_arg1 = 0;
    int32_t long_arg2 = 0;
    int32_t long_arg3 = 0;
    char signal_name[SIGNAL_NAME_SIZE] = {};
    char string_arg1[SIGNAL_TEXT_SIZE] = {};
    char string_arg2[SIGNAL_TEXT_SIZE] = {};
    char string_arg3[SIGNAL_TEXT_SIZE] = {};
    // Set by the listener for a sender that is not on this machine.
    int32_t remote = 0;
};

// Reads exactly one record: 0 with out filled; -1 with the reason (a
// static text) for anything else: fewer than 20 or 512 bytes or more, other
// than four NULs after the integers, bytes after the fourth, a name of more
// than 127 characters or a text of more than 255. Nothing is cut.
int parse_signal_record(const unsigned char* bytes, int32_t size, signal_record& out, const char** reason);

// The site-wide signals that change how the program logs or traces (log
// levels, PARSE_LOG_LEVEL, DATABASE_UPDATED, the DICOM trace switches):
// obeyed from this machine only. Any case.
bool signal_is_local_only(const char* signal_name);
