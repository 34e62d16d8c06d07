#include "tools/dialogs/magnify_dialog_nt.h"

#include "base/norva_log.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

int magnify_dialog_class_nt::image_left_up(int32_t x, int32_t y, int32_t cell) {
    perform_magnification(x, y, cell, 1);
    return 1;
}

int magnify_dialog_class_nt::image_middle_up(int32_t x, int32_t y, int32_t cell) {
    perform_magnification(x, y, cell, 2);
    return 1;
}

void magnify_dialog_class_nt::PostNcDestroy() { delete this; }

int make_magnify_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_magnify_dialog";
    static const char dialog_name[] = "magnify_dialog_class_nt";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    magnify_dialog_class_nt* dialog = new magnify_dialog_class_nt;
    dialog->set_dialog_name(dialog_name);
    // Made at once so that it goes with the main window; it takes the mouse
    // only while its mode is current.
    if (dialog->create_and_register_dialog_on_demand(magnify_dialog_class_nt::IDD, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the magnify dialog" << norva_log_eol;
        delete dialog;
        return -1;
    }
    dialog->unregister_from_router();
    enter_tool_dialog_keys(*map, *dialog, dialog_name);
    return 0;
}
