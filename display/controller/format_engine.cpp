/*
 * Default behaviour for an engine that does not override the display calls. The three that would
 * show a patient or study log a line and fail through no_display, while the study lookup works
 * from the patient tree alone.
 */
#include "display/controller/format_engine.h"

#include "base/norva_log.h"

namespace {
// Returns -1 every time, so a caller can log and fail in one statement.
int no_display(const char* name) {
    norva_log_error() << name << ": this engine shows no patients" << norva_log_eol;
    return -1;
}
}  // namespace

int screen_format_engine_base_class::setup_and_display_new_patient() {
    return no_display("screen_format_engine_base_class::setup_and_display_new_patient");
}

int screen_format_engine_base_class::setup_and_display_new_patient_with_bookmark(
    const norva_ref_ptr<snapshot_navigate_data_class>&) {
    return no_display("screen_format_engine_base_class::setup_and_display_new_patient_with_bookmark");
}

int screen_format_engine_base_class::setup_and_display_new_study(int32_t, int32_t, int32_t) {
    return no_display("screen_format_engine_base_class::setup_and_display_new_study");
}

int screen_format_engine_base_class::get_study_of_patient_at_position(const patient_tree_ref& patient,
                                                                       int32_t position, study_tree_ref& out) {
    // Cleared first so that a failed lookup never leaves an earlier study in out. With three
    // children, positions 0 to 2 are looked up; 3, a negative position or a null patient gives -1.
    out.release();
    if (patient && position >= 0 && position < patient->get_number_of_children())
        out = tree_cast<study_tree_class>(base_tree_ref(patient->child_at(position)));
    return out ? 0 : -1;
}
