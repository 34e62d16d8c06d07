// What a display request shows when nobody handed the controller a list:
// the station's display worklist, or in the Vantrel edition, which has no
// worklist, every study of the archive.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "display/controller/image_controller.h"

class display_worklist_reader {
public:
    explicit display_worklist_reader(norva_database_class* db) : db_(db) {}

    // The work items of the AE, by rank, as "STUDY" items: 0, or -1 (a
    // line). The user only names the request in the log: the worklist is
    // the station's.
    int read_user_info_from_database(const char* user_id, int32_t ae_ref);
    // Every archived study in study ref order, as "STUDY" items: 0 or -1.
    int create_vantrel_worklist();
    // Hands the items read over (the reader is empty after): 0.
    int get_worklist(worklist_list& out);

private:
    norva_database_class* db_;
    worklist_list items_;
};
