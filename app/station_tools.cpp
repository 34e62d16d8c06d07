/*
 * Makes the navigation window from a row that the main window runs, and gives the navigation code
 * a way to clear the image panes of the main window's status bar. The hook is set only once the
 * window has been created.
 */
#include "app/station_tools.h"

#include "app/main_window.h"
#include "base/norva_log.h"
#include "tools/dialogs/navigate_dialog_nt.h"
#include "tools/main_window/main_window_base.h"
#include "tools/navigation/navigate_dialog.h"

namespace {

int make_navigation_window(CMainWindow& main) {
    static const char name[] = "make_navigation_window";
    // The NavigateController holds the window for the program's life.
    norva_ref_ptr<navigate_dialog_class_nt> window(new navigate_dialog_class_nt);
    if (window->create_window(&main) != 0) {
        norva_log_error() << name << ": could not create the navigation window" << norva_log_eol;
        // Letting go here keeps the controller from holding a window that was never created.
        the_navigate_controller().release();
        return -1;
    }
    get_navigate_display_hooks().clear_status_panes = [] {
        // Looked up at each call, not captured: with no main window, or one of another class,
        // nothing is cleared.
        if (main_window_handler_class* m = the_main_window())
            if (auto* base = dynamic_cast<main_window_base_class_nt*>(m)) base->status_bar().clear_image_panes();
    };
    return 0;
}

}  // namespace

void install_station_tools() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    main_window_dialog_rows().push_back({"navigate_dialog_class_nt", make_navigation_window});
}
