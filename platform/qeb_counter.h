// Named counters in qeb_ref_count, shared by every program of the site. The
// database form reserves a block with one checked update; the cached form
// reserves a range per database visit and hands its numbers out from the
// caller's remaining/next pair, dropping the rest of a range when the
// "DATABASE_UPDATE_REF" domain moves.
#pragma once
#include <cstdint>

#include "base/norva_database.h"

class qeb_counter_class {
public:
    explicit qeb_counter_class(norva_database_class* db) : db_(db) {}

    // Database form: 0 with the first number of [v, v + increment) in *value.
    int get_next_value(const char* counter_name, int32_t* value, int32_t increment, int32_t initial_value);
    // Cached form: 0 with one number in *value. remaining and next belong to
    // the caller, one pair per counter it draws from.
    int get_next_value(const char* counter_name, int32_t* value, int32_t range_size, int32_t* remaining,
                       int32_t* next);

    // The statements. read: 0, 20003 without a row, 20004 otherwise;
    // add and increment: 0 or 20004.
    int read_value(const char* counter_name, int32_t* value);
    int add_value(const char* counter_name, int32_t value);
    int increment_value(const char* counter_name, int32_t increment);

private:
    norva_database_class* db_;
};
