/*
 * Puts the wizard host dialog and the recording window into the main window's table, and routes
 * wizard buttons to the host dialog. That dialog is a shared singleton: its row creates it, the
 * button hook fetches it again at each press, and release_wizard_tools lets it go.
 */
#include "app/wizard_tools.h"

#include <cstring>

#include "app/main_window.h"
#include "tools/main_window/main_window_handler.h"
#include "tools/wizard_windows/record_wizard_dialog.h"
#include "tools/wizard_windows/wizard_step_host_dialog.h"

void install_wizard_tools() {
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, "wizard_step_host_dialog_class") == 0) return;
    rows.push_back({"wizard_step_host_dialog_class", [](CMainWindow& main) {
                        wizard_step_host_dialog_ref dialog;
                        wizard_step_host_dialog_singleton(dialog);
                        // On failure the row returns before setting the hook, so no button is sent
                        // to a dialog that was not created.
                        if (dialog->create_and_register_dialog_on_demand(WIZARD_HOST_TEMPLATE, &main, 1) != 0)
                            return -1;
                        // The button's screen first, then the wizard.
                        wizard_button_hook() = [](int32_t screen, int32_t feature) {
                            wizard_step_host_dialog_ref shared;
                            wizard_step_host_dialog_singleton(shared);
                            shared->screen_number = screen;
                            shared->start_mode(feature);
                            return 1;
                        };
                        return 0;
                    }});
    // The recording window, with the steps, button details and lists.
    rows.push_back({"record_wizard_dialog_class_nt", [](CMainWindow& main) { return make_record_wizard_dialog(&main); }});
}

void release_wizard_tools() {
    // The hook goes first, so that a late button press cannot fetch the dialog after its release.
    wizard_button_hook() = nullptr;
    release_wizard_step_host_dialog();
}
