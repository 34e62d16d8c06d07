/*
 * Adds three rows to the main window's table, one for each page window; the first row's name
 * stands for all three when a second call looks for them.
 */
#include "app/web_page_tools.h"

#include <cstring>

#include "app/main_window.h"
#include "display/layout/layout_shell.h"
#include "tools/web_pages/web_page_dialogs.h"

void install_web_page_tools() {
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, "report_servlet_dialog_class") == 0) return;
    // Wraps a maker so that the edition is asked when the row runs; in the Vantrel edition the row
    // answers 0, not a failure, and makes nothing.
    const auto made_here = [](int (*make)(port::afx::CWnd*)) {
        return [make](CMainWindow& main) { return display_vantrel_edition() ? 0 : make(&main); };
    };
    rows.push_back({"report_servlet_dialog_class", made_here(make_report_servlet_dialog)});
    rows.push_back({"ecg_servlet_dialog_class", made_here(make_ecg_servlet_dialog)});
    rows.push_back({"his_report_controller_dialog_class", made_here(make_his_report_controller_dialog)});
}
