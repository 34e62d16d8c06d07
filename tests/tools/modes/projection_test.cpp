// The projection tools over the four screens of real widgets (study A on
// screens 0 and 1, B on 2 and 3), started by their buttons: the window a
// click opens and where, the marker on the source cells, the paging through
// the study's series, the compare window's clone, drops and clean-up, and
// the context toolbar a right click in the window brings.
#include <iterator>

#include "display/canvas/image_canvas.h"
#include "display/controller/navigate_controller.h"
#include "display/layout/screen_format.h"
#include "display/layout/user_modality.h"
#include "port/ui/ui.h"
#include "shell/seam/display_station.h"
#include "shell/seam/user_profile.h"
#include "tests/support/log_capture.h"
#include "tests/tools/main_window/button_faces.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/dialogs/projection_dialog.h"
#include "tools/dialogs/projection_wizard.h"
#include "tools/main_window/main_window_base.h"
#include "tools/modes/controller_mode_map.h"

namespace modes_test {
namespace {

using controller_test::k_screen_height;
using controller_test::k_screen_width;
namespace w = port::win;

class ProjectionTest : public modes_test {
protected:
    void SetUp() override {
        set_station_screen_formats(new screen_format_class);
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        port::afx::CWnd* parent = port::afx::CWnd::FromHandle(parent_);
        ASSERT_EQ(make_projection_mode(parent), 0);
        ASSERT_EQ(make_projection_compare_mode(parent), 0);
        projection_ = window(PROJECTION_FEATURE);
        compare_ = window(PROJECTION_COMPARE_FEATURE);
        ASSERT_TRUE(projection_ && compare_);
    }
    void TearDown() override {
        for (projection_mode_base_dialog_class_nt* d : {projection_, compare_})
            if (d && d->m_hWnd) d->DestroyWindow();
        modes_test::TearDown();
    }
    static projection_mode_base_dialog_class_nt* window(int32_t feature) {
        controller_mode_skeleton_class* made = nullptr;
        if (the_controller_mode_map()->get_controller_mode_dialog(feature, 1, made) != 1) return nullptr;
        return dynamic_cast<projection_mode_base_dialog_class_nt*>(made);
    }
    void start(int32_t feature, int32_t mode) {
        ASSERT_EQ(start_mode_for_button(0, feature, 1), 1);
        ASSERT_EQ(c_->get_current_mode(), mode);
    }
    static int32_t marker(const widget_image_ref& cell) {
        return cell->canvas_of()->canvas_is_marker_shown(PROJECTION_MARKER) ? 1 : 0;
    }
    // The names of every station cell carrying marker 9.
    std::string marked() {
        widget_list cells;
        std::string out;
        for (int32_t s = 0; s < 4; ++s) {
            cells.clear();
            c_->gather_all_widget_images(s, cells, 1);
            for (const widget_base_ref& b : cells)
                if (marker(widget_image_ref(static_cast<widget_image_class*>(b.get()))))
                    out += (out.empty() ? "" : " ") + names_[b.get()];
        }
        return out;
    }
    // The image the window's cell (slot n) shows.
    image_tree_ref shown(projection_mode_base_dialog_class_nt* d, size_t slot = 0) {
        widget_list cells;
        if (!d->projection_screen() || d->projection_screen()->gather_widget_images(cells, 0) != 0 ||
            cells.size() <= slot)
            return image_tree_ref();
        auto it = cells.begin();
        std::advance(it, slot);
        return image_of(widget_image_ref(static_cast<widget_image_class*>(it->get())));
    }
    static base_tree_class* parent_of(const image_tree_ref& image) {
        base_tree_ref parent;
        image->get_parent(parent);
        return parent.get();
    }
    static long series_ref(const series_tree_ref& s) { return s ? s->get_series_ref() : -1; }
    static w::RECT rect(projection_mode_base_dialog_class_nt* d) {
        w::RECT r{};
        w::GetWindowRect(d->m_hWnd, &r);
        return r;
    }

    projection_mode_base_dialog_class_nt* projection_ = nullptr;
    projection_mode_base_dialog_class_nt* compare_ = nullptr;
};

// The screen the window opens on for a click on a screen of so many.
TEST(ProjectionTargets, TheScreenBeforeElseAfterElseTheSame) {
    const struct {
        int32_t screen, count, target;
    } cases[] = {{0, 1, 0}, {0, 2, 1}, {2, 3, 1}, {1, 4, 0}, {3, 4, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(projection_mode_base_dialog_class::target_screen(c.screen, c.count), c.target)
            << c.screen << " of " << c.count;
}

TEST_P(ProjectionTest, AClickProjectsItsSeriesOnTheNextScreenAndMarksTheSourceCells) {
    // Without the mode a click is none of the tool's.
    EXPECT_EQ(projection_->image_left_up(5, 5, cell(0, 0, 0, 1)->get_uid()), 0);
    start(PROJECTION_FEATURE, PROJECTION_MODE);
    const widget_image_ref first = cell(0, 0, 0, 1);
    ASSERT_EQ(projection_->image_left_up(5, 5, first->get_uid()), 1);
    EXPECT_TRUE(w::IsWindowVisible(projection_->m_hWnd));
    // Screen 0's size, centred on screen 1.
    const w::RECT r = rect(projection_);
    EXPECT_EQ(std::vector<int32_t>({r.left, r.top, r.right - r.left, r.bottom - r.top}),
              std::vector<int32_t>({k_screen_width, 0, k_screen_width, k_screen_height}));
    ASSERT_TRUE(shown(projection_));
    EXPECT_EQ(shown(projection_).get(), image_of(first).get());
    EXPECT_EQ(series_ref(projection_->projected_series()), 410);
    EXPECT_EQ(marked(), "0.0.0.1");
    // The window's own cell is no source.
    widget_list own;
    ASSERT_EQ(projection_->projection_screen()->gather_widget_images(own, 0), 0);
    ASSERT_FALSE(own.empty());
    {
        rq_log_capture cap;
        EXPECT_EQ(projection_->image_left_up(5, 5, static_cast<widget_image_class*>(own.front().get())->get_uid()), 0);
        // The line an end-to-end run waits for: the click reached the window.
        EXPECT_TRUE(cap.contains("is a tool window's, no source"));
    }

    // A second click takes the marker from the first image's cells.
    const widget_image_ref second = cell(0, 0, 1, 0);
    ASSERT_EQ(projection_->image_left_up(5, 5, second->get_uid()), 1);
    EXPECT_EQ(marked(), "0.0.1.0");
    EXPECT_EQ(series_ref(projection_->projected_series()), 411);
    EXPECT_EQ(shown(projection_).get(), image_of(second).get());

    // Another mode closes the window and its markers and frees its screen.
    ASSERT_EQ(c_->set_operating_mode(1), 0);
    EXPECT_FALSE(w::IsWindowVisible(projection_->m_hWnd));
    EXPECT_EQ(marked(), "");
    EXPECT_FALSE(projection_->projection_screen());
}

// The release that ends a drag paging is no click; the next one projects.
// A drag that ended before the mode began swallows nothing.
TEST_P(ProjectionTest, TheReleaseEndingADragPagingProjectsNothing) {
    start(PROJECTION_FEATURE, PROJECTION_MODE);
    const int32_t uid = cell(0, 0, 0, 1)->get_uid();
    note_drag_paged();
    EXPECT_EQ(projection_->image_left_up(5, 5, uid), 0);
    EXPECT_EQ(marked(), "");
    EXPECT_FALSE(projection_->m_hWnd && w::IsWindowVisible(projection_->m_hWnd));
    EXPECT_EQ(projection_->image_left_up(5, 5, uid), 1);
    EXPECT_EQ(marked(), "0.0.0.1");

    ASSERT_EQ(c_->set_operating_mode(1), 0);
    note_drag_paged();
    start(PROJECTION_FEATURE, PROJECTION_MODE);
    EXPECT_EQ(projection_->image_left_up(5, 5, uid), 1);
}

// A resize remakes the screens' cells: 1254 finds the source cells again
// in the new tree, so the marker goes on the cells shown.
TEST_P(ProjectionTest, AResizeFindsTheSourceCellsAgain) {
    start(PROJECTION_FEATURE, PROJECTION_MODE);
    const widget_image_ref old = cell(0, 0, 0, 1);
    ASSERT_EQ(projection_->image_left_up(5, 5, old->get_uid()), 1);
    widget_screen_ref screen;
    ASSERT_EQ(top_->get_screen_widget_by_val(screen, 0, controller_test::k_format), 0);
    screen_layout_ref layout;
    ASSERT_EQ(screen->get_screen_layout(layout), 0);
    ASSERT_TRUE(layout);
    screen->destroy_tree();
    ASSERT_EQ(top_->remove_screen_widget(screen), 0);
    ASSERT_EQ(top_->build_tree_for_screen(layout, 0, 0, k_screen_width, k_screen_height,
                                          port::afx::CWnd::FromHandle(parent_)),
              0);
    widget_list cells;
    ASSERT_EQ(study_widget(0, 0)->setup_new_study(0, 0, views_[0], 0, cells, 0), 0);
    const widget_image_ref now = cell(0, 0, 0, 1);
    ASSERT_NE(now.get(), old.get());
    shell_word none[2] = {0, 0};
    get_message_router()->send_message(image_area_resized_message, none, 2);
    EXPECT_EQ(projection_->source_cell().get(), now.get());
    ASSERT_EQ(projection_->update_projection_markers(), 0);
    EXPECT_EQ(marker(now), 1);
}

TEST_P(ProjectionTest, SeriesPagingIsHeldToTheStudyAndTheMarkersFollow) {
    start(PROJECTION_FEATURE, PROJECTION_MODE);
    ASSERT_EQ(projection_->image_left_up(5, 5, cell(0, 0, 0, 0)->get_uid()), 1);
    const struct {
        int absolute;  // else relative
        int32_t value;
        long series;
    } steps[] = {{1, -3, 410}, {1, 99, 411}, {0, 1, 410}, {0, 0, 411}, {1, 0, 410}};
    for (const auto& s : steps) {
        ASSERT_EQ(s.absolute ? projection_->projection_series_navigation_absolute(s.value)
                             : projection_->projection_series_navigation_relative(s.value),
                  0);
        EXPECT_EQ(series_ref(projection_->projected_series()), s.series) << s.absolute << " " << s.value;
        // The window's image is the marked one.
        EXPECT_EQ(projection_->projection_image().get(), shown(projection_).get());
    }
    ASSERT_EQ(projection_->projection_series_navigation_relative(0), 0);
    // Series 411's first image shows in cell 0.0.1.0 (and its study's
    // continuation on screen 1 shows none of it).
    EXPECT_EQ(marked(), "0.0.1.0");
}

// A marked cell paged to another image while the window heard nothing of
// it (a wizard's window that does not listen) keeps the marker until the
// window closes, and loses it then.
TEST_P(ProjectionTest, ACellPagedAwayUnheardLosesItsMarkerWithTheWindow) {
    start(PROJECTION_FEATURE, PROJECTION_MODE);
    const widget_image_ref source = cell(0, 0, 0, 1);
    ASSERT_EQ(projection_->image_left_up(5, 5, source->get_uid()), 1);
    EXPECT_EQ(marked(), "0.0.0.1");
    source->set_associated_image(image_of(cell(0, 0, 1, 0)));
    projection_->show_projection_window(0);
    EXPECT_EQ(marked(), "");
}

TEST_P(ProjectionTest, TheCompareWindowShowsOneCloneBesideTheSeriesUntilCleanedUp) {
    start(PROJECTION_COMPARE_FEATURE, PROJECTION_COMPARE_MODE);
    projection_compare_dialog_class_nt* compare = static_cast<projection_compare_dialog_class_nt*>(compare_);
    const int32_t before = a_->get_number_of_children();
    ASSERT_EQ(compare->image_left_up(5, 5, cell(0, 0, 0, 0)->get_uid()), 1);
    ASSERT_EQ(compare->clones().size(), 1u);
    const series_tree_ref clone = compare->clones().front();
    EXPECT_EQ(clone->is_clone(), 1);
    ASSERT_EQ(a_->get_number_of_children(), before + 1);
    // Right after its series, which stays unmarked.
    EXPECT_EQ(a_->child_at(1), clone.get());
    series_tree_ref original;
    a_->get_series_by_position(original, 0);
    EXPECT_EQ(original->is_clone(), 0);
    EXPECT_EQ(clone->get_number_of_children(), original->get_number_of_children());
    // The study's counts, gathers and saves pass the clone over, also with
    // a change on it to save.
    EXPECT_EQ(a_->get_number_of_own_series(), before);
    static_cast<image_tree_class*>(clone->child_at(0))->set_window_level_changed(1);
    std::vector<series_tree_ref> all;
    series_image_list changed, images;
    ASSERT_EQ(a_->gather_all_series(all), 0);
    ASSERT_EQ(a_->gather_all_changed_window_level_lists(changed), 0);
    ASSERT_EQ(a_->gather_all_images(images, 1), 0);
    EXPECT_EQ(refs(all), "410 411");
    EXPECT_TRUE(changed.empty());
    for (const image_tree_ref& image : images) EXPECT_NE(parent_of(image), clone.get());
    // Both slots show the first image: the series' and its copy's.
    ASSERT_TRUE(shown(compare_, 0) && shown(compare_, 1));
    EXPECT_EQ(shown(compare_, 0).get(), original->child_at(0));
    EXPECT_EQ(shown(compare_, 1).get(), clone->child_at(0));
    // Text 9999 is absent: the fallbacks.
    EXPECT_EQ(compare->label_text(0), "Original");
    EXPECT_EQ(compare->label_text(2), "Clone");
    EXPECT_GT(compare->caption_bar_height(), 0);

    // The next series' own clone replaces the first one.
    rq_log_capture cap;
    EXPECT_EQ(compare->OnMultibuttonClick(PROJECTION_NEXT_BUTTON), 1);
    EXPECT_EQ(series_ref(compare->projected_series()), 411);
    ASSERT_EQ(compare->clones().size(), 1u);
    EXPECT_EQ(a_->get_number_of_children(), before + 1);
    EXPECT_EQ(compare->OnMultibuttonClick(PROJECTION_PREVIOUS_BUTTON), 1);
    EXPECT_EQ(series_ref(compare->projected_series()), 410);
    EXPECT_EQ(compare->OnMultibuttonClick(77), 1);
    EXPECT_TRUE(cap.contains("OnMultibuttonClick: unrecognized button id: 77"));
    EXPECT_EQ(series_ref(compare->projected_series()), 410);

    // A redisplay to come takes the clone away with the window.
    shell_word none[1] = {0};
    get_message_router()->send_message(format_change_start_message, none, 0);
    EXPECT_TRUE(compare->clones().empty());
    EXPECT_EQ(a_->get_number_of_children(), before);
    for (int32_t i = 0; i < a_->get_number_of_children(); ++i)
        EXPECT_EQ(static_cast<series_tree_class*>(a_->child_at(i))->is_clone(), 0);
    EXPECT_FALSE(w::IsWindowVisible(compare_->m_hWnd));
}

TEST_P(ProjectionTest, DropsOfAnotherStudyOrBadTextsAreRefused) {
    start(PROJECTION_FEATURE, PROJECTION_MODE);
    ASSERT_EQ(projection_->image_left_up(5, 5, cell(0, 0, 0, 0)->get_uid()), 1);
    const int32_t target = projection_->projection_cell_uid();
    const std::string study = std::to_string(a_->get_study_ref()), other = std::to_string(b_->get_study_ref());
    const std::string long_text = study + "," + std::string(300, '1');
    const struct {
        std::string text;
        int result;
        long series;
        const char* line;
    } cases[] = {
        {study + ",1", 0, 411, nullptr},
        {other + ",0", -1, 411, "cannot show series from different studies"},
        {study, -1, 411, "invalid series view token"},
        {"x," + study, -1, 411, "invalid study ref token"},
        {study + ",0x", -1, 411, "invalid series view token"},
        {"", -1, 411, "invalid study ref token"},
        // Read within its block: the digits past it are not the number's.
        {long_text, -1, 411, "invalid series view token"},
        {study + ",-4", 0, 410, nullptr},
    };
    for (const auto& c : cases) {
        rq_log_capture cap;
        EXPECT_EQ(projection_->drop_series(target, c.text.c_str()), c.result) << c.text;
        EXPECT_EQ(series_ref(projection_->projected_series()), c.series) << c.text;
        if (c.line) EXPECT_TRUE(cap.contains(c.line)) << c.text;
    }
    rq_log_capture cap;
    EXPECT_EQ(projection_->drop_series(-5, (study + ",0").c_str()), -1);
    EXPECT_TRUE(cap.contains("drop_series: could not get widget image by uid -5"));
}

TEST_P(ProjectionTest, AWizardWindowOpensBesideTheCellAndIgnoresModeChanges) {
    start(PROJECTION_FEATURE, PROJECTION_MODE);
    const struct {
        int32_t screen, target;
    } cases[] = {{0, 1}, {3, 2}};
    for (const auto& c : cases) {
        projection_->cleanup_projection();
        ASSERT_EQ(projection_->do_wizard_triggered_projection(cell(c.screen, 0, 0, 0), 200, 120, 1), 0);
        const w::RECT r = rect(projection_);
        EXPECT_EQ(std::vector<int32_t>({r.left, r.top, r.right - r.left, r.bottom - r.top}),
                  std::vector<int32_t>({c.target * k_screen_width + 60, 68, 200, 120}))
            << c.screen;
    }
    EXPECT_EQ(projection_->is_registered(), 1);
    EXPECT_EQ(projection_->mode_change(1, 5, 94, 94), 1);
    // Hidden, it lets go of the router and follows the modes again.
    projection_->show_projection_window(0);
    EXPECT_EQ(projection_->is_registered(), 0);
    EXPECT_EQ(marked(), "");
}

// The steps' sizes and script values: "screen" (any case) and negatives
// are screen 0's side, anything below 100 is 100; other texts are refused.
TEST(ProjectionWizard, SizesAndScriptValues) {
    const struct {
        int32_t value, side;
    } sizes[] = {{-1, 640}, {-7, 640}, {0, 100}, {60, 100}, {100, 100}, {256, 256}};
    for (const auto& c : sizes) EXPECT_EQ(projection_base_wizard_class::window_side(c.value, 640), c.side) << c.value;
    projection_wizard_class step(256, 256, 3);
    const struct {
        int32_t index;
        const char* text;
        int valid;
        const char* script;
    } texts[] = {{0, "screen", 1, "screen"}, {1, "SCREEN", 1, "screen"}, {0, "300", 1, "300"}, {1, "-1", 1, "screen"},
                 {2, "screen", 0, "3"},      {0, "12x", 0, "256"},       {2, "", 0, "3"},     {2, "5", 1, "5"}};
    for (const auto& c : texts) {
        projection_wizard_class fresh(256, 256, 3);
        EXPECT_EQ(fresh.is_valid_script_value(c.index, c.text), c.valid) << c.text;
        fresh.set_parameter_by_script_value(c.index, c.text);
        norva_string_class script;
        ASSERT_EQ(fresh.get_parameter_script_value(c.index, script), 0);
        EXPECT_STREQ(script.c_str(), c.script) << c.index << " " << c.text;
    }
    wizard_parameter_value_list choices;
    ASSERT_EQ(step.get_parameter_values_list(0, choices), 0);
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices.front()->value, -1);
}

TEST_P(ProjectionTest, AWizardStepWithoutAnImageOrFormatOpensNothing) {
    projection_wizard_class step(-1, -1, 0);
    wizard_object_lists_ref context(new wizard_object_lists);
    rq_log_capture cap;
    // The table has no format 0.
    EXPECT_EQ(step.run_dialog(context, projection_), -1);
    EXPECT_TRUE(cap.contains("run_dialog: error getting screen format object."));
    EXPECT_FALSE(w::IsWindowVisible(projection_->m_hWnd));
    compare_wizard_class other(-1, -1, 0);
    EXPECT_EQ(other.specific_apply(context), -1);
    EXPECT_TRUE(cap.contains("compare_wizard_class::specific_apply: unable to run dialog."));
    // A window with no format of its own cannot show the cell's series: its
    // image keeps no marker.
    EXPECT_EQ(projection_->do_wizard_triggered_projection(cell(0, 0, 0, 1), 200, 120, 0), -1);
    EXPECT_TRUE(cap.contains("setup_projection: could not get screen format."));
    EXPECT_FALSE(w::IsWindowVisible(projection_->m_hWnd));
    EXPECT_EQ(marked(), "");
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ProjectionTest, ::testing::Values("sqlite"));

// The station's main window beside the tools, with the test user's CT
// context toolbar (6, one button) read from the database.
class ProjectionToolbarTest : public ProjectionTest {
protected:
    void SetUp() override {
        ProjectionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        current_user_profile() = new user_display_config_class;
        current_user_profile()->user_id = "tester";
        descriptions_ = global_button_details();
        main_window_test::describe_button(*descriptions_, 2002, faces_);
        ASSERT_EQ(run_sql("insert into norva_display_modality_toolbar values "
                          "('tester', 'RQ7410', 'CT', 'DEFAULT', 'context', 6)"),
                  0);
        ASSERT_EQ(run_sql("insert into norva_display_toolbar_buttons values (6, 2002, 0, 0, 50)"), 0);
        ASSERT_EQ(um_.read_toolbar_info_from_database(&db_, "tester", "RQ7410"), 0);
        main_.reset(new main_window_base_class_nt(102, nullptr));
        ASSERT_TRUE(main_->Create(102, nullptr));
        main_->set_user_modality(&um_);
        ASSERT_EQ(main_->create_modality_toolbars(), 0);
    }
    void TearDown() override {
        if (main_ && main_->m_hWnd) main_->DestroyWindow();
        main_.reset();
        if (descriptions_) norva_ref_list_clear<button_details>(*descriptions_);
        descriptions_ = nullptr;
        for (w::HBITMAP b : faces_) w::DeleteObject(b);
        current_user_profile().release();
        ProjectionTest::TearDown();
    }

    user_modality_class um_;
    std::unique_ptr<main_window_base_class_nt> main_;
    norva_ref_ptr<button_details_list> descriptions_;
    std::vector<w::HBITMAP> faces_;
};

// A right click in the window brings the source screen's context toolbar
// when the toolbar has no scope, or lies inside the window (its scope then
// dropped); a scoped toolbar elsewhere stays hidden.
TEST_P(ProjectionToolbarTest, ARightUpInTheWindowShowsTheSourceScreensContextToolbar) {
    toolbar_dialog_class* bar = main_->get_modality_toolbar(0, 0, TOOLBAR_TYPE_CONTEXT);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->context_toolbar_id(), 6);
    // The toolbar's window is made the first time it shows.
    ASSERT_EQ(main_->display_context_toolbar(0, 0), 0);
    ASSERT_TRUE(bar->m_hWnd);
    w::RECT size{};
    w::GetWindowRect(bar->m_hWnd, &size);
    const int32_t bw = size.right - size.left, bh = size.bottom - size.top;
    ASSERT_LT(bw + 20, k_screen_width);
    ASSERT_LT(bh + 20, k_screen_height);
    const struct {
        int32_t scope, left, top;  // the toolbar's place before the click
        bool shown;
    } cases[] = {
        {1, k_screen_width + 10, 10, true},       // inside the window on screen 1
        {1, 10, 10, false},                       // on screen 0, outside it
        {1, k_screen_width - bw / 2, 10, false},  // across the window's edge
        {0, 10, 10, true},                        // no scope: wherever it lies
    };
    for (const auto& c : cases) {
        bar->hide();
        bar->scope = c.scope;
        bar->pinned = 1;
        bar->MoveWindow(c.left, c.top, bw, bh, 0);
        start(PROJECTION_FEATURE, PROJECTION_MODE);
        ASSERT_EQ(projection_->image_left_up(5, 5, cell(0, 0, 0, 1)->get_uid()), 1);
        ASSERT_FALSE(bar->is_visible());
        shell_word words[3] = {5, 5, projection_->projection_cell_uid()};
        projection_->SendMessage(CANVAS_RBUTTON_UP, reinterpret_cast<w::WPARAM>(words), 3);
        EXPECT_EQ(bar->is_visible() != 0, c.shown) << c.scope << " at " << c.left;
        if (c.shown) {
            EXPECT_EQ(main_->current_context_toolbar(0), bar);
            EXPECT_EQ(bar->context_screen, 0);
        }
        // A scope is dropped only for a toolbar the window surrounds.
        EXPECT_EQ(bar->pinned, c.scope != 0 && c.shown ? 0 : 1) << c.scope << " at " << c.left;
        ASSERT_EQ(c_->set_operating_mode(1), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, ProjectionToolbarTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace modes_test
