/*
 * Opens a new magnifying glass for a left click on an image cell, and builds the mode that
 * receives those clicks. A click passes the access check first, then its cell number is resolved
 * to an image reference, and only then does the point go to open_magnify_glass. The glass's
 * pointer is not kept here, so the mode has no further hold on it.
 */
#include "tools/modes/magnify_glass_mode.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "shell/seam/access_control.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/magnify_glass_dialog.h"
#include "tools/modes/mode_dialogs.h"

int magnify_glass_mode_class_nt::image_left_up(int32_t x, int32_t y, int32_t cell) {
    static const char name[] = "magnify_glass_mode_class_nt::image_left_up";
    static access_control_class access;
    // Refused access is the one path that returns 0. A missing cell, a click inside a glass and a
    // glass that fails to open are logged and still return 1.
    if (access.check_image_specific_access(MAGNIFY_GLASS_MODE, cell, nullptr) != 1) {
        norva_log_debug() << name << ": could not do magnify glass for this image " << cell << norva_log_eol;
        return 0;
    }
    image_controller_class* controller = the_image_controller();
    widget_image_ref clicked;
    // Only the screens' own cells open glasses: a click in a glass is the
    // glass's own.
    if (!controller || controller->get_widget_image_by_uid(cell, nullptr, nullptr, clicked) != 0 || !clicked ||
        clicked->is_at_least_50()) {
        norva_log_debug() << name << ": no image cell " << cell << norva_log_eol;
        return 1;
    }
    // Without a glass parent set, the glass goes under this window's own parent.
    if (!open_magnify_glass(glass_parent ? glass_parent : GetParent(), x, y, clicked))
        norva_log_error() << name << ": could not open magnify glass" << norva_log_eol;
    return 1;
}

// The object must come from new, as in make_magnify_glass_mode.
void magnify_glass_mode_class_nt::PostNcDestroy() { delete this; }

int make_magnify_glass_mode(port::afx::CWnd* parent) {
    static const char name[] = "make_magnify_glass_mode";
    static const char dialog_name[] = "magnify_glass_mode_class_nt";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    magnify_glass_mode_class_nt* dialog = new magnify_glass_mode_class_nt;
    dialog->set_dialog_name(dialog_name);
    dialog->set_glass_parent(parent);
    if (dialog->create_and_register_dialog_on_demand(magnify_glass_mode_class_nt::IDD, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the magnifying glass mode" << norva_log_eol;
        delete dialog;
        return -1;
    }
    dialog->unregister_from_router();
    // The name selects one row of the key table: feature 2090, variant 1, mode 35.
    enter_tool_dialog_keys(*map, *dialog, dialog_name);
    return 0;
}
