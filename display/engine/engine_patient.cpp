// The road from a new current patient to filled screens, the redisplay of
// the patient shown, and the choice of an undictated study.
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/display_station.h"
#include "shell/seam/user_profile.h"

#include "archive/qdz_attribute.h"
#include "base/norva_elapsed.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"

namespace {
const char k_no_view[] = ": couldn' get the view for the current patient ";
const char k_not_hung[] = ": couldn't hang the studies in study slots ";

// Looks at the first character alone, so any status beginning with N counts. A study without a
// status counts as not undictated.
bool undictated(study_tree_class& study) {
    const char* status = study.get_string_attribute(qdz_well_known::study.status);
    return status && status[0] == 'N';
}

// A missing profile counts as an active worklist, so the choice of an undictated study works
// without one.
bool worklist_on() {
    const user_profile_class* profile = current_user_profile().get();
    return !profile || profile->worklist_active_flag;
}

void send_pair(uint32_t message) {
    if (message_router_class* router = get_message_router()) {
        shell_word w[2] = {0, 0};
        router->send_message(message, w, 2);
    }
}

// The modality of a study's first series and the study's body part.
bool study_key(study_tree_class* study, norva_string_class& modality, norva_string_class& body_part) {
    series_tree_ref first;
    // A study without a first series yields no key, and both output strings stay as they were.
    if (!study || study->get_first_series(first) != 0 || !first) return false;
    // Null attributes become empty strings, so a string is not built from a null pointer.
    modality = first->get_series_modality() ? first->get_series_modality() : "";
    body_part = study->get_study_body_part() ? study->get_study_body_part() : "";
    return true;
}
}  // namespace

// Callers compare the result with "L" or "R". With no profile the order is "L"; when reading it
// fails the string is empty and matches neither, so the first undictated study is chosen and the
// start isn't moved back on account of "R".
norva_string_class screen_format_engine_controller_class::study_order(const char* name) {
    norva_string_class order;
    const user_profile_class* profile = current_user_profile().get();
    if (!profile) return norva_string_class("L");
    if (profile->get_study_order(order) == -1) {
        norva_log_error() << name << ": could not get study order" << norva_log_eol;
        return norva_string_class();
    }
    return order;
}

// Creates the patient's view if needed, refreshes studies whose loading was put off, picks the
// starting study and then brings the view up to date. Both the new-patient path and the redisplay
// path come through here; they differ in choose_start.
void screen_format_engine_controller_class::build_view_for_patient(const patient_tree_ref& patient,
                                                                   int32_t choose_start) {
    static const char name[] = "SFEC::build_view_for_patient";
    if (!patient) return;
    const norva_string_class key = engine_patient_key(*patient);
    auto it = patient_views.find(key);
    if (it == patient_views.end()) {
        patient_views[key] = new patient_view_controller_class(patient);
        it = patient_views.find(key);
        if (it == patient_views.end()) return;
        // A failed read of the pins is logged and the view is still used.
        if (pins() && pins()->read_pin_information_for_patient(patient) == -1)
            norva_log_error() << name << ":couldn't read pin information for this patient " << norva_log_eol;
        // A view just created has no start yet, so one is chosen even when a redisplay passed 0.
        choose_start = 1;
    } else if (it->second->get_model().get() != patient.get()) {
        norva_log_error() << name << ": problems patients objects are NOT the same!! " << norva_log_eol;
    }
    const patient_view_ref view = it->second;
    const norva_string_class order = study_order(name);
    const bool choose = choose_start == 1 && worklist_on();
    bool chosen = false, refreshed = false;
    engine_study_hooks& hooks = get_engine_study_hooks();
    image_controller_class* c = controller();
    for (int32_t i = 0; i < patient->get_number_of_children(); ++i) {
        auto* study = dynamic_cast<study_tree_class*>(patient->child_at(i));
        if (!study) continue;
        // The study is loaded from the database now, before the view is rebuilt below, so that the
        // rebuild can take in what was added.
        if (study->delayed_refresh && c) {
            norva_timer timer = {};
            norva_timer_start(&timer);
            const long ref = study->get_study_ref();
            if (c->add_to_image_hierarchy("WL_STUDY_INFO", static_cast<int32_t>(ref), 1) == -1)
                norva_log_info() << name << ": could not add study_ref " << ref
                                 << " to image hierarchy may screw up display of patient" << norva_log_eol;
            norva_timer_stop(&timer);
            timing_stream() << name << ":(add_to_image_hierarchy - delayed study refresh from db): TIME "
                            << norva_timer_elapsed_ms(&timer) << norva_log_eol;
            // Cleared even when loading failed, so later redisplays don't repeat the attempt.
            study->delayed_refresh = 0;
            refreshed = true;
        }
        // With "L" each undictated study overwrites the choice, so the last one wins; otherwise
        // the first is kept. With undictated studies at 1 and 3, "L" starts at 3 and any other
        // order at 1. If there are none, current_position stays as it was.
        if (choose && undictated(*study) && (order == "L" || !chosen)) {
            view->current_position = i;
            chosen = true;
        }
        // The insert succeeds once per study reference, so the hook runs a single time for a study
        // however often the view is built. The hook is tested first, so studies aren't marked as
        // set up while no hook is installed.
        if (hooks.trigger_study_setup_automation && studies_set_up_.insert(study->get_study_ref()).second)
            hooks.trigger_study_setup_automation(study_tree_ref(study));
    }
    // A refresh may have changed a study beneath the view, so the rebuild isn't left to the view's
    // own check.
    if (refreshed)
        view->force_rebuild();
    else
        view->rebuild_view_if_needed();
}

// Derives the study mode and the series modes from the modality and body part of the study at
// position 0, not from the one at current_position. Fails if that study has no series.
int screen_format_engine_controller_class::setup_view_modes_for_current_patient(const patient_view_ref& view) {
    static const char name[] = "image_controller_class::setup_view_modes_for_current_patient";
    image_controller_class* c = controller();
    const user_modality_class* user = get_controller_companions().user_modality.get();
    if (!c || !view || !user) return -1;
    norva_string_class modality, body_part;
    if (!study_key(study_at(*view, 0).get(), modality, body_part)) return -1;
    int32_t mode = 0;
    if (user->study_startup_mode(modality, body_part, mode) == -1) {
        norva_log_error() << name << ": could not get study startup mode" << norva_log_eol;
        return -1;
    }
    const int32_t screens = screen_count();
    // The mode is reduced to what the screens can show. All-screens mode on two screens becomes
    // two-screens mode; on a single screen it passes through both lines and ends as one-screen
    // mode.
    if (screens < 3 && mode == STUDY_MODE_ALL_SCREENS) mode = STUDY_MODE_TWO_SCREENS;
    if (screens < 2) mode = STUDY_MODE_ONE_SCREEN;
    screen_format_record_ref format;
    int32_t used = 0;
    if (user->get_format_from_modality(modality, body_part, 0, 0, format, used) == -1 || !format) {
        norva_log_error() << name << ": could not get format parameters" << norva_log_eol;
        return -1;
    }
    const screen_format_class* formats = get_controller_companions().screen_formats.get();
    // This has the last word on the mode: a first format that holds several studies forces
    // one-screen mode whatever the profile asked for. It must precede store_study_mode, which
    // hands the final value to the controller.
    if (formats && formats->is_multiple_study_format(format->format_index) == 1) mode = STUDY_MODE_ONE_SCREEN;
    c->store_study_mode(mode);
    if (c->set_study_mode_widget(mode) != 0) {
        norva_log_error() << name << ": could not set study mode state" << norva_log_eol;
        return -1;
    }
    // The map is keyed by screen and slot, so entries from the earlier arrangement would otherwise
    // be found under the same keys.
    positional_info.clear();
    int32_t series_mode = 0, second_mode = 0;
    if (user->series_startup_mode(modality, body_part, series_mode) == -1) return -1;
    // The first study's series mode is the fallback. It is replaced when two-screens mode has more
    // than two screens and the second study has a key and a startup mode of its own.
    second_mode = series_mode;
    norva_string_class second_modality, second_body_part;
    if (mode == STUDY_MODE_TWO_SCREENS && screens > 2 &&
        study_key(study_at(*view, 1).get(), second_modality, second_body_part) &&
        user->series_startup_mode(second_modality, second_body_part, second_mode) == -1)
        second_mode = series_mode;
    for (int32_t s = 0; s < screens; ++s) {
        // In two-screens mode with 4 screens, screens 0 and 1 take the first study's series mode,
        // and 2 and 3 the second's.
        const int32_t m = mode == STUDY_MODE_TWO_SCREENS && s >= 2 ? second_mode : series_mode;
        c->store_series_mode(s, m);
        if (c->set_series_mode_widget(s, m) == -1) {
            norva_log_error() << name << ": could not set series mode state" << norva_log_eol;
            return -1;
        }
        c->set_current_screen_format(s, 0);
    }
    return 0;
}

// Clears what belongs to the previous patient before a new view is built. The patient is fetched
// first, so a failure there leaves the old state untouched. On success patient holds the current
// patient for the caller.
int screen_format_engine_controller_class::start_new_patient(const char* name, patient_tree_ref& patient) {
    image_controller_class* c = controller();
    if (!c || c->get_current_patient(patient) == -1 || !patient) return -1;
    c->clear_for_new_patient();
    const engine_study_hooks& hooks = get_engine_study_hooks();
    // An unset hook is skipped, and of the hook's results -1 alone stops the setup.
    if (hooks.check_patient_for_completeness && hooks.check_patient_for_completeness() == -1) {
        norva_log_error() << name << ": could not check patient for completeness" << norva_log_eol;
        return -1;
    }
    c->get_image_server().clear_caches();
    // Runs over ENGINE_SCREENS rather than the screens in use, so no entry keeps an old value if
    // the number of screens changes later.
    for (int32_t s = 0; s < ENGINE_SCREENS; ++s) screen_modalities[s] = screen_body_parts[s] = "";
    return 0;
}

// Full sequence for a redisplay. The new-patient path calls the two halves separately, because it
// may hang the studies a second time before anything is drawn.
int screen_format_engine_controller_class::hang_and_display(const char* name, const patient_view_ref& view,
                                                            int32_t use_current_index) {
    if (hang_studies_in_study_slots(view, use_current_index) == -1) {
        norva_log_error() << name << k_not_hung << norva_log_eol;
        return -1;
    }
    return series_and_display(name, view);
}

// Expects the studies to be hung already. Series positions come next and drawing last; a failure
// in one step prevents the next.
int screen_format_engine_controller_class::series_and_display(const char* name, const patient_view_ref& view) {
    if (initialize_series_position_information(*view) == -1) {
        norva_log_error() << name << k_not_hung << norva_log_eol;
        return -1;
    }
    if (display_all_studies() == -1) {
        norva_log_error() << name << ":couldn't display all the studies" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The order matters here: old state is cleared, the view is built, the modes are set, and then the
// start is adjusted, because that adjustment depends on the study mode. Hanging and display
// follow, and the undictated study is selected last.
int screen_format_engine_controller_class::setup_and_display_new_patient() {
    static const char name[] = "SFEC::setup_and_display_new_patient";
    patient_tree_ref patient;
    image_controller_class* c = controller();
    if (!c || c->get_current_patient(patient) == -1 || !patient) return -1;
    // A result of 1 means the bookmark has taken care of the display, so none of the normal setup
    // runs and the state isn't cleared here.
    if (bookmark && display_bookmark_for_patient(patient) == 1) return 0;
    if (start_new_patient(name, patient) != 0) return -1;
    norva_timer timer = {};
    norva_timer_start(&timer);
    build_view_for_patient(patient, 1);
    norva_timer_stop(&timer);
    timing_stream() << name << ":(build_view_for_patient): TIME " << norva_timer_elapsed_ms(&timer) << norva_log_eol;
    // Restarted so that the second time covers modes, hanging and display without the building of
    // the view.
    norva_timer_start(&timer);
    patient_view_ref view;
    if (get_current_patient_view(view) != 0) {
        norva_log_error() << name << k_no_view << norva_log_eol;
        return -1;
    }
    setup_view_modes_for_current_patient(view);
    const norva_string_class order = study_order(name);
    const int32_t studies = static_cast<int32_t>(view->get_children().size());
    const int32_t screens = screen_count();
    // The start moves back so that the last screens are used too.
    if (c->get_study_mode() == STUDY_MODE_ONE_SCREEN &&
        (order == "R" || (studies > 1 && view->current_position > 0 && view->current_position == studies - 1)) &&
        screens > 1) {
        // With 5 studies and the start at 4, two screens start at 3 and so cover 3 and 4; four
        // screens start at 1 and cover 1 to 4.
        if (screens == 2) view->current_position -= 1;
        if (screens == 4) view->current_position -= 3;
        // With few studies the step can pass the beginning: start 1 on four screens gives -2,
        // which becomes 0.
        if (view->current_position < 0) view->current_position = 0;
    }
    view->clear_pinned_marks();
    if (hang_studies_in_study_slots(view, 0) == -1) {
        norva_log_error() << name << k_not_hung << norva_log_eol;
        return -1;
    }
    if (is_multiple_study_format_on_any_screen() == 1) {
        // Adds up the study slots of all screens that have a format. The start moves back if the
        // slots from it onward outnumber the studies left.
        int32_t slots = 0;
        for (int32_t s = 0; s < screens; ++s)
            if (screen_formats[s]) slots += screen_formats[s]->study_slots;
        // The last page full: the start moves back as far as the slots go.
        if (slots - studies + view->current_position > 0 && view->current_position != 0) {
            // With 4 slots, 6 studies and start 4, two slots would stay empty, so the start
            // becomes 2 and studies 2 to 5 fill the page. With 3 studies the start becomes 0.
            view->current_position = studies - slots > 0 ? studies - slots : 0;
            // The first hanging was made for the old start, so it has to be repeated before the
            // series positions are set up.
            if (hang_studies_in_study_slots(view, 0) == -1) {
                norva_log_error() << name << k_not_hung << norva_log_eol;
                return -1;
            }
        }
    }
    if (series_and_display(name, view) != 0) return -1;
    norva_timer_stop(&timer);
    timing_stream() << name << ":(display_all_studies): TIME " << norva_timer_elapsed_ms(&timer) << norva_log_eol;
    auto_select_undictated_exam();
    return 0;
}

// Redraws the patient already shown, without clearing caches or resetting the view modes as the
// new-patient path does. A nonzero quiet leaves out the format change messages, for callers that
// send their own pair around the call.
int screen_format_engine_controller_class::setup_and_redisplay_current_patient(int32_t use_current_index,
                                                                               int32_t quiet) {
    static const char name[] = "SFEC::setup_and_redisplay_current_patient";
    norva_timer timer = {};
    norva_timer_start(&timer);
    if (!quiet) send_pair(format_change_start_message);
    patient_tree_ref patient;
    image_controller_class* c = controller();
    if (!c || c->get_current_patient(patient) == -1 || !patient) {
        norva_log_error() << name << ":couldn't get current patient !" << norva_log_eol;
        return -1;
    }
    // Passing 0 keeps the start a caller has just set, as paging does, unless the view has to be
    // created first.
    build_view_for_patient(patient, 0);
    patient_view_ref view;
    if (get_current_patient_view(view) != 0) {
        norva_log_error() << name << k_no_view << norva_log_eol;
        return -1;
    }
    view->clear_pinned_marks();
    if (hang_and_display(name, view, use_current_index) != 0) return -1;
    if (!quiet) send_pair(format_change_end_message);
    norva_timer_stop(&timer);
    timing_stream() << name << ":(SETUP_AND_REDISPLAY_CURRENT_PATIENT): TIME " << norva_timer_elapsed_ms(&timer)
                    << norva_log_eol;
    return 0;
}

// Applies when some screen has a multiple-study format and the worklist is active. Each screen is
// searched on its own, so several screens can each get a selected study.
void screen_format_engine_controller_class::auto_select_undictated_exam() {
    static const char name[] = "screen_format_engine_controller_class::auto_select_undictated_exam()";
    image_controller_class* c = controller();
    if (!c || is_multiple_study_format_on_any_screen() != 1 || !worklist_on()) return;
    for (int32_t screen = 0; screen < screen_count(); ++screen) {
        if (!screen_formats[screen]) continue;
        int32_t chosen = -1;
        for (int32_t slot = 0; slot < screen_formats[screen]->study_slots; ++slot) {
            study_tree_ref study;
            // Slots without a study are passed over and don't end the search.
            if (get_study(screen, slot, study) != 0 || !study) continue;
            const norva_string_class order = study_order(name);
            // Same rule as for the start in build_view_for_patient, but over slots: with
            // undictated studies in slots 1 and 2, "L" picks 2 and any other order picks 1.
            if (undictated(*study) && (order == "L" || chosen < 0)) chosen = slot;
        }
        if (chosen > 0) c->set_currently_selected_study(screen, chosen);
    }
}
