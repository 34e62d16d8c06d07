/*
 * Runs the life of a tool dialog between the image controller and the message router. A start
 * makes the window if needed, asks the controller to take the mode, then stores the mode and
 * registers for messages; a failure returns before the last two steps. Mode changes come back as a
 * message to mode_change, which compares the new modes with operating_mode and decides whether the
 * dialog stays or stops. In base-capable dialogs the active flag also gates the mouse handlers, so
 * they can stay registered without acting on clicks. gather_clicked_scope stands apart and uses no
 * dialog state.
 */
#include "tools/modes/controller_mode.h"
#include "shell/seam/message_router.h"
#include "shell/seam/display_station.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"

// --- the skeleton ---------------------------------------------------------------------------

int controller_mode_skeleton_class::start_mode(int32_t) { return create_now(); }

int controller_mode_skeleton_class::create_now() {
    // An existing window counts as success, so each start can call this without making a second
    // one.
    if (m_hWnd) return 0;
    if (!Create(template_id_ & 0xFFFF, parent_)) {
        norva_log_error() << "controller_mode_skeleton_class::create_now" << ": could not create dialog"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

int controller_mode_skeleton_class::create_and_register_dialog_on_demand(uint32_t template_id,
                                                                         port::afx::CWnd* parent,
                                                                         int32_t create_now_flag) {
    // Kept before anything can return, because create_now reads both when the window is made
    // later, on the first start.
    template_id_ = template_id;
    parent_ = parent;
    register_wizard_actions();
    // Any flag other than 1 leaves the dialog without window or registration; its wizard actions
    // are registered all the same. A later start_mode of a controller mode does the rest.
    if (create_now_flag != 1) return 0;
    if (!m_hWnd && !Create(template_id_ & 0xFFFF, parent_)) {
        norva_log_error() << "controller_mode_skeleton_class::create_and_register_dialog_on_demand"
                          << ": Could not create dialog " << norva_log_eol;
        return -1;
    }
    register_with_router();
    return 0;
}

int controller_mode_skeleton_class::force_dialog_widgets_update() {
    static const char name[] = "controller_mode_skeleton_class::force_dialog_widgets_update";
    image_controller_class* controller = the_image_controller();
    if (!controller) return 0;
    widget_list cells;
    // A screen that fails is logged and the loop goes on, so the cells of the other screens are
    // still updated.
    for (int32_t screen = 0; screen < get_display_station().screen_count(); ++screen)
        if (controller->gather_all_widget_images(screen, cells, 0) != 0)
            norva_log_error() << ":couldn't gather all widget images" << norva_log_eol;
    for (const widget_base_ref& base : cells) {
        // The cast gives null for a widget that is not an image cell. Such a widget is skipped in
        // the same way as a cell without an image.
        widget_image_ref cell = dynamic_cast<widget_image_class*>(base.get());
        image_tree_ref image;
        if (!cell || cell->get_associated_image(image) != 0 || !image) {
            norva_log_info() << name << ": could not get associated dicom image" << norva_log_eol;
            continue;
        }
        update_widget_before_display(cell, image);
    }
    return 0;
}

// --- controller modes -----------------------------------------------------------------------

controller_mode_dialog_class::controller_mode_dialog_class() {
    // Always true: a plain tool acts on the mouse for as long as it is registered. The
    // base-capable constructor replaces these entries with ones that ask active.
    add_mouse_handlers([] { return true; });
    add_message_handler(operating_mode_changed_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        // The record needs four words; a null or shorter one is dropped with the same result, 1.
        if (!w || n < 4) return 1;
        const mode_change_event e{static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]),
                                  static_cast<int32_t>(w[2]), static_cast<int32_t>(w[3])};
        mode_change(e.new_base, e.new_current, e.old_base, e.old_current);
        return 1;
    });
    add_message_handler(reset_tool_modes_message, [this](shell_word*, int) -> port::win::LRESULT {
        // Resets without unregistering, so the dialog keeps its mode and goes on receiving
        // messages.
        reset_mode();
        return 1;
    });
}

void controller_mode_dialog_class::add_mouse_handlers(const std::function<bool()>& take) {
    // Calls through these member pointers are virtual, so a derived tool's override runs although
    // the table names this class.
    typedef int (controller_mode_dialog_class::*mouse_operation)(int32_t, int32_t, int32_t);
    const struct {
        uint32_t message;
        mouse_operation operation;
    } table[] = {
        {image_left_up_message, &controller_mode_dialog_class::image_left_up},
        {image_left_down_message, &controller_mode_dialog_class::image_left_down},
        {image_right_up_message, &controller_mode_dialog_class::image_right_up},
        {image_middle_up_message, &controller_mode_dialog_class::image_middle_up},
        {image_mouse_move_message, &controller_mode_dialog_class::image_mouse_move},
    };
    for (const auto& row : table) {
        // Copied out of the row because the handler outlives the local table.
        const mouse_operation operation = row.operation;
        add_message_handler(row.message, [this, operation, take](shell_word* w, int n) -> port::win::LRESULT {
            // take is asked at each message, not when the handler is added, so a change of active
            // counts from the next message on. The operation's own result is dropped and 1
            // returned.
            if (!w || n < 3 || !take()) return 1;
            const image_mouse_event e{static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]),
                                      static_cast<int32_t>(w[2])};
            (this->*operation)(e.x, e.y, e.cell);
            return 1;
        });
    }
}

int controller_mode_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "controller_mode_dialog_class::start_mode";
    if (create_now() != 0) {
        norva_log_debug() << name << ": controller_mode_skeleton_class::start_mode failed. Returning."
                          << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = the_image_controller();
    // When the controller refuses, the window stays but operating_mode keeps its earlier value and
    // no registration is made here.
    if (!controller || controller->set_current_operating_mode(mode) != 0) {
        norva_log_error() << name << ": Unable to switch to controller mode" << norva_log_eol;
        return -1;
    }
    // Set before registering, since mode_change compares against it as soon as messages arrive.
    operating_mode = mode;
    register_with_router();
    return 0;
}

int controller_mode_dialog_class::stop_mode() {
    // Comes before the reset so that even a failed reset leaves the dialog cut off from the
    // router. operating_mode is kept.
    unregister_from_router();
    if (reset_mode() != 0) {
        norva_log_error() << "controller_mode_dialog_class::stop_mode" << ": Unable to reset operating mode: "
                          << operating_mode << norva_log_eol;
        return -1;
    }
    return 0;
}

int controller_mode_dialog_class::mode_change(int32_t, int32_t new_current, int32_t, int32_t) {
    // Just the current mode counts here: a tool in mode 5 stays for a new current mode of 5
    // whatever the base is, and stops for 7.
    if (new_current != operating_mode) stop_mode();
    return 1;
}

int controller_mode_dialog_class::image_right_up(int32_t, int32_t, int32_t) {
    image_controller_class* controller = the_image_controller();
    // Asks for the base mode but does not stop the dialog itself; that is left to mode_change.
    if (!controller || controller->restore_base_operating_mode() != 0)
        norva_log_error() << "controller_mode_dialog_class::image_right_up"
                          << ": Unable to switch to reset to base operating mode" << norva_log_eol;
    // Done even when the restore failed, so the click counts as consumed either way.
    if (message_router_class* router = get_message_router()) router->set_message_consumed(image_right_up_message);
    return 1;
}

// --- base-capable modes ---------------------------------------------------------------------

base_controller_mode_dialog_class::base_controller_mode_dialog_class() {
    add_mouse_handlers([this] { return active == 1; });
}

int base_controller_mode_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "base_controller_mode_dialog_class::start_mode";
    if (create_now() != 0) {
        norva_log_debug() << name << ": controller_mode_skeleton_class::start_mode failed. Returning."
                          << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = the_image_controller();
    // Uses set_operating_mode where the plain tool's start uses set_current_operating_mode.
    if (!controller || controller->set_operating_mode(mode) != 0) {
        norva_log_error() << name << ": Unable to switch to controller mode" << norva_log_eol;
        return -1;
    }
    operating_mode = mode;
    // Raised before registering, so the first mouse message already passes the handlers' check.
    active = 1;
    register_with_router();
    return 0;
}

int base_controller_mode_dialog_class::stop_mode() {
    unregister_from_router();
    active = 0;
    // The result is not looked at: unlike the parent's stop, this one returns 0 in every case.
    reset_mode();
    return 0;
}

int base_controller_mode_dialog_class::mode_change(int32_t new_base, int32_t new_current, int32_t, int32_t) {
    // With operating_mode 7, new modes (base 7, current 7) activate the tool; (7, 5) deactivates
    // and resets it but keeps it registered, so that a later (7, 7) can wake it; (1, 5) stops it;
    // (1, 7) changes nothing.
    const int32_t m = operating_mode;
    if (new_base == m && new_current == m) {
        active = 1;
    } else if (new_base == m) {
        active = 0;
        reset_mode();
    } else if (new_current != m) {
        stop_mode();
    }
    return 1;
}

int gather_clicked_scope(const char* name, image_controller_class* controller, int32_t screen,
                         const widget_image_ref& cell, widget_list& cells, series_image_list& images) {
    image_tree_ref image;
    // cell and controller are used without a null check, so the caller must pass both.
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_debug() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    series_tree_ref series;
    if (get_series_parent(image, series) != 0 || !series) {
        norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
        return -1;
    }
    // A single-frame image leaves the global scope as it was. For a multi-frame one the series
    // scope stays set after the return, even if a gather below fails.
    if (series->is_multiframe() == 1 && controller->set_global_scope(GLOBAL_SCOPE_SERIES) != 0) {
        norva_log_error() << name << ": could not set geometry state" << norva_log_eol;
        return -1;
    }
    // Two overloads fill the two lists in turn. If the second fails, cells may already hold
    // entries, so neither list should be used after -1.
    if (controller->gather_screen_images_given_image(screen, cell, cells, 0) != 0 ||
        controller->gather_screen_images_given_image(screen, cell, images, 0) != 0) {
        norva_log_debug() << name << ":failed to setup w/l default mode, screen image invalid?" << norva_log_eol;
        return -1;
    }
    return 0;
}
