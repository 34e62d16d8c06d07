/*
 * Turns controller messages into cursor changes. Both constructors register the same handlers: two
 * keep the busy flag, one passes pointer moves to on_pointer_moved, and the mode and scope
 * messages go to rebuild_cursor. Both methods read mode and scope from the controller at that
 * moment and end in the derived class's cursor operations.
 */
#include "display/controller/mouse_tracker_base.h"
#include "shell/seam/shell_messages.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"

int32_t study_access_view_class::study_date_time_verified() const {
    return static_cast<int32_t>(study_.get_study_date_time_verified());
}

char study_access_view_class::study_status() const { return study_.get_status_letter().first_char(); }

mouse_tracker_base_class::mouse_tracker_base_class() { add_handlers(); }

mouse_tracker_base_class::mouse_tracker_base_class(port::win::UINT template_id, port::afx::CWnd* parent)
    : messaging_dialog_class(template_id, parent) {
    add_handlers();
}

void mouse_tracker_base_class::add_handlers() {
    add_message_handler(new_patient_message, [this](shell_word*, int) -> port::win::LRESULT {
        busy_ = 1;
        return 0;
    });
    add_message_handler(patient_change_end_message, [this](shell_word*, int) -> port::win::LRESULT {
        busy_ = 0;
        return 0;
    });
    add_message_handler(image_mouse_move_message, [this](shell_word* words, int count) -> port::win::LRESULT {
        // The third word is the cell's identifier, so a message with fewer words is ignored. The
        // handler answers 0 even when the move fails; the failure shows only in the log.
        if (words && count >= 3) on_pointer_moved(static_cast<int32_t>(words[2]));
        return 0;
    });
    for (uint32_t m : {operating_mode_changed_message, global_scope_changed_message})
        add_message_handler(m, [this](shell_word*, int) -> port::win::LRESULT {
            rebuild_cursor();
            return 0;
        });
}

int mouse_tracker_base_class::on_pointer_moved(int32_t cell_uid) {
    static const char name[] = "mouse_tracker_base_class::on_pointer_moved";
    // The busy test comes first, so no tool's cursor is put up during a patient change.
    // show_cursor_if_any does the showing itself, and 1 means the pointer is already dealt with.
    if (busy_ || show_cursor_if_any() == 1) return 0;
    image_controller_class* controller = the_image_controller();
    if (!controller) {
        norva_log_error() << name << ": no image controller" << norva_log_eol;
        return -1;
    }
    const int32_t mode = controller->get_current_mode();
    if (mode == 30 || mode == 71 || mode == 72) return 0;
    widget_image_ref cell;
    widget_series_ref series_widget;
    widget_study_ref study_widget;
    image_tree_ref image;
    series_tree_ref series;
    study_tree_ref study;
    // Only a cell that was found but has no image ends here; an identifier without a cell falls
    // through to the error below.
    if (controller->get_widget_image_by_uid(cell_uid, nullptr, nullptr, cell) == 0 && cell &&
        (cell->get_associated_image(image) != 0 || !image)) {
        // An empty cell: the pointer passing over it is no fault.
        show_cursor();
        return 0;
    }
    if (!cell || controller->gather_ancestors(cell, series_widget, study_widget, image, series, study) != 0 || !study) {
        norva_log_error() << name << ": no study under cell " << cell_uid << norva_log_eol;
        return -1;
    }
    // One station object, made on the first pass and shared by later calls and other trackers; an
    // access object set by the caller takes precedence.
    static access_control_class station_access;
    access_control_base_class& access = access_ ? *access_ : station_access;
    study_access_view_class view(*study);
    // Only the answer 1 grants the mode. Any other value shows the plain cursor and is no failure.
    if (access.check_mode_access_for_study(mode, &view) != 1) {
        show_cursor();
        return 0;
    }
    int32_t scope = 0;
    if (controller->get_global_scope(&scope) != 0) {
        norva_log_error() << name << ": could not get global scope" << norva_log_eol;
        return -1;
    }
    set_cursor_for_mode(mode, scope);
    return 0;
}

// No cell is at hand here, so no study is checked and the busy flag is not consulted; the next
// pointer move applies those checks.
int mouse_tracker_base_class::rebuild_cursor() {
    static const char name[] = "mouse_tracker_base_class::rebuild_cursor";
    image_controller_class* controller = the_image_controller();
    int32_t scope = 0;
    if (!controller || controller->get_global_scope(&scope) != 0) {
        norva_log_error() << name << ": could not get global scope" << norva_log_eol;
        return -1;
    }
    set_cursor_for_mode(controller->get_current_mode(), scope);
    return 0;
}
