/*
 * Adds five rows to the main window's dialog table, each making one dialog under the main window
 * when called.
 */
#include "app/pane_tools.h"

#include <cstring>

#include "app/main_window.h"
#include "display/layout/layout_shell.h"
#include "tools/dialogs/keywords_dialog_nt.h"
#include "tools/dialogs/service_dialog_nt.h"
#include "tools/dialogs/show_all_comments_dialog.h"
#include "tools/dialogs/study_info_dialog.h"
#include "tools/dialogs/study_list_dialog.h"

void install_pane_tools() {
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    // The first row's name stands for all five.
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, "study_list_dialog_class") == 0) return;
    // Wraps a maker so that the edition is asked when the row runs, not when it is added. The
    // inner function keeps its own copy of the pointer, as the parameter is gone once the wrapper
    // returns.
    const auto not_vantrel = [](int (*make)(port::afx::CWnd*)) {
        return [make](CMainWindow& main) { return display_vantrel_edition() ? 0 : make(&main); };
    };
    rows.push_back({"study_list_dialog_class", not_vantrel(make_study_list_dialog)});
    rows.push_back({"study_info_dialog_class", [](CMainWindow& main) { return make_study_info_dialog(&main); }});
    rows.push_back({"show_all_comments_dialog_class", not_vantrel(make_show_all_comments_dialog)});
    rows.push_back({"keywords_dialog_class_nt", [](CMainWindow& main) { return make_keywords_dialog(&main); }});
    rows.push_back({"service_dialog_class_nt", [](CMainWindow& main) { return make_service_dialog(&main); }});
}
