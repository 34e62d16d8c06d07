#include "display/controller/interface_controller.h"

#include "base/norva_log.h"

int interface_controller_class::display_image_widgets(int32_t*, float, widget_list& cells, int32_t, int32_t, int32_t,
                                                      int32_t) {
    norva_log_debug() << "interface_controller_class::display_image_widgets: no cell set-up yet for "
                      << static_cast<int32_t>(cells.size()) << " cells" << norva_log_eol;
    return 0;
}

int interface_controller_class::release_mode_button(int32_t) { return 0; }

int interface_controller_class::set_global_scope(int32_t scope) {
    if (scope < 0 || scope > 2) {
        norva_log_error() << "interface_controller_class::set_global_scope: invalid scope " << scope << norva_log_eol;
        return -1;
    }
    if (set_state(2400, scope) != 0) return -1;
    return image_controller_class::set_global_scope(scope);
}

int interface_controller_class::display_true_size_check(int32_t) { return 0; }

int interface_controller_class::display_true_size_check(const widget_image_ref&) { return 0; }

interface_controller_class*& the_interface_controller() {
    static interface_controller_class* controller = nullptr;
    return controller;
}
