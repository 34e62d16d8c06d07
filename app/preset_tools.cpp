/*
 * Adds one row to the main window's dialog table; the same constant names the row and finds it on
 * a second call.
 */
#include "app/preset_tools.h"

#include <cstring>

#include "app/main_window.h"
#include "tools/dialogs/wl_preset_dialog_nt.h"

void install_preset_tools() {
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, WL_PRESET_DIALOG_NAME) == 0) return;
    rows.push_back({WL_PRESET_DIALOG_NAME, [](CMainWindow& main) { return make_wl_preset_dialog(&main); }});
}
