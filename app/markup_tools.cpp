/*
 * Queues two makers in the main window's dialog table; nothing is built until a row is called with
 * the main window.
 */
#include "app/markup_tools.h"

#include <cstring>

#include "app/main_window.h"
#include "tools/markup_modes/markup_base_dialog.h"
#include "tools/markup_modes/rectangle_region_tools.h"
#include "tools/markup_modes/volume_measurement_mode.h"

void install_markup_tools() {
    static const char row_name[] = "markup_tool_modes";
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, row_name) == 0) return;
    // Both makers run even when one fails, in no guaranteed order, and their results are added: 0
    // and -1 give -1.
    rows.push_back({row_name, [](CMainWindow& main) { return make_markup_mode_dialogs(&main) + make_rectangle_region_dialogs(&main); }});
    rows.push_back({"markup_volume_measurement_dialog_class_nt",
                    [](CMainWindow& main) { return make_volume_measurement_mode(&main); }});
}
