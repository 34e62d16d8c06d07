// The engine's roads over real widgets on the test kit's display, on both
// databases: a new patient placed and drawn, trees kept while the layout
// stays, a failed build told the user, redisplays announced, the start
// moved back by study order, the selected study of each screen, the pin
// toggle and the wizards' redisplay.
#include "shell/seam/message_box.h"
#include "shell/seam/user_profile.h"
#include "tests/display/engine/engine_fixture.h"
#include "tests/shell/seam/all_rights.h"
#include "display/layout/layout_shell.h"

namespace controller_test {
namespace {

// Sends patients through the engine's placing and drawing, then reads the outcome back from
// widgets, placements, messages, the log and the database. The usual order is to choose a hanging
// format, make the patient and call setup_and_display_new_patient, which gives the later steps a
// widget hierarchy to work on. Setup selects one-screen study mode, so studies run slot by slot
// across the screens until a test changes the mode. The helpers find studies through the patient
// and widgets through the controller's hierarchy. Messages pile up in shown_words_, so a test
// clears them before a step whose messages it wants to see alone.
class EngineDisplayTest : public engine_test {
protected:
    void SetUp() override {
        engine_test::SetUp();
        // A skip or fatal failure in the base setup returns from that function only, so it has to
        // be checked here before the controller is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // Each test gets a new profile, so a study order or docked scout set in one does not carry
        // over into the next.
        current_user_profile() = new user_profile_class;
        c_->m_study_mode = STUDY_MODE_ONE_SCREEN;
    }
    // Study i's status: undictated ("N...") for those listed.
    void undictated(const std::vector<int>& studies) {
        for (int i : studies)
            dynamic_cast<study_tree_class*>(patient_->child_at(i))->set_attribute(wk::study.status, "NEW");
    }
    // The index must name an existing study of the patient, as the result of the cast is
    // dereferenced unchecked.
    study_tree_class& study_of(int i) { return *dynamic_cast<study_tree_class*>(patient_->child_at(i)); }
    // Widgets are looked up by screen and format together. An empty reference means there is no
    // hierarchy, or none of its widgets matches the pair.
    widget_screen_ref screen_widget(int32_t screen, int32_t format) {
        widget_screen_ref out;
        if (c_->get_widget_hierarchy()) c_->get_widget_hierarchy()->get_screen_widget_by_val(out, screen, format);
        return out;
    }
    // Looks in the format the screen has now, and needs a hierarchy to exist. An empty reference
    // can mean either a missing slot or a slot without a study.
    study_tree_ref shown_study(int32_t screen, int32_t slot) {
        widget_study_ref w;
        study_tree_ref s;
        if (c_->get_widget_hierarchy()->get_widget_study(screen, c_->m_current_screen_format[screen], slot, w) == 0)
            w->get_associated_study(s);
        return s;
    }
};

// An image moved in its series or gone from it shows in its new place at
// the controller's redisplay, as the number each cell shows (the image's
// place) says: the cells of a 2 x 2 image grid against the series' first
// four, after a swap, a move before, a move after, a removal and the
// whole series hidden.
TEST_P(EngineDisplayTest, the_cells_show_the_series_order_after_images_move_go_or_hide) {
    hang_ct_in(k_image_grid);
    make_patient(1);
    series_tree_ref series;
    ASSERT_EQ(study_of(0).get_series_by_position(series, 0), 0);
    // Five images join what make_patient put in the series, so that the later use of place 5 is
    // valid and there are more images than the four cells can show.
    for (long ref = 1; ref < 6; ++ref) series->add_child_to_tail(image(500000 + ref));
    view_->force_rebuild();
    ASSERT_EQ(engine_->setup_and_display_new_patient(), 0);
    // The place is looked up in the series at each call, so the same number can name another image
    // after each step.
    auto at = [&](int32_t i) { return image_tree_ref(static_cast<image_tree_class*>(series->child_at(i))); };
    auto refs = [](const std::vector<image_tree_ref>& images) {
        std::string out;
        for (const image_tree_ref& image : images)
            out += (out.empty() ? "" : " ") + (image ? std::to_string(image->get_image_object_ref()) : "-");
        return out;
    };
    // Compares the first four images of the series, or fewer if it has fewer, with those in the
    // cells of screen 0 in the order they are gathered. Cells without an image are passed over, so
    // an emptied series must leave no image in the cells.
    auto expect_series_order = [&](const char* step) {
        std::vector<image_tree_ref> want, shown;
        for (int32_t i = 0; i < 4 && i < series->get_number_of_children(); ++i) want.push_back(at(i));
        widget_list cells;
        ASSERT_EQ(c_->gather_all_widget_images(0, cells, 1), 0);
        for (const widget_base_ref& node : cells) {
            image_tree_ref image;
            auto* cell = dynamic_cast<widget_image_class*>(node.get());
            if (cell && cell->get_associated_image(image) == 0 && image) shown.push_back(image);
        }
        EXPECT_EQ(refs(shown), refs(want)) << step;
    };
    expect_series_order("shown");
    // With the first six images called a to f, the swap gives b a c d e f. Moving place 5 before
    // place 0 gives f b a c d e, and moving place 0 after place 2 gives b a f c d e. Removing
    // place 0 leaves a f c d in the four cells.
    ASSERT_EQ(c_->swap_images(at(0), at(1)), 0);
    expect_series_order("swapped");
    ASSERT_EQ(c_->insert_image(at(5), at(0), 0), 0);
    expect_series_order("moved before");
    ASSERT_EQ(c_->insert_image(at(0), at(2), 1), 0);
    expect_series_order("moved after");
    // The removal goes to the series directly and not through the controller, so the screens are
    // redisplayed by a call of their own.
    ASSERT_EQ(series->remove_image(at(0)), 0);
    ASSERT_EQ(c_->redisplay_all_screens("test"), 0);
    expect_series_order("removed");
    // The whole series hidden, as the hide tool shows it again: no cell
    // keeps a hidden image.
    for (int32_t i = 0; i < series->get_number_of_children(); ++i) at(i)->set_hidden(1);
    ASSERT_EQ(series->hide_all_images(), 0);
    ASSERT_EQ(engine_->setup_and_redisplay_current_patient(1, 1), 0);
    expect_series_order("hidden");
}

TEST_P(EngineDisplayTest, a_new_patient_clears_the_bookmark_mark_of_the_one_before) {
    make_patient(1);
    // The mark is set after the patient is made, so it is the display call that has to clear it.
    c_->set_bookmark_saved(1);
    ASSERT_EQ(engine_->setup_and_display_new_patient(), 0);
    EXPECT_EQ(c_->get_bookmark_saved(), 0);
}

TEST_P(EngineDisplayTest, a_new_patient_fills_both_screens_and_reports_each_slot) {
    make_patient(3);
    std::vector<std::string> timing;
    // The hook notes the uid each time a study is finished. Four slots are drawn but three uids
    // are expected, so the empty slot must not reach it.
    get_engine_study_hooks().end_study = [&](const study_tree_ref& s) { timing.push_back(s->get_study_uid()); };
    ASSERT_EQ(engine_->setup_and_display_new_patient(), 0);
    EXPECT_EQ(placement(), "0:0=0 0:1=1 1:0=2 1:1=-2");
    EXPECT_STREQ(shown_study(1, 0)->get_study_uid(), "1.2");
    EXPECT_FALSE(shown_study(1, 1));
    // The last number is 1 for slot 1 of screen 1, the one slot without a study, and 0 for the
    // others. Empty slots are therefore reported as displayed too.
    EXPECT_EQ(shown({study_displayed_message}),
              "1213 {0,21,0,0} 1213 {0,21,1,0} 1213 {1,21,0,0} 1213 {1,21,1,1}");
    EXPECT_EQ(shown({study_viewed_first_time_message}), "1224 {0,21,0} 1224 {0,21,1} 1224 {1,21,0}");
    EXPECT_EQ(timing, (std::vector<std::string>{"1.0", "1.1", "1.2"}));
    // Being marked as viewed goes with the first-time message: the second display below finds the
    // marks set and sends none.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dynamic_cast<study_tree_class*>(patient_->child_at(i))->is_viewed(), 1);

    // The same layout keeps its trees; studies seen once are not announced again.
    const widget_screen_ref before = screen_widget(0, k_two_by_one);
    shown_words_.clear();
    ASSERT_EQ(engine_->display_all_studies(), 0);
    EXPECT_EQ(screen_widget(0, k_two_by_one).get(), before.get());
    EXPECT_EQ(shown({study_viewed_first_time_message}), "");
    EXPECT_EQ(shown({display_study_for_screen_message}),
              "1166 {0,21,0,0} 1166 {0,21,1,0} 1166 {1,21,0,0} 1166 {1,21,1,1}");
    // A record that differs in its series columns gets a new tree.
    const screen_format_record_class& was = *engine_->screen_formats[0];
    screen_format_record_ref wider(new screen_format_record_class);
    // Copies the screen, the format index and the rows and columns except the series columns, so
    // that the new record differs from the old one in that count alone. The copying must come
    // before the record is replaced, because the source is a reference into it.
    for (int32_t screen_format_record_class::*field :
         {&screen_format_record_class::screen, &screen_format_record_class::format_index,
          &screen_format_record_class::study_rows, &screen_format_record_class::study_columns,
          &screen_format_record_class::series_rows, &screen_format_record_class::image_rows,
          &screen_format_record_class::image_columns})
        (*wider).*field = was.*field;
    wider->series_columns = 2;
    // The slot counts follow from the rows and columns, so they are computed after the last of
    // these is set.
    wider->compute_slots();
    engine_->screen_formats[0] = wider;
    ASSERT_EQ(engine_->display_all_studies_on_screen(0), 0);
    // The old tree is still held by before, so its address cannot be reused and two different
    // pointers really mean two trees.
    EXPECT_NE(screen_widget(0, k_two_by_one).get(), before.get());
}

// A display request comes unattended from the worklist: a failed build is
// a line, never a box that would hold the request until someone answers.
TEST_P(EngineDisplayTest, a_failed_build_is_said_in_a_line_without_a_box_and_leaves_no_screen_widget) {
    make_patient(1);
    bool box = false;
    // Should a box open, the handler records it and presses OK, so the test fails at the check
    // instead of waiting for an answer.
    display_.on_dialog(MESSAGE_BOX_TEMPLATE, [&](port::win::HWND dlg) {
        box = true;
        port::test::click(dlg, port::win::IDOK);
    });
    // The hierarchy is set by hand because this test calls the build directly, without the display
    // of a new patient that the other tests start from.
    c_->set_widget_hierarchy(new widget_topnode_class(2));
    ASSERT_EQ(engine_->hang_studies_in_study_slots(view_, 0), 0);
    // Without a parent window the screen's widgets cannot be built, which brings about the
    // failure.
    get_screen_area_record().parent = nullptr;
    rq_log_capture log;
    EXPECT_EQ(engine_->build_tree_for_screen(0), -1);
    EXPECT_FALSE(box);
    EXPECT_TRUE(rq_logged(log, 'E', "SFEC::build_tree_for_screen: could not build tree for screen 0: Error building "
                                    "image hierarchy for this screen"))
        << log.text();
    // The result of the lookup is ignored, since what matters is that tree stays empty. The
    // hierarchy must not list a widget for the screen either, or later lookups would find a tree
    // that was never finished.
    widget_base_ref tree;
    c_->get_screen_tree(0, tree);
    EXPECT_FALSE(tree);
    EXPECT_FALSE(screen_widget(0, k_two_by_one));
    c_->set_widget_hierarchy(widget_topnode_ref());
    EXPECT_EQ(engine_->build_tree_for_screen(0), -1);  // no hierarchy: a line, no box
}

TEST_P(EngineDisplayTest, redisplays_are_announced_unless_quiet) {
    make_patient(2);
    ASSERT_EQ(engine_->setup_and_display_new_patient(), 0);
    shown_words_.clear();
    // With both arguments 0 the start and end messages frame the redisplay. The quiet call below
    // sets both to 1, so the test does not tell which of the two silences them.
    ASSERT_EQ(engine_->setup_and_redisplay_current_patient(0, 0), 0);
    EXPECT_EQ(shown({format_change_start_message, format_change_end_message}), "1140 {0,0} 1162 {0,0}");
    shown_words_.clear();
    ASSERT_EQ(engine_->setup_and_redisplay_current_patient(1, 1), 0);
    EXPECT_EQ(shown({format_change_start_message, format_change_end_message}), "");
    EXPECT_EQ(placement(), "0:0=0 0:1=1 1:0=-2 1:1=-2");
}

TEST_P(EngineDisplayTest, the_start_moves_back_by_study_order_and_screens) {
    // Five studies take places 0 to 4. With R, the first undictated study 2 on two screens starts
    // at 2 - 1 = 1, and study 4 on four screens at 4 - 3 = 1. With L, study 3 can stay the start
    // because 4 fills the second screen, while study 4 moves back to 3. Two screens of two slots
    // hold four studies, so the last full page starts at 5 - 4 = 1.
    struct row {
        const char* order;
        int screens;
        int32_t format;
        std::vector<int> undictated;
        int32_t start;
    } rows[] = {
        {"R", 2, k_series_grid, {2, 3}, 1},  // the first undictated, back one on 2 screens
        {"R", 4, k_series_grid, {4}, 1},     // back three on 4
        {"R", 3, k_series_grid, {2}, 2},     // none on 3
        {"L", 2, k_series_grid, {1, 3}, 3},  // the last undictated
        {"L", 2, k_series_grid, {1, 4}, 3},  // the last study: back one
        {"L", 2, k_series_grid, {}, 0},
        {"L", 2, k_two_by_one, {4}, 1},      // back to a full last page
    };
    for (const row& r : rows) {
        hang_ct_in(r.format);
        set_screens(r.screens);
        get_screen_area_record().count = r.screens;
        current_user_profile()->study_order = r.order;
        engine_->patient_views.clear();
        make_patient(5);
        engine_->patient_views.clear();  // a patient shown for the first time
        undictated(r.undictated);
        // The hierarchy left by the row before may have been built for another number of screens,
        // so it is dropped before the patient is displayed.
        c_->set_widget_hierarchy(widget_topnode_ref());
        ASSERT_EQ(engine_->setup_and_display_new_patient(), 0) << r.order << r.screens;
        // The view is fetched from the engine, because the one made together with the patient was
        // dropped when the views were cleared.
        patient_view_ref view;
        ASSERT_EQ(engine_->get_current_patient_view(view), 0);
        EXPECT_EQ(view->first_position[0], r.start) << r.order << " " << r.screens << " " << r.format;
    }
}

TEST_P(EngineDisplayTest, the_selected_study_moves_the_start_and_is_announced_once) {
    make_patient(3);
    ASSERT_EQ(engine_->setup_and_display_new_patient(), 0);
    shown_words_.clear();
    // The consumed message is reset first, so that the value read below must come from this
    // selection.
    get_message_router()->set_message_consumed(0);
    ASSERT_EQ(c_->set_currently_selected_study(0, 1), 0);
    EXPECT_EQ(shown({selected_study_changed_message}), "1176 {0,1}");
    EXPECT_EQ(get_message_router()->message_consumed(), static_cast<uint32_t>(image_left_up_message));
    // Selecting the same slot again succeeds without a second message; the messages are not
    // cleared in between, so the text still holds just the first one.
    ASSERT_EQ(c_->set_currently_selected_study(0, 1), 0);
    EXPECT_EQ(shown({selected_study_changed_message}), "1176 {0,1}");
    EXPECT_EQ(view_->current_position, 1);
    int32_t slot = 0;
    EXPECT_EQ(c_->get_currently_selected_study_position(0, slot), 0);
    EXPECT_EQ(slot, 1);
    // Empty or unknown slots move the start to what they hold.
    ASSERT_EQ(c_->set_currently_selected_study(1, 1), 0);
    // Three studies fill screen 0 and slot 0 of screen 1, so slot 1 there is known but empty.
    EXPECT_EQ(view_->current_position, POSITION_NO_STUDY_LEFT);
    // Slot 7 does not exist on the screen. The call still returns 0, and the different position
    // value is what sets an unknown slot apart from an empty one.
    ASSERT_EQ(c_->set_currently_selected_study(1, 7), 0);
    EXPECT_EQ(view_->current_position, POSITION_NO_ENTRY);
    // An invalid number fails each read.
    c_->selected_study[1] = 9;
    study_tree_ref s;
    EXPECT_EQ(c_->get_currently_selected_study_position(1, slot), -1);
    // The stored number is handed back even when the read fails, so callers must look at the
    // return value before they use the slot.
    EXPECT_EQ(slot, 9);
    EXPECT_EQ(c_->get_selected_study_tree_for_screen(1, s), -1);
    // Study 1.1 (ref 501) selected on screens 0 and 1: found on 0.
    c_->selected_study[1] = 0;
    // The placement is changed first and the slot drawn afterwards, so that the widget takes up
    // the study placed there. Screen 1 showed study 2 in this slot until now.
    engine_->positional_info[{1, 0}] = 1;
    ASSERT_EQ(engine_->display_study_in_slot(1, 0, 0), 0);
    int32_t found = 0, screen = 0;
    EXPECT_EQ(c_->find_screen_of_selected_study(501, found, screen, slot), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(screen, 0);
    EXPECT_EQ(slot, 1);
    // A study that is selected nowhere is no error: the call returns 0 and found tells the answer.
    EXPECT_EQ(c_->find_screen_of_selected_study(777, found, screen, slot), 0);
    EXPECT_EQ(found, 0);
}

TEST_P(EngineDisplayTest, toggling_pins_in_place_and_unpinning_places_again) {
    hang_ct_in(k_two_by_two);
    make_patient(5);
    ASSERT_EQ(engine_->setup_and_display_new_patient(), 0);
    EXPECT_EQ(placement(), "0:0=0 0:1=1 0:2=2 0:3=3 1:0=4 1:1=-2 1:2=-2 1:3=-2");
    widget_study_ref slot;
    // Five studies fill the four slots of screen 0 and leave study 4 in slot 0 of screen 1, which
    // is the slot pinned here.
    ASSERT_EQ(c_->get_widget_hierarchy()->get_widget_study(1, k_two_by_two, 0, slot), 0);
    ASSERT_EQ(engine_->toggle_study_pin(slot), 0);
    EXPECT_EQ(outside_query("select study_uid, pin_info from norva_display_pinned_studies"), "1.4|22:1:0:0\n");
    view_->current_position = 0;
    ASSERT_EQ(engine_->setup_and_redisplay_current_patient(1, 1), 0);
    EXPECT_EQ(placement(), "0:0=0 0:1=1 0:2=2 0:3=3 1:0=4 1:1=-2 1:2=-2 1:3=-2");
    // The slot's widget is fetched again, since the redisplay may have replaced the one held from
    // before.
    ASSERT_EQ(c_->get_widget_hierarchy()->get_widget_study(1, k_two_by_two, 0, slot), 0);
    ASSERT_EQ(engine_->toggle_study_pin(slot), 0);
    // Unpinning takes away the stored row as well as the mark in the view, so the pin cannot come
    // back from the database.
    EXPECT_EQ(outside_query("select count(*) from norva_display_pinned_studies"), "0\n");
    EXPECT_EQ(view_->is_study_view_pinned_at(4), 0);
    widget_study_ref empty;
    ASSERT_EQ(c_->get_widget_hierarchy()->get_widget_study(1, k_two_by_two, 3, empty), 0);
    // Slot 3 of screen 1 holds no study, so there is nothing to pin and the call fails.
    EXPECT_EQ(engine_->toggle_study_pin(empty), -1);
}

TEST_P(EngineDisplayTest, the_wizards_redisplay_turns_every_screen_to_the_multi_study_format) {
    make_patient(3);
    // The starting state is mixed on purpose: a paired mode, a single-study format on screen 0 and
    // a multi-study one on screen 1. The redisplay must level all three.
    c_->m_study_mode = STUDY_MODE_TWO_SCREENS;
    c_->m_current_screen_format[0] = k_series_grid;
    c_->m_current_screen_format[1] = k_two_by_two;
    ASSERT_EQ(engine_->automate_redisplay_of_current_patient(), 0);
    EXPECT_EQ(c_->m_study_mode, STUDY_MODE_ONE_SCREEN);
    EXPECT_EQ(c_->m_current_screen_format[0], k_two_by_two);
    EXPECT_EQ(c_->m_current_screen_format[1], k_two_by_two);
    // With the mode back at one screen per study, the three studies follow each other on screen 0
    // and leave its last slot and all of screen 1 empty.
    EXPECT_EQ(placement(), "0:0=0 0:1=1 0:2=2 0:3=-2 1:0=-2 1:1=-2 1:2=-2 1:3=-2");
    EXPECT_EQ(engine_->automate_redisplay_of_all_studies(), 0);
    EXPECT_EQ(engine_->refresh_all_screens(), 0);
}

TEST_P(EngineDisplayTest, a_study_mode_change_through_the_controller_places_the_patient_again) {
    make_patient(3);
    ASSERT_EQ(engine_->setup_and_display_new_patient(), 0);
    ASSERT_EQ(c_->set_study_mode(STUDY_MODE_TWO_SCREENS), 0);
    // Two screens now share one study, so study 0 is on both and each screen has a single slot in
    // place of two.
    EXPECT_EQ(placement(), "0:0=0 1:0=0");
    EXPECT_EQ(c_->m_current_screen_format[0], 5);
    EXPECT_EQ(c_->m_current_screen_format[1], 5);
    EXPECT_STREQ(shown_study(1, 0)->get_study_uid(), "1.0");
}

TEST_P(EngineDisplayTest, a_docked_scout_in_scout_mode_keeps_the_first_cell_of_its_study) {
    rq_all_rights rights;
    hang_ct_in(k_image_grid);
    make_patient(2);
    series_tree_ref first;
    ASSERT_EQ(study_of(0).get_first_series(first), 0);
    // The scout goes into the first series before the display, and into study 0 alone, so study 1
    // can serve as the counterexample at the end.
    ASSERT_EQ(first->add_scout_image(image(777)), 0);
    ASSERT_EQ(engine_->setup_and_display_new_patient(), 0);
    ASSERT_EQ(placement(), "0:0=0 0:1=1 1:0=-2 1:1=-2");
    const layout_position at{0, 0}, zero{0, 0};
    // Gives two digits, the first from the engine's format record and the second from the layout
    // the widget was built with. They must agree, or the engine and the screen would differ on
    // whether the cell is free.
    auto covered = [&] {
        screen_layout_ref built;
        EXPECT_EQ(screen_widget(0, k_image_grid)->get_screen_layout(built), 0);
        return std::to_string(engine_->screen_formats[0]->is_image_cell_in_layout_area(at, zero, zero)) +
               std::to_string(built->is_image_cell_in_layout_area(at, zero, zero));
    };
    struct row {
        // The cell is covered when the mode is 2, the scout is shown, and the dock state is 2, or
        // is 0 with the profile docking it. A dock state of 1 wins over the profile, as the fourth
        // row shows.
        int32_t base_mode, dock_state, shown, profile_docked;
        const char* covered;
    } rows[] = {
        {2, 2, 1, 0, "11"},  // docked in the study
        {2, 0, 1, 0, "00"},  // undecided, the profile undocked: closed again
        {2, 0, 1, 1, "11"},  // undecided, the profile docks it
        {2, 1, 1, 1, "00"},  // undocked in the study
        {2, 2, 0, 1, "00"},  // not shown
        {1, 2, 1, 1, "00"},  // not the scout mode
    };
    for (const row& r : rows) {
        ASSERT_EQ(c_->set_mode(r.base_mode), 0);
        study_of(0).scout_dock_state = r.dock_state;
        study_of(0).scout_shown = r.shown;
        current_user_profile()->scout_docked = r.profile_docked;
        // Covered and open rows alternate at the start, so each display must also free the cell
        // that an earlier one took.
        ASSERT_EQ(engine_->display_all_studies(), 0);
        EXPECT_EQ(covered(), r.covered) << r.base_mode << " " << r.dock_state << " " << r.shown << " "
                                        << r.profile_docked;
    }
    // The second study has no scout: its cell stays open.
    EXPECT_EQ(engine_->screen_formats[0]->is_image_cell_in_layout_area({0, 1}, zero, zero), 0);
}

TEST_P(EngineDisplayTest, a_study_marked_for_a_delayed_refresh_is_read_again_once) {
    make_patient(3);
    study_of(1).delayed_refresh = 1;
    engine_->build_view_for_patient(patient_, 0);
    // Study 1 has the reference 501, and the controller's record shows one read for it; the
    // unmarked studies cause none.
    EXPECT_EQ(c_->displays, std::vector<std::string>{"add WL_STUDY_INFO 501 1"});
    EXPECT_EQ(study_of(1).delayed_refresh, 0);
    engine_->build_view_for_patient(patient_, 0);
    // The mark went with the first build, so the second adds no read and the count stays at 1.
    EXPECT_EQ(c_->displays.size(), 1u);
    // A failed read is logged and the mark still goes.
    rq_log_capture log;
    // From here on the controller's add fails, which lets the next build meet an unreadable study.
    c_->add_result = -1;
    study_of(2).delayed_refresh = 1;
    engine_->build_view_for_patient(patient_, 0);
    EXPECT_TRUE(log.contains(": could not add study_ref 502 to image hierarchy may screw up display of patient"));
    // The mark is dropped after a failure too, so a study that cannot be read is not tried again
    // at each later build.
    EXPECT_EQ(study_of(2).delayed_refresh, 0);
}

INSTANTIATE_TEST_SUITE_P(Databases, EngineDisplayTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
