// Attribute mappings: per station, an expression for an attribute (table
// dare_mapping), cached process-wide. A new station is given the mappings
// of the DEFAULT station through set_mapping.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

class dare_mapping_record : public norva_refable_class {
public:
    int32_t station_ref = 0;
    norva_string_class attribute_class;
    norva_string_class attribute_name;
    norva_string_class attribute_expression;
};

class dare_mapping_class {
public:
    // Stores the expression of (station_ref, class, name), whose names
    // compare without case. An expression that differs from the stored one
    // only in letter case is not written. 0, 22004 when the write fails, or
    // the loader's code.
    static int set_mapping(norva_database_class* db, int32_t station_ref, const char* attribute_class,
                           const char* attribute_name, const char* attribute_expression);
};

// Reads dare_mapping when its cache "DARE_MAPPINGS" is no longer valid,
// blanks around the texts removed: 0 or 22004.
int freshen_mappings(norva_database_class* db);
