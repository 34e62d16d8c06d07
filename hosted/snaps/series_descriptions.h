// The series description control of the hanging-protocol page's editor:
// the site's own series descriptions by modality, added, changed and
// deleted through the edits under the list, each stored at once. Done
// raises event 1, on which the host ends its dialog. The host also puts
// the database's password: it is dropped unkept, since the control works
// on the station's own connection.
#pragma once
#include "hosted/snaps/list_editor.h"

namespace hosted {
namespace snaps {

enum : port::win::DISPID {
    SERIES_DESCRIPTIONS_PASSWORD = 0x68030007,
    SERIES_DESCRIPTIONS_FONT_SIZE = 0x6803000a,
    SERIES_DESCRIPTIONS_FONT_NAME = 0x6803000b,
    SERIES_DESCRIPTIONS_START = 0x60030017,
    SERIES_DESCRIPTIONS_DONE = 1,
};

class series_descriptions : public list_editor {
public:
    enum : port::win::UINT { add_id = 0x120, change_id, delete_id, done_id };
    // As long as the table's columns.
    enum { modality_limit = 16, description_limit = 64 };
    // The size the control takes at its start, which the host's dialog fits.
    enum { start_width = 460, start_height = 360 };

    explicit series_descriptions(database_provider database);

    // The site's descriptions read again, keep's row chosen
    // (see show_rows): 0, or -1 (said in the window).
    int refresh(const std::vector<std::string>& keep = {});

protected:
    port::win::HRESULT invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
                              port::com::variant* result, port::win::EXCEPINFO* ex) override;
    void on_button(port::win::UINT id) override;

private:
    // The edits' modality (in capitals) and description: false after
    // saying what is wrong with them.
    bool typed(std::vector<std::string>* row);
    void add_typed();
    void change_chosen();
    void delete_chosen();
};

}  // namespace snaps
}  // namespace hosted
