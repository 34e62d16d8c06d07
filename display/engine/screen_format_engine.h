// The screen format engine: which study of the current patient each study
// slot of each screen shows (positional_info), the patient views by patient
// key, and which series each study shows on each screen of its range. One
// engine in the program: the controller's factories entry makes it and the
// controller's companions hold it. GUI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "base/norva_string.h"
#include "display/controller/format_engine.h"
#include "display/controller/pinned_studies.h"
#include "display/layout/screen_format.h"
#include "display/views/view_controllers.h"
#include "display/widgets/widget_screen.h"

enum {
    ENGINE_SCREENS = 4,
    // positional_info values below 0.
    POSITION_NO_STUDY_LEFT = -2,
    POSITION_COVERED = -3,
    POSITION_NO_ENTRY = -5,
};

// The snapshot header clashes with the user profile's; the engine only
// holds the navigation state.
class snapshot_navigate_data_class;
struct norva_timer;
typedef norva_ref_ptr<snapshot_navigate_data_class> snapshot_navigate_ref;
typedef norva_ref_ptr<patient_view_controller_class> patient_view_ref;
typedef norva_ref_ptr<screen_format_record_class> screen_format_record_ref;

// The key of a patient's view: its UID, else ID, birth date and sex joined.
norva_string_class engine_patient_key(patient_tree_class& patient);

class screen_format_engine_controller_class : public screen_format_engine_base_class {
public:
    // Without a controller the program's is asked at each call.
    explicit screen_format_engine_controller_class(image_controller_class* controller = nullptr);
    ~screen_format_engine_controller_class() override;

    int cleanup_for_exit();
    int get_current_patient_view(patient_view_ref& out);
    int find_patient_view(patient_tree_class& patient, patient_view_ref& out);
    int32_t find_positional_info(int32_t screen, int32_t slot) const;
    int32_t find_positional_info_at(int32_t screen, int32_t row, int32_t column, int32_t columns) const;
    int lookup_study_position_in_patient_view(const study_tree_ref& study, int32_t& position);
    int are_studies_present_on_screen(int32_t screen);
    int is_multiple_study_format_on_any_screen() override;
    int initialize_series_position_information(patient_view_controller_class& view);
    int initialize_series_position_information_for_screen(int32_t screen, patient_view_controller_class& view);
    int initialize_series_position_information_for_specific_study_view(int32_t screen, int32_t study_row,
                                                                        int32_t study_column,
                                                                        study_view_controller_class& view);
    // ---- pins (engine_pins.cpp)
    // The stored pins of every screen for the format applied to
    // positional_info (a pin of a study the view lacks leaves memory and
    // table), then the automatic pin of the last study in the last slot.
    int pin_and_autopin_all_studies(const patient_view_ref& view, int32_t format_index);
    void unpin_all_studies_on_screen(int32_t screen);
    int get_first_study_position_on_screen(int32_t screen, int32_t& position);

    // ---- placement (engine_placement.cpp)
    // The screen's format for the study into out (the screen's entry of
    // screen_formats), by the current index or the modality and body part.
    int acquire_screen_format(int32_t screen, const study_tree_ref& study, screen_format_record_ref& out,
                              int32_t use_current_index);
    int apply_study_mode_to_screen_format(screen_format_record_ref& format);
    int hang_studies_in_study_slots(const patient_view_ref& view, int32_t use_current_index);
    int initialize_study_positional_information(int32_t first_screen, int32_t last_screen, int32_t start_position,
                                                const patient_view_ref& view, const study_tree_ref& study,
                                                int32_t use_current_index);

    // ---- widget trees and display (engine_display.cpp)
    // The screen's tree rebuilt for its record; a failure is told the user.
    int build_tree_for_screen(int32_t screen);
    int display_all_studies();
    int display_all_studies_on_screen(int32_t screen);
    int display_study_at(int32_t screen, int32_t row, int32_t column, int32_t flags);
    int display_study_in_slot(int32_t screen, int32_t slot, int32_t flags);
    // flags bit 0: the study widget's link markers cleared first.
    int display_study_for_screen(int32_t screen, int32_t row, int32_t column, int32_t slot, int32_t flags);
    int redisplay_entire_study_for_screen(int32_t screen, int32_t slot, int32_t flags);
    int redisplay_widget_study(const widget_study_ref& study, int32_t flags) override;
    int redisplay_entire_series_for_screen(int32_t screen, int32_t study_slot, int32_t series_slot);
    int redisplay_entire_series_for_screen(const widget_series_ref& series) override;
    int refresh_widget_images_for_entire_study(int32_t screen);
    int refresh_widget_images_for_entire_screen(int32_t screen);
    int refresh_all_screens();
    int refresh_extended_screens();

    // ---- a new patient and the current one again (engine_patient.cpp)
    int setup_and_display_new_patient() override;
    int setup_and_redisplay_current_patient(int32_t use_current_index, int32_t quiet) override;
    // The patient's view found or made (its pins read); with choose_start
    // (and always for a new view) its start is the first undictated study,
    // the last one for study order "L", while the worklist is on.
    void build_view_for_patient(const patient_tree_ref& patient, int32_t choose_start);
    int setup_view_modes_for_current_patient(const patient_view_ref& view);
    void auto_select_undictated_exam();

    // ---- the bookmark road (engine_bookmark.cpp)
    // 1 when the bookmark holds the patient and the patient was shown from it.
    int display_bookmark_for_patient(const patient_tree_ref& patient);
    int setup_and_display_new_patient_with_bookmark(const snapshot_navigate_ref& navigation) override;

    // ---- selection, pin toggle and automation (engine_selection.cpp)
    // A pinned study is unpinned and the patient set up again; an unpinned
    // one is pinned to the widget's slot and shown there.
    int toggle_study_pin(const widget_study_ref& study) override;
    int automate_redisplay_of_current_patient();
    int automate_redisplay_of_all_studies();

    int get_bookmark(snapshot_navigate_ref& out) const;
    int has_bookmark() const { return bookmark ? 1 : 0; }

    // screen_format_engine_base_class
    int get_study(int32_t screen, int32_t slot, study_tree_ref& out) override;
    int get_number_of_studies_per_screen(int32_t screen, int32_t& count) override;
    int study_mode_changed() override;
    int series_mode_changed(int32_t screen) override;
    int screen_format_changed(int32_t screen) override;
    int set_start_position_from_slot(int32_t screen, int32_t slot) override;
    int set_bookmark(const snapshot_navigate_ref& value) override;

    screen_format_record_ref screen_formats[ENGINE_SCREENS];
    norva_ref_ptr<pinnable_view_controller_class> pinnable_view_controller;
    int32_t autopin_unpinned = 0;
    norva_string_class autopin_study_uid;
    std::map<norva_string_class, patient_view_ref> patient_views;
    std::map<std::pair<int32_t, int32_t>, int32_t> positional_info;
    norva_string_class screen_modalities[ENGINE_SCREENS];
    norva_string_class screen_body_parts[ENGINE_SCREENS];
    snapshot_navigate_ref bookmark;

private:
    // What a new patient's display starts with, on both roads: the current
    // patient with the previous one's trees cleared and its own studies
    // complete, the caches and modality records emptied; -1 (after a line
    // for the completeness check) otherwise.
    int start_new_patient(const char* name, patient_tree_ref& patient);
    // Hang, series positions, display: 0, or -1 after a line under name.
    int hang_and_display(const char* name, const patient_view_ref& view, int32_t use_current_index);
    int series_and_display(const char* name, const patient_view_ref& view);
    // The profile's study order; "" after a line under name.
    static norva_string_class study_order(const char* name);

    // A format index parsed for a column, falling back to column 0 when the
    // format has no layout there: 0, or -1 after a line under name.
    int parse_format(const char* name, int32_t format_index, int32_t column, screen_format_record_ref& out) const;
    // The pins of one screen's slots under a record into positional_info.
    void apply_pins(const screen_format_record_ref& record, patient_view_controller_class& view);
    // Study mode 2 and 1: one slot per screen.
    int place_single_slots(int32_t first_screen, int32_t last_screen, int32_t start_position,
                           patient_view_controller_class& view, const study_tree_ref& study,
                           int32_t use_current_index);
    // The screens a record's study range covers.
    void record_range(const screen_format_record_class& record, int32_t& first, int32_t& last) const;
    // The screen's widget for its record's format, rebuilt when it lacks
    // one or was built from another layout.
    int screen_widget_for(const char* name, int32_t screen, widget_screen_ref& out);
    // The cells of screens first to last made for their records before any
    // study is shown on them: a study spanning screens walks all of them.
    void lay_out_screens(const char* name, int32_t first, int32_t last);
    // The cells of screens first to last redisplayed on the screen at once.
    int refresh_screens(const char* name, int32_t screen, int32_t first, int32_t last);
    // The screens the engine serves: the station's, at most 4.
    int32_t screen_count() const;
    // The study view a slot shows, or null.
    study_view_controller_class* study_view_at(patient_view_controller_class& view, int32_t position) const;
    static study_tree_ref study_at(patient_view_controller_class& view, int32_t position);

    image_controller_class* controller() const;
    // The pins, made on first use once the controller is there (the
    // controller makes the engine before it is the program's).
    pinnable_view_controller_class* pins();

    image_controller_class* controller_;
    // The studies whose set-up wizards ran, by study ref.
    std::set<long> studies_set_up_;

public:
    // ---- format and mode changes, a chosen study (engine_changes.cpp)
    // The screen's studies placed again from position under its new format.
    int screen_format_changed(int32_t screen, int32_t position);
    // The study at position shown in the slot: 0 for a study of waveforms
    // only (nothing placed), -1 for a pinned one.
    int setup_and_display_new_study(int32_t screen, int32_t slot, int32_t position) override;

    // ---- paging and removal (engine_paging.cpp); paging redisplays are
    // bracketed by 1206 and 1207.
    int advance_study_positions(int32_t& at_end) override;
    int retreat_study_positions(int32_t& at_beginning) override;
    int advance_study_positions_to_given_position(int32_t position);
    // 0 for a patient without a view; the current patient is redisplayed.
    int remove_study(const patient_tree_ref& patient, const study_tree_ref& study) override;
    int remove_patient_view(const patient_tree_ref& patient) override;
    // The pins start afresh in memory; the stored ones stay.
    int forget_all_patient_views() override;
    int get_study_of_patient_at_position(const patient_tree_ref& patient, int32_t position,
                                         study_tree_ref& out) override;
    // The first unpinned study at or after (before) position, or the number
    // of study views.
    static int32_t find_next_unpinned_study(patient_view_controller_class& view, int32_t position);
    static int32_t find_previous_unpinned_study(patient_view_controller_class& view, int32_t position);

    // ---- a study arriving while the display is up (engine_arrival.cpp)
    // signal_name "WL_STUDY_INFO" shows it where there is room,
    // "WL_STUDY_INFO_AND_DISPLAY" now; bracketed by 1140 (and 1217) and 1162.
    int add_new_study(const study_tree_ref& study, const norva_string_class& signal_name) override;

    image_controller_class* get_controller() const { return controller(); }

private:
    // Study mode 1: the screen's pair placed from position and shown; the
    // second screen's display answers.
    int show_pair_from(int32_t screen, int32_t position, const patient_view_ref& view, const study_tree_ref& study,
                       int32_t use_current_index);
    // Paging by one study forwards (direction 1) or back (-1).
    int step_study_positions(const char* name, int32_t direction, int32_t& at_limit);
    int show_arrived_study_where_room(patient_view_controller_class& view, const study_tree_ref& study,
                                      norva_timer& timer);
    int show_arrived_study_now(patient_view_controller_class& view, const study_tree_ref& study, norva_timer& timer);
};
typedef norva_ref_ptr<screen_format_engine_controller_class> screen_format_engine_controller_ref;

// What the display of a study tells the parts that showing a study brings
// (the timing log, the tab stops); empty members do nothing and succeed.
struct engine_study_hooks {
    std::function<void(int32_t screen, int32_t slot)> slot_display_started;
    std::function<void(const study_tree_ref& study)> study_shown;
    std::function<void(const study_tree_ref& study)> end_study;
    std::function<int(int32_t screen)> determine_tabstop_activity_setting;
    // Retrieves the patient's empty studies: 0, or -1.
    std::function<int()> check_patient_for_completeness;
    // The study set-up wizards of a study, run once a study.
    std::function<int(const study_tree_ref& study)> trigger_study_setup_automation;
};
engine_study_hooks& get_engine_study_hooks();

// The program's engine (the controller's companion), or null.
screen_format_engine_controller_class* the_screen_format_engine();
// The controller's factories entry makes the engine; the views get the
// description protocols.
void install_screen_format_engine();
