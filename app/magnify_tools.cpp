/*
 * Puts the station's magnify, zoom, pasting, projection, DICOM edit and series tools within reach
 * of the main window. The controller is installed first, then one row for each dialog joins the
 * shared table that CMainWindow::initialize_dialogs walks in order. A row makes no window by
 * itself: its lambda is handed the main window when the table is walked, so this can run before a
 * window exists.
 */
#include "app/magnify_tools.h"

#include <cstring>

#include "app/main_window.h"
#include "tools/dialogs/dicom_edit_dialog.h"
#include "tools/dialogs/image_pasting_dialog.h"
#include "tools/dialogs/magnify_dialog_nt.h"
#include "tools/dialogs/projection_dialog.h"
#include "tools/dialogs/series_link_dialog_nt.h"
#include "tools/dialogs/series_rearrange_dialog_nt.h"
#include "tools/modes/magnify_controller.h"
#include "tools/modes/magnify_glass_mode.h"
#include "tools/modes/zoom_dialog.h"

void install_magnify_tools() {
    install_magnify_controller();
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    // The first row's name stands for the whole set: when it is found, a second call adds nothing.
    // The name tested here and the name pushed below must stay the same, or each row would be made
    // twice.
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, "magnify_dialog_class_nt") == 0) return;
    rows.push_back({"magnify_dialog_class_nt", [](CMainWindow& main) { return make_magnify_dialog(&main); }});
    rows.push_back({"zoom_dialog_class", [](CMainWindow& main) { return make_zoom_dialog(&main); }});
    rows.push_back(
        {"magnify_glass_mode_class_nt", [](CMainWindow& main) { return make_magnify_glass_mode(&main); }});
    rows.push_back({"image_pasting_mode_dialog_class_nt",
                    [](CMainWindow& main) { return make_image_pasting_mode(&main); }});
    rows.push_back({"projection_mode_dialog_class_nt", [](CMainWindow& main) { return make_projection_mode(&main); }});
    rows.push_back({"projection_compare_dialog_class_nt",
                    [](CMainWindow& main) { return make_projection_compare_mode(&main); }});
    rows.push_back({"dicom_edit_dialog_class", [](CMainWindow& main) { return make_dicom_edit_dialog(&main); }});
    rows.push_back({"series_link_dialog_class", [](CMainWindow& main) { return make_series_link_dialog(&main); }});
    rows.push_back({"series_rearrange_dialog_class_nt",
                    [](CMainWindow& main) { return make_series_rearrange_dialog(&main); }});
}
