// Changes of screen format, study mode and series mode, and a chosen study
// shown in a chosen slot, on both databases over real widgets.
#include <algorithm>
#include <utility>
#include <vector>

#include "tests/display/engine/engine_roads_fixture.h"

namespace controller_test {
namespace {

// Puts a patient on the screens, changes a mode, a format or a slot's study, and checks how the
// engine places and draws the studies afterwards. A new mode or screen format is written into the
// controller first, and the engine's matching changed method then picks it up from there, while a
// chosen study is passed as arguments. Placements are compared as text of the form
// screen:slot=study, with -2 for a slot left without a study. The helper here reads the messages
// gathered in shown_words_, so its answer depends on when they were last cleared.
class EngineChangesTest : public engine_roads_test {
protected:
    // The screens whose slots were displayed since the messages were cleared.
    std::string screens_displayed() const {
        // Neighbouring messages of one screen give one digit, so two slots on screen 0 followed by
        // two on screen 1 give "01". A screen drawn, left and drawn again would appear twice, as
        // in "010", which lets the tests notice a needless second pass.
        std::string out;
        for (const std::string& line : shown_words_)
            if (line.rfind(std::to_string(study_displayed_message) + " {", 0) == 0) {
                // One character is read after the brace, so this holds for screen numbers 0 to 9.
                const char screen = line[line.find('{') + 1];
                if (out.empty() || out.back() != screen) out += screen;
            }
        return out;
    }
};

TEST_P(EngineChangesTest, a_study_mode_change_keeps_the_last_study_in_sight) {
    // The expected start leaves the last study in the last group of screens: the number of studies
    // less the number of groups, but not below 0. Two single screens and 4 studies give 4 - 2 = 2;
    // four screens in pairs are two groups and again give 2; four screens showing one study are
    // one group and give 3. One study on two screens would give -1, so it starts at 0 and screen 1
    // stays empty.
    struct row {
        int screens;
        int studies;
        int32_t from, to;
        int32_t start_after;
        const char* placed;
    } rows[] = {
        {2, 4, STUDY_MODE_TWO_SCREENS, STUDY_MODE_ONE_SCREEN, 2, "0:0=2 1:0=3"},
        {2, 1, STUDY_MODE_TWO_SCREENS, STUDY_MODE_ONE_SCREEN, 0, "0:0=0 1:0=-2"},
        {1, 4, STUDY_MODE_TWO_SCREENS, STUDY_MODE_ONE_SCREEN, 3, "0:0=3"},
        {4, 4, STUDY_MODE_ALL_SCREENS, STUDY_MODE_TWO_SCREENS, 2, "0:0=2 1:0=2 2:0=3 3:0=3"},
        {4, 4, STUDY_MODE_TWO_SCREENS, STUDY_MODE_ALL_SCREENS, 3, "0:0=3 1:0=3 2:0=3 3:0=3"},
    };
    for (const row& r : rows) {
        use_screens(r.screens);
        hang_ct_in(k_series_grid);
        make_patient(r.studies);
        c_->m_study_mode = r.from;
        // Starting at the last study means the start has to move back wherever the new mode has
        // more than one group of screens.
        view_->current_position = r.studies - 1;
        ASSERT_EQ(engine_->hang_studies_in_study_slots(view_, 0), 0);
        // The pins are cleared and study 0 alone is pinned, so that the check at the end of the
        // round shows the mode change itself taking the pin away.
        view_->clear_all_study_views_pinned();
        int32_t pinned = 0;
        ASSERT_EQ(view_->pin_study_view_by_uid("1.0", pinned), 0);
        c_->m_study_mode = r.to;
        ASSERT_EQ(engine_->study_mode_changed(), 0) << r.screens << " " << r.studies;
        EXPECT_EQ(view_->current_position, r.start_after) << r.screens << " " << r.studies;
        EXPECT_EQ(placement(), r.placed) << r.screens << " " << r.studies;
        EXPECT_EQ(view_->is_study_view_pinned_at(0), 0);
    }
    // Checks what was drawn and not just placed. It relies on the last row, which leaves study 3
    // on all four screens.
    EXPECT_EQ(shown_uid(3, 0), "1.3");
}

TEST_P(EngineChangesTest, screen_0_keeps_its_format_when_its_study_hangs_alike) {
    for (const char* remembered : {"CT", "MR"}) {
        hang_ct_in(k_series_covered);
        display(2, k_series_covered);
        hang_ct_in(k_series_grid);
        // The modality remembered for screen 0 is overwritten to stage both cases. With CT the
        // covered format set by the first display stays; with MR the screen takes the grid that is
        // hung now.
        engine_->screen_modalities[0] = remembered;
        ASSERT_EQ(engine_->study_mode_changed(), 0);
        const int32_t kept = std::string(remembered) == "CT" ? k_series_covered : k_series_grid;
        EXPECT_EQ(c_->m_current_screen_format[0], kept) << remembered;
        EXPECT_EQ(engine_->screen_formats[0]->format_index, kept) << remembered;
        // Screen 1 takes the newly hung grid in both rounds; the format is kept for screen 0
        // alone.
        EXPECT_EQ(c_->m_current_screen_format[1], k_series_grid) << remembered;
        EXPECT_EQ(placement(), "0:0=0 1:0=1");
    }
}

TEST_P(EngineChangesTest, a_chosen_study_takes_its_slot_unless_pinned_or_all_waveforms) {
    // One screen of four slots with three studies, so slot 3 starts empty and is free for the
    // choice below.
    display(3, k_two_by_two, 1);
    ASSERT_EQ(placement(), "0:0=0 0:1=1 0:2=2 0:3=-2");
    // A multi-study screen changes the chosen slot alone, even to a study shown elsewhere.
    ASSERT_EQ(engine_->setup_and_display_new_study(0, 3, 0), 0);
    EXPECT_EQ(placement(), "0:0=0 0:1=1 0:2=2 0:3=0");
    EXPECT_EQ(shown_uid(0, 3), "1.0");

    const std::string before = placement();
    // A study with waveforms is turned down with 0, not -1, so the return value alone does not
    // tell a caller that the slot changed. The flag is taken back afterwards so that it plays no
    // part in the refusals that follow.
    study_at(2)->has_waveforms = 1;
    EXPECT_EQ(engine_->setup_and_display_new_study(0, 0, 2), 0);
    study_at(2)->has_waveforms = 0;
    // Study 1 sits pinned in slot 1, and choosing it for slot 0 fails.
    dynamic_cast<study_view_controller_class*>(view_->get_children()[1].get())->set_pinned(1);
    EXPECT_EQ(engine_->setup_and_display_new_study(0, 0, 1), -1);
    // Three studies make positions 0 to 2 valid and four slots make 0 to 3 valid, so each pair
    // tries the values just outside the range.
    for (int32_t position : {-1, 3}) EXPECT_EQ(engine_->setup_and_display_new_study(0, 0, position), -1);
    for (int32_t slot : {-1, 4}) EXPECT_EQ(engine_->setup_and_display_new_study(0, slot, 0), -1);
    // One comparison covers all the refused calls, since none of them may move a study.
    EXPECT_EQ(placement(), before);
}

TEST_P(EngineChangesTest, a_single_study_screen_never_turns_multi_study_for_a_chosen_study) {
    display(3, k_series_grid);
    ASSERT_EQ(placement(), "0:0=0 1:0=1");
    // The hanging now asks for two studies on a screen. Choosing a study must not bring that
    // format in on screen 0, which keeps its single slot.
    hang_ct_in(k_two_by_one);
    ASSERT_EQ(engine_->setup_and_display_new_study(0, 0, 2), 0);
    EXPECT_EQ(c_->m_current_screen_format[0], k_series_grid);
    EXPECT_EQ(engine_->screen_formats[0]->study_slots, 1);
    EXPECT_EQ(engine_->find_positional_info(0, 0), 2);
    EXPECT_EQ(engine_->find_positional_info(1, 0), 1);
    // The view's start follows the chosen study, although screen 1 still shows study 1.
    EXPECT_EQ(view_->current_position, 2);
    EXPECT_EQ(shown_uid(0, 0), "1.2");
    EXPECT_EQ(screens_displayed(), "0");
}

TEST_P(EngineChangesTest, a_series_mode_change_redisplays_the_screens_of_its_pair) {
    use_screens(4);
    hang_ct_in(k_series_grid);
    make_patient(4);
    c_->m_study_mode = STUDY_MODE_TWO_SCREENS;
    ASSERT_EQ(engine_->hang_studies_in_study_slots(view_, 0), 0);
    ASSERT_EQ(engine_->display_all_studies(), 0);
    // In two-screen mode a screen's pair begins at the even number at or below it, so 3 gives
    // screens 2 and 3, and 1 gives 0 and 1. With one study on all screens the change reaches all
    // four, and in one-screen mode this call draws nothing.
    struct row {
        int32_t mode, screen;
        const char* displayed;
    } rows[] = {
        {STUDY_MODE_TWO_SCREENS, 3, "23"},
        {STUDY_MODE_TWO_SCREENS, 1, "01"},
        {STUDY_MODE_ALL_SCREENS, 1, "0123"},
        {STUDY_MODE_ONE_SCREEN, 1, ""},
    };
    for (const row& r : rows) {
        c_->m_study_mode = r.mode;
        // The modes set here stay set from row to row: screen 3 from the first row on, screen 1
        // from the second.
        c_->m_series_mode[r.screen] = 1;
        shown_words_.clear();
        ASSERT_EQ(engine_->series_mode_changed(r.screen), 0);
        EXPECT_EQ(screens_displayed(), r.displayed) << r.mode << " " << r.screen;
    }
    // Screen 2 was redrawn together with screen 3 but keeps its own series mode; being in a pair
    // shares the redisplay, not the setting.
    EXPECT_EQ(engine_->screen_formats[3]->series_mode, 1);
    EXPECT_EQ(engine_->screen_formats[2]->series_mode, 0);
}

TEST_P(EngineChangesTest, a_format_change_places_from_the_screens_first_study_and_unpins_it) {
    display(1, k_two_by_one);
    ASSERT_EQ(placement(), "0:0=0 0:1=-2 1:0=-2 1:1=-2");
    // An empty screen takes the view's start study.
    c_->m_current_screen_format[1] = k_series_grid;
    ASSERT_EQ(engine_->screen_format_changed(1), 0);
    // Study 0 is now on both screens, because screen 1 had no first study of its own to start
    // from.
    EXPECT_EQ(engine_->find_positional_info(1, 0), 0);
    EXPECT_EQ(engine_->screen_formats[1]->study_slots, 1);
    EXPECT_EQ(shown_uid(1, 0), "1.0");
    // Study 0 is pinned while it is the first study of screen 0, so the format change there has a
    // pin to remove.
    int32_t position = 0;
    ASSERT_EQ(view_->pin_study_view_by_uid("1.0", position), 0);
    c_->m_current_screen_format[0] = k_series_grid;
    ASSERT_EQ(engine_->screen_format_changed(0), 0);
    EXPECT_EQ(view_->is_study_view_pinned_at(0), 0);
    EXPECT_EQ(engine_->screen_formats[0]->format_index, k_series_grid);

    // Without a patient view there is no current patient, and each of these entry points must fail
    // instead of working on an old one.
    engine_->patient_views.clear();
    EXPECT_EQ(engine_->screen_format_changed(0), -1);
    EXPECT_EQ(engine_->screen_format_changed(0, 0), -1);
    EXPECT_EQ(engine_->study_mode_changed(), -1);
    EXPECT_EQ(engine_->series_mode_changed(0), -1);
    EXPECT_EQ(engine_->setup_and_display_new_study(0, 0, 0), -1);
}

// The canvases of the screen's tree that are shown, with their cells' ids.
using canvases = std::vector<std::pair<port::win::HWND, int32_t>>;
// An empty list also stands for a missing tree or a failed gathering, so callers must check that
// it is not empty before they rely on it.
canvases shown_canvases(image_controller_class& c, int32_t screen) {
    canvases shown;
    widget_base_ref tree;
    auto* on = c.get_screen_tree(screen, tree) == 0 ? dynamic_cast<widget_screen_class*>(tree.get()) : nullptr;
    widget_list cells;
    if (!on || on->gather_widget_images(cells, 1) != 0) return shown;
    for (const widget_base_ref& w : cells) {
        auto* cell = dynamic_cast<widget_image_class*>(w.get());
        if (cell && cell->canvas_of() && port::win::IsWindowVisible(cell->canvas_of()->m_hWnd))
            shown.emplace_back(cell->canvas_of()->m_hWnd, cell->get_uid());
    }
    return shown;
}

TEST_P(EngineChangesTest, the_one_to_one_cells_go_when_the_zoom_is_undone) {
    display(1, k_series_grid, 1);
    // The automatic one-to-one format's row, when the site has none.
    norva_string_class known;
    // A result other than 0 means format 3 is unknown. The row is then inserted for this station
    // type and the formats are read again, since the ones already loaded do not include it.
    if (formats_->get_format_name(3, known) != 0) {
        ASSERT_EQ(run_sql("insert into norva_display_special_format values ('" +
                          std::string(get_display_station().station_type().c_str()) +
                          "', 3, '1:1:1:1:1:1:N', '', '1:1:1:1:1:1:N', '', null, null, null, null)"),
                  0);
        ASSERT_EQ(formats_->read_all_screen_formats_from_database(&db_), 0);
    }
    const auto before = shown_canvases(*c_, 0);
    ASSERT_FALSE(before.empty());
    widget_image_ref clicked;
    int32_t screen = -1, index = -1;
    ASSERT_EQ(c_->get_widget_image_by_uid(before.front().second, &screen, &index, clicked), 0);
    image_tree_ref image;
    ASSERT_EQ(clicked->get_associated_image(image), 0);
    ASSERT_EQ(c_->zoom_to_one_to_one_format(0, clicked), 0);
    ASSERT_EQ(c_->m_current_screen_format[0], 3);
    const auto zoomed = shown_canvases(*c_, 0);
    // The cell is found by comparing image objects, since the zoom builds other cells with ids of
    // their own. If several cells show the image, the last one is used.
    widget_image_ref one;
    for (const auto& [window, uid] : zoomed) {
        widget_image_ref cell;
        image_tree_ref shows;
        if (c_->get_widget_image_by_uid(uid, &screen, &index, cell) == 0 && cell->get_associated_image(shows) == 0 &&
            shows.get() == image.get())
            one = cell;
    }
    ASSERT_TRUE(one) << "no one-to-one cell shows the clicked image";

    // Asked again, the screen goes back to its format: no canvas of the
    // automatic format is left shown, and the cells shown are the new
    // tree's, found by their ids as the next click finds them.
    ASSERT_EQ(c_->zoom_to_one_to_one_format(0, one), 0);
    EXPECT_EQ(c_->m_current_screen_format[0], k_series_grid);
    const auto after = shown_canvases(*c_, 0);
    EXPECT_EQ(after.size(), before.size());
    // A window of the zoomed view passes if the restored view uses it again, if it is destroyed,
    // or if it is hidden. It fails when it is visible and belongs to no cell of the restored view.
    for (const auto& entry : zoomed) {
        const port::win::HWND window = entry.first;
        const bool kept = std::any_of(after.begin(), after.end(), [&](const auto& e) { return e.first == window; });
        EXPECT_TRUE(kept || !port::win::IsWindow(window) || !port::win::IsWindowVisible(window))
            << "a canvas of the one-to-one view is still shown";
    }
    // The tree the controller holds for the screen and the one listed in the hierarchy must be the
    // same object, or a lookup by id could reach cells that are not on display.
    widget_base_ref tree;
    widget_screen_ref listed;
    ASSERT_EQ(c_->get_screen_tree(0, tree), 0);
    ASSERT_EQ(c_->get_widget_hierarchy()->get_screen_widget_by_val(listed, 0, k_series_grid), 0);
    EXPECT_EQ(tree.get(), listed.get());
    for (const auto& entry : after) {
        widget_image_ref found;
        EXPECT_EQ(c_->get_widget_image_by_uid(entry.second, &screen, &index, found), 0) << entry.second;
        // A cell that was not found compares as a null window, so a miss fails the check instead
        // of dereferencing an empty reference.
        EXPECT_EQ(found ? found->canvas_of()->m_hWnd : port::win::HWND(), entry.first) << entry.second;
    }
}

TEST_P(EngineChangesTest, a_pair_of_screens_past_the_last_study_shows_none) {
    use_screens(4);
    hang_ct_in(k_series_grid);
    make_patient(1);
    // The patient is first hung one study to a screen, so the pairs come from the mode change. The
    // first pair takes study 0; the second would need study 1, which does not exist, and gets -2
    // instead of repeating study 0.
    c_->m_study_mode = STUDY_MODE_ONE_SCREEN;
    ASSERT_EQ(engine_->hang_studies_in_study_slots(view_, 0), 0);
    c_->m_study_mode = STUDY_MODE_TWO_SCREENS;
    ASSERT_EQ(engine_->study_mode_changed(), 0);
    EXPECT_EQ(placement(), "0:0=0 1:0=0 2:0=-2 3:0=-2");
}

INSTANTIATE_TEST_SUITE_P(Databases, EngineChangesTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
