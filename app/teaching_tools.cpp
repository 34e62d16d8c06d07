/*
 * Adds four rows to the main window's table, three for windows and one that opens the teaching
 * listener, and closes that listener again on request. The rows go in together, so finding the
 * first by name means all are there. The edition is asked when a row runs, not when it is added.
 */
#include "app/teaching_tools.h"

#include <cstring>
#include <memory>

#include "app/main_window.h"
#include "display/layout/layout_shell.h"
#include "reports/teaching/rond_dialog.h"
#include "reports/teaching/teaching_file_dialog.h"
#include "reports/teaching/teaching_listener.h"
#include "reports/teaching/vexa_teaching_file_dialog.h"

namespace {
std::unique_ptr<vexa_teaching_socket_listener_class>& listener() {
    // The holder is never deleted, so no destructor at exit closes the listener;
    // close_teaching_listener has to do it.
    static std::unique_ptr<vexa_teaching_socket_listener_class>* held =
        new std::unique_ptr<vexa_teaching_socket_listener_class>;
    return *held;
}
}  // namespace

void install_teaching_tools() {
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, "teaching_file_dialog_class_nt") == 0) return;
    rows.push_back({"teaching_file_dialog_class_nt", [](CMainWindow& main) { return make_teaching_file_dialog(&main); }});
    rows.push_back({"vexa_teaching_file_dialog_class_nt",
                    [](CMainWindow& main) { return make_vexa_teaching_file_dialog(&main); }});
    rows.push_back({"rond_dialog_class",
                    [](CMainWindow& main) { return display_vantrel_edition() ? 0 : make_rond_dialog(&main); }});
    // A listener that cannot listen leaves the rest of the station as it is.
    rows.push_back({"vexa_teaching_socket_listener_class", [](CMainWindow&) {
                        // A row run twice keeps the listener it has rather than opening a second
                        // one.
                        if (display_vantrel_edition() || listener()) return 0;
                        listener().reset(start_teaching_listener(teaching_listener_port()));
                        return 0;
                    }});
}

void close_teaching_listener() { listener().reset(); }
