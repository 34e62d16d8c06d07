// Site-wide settings as section/key/value texts in qeb_ini. No cache: every
// read visits the database and sees the current row.
#pragma once
#include "base/norva_database.h"
#include "base/norva_string.h"

class qeb_ini_class {
public:
    // 0 with the value, 20003 when there is no such row, 20004 on a database failure.
    int get_ini_value(norva_database_class* db, const char* section, const char* key, norva_string_class& value);
    // Updates the row when it exists, else inserts it: 0 or 20004.
    int set_ini_value(norva_database_class* db, const char* section, const char* key, const char* value);
};
