/*
 * Adds four rows to the main window's dialog table, each holding a function that makes one menu
 * dialog when it is called with the main window. The dialogs come from new and nothing here keeps
 * their pointers, so station_owned has each delete itself when its window is destroyed.
 */
#include "app/menu_tools.h"

#include <cstring>

#include "app/main_window.h"
#include "display/layout/layout_shell.h"
#include "tools/dialogs/bookmark_dialog_nt.h"
#include "tools/dialogs/help_dialog.h"
#include "tools/dialogs/snapshot_dialog.h"
#include "tools/dialogs/wizard_menu_dialog.h"
#include "tools/modes/mode_dialogs.h"

namespace {
// The window's own: it goes with the main window.
template <class T>
class station_owned final : public T {
protected:
    // The base's cleanup comes first because delete this ends the object, and no member may be
    // touched after it. The object must therefore come from new, as it does in each row below.
    void PostNcDestroy() override {
        T::PostNcDestroy();
        delete this;
    }
};
}  // namespace

void install_menu_tools() {
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    // The four rows are added together, so the first one's name stands for all of them and a
    // second call adds nothing.
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, "snapshot_dialog_class_nt") == 0) return;
    // The snapshot and bookmark tools hear logins, logouts and status
    // changes while another tool is current.
    rows.push_back({"snapshot_dialog_class_nt", [](CMainWindow& main) {
                        return make_tool_dialog("install_menu_tools", "could not create the snapshot menu",
                                                new station_owned<snapshot_dialog_class_nt>, "snapshot_dialog_class_nt",
                                                MODE_DIALOG_TEMPLATE, &main, TOOL_DIALOG_ALWAYS);
                    }});
    rows.push_back({"bookmark_dialog_class_nt", [](CMainWindow& main) {
                        return make_tool_dialog("install_menu_tools", "could not create the bookmark menu",
                                                new station_owned<bookmark_dialog_class_nt>, "bookmark_dialog_class_nt",
                                                MODE_DIALOG_TEMPLATE, &main, TOOL_DIALOG_ALWAYS);
                    }});
    rows.push_back({"help_dialog_class_nt", [](CMainWindow& main) {
                        // The row is in the table in either edition; the edition is asked when the
                        // row runs, and 0 comes back with no dialog made.
                        if (display_vantrel_edition()) return 0;
                        return make_tool_dialog("install_menu_tools", "could not create the help menu",
                                                new station_owned<help_dialog_class_nt>, "help_dialog_class_nt",
                                                MODE_DIALOG_TEMPLATE, &main);
                    }});
    rows.push_back({"wizard_menu_dialog_class_nt", [](CMainWindow& main) {
                        return make_tool_dialog("install_menu_tools", "could not create the wizard menu",
                                                new station_owned<wizard_menu_dialog_class_nt>,
                                                "wizard_menu_dialog_class_nt", MODE_DIALOG_TEMPLATE, &main);
                    }});
}
