// A study that arrives while the display is up: it joins its patient's
// view, and when that patient is on the screens it is shown at once, shown
// where there is room, or remembered while every screen keeps its study.
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/display_station.h"

#include "base/norva_elapsed.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"
#include "study/topnode_tree.h"

namespace {
const char k_name[] = "SFEC::add_new_study";
const char k_not_placed[] = ": couldnt' initialize study positional info...continuing ";
const char k_not_redisplayed[] = ": setup and redisplay with 4 monitors failed ";

void send_handling(uint32_t message) {
    if (message_router_class* router = get_message_router()) {
        shell_word w[2] = {0, 1};
        router->send_message(message, w, 2);
    }
}

// The study's position in the view; -1 when no study view holds it.
int32_t position_in(patient_view_controller_class& view, const study_tree_ref& study) {
    int32_t position = -1;
    if (!study || view.find_study_position(study, position) != 0) return -1;
    return position;
}
}  // namespace

// Runs the set-up hook, brings the patient's view up to date, and shows the study only if its
// patient is the current one. signal_name chooses between filling free room and showing at once;
// with another name a new study joins the view without a redisplay. Returns -1 without a
// controller, a study or a patient, otherwise what the showing gave.
int screen_format_engine_controller_class::add_new_study(const study_tree_ref& study,
                                                         const norva_string_class& signal_name) {
    image_controller_class* c = controller();
    if (!c || !study) {
        norva_log_error() << k_name << ": no study to add" << norva_log_eol;
        return -1;
    }
    engine_study_hooks& hooks = get_engine_study_hooks();
    // insert reports true only for a reference not yet in the set, so the automation starts once
    // per study however often it arrives. The hook is tested first: without one the study is not
    // recorded, and a hook set later still gets it at its next arrival.
    if (hooks.trigger_study_setup_automation && studies_set_up_.insert(study->get_study_ref()).second)
        hooks.trigger_study_setup_automation(study);
    norva_timer timer = {};
    norva_timer_start(&timer);
    patient_tree_ref current;
    if (c->get_current_patient(current) != 0 || !current)
        norva_log_debug() << k_name << ":current patient is null, but study is being added...ok?" << norva_log_eol;
    // The cast gives null both for a study without a parent and for one under something other than
    // a patient.
    const patient_tree_ref patient(dynamic_cast<patient_tree_class*>(study->parent()));
    if (!patient) {
        norva_log_error() << k_name << ":new patient is null, but new study is being added...ok?" << norva_log_eol;
        return -1;
    }
    patient_view_ref view;
    bool present = false;
    if (find_patient_view(*patient, view) != 0) {
        view = new patient_view_controller_class(patient);
        patient_views[engine_patient_key(*patient)] = view;
        view->rebuild_view_if_needed();
    } else {
        // This has to be asked before add_new_study, after which the study could be found even
        // when it is new.
        present = position_in(*view, study) >= 0;
        view->add_new_study(study);
    }
    auto* top = dynamic_cast<topnode_tree_class*>(c->get_image_hierarchy().get());
    int32_t position = -1;
    if (!top || top->get_patient_position(patient, position) != 0) position = -1;
    send_handling(format_change_start_message);
    if (message_router_class* router = get_message_router())
        router->send_message(study_view_rebuilt_message, nullptr, 0);
    int result = 0;
    // Position -1 means the patient was not found; the first test keeps it from matching a current
    // position that is negative too.
    if (position >= 0 && position == c->get_current_patient_position()) {
        // A study the view already held is redrawn whatever signal_name says; the name matters
        // only for a new one.
        if (present) {
            display_all_studies();
            norva_timer_stop(&timer);
            timing_stream() << k_name << ":(PATIENT REDISPLAYED - real time update of images): TIME "
                            << norva_timer_elapsed_ms(&timer) << norva_log_eol;
        } else if (signal_name == "WL_STUDY_INFO") {
            result = show_arrived_study_where_room(*view, study, timer);
        } else if (signal_name == "WL_STUDY_INFO_AND_DISPLAY") {
            result = show_arrived_study_now(*view, study, timer);
        }
    }
    // Once the opening message went, the closing one goes on every exit.
    send_handling(format_change_end_message);
    return result;
}

// What counts as room depends on the study mode. In the two-screen and all-screen modes the study
// on screen 0 sets the position; in one-screen mode several slots, full screens and free screens
// are handled in turn, and other modes do nothing. A screen 0 without a study that can be found in
// the view still returns 0; -1 means that a display step failed.
int screen_format_engine_controller_class::show_arrived_study_where_room(patient_view_controller_class& view,
                                                                         const study_tree_ref& study,
                                                                         norva_timer& timer) {
    // Not tested for null: add_new_study has checked it before calling.
    image_controller_class* c = controller();
    const int32_t screens = screen_count();
    const int32_t mode = c->get_study_mode();
    study_tree_ref selected[ENGINE_SCREENS];
    bool full = true;
    for (int32_t s = 0; s < screens; ++s)
        if (c->get_selected_study_tree_for_screen(s, selected[s]) != 0 || !selected[s]) {
            // Emptied so that the later tests of selected[s] see an empty screen even if the
            // failed call left something in it.
            selected[s].release();
            full = false;
        }
    if (mode == STUDY_MODE_TWO_SCREENS || mode == STUDY_MODE_ALL_SCREENS) {
        const int32_t first = position_in(view, selected[0]);
        if (first < 0) {
            norva_log_error() << k_name << ":problem getting the position of first displayed study .."
                              << norva_log_eol;
            return 0;
        }
        // If the shown study was at 0 and the arrival sorts ahead of it, first is 1:
        // current_position follows it, so that the view does not go over to the arrival.
        const bool changed = first != view.current_position;
        view.current_position = first;
        // With four screens an empty screen 2 counts as free room, so the display starts again
        // from position 0.
        if (mode == STUDY_MODE_TWO_SCREENS && screens == 4 && !selected[2]) {
            view.current_position = 0;
            if (setup_and_redisplay_current_patient(0, 0) == -1) {
                norva_log_error() << k_name << k_not_redisplayed << norva_log_eol;
                return -1;
            }
        } else if (changed && setup_and_redisplay_current_patient(1, 0) == -1) {
            norva_log_error() << k_name << ": setup and redisplay failed...position changed" << norva_log_eol;
            return -1;
        }
        return 0;
    }
    if (mode != STUDY_MODE_ONE_SCREEN) return 0;
    // Only screen 0's format is asked how many studies a screen takes.
    if (screen_formats[0] && screen_formats[0]->study_slots > 1) {
        if (setup_and_redisplay_current_patient(1, 0) == -1) {
            norva_log_error() << k_name << ": setup and redisplay failed ...detected multiple studies/screen"
                              << norva_log_eol;
            return -1;
        }
        auto_select_undictated_exam();
        return 0;
    }
    const patient_view_ref held(&view);
    if (full) {
        // Every screen keeps its study at that study's new position.
        for (int32_t s = 0; s < screens; ++s) {
            const int32_t p = position_in(view, selected[s]);
            if (p < 0) {
                norva_log_error() << k_name << ": couldn't find the study position for displayed study..very serious "
                                  << norva_log_eol;
                continue;
            }
            // With studies at 0 and 1 on two screens and an arrival that sorts first, the screens
            // move to positions 1 and 2. Each shows one study, so first and last are equal.
            if (p == view.first_position[s]) continue;
            positional_info[{s, 0}] = p;
            view.first_position[s] = view.last_position[s] = p;
        }
        if (series_and_display(k_name, held) != 0) return -1;
        norva_timer_stop(&timer);
        timing_stream() << k_name << ":(PATIENT REDISPLAYED - screen is full not showing new study): TIME "
                        << norva_timer_elapsed_ms(&timer) << norva_log_eol;
        return 0;
    }
    view.current_position = 0;
    norva_string_class order = study_order(k_name);
    if (order.empty()) order = "L";
    const int32_t first = position_in(view, selected[0]);
    const int32_t studies = static_cast<int32_t>(view.get_children().size());
    if (screens == 2 && studies == 2 && selected[0] && first == 1) {
        // The new study sorts first: the old one moves on in screen 0's format.
        int32_t format = 0;
        c->get_current_screen_format(0, format);
        c->set_current_screen_format(1, format);
        if (initialize_study_positional_information(1, 1, 1, held, selected[0], 1) != 0)
            norva_log_error() << k_name << k_not_placed << "(r-l 1st monitor) " << norva_log_eol;
        if (initialize_study_positional_information(0, 0, 0, held, study, 0) != 0)
            norva_log_error() << k_name << k_not_placed << "(r-l 2nd monitor) " << norva_log_eol;
    } else if (order == "L" && screens == 2 && studies == 2 && first == 0 &&
               initialize_study_positional_information(1, 1, 1, held, study, 0) != 0) {
        // The placing is done inside the condition, as its last term, so this branch is entered
        // only when it fails; on success there is nothing more to do here.
        norva_log_error() << k_name << k_not_placed << "(l-r last monitor) " << norva_log_eol;
    }
    if (setup_and_redisplay_current_patient(screens == 4 ? 0 : 1, 0) == -1) {
        norva_log_error() << k_name << k_not_redisplayed << norva_log_eol;
        return -1;
    }
    return 0;
}

int screen_format_engine_controller_class::show_arrived_study_now(patient_view_controller_class& view,
                                                                  const study_tree_ref& study, norva_timer& timer) {
    image_controller_class* c = controller();
    const int32_t screens = screen_count();
    const int32_t mode = c->get_study_mode();
    const int32_t studies = static_cast<int32_t>(view.get_children().size());
    const int32_t arrived = position_in(view, study);
    // Stays -1 when no single starting position will do: in one-screen mode with several screens
    // and a number of studies other than two. The screens are then filled one by one below.
    int32_t start = -1;
    if (mode == STUDY_MODE_TWO_SCREENS || mode == STUDY_MODE_ALL_SCREENS) {
        if (arrived < 0) {
            norva_log_error() << k_name << ":problem getting the position of new study ...very serious"
                              << norva_log_eol;
            return -1;
        }
        start = arrived;
    } else if (mode != STUDY_MODE_ONE_SCREEN) {
        return 0;
    } else if (studies == 2 && screens > 1) {
        // Two studies fit on two or more screens, so starting from 0 brings in the arrival
        // wherever it sorted.
        start = 0;
    } else if (screens == 1) {
        start = arrived >= 0 ? arrived : 0;
    }
    if (start >= 0) {
        view.current_position = start;
        if (setup_and_redisplay_current_patient(0, 0) == -1) {
            norva_log_error() << k_name << k_not_redisplayed << norva_log_eol;
            return -1;
        }
        return 0;
    }
    norva_string_class order = study_order(k_name);
    if (order.empty()) order = "L";
    const patient_view_ref held(&view);
    // With three studies on two screens, order L gives the arrival to screen 1 and screen 0 keeps
    // its study, looked up again because the arrival may have shifted its position; order R gives
    // it to screen 0 and screen 1 keeps its own. An empty screen that is not the receiving one is
    // left alone.
    for (int32_t s = 0; s < screens; ++s) {
        study_tree_ref selected;
        if (c->get_selected_study_tree_for_screen(s, selected) != 0) selected.release();
        // The screen that takes the new study looks its format up for the
        // study selected there, or for the new study on an empty screen.
        const study_tree_ref for_format = selected ? selected : study;
        int placed = 0;
        if (order == "L" && s == screens - 1) {
            placed = initialize_study_positional_information(s, s, arrived, held, for_format, 0);
        } else if (order == "R" && s == 0) {
            view.current_position = arrived;
            placed = initialize_study_positional_information(0, 0, arrived, held, for_format, 0);
        } else if (selected) {
            placed = initialize_study_positional_information(s, s, position_in(view, selected), held, selected, 1);
        }
        // A failure is logged and the loop goes on, so the other screens still get their studies.
        if (placed != 0)
            norva_log_error() << k_name << k_not_placed << "(Left to right last monitor) " << norva_log_eol;
    }
    if (series_and_display(k_name, held) != 0) return -1;
    norva_timer_stop(&timer);
    timing_stream() << k_name << ":(PATIENT REDISPLAYED - screen is full not showing new study): TIME "
                    << norva_timer_elapsed_ms(&timer) << norva_log_eol;
    return 0;
}
