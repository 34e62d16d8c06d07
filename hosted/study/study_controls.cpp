/*
 * Ties each of the two study controls to its progid and clsid and hands both the same database
 * provider, from which they later get their connections.
 */
#include "hosted/study/study_controls.h"

#include "hosted/core/hosted_registry.h"
#include "hosted/study/study_info_control.h"
#include "hosted/study/study_list_control.h"
#include "port/components/components.h"

namespace hosted {

void register_study_controls(const database_provider& database) {
    namespace pc = port::components;
    register_control<study_list_control>(pc::study_list_progid, pc::study_list_clsid, database);
    register_control<study_info_control>(pc::study_info_progid, pc::study_info_clsid, database);
}

}  // namespace hosted
