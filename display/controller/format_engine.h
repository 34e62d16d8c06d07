// What the image controller asks of the screen format engine, which places
// the current patient's studies on the screens. The engine's library makes
// one through the controller factories' screen_format_engine entry; without
// one the controller's calls log and fail.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "display/widgets/widget_study.h"
#include "study/patient_tree.h"
#include "study/study_tree.h"

class snapshot_navigate_data_class;

class screen_format_engine_base_class : public norva_refable_class {
public:
    virtual ~screen_format_engine_base_class() = default;

    // The study at a study number of the screen, in the current patient's
    // view: 0, or -1 when none.
    virtual int get_study(int32_t screen, int32_t study_number, study_tree_ref& out) = 0;
    // The study slots of the screen's current layout: 0, or -1.
    virtual int get_number_of_studies_per_screen(int32_t screen, int32_t& count) = 0;
    // The controller has stored the change; the engine rehangs. 0 or -1.
    virtual int study_mode_changed() = 0;
    virtual int series_mode_changed(int32_t screen) = 0;
    virtual int screen_format_changed(int32_t screen) = 0;
    // The current patient view starts from what the slot shows (any
    // value, -5 for no entry): 0, or -1 without a current view.
    virtual int set_start_position_from_slot(int32_t screen, int32_t slot) = 0;
    // The navigation state the next patient display follows (null: none).
    virtual int set_bookmark(const norva_ref_ptr<snapshot_navigate_data_class>& bookmark) = 0;
    // Every patient view goes, with the pins in memory (the stored ones
    // stay for the next view): 0.
    virtual int forget_all_patient_views() { return 0; }
    // A study that arrived while the display is up, by its signal's name:
    // 0, or -1 (also from an engine that cannot show it).
    virtual int add_new_study(const study_tree_ref&, const norva_string_class&) { return -1; }
    // The name of the snapshot the display now comes from: 0, or -1 when
    // it comes from none. A shown snapshot makes itself current; a new
    // patient's display clears it (an empty name).
    virtual int get_current_snapshot(norva_string_class& name) {
        if (current_snapshot_.length() == 0) return -1;
        name = current_snapshot_;
        return 0;
    }
    void set_current_snapshot(const char* name) { current_snapshot_ = name ? name : ""; }
    // The current patient shown afresh, or as the navigation state
    // recorded: 0, or -1. Without an engine that shows, -1 with a line.
    virtual int setup_and_display_new_patient();
    virtual int setup_and_display_new_patient_with_bookmark(
        const norva_ref_ptr<snapshot_navigate_data_class>& navigation);
    // The study at a position of the current patient hung and shown in
    // the screen's study slot: 0, or -1.
    virtual int setup_and_display_new_study(int32_t screen, int32_t study_widget, int32_t position);
    // The study at a position of the patient's view; here the patient's
    // study in tree order: 0, or -1 when none.
    virtual int get_study_of_patient_at_position(const patient_tree_ref& patient, int32_t position,
                                                 study_tree_ref& out);
    // The patient's view loses the study, the current patient shown again:
    // 0, or -1. Here nothing is shown: 0.
    virtual int remove_study(const patient_tree_ref& patient, const study_tree_ref& study) { return 0; }
    // The patient's view goes: 0, -1 for no patient.
    virtual int remove_patient_view(const patient_tree_ref& patient) { return patient ? 0 : -1; }
    // The current patient's studies paged on by one group: 0, or -1 (here,
    // without an engine that pages).
    virtual int advance_study_positions(int32_t& at_end) { return -1; }
    virtual int retreat_study_positions(int32_t& at_beginning) { return -1; }
    // 1 when a screen showing studies has more than one study slot, else 0.
    virtual int is_multiple_study_format_on_any_screen() { return 0; }
    // The study cell's study pinned to its slot, or let go: 0, or -1 (here,
    // without an engine that pins).
    virtual int toggle_study_pin(const widget_study_ref& study) { return -1; }
    // The current patient hung and shown again: 0, or -1 (here, without an
    // engine that shows).
    virtual int setup_and_redisplay_current_patient(int32_t use_current_index, int32_t quiet) { return -1; }
    // The series cell's series shown again on its screen: 0, or -1.
    virtual int redisplay_entire_series_for_screen(const widget_series_ref& series) { return -1; }
    // The study cell's study shown again over its screens: 0, or -1.
    virtual int redisplay_widget_study(const widget_study_ref& study, int32_t flags) { return -1; }

private:
    norva_string_class current_snapshot_;
};
typedef norva_ref_ptr<screen_format_engine_base_class> screen_format_engine_ref;
