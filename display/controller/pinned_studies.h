// Studies pinned to study cells, per user and patient: kept in memory for
// the screen format engine, which pins, unpins and asks while it places a
// patient's studies, and stored in norva_display_pinned_studies, from which
// a patient's pins are read again when it is built up. A pin is keyed by the
// patient's patient_id text (numeric or not) and its cell: screen format,
// screen, study row and column. GUI thread only.
#pragma once
#include <cstdint>
#include <list>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "display/widgets/widget_base.h"
#include "study/patient_tree.h"

class image_controller_class;

// A study (or other item) at a cell of a screen format, for a patient; the
// screen format engine keeps its study positions in the same record.
class study_positional_record : public norva_refable_class {
public:
    norva_string_class item_uid;
    norva_string_class patient_key;
    int32_t screen_format_number = 0;
    norva_string_class item_type;
    int32_t screen_number = 0;
    int32_t study_row = 0;
    int32_t study_column = 0;

    // Same patient, cell and item type.
    bool same_position(const study_positional_record& other) const;
};
typedef norva_ref_ptr<study_positional_record> study_positional_ref;

// The pin_info column: format, screen, row and column joined by ":".
void format_pin_info(int32_t format, int32_t screen, int32_t row, int32_t column, norva_string_class& out);
// Its four decimal numbers; -1 when it has fewer than four fields or a
// field is not a number.
int parse_pin_info(const char* text, int32_t fields[4]);

class pinnable_view_controller_class : public norva_refable_class {
public:
    // The user and the current patient come from the controller.
    explicit pinnable_view_controller_class(image_controller_class& controller) : controller_(controller) {}

    // Whether a pin of the type stands at the cell (layout's screen and
    // format, row, column) for the current patient, with its UID.
    bool is_item_pinned(const screen_layout_ref& layout, int32_t row, int32_t column, const char* item_type,
                        norva_string_class& item_uid);
    bool is_study_pinned(const screen_layout_ref& layout, int32_t row, int32_t column, norva_string_class& study_uid);
    // 1 when the pin was added (a cell holds one pin of a type), else 0.
    int try_and_pin_item(const screen_layout_ref& layout, int32_t row, int32_t column, const char* item_type,
                         const char* item_uid);
    // 1 when that pin was removed, else 0.
    int try_and_unpin_item(const screen_layout_ref& layout, int32_t row, int32_t column, const char* item_type,
                           const char* item_uid);
    // Memory only: 1 when the cell was free and now holds the study.
    int pin_study_in_memory(const screen_layout_ref& layout, int32_t row, int32_t column, const char* study_uid);
    // Memory, then the table: the user's older pin of the study in the same
    // format is replaced, in one transaction. 1 when both hold the pin.
    int try_and_pin_study(const screen_layout_ref& layout, int32_t row, int32_t column, const char* study_uid);
    // The cell's pin (its UID into study_uid) out of the table, then out of
    // memory: 1, or 0 when the cell had none or the table refused (the pin
    // then stays in memory as in the table).
    int try_and_unpin_study(const screen_layout_ref& layout, int32_t row, int32_t column,
                            norva_string_class& study_uid);
    // The screen layout engine's name for it.
    int unpin_study(const screen_layout_ref& layout, int32_t row, int32_t column, norva_string_class& study_uid) {
        return try_and_unpin_study(layout, row, column, study_uid);
    }
    // The patient's records replaced by the user's rows: 0, or -1 after a
    // database failure (memory then holds what was read).
    int read_pin_information_for_patient(const patient_tree_ref& patient);
    void clear_pins() { pins.clear(); }

    std::list<study_positional_ref> pins;

private:
    // A record of the cell for the current patient; false (logged under
    // name with the text) without one.
    bool make_record(const char* name, const char* no_patient, const screen_layout_ref& layout, int32_t row,
                     int32_t column, const char* item_type, const char* item_uid, study_positional_record& out);

    image_controller_class& controller_;
};
typedef norva_ref_ptr<pinnable_view_controller_class> pinnable_view_controller_ref;
