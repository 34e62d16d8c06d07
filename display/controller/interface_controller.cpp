#include "display/controller/interface_controller.h"

#include "base/norva_log.h"
#include "display/controller/mode_table.h"
#include "shell/seam/display_station.h"

int interface_controller_class::display_image_widgets(int32_t*, float, widget_list& cells, int32_t, int32_t, int32_t,
                                                      int32_t) {
    norva_log_debug() << "interface_controller_class::display_image_widgets: no cell set-up yet for "
                      << static_cast<int32_t>(cells.size()) << " cells" << norva_log_eol;
    return 0;
}

int interface_controller_class::set_button_state_everywhere(int32_t button, int32_t state) {
    for (int32_t s = 0; s < get_display_station().screen_count(); ++s) set_button_state(button, s, state);
    return 0;
}

int interface_controller_class::press_mode_button(int32_t mode) {
    mode_toolbar_row row;
    if (!mode_toolbar_table(mode, row) || row.feature == 0) return 0;
    return set_button_state_everywhere(row.feature, row.state);
}

int interface_controller_class::release_mode_button(int32_t mode) {
    if (mode == 54 || mode == 55) return 0;
    mode_toolbar_row row;
    if (mode_toolbar_table(mode, row) && row.feature != 0) set_button_state_everywhere(row.feature, 0);
    return 0;
}

int interface_controller_class::set_mode(int32_t mode) {
    const int result = image_controller_class::set_mode(mode);
    if (result == 0) press_mode_button(m_base_mode);
    return result;
}

int interface_controller_class::set_current_mode(int32_t mode) {
    const int32_t before = m_current_mode;
    const int result = image_controller_class::set_current_mode(mode);
    if (result == 0 && m_current_mode != before) press_mode_button(m_base_mode);
    return result;
}

int interface_controller_class::restore_base_mode() {
    const int32_t before = m_current_mode;
    const int result = image_controller_class::restore_base_mode();
    if (result == 0 && m_current_mode != before) press_mode_button(m_base_mode);
    return result;
}

// Screen -1: every screen's button.
int interface_controller_class::mirror_state(int32_t key, int32_t screen, int32_t value) {
    const controller_hooks& h = get_controller_hooks();
    if (h.record_state_step) h.record_state_step(key, screen, value);
    if (key == STATE_LINK_SERIES_MASK) return 0;
    // The button of 2194 is up only while the state is 6.
    const int32_t button = key == 2194 ? (value == 6 ? 0 : 1) : value;
    return screen < 0 ? set_button_state_everywhere(key, button) : set_button_state(key, screen, button);
}

int interface_controller_class::set_state(int32_t key, int32_t second, int32_t third, int32_t value) {
    if (image_controller_class::set_state(key, second, third, value) != 0) return -1;
    mirror_state(key, second, value);
    return 0;
}

int interface_controller_class::set_state(int32_t key, int32_t second, int32_t value) {
    if (image_controller_class::set_state(key, second, value) != 0) return -1;
    mirror_state(key, second, value);
    return 0;
}

int interface_controller_class::set_state(int32_t key, int32_t value) {
    if (image_controller_class::set_state(key, value) != 0) return -1;
    mirror_state(key, -1, value);
    return 0;
}

int interface_controller_class::enable_toolbars(int32_t enable) {
    const controller_hooks& h = get_controller_hooks();
    return h.enable_toolbars ? h.enable_toolbars(enable) : 0;
}

int interface_controller_class::set_global_scope(int32_t scope) {
    if (scope < 0 || scope > 2) {
        norva_log_error() << "interface_controller_class::set_global_scope: invalid scope " << scope << norva_log_eol;
        return -1;
    }
    if (set_state(2400, scope) != 0) return -1;
    return image_controller_class::set_global_scope(scope);
}

int interface_controller_class::set_button_state(int32_t button, int32_t screen, int32_t state) {
    const controller_hooks& h = get_controller_hooks();
    return h.set_button_state ? h.set_button_state(button, screen, state) : 0;
}

int interface_controller_class::get_button_state(int32_t button, int32_t screen, int32_t* state) {
    const controller_hooks& h = get_controller_hooks();
    if (h.get_button_state) return h.get_button_state(button, screen, state);
    if (state) *state = 0;
    return 0;
}

int interface_controller_class::set_button_enabled_state(int32_t button, int32_t screen, int32_t enabled) {
    const controller_hooks& h = get_controller_hooks();
    return h.set_button_enabled_state ? h.set_button_enabled_state(button, screen, enabled) : 0;
}

int interface_controller_class::set_button_show_state(int32_t button, int32_t screen, int32_t shown) {
    const controller_hooks& h = get_controller_hooks();
    return h.set_button_show_state ? h.set_button_show_state(button, screen, shown) : 0;
}

int interface_controller_class::get_button_show_state(int32_t button, int32_t screen, int32_t* shown) {
    const controller_hooks& h = get_controller_hooks();
    if (h.get_button_show_state) return h.get_button_show_state(button, screen, shown);
    if (shown) *shown = 0;
    return 0;
}

int interface_controller_class::display_true_size_check(int32_t) { return 0; }

int interface_controller_class::display_true_size_check(const widget_image_ref&) { return 0; }

interface_controller_class*& the_interface_controller() {
    static interface_controller_class* controller = nullptr;
    return controller;
}
