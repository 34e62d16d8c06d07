// The older storage of an object's annotations: rows of dare_markup, one
// per annotation or freeform segment and frame (-1 for the object as a
// whole), with texts of fixed sizes.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_refable.h"

class odbc_stmt_class;

// Sizes of the texts, terminator included.
enum {
    DARE_MARKUP_TYPE_SIZE = 17,
    DARE_MARKUP_TEXT_SIZE = 65,
    DARE_MARKUP_PARAM_SIZE = 13,
    DARE_MARKUP_PARAM4_SIZE = 37,
    DARE_MARKUP_PIXEL_SIZE = 13,
    DARE_MARKUP_UNITS_SIZE = 5,
    DARE_MARKUP_PARAMS = 10,
};

class dare_markup_record : public norva_refable_class {
public:
    dare_markup_record();

    // Stores the record as a row of the object and frame: 0, or 22004.
    int insert(norva_database_class* db, int32_t object_ref, int32_t frame_number);
    // The same within the statement's transaction, not committed.
    int insert(norva_database_class* db, odbc_stmt_class& stmt, int32_t object_ref, int32_t frame_number);

    // param1 to param10 by number (1 to 10).
    char* param(int number);
    const char* param(int number) const;
    static int32_t param_size(int number);

    int32_t object_ref;
    int32_t frame_number;
    char markup_type[DARE_MARKUP_TYPE_SIZE];
    char markup_text[DARE_MARKUP_TEXT_SIZE];
    char param1[DARE_MARKUP_PARAM_SIZE];
    char param2[DARE_MARKUP_PARAM_SIZE];
    char param3[DARE_MARKUP_PARAM_SIZE];
    char param4[DARE_MARKUP_PARAM4_SIZE];
    char param5[DARE_MARKUP_PARAM_SIZE];
    char param6[DARE_MARKUP_PARAM_SIZE];
    char param7[DARE_MARKUP_PARAM_SIZE];
    char param8[DARE_MARKUP_PARAM_SIZE];
    char param9[DARE_MARKUP_PARAM_SIZE];
    char param10[DARE_MARKUP_PARAM_SIZE];
    char pixel_size_x[DARE_MARKUP_PIXEL_SIZE];
    char pixel_size_y[DARE_MARKUP_PIXEL_SIZE];
    char markup_units[DARE_MARKUP_UNITS_SIZE];
};

class dare_markup_class : public norva_refable_class {
public:
    // Replaces the list with the object's rows of the frame (all frames for
    // -1), in the order the database returns them: 0, or 22004.
    int read_database(norva_database_class* db, int32_t object_ref, int32_t frame_number);
    // Replaces the object's rows of the frame (all frames for -1) with the
    // list, each record on its own frame, in one transaction: 0, or 22004
    // with the old rows kept.
    int write_database(norva_database_class* db, int32_t object_ref, int32_t frame_number);

    std::vector<norva_ref_ptr<dare_markup_record>> records;
};
