// The snapshot manager control that the snapshot tool's manager window
// hosts: the signed-in user's own snapshots (not those of the rounds) with
// the day each expires, renamed through the edit under the list and
// deleted. The host hears event 1 when the user closes the manager, 2
// after a rename and 3 after a delete, each once the row is stored.
#pragma once
#include "hosted/snaps/list_editor.h"

namespace hosted {
namespace snaps {

enum : port::win::DISPID {
    SNAPSHOT_MANAGER_USER = 0x68030000,
    SNAPSHOT_MANAGER_FONT_SIZE = 0x68030008,
    SNAPSHOT_MANAGER_FONT_NAME = 0x68030009,
    SNAPSHOT_MANAGER_REFRESH = 0x6003000c,
    SNAPSHOT_MANAGER_CLOSED = 1,
    SNAPSHOT_MANAGER_RENAMED = 2,
    SNAPSHOT_MANAGER_DELETED = 3,
};

class snapshot_manager : public list_editor {
public:
    enum : port::win::UINT { rename_id = 0x120, delete_id, close_id };
    // As long as the table's column.
    enum { name_limit = 64 };

    explicit snapshot_manager(database_provider database);

    // The user's snapshots read again, keep's row chosen
    // (see show_rows): 0, or -1 (said in the window).
    int refresh(const std::vector<std::string>& keep = {});

protected:
    port::win::HRESULT invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
                              port::com::variant* result, port::win::EXCEPINFO* ex) override;
    void on_button(port::win::UINT id) override;
    void on_created() override;

private:
    void rename_chosen();
    void delete_chosen();

    std::string user_;
};

}  // namespace snaps
}  // namespace hosted
