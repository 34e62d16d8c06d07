/*
 * Hooks the reports into start-up: one station maker is set and two rows go into the main window's
 * dialog table.
 */
#include "app/sr_tools.h"

#include <cstring>

#include "app/app_base.h"
#include "app/main_window.h"
#include "display/layout/layout_shell.h"
#include "reports/sr/report_controller_nt.h"
#include "reports/sr/report_dialog.h"
#include "reports/sr/sr_dialog.h"

void install_sr_tools() {
    // Set on every call and in either edition; the edition checks below hold back only the two
    // dialogs.
    get_station_makers().report_controller = make_station_report_controller;
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, "dicom_sr_dialog_class_nt") == 0) return;
    rows.push_back({"dicom_sr_dialog_class_nt", [](CMainWindow& main) {
                        return display_vantrel_edition() ? 0 : make_dicom_sr_dialog(&main);
                    }});
    rows.push_back({"report_dialog_class_nt", [](CMainWindow& main) {
                        return display_vantrel_edition() ? 0 : make_report_dialog(&main);
                    }});
}
