// Pins: the stored ones applied to the slots of a format, the automatic
// pin of the last study, and the pinned marks of one screen.
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"
#include "shell/seam/user_profile.h"

namespace {
// Whether a slot other than except already shows the study position.
bool shown_elsewhere(const std::map<std::pair<int32_t, int32_t>, int32_t>& positional_info, int32_t position,
                     std::pair<int32_t, int32_t> except) {
    // The scan covers the slots of all screens. Leaving out except lets a slot be written again
    // with the position it already holds; the pair {-1, -1} matches no slot and so leaves out
    // none.
    for (const auto& entry : positional_info)
        if (entry.second == position && entry.first != except) return true;
    return false;
}
}  // namespace

// Tries the record of the given column, then that of column 0 when the first lookup succeeds but
// yields no record. A lookup that returns nonzero ends the search without the second try. out is
// released up front, so a record the caller passed in is not mistaken for a result.
int screen_format_engine_controller_class::parse_format(const char* name, int32_t format_index, int32_t column,
                                                        screen_format_record_ref& out) const {
    const screen_format_class* formats = get_controller_companions().screen_formats.get();
    int32_t monitors = 0;
    out.release();
    if (!formats || formats->parse_screen_format_info(column, format_index, monitors, out) != 0 ||
        (!out && formats->parse_screen_format_info(0, format_index, monitors, out) != 0) || !out) {
        norva_log_error() << name << ": couldn't find screen format index: " << format_index << norva_log_eol;
        return -1;
    }
    return 0;
}

void screen_format_engine_controller_class::apply_pins(const screen_format_record_ref& layout,
                                                       patient_view_controller_class& view) {
    const screen_format_record_class& record = *layout;
    // Without pins only the covered slots are marked.
    const bool pinned = pins() && !pins()->pins.empty();
    for (int32_t row = 0; row < record.study_rows; ++row)
        for (int32_t column = 0; column < record.study_columns; ++column) {
            const int32_t slot = row * record.study_columns + column;
            // Covering is tested before the pins, so a pin stored for a covered slot has no effect
            // here and stays stored.
            if (record.is_study_in_layout_area({row, column})) {
                positional_info[{record.screen, slot}] = POSITION_COVERED;
                continue;
            }
            norva_string_class uid;
            if (!pinned || !pins()->is_study_pinned(layout, row, column, uid)) continue;
            int32_t position = 0;
            // With slots 0 and 3 both pinned to the study at position 2, slot 0 takes 2 and slot 3
            // gets no entry, which leaves it open to the next unpinned study. A uid the view can't
            // place is handed to unpin_study instead.
            if (view.pin_study_view_by_uid(uid.c_str(), position) == 0) {
                // A study pinned to two slots shows in the first one placed.
                if (!shown_elsewhere(positional_info, position, {record.screen, slot}))
                    positional_info[{record.screen, slot}] = position;
            } else {
                pins()->unpin_study(layout, row, column, uid);
            }
        }
}

// Writes the pins of each screen before the caller fills the first one. That fill asks the view
// for unpinned studies, so a study pinned on a later screen is passed over rather than shown
// twice.
int screen_format_engine_controller_class::pin_and_autopin_all_studies(const patient_view_ref& view,
                                                                       int32_t format_index) {
    static const char name[] = "SFEC::pin_and_autopin_all_studies";
    const screen_format_class* formats = get_controller_companions().screen_formats.get();
    if (!view) return -1;
    screen_format_record_ref record;
    for (int32_t s = 0; s < screen_count(); ++s) {
        int32_t monitors = 0;
        if (!formats || formats->parse_screen_format_info(s, format_index, monitors, record) != 0) {
            norva_log_debug() << name << ": couldn't find screen format index (ok, we'll try screen 0): "
                              << format_index << norva_log_eol;
            return -1;
        }
        if (!record && parse_format(name, format_index, 0, record) != 0) return -1;
        // apply_pins keys its entries by record.screen, so the screen has to be set before the
        // call.
        record->screen = s;
        apply_pins(record, *view);
    }
    const user_profile_class* profile = current_user_profile().get();
    if (autopin_unpinned || !profile || !profile->last_study_location_pinned || !record) return 0;
    // record is still that of the last screen in the loop, so this is its bottom right slot: 2
    // rows by 3 columns give row 1, column 2 and slot 1 * 3 + 2 = 5.
    const int32_t row = record->study_rows - 1, column = record->study_columns - 1;
    const screen_layout_ref layout(record);
    norva_string_class pinned_uid;
    if (row < 0 || column < 0 || record->is_study_in_layout_area({row, column}) ||
        (pins() && pins()->is_study_pinned(layout, row, column, pinned_uid)))
        return 0;
    // For an empty view the position is -1, which study_at answers with null.
    const study_tree_ref last = study_at(*view, static_cast<int32_t>(view->get_children().size()) - 1);
    if (!last) {
        norva_log_error() << name << ":calculation of last study is messed up" << norva_log_eol;
        return 0;
    }
    int32_t position = 0;
    // The last study pinned to a slot of its own already keeps it.
    if (view->pin_study_view_by_uid(last->get_study_uid(), position) != 0 ||
        shown_elsewhere(positional_info, position, {-1, -1}))
        return 0;
    positional_info[{record->screen, row * record->study_columns + column}] = position;
    if (pins()) pins()->pin_study_in_memory(layout, row, column, last->get_study_uid());
    // toggle_study_pin compares against this uid to notice that the user took back the automatic
    // pin.
    autopin_study_uid = last->get_study_uid();
    return 0;
}

// Clears the marks on the study views only; the stored pins and positional_info stay as they are.
// Slots without a study resolve to a null view and are passed over.
void screen_format_engine_controller_class::unpin_all_studies_on_screen(int32_t screen) {
    patient_view_ref view;
    if (get_current_patient_view(view) != 0) {
        norva_log_error() << "SFEC::unpin_all_studies_on_screen: couldn' get the view for the current patient "
                          << norva_log_eol;
        return;
    }
    if (screen < 0 || screen >= ENGINE_SCREENS || !screen_formats[screen]) return;
    for (int32_t slot = 0; slot < screen_formats[screen]->study_slots; ++slot)
        if (study_view_controller_class* v = study_view_at(*view, find_positional_info(screen, slot)))
            v->set_pinned(0);
}

// Takes the lowest slot that holds a study. On -1 after the loop, position keeps whatever the last
// slot held, so callers must go by the return value.
int screen_format_engine_controller_class::get_first_study_position_on_screen(int32_t screen, int32_t& position) {
    if (screen < 0 || screen >= ENGINE_SCREENS || !screen_formats[screen]) return -1;
    for (int32_t slot = 0; slot < screen_formats[screen]->study_slots; ++slot) {
        position = find_positional_info(screen, slot);
        if (position >= 0) return 0;
    }
    return -1;
}
