// The site's settings in its one dare_site row, each cached under a named
// cache of the "DATABASE_UPDATE_REF" domain, and new UIDs built from the
// site prefix, the host's address, the date and time and the "uid" counter.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_string.h"

enum {
    DARE_OEM_MODE_UNKNOWN = 0,
    DARE_OEM_MODE_NORVA = 1,
    DARE_OEM_MODE_BRISEL = 2,
    DARE_OEM_MODE_ZELTO = 3,
};

// Readers: the setting's text in the buffer, cut to fit with its terminator
// (size 0 copies nothing). 0; 22003 without a row; 22004 on a database
// failure, the buffer then untouched.
int dare_get_site_prefix(norva_database_class* db, char* buffer, int32_t size);
int dare_get_raw_mode(norva_database_class* db, char* buffer, int32_t size);
int dare_get_ts_mode(norva_database_class* db, char* buffer, int32_t size);
int dare_get_procedure_code_to_specialty(norva_database_class* db, char* buffer, int32_t size);
int dare_get_procedure_code_to_body_part(norva_database_class* db, char* buffer, int32_t size);
int dare_get_oem_mode(norva_database_class* db, char* buffer, int32_t size);

// Flags: 1 when the text begins with "t" or "T", else 0; the read's code.
int dare_get_raw_mode(norva_database_class* db, int* flag);
int dare_get_ts_mode(norva_database_class* db, int* flag);
int dare_get_procedure_code_to_specialty(norva_database_class* db, int* flag);
int dare_get_procedure_code_to_body_part(norva_database_class* db, int* flag);
// One of the DARE_OEM_MODE_ codes; 22001 (mode 0) for any other text.
int dare_get_oem_mode(norva_database_class* db, int* mode);

// 0 with a new UID; the counter's code, or 22001 for a UID longer than 64
// characters, with the text unchanged.
int dare_generate_uid(norva_database_class* db, norva_string_class& uid);
