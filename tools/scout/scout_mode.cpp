/*
 * Ties the scout mode to shell messages, mouse and mode events and the wizard's replay. A display
 * change runs check_if_valid_mode, which looks for a scout among the displayed studies and may
 * give back base mode 1, and then spawn_dialogs, which reads the controller's current mode to
 * decide whether windows open; the check therefore has to come first. The active flag, set by
 * start_mode and cleared by stop_mode or by a start with another mode, tells mode_change whether
 * to hold on to the windows. A replay enters through scout_wizard_class, finds the dialog in the
 * mode map and passes through start_mode like the button.
 */
#include "tools/scout/scout_mode.h"

#include <cstring>

#include "base/norva_log.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "display/widgets/widget_screen.h"
#include "display/widgets/widget_study.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "study/series_tree.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/scout/scout_zoom_dialog.h"
#include "tools/wizards/wizard_master_base.h"
#include "tools/wizards/wizard_object_lists.h"
#include "tools/wizards/wizard_script_details.h"

namespace {

const char k_dialog_name[] = "scout_mode_dialog_class_nt";
const char k_no_switch[] = ": Unable to switch to controller mode";
const char k_no_gather[] = ": could not gather_all_widget_studies";

}  // namespace

scout_mode_dialog_class::scout_mode_dialog_class() {
    // Each display change closes the windows; the mode opens them anew.
    for (uint32_t message : {format_change_end_message, patient_change_end_message, study_change_end_message,
                             study_mode_change_end_message})
        add_message_handler(message, [this](shell_word*, int) -> port::win::LRESULT {
            // If this check leaves the scout mode, spawn_dialogs then finds another mode current,
            // closes the windows and opens none.
            check_if_valid_mode();
            spawn_dialogs();
            return 1;
        });
    // The series mode keeps the windows; the buttons' refresh is one more
    // look at what is shown.
    for (uint32_t message : {series_mode_changed_message, refresh_buttons_message})
        add_message_handler(message, [this](shell_word*, int) -> port::win::LRESULT {
            check_if_valid_mode();
            return 1;
        });
}

int scout_mode_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "scout_mode_dialog_class::start_mode";
    image_controller_class* controller = the_image_controller();
    // The button's other state: the windows go with the base mode given back.
    if (mode != SCOUT_OPERATING_MODE) {
        // Windows and active are cleared before the switch, so they stay cleared even when the
        // switch fails and -1 comes back.
        close_scout_windows();
        active = 0;
        if (!controller || controller->set_base_operating_mode(1) != 0) {
            norva_log_error() << name << k_no_switch << norva_log_eol;
            return -1;
        }
        return 0;
    }
    // spawn_dialogs opens nothing unless the controller already reports the scout mode, so the
    // base class has to start first.
    if (controller_mode_dialog_class::start_mode(mode) != 0) return -1;
    active = 1;
    spawn_dialogs();
    return 0;
}

int scout_mode_dialog_class::stop_mode() {
    active = 0;
    close_scout_windows();
    controller_mode_dialog_class::stop_mode();
    return 0;
}

// While active is 1, a change to 72 returns 1 here and the base class does not hear of it; after
// stop_mode the same change goes to the base class.
int scout_mode_dialog_class::mode_change(int32_t new_base, int32_t new_current, int32_t old_base,
                                         int32_t old_current) {
    // 72 window level on the scout, 140 spine labelling: both end back in
    // the scout mode, whose windows they work in.
    if (operating_mode == SCOUT_OPERATING_MODE && active && (new_current == 72 || new_current == 140)) return 1;
    return controller_mode_dialog_class::mode_change(new_base, new_current, old_base, old_current);
}

// Under a tool that runs over the scout mode, such as 72, the current mode differs and the base
// class is not called. The result is 1 either way.
int scout_mode_dialog_class::image_right_up(int32_t x, int32_t y, int32_t cell) {
    image_controller_class* controller = the_image_controller();
    if (controller && controller->get_current_operating_mode() == SCOUT_OPERATING_MODE)
        controller_mode_dialog_class::image_right_up(x, y, cell);
    return 1;
}

// Returns 1, with mode and button state untouched, when there is no controller or the study cells
// cannot be gathered.
int scout_mode_dialog_class::check_if_valid_mode() {
    static const char name[] = "scout_mode_dialog_class::check_if_valid_mode";
    image_controller_class* controller = the_image_controller();
    if (!controller) return 1;
    bool found = false;
    // Without a widget hierarchy nothing is searched and found stays false, so the mode is left
    // just as when no study has a scout.
    if (controller->get_widget_hierarchy()) {
        widget_list studies;
        if (controller->gather_all_widget_studies(studies, 1, 1) != 0) {
            norva_log_error() << name << k_no_gather << norva_log_eol;
            return 1;
        }
        for (const widget_base_ref& w : studies) {
            auto* cell = dynamic_cast<widget_study_class*>(w.get());
            study_tree_ref study;
            if (!cell || cell->get_associated_study(study) != 0 || !study) continue;
            series_tree_ref series;
            if (study->get_first_series(series) != 0) {
                norva_log_error() << name << ": could not get first series" << norva_log_eol;
                return -1;
            }
            // Stops at the first scout: with the scout in the second of three series, the third is
            // not asked. A failing get_next_series or a null next also ends this study's walk.
            for (; series && !found;) {
                image_tree_ref scout;
                found = series->get_first_scout_image(scout) == 0 && scout;
                series_tree_ref next;
                if (found || study->get_next_series(series, next) != 0) break;
                series = next;
            }
            if (found) break;
        }
    }
    // The switch is made only out of the scout mode, so a refresh does not disturb another mode. A
    // failed switch returns before set_state and the button state stays as it was.
    if (!found && controller->get_current_operating_mode() == SCOUT_OPERATING_MODE &&
        controller->set_base_operating_mode(1) != 0) {
        norva_log_error() << name << k_no_switch << norva_log_eol;
        return -1;
    }
    controller->set_state(SCOUT_BUTTON, found ? 1 : 0);
    return 0;
}

int scout_mode_dialog_class::spawn_dialogs() {
    static const char name[] = "scout_mode_dialog_class::spawn_dialogs";
    // Closing comes before the tests, so a call outside the scout mode still closes what was open.
    close_scout_windows();
    image_controller_class* controller = the_image_controller();
    if (!controller || !controller->get_widget_hierarchy() ||
        controller->get_current_operating_mode() != SCOUT_OPERATING_MODE)
        return 0;
    widget_list studies;
    if (controller->gather_all_widget_studies(studies, 1, 1) != 0) {
        norva_log_error() << name << k_no_gather << norva_log_eol;
        return 1;
    }
    int opened = 0;
    for (const widget_base_ref& w : studies) {
        auto* cell = dynamic_cast<widget_study_class*>(w.get());
        auto* on = cell ? dynamic_cast<widget_screen_class*>(cell->get_parent()) : nullptr;
        // A window is addressed by screen number and cell value, so a cell whose parent is not a
        // screen is passed over.
        if (!on) continue;
        // Results 1 and -1 both add nothing and do not stop the loop: three cells giving 0, 1 and
        // -1 are logged as 1 window for 3 cells.
        opened += create_scout_window(on->get_screen_number(), cell->get_val()) == 0;
    }
    norva_log_info() << name << ": " << opened << " scout windows for " << studies.size() << " study cells"
                     << norva_log_eol;
    return 0;
}

int scout_mode_dialog_class::automate_scout(const widget_image_ref& cell) {
    static const char name[] = "scout_mode_dialog_class::automate_scout";
    image_controller_class* controller = the_image_controller();
    NTnorvaImageCanvas* canvas = cell ? cell->canvas_of() : nullptr;
    if (!controller || !canvas || !canvas->GetSafeHwnd()) {
        norva_log_error() << name << ": no canvas for the cell" << norva_log_eol;
        return -1;
    }
    port::win::RECT client{};
    canvas->GetClientRect(&client);
    // With the scout mode already current, the call succeeds without sending a click.
    if (controller->get_current_operating_mode() == SCOUT_OPERATING_MODE) return 0;
    if (start_mode(SCOUT_OPERATING_MODE) != 0) {
        norva_log_error() << name << ": could not start the scout mode" << norva_log_eol;
        return -1;
    }
    // The click is the middle of the client area, measured before the mode started: 800 by 600
    // gives (400, 300). The third word carries the cell's uid.
    shell_word words[3] = {(client.right - client.left) / 2, (client.bottom - client.top) / 2, cell->get_uid()};
    if (message_router_class* router = get_message_router()) router->send_message(image_left_up_message, words, 3);
    return 0;
}

int scout_mode_dialog_class::register_wizard_actions() {
    wizard_master_base_class* master = the_wizard_master();
    if (!master) return 0;
    wizard_script_details_ref details(
        new wizard_script_details_class("scout_mode", SCOUT_MODE_TEXT, 0, 1, SCOUT_OPERATING_MODE, 0, 0, 1, 1));
    const int32_t none[WIZARD_PARAMETERS] = {0, 0, 0, 0, 0};
    int32_t contexts[WIZARD_CONTEXTS];
    // Context 0 alone is allowed; the other entries are 0.
    for (int32_t i = 0; i < WIZARD_CONTEXTS; ++i) contexts[i] = i == 0 ? 1 : 0;
    details->set_parameter_name_ids(none);
    details->set_parameter_types(none);
    details->set_allowed_contexts(contexts);
    return master->register_wizard_action([] { return wizard_change_ref(new scout_wizard_class); }, details) != 0
               ? -1
               : 0;
}

scout_mode_dialog_class* find_scout_mode_dialog(const char* name) {
    controller_mode_map_class* map = the_controller_mode_map().get();
    controller_mode_skeleton_class* found = nullptr;
    // The map reports success with 1, not 0. Both the class name and the cast must fit before the
    // pointer is handed out.
    if (map && map->get_controller_mode_dialog(SCOUT_OPERATING_MODE, found) == 1 && found &&
        std::strcmp(found->dialog_name().c_str(), k_dialog_name) == 0)
        if (auto* dialog = dynamic_cast<scout_mode_dialog_class*>(found)) return dialog;
    norva_log_error() << name << ": unable to get controller mode dialog." << norva_log_eol;
    return nullptr;
}

int scout_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "scout_wizard_class::specific_apply";
    scout_mode_dialog_class* dialog = find_scout_mode_dialog(name);
    if (!dialog) return -1;
    // The dialog is looked up first, so a missing dialog gives -1 even for a null context, which
    // otherwise counts as nothing to do.
    if (!context) return 0;
    for (const widget_image_ref& cell : context->widget_images)
        if (dialog->automate_scout(cell) != 0) {
            norva_log_error() << name << ": error doing automate." << norva_log_eol;
            return -1;
        }
    return 0;
}
