// Paging through the current patient's studies on both databases: slot by
// slot around pinned studies, the whole display by one study, the limits,
// the opening and closing messages on every exit; removal of studies and
// patient views.
#include "tests/display/engine/engine_roads_fixture.h"

namespace controller_test {
namespace {

class EnginePagingTest : public engine_roads_test {};

TEST_P(EnginePagingTest, mode_0_moves_every_free_slot_and_stops_at_either_end) {
    display(6, k_two_by_two, 1);
    ASSERT_EQ(placement(), "0:0=0 0:1=1 0:2=2 0:3=3");
    struct step {
        int32_t direction;
        const char* placed;
        int32_t at_limit;
    } steps[] = {
        {1, "0:0=1 0:1=2 0:2=3 0:3=4", 0}, {1, "0:0=2 0:1=3 0:2=4 0:3=5", 0}, {1, "0:0=2 0:1=3 0:2=4 0:3=5", 1},
        {-1, "0:0=1 0:1=2 0:2=3 0:3=4", 0}, {-1, "0:0=0 0:1=1 0:2=2 0:3=3", 0}, {-1, "0:0=0 0:1=1 0:2=2 0:3=3", 1},
    };
    for (const step& s : steps) {
        shown_words_.clear();
        int32_t at_limit = -1;
        ASSERT_EQ(s.direction > 0 ? engine_->advance_study_positions(at_limit)
                                  : engine_->retreat_study_positions(at_limit),
                  0);
        EXPECT_EQ(placement(), s.placed) << s.direction;
        EXPECT_EQ(at_limit, s.at_limit);
        EXPECT_EQ(paging_messages(), s.at_limit ? "" : "1206 {} 1207 {}");
    }
    EXPECT_EQ(view_->current_position, 0);
    EXPECT_EQ(shown_uid(0, 3), "1.3");
}

TEST_P(EnginePagingTest, pinned_studies_keep_their_slots_and_the_others_flow_round_them) {
    use_screens(1);
    hang_ct_in(k_two_by_two);
    make_patient(6);
    screen_layout_ref layout(new screen_format_record_class);
    layout->format_index = k_two_by_two;
    ASSERT_EQ(engine_->pinnable_view_controller->try_and_pin_study(layout, 0, 1, "1.1"), 1);
    ASSERT_EQ(engine_->hang_studies_in_study_slots(view_, 0), 0);
    ASSERT_EQ(engine_->display_all_studies(), 0);
    ASSERT_EQ(placement(), "0:0=0 0:1=1 0:2=2 0:3=3");
    int32_t at_end = 0;
    ASSERT_EQ(engine_->advance_study_positions(at_end), 0);
    EXPECT_EQ(placement(), "0:0=2 0:1=1 0:2=3 0:3=4");
    EXPECT_EQ(shown_uid(0, 1), "1.1");
    ASSERT_EQ(engine_->advance_study_positions(at_end), 0);
    EXPECT_EQ(placement(), "0:0=3 0:1=1 0:2=4 0:3=5");
    // Past the last study a slot reads -2; the pin still holds.
    ASSERT_EQ(engine_->retreat_study_positions(at_end), 0);
    ASSERT_EQ(engine_->retreat_study_positions(at_end), 0);
    EXPECT_EQ(placement(), "0:0=0 0:1=1 0:2=2 0:3=3");
    EXPECT_EQ(outside_query("select study_uid from norva_display_pinned_studies"), "1.1\n");
}

TEST_P(EnginePagingTest, outside_mode_0_the_whole_display_moves_with_formats_looked_up_afresh) {
    use_screens(2);
    hang_ct_in(k_two_by_one);
    make_patient(3);
    c_->m_study_mode = STUDY_MODE_TWO_SCREENS;
    for (int32_t s = 0; s < 2; ++s) c_->m_current_screen_format[s] = k_series_grid;
    ASSERT_EQ(engine_->hang_studies_in_study_slots(view_, 1), 0);
    ASSERT_EQ(engine_->display_all_studies(), 0);
    ASSERT_EQ(placement(), "0:0=0 1:0=0");
    shown_words_.clear();
    int32_t at_end = 0;
    ASSERT_EQ(engine_->advance_study_positions(at_end), 0);
    EXPECT_EQ(at_end, 0);
    EXPECT_EQ(placement(), "0:0=1 1:0=1");
    // CT CHEST hangs in a format of two study slots: one study a screen is 5.
    EXPECT_EQ(c_->m_current_screen_format[0], 5);
    EXPECT_EQ(shown({study_position_change_start_message, study_positions_changed_message, format_change_start_message,
                     format_change_end_message}),
              "1206 {} 1207 {}");
    EXPECT_EQ(shown_uid(1, 0), "1.1");
    // The same start position again: nothing.
    shown_words_.clear();
    EXPECT_EQ(engine_->advance_study_positions_to_given_position(1), 0);
    EXPECT_EQ(shown_words_.size(), 0u);
    ASSERT_EQ(engine_->advance_study_positions_to_given_position(2), 0);
    EXPECT_EQ(placement(), "0:0=2 1:0=2");
    EXPECT_EQ(paging_messages(), "1206 {} 1207 {}");
}

TEST_P(EnginePagingTest, the_closing_message_follows_the_opening_one_on_every_failure) {
    display(6, k_two_by_two, 1);
    // The wizards of a study seen first fail after a slot move.
    get_controller_hooks().trigger_study_viewed_automation = [] { return -1; };
    int32_t at_end = 0;
    EXPECT_EQ(engine_->advance_study_positions(at_end), -1);
    EXPECT_EQ(placement(), "0:0=1 0:1=2 0:2=3 0:3=4");
    EXPECT_EQ(paging_messages(), "1206 {} 1207 {}");
    // A view without studies cannot be hung.
    shown_words_.clear();
    make_patient(0);
    EXPECT_EQ(engine_->advance_study_positions_to_given_position(3), -1);
    EXPECT_EQ(paging_messages(), "1206 {} 1207 {}");
    // Without a patient view nothing is sent.
    shown_words_.clear();
    engine_->patient_views.clear();
    EXPECT_EQ(engine_->advance_study_positions(at_end), -1);
    EXPECT_EQ(engine_->retreat_study_positions(at_end), -1);
    EXPECT_EQ(engine_->advance_study_positions_to_given_position(1), -1);
    EXPECT_EQ(paging_messages(), "");
}

TEST_P(EnginePagingTest, removal_redisplays_only_the_current_patient_and_views_are_forgotten) {
    display(3, k_two_by_one);
    ASSERT_EQ(placement(), "0:0=0 0:1=1 1:0=2 1:1=-2");
    patient_tree_ref other(new patient_tree_class);
    other->set_attribute(wk::patient.patient_uid, "2.OTHER");
    other->add_study_to_tail(study(900, "9.0"));
    other->add_study_to_tail(study(901, "9.1"));
    // A patient never shown: no view, so the tree answers.
    EXPECT_EQ(engine_->remove_study(other, study_at(0)), 0);
    study_tree_ref found;
    EXPECT_EQ(engine_->get_study_of_patient_at_position(other, 1, found), 0);
    EXPECT_STREQ(found->get_study_uid(), "9.1");
    EXPECT_EQ(engine_->get_study_of_patient_at_position(patient_, 2, found), 0);
    EXPECT_STREQ(found->get_study_uid(), "1.2");
    EXPECT_EQ(engine_->get_study_of_patient_at_position(patient_, 3, found), -1);
    EXPECT_EQ(engine_->get_study_of_patient_at_position(patient_tree_ref(), 0, found), -1);

    // The current patient's study leaves its view and the screens.
    const study_tree_ref gone = study_at(1);
    patient_->remove_child(gone);
    EXPECT_EQ(engine_->remove_study(patient_, gone), 0);
    EXPECT_EQ(view_->get_children().size(), 2u);
    EXPECT_EQ(placement(), "0:0=0 0:1=1 1:0=-2 1:1=-2");
    EXPECT_EQ(shown_uid(0, 1), "1.2");
    EXPECT_EQ(shown({format_change_start_message, format_change_end_message}), "1140 {0,0} 1162 {0,0}");

    // A patient in a view but not current: the view shrinks, nothing is shown.
    c_->get_image_hierarchy()->add_child_to_tail(other);
    engine_->build_view_for_patient(other, 1);
    shown_words_.clear();
    EXPECT_EQ(engine_->remove_study(other, study_tree_ref(dynamic_cast<study_tree_class*>(other->child_at(0)))), 0);
    EXPECT_EQ(shown_words_.size(), 0u);
    EXPECT_EQ(engine_->get_study_of_patient_at_position(other, 0, found), 0);
    EXPECT_STREQ(found->get_study_uid(), "9.1");

    EXPECT_EQ(engine_->remove_patient_view(patient_tree_ref()), -1);
    EXPECT_EQ(engine_->remove_patient_view(other), 0);
    EXPECT_EQ(engine_->patient_views.size(), 1u);

    // Forgetting every view keeps the stored pins for the next view.
    screen_layout_ref layout(new screen_format_record_class);
    layout->format_index = k_two_by_one;
    ASSERT_EQ(engine_->pinnable_view_controller->try_and_pin_study(layout, 0, 0, "1.2"), 1);
    const auto before = engine_->pinnable_view_controller.get();
    EXPECT_EQ(engine_->forget_all_patient_views(), 0);
    EXPECT_TRUE(engine_->patient_views.empty());
    EXPECT_NE(engine_->pinnable_view_controller.get(), before);
    EXPECT_TRUE(engine_->pinnable_view_controller->pins.empty());
    EXPECT_EQ(outside_query("select study_uid from norva_display_pinned_studies"), "1.2\n");
    ASSERT_EQ(engine_->setup_and_display_new_patient(), 0);
    EXPECT_EQ(placement(), "0:0=1 0:1=0 1:0=-2 1:1=-2");  // "1.2" is study 1 now
}

INSTANTIATE_TEST_SUITE_P(Databases, EnginePagingTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
