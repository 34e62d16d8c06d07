/*
 * Keeps the table from a button's feature and variant to a mode and dialog, and turns a toolbar
 * click into a tool start. A click looks up the dialog, which also makes its window, then the
 * mode, then asks the controller's permission before starting. Lookups here return 1 for found and
 * 0 for not, unlike the dialogs' 0 and -1.
 */
#include "tools/modes/controller_mode_map.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"

norva_ref_ptr<controller_mode_map_class>& the_controller_mode_map() {
    // Starts out null and is returned by reference, so assigning through it changes what later
    // callers get.
    static norva_ref_ptr<controller_mode_map_class> map;
    return map;
}

int controller_mode_map_class::insert_controller_mode(int32_t feature, int32_t variant, int32_t mode,
                                                      controller_mode_skeleton_class* dialog) {
    // Each variant is a key of its own: {12, 1} and {12, 0} can hold different modes. The entry
    // keeps a bare pointer, so the dialog must outlive it.
    entries_[{feature, variant}] = new controller_mode_entry(mode, dialog);
    return 0;
}

int controller_mode_map_class::get_controller_mode(int32_t feature, int32_t variant, int32_t& mode) const {
    const auto found = entries_.find({feature, variant});
    if (found == entries_.end()) {
        norva_log_debug() << "controller_mode_map_class::get_controller_mode" << ": could not find map returning 0"
                          << norva_log_eol;
        mode = 0;
        return 0;
    }
    mode = found->second->operating_mode;
    return 1;
}

namespace {
// The dialog with its window: 1, else 0 (a line) and null.
int handed_out(controller_mode_skeleton_class* dialog, controller_mode_skeleton_class*& out) {
    out = nullptr;
    // A lookup can therefore create a window, and out stays null unless that worked.
    if (dialog->create_now() != 0) {
        norva_log_debug() << "controller_mode_map_class::get_controller_mode_dialog" << ": could create dialog."
                          << norva_log_eol;
        return 0;
    }
    out = dialog;
    return 1;
}
}  // namespace

int controller_mode_map_class::get_controller_mode_dialog(int32_t feature, int32_t variant,
                                                          controller_mode_skeleton_class*& out) const {
    out = nullptr;
    const auto found = entries_.find({feature, variant});
    if (found == entries_.end()) {
        norva_log_debug() << "controller_mode_map_class::get_controller_mode_dialog"
                          << ": could not find map returning 0" << norva_log_eol;
        return 0;
    }
    // 1 with a null dialog means the key is known but has no tool; start_mode_for_button relies on
    // telling this from 0.
    if (!found->second->dialog) return 1;
    return handed_out(found->second->dialog, out);
}

int controller_mode_map_class::get_controller_mode_dialog(int32_t mode, controller_mode_skeleton_class*& out) const {
    out = nullptr;
    // Keys run by feature, then variant. The first match decides: if its window cannot be made,
    // later entries with the same mode are not tried.
    for (const auto& e : entries_)
        if (e.second->dialog && e.second->operating_mode == mode) return handed_out(e.second->dialog, out);
    return 0;
}

int start_mode_for_button(int32_t screen, int32_t feature, int32_t variant) {
    // The label on this function's log lines, which is not its own name.
    static const char name[] = "main_window_handler_class::handle_multibutton_click_event";
    controller_mode_map_class* map = the_controller_mode_map().get();
    controller_mode_skeleton_class* dialog = nullptr;
    // A missing map is treated like an unknown key, and the click is left to the caller.
    if (!map || map->get_controller_mode_dialog(feature, variant, dialog) == 0) return 0;
    if (dialog) {
        int32_t mode = 0;
        if (map->get_controller_mode(feature, variant, mode) == 0) {
            norva_log_error() << name << ":  Couldn't find controller mode in map " << norva_log_eol;
            return 1;
        }
        // A tool's start may act at once without making its mode current
        // (the one-shot buttons): the user's rights are asked first.
        image_controller_class* controller = the_image_controller();
        // A refused mode still returns 1, because the click belonged to the map.
        if (!controller || controller->permit_mode(mode) != 1) return 1;
        // Set before the start so that start_mode can already read the clicked screen. The start's
        // result is not passed on.
        dialog->screen_number = screen;
        dialog->start_mode(mode);
    } else if (variant == 0) {
        if (image_controller_class* controller = the_image_controller()) controller->restore_base_operating_mode();
    } else {
        norva_log_error() << name << ": button click with state " << variant
                          << " but a there is a map to a null dialog...what to do?? (FIX!!)" << norva_log_eol;
    }
    return 1;
}
