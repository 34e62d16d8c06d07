// The engine's state and placement on both databases: patient keys,
// lookups, studies hung in the slots of each study mode, stored and
// automatic pins, formats acquired by modality and forced to one study per
// screen, and the series each screen of a range shows.
#include "shell/seam/user_profile.h"
#include "tests/display/engine/engine_fixture.h"

namespace controller_test {
namespace {

// Hangs made-up CT studies on two screens and compares what the engine then holds with expected
// text. The usual path is that hang_ct_in picks the format, make_patient builds the patient and
// its view, and hang_studies_in_study_slots fills positional_info, which placement() prints as
// "screen:slot=value". A value of 0 or more is a study's position in the patient view, and a
// negative one marks a slot without a study. The formats and the patient must be in place before
// the hang, since its result depends on both. The cases run once on each of the two databases.
class EngineTest : public engine_test {};

TEST_P(EngineTest, patient_key_is_the_uid_else_id_birth_date_and_sex) {
    patient_tree_class with_uid, bare, twin;
    with_uid.set_attribute(wk::patient.patient_uid, "2.9");
    with_uid.set_attribute(wk::patient.patient_id, "X");
    // Neither patient has a uid, so both get the key "P7" + "19700101" + "F" = "P719700101F".
    for (patient_tree_class* p : {&bare, &twin}) {
        p->set_attribute(wk::patient.patient_id, "P7");
        p->set_attribute(wk::patient.patient_birth_date, "19700101");
        p->set_attribute(wk::patient.patient_sex, "F");
    }
    EXPECT_STREQ(engine_patient_key(with_uid).c_str(), "2.9");
    EXPECT_STREQ(engine_patient_key(bare).c_str(), "P719700101F");
    make_patient(1);
    engine_->patient_views[engine_patient_key(bare)] = view_;
    patient_view_ref found;
    // The view was stored under bare's key and is found through twin, a different object: patients
    // are matched by key, not by identity. The key "2.9" was never stored, so with_uid finds
    // nothing.
    EXPECT_EQ(engine_->find_patient_view(twin, found), 0);
    EXPECT_EQ(found.get(), view_.get());
    EXPECT_EQ(engine_->find_patient_view(with_uid, found), -1);
}

// Two screens of two slots take studies 0 to 3 in order, screen 0 first. With three studies the
// fourth slot, 1:1, stays empty.
TEST_P(EngineTest, mode_0_fills_slot_by_slot_and_empty_slots_read_minus_2) {
    make_patient(3);
    ASSERT_EQ(engine_->hang_studies_in_study_slots(view_, 0), 0);
    EXPECT_EQ(placement(), "0:0=0 0:1=1 1:0=2 1:1=-2");
    EXPECT_EQ(c_->m_current_screen_format[0], k_two_by_one);
    EXPECT_EQ(c_->m_current_screen_format[1], k_two_by_one);
    // Only screens 0 and 1 were hung, so screen 2 has no entry at all, unlike the empty slot 1:1,
    // which has one.
    EXPECT_EQ(engine_->find_positional_info(2, 0), POSITION_NO_ENTRY);
    study_tree_ref s;
    EXPECT_EQ(engine_->get_study(1, 0, s), 0);
    EXPECT_STREQ(s->get_study_uid(), "1.2");
    EXPECT_EQ(engine_->get_study(1, 1, s), -1);
    EXPECT_EQ(engine_->get_study(3, 0, s), -1);
    int32_t position = 0, count = 0;
    // The two failed get_study calls left s alone: it still holds "1.2", which is why the position
    // comes back as 2.
    EXPECT_EQ(engine_->lookup_study_position_in_patient_view(s, position), 0);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(engine_->are_studies_present_on_screen(1), 1);
    EXPECT_EQ(engine_->get_number_of_studies_per_screen(1, count), 0);
    // This counts the study slots of the format, not the studies shown: screen 1 holds one study
    // and still answers 2.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(engine_->get_first_study_position_on_screen(1, position), 0);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(engine_->is_multiple_study_format_on_any_screen(), 1);

    // A screen past the last study still takes a format; its slots hold -2.
    make_patient(1);
    ASSERT_EQ(engine_->hang_studies_in_study_slots(view_, 0), 0);
    EXPECT_EQ(placement(), "0:0=0 0:1=-2 1:0=-2 1:1=-2");
    EXPECT_EQ(engine_->are_studies_present_on_screen(1), 0);
    EXPECT_EQ(engine_->get_first_study_position_on_screen(1, position), -1);

    // Without a current patient the lookups answer as their kinds do.
    c_->m_current_patient_position = 5;
    // This lookup returns 0 even when it finds nothing and reports the miss in position, while
    // get_study reports it in its return value. A caller has to test position as well.
    EXPECT_EQ(engine_->lookup_study_position_in_patient_view(s, position), 0);
    EXPECT_EQ(position, POSITION_NO_ENTRY);
    EXPECT_EQ(engine_->get_study(0, 0, s), -1);
    // make_patient puts the current patient position back to 0, so the failure below comes from
    // the view having no studies and not from a missing patient.
    make_patient(0);
    EXPECT_EQ(engine_->hang_studies_in_study_slots(view_, 0), -1);
}

// Two screens of 2 x 2 give eight slots for ten studies, so without a pin the last study, 9, would
// not be shown. The automatic pin gives it 1:3 in place of study 7. A covered 1:3 reads -3 and
// takes no study, and once the user has unpinned it, 1:3 goes back to study 7.
TEST_P(EngineTest, autopin_takes_the_last_slot_until_the_user_unpins_it) {
    // The fixture's SetUp makes no user profile, so the test makes one before it can set the flag.
    // TearDown releases it.
    current_user_profile() = new user_profile_class;
    current_user_profile()->last_study_location_pinned = 1;
    struct row {
        int32_t format;
        int32_t unpinned;
        const char* expected;
    } rows[] = {
        {k_two_by_two, 0, "0:0=0 0:1=1 0:2=2 0:3=3 1:0=4 1:1=5 1:2=6 1:3=9"},
        {k_two_by_two_covered, 0, "0:0=0 0:1=1 0:2=2 0:3=3 1:0=4 1:1=5 1:2=6 1:3=-3"},
        {k_two_by_two, 1, "0:0=0 0:1=1 0:2=2 0:3=3 1:0=4 1:1=5 1:2=6 1:3=7"},
    };
    for (const row& r : rows) {
        hang_ct_in(r.format);
        engine_->autopin_unpinned = r.unpinned;
        make_patient(10);
        ASSERT_EQ(engine_->hang_studies_in_study_slots(view_, 0), 0);
        EXPECT_EQ(placement(), r.expected) << r.format << " " << r.unpinned;
        // Whether a pin is due is read from the expected text: only the first row has study 9 in
        // 1:3. Each row has a fresh view, so a pin mark cannot carry over from the row before.
        const bool pinned = std::string(r.expected).find("1:3=9") != std::string::npos;
        EXPECT_EQ(view_->is_study_view_pinned_at(9), pinned ? 1 : 0);
        // The uid is expected in all three rows, also where the slot is covered or unpinned, so it
        // does not tell whether the study was placed.
        EXPECT_STREQ(engine_->autopin_study_uid.c_str(), "1.9");
    }
    // The automatic pin is memory only.
    EXPECT_EQ(outside_query("select count(*) from norva_display_pinned_studies"), "0\n");

    // A last study pinned elsewhere keeps its own slot, and a study pinned
    // to two slots shows in the first only (each was shown twice).
    engine_->autopin_unpinned = 0;
    make_patient(10);
    screen_layout_ref first(new screen_format_record_class), second(new screen_format_record_class);
    // The last row above left CT CHEST hung in k_two_by_two, and the pins name that same format.
    first->format_index = second->format_index = k_two_by_two;
    second->screen = 1;
    pinnable_view_controller_class& pins = *engine_->pinnable_view_controller;
    ASSERT_EQ(pins.pin_study_in_memory(first, 0, 0, "1.9"), 1);
    ASSERT_EQ(pins.pin_study_in_memory(first, 0, 1, "1.2"), 1);
    ASSERT_EQ(pins.pin_study_in_memory(second, 1, 1, "1.2"), 1);
    ASSERT_EQ(engine_->hang_studies_in_study_slots(view_, 0), 0);
    // Studies 9 and 2 hold 0:0 and 0:1, and the second pin of 2, on 1:1, is passed over. The
    // remaining slots take 0, 1, 3, 4, 5 and 6 in order, so 1:3 gets 6 and not the automatic pin.
    EXPECT_EQ(placement(), "0:0=9 0:1=2 0:2=0 0:3=1 1:0=3 1:1=4 1:2=5 1:3=6");
}

TEST_P(EngineTest, stored_pins_hold_their_slots_and_pins_of_missing_studies_leave) {
    hang_ct_in(k_two_by_two);
    make_patient(5);
    screen_layout_ref layout(new screen_format_record_class);
    layout->format_index = k_two_by_two;
    layout->screen = 0;
    ASSERT_EQ(engine_->pinnable_view_controller->try_and_pin_study(layout, 0, 0, "1.4"), 1);
    // The patient has studies "1.0" to "1.4" only. Pinning accepts the unknown uid "7.7" all the
    // same, and it is the hang that drops the pin, from memory and from the table.
    ASSERT_EQ(engine_->pinnable_view_controller->try_and_pin_study(layout, 1, 1, "7.7"), 1);
    ASSERT_EQ(engine_->hang_studies_in_study_slots(view_, 0), 0);
    // Study 4 keeps 0:0 and the others flow on in order, 0 to 2 on screen 0 and 3 on 1:0. Slot 1:1
    // reads -2 because the pin of "7.7" no longer claims it.
    EXPECT_EQ(placement(), "0:0=4 0:1=0 0:2=1 0:3=2 1:0=3 1:1=-2 1:2=-2 1:3=-2");
    EXPECT_EQ(outside_query("select study_uid, pin_info from norva_display_pinned_studies"), "1.4|22:0:0:0\n");
    EXPECT_EQ(engine_->pinnable_view_controller->pins.size(), 1u);

    // An unknown format fails before any pin is applied.
    engine_->positional_info.clear();
    EXPECT_EQ(engine_->pin_and_autopin_all_studies(view_, k_unknown_format), -1);
    EXPECT_TRUE(engine_->positional_info.empty());
    // The map is still empty here, so the call reaches no study and the mark that the hang set on
    // study 4 stays.
    engine_->unpin_all_studies_on_screen(0);
    EXPECT_EQ(view_->is_study_view_pinned_at(4), 1);  // no slot shows it now
}

TEST_P(EngineTest, one_study_per_screen_outside_mode_0_and_a_multi_study_format_becomes_5) {
    hang_ct_in(k_two_by_two);
    make_patient(3);
    for (int32_t mode : {STUDY_MODE_TWO_SCREENS, STUDY_MODE_ALL_SCREENS}) {
        c_->m_study_mode = mode;
        // Starting at 1 instead of 0 shows that the hang begins at the view's own position. Both
        // screens then show study 1, and the position must not move.
        view_->current_position = 1;
        ASSERT_EQ(engine_->hang_studies_in_study_slots(view_, 0), 0);
        EXPECT_EQ(placement(), "0:0=1 1:0=1") << mode;
        for (int32_t s = 0; s < 2; ++s) {
            EXPECT_EQ(c_->m_current_screen_format[s], 5);
            EXPECT_EQ(engine_->screen_formats[s]->format_index, 5);
            EXPECT_EQ(engine_->screen_formats[s]->study_mode, mode);
            // The two records agree in format and mode and differ in overflow, which is 0 on
            // screen 0 and 1 on screen 1.
            EXPECT_EQ(engine_->screen_formats[s]->overflow, s);
        }
        EXPECT_EQ(view_->current_position, 1);
    }
}

TEST_P(EngineTest, series_continue_across_a_range_or_repeat_in_series_mode_1) {
    c_->m_study_mode = STUDY_MODE_TWO_SCREENS;
    struct row {
        int32_t format;
        int32_t series_mode;
        int32_t first[2], last[2];
    } rows[] = {
        {k_series_grid, 0, {0, 4}, {3, 5}},
        {k_series_grid, 1, {0, 0}, {3, 3}},
        {k_series_covered, 0, {0, 3}, {2, 5}},
    };
    // Six series over 2 x 2 cells: screen 0 shows 0 to 3 and screen 1 goes on with 4 and 5,
    // stopping at the last series. In series mode 1 both screens show 0 to 3. Format 24 covers a
    // cell on screen 0 only, so that screen shows three series and screen 1 starts at 3.
    for (const row& r : rows) {
        hang_ct_in(r.format);
        make_patient(1, 6);
        c_->m_series_mode[1] = r.series_mode;
        ASSERT_EQ(engine_->hang_studies_in_study_slots(view_, 0), 0);
        ASSERT_EQ(engine_->initialize_series_position_information(*view_), 0);
        // A plain pointer to a child of view_. make_patient replaces view_, so the pointer is
        // fetched again after each call of it.
        auto* study_view = dynamic_cast<study_view_controller_class*>(view_->get_children()[0].get());
        for (int32_t s = 0; s < 2; ++s) {
            EXPECT_EQ(study_view->first_position[s], r.first[s]) << r.format << " " << r.series_mode << " " << s;
            EXPECT_EQ(study_view->last_position[s], r.last[s]) << r.format << " " << r.series_mode << " " << s;
        }
    }
    // A screen after one that shows nothing starts at the view's start again.
    make_patient(1, 2);
    hang_ct_in(k_series_grid);
    c_->m_series_mode[1] = 0;
    ASSERT_EQ(engine_->hang_studies_in_study_slots(view_, 0), 0);
    auto* study_view = dynamic_cast<study_view_controller_class*>(view_->get_children()[0].get());
    // The study has series 0 and 1, so position 2 lies past the end and neither screen shows
    // anything.
    study_view->current_position = 2;
    ASSERT_EQ(engine_->initialize_series_position_information(*view_), 0);
    EXPECT_EQ(study_view->first_position[0], VIEW_POSITION_NONE);
    EXPECT_EQ(study_view->first_position[1], VIEW_POSITION_NONE);
    study_view->current_position = 1;
    // Only screen 1 is worked out below, so the state of screen 0 is set by hand. With nothing
    // before it, screen 1 starts at the view's position 1 and also ends there, as series 1 is the
    // last.
    study_view->last_position[0] = VIEW_POSITION_NONE;
    ASSERT_EQ(engine_->initialize_series_position_information_for_specific_study_view(1, 0, 0, *study_view), 0);
    EXPECT_EQ(study_view->first_position[1], 1);
    EXPECT_EQ(study_view->last_position[1], 1);
}

TEST_P(EngineTest, clean_up_forgets_views_and_pins) {
    make_patient(2);
    // A pin is put in by hand so that the empty list after the clean-up proves something.
    engine_->pinnable_view_controller->pins.push_back(new study_positional_record);
    ASSERT_EQ(engine_->cleanup_for_exit(), 0);
    EXPECT_TRUE(engine_->patient_views.empty());
    EXPECT_TRUE(engine_->pinnable_view_controller->pins.empty());
    patient_view_ref view;
    // The lookup fails once the views are gone; it does not build a new one.
    EXPECT_EQ(engine_->get_current_patient_view(view), -1);
}

INSTANTIATE_TEST_SUITE_P(Databases, EngineTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
