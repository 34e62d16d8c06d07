// The engine's roads over real widgets on the test kit's display: the
// engine fixture with a user profile, study mode 0, and the paging
// messages (1206, 1207) and the study view rebuilt message (1217) recorded
// beside the fixture's own, in the order sent.
#pragma once
#include <memory>
#include <string>

#include "tests/display/engine/engine_fixture.h"

namespace controller_test {

class engine_roads_test : public engine_test {
protected:
    void SetUp() override {
        engine_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        current_user_profile() = new user_profile_class;
        c_->m_study_mode = STUDY_MODE_ONE_SCREEN;
        paging_.reset(new seam_test::recorder(
            "paging", &shown_log_,
            {study_position_change_start_message, study_positions_changed_message, study_view_rebuilt_message}));
        ASSERT_TRUE(paging_->make());
        ASSERT_EQ(paging_->register_with_router(), 0);
        paging_->on_message = shown_->on_message;
    }
    void TearDown() override {
        paging_.reset();
        engine_test::TearDown();
    }
    // The patient's studies shown on the screens, then the messages forgotten.
    void display(int studies, int32_t format, int screens = 2) {
        use_screens(screens);
        hang_ct_in(format);
        make_patient(studies);
        ASSERT_EQ(engine_->setup_and_display_new_patient(), 0);
        shown_words_.clear();
    }
    void use_screens(int screens) {
        set_screens(screens);
        screen_area_record& areas = get_screen_area_record();
        areas.count = screens;
        for (int s = 0; s < screens; ++s)
            areas.current[s] = {uint32_t(s * k_screen_width), 0, uint32_t(k_screen_width), uint32_t(k_screen_height)};
    }
    std::string paging_messages() const {
        return shown({study_position_change_start_message, study_positions_changed_message});
    }
    study_tree_ref study_at(int i) { return study_tree_ref(dynamic_cast<study_tree_class*>(patient_->child_at(i))); }
    std::string shown_uid(int32_t screen, int32_t slot) {
        widget_study_ref w;
        study_tree_ref s;
        if (c_->get_widget_hierarchy() &&
            c_->get_widget_hierarchy()->get_widget_study(screen, c_->m_current_screen_format[screen], slot, w) == 0)
            w->get_associated_study(s);
        return s ? s->get_study_uid() : "-";
    }

    std::unique_ptr<seam_test::recorder> paging_;
};

}  // namespace controller_test
