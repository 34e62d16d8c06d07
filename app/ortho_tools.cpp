/*
 * Puts one row in the main window's dialog table that makes two dialogs when it is called.
 */
#include "app/ortho_tools.h"

#include <cstring>

#include "app/main_window.h"
#include "tools/ortho/ortho_caliper_mode.h"
#include "tools/ortho/ortho_template.h"

void install_ortho_tools() {
    static const char row_name[] = "ortho_tools";
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, row_name) == 0) return;
    // The sum is 0 when both makers return 0; neither result stops the other call.
    rows.push_back({row_name, [](CMainWindow& main) {
                        return make_ortho_template_dialog(&main) + make_ortho_caliper_dialog(&main);
                    }});
}
