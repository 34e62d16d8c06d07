// The rounds schedule control the rounds tool hosts: the site's rounds by
// start, the cases of the one chosen, and the station's drags dropped on a
// round put on it and stored: a study by its UID, or a snapshot of the
// patient's display kept as the user's rounds snapshot. Close raises
// RondUnload (event 1), on which the host ends its mode.
#pragma once
#include "hosted/teach/teach_lists_control.h"

namespace hosted {
namespace teach {

namespace rond_ids {
enum : port::win::DISPID {
    title = 0x68030000,
    user_id = 0x6803000f,
    font_size = 0x68030010,
    font_name = 0x68030011,
    load = 0x6003001f,
    unload_event = 1,
};
}  // namespace rond_ids

class rond_control : public teach_lists_control {
public:
    explicit rond_control(database_provider database);

protected:
    int read_collections(text_rows* rows) override;
    int read_entries(const std::string& collection, text_rows* rows) override;
    int take_drop(const std::string& collection, const uint8_t* bytes, size_t size, std::string* said) override;
    int make_collection(const std::string& name, std::string* said) override;
};

}  // namespace teach
}  // namespace hosted
