/*
 * Keeps the engine's shared state and answers questions about what each screen shows. A slot is
 * resolved in steps: the current patient gives a key, the key a patient view, positional_info a
 * study position for the screen and slot, and the position a study view among the view's children.
 * Placement and pins write positional_info and screen_formats, so the look-ups here are meaningful
 * only after the studies have been hung. The series ranges of each study view are then worked out
 * from the same slots, in ascending screen order. Negative positions stand for slots without a
 * study and resolve to null.
 */
#include "display/engine/screen_format_engine.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/controller/snapshots.h"
#include "display/engine/description_protocols.h"
#include "shell/seam/display_station.h"

namespace {
const char k_no_view[] = ": couldn' get the view for the current patient ";
}

// Gives the key under which patient_views is searched, so views must be filed under the same one.
// Without a uid it joins id, birth date and sex with no separator: "12", "19700101" and "F" give
// "1219700101F". Null parts count as empty.
norva_string_class engine_patient_key(patient_tree_class& patient) {
    const char* uid = patient.get_patient_uid();
    if (uid && uid[0]) return norva_string_class(uid);
    norva_string_class key(patient.get_patient_id() ? patient.get_patient_id() : "");
    key += patient.get_patient_birth_date() ? patient.get_patient_birth_date() : "";
    key += patient.get_patient_sex() ? patient.get_patient_sex() : "";
    return key;
}

screen_format_engine_controller_class::screen_format_engine_controller_class(image_controller_class* controller)
    : controller_(controller) {
    // this-> is needed because the parameter hides the method of the same name. When no controller
    // can be found yet, pins() creates the pin controller on a later call.
    if (image_controller_class* c = this->controller())
        pinnable_view_controller = new pinnable_view_controller_class(*c);
}

screen_format_engine_controller_class::~screen_format_engine_controller_class() {
    cleanup_for_exit();
    positional_info.clear();
}

image_controller_class* screen_format_engine_controller_class::controller() const {
    return controller_ ? controller_ : the_image_controller();
}

// Creates the pin controller on first use. It returns null as long as there is no image
// controller, so callers test the result.
pinnable_view_controller_class* screen_format_engine_controller_class::pins() {
    if (!pinnable_view_controller)
        if (image_controller_class* c = controller()) pinnable_view_controller = new pinnable_view_controller_class(*c);
    return pinnable_view_controller.get();
}

// Capped because the screen number indexes screen_formats and the other arrays of ENGINE_SCREENS
// entries.
int32_t screen_format_engine_controller_class::screen_count() const {
    const int32_t n = get_display_station().screen_count();
    return n < ENGINE_SCREENS ? n : ENGINE_SCREENS;
}

// Goes to the member directly, since pins() could create a new pin controller during the exit.
// Also run by the destructor.
int screen_format_engine_controller_class::cleanup_for_exit() {
    bookmark.release();
    patient_views.clear();
    if (pinnable_view_controller) pinnable_view_controller->clear_pins();
    return 0;
}

int screen_format_engine_controller_class::find_patient_view(patient_tree_class& patient, patient_view_ref& out) {
    auto it = patient_views.find(engine_patient_key(patient));
    if (it == patient_views.end()) return -1;
    out = it->second;
    return 0;
}

int screen_format_engine_controller_class::get_current_patient_view(patient_view_ref& out) {
    static const char name[] = "SFEC::get_current_patient_view";
    patient_tree_ref patient;
    image_controller_class* c = controller();
    if (!c || c->get_current_patient(patient) == -1) {
        norva_log_error() << name << ": could not get current patient" << norva_log_eol;
        return -1;
    }
    // The controller can report success and still hand over no patient, so the reference is tested
    // as well.
    if (patient && find_patient_view(*patient, out) == 0) return 0;
    norva_log_error() << name << " : could not get patient view current patient" << norva_log_eol;
    // The stream is held so that the keys of all views end up in one log line.
    norva_log_stream_class& line = norva_log_error();
    line << name << " : Patients identifiers in map =";
    for (const auto& entry : patient_views) line << " '" << entry.first.c_str() << "' ";
    line << norva_log_eol;
    if (patient) {
        norva_log_error() << name << " : Current Patient : patient_id='" << patient->get_patient_id()
                          << "', patient_birth_date='" << patient->get_patient_birth_date()
                          << "', patient_sex='" << patient->get_patient_sex() << "'" << norva_log_eol;
    } else {
        norva_log_error() << name << " : Current Patient is null" << norva_log_eol;
    }
    return -1;
}

// Uses find rather than operator[], which would insert a 0 for an unknown slot, and 0 is the
// position of the first study.
int32_t screen_format_engine_controller_class::find_positional_info(int32_t screen, int32_t slot) const {
    auto it = positional_info.find(std::make_pair(screen, slot));
    return it == positional_info.end() ? POSITION_NO_ENTRY : it->second;
}

// columns must be the study columns of the format the screen was placed with: row 1, column 0 of
// three columns is slot 3, but slot 2 of two.
int32_t screen_format_engine_controller_class::find_positional_info_at(int32_t screen, int32_t row, int32_t column,
                                                                     int32_t columns) const {
    return find_positional_info(screen, row * columns + column);
}

// Takes the result of find_positional_info unchecked: negative positions and those past the end
// give null, as does a child that is not a study view.
study_view_controller_class* screen_format_engine_controller_class::study_view_at(patient_view_controller_class& view,
                                                                                int32_t position) const {
    view_vector& children = view.get_children();
    if (position < 0 || position >= static_cast<int32_t>(children.size())) return nullptr;
    return dynamic_cast<study_view_controller_class*>(children[position].get());
}

int screen_format_engine_controller_class::get_study(int32_t screen, int32_t slot, study_tree_ref& out) {
    patient_view_ref view;
    if (get_current_patient_view(view) != 0) {
        norva_log_error() << "SFEC::get_study" << k_no_view << norva_log_eol;
        return -1;
    }
    study_view_controller_class* study_view = study_view_at(*view, find_positional_info(screen, slot));
    study_tree_class* study = study_view ? dynamic_cast<study_tree_class*>(study_view->get_model().get()) : nullptr;
    if (!study) return -1;
    out = study;
    return 0;
}

// Compares study refs, not pointers, so another object for the same study matches too. Without a
// current view the result is 0 with position at POSITION_NO_ENTRY, so a caller has to test
// position as well as the return value; -1 means a null study or no match.
int screen_format_engine_controller_class::lookup_study_position_in_patient_view(const study_tree_ref& study,
                                                                                  int32_t& position) {
    position = POSITION_NO_ENTRY;
    patient_view_ref view;
    if (get_current_patient_view(view) != 0) {
        norva_log_error() << "SFEC::lookup_study_position_in_patient_view" << k_no_view << norva_log_eol;
        return 0;
    }
    if (!study) return -1;
    const long ref = study->get_study_ref();
    view_vector& children = view->get_children();
    for (size_t i = 0; i < children.size(); ++i) {
        study_tree_class* s = children[i] ? dynamic_cast<study_tree_class*>(children[i]->get_model().get()) : nullptr;
        if (s && s->get_study_ref() == ref) {
            position = static_cast<int32_t>(i);
            return 0;
        }
    }
    return -1;
}

int screen_format_engine_controller_class::are_studies_present_on_screen(int32_t screen) {
    patient_view_ref view;
    if (get_current_patient_view(view) != 0) {
        norva_log_error() << "SFEC::are_studies_present_on_screen" << k_no_view << norva_log_eol;
        return 0;
    }
    if (screen < 0 || screen >= ENGINE_SCREENS || !screen_formats[screen]) return 0;
    const screen_format_record_class& f = *screen_formats[screen];
    for (int32_t row = 0; row < f.study_rows; ++row)
        for (int32_t column = 0; column < f.study_columns; ++column)
            if (study_view_at(*view, find_positional_info_at(screen, row, column, f.study_columns))) return 1;
    return 0;
}

int screen_format_engine_controller_class::is_multiple_study_format_on_any_screen() {
    image_controller_class* c = controller();
    const screen_format_class* formats = get_controller_companions().screen_formats.get();
    if (!c || !formats) return 0;
    for (int32_t screen = 0; screen < screen_count(); ++screen) {
        int32_t format = 0;
        // The format alone is not enough: a screen without a study does not count, whatever its
        // format.
        if (are_studies_present_on_screen(screen) && c->get_current_screen_format(screen, format) == 0 &&
            formats->is_multiple_study_format(format) == 1)
            return 1;
    }
    return 0;
}

// Works out which series of one study view a screen shows. The first screen of its range starts at
// the view's current position, and later ones go on after the series already shown. It reads the
// results of the lower screens, so these must be done first.
int screen_format_engine_controller_class::initialize_series_position_information_for_specific_study_view(
    int32_t screen, int32_t study_row, int32_t study_column, study_view_controller_class& view) {
    int32_t first = 0, last = 0;
    image_controller_class* c = controller();
    if (screen < 0 || screen >= ENGINE_SCREENS || !c || c->get_screen_range_for_screen(screen, first, last) != 0) {
        norva_log_error() << "screen_format_engine::initialize_series_position_information_for_specific_study_view"
                          << ": could not get base screen number" << norva_log_eol;
        return -1;
    }
    const screen_format_record_class* f = screen_formats[screen].get();
    int32_t start = view.current_position;
    if (screen != first) {
        // In series mode 1 the screens of a range show the same series, so the first screen's
        // positions are copied.
        if (f && f->series_mode == 1 && first >= 0 && first < ENGINE_SCREENS) {
            view.first_position[screen] = view.first_position[first];
            view.last_position[screen] = view.last_position[first];
            return 0;
        }
        view.first_position[screen] = VIEW_POSITION_NONE;
        // Screens that show no series are skipped on the way back; if none in the range shows any,
        // start stays at the current position.
        for (int32_t s = screen - 1; s >= first && s >= 0; --s) {
            if (view.last_position[s] != VIEW_POSITION_NONE) {
                start = view.last_position[s] + 1;
                break;
            }
        }
    }
    view.first_position[screen] = start;
    view.last_position[screen] = VIEW_POSITION_NONE;
    const int32_t count = static_cast<int32_t>(view.get_children().size());
    int32_t next = start;
    if (f) {
        // Each slot that is not covered takes one series until they run out. With a start of 3,
        // ten series and a 2 by 2 format with one slot covered, next ends at 6 and the screen
        // shows 3 to 5.
        for (int32_t row = 0; row < f->series_rows; ++row)
            for (int32_t column = 0; column < f->series_columns && next < count; ++column)
                if (!f->is_series_in_layout_area({study_row, study_column}, {row, column})) ++next;
    }
    // No series fitted or no format is set, so both ends of the range are marked as none.
    if (next == start) {
        view.first_position[screen] = VIEW_POSITION_NONE;
    } else {
        view.last_position[screen] = next - 1;
    }
    return 0;
}

int screen_format_engine_controller_class::initialize_series_position_information_for_screen(
    int32_t screen, patient_view_controller_class& view) {
    if (screen < 0 || screen >= ENGINE_SCREENS || !screen_formats[screen]) return 0;
    const screen_format_record_class& f = *screen_formats[screen];
    for (int32_t row = 0; row < f.study_rows; ++row)
        for (int32_t column = 0; column < f.study_columns; ++column)
            if (study_view_controller_class* study_view =
                    study_view_at(view, find_positional_info_at(screen, row, column, f.study_columns)))
                initialize_series_position_information_for_specific_study_view(screen, row, column, *study_view);
    return 0;
}

// The ascending order matters, as each screen may continue from the last position of the one
// before it.
int screen_format_engine_controller_class::initialize_series_position_information(patient_view_controller_class& view) {
    for (int32_t screen = 0; screen < screen_count(); ++screen)
        initialize_series_position_information_for_screen(screen, view);
    return 0;
}

// out is overwritten in either case and is null when -1 is returned.
int screen_format_engine_controller_class::get_bookmark(snapshot_navigate_ref& out) const {
    out = bookmark;
    return bookmark ? 0 : -1;
}

int screen_format_engine_controller_class::set_bookmark(const snapshot_navigate_ref& value) {
    bookmark = value;
    return 0;
}

int screen_format_engine_controller_class::get_number_of_studies_per_screen(int32_t screen, int32_t& count) {
    if (screen < 0 || screen >= ENGINE_SCREENS || !screen_formats[screen]) return -1;
    count = screen_formats[screen]->study_slots;
    return 0;
}

// Null when no engine is installed or the installed one is of another type.
screen_format_engine_controller_class* the_screen_format_engine() {
    return dynamic_cast<screen_format_engine_controller_class*>(
        get_controller_companions().screen_format_engine.get());
}

void install_screen_format_engine() {
    get_controller_factories().screen_format_engine = [] {
        return screen_format_engine_ref(new screen_format_engine_controller_class);
    };
    install_description_protocols();
}

// Stores the slot's position as the start for the next hanging and redraws nothing itself. A slot
// without a study stores its marker, which hang_studies_in_study_slots turns into 0.
int screen_format_engine_controller_class::set_start_position_from_slot(int32_t screen, int32_t slot) {
    patient_view_ref view;
    if (get_current_patient_view(view) != 0) return -1;
    view->current_position = find_positional_info(screen, slot);
    return 0;
}
