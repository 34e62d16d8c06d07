// A study arriving while the display is up, on both databases over real
// widgets: the patient off the screens, a study already present, room on a
// screen or none, shown at once, other signal names, and bad input.
#include "tests/display/engine/engine_roads_fixture.h"

namespace controller_test {
namespace {

class EngineArrivalTest : public engine_roads_test {
protected:
    void SetUp() override {
        engine_roads_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        get_engine_study_hooks().trigger_study_setup_automation = [this](const study_tree_ref& s) {
            set_up_.push_back(s->get_study_uid());
            return 0;
        };
    }
    // A study of one CT series put into the patient's tree, first or last.
    study_tree_ref arrive(const patient_tree_ref& patient, const char* uid, bool first) {
        study_tree_ref s = study(700 + static_cast<long>(set_up_.size()) + arrivals_++, uid);
        s->add_series_to_tail(series(7000 + arrivals_, "CT", 1));
        if (first)
            patient->add_study_to_head(s);
        else
            patient->add_study_to_tail(s);
        return s;
    }
    std::string handling() const {
        return shown({format_change_start_message, study_view_rebuilt_message, format_change_end_message});
    }
    int arrivals_ = 0;
    std::vector<std::string> set_up_;
};

const char k_bracket[] = "1140 {0,1} 1217 {} 1162 {0,1}";

TEST_P(EngineArrivalTest, a_patient_off_the_screens_only_grows_its_view) {
    display(1, k_series_grid);
    patient_tree_ref other(new patient_tree_class);
    other->set_attribute(wk::patient.patient_uid, "2.OTHER");
    c_->get_image_hierarchy()->add_child_to_tail(other);
    const study_tree_ref first = arrive(other, "9.0", false);
    ASSERT_EQ(engine_->add_new_study(first, "WL_STUDY_INFO_AND_DISPLAY"), 0);
    EXPECT_EQ(handling(), k_bracket);
    EXPECT_EQ(shown({study_displayed_message}), "");
    patient_view_ref view;
    ASSERT_EQ(engine_->find_patient_view(*other, view), 0);
    EXPECT_EQ(view->get_children().size(), 1u);
    ASSERT_EQ(engine_->add_new_study(arrive(other, "9.1", false), "WL_STUDY_INFO"), 0);
    EXPECT_EQ(view->get_children().size(), 2u);
    // The set-up wizards run once a study.
    ASSERT_EQ(engine_->add_new_study(first, "WL_STUDY_INFO"), 0);
    EXPECT_EQ(set_up_, (std::vector<std::string>{"1.0", "9.0", "9.1"}));
    EXPECT_EQ(placement(), "0:0=0 1:0=-2");
}

TEST_P(EngineArrivalTest, a_study_already_present_is_only_redisplayed_and_other_names_show_nothing) {
    display(2, k_series_grid);
    ASSERT_EQ(engine_->add_new_study(study_at(1), "WL_STUDY_INFO"), 0);
    EXPECT_EQ(handling(), k_bracket);
    EXPECT_EQ(shown({study_displayed_message}), "1213 {0,25,0,0} 1213 {1,25,0,0}");
    EXPECT_EQ(view_->get_children().size(), 2u);

    shown_words_.clear();
    ASSERT_EQ(engine_->add_new_study(arrive(patient_, "1.9", false), "WL_STUDY_INFO_NEXT"), 0);
    EXPECT_EQ(handling(), k_bracket);
    EXPECT_EQ(shown({study_displayed_message}), "");
    EXPECT_EQ(view_->get_children().size(), 3u);
}

TEST_P(EngineArrivalTest, announced_studies_show_only_where_there_is_room) {
    // Every single-study screen shows a study: each keeps it at its new position.
    display(2, k_series_grid);
    ASSERT_EQ(engine_->add_new_study(arrive(patient_, "1.N", true), "WL_STUDY_INFO"), 0);
    EXPECT_EQ(placement(), "0:0=1 1:0=2");
    EXPECT_EQ(shown_uid(0, 0), "1.0");
    EXPECT_EQ(shown_uid(1, 0), "1.1");
    EXPECT_EQ(handling(), k_bracket);

    // Screen 1 empty and the new study sorts first: the old one moves to
    // screen 1 in screen 0's format, the new one takes screen 0 in its own.
    display(1, k_series_grid);
    hang_ct_in(k_series_covered);
    ASSERT_EQ(engine_->add_new_study(arrive(patient_, "1.N", true), "WL_STUDY_INFO"), 0);
    EXPECT_EQ(placement(), "0:0=0 1:0=1");
    EXPECT_EQ(shown_uid(0, 0), "1.N");
    EXPECT_EQ(shown_uid(1, 0), "1.0");
    EXPECT_EQ(c_->m_current_screen_format[0], k_series_covered);
    EXPECT_EQ(c_->m_current_screen_format[1], k_series_grid);
    EXPECT_EQ(handling(), "1140 {0,1} 1217 {} 1140 {0,0} 1162 {0,0} 1162 {0,1}");

    // Outside mode 0 the screens stay on the study they showed.
    display(2, k_series_grid);
    c_->m_study_mode = STUDY_MODE_ALL_SCREENS;
    ASSERT_EQ(engine_->hang_studies_in_study_slots(view_, 1), 0);
    ASSERT_EQ(engine_->display_all_studies(), 0);
    ASSERT_EQ(engine_->add_new_study(arrive(patient_, "1.N", true), "WL_STUDY_INFO"), 0);
    EXPECT_EQ(placement(), "0:0=1 1:0=1");
    EXPECT_EQ(shown_uid(1, 0), "1.0");
}

TEST_P(EngineArrivalTest, studies_to_display_are_shown_at_once) {
    struct row {
        int screens;
        int32_t mode;
        const char* placed;
    } rows[] = {
        {1, STUDY_MODE_ONE_SCREEN, "0:0=2"},
        {2, STUDY_MODE_ALL_SCREENS, "0:0=2 1:0=2"},
        {2, STUDY_MODE_TWO_SCREENS, "0:0=2 1:0=2"},
    };
    for (const row& r : rows) {
        display(2, k_series_grid, r.screens);
        c_->m_study_mode = r.mode;
        ASSERT_EQ(engine_->add_new_study(arrive(patient_, "1.N", false), "WL_STUDY_INFO_AND_DISPLAY"), 0);
        EXPECT_EQ(placement(), r.placed) << r.screens << " " << r.mode;
        EXPECT_EQ(shown_uid(r.screens - 1, 0), "1.N");
    }
    // Two study views on two screens: the display starts at the first study.
    display(1, k_series_grid);
    ASSERT_EQ(engine_->add_new_study(arrive(patient_, "1.N", false), "WL_STUDY_INFO_AND_DISPLAY"), 0);
    EXPECT_EQ(placement(), "0:0=0 1:0=1");
    EXPECT_EQ(shown_uid(1, 0), "1.N");
}

TEST_P(EngineArrivalTest, the_controller_hands_signalled_studies_and_chosen_studies_to_the_engine) {
    display(1, k_series_grid);
    const study_tree_ref arrived = arrive(patient_, "1.N", false);
    ASSERT_EQ(c_->add_new_study("WL_STUDY_INFO_AND_DISPLAY", static_cast<int32_t>(arrived->get_study_ref())), 0);
    EXPECT_EQ(placement(), "0:0=0 1:0=1");
    EXPECT_EQ(handling(), "1140 {0,1} 1217 {} 1140 {0,0} 1162 {0,0} 1162 {0,1}");
    EXPECT_EQ(c_->add_new_study("WL_STUDY_INFO", 99999), -1);
    ASSERT_EQ(c_->setup_and_display_new_study(1, 0, 0, 0), 0);
    EXPECT_EQ(placement(), "0:0=0 1:0=0");
}

TEST_P(EngineArrivalTest, a_study_without_a_patient_stops_before_any_message) {
    display(1, k_series_grid);
    EXPECT_EQ(engine_->add_new_study(study(800, "8.0"), "WL_STUDY_INFO"), -1);
    EXPECT_EQ(engine_->add_new_study(study_tree_ref(), "WL_STUDY_INFO"), -1);
    EXPECT_EQ(handling(), "");
}

INSTANTIATE_TEST_SUITE_P(Databases, EngineArrivalTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
