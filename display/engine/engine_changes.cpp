// What the engine does once the controller has stored a new screen format,
// study mode or series mode, and a chosen study shown in a chosen slot.
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"

namespace {
// Turns a change of format or mode, or a study chosen for a slot, into new positions and a
// redisplay. The handlers fetch the current patient view first, then branch on the controller's
// study mode, which decides whether one screen, a pair or all screens are placed again. Study
// positions are set before series positions, and both before anything is drawn, because drawing
// reads what they left in positional_info and screen_formats. The last argument of the placement
// calls is 1 to keep the format already set and 0 to let the placement choose one.
const char k_no_view[] = ": couldn' get the view for the current patient ";
const char k_not_hung[] = ": couldn't hang the studies in study slots ";
}  // namespace

// Places one study over the screens that the record of the given screen spans. With four screens
// in pairs, screen 3 gives 2 and 3; a screen without a record stands alone. Both ends are laid out
// before either is drawn. When first and last are the same screen, the series and display steps
// simply run on it twice.
int screen_format_engine_controller_class::show_pair_from(int32_t screen, int32_t position,
                                                          const patient_view_ref& view, const study_tree_ref& study,
                                                          int32_t use_current_index) {
    int32_t first = screen, last = screen;
    if (screen_formats[screen]) record_range(*screen_formats[screen], first, last);
    initialize_study_positional_information(first, last, position, view, study, use_current_index);
    initialize_series_position_information_for_screen(first, *view);
    initialize_series_position_information_for_screen(last, *view);
    lay_out_screens("SFEC::show_pair_from", first, last);
    display_all_studies_on_screen(first);
    return display_all_studies_on_screen(last);
}

// Keeps in sight what the user was looking at: the first study on the screen is the one to place
// again, and the patient view's current position stands in when the screen has none.
int screen_format_engine_controller_class::screen_format_changed(int32_t screen) {
    int32_t position = 0;
    if (get_first_study_position_on_screen(screen, position) != 0) {
        patient_view_ref view;
        if (get_current_patient_view(view) != 0) {
            norva_log_error() << "SFEC::screen_format_changed: couldn' get the view for the current patient "
                              << norva_log_eol;
            return -1;
        }
        position = view->current_position;
    }
    return screen_format_changed(screen, position);
}

// The study mode sets the reach of the change: one screen, its pair, or a fresh hanging of all
// screens from this position. The screen's studies are unpinned before they are placed again. An
// unknown mode returns 0 after that unpinning, with nothing redrawn.
int screen_format_engine_controller_class::screen_format_changed(int32_t screen, int32_t position) {
    static const char name[] = "SFEC::screen_format_changed";
    patient_view_ref view;
    image_controller_class* c = controller();
    if (!c || get_current_patient_view(view) != 0) {
        norva_log_error() << name << k_no_view << norva_log_eol;
        return -1;
    }
    if (screen < 0 || screen >= screen_count()) return -1;
    unpin_all_studies_on_screen(screen);
    study_tree_ref study = study_at(*view, position);
    // A position with no study behind it falls back to study 0 as the study handed to the
    // placement; the position itself is passed on unchanged.
    if (!study) study = study_at(*view, 0);
    switch (c->get_study_mode()) {
        case STUDY_MODE_ONE_SCREEN:
            initialize_study_positional_information(screen, screen, position, view, study, 1);
            initialize_series_position_information_for_screen(screen, *view);
            if (display_all_studies_on_screen(screen) != 0) {
                norva_log_error() << name << ":couldnt display study on screen " << screen << norva_log_eol;
                return -1;
            }
            auto_select_undictated_exam();
            return 0;
        case STUDY_MODE_TWO_SCREENS:
            return show_pair_from(screen, position, view, study, 1);
        case STUDY_MODE_ALL_SCREENS:
            view->current_position = position;
            return hang_and_display(name, view, 1);
        default:
            return 0;
    }
}

int screen_format_engine_controller_class::study_mode_changed() {
    static const char name[] = "SFEC::study_mode_changed";
    patient_view_ref view;
    image_controller_class* c = controller();
    if (!c || get_current_patient_view(view) != 0) {
        norva_log_error() << name << k_no_view << norva_log_eol;
        return -1;
    }
    const int32_t mode = c->get_study_mode();
    const int32_t screens = screen_count();
    const int32_t studies = static_cast<int32_t>(view->get_children().size());
    // The last study stays in sight when the screens now take fewer studies.
    if (screens > 1 && studies > 1 && view->current_position == studies - 1) {
        if (mode == STUDY_MODE_ONE_SCREEN)
            view->current_position = screens - 1 > view->current_position ? 0 : view->current_position - (screens - 1);
        else if (mode == STUDY_MODE_TWO_SCREENS && screens > 2)
            view->current_position -= 1;
    }
    view->clear_pinned_marks();
    if (mode == STUDY_MODE_ONE_SCREEN && screen_formats[0] && screen_formats[0]->study_slots <= 1) {
        // These are copies taken before the hanging, since the same members are compared again
        // after it. The hanging is called with 0, so the format index has to be remembered here as
        // well.
        const norva_string_class modality = screen_modalities[0], body_part = screen_body_parts[0];
        const int32_t format = screen_formats[0]->format_index;
        if (hang_studies_in_study_slots(view, 0) == -1) {
            norva_log_error() << name << k_not_hung << norva_log_eol;
            return -1;
        }
        // The same kind of study on screen 0 keeps the format the user had there.
        if (screen_modalities[0] == modality && screen_body_parts[0] == body_part) {
            // The format goes back to the controller first, then screen 0 alone is placed again
            // with 1 so that the placement uses it. The other screens keep what the hanging chose.
            c->set_current_screen_format(0, format);
            if (initialize_study_positional_information(0, 0, view->current_position, view,
                                                        study_at(*view, view->current_position), 1) == -1) {
                norva_log_error() << name << k_not_hung << norva_log_eol;
                return -1;
            }
        }
    } else if (hang_studies_in_study_slots(view, 1) == -1) {
        norva_log_error() << name << k_not_hung << norva_log_eol;
        return -1;
    }
    if (series_and_display(name, view) != 0) return -1;
    auto_select_undictated_exam();
    return 0;
}

// Studies stay in their slots; the series positions are worked out again and the screens redrawn.
// With one study per screen nothing is done, as the default branch returns before the loop.
int screen_format_engine_controller_class::series_mode_changed(int32_t screen) {
    patient_view_ref view;
    image_controller_class* c = controller();
    if (!c || get_current_patient_view(view) != 0) {
        norva_log_error() << "SFEC::series_mode_changed" << k_no_view << norva_log_eol;
        return -1;
    }
    int32_t first = 0, last = -1;
    switch (c->get_study_mode()) {
        case STUDY_MODE_TWO_SCREENS:
            // With four screens, a change on screen 0 or 1 covers 0 to 1, and one on screen 2 or 3
            // covers 2 to 3. The loop's second bound cuts the range when there are fewer screens.
            first = screen > 1 ? 2 : 0;
            last = screen > 1 ? screen_count() - 1 : 1;
            break;
        case STUDY_MODE_ALL_SCREENS:
            last = screen_count() - 1;
            break;
        default:
            return 0;
    }
    for (int32_t s = first; s <= last && s < screen_count(); ++s) {
        if (!screen_formats[s]) continue;
        // The record takes the controller's new mode before the series are placed and drawn,
        // because the drawing reads the mode from the record.
        screen_formats[s]->series_mode = c->get_series_mode_of_screen(s);
        initialize_series_position_information_for_screen(s, *view);
        display_all_studies_on_screen(s);
    }
    return 0;
}

// Shows the study at a position of the patient view. A position without a view or study, a screen
// out of range and a pinned study give -1. The slot matters solely in one-screen mode on a screen
// with several study slots; elsewhere the placement decides where the study goes.
int screen_format_engine_controller_class::setup_and_display_new_study(int32_t screen, int32_t slot,
                                                                      int32_t position) {
    static const char name[] = "SFEC::setup_and_display_new_study";
    patient_view_ref view;
    image_controller_class* c = controller();
    if (!c || get_current_patient_view(view) != 0) {
        norva_log_error() << name << k_no_view << norva_log_eol;
        return -1;
    }
    study_view_controller_class* study_view = study_view_at(*view, position);
    const study_tree_ref study = study_at(*view, position);
    if (!study_view || !study) {
        norva_log_error() << name << "couldn't get study at position " << position << norva_log_eol;
        return -1;
    }
    if (screen < 0 || screen >= screen_count()) return -1;
    // This ends with 0 before any position is changed, so a study with waveforms leaves the
    // screens as they are.
    if (study->has_waveforms) {
        norva_log_debug() << name << ": this study has waveform object, just show waveform right now "
                          << norva_log_eol;
        return 0;
    }
    if (study_view->is_pinned()) {
        norva_log_debug() << name << ": can't move pinned study" << norva_log_eol;
        return -1;
    }
    switch (c->get_study_mode()) {
        case STUDY_MODE_ALL_SCREENS:
            view->current_position = position;
            return hang_and_display(name, view, 0);
        case STUDY_MODE_TWO_SCREENS:
            return show_pair_from(screen, position, view, study, 0);
        case STUDY_MODE_ONE_SCREEN:
            break;
        default:
            return 0;
    }
    // On a screen with several slots just this slot's position is exchanged; the format and the
    // neighbouring studies stay.
    if (screen_formats[screen] && screen_formats[screen]->study_slots > 1) {
        if (slot < 0 || slot >= screen_formats[screen]->study_slots) return -1;
        positional_info[{screen, slot}] = position;
    } else {
        // The format in use is noted before the placement, which is called with 0 and may replace
        // the record. Without a record the controller's current format is taken.
        int32_t format = 0;
        if (screen_formats[screen])
            format = screen_formats[screen]->format_index;
        else
            c->get_current_screen_format(screen, format);
        if (screen == 0) view->current_position = position;
        initialize_study_positional_information(screen, screen, position, view, study, 0);
        // One study never turns a single-study screen into a multi-study one.
        if (screen_formats[screen] && screen_formats[screen]->study_slots > 1) {
            // If a one-slot screen in format 5 came back from the placement with two slots, 5 is
            // set again and the placement repeated with 1, which keeps it.
            c->set_current_screen_format(screen, format);
            initialize_study_positional_information(screen, screen, position, view, study, 1);
        }
    }
    initialize_series_position_information_for_screen(screen, *view);
    return display_all_studies_on_screen(screen);
}
