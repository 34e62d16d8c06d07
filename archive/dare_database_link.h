// Linked databases: the AEs that keep copies of this archive's study
// records (dare_database_link, cached process-wide as
// "DARE_DATABASE_LINKS"), and the transfer jobs that bring a changed study
// to those whose link carries database updates.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

class dare_study_object_class;

class dare_database_link_record : public norva_refable_class {
public:
    int32_t ae_ref = 0;
    // Each true when its column begins with "T" or "t".
    int32_t database_link = 0;
    int32_t link_internal_queries = 0;
    int32_t link_external_queries = 0;
    int32_t link_database_updates = 0;
    int32_t link_prefetch = 0;
    norva_string_class ae_title;
};

using dare_database_link_list = std::vector<norva_ref_ptr<dare_database_link_record>>;

// Reads the links when their cache is no longer valid (the caller holds the
// links' lock): 0 or 22004.
int freshen_database_links(norva_database_class* db);
// Copies of the links with database_link and link_database_updates set: 0
// or the read's code.
int dare_get_linked_update_destinations(norva_database_class* db, dare_database_link_list& out);
// One job of job_type per AE to update, the study loaded into the given
// object first. 0, the code of getting the AEs, or the load's code (which
// ends the update); an AE without job parameters or whose job fails is
// logged and skipped.
int dare_update_linked_study(norva_database_class* db, dare_study_object_class& study, int32_t study_ref,
                             const char* user_id, const char* source, const char* job_type);
