/*
 * Gives the wizard code one table of replaceable functions through which it reaches screens,
 * studies, series, redisplay and key input. The table is built with defaults on first use; these
 * walk the widget hierarchy or ask the screen format engine where they can, and report failure or
 * a neutral value otherwise. A second set, installed over the same table, sends several of the
 * questions to the image controller instead. In the other direction, a further installer hands the
 * controller and engine hooks functions that reach the wizard master, for automation and for
 * recording state changes. The functions look up the controller, engine or master at each call, so
 * the hooks can be installed before those objects exist.
 */
#include "tools/wizards/wizard_display.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/controller/mouse_tracker_base.h"
#include "display/engine/screen_format_engine.h"
#include "port/ui/ui.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "tools/wizards/wizard_master_base.h"

namespace {

// The access object is created on the first call and kept for later ones. The view lives on the
// stack, so it is valid just for the duration of the check; without a study the check gets a null
// view.
int default_check_mode_access_for_study(int32_t mode, study_tree_class* study) {
    static access_control_class access;
    if (!study) return access.check_mode_access_for_study(mode, nullptr);
    study_access_view_class view(*study);
    return access.check_mode_access_for_study(mode, &view);
}

// The output is reset before anything can fail, so a caller that gets -1 sees default values and
// not an earlier placement. A missing controller is no failure: the study mode then stays at its
// default and the result is still 0.
int default_screen_placement(const widget_study_ref& study, wizard_screen_placement& out) {
    out = wizard_screen_placement();
    widget_screen_ref screen;
    if (!study || get_widget_screen_parent(study, screen) != 0) return -1;
    out.screen_number = screen->get_screen_number();
    if (image_controller_class* controller = the_image_controller()) out.study_mode = controller->get_study_mode();
    return 0;
}

// Screens are the children of the hierarchy and studies the children of a screen. Studies are
// appended, so whatever the list held before stays in it.
int default_gather_all_widget_studies(widget_list& out) {
    image_controller_class* controller = the_image_controller();
    if (!controller || !controller->get_widget_hierarchy()) return -1;
    for (const widget_base_ref& screen : controller->get_widget_hierarchy()->get_children())
        for (const widget_base_ref& study : screen->get_children()) out.push_back(study);
    return 0;
}

// A null study means the series of all studies. That list comes through the hook table and not
// from the default function directly, so a replaced gatherer is used here as well.
int default_gather_widget_series_in_study(const widget_study_ref& study, widget_list& out, int32_t linked_only) {
    widget_list studies;
    if (study)
        studies.push_back(study);
    else if (get_wizard_display_hooks().gather_all_widget_studies(studies) != 0)
        return -1;
    for (const widget_base_ref& s : studies)
        for (const widget_base_ref& series : s->get_children()) {
            auto* typed = dynamic_cast<widget_series_class*>(series.get());
            // A linked series is one whose marker is exactly 1. With the default marker hook,
            // which answers 0, a linked_only request succeeds and adds nothing.
            if (typed && (!linked_only || get_wizard_display_hooks().get_link_marker(typed) == 1))
                out.push_back(series);
        }
    return 0;
}

// A widget is identified by screen and format together, so the screen's current format has to be
// found first.
int default_get_screen_widget(int32_t screen, widget_screen_ref& out) {
    image_controller_class* controller = the_image_controller();
    int32_t format = 0;
    if (!controller || controller->get_current_screen_format(screen, format) != 0) return -1;
    return controller->get_screen_widget_by_val(out, screen, format);
}

// An extended format number is one counter of the process: it names one
// live extended screen widget.
int default_get_extended_screen_widget(int32_t identity, widget_screen_ref& out) {
    image_controller_class* controller = the_image_controller();
    // Numbers below the extended range are refused, because an ordinary format number could
    // otherwise match a screen in the loop.
    if (!controller || !controller->get_widget_hierarchy() || identity < WIDGET_EXTENDED_FORMAT_FIRST) return -1;
    for (const widget_base_ref& child : controller->get_widget_hierarchy()->get_children()) {
        auto* screen = dynamic_cast<widget_screen_class*>(child.get());
        if (screen && screen->get_screen_format() == identity) {
            out = screen;
            return 0;
        }
    }
    return -1;
}

// Returns the failure code itself, so a hook can use it as the other branch of its conditional
// expression.
int no_redisplay(const char* name) {
    norva_log_error() << name << ": no screen format engine" << norva_log_eol;
    return -1;
}

// A state set while a wizard is recorded becomes a step of the action
// registered for it: "set_state", or "set_state_screen" with the screen
// counted from 1. Until a tool registers them nothing is recorded.
int record_state_step(int32_t key, int32_t screen, int32_t value) {
    wizard_master_base_class* master = the_wizard_master();
    // Not recording counts as success: the caller's state change goes ahead and gets 0, as it also
    // does below when the action is unregistered or no step can be created.
    if (!master || master->recording_flag != 1) return 0;
    const int32_t index = master->find_registered_action(screen < 0 ? "set_state" : "set_state_screen");
    wizard_change_ref step;
    if (index < 0 || master->create_change(index, step) != 0 || !step) return 0;
    // Key and value take the same two slots in both actions, and the screen comes last. Screen 0
    // is thus stored as 1 in the third slot, while screen -1 selects "set_state" and leaves that
    // slot unwritten.
    step->parameters[0].set_integer(key);
    step->parameters[1].set_integer(value);
    if (screen >= 0) step->parameters[2].set_integer(screen + 1);
    return master->record_action(step, 0);
}

// Runs while the static table is being initialised, so it must not call get_wizard_display_hooks
// itself; the functions it stores may, since they run later. Entries that just return -1 tell the
// caller that the answer is not available.
wizard_display_hooks default_hooks() {
    wizard_display_hooks h;
    h.get_associated_image = [](const widget_image_ref&, image_tree_ref&) { return -1; };
    h.get_screen_placement = default_screen_placement;
    h.get_link_marker = [](const widget_series_ref&) { return 0; };
    h.gather_non_overflow_widget_series = [](const widget_image_ref&, widget_series_ref&) { return -1; };
    h.gather_all_widget_studies = default_gather_all_widget_studies;
    h.gather_widget_series_in_study = default_gather_widget_series_in_study;
    h.get_currently_selected_study = [](int32_t, widget_study_ref&) { return -1; };
    h.get_number_of_monitors = [] { return get_display_station().screen_count(); };
    h.get_screen_widget = default_get_screen_widget;
    h.get_extended_screen_widget = default_get_extended_screen_widget;
    h.get_widget_study = [](int32_t screen, int32_t format, int32_t number, widget_study_ref& out) {
        image_controller_class* c = the_image_controller();
        return c && c->get_widget_hierarchy() ? c->get_widget_hierarchy()->get_widget_study(screen, format, number, out)
                                              : -1;
    };
    h.get_image_hierarchy = [](base_tree_ref& out) {
        image_controller_class* c = the_image_controller();
        if (!c || !c->get_image_hierarchy()) return -1;
        out = c->get_image_hierarchy();
        return 0;
    };
    h.get_current_patient = [](patient_tree_ref&) { return -1; };
    h.refresh_all_screens = [] {
        screen_format_engine_controller_class* e = the_screen_format_engine();
        return e ? e->refresh_all_screens() : no_redisplay("SFEC::refresh_all_screens");
    };
    h.automate_redisplay_of_all_studies = [] {
        screen_format_engine_controller_class* e = the_screen_format_engine();
        return e ? e->automate_redisplay_of_all_studies() : no_redisplay("SFEC::automate_redisplay_of_all_studies");
    };
    h.automate_redisplay_of_current_patient = [] {
        screen_format_engine_controller_class* e = the_screen_format_engine();
        return e ? e->automate_redisplay_of_current_patient()
                 : no_redisplay("SFEC::automate_redisplay_of_current_patient");
    };
    h.redisplay_widget_study = [](const widget_study_ref& study, int32_t flags) {
        screen_format_engine_controller_class* e = the_screen_format_engine();
        return e ? e->redisplay_widget_study(study, flags) : no_redisplay("SFEC::redisplay_widget_study");
    };
    // The engine's order of the patient's studies, else the patient's own.
    h.get_patient_study_by_position = [](const patient_tree_ref& patient, int32_t position, study_tree_ref& out) {
        if (!patient) return -1;
        screen_format_engine_controller_class* e = the_screen_format_engine();
        patient_view_ref view;
        // The view is used just for a position inside its list. With three children, positions 0
        // to 2 are tried here, while 3 or -1 goes on to the patient's own order.
        if (e && e->find_patient_view(*patient, view) == 0 && view && position >= 0 &&
            position < static_cast<int32_t>(view->get_children().size()) && view->get_children()[position]) {
            // A child whose model is not a study also falls through to the patient's order.
            auto* study = dynamic_cast<study_tree_class*>(view->get_children()[position]->get_model().get());
            if (study) {
                out = study;
                return 0;
            }
        }
        return patient->get_study_by_position(out, position);
    };
    h.gather_extended_widget_studies = [](widget_list& out) {
        image_controller_class* c = the_image_controller();
        return c && c->get_widget_hierarchy() ? c->get_widget_hierarchy()->gather_all_extended_widget_studies(out) : -1;
    };
    h.send_key_event = [](int32_t vk, int32_t up) {
        // Key codes are cut to one byte, so 293 would be sent as 37.
        const auto code = static_cast<port::win::BYTE>(vk);
        const auto scan = static_cast<port::win::BYTE>(port::win::MapVirtualKey(code, port::win::MAPVK_VK_TO_VSC));
        // One call sends one half of a keystroke: zero for up presses the key and nonzero releases
        // it. A full stroke takes two calls, and both carry the extended flag.
        port::win::DWORD flags = port::win::KEYEVENTF_EXTENDEDKEY;
        if (up) flags |= port::win::KEYEVENTF_KEYUP;
        port::win::keybd_event(code, scan, flags, 0);
    };
    h.check_mode_access_for_study = default_check_mode_access_for_study;
    h.get_app_window = [] { return int64_t{0}; };
    h.get_image_display_widget = [](const widget_image_ref&) { return -1; };
    h.write_image_canvas_to_bmp_file = [](const widget_image_ref&, const norva_wide_string_class&) { return -1; };
    return h;
}

}  // namespace

// Overwrites entries of the live table and leaves the others, such as the redisplay and key
// functions, as they were. A later reset_wizard_display_hooks removes these entries again, so this
// must then be called once more.
void use_controller_display_hooks() {
    wizard_display_hooks& h = get_wizard_display_hooks();
    h.get_associated_image = [](const widget_image_ref& cell, image_tree_ref& out) {
        return cell ? cell->get_associated_image(out) : -1;
    };
    h.get_screen_placement = [](const widget_study_ref& study, wizard_screen_placement& out) {
        // A study without a layout gets the default placement, which leaves overflow at its
        // initial value; the layout is what supplies a real one.
        if (!study || !study->get_screen_layout()) return default_screen_placement(study, out);
        const screen_layout_ref& layout = study->get_screen_layout();
        out.screen_number = layout->screen;
        out.overflow = layout->overflow;
        out.study_mode = layout->study_mode;
        return 0;
    };
    // The selected state of a series serves as its link marker, and a null series counts as
    // unlinked.
    h.get_link_marker = [](const widget_series_ref& series) { return series ? series->get_selected() : 0; };
    h.get_image_display_widget = [](const widget_image_ref& cell) {
        // The canvas reference is dropped on return, so the caller learns just the status of the
        // lookup.
        norva_ref_ptr<NTnorvaImageCanvas> canvas;
        return cell ? cell->get_image_display_widget(canvas) : -1;
    };
    h.gather_non_overflow_widget_series = [](const widget_image_ref& cell, widget_series_ref& out) {
        image_controller_class* c = the_image_controller();
        return c ? c->gather_non_overflow_widget_series(cell, out) : -1;
    };
    h.gather_all_widget_studies = [](widget_list& out) {
        image_controller_class* c = the_image_controller();
        return c ? c->gather_all_widget_studies(out, 1, 1) : -1;
    };
    h.gather_widget_series_in_study = [](const widget_study_ref& study, widget_list& out, int32_t linked_only) {
        image_controller_class* c = the_image_controller();
        if (!c) return -1;
        // Keeps the rule of the default version that a null study asks for the series of all
        // studies.
        return study ? c->gather_widget_series_in_study(study, out, linked_only, 1)
                     : c->gather_widget_series_for_all_studies(out, linked_only, 1);
    };
    h.get_currently_selected_study = [](int32_t screen, widget_study_ref& out) {
        image_controller_class* c = the_image_controller();
        return c ? c->get_currently_selected_study(screen, out) : -1;
    };
    h.get_current_patient = [](patient_tree_ref& out) {
        image_controller_class* c = the_image_controller();
        return c ? c->get_current_patient(out) : -1;
    };
}

// Without a wizard master these hooks return 0 and not -1, so viewing or setting up a study goes
// on normally when no wizards are present. They live in the controller's and engine's own tables,
// which reset_wizard_display_hooks does not touch.
void use_wizard_master_hooks() {
    controller_hooks& c = get_controller_hooks();
    c.trigger_patient_viewed_automation = [] {
        wizard_master_base_class* master = the_wizard_master();
        return master ? master->trigger_patient_viewed_automation() : 0;
    };
    c.trigger_study_viewed_automation = [] {
        wizard_master_base_class* master = the_wizard_master();
        return master ? master->trigger_study_viewed_automation() : 0;
    };
    c.record_state_step = record_state_step;
    get_engine_study_hooks().trigger_study_setup_automation = [](const study_tree_ref& study) {
        wizard_master_base_class* master = the_wizard_master();
        return master ? master->trigger_study_setup_automation(study) : 0;
    };
}

// Callers receive a reference to the one shared table, so an assignment through it takes effect
// for all users at once.
wizard_display_hooks& get_wizard_display_hooks() {
    static wizard_display_hooks hooks = default_hooks();
    return hooks;
}

// Assigns into the existing table, so references obtained earlier remain valid and see the
// defaults.
void reset_wizard_display_hooks() { get_wizard_display_hooks() = default_hooks(); }

int get_selected_study_tree_for_screen(int32_t screen, study_tree_ref& out) {
    widget_study_ref study;
    // A hook that reports success but leaves the study null is treated as a failure, which
    // protects the call below. With the default hook this returns -1 for any screen.
    if (get_wizard_display_hooks().get_currently_selected_study(screen, study) != 0 || !study) return -1;
    return study->get_associated_study(out);
}
