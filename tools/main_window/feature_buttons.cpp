// The main window's feature buttons beyond the tools' modes: the display
// states some buttons switch, and the feature menu of every button.
#include <string>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"
#include "display/layout/layout_shell.h"
#include "port/controls/menu.h"
#include "port/ui/ui.h"
#include "tools/main_window/main_window_base.h"
#include "tools/main_window/screen_updater.h"

using namespace port::win;

namespace {

// The controller's value of the interpolation state for the button's:
// pressed (0) shows pixels replicated, released interpolated.
const int32_t k_replicated = 6;
const int32_t k_interpolated = 2;
const int32_t k_interpolation_feature = 2194;

// These states belong to one screen: a click changes the button and redraws the images on that
// screen alone.
bool per_screen_state(int32_t feature) {
    return feature == STATE_DEMOGRAPHICS_SHOWN || feature == STATE_MARKUP_SHOWN || feature == STATE_VIRTUAL_SCREEN;
}

// These states hold for all screens at once. An id listed here is consumed as a display state and
// no longer reaches the base class's click handler, even if the catalogue also gives it a mode, as
// with 2194.
bool station_state(int32_t feature) {
    return feature == 2164 || feature == k_interpolation_feature || feature == 2226 ||
           feature == STATE_IMPLANTS_SHOWN;
}

}  // namespace

// Returns 0 only for a feature that is no display state. A refused or failed change is logged and
// still returns 1, so the caller does not try the click as something else.
int main_window_base_class_nt::set_display_state_for_button(int32_t screen, int32_t feature, int32_t state) {
    static const char name[] = "main_window_base_class_nt::set_display_state_for_button";
    if (feature == STATE_GLOBAL_SCOPE) {
        // The scope button's states are the scopes (image, series, study);
        // the tool in use stays.
        image_controller_class* controller = the_image_controller();
        if (!controller || controller->set_global_scope(state) != 0) {
            norva_log_error() << name << ": could not set the global scope " << state << norva_log_eol;
            return 1;
        }
        // Reached only after the controller took the scope, so a refused one leaves the buttons as
        // they were.
        set_button_state_everywhere(feature, state);
        norva_log_info() << name << ": global scope " << state << norva_log_eol;
        return 1;
    }
    if (!per_screen_state(feature) && !station_state(feature)) return 0;
    image_controller_class* controller = the_image_controller();
    if (!controller) {
        norva_log_error() << name << ": no controller for button " << feature << norva_log_eol;
        return 1;
    }
    // Station-wide states pass this test as well, so the caller needs a real screen number for
    // them too.
    if (screen < 0 || screen >= screen_count()) {
        norva_log_error() << name << ": button " << feature << " on screen " << screen << " out of range"
                          << norva_log_eol;
        return 1;
    }
    screen_format_engine_controller_class* engine = the_screen_format_engine();
    if (per_screen_state(feature)) {
        // The controller gets the state before the redraw, so that the images are drawn with the
        // new value. Without an engine the state still changes and only the redraw is left out.
        controller->automate_set_state_on_screen(feature, state, screen);
        set_button_state_on_screen(screen, feature, state);
        if (engine && engine->refresh_widget_images_for_entire_screen(screen) == -1)
            norva_log_error() << name << ": could not show screen " << screen << " again" << norva_log_eol;
        return 1;
    }
    // Only the interpolation button is translated: state 0 sends 6 to the controller and state 1
    // sends 2, while the button itself keeps 0 or 1.
    const int32_t value =
        feature == k_interpolation_feature ? (state == 0 ? k_replicated : k_interpolated) : state;
    controller->automate_set_state(feature, value);
    set_button_state_everywhere(feature, state);
    if (engine && engine->refresh_all_screens() == -1)
        norva_log_error() << name << ": could not show the screens again" << norva_log_eol;
    return 1;
}

// Handles two kinds of feature: the button that opens the formats, and the formats themselves,
// numbered from SCREEN_FORMAT_BUTTON_BASE. As with the display states, 1 means the click is used
// up, even when refused, and 0 passes it on.
int main_window_base_class_nt::handle_screen_format_button(int32_t screen, int32_t feature) {
    static const char name[] = "main_window_base_class_nt::handle_screen_format_button";
    if (feature == SCREEN_FORMAT_BUTTON) {
        // The formats take the place of the unpinned context toolbar that
        // offered them, which would rise above them while the pointer
        // rests on both.
        for (int32_t s = 0; s < screen_count() && s < MAIN_WINDOW_MAX_SCREENS; ++s)
            if (toolbar_dialog_class* t = current_context_[s])
                if (!t->pinned && t->is_visible()) t->hide();
        // The window handle is tested first because the toolbar object can exist without a window.
        if (combined_->m_hWnd && !combined_->pinned) combined_->hide();
        if (show_screen_format_toolbar(screen, 1) != 0)
            norva_log_error() << name << ": no screen format toolbar for screen " << screen << norva_log_eol;
        return 1;
    }
    // The lower bound keeps the format number below from going negative; an id without a
    // description is left to the next handler.
    if (feature < SCREEN_FORMAT_BUTTON_BASE || !screen_format_descriptions().find(feature)) return 0;
    const int32_t format = feature - SCREEN_FORMAT_BUTTON_BASE;
    image_controller_class* controller = the_image_controller();
    if (screen < 0 || screen >= screen_count() || !controller) {
        norva_log_error() << name << ": format " << format << " for screen " << screen << " refused" << norva_log_eol;
        return 1;
    }
    norva_log_info() << name << ": format " << format << " on screen " << screen << norva_log_eol;
    // Taken down before the view changes, and not brought back if the change fails.
    show_screen_format_toolbar(screen, 0);
    if (controller->change_view_format(format, screen, 1, 0) != 0)
        norva_log_error() << name << ": could not show format " << format << " on screen " << screen
                          << norva_log_eol;
    return 1;
}

int main_window_base_class_nt::handle_right_up_image(int32_t unused, int32_t x, int32_t y, int32_t cell) {
    static const char name[] = "main_window_base_class_nt::handle_right_up_image";
    image_controller_class* controller = the_image_controller();
    widget_image_ref image;
    // Stays -1 until the lookup fills it; the test for screen >= 0 then keeps the toolbar from
    // being asked for on no screen.
    int32_t screen = -1, index = -1;
    // A right click that ends a tool's mode is the tool's alone.
    if (controller && controller->get_current_mode() == controller->get_base_mode() &&
        controller->get_widget_image_by_uid(cell, &screen, &index, image) == 0 && screen >= 0 &&
        display_context_toolbar(screen, 0) != 0)
        norva_log_debug() << name << ": could not display_context_toolbar" << norva_log_eol;
    // The base class gets the click whether or not a toolbar was shown.
    return main_window_handler_class::handle_right_up_image(unused, x, y, cell);
}

// Display states are tried first, then screen formats, and what neither claims goes to the base
// class. The order matters for ids that are both a display state and a mode's button.
int main_window_base_class_nt::handle_multibutton_click_event(int32_t screen, int32_t toolbar_id, int32_t third,
                                                              int32_t feature, int32_t state) {
    if (set_display_state_for_button(screen, feature, state)) return 1;
    if (handle_screen_format_button(screen, feature)) return 1;
    return main_window_handler_class::handle_multibutton_click_event(screen, toolbar_id, third, feature, state);
}

// Builds one submenu for each group that has buttons, with the button id as command id. The caller
// owns the returned menu and must destroy it; 0 means there was nothing to list.
HMENU main_window_base_class_nt::build_feature_menu() {
    button_details_list& all = *global_button_details();
    HMENU menu = CreatePopupMenu();
    int32_t groups = 0;
    for (int32_t g = 0; g < BUTTON_GROUP_COUNT; ++g) {
        const button_group_row& group = button_group_table[g];
        HMENU sub = 0;
        norva_iterator_class it(all);
        while (it.next()) {
            const button_details& d = *norva_ref_list_element<button_details>(it.node());
            // A command id of 0 could not be told from a dismissed menu, so ids must be positive.
            if (d.group_mask == BUTTON_GROUP_NOT_AVAILABLE || d.button_id <= 0) continue;
            // Group 0 gathers the buttons of all groups, except those solely in G_WIZARDS with a
            // wizard group of their own. The other rows go by bit, so a button with two group
            // bits, such as 2004, can appear under several titles.
            const bool listed = g == 0 ? !(d.group_mask == G_WIZARDS && d.wizard_group != 0)
                                       : (d.group_mask & group.bit) != 0;
            if (!listed) continue;
            // Made at the first listed button, so an empty group leaves no submenu behind.
            if (!sub) sub = CreatePopupMenu();
            std::string text = d.state_labels[0].text();
            // An empty or blank label would give an unreadable row; button 2004 would then show as
            // "Feature 2004".
            if (text.find_first_not_of(' ') == std::string::npos) text = "Feature " + std::to_string(d.button_id);
            AppendMenu(sub, MF_STRING | (d.enabled ? 0u : MF_GRAYED), static_cast<UINT_PTR>(d.button_id),
                       text.c_str());
        }
        if (!sub) continue;
        norva_string_class title;
        if (display_load_string(static_cast<uint32_t>(group.text_id), title) != 0 || title.length() == 0)
            title = group.fallback;
        // MF_POPUP ties the submenu to its parent, so destroying the parent later frees it too.
        AppendMenu(menu, MF_POPUP, static_cast<UINT_PTR>(sub), title.text());
        ++groups;
    }
    if (groups == 0) {
        DestroyMenu(menu);
        return 0;
    }
    return menu;
}

// TPM_RETURNCMD makes the call wait and return the chosen id instead of posting a command; 0 means
// nothing was chosen.
int32_t main_window_base_class_nt::track_feature_menu(HMENU menu) {
    POINT at{};
    GetCursorPos(&at);
    return static_cast<int32_t>(
        TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, m_hWnd, nullptr));
}

int main_window_base_class_nt::show_feature_menu(int32_t screen) {
    static const char name[] = "main_window_base_class_nt::show_feature_menu";
    HMENU menu = build_feature_menu();
    if (!menu) {
        norva_log_error() << name << ": no feature buttons to offer" << norva_log_eol;
        return 0;
    }
    const int32_t feature = track_feature_menu(menu);
    // Only the id is needed from here on, so the menu is gone before the feature runs.
    DestroyMenu(menu);
    if (feature <= 0) return 0;
    const button_details* d = global_button_details()->find(feature);
    int32_t state = 0;
    get_button_state_on_screen(screen, feature, state);
    // At least 1, which keeps the remainder below from dividing by zero when the button is unknown
    // or has no states.
    const int32_t states = d && d->number_of_states > 0 ? d->number_of_states : 1;
    // Steps to the next state and wraps: with three states, 2 goes to 0; with one state the result
    // is always 0.
    const int32_t next = (state + 1) % states;
    norva_log_debug() << name << ": feature " << feature << " chosen, state " << next << " on screen " << screen
                      << norva_log_eol;
    // Takes the same path as a toolbar click, with 0 for the toolbar. Its result is ignored: 1
    // says that a feature was chosen, not that it worked.
    handle_multibutton_click_event(screen, 0, 0, feature, next);
    return 1;
}
