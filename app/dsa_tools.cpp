/*
 * Adds the rows that make the subtraction dialog and the presentation-state menu.
 */
#include "app/dsa_tools.h"

#include <cstring>

#include "app/main_window.h"
#include "tools/dialogs/dsa_dialog.h"
#include "tools/dialogs/gspss_selection_dialog.h"

void install_dsa_tools() {
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    // Both rows are added together, so finding the first is enough to know the second is there.
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, "dsa_dialog_class") == 0) return;
    rows.push_back({"dsa_dialog_class", [](CMainWindow& main) { return make_dsa_dialog(&main); }});
    rows.push_back({"gspss_selection_dialog_class",
                    [](CMainWindow& main) { return make_gspss_selection_dialog(&main); }});
}
