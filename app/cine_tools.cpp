/*
 * Adds one row to the main window's dialog table; the row's function later makes the cine
 * controller and enters its keys in the controller-mode map. That map must exist by the time the
 * row is run.
 */
#include "app/cine_tools.h"

#include <cstring>

#include "app/main_window.h"
#include "base/norva_log.h"
#include "tools/cine/cine_controller.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

namespace {

const char k_cine_dialog_name[] = "cine_controller_dialog_class_nt";

int make_cine_controller(CMainWindow& main) {
    static const char name[] = "make_cine_controller";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    // Lives as long as the program: its timer and panel go with it.
    static cine_controller_dialog_class_nt* controller = nullptr;
    // A second call reuses the same controller and does not make another.
    if (!controller) controller = new cine_controller_dialog_class_nt;
    controller->set_dialog_name(k_cine_dialog_name);
    if (controller->create_and_register_dialog_on_demand(MODE_DIALOG_TEMPLATE, &main, 1) != 0) {
        norva_log_error() << name << ": could not create the cine controller" << norva_log_eol;
        return -1;
    }
    // Creation has just registered the dialog with the router; it is taken out again here before
    // its keys are entered.
    controller->unregister_from_router();
    enter_tool_dialog_keys(*map, *controller, k_cine_dialog_name);
    return 0;
}

}  // namespace

void install_cine_tools() {
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    // The names are compared as text, so a second install finds the row and adds nothing.
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, k_cine_dialog_name) == 0) return;
    rows.push_back({k_cine_dialog_name, [](CMainWindow& main) { return make_cine_controller(main); }});
}
