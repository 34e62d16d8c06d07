/*
 * Adds the rows through which the main window makes its lookup-table, enhancement and palette
 * dialogs.
 */
#include "app/image_tools.h"

#include <cstring>

#include "app/main_window.h"
#include "tools/dialogs/image_enhancement_dialog.h"
#include "tools/dialogs/lut_dialog.h"
#include "tools/dialogs/nm_palette_dialog_nt.h"

void install_image_tools() {
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    // The three rows go in together, so the first one's name stands for all of them.
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, LUT_DIALOG_NAME) == 0) return;
    rows.push_back({LUT_DIALOG_NAME, [](CMainWindow& main) { return make_lut_dialog(&main); }});
    rows.push_back(
        {IMAGE_ENHANCEMENT_DIALOG_NAME, [](CMainWindow& main) { return make_image_enhancement_dialog(&main); }});
    rows.push_back({NM_PALETTE_DIALOG_NAME, [](CMainWindow& main) {
                        CMainWindow* window = &main;
                        // The lambda holds a copy of the window pointer, so it stays usable after
                        // this call returns, for as long as the main window lives. A screen number
                        // outside the range, such as -1, gives null and does not reach the toolbar
                        // lookup.
                        return make_nm_palette_dialog(window, [window](int32_t screen) {
                            return screen >= 0 && screen < MAIN_WINDOW_MAX_SCREENS ? window->current_main_toolbar(screen)
                                                                                  : nullptr;
                        });
                    }});
}
