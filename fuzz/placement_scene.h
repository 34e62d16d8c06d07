// The screen format engine placing studies without a database or windows:
// a format table made in memory, the station's screens, and a patient of
// studies with one CT series each, made current with its view in the engine.
// The placement fuzz target and the placement benchmark share it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "display/controller/interface_controller.h"
#include "display/engine/screen_format_engine.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "shell/seam/display_station.h"
#include "study/topnode_tree.h"

// A study of one CT series of the chest, its UID "1.<uid_number>".
inline study_tree_ref placement_ct_study(long ref, long uid_number) {
    namespace wk = qdz_well_known;
    qdz_object_class study_row, series_row;
    study_row.set_attribute(wk::study.study_ref, ref);
    study_row.set_attribute(wk::study.study_uid, ("1." + std::to_string(uid_number)).c_str());
    study_row.set_attribute(wk::study.body_part, "CHEST");
    series_row.set_attribute(wk::series.series_ref, ref);
    series_row.set_attribute(wk::series.modality, "CT");
    study_tree_ref study(new study_tree_class(study_row));
    study->add_series_to_tail(series_tree_ref(new series_tree_class(series_row)));
    return study;
}

// The format every screen takes when a study mode other than 0 meets a
// format of several study slots.
enum { PLACEMENT_SINGLE_STUDY_FORMAT = 5 };

class placement_scene {
public:
    placement_scene() {
        const qdz_dictionary_row patient_id =
            rq_fuzz_dictionary_row("patient", "patient_id", "STRING", 64, 0x00100020, "lo", "");
        rq_fuzz_load_image_dictionary(&patient_id, 1);
        get_controller_companions().screen_formats = formats;
        engine = new screen_format_engine_controller_class(&controller);
        clear_formats();
    }
    ~placement_scene() {
        engine.release();
        get_controller_companions().screen_formats.release();
    }

    // The table with the single study format alone.
    void clear_formats() {
        norva_ref_list_clear<screen_format_entry>(formats->formats);
        formats->format_count = 0;
        add_format(PLACEMENT_SINGLE_STUDY_FORMAT, {"1:1:1:1:1:1:N"}, {""});
    }
    // Format index with one monitor string and dockable text a screen: false
    // when a monitor was refused or the table is full.
    bool add_format(int32_t index, const std::vector<std::string>& info, const std::vector<std::string>& dockable) {
        norva_ref_ptr<screen_format_entry> entry(new screen_format_entry);
        entry->format_index = index;
        for (size_t i = 0; i < info.size() && i < dockable.size(); ++i)
            if (!entry->add_monitor("placement_scene", info[i].c_str(), dockable[i].c_str())) return false;
        if (entry->monitor_count == 0 || formats->format_count >= SCREEN_FORMAT_MAX) return false;
        norva_ref_list_push_back(formats->formats, entry.get());
        ++formats->format_count;
        return true;
    }
    static void set_screens(int32_t count) {
        std::vector<screen_rectangle> screens;
        for (int32_t s = 0; s < count; ++s) screens.push_back({s * 512, 0, 512, 512});
        get_display_station().set_screens(screens);
    }
    // A patient of count studies "1.<i>" (refs 1000 + i), current, with its
    // view in the engine.
    void make_patient(int32_t count) {
        namespace wk = qdz_well_known;
        patient = new patient_tree_class;
        patient->set_attribute(wk::patient.patient_id, "PLACED");
        for (int32_t i = 0; i < count; ++i) patient->add_study_to_tail(placement_ct_study(1000 + i, i));
        controller.get_image_hierarchy()->remove_all_children();
        controller.get_image_hierarchy()->add_child_to_tail(patient);
        controller.reset_current_patient_position();
        view = new patient_view_controller_class(patient);
        view->force_rebuild();
        engine->patient_views.clear();
        engine->patient_views[engine_patient_key(*patient)] = view;
    }
    // Every screen in format under the study mode, the studies hung from
    // start with the series positions after them: 0, or -1.
    int place(int32_t format, int32_t study_mode, int32_t start) {
        controller.store_study_mode(study_mode);
        for (int32_t s = 0; s < ENGINE_SCREENS; ++s) controller.set_current_screen_format(s, format);
        view->current_position = start;
        view->clear_all_study_views_pinned();
        if (engine->hang_studies_in_study_slots(view, 1) != 0) return -1;
        return engine->initialize_series_position_information(*view);
    }

    interface_controller_class controller;
    norva_ref_ptr<screen_format_class> formats{new screen_format_class};
    screen_format_engine_controller_ref engine;
    patient_tree_ref patient;
    patient_view_ref view;
};
