/*
 * Connects the output features at start-up in two ways: it sets a bitmap maker and registers two
 * components, then adds seven rows to the main window's dialog table. Each row's function makes
 * its dialog under the main window when called, not here.
 */
#include "app/output_tools.h"

#include <cstring>

#include "app/main_window.h"
#include "reports/export/avi_export_dialog.h"
#include "reports/export/copy_to_clipboard_dialog.h"
#include "reports/export/import_image_dialog.h"
#include "reports/export/jpeg_export_dialog.h"
#include "reports/export/print_component.h"
#include "reports/export/print_dialog.h"
#include "reports/export/transmit_study_dialog.h"
#include "reports/export/template_chooser_component.h"
#include "reports/export/wysiwyg_print_dialog.h"
#include "reports/output/bitmap_utilities.h"
#include "tools/main_window/main_window_base.h"

void install_output_tools() {
    // This and the two registrations stand before the name check, so they run on every call, while
    // the rows are added once.
    set_screen_format_face_maker(&create_screen_format_bitmap);
    // The station's own print component replaces the recording stand-in.
    register_print_component();
    register_template_chooser_component();
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    // Only the first row's name is looked for; the seven go in together, so a new row belongs
    // after this check with them.
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, "copy_to_clipboard_dialog_class") == 0) return;
    rows.push_back(
        {"copy_to_clipboard_dialog_class", [](CMainWindow& main) { return make_copy_to_clipboard_dialog(&main); }});
    rows.push_back({"jpeg_export_dialog_class", [](CMainWindow& main) { return make_jpeg_export_dialog(&main); }});
    rows.push_back({"avi_export_dialog_class", [](CMainWindow& main) { return make_avi_export_dialog(&main); }});
    rows.push_back({"print_dialog_class", [](CMainWindow& main) { return make_print_dialog(&main); }});
    rows.push_back(
        {"import_image_dialog_class_nt", [](CMainWindow& main) { return make_import_image_dialog(&main); }});
    rows.push_back({"wysiwyg_print_dialog_class", [](CMainWindow& main) { return make_wysiwyg_print_dialog(&main); }});
    rows.push_back(
        {"transmit_study_dialog_class_nt", [](CMainWindow& main) { return make_transmit_study_dialog(&main); }});
}
