// Placement: each screen's format acquired for the study it starts with,
// and the study positions of the current patient view written slot by slot
// into positional_info under the study mode's screen ranges.
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"
#include "shell/seam/display_station.h"

namespace {
const char k_acquire[] = "SFEC::acquire_screen_format";
// The format every screen takes when a study mode other than 0 meets a
// format of several study slots.
const int32_t k_single_study_format = 5;

// Picks the column of the format tables to read for a screen. With one study per screen it is the
// screen itself, with pairs the place within the pair (screen 3 gives 3 % 2 = 1), and otherwise 0.
int32_t info_column(int32_t study_mode, int32_t screen) {
    if (study_mode == STUDY_MODE_ONE_SCREEN) return screen;
    return study_mode == STUDY_MODE_TWO_SCREENS ? screen % 2 : 0;
}
}  // namespace

// Doubles as the bounds check for its callers: a position outside the list, an empty child or a
// model that is not a study comes back as null.
study_tree_ref screen_format_engine_controller_class::study_at(patient_view_controller_class& view,
                                                              int32_t position) {
    view_vector& children = view.get_children();
    if (position < 0 || position >= static_cast<int32_t>(children.size()) || !children[position]) return nullptr;
    return study_tree_ref(dynamic_cast<study_tree_class*>(children[position]->get_model().get()));
}

// With use_current_index 1 the screen keeps its current format index. Otherwise screen 0 gets its
// format from the modality and body part, and later screens try to share the index of screen 0
// before looking up their own. Screen 0 therefore has to be acquired first. A study without a
// first series fails, since the modality is read from it.
int screen_format_engine_controller_class::acquire_screen_format(int32_t screen, const study_tree_ref& study,
                                                                 screen_format_record_ref& out,
                                                                 int32_t use_current_index) {
    image_controller_class* c = controller();
    series_tree_ref first;
    if (!c || !study || screen < 0 || screen >= ENGINE_SCREENS || study->get_first_series(first) != 0 || !first)
        return -1;
    const norva_string_class modality(first->get_series_modality() ? first->get_series_modality() : "");
    const norva_string_class body_part(study->get_study_body_part() ? study->get_study_body_part() : "");
    const screen_format_class* formats = get_controller_companions().screen_formats.get();
    const user_modality_class* user = get_controller_companions().user_modality.get();
    const int32_t column = info_column(c->get_study_mode(), screen);
    screen_format_record_ref record;
    if (use_current_index == 1) {
        int32_t index = 0;
        c->get_current_screen_format(screen, index);
        if (parse_format(k_acquire, index, column, record) != 0) return -1;
    } else {
        screen_modalities[screen] = modality;
        screen_body_parts[screen] = body_part;
        int32_t first_index = 0, monitors = 0, used = 0;
        c->get_current_screen_format(0, first_index);
        // Without a modality noted for screen 0 there is no format to share, and the screen goes
        // through its own lookup below.
        if (screen != 0 && !screen_modalities[0].empty()) {
            if (!formats || formats->parse_screen_format_info(screen, first_index, monitors, record) != 0) {
                norva_log_error() << k_acquire << ": couldn't find screen format index: " << first_index
                                  << norva_log_eol;
                return -1;
            }
            // A lookup that succeeds without a record means the format has nothing for this
            // screen's column. A format of several studies then falls back to its column 0.
            if (!record && formats->is_multiple_study_format(first_index) == 1 &&
                parse_format(k_acquire, first_index, 0, record) != 0)
                return -1;
            if (record) {
                c->set_current_screen_format(screen, first_index);
            } else {
                if (!user || user->get_format_from_modality(modality, body_part, column, 0, record, used) != 0 ||
                    !record) {
                    norva_log_error() << k_acquire << ": could not get format parameters" << norva_log_eol;
                    return -1;
                }
                // Getting here means the format of screen 0 holds a single study. If the lookup by
                // modality came up with a format of several studies, it is dropped for the record
                // of screen 0's format, so the two kinds are not mixed.
                if (formats->is_multiple_study_format(record->format_index) == 1 &&
                    formats->parse_screen_format_info(0, first_index, monitors, record) != 0) {
                    norva_log_error() << k_acquire << ": could not get format parameters from first scree"
                                      << norva_log_eol;
                    return -1;
                }
                if (!record) return -1;
                c->set_current_screen_format(screen, record->format_index);
            }
        } else {
            if (!user || user->get_format_from_modality(modality, body_part, screen, 0, record, used) != 0 ||
                !record) {
                norva_log_error() << k_acquire << ": could not get format parameters" << norva_log_eol;
                return -1;
            }
            c->set_current_screen_format(screen, record->format_index);
        }
    }
    // Set before the study mode is applied, because the series mode is looked up by
    // format->screen.
    record->screen = screen;
    out = record;
    return apply_study_mode_to_screen_format(out);
}

// Replaces a format of several studies when the study mode spreads one study over more than one
// screen, then stamps the record with the modes in force. The caller's reference may point to a
// different record afterwards.
int screen_format_engine_controller_class::apply_study_mode_to_screen_format(screen_format_record_ref& format) {
    image_controller_class* c = controller();
    const screen_format_class* formats = get_controller_companions().screen_formats.get();
    if (!c || !format) return -1;
    const int32_t mode = c->get_study_mode();
    if (mode != STUDY_MODE_ONE_SCREEN && formats && formats->is_multiple_study_format(format->format_index) == 1) {
        // parse_format swaps in another record, so the screen number is kept here and put back
        // after it.
        const int32_t screen = format->screen;
        if (parse_format("SFEC::apply_study_mode_to_screen_format", k_single_study_format, 0, format) != 0)
            return -1;
        format->screen = screen;
        // The index changes on all screens at once, so that screens acquired later share the
        // single study format through screen 0.
        for (int32_t s = 0; s < screen_count(); ++s) c->set_current_screen_format(s, k_single_study_format);
    }
    format->series_mode = c->get_series_mode_of_screen(format->screen);
    format->study_mode = mode;
    return 0;
}

// Shows the same study position on each screen of the range, one slot per screen. The first screen
// whose format can't be acquired ends the run with -1; the screens before it keep what was
// written.
int screen_format_engine_controller_class::place_single_slots(int32_t first_screen, int32_t last_screen,
                                                              int32_t start_position,
                                                              patient_view_controller_class& view,
                                                              const study_tree_ref& study,
                                                              int32_t use_current_index) {
    for (int32_t s = first_screen; s <= last_screen; ++s) {
        if (acquire_screen_format(s, study, screen_formats[s], use_current_index) != 0) return -1;
        screen_format_record_class& f = *screen_formats[s];
        // A record may still carry several slots; it is cut down to slot 0, the only one written
        // below, and its derived slot counts are computed again.
        if (f.study_slots > 1) {
            f.study_rows = f.study_columns = 1;
            f.compute_slots();
        }
        f.overflow = s != first_screen ? 1 : 0;
        // A pair of screens past the last study shows none.
        const bool shown = start_position >= 0 && start_position < static_cast<int32_t>(view.get_children().size());
        // A covered slot wins over a study, and the marker also goes into the view's first and
        // last position.
        const int32_t value = f.is_study_in_layout_area({0, 0}) ? POSITION_COVERED
                              : shown                           ? start_position
                                                                : POSITION_NO_STUDY_LEFT;
        positional_info[{s, 0}] = value;
        view.first_position[s] = view.last_position[s] = value;
    }
    return 0;
}

// Fills positional_info for one range of screens. The mode for all screens ignores the range
// passed in, the mode for pairs cuts it to the screens present, and the remaining path handles
// first_screen alone.
int screen_format_engine_controller_class::initialize_study_positional_information(
    int32_t first_screen, int32_t last_screen, int32_t start_position, const patient_view_ref& view,
    const study_tree_ref& study, int32_t use_current_index) {
    static const char name[] = "SFEC::initialize_study_positional_information";
    image_controller_class* c = controller();
    if (!c || !view || first_screen < 0 || first_screen >= ENGINE_SCREENS) return -1;
    const int32_t mode = c->get_study_mode();
    if (mode == STUDY_MODE_ALL_SCREENS) {
        if (place_single_slots(0, screen_count() - 1, start_position, *view, study, use_current_index) != 0)
            return -1;
        view->current_position = start_position;
        return 0;
    }
    if (mode == STUDY_MODE_TWO_SCREENS) {
        // The second pair starts one study further on; storing its start would move the patient's
        // current position.
        if (first_screen == 0) view->current_position = start_position;
        // A pair's second screen only where the station has it.
        return place_single_slots(first_screen, last_screen < screen_count() ? last_screen : screen_count() - 1,
                                  start_position, *view, study, use_current_index);
    }
    const int32_t screen = first_screen;
    if (acquire_screen_format(screen, study, screen_formats[screen], use_current_index) != 0) return -1;
    const screen_format_record_ref& f = screen_formats[screen];
    const screen_format_class* formats = get_controller_companions().screen_formats.get();
    // Done once, on screen 0, but for the pins of all screens, before any slot is filled. A
    // failure is logged and the placement goes on.
    if (screen == 0 && formats && formats->is_multiple_study_format(f->format_index) == 1 &&
        pin_and_autopin_all_studies(view, f->format_index) != 0)
        norva_log_error() << name << ": unable to pin and autopin all studies " << norva_log_eol;
    apply_pins(f, *view);
    const int32_t count = static_cast<int32_t>(view->get_children().size());
    // count stands for no study left, so the loop needs no separate flag.
    int32_t current = count;
    view->find_unpinned_at_or_after(start_position, current);
    view->first_position[screen] = current;
    view->last_position[screen] = VIEW_POSITION_NONE;
    for (int32_t row = 0; row < f->study_rows; ++row)
        for (int32_t column = 0; column < f->study_columns; ++column) {
            const int32_t slot = row * f->study_columns + column;
            // One look-up a slot: what the pins left there, then its study.
            const auto entry = positional_info.try_emplace({screen, slot}, POSITION_NO_ENTRY);
            const int32_t held = entry.first->second;
            // Pinned studies keep their slot and the others flow around them. With five studies, a
            // 2 by 2 format, a start of 0 and position 4 pinned in slot 1, slots 0, 2 and 3 take
            // 0, 1 and 2. last_position becomes 2, not 4, so the next screen goes on from 3.
            if (held == POSITION_COVERED || (held >= 0 && view->is_study_view_pinned_at(held))) continue;
            if (current >= count) {
                entry.first->second = POSITION_NO_STUDY_LEFT;
                continue;
            }
            entry.first->second = current;
            view->last_position[screen] = current;
            if (view->find_unpinned_at_or_after(current + 1, current) != 0) current = count;
        }
    return 0;
}

// Rebuilds the whole placement from view->current_position. The old positions are cleared before
// the count is tested, so a patient without studies leaves no stale entries behind.
int screen_format_engine_controller_class::hang_studies_in_study_slots(const patient_view_ref& view,
                                                                       int32_t use_current_index) {
    image_controller_class* c = controller();
    if (!c || !view) return -1;
    for (int32_t s = 0; s < VIEW_SCREENS; ++s) view->first_position[s] = view->last_position[s] = VIEW_POSITION_NONE;
    positional_info.clear();
    const int32_t count = static_cast<int32_t>(view->get_children().size());
    if (count == 0) return -1;
    // current_position can hold a slot marker, as set_start_position_from_slot stores what it
    // finds; such a value restarts at the first study.
    if (view->current_position < 0 || view->current_position >= count) view->current_position = 0;
    const int32_t start = view->current_position;
    view->first_position[0] = start;
    const int32_t screens = screen_count();
    switch (c->get_study_mode()) {
        case STUDY_MODE_ALL_SCREENS:
            initialize_study_positional_information(0, screens - 1, start, view, study_at(*view, start),
                                                    use_current_index);
            break;
        case STUDY_MODE_TWO_SCREENS:
            initialize_study_positional_information(0, 1, start, view, study_at(*view, start), use_current_index);
            if (screens > 2) {
                // A format can only be acquired through a study, so study 0 lends its own when
                // none follows. With three studies and a start of 2, the second pair gets position
                // 3, which is past the end, and shows no study.
                study_tree_ref next = study_at(*view, start + 1);
                initialize_study_positional_information(2, 3, start + 1, view, next ? next : study_at(*view, 0),
                                                        use_current_index);
            }
            break;
        default: {
            study_tree_ref study;
            for (int32_t s = 0; s < screens; ++s) {
                if (s > 0) {
                    view->first_position[s] = view->current_position;
                    // Looks back for the nearest screen that placed a study. If screen 0 ended at
                    // 3 and screen 1 placed none, screen 2 starts at 4.
                    for (int32_t back = s - 1; back >= 0; --back)
                        if (view->last_position[back] >= 0) {
                            view->first_position[s] = view->last_position[back] + 1;
                            break;
                        }
                }
                // Once the studies run out, study keeps the last one found, so that later screens
                // can still acquire a format for their empty slots.
                if (study_tree_ref here = study_at(*view, view->first_position[s])) {
                    study = here;
                } else if (s == 0) {
                    return -1;
                }
                initialize_study_positional_information(s, s, view->first_position[s], view, study,
                                                        use_current_index);
            }
            break;
        }
    }
    return 0;
}
