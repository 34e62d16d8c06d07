/*
 * Makes three page dialogs in one way and destroys them at the end. make_page_dialog creates the
 * window, enters its keys in the mode map, sets the font and records the window handle; a dialog
 * that fails is freed there, so the caller gets just 0 or -1. destroy_web_page_dialogs works from
 * the recorded handles, and destroying a window also deletes its object.
 */
#include "tools/web_pages/web_page_dialogs.h"

#include <vector>

#include "base/norva_log.h"
#include "port/ui/ui.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/web_pages/his_report_dialog.h"
#include "tools/web_pages/servlet_page_dialog.h"

namespace {
// On the heap and not freed, so the list still exists while static objects are being destroyed.
std::vector<port::win::HWND>& made_windows() {
    static std::vector<port::win::HWND>* windows = new std::vector<port::win::HWND>;
    return *windows;
}

class station_his_report_controller final : public his_report_controller_dialog_class {
protected:
    void PostNcDestroy() override { delete this; }
};

// The dialog's window at once, its keys, the station's font: 0 or -1.
int make_page_dialog(controller_mode_skeleton_class* dialog, const char* dialog_name, const char* install_line,
                     port::afx::CWnd* parent) {
    static const char name[] = "CMainWindow::initialize_dialogs";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    dialog->set_dialog_name(dialog_name);
    if (!map || dialog->create_and_register_dialog_on_demand(web_page_template, parent, 1) != 0) {
        norva_log_error() << name << install_line << norva_log_eol;
        // A window made but not registered goes with its object.
        if (dialog->m_hWnd) dialog->DestroyWindow();
        else delete dialog;
        // Both branches above have freed the object, so dialog must not be used any more.
        return -1;
    }
    enter_tool_dialog_keys(*map, *dialog, dialog_name);
    dialog->rescale_to_station_font();
    // The handle is kept, not the object: the object goes with its window, and IsWindow can still
    // test the handle afterwards.
    made_windows().push_back(dialog->m_hWnd);
    return 0;
}
}  // namespace

int make_report_servlet_dialog(port::afx::CWnd* parent) {
    return make_page_dialog(new report_servlet_dialog_class, "report_servlet_dialog_class",
                            ":need to install web browser control (for report servlet)", parent);
}

int make_ecg_servlet_dialog(port::afx::CWnd* parent) {
    return make_page_dialog(new ecg_servlet_dialog_class, "ecg_servlet_dialog_class",
                            ":need to install web browser control (for ecg servlet)", parent);
}

int make_his_report_controller_dialog(port::afx::CWnd* parent) {
    return make_page_dialog(new station_his_report_controller, "his_report_dialog_class",
                            ":need to install web browser control (for his report)", parent);
}

void destroy_web_page_dialogs() {
    for (port::win::HWND window : made_windows())
        if (port::win::IsWindow(window)) port::win::DestroyWindow(window);
    made_windows().clear();
}
