/*
 * Installs the dictation rules and adds the dialog's row; the rules are installed on each call,
 * and only the row is guarded against being added twice.
 */
#include "app/dictation_tools.h"

#include <cstring>

#include "app/main_window.h"
#include "reports/dictation/dictation_dialog.h"

void install_dictation_tools() {
    install_dictation_rules();
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, "dictation_dialog_class_nt") == 0) return;
    rows.push_back({"dictation_dialog_class_nt", [](CMainWindow& main) { return make_dictation_dialog(&main); }});
}
