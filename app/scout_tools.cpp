/*
 * Adds one row to the main window's dialog table, whose function makes the dialog later, when
 * called with the main window.
 */
#include "app/scout_tools.h"

#include <cstring>

#include "app/main_window.h"
#include "tools/scout/scout_window_nt.h"

void install_scout_tools() {
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, "scout_mode_dialog_class_nt") == 0) return;
    rows.push_back({"scout_mode_dialog_class_nt", [](CMainWindow& main) { return make_scout_mode_dialog(&main); }});
}
