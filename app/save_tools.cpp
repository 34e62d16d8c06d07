#include "app/save_tools.h"

#include <cstring>

#include "app/main_window.h"
#include "tools/modes/study_save_dialog.h"

void install_save_tools() {
    static const char row_name[] = "save_dialog_class";
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, row_name) == 0) return;
    rows.push_back({row_name, [](CMainWindow& main) {
                        if (make_study_save_dialog(&main) != 0) return -1;
                        // A patient change offers the save while the undo
                        // history still tells whether a bookmark left
                        // anything to offer: the undo tool, which drops it
                        // on the same messages, hears them after the save.
                        if (station_mode_dialogs* dialogs = main.mode_dialogs()) {
                            undo_redo_dialog_class& undo = dialogs->undo_redo;
                            if (undo.m_hWnd && undo.unregister_from_router() == 0) undo.register_with_router();
                        }
                        return 0;
                    }});
}
