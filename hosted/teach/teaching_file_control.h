// The teaching-file control the teaching-file tool hosts: the user's
// teaching files, the entries of the one chosen, and the station's drags
// (an image, its series, its study or the selected images, by UID) dropped
// on a file added to it and stored. Close raises event 1, on which the host
// gives the screens back.
#pragma once
#include "hosted/teach/teach_lists_control.h"

namespace hosted {
namespace teach {

namespace teaching_file_ids {
enum : port::win::DISPID {
    ae_title = 0x68030000,
    monitor_number = 0x68030005,
    user_id = 0x6803000c,
    change_user = 0x6003002a,
    refresh = 0x60030033,
    close_event = 1,
};
}  // namespace teaching_file_ids

class teaching_file_control : public teach_lists_control {
public:
    explicit teaching_file_control(database_provider database);

protected:
    int read_collections(text_rows* rows) override;
    int read_entries(const std::string& collection, text_rows* rows) override;
    int take_drop(const std::string& collection, const uint8_t* bytes, size_t size, std::string* said) override;
    int make_collection(const std::string& name, std::string* said) override;
};

}  // namespace teach
}  // namespace hosted
