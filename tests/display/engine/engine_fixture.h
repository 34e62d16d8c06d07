// The engine over the program's controller on a station of two screens:
// the test's own screen formats in the table, CT CHEST hung in a format
// each test chooses, and a patient of n studies (one CT series each) made
// current with its view in the engine.
#pragma once
#include <string>

#include "display/engine/screen_format_engine.h"
#include "shell/seam/user_profile.h"
#include "tests/display/controller/screens_fixture.h"

namespace controller_test {

// The formats the tests place in: 2 x 1 and 2 x 2 study slots, the latter
// with its last slot of monitor 1 covered, one study of 2 x 2 series with a
// series cell covered, one of 2 x 2 series bare, and 1 x 2 studies of 2 x 2
// image cells.
enum {
    k_two_by_one = 21,
    k_two_by_two = 22,
    k_two_by_two_covered = 23,
    k_series_covered = 24,
    k_series_grid = 25,
    k_image_grid = 26,
    k_unknown_format = 99
};

class engine_test : public screens_test {
protected:
    void SetUp() override {
        screens_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        set_screens(2);
        c_->set_user_id("reader1");
        const std::string station = get_display_station().station_type().c_str();
        const char* rows[] = {
            "21, '2:1:1:1:1:1:N', '', '2:1:1:1:1:1:N', ''",
            "22, '2:2:1:1:1:1:N', '', '2:2:1:1:1:1:N', ''",
            "23, '2:2:1:1:1:1:N', '', '2:2:1:1:1:1:N', 'ST1-1'",
            "24, '1:1:2:2:1:1:N', 'ST0-0:SE0-1', '1:1:2:2:1:1:N', ''",
            "25, '1:1:2:2:1:1:N', '', '1:1:2:2:1:1:N', ''",
            "26, '1:2:1:1:2:2:N', '', '1:2:1:1:2:2:N', ''",
        };
        for (const char* r : rows)
            ASSERT_EQ(run_sql("insert into norva_display_special_format values ('" + station + "', " + r +
                              ", null, null, null, null)"),
                      0);
        formats_ = new screen_format_class;
        ASSERT_EQ(formats_->read_all_screen_formats_from_database(&db_), 0);
        get_controller_companions().screen_formats = formats_;
        set_station_screen_formats(formats_.get());
        get_controller_companions().user_modality->read_user_info_from_database(&db_, "DEFAULT");
        hang_ct_in(k_two_by_one);
        engine_ = new screen_format_engine_controller_class(c_.get());
        get_controller_companions().screen_format_engine = engine_.get();
        screen_area_record& areas = get_screen_area_record();
        areas.count = 2;
        for (int s = 0; s < 2; ++s)
            areas.current[s] = {uint32_t(s * k_screen_width), 0, uint32_t(k_screen_width), uint32_t(k_screen_height)};
        areas.parent = port::afx::CWnd::FromHandle(parent_);
        shown_.reset(new seam_test::recorder("engine", &shown_log_,
                                             {study_displayed_message, display_study_for_screen_message,
                                              study_viewed_first_time_message, format_change_start_message,
                                              format_change_end_message, selected_study_changed_message}));
        ASSERT_TRUE(shown_->make());
        ASSERT_EQ(shown_->register_with_router(), 0);
        shown_->on_message = [this](uint32_t m, shell_word* words, int count) {
            std::string line = std::to_string(m) + " {";
            for (int i = 0; i < count; ++i) line += (i ? "," : "") + std::to_string(words[i]);
            line += "}";
            shown_words_.push_back(line);
        };
    }
    void TearDown() override {
        shown_.reset();
        get_screen_area_record() = screen_area_record();
        get_engine_study_hooks() = engine_study_hooks();
        engine_.release();
        current_user_profile().release();
        screens_test::TearDown();
    }
    void hang_ct_in(int32_t format) {
        ASSERT_EQ(get_controller_companions().user_modality->modify_format_info_for_format_using_index("CT", "CHEST", 0,
                                                                                                        format),
                  0);
    }
    // A patient of n studies "1.<i>", with series_count CT series each, made
    // current, its view in the engine.
    void make_patient(int n, int series_count = 1, const char* id = "PID1") {
        patient_ = new patient_tree_class;
        patient_->set_attribute(wk::patient.patient_id, id);
        patient_->set_attribute(wk::patient.patient_uid, (std::string("2.") + id).c_str());
        for (int i = 0; i < n; ++i) {
            study_tree_ref s = study(500 + i, "1." + std::to_string(i));
            for (int k = 0; k < series_count; ++k) s->add_series_to_tail(series(5000 + i * 10 + k, "CT", 1));
            patient_->add_study_to_tail(s);
        }
        c_->get_image_hierarchy()->remove_all_children();
        c_->get_image_hierarchy()->add_child_to_tail(patient_);
        c_->m_current_patient_position = 0;
        view_ = new patient_view_controller_class(patient_);
        view_->force_rebuild();
        engine_->patient_views[engine_patient_key(*patient_)] = view_;
        engine_->pinnable_view_controller->read_pin_information_for_patient(patient_);
    }
    // "screen:slot=value" of every entry, in the map's order.
    std::string placement() const {
        std::string out;
        for (const auto& e : engine_->positional_info)
            out += (out.empty() ? "" : " ") + std::to_string(e.first.first) + ":" + std::to_string(e.first.second) +
                   "=" + std::to_string(e.second);
        return out;
    }

    // The messages of the kinds asked, with their words.
    std::string shown(std::initializer_list<uint32_t> kinds) const {
        std::string out;
        for (const std::string& line : shown_words_)
            for (uint32_t k : kinds)
                if (line.rfind(std::to_string(k) + " ", 0) == 0) out += (out.empty() ? "" : " ") + line;
        return out;
    }

    std::unique_ptr<seam_test::recorder> shown_;
    std::vector<std::string> shown_log_, shown_words_;
    norva_ref_ptr<screen_format_class> formats_;
    screen_format_engine_controller_ref engine_;
    patient_view_ref view_;
};

}  // namespace controller_test
