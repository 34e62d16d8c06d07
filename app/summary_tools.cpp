/*
 * Adds a single row to the main window's table that makes three tool windows together; the row's
 * name keeps a second call from adding it again.
 */
#include "app/summary_tools.h"

#include <cstring>

#include "app/main_window.h"
#include "tools/dialogs/fixup_dialog.h"
#include "tools/dialogs/hv2250_dialog.h"
#include "tools/dialogs/summary_series_dialog_nt.h"

void install_summary_tools() {
    static const char row_name[] = "summary_tools";
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, row_name) == 0) return;
    rows.push_back({row_name, [](CMainWindow& main) {
                        // The results are added, so all three makers run even when one fails: 0,
                        // -1 and 0 give -1.
                        return make_summary_series_dialog(&main) + make_hv2250_dialog(&main) + make_fixup_dialog(&main);
                    }});
}
