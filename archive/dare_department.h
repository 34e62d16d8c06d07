// Departments of institutions (table dare_department) with their archive,
// prefetch, routing and study-status settings, cached process-wide. A pair
// of names seen for the first time is created from the department named
// "DEFAULT"; every save tells the site's programs to re-read and calls the
// event extensions "EventNorvaSystemTableUpdated" and
// "EventNorvaDepartmentRecordUpdated".
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

class dare_department_record_class : public norva_refable_class {
public:
    dare_department_record_class() { set_defaults(); }

    // Every field to its default: no row, "DEFAULT" names.
    void set_defaults();
    // Every field of the other record, then blanks around the three texts
    // removed.
    void copy(const dare_department_record_class& other);

    // The department of these names (blank names are "DEFAULT"), created
    // from the DEFAULT department when missing. 0; 22003 for the pair
    // DEFAULT/DEFAULT without its row (never created here); the loader's,
    // the counter's or the save's code.
    int load(norva_database_class* db, const char* institution_name, const char* department_name);
    // 0, 22003 without such a row, or the loader's code.
    int load(norva_database_class* db, int32_t department_ref);
    // Updates the row of department_ref, or inserts a new row with the next
    // ref of the counter "dare_department" when it is 0. 0, the counter's
    // code, or 22004. A failing event extension never fails the save.
    int save(norva_database_class* db);

    int32_t department_ref;
    norva_string_class department_name;
    norva_string_class institution_name;
    int32_t archive_multiframe;
    int32_t read_lock_flag;
    int32_t max_num_prefetch_studies;
    int32_t max_age_prefetch_studies;
    int32_t prefetch_specialty;
    int32_t prefetch_same_dept_only;
    norva_string_class routing_name;
    norva_string_class study_status_staging_amber;  // one character
    norva_string_class study_status_staging_red;    // one character
    int32_t disable_prefetch_offline;
};

// Reads dare_department when its cache "DARE_DEPARTMENTS" is no longer
// valid: 0 or 22004.
int freshen_departments(norva_database_class* db);
