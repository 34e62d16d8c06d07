// The top node and the screen widgets: the study cells cut from a screen's
// area (with and without the study-row reserve), screen values, rebuilding
// a screen, destroying the station's formats only, extended format
// numbers, the cell found by its identifier over all formats, and the
// selection box moving between studies.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/display/widgets/widget_tree_fixture.h"
#include "tests/support/log_capture.h"

namespace widget_test {
namespace {

// The tests here work down from a top node: build_tree_for_screen makes a screen widget with its
// studies and cells, the screen is fetched again by screen and format number, and its studies or
// cells are then inspected. Windows are created under the fixture's window.
class widget_screen_test : public widget_tree_test {};

// Left, top, width and height. The equality operator is what lets EXPECT_EQ compare whole vectors
// of these.
struct rect {
    int32_t x, y, w, h;
    bool operator==(const rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// Looks the studies up by value from 0 to the child count less one, so the result is in value
// order even if the child list were not. It returns a vector, which rules out ASSERT macros; a
// missing study is reported and skipped, leaving the result short.
std::vector<rect> study_rects(widget_screen_class& screen) {
    std::vector<rect> out;
    for (int32_t v = 0; v < screen.get_child_count(); ++v) {
        widget_study_ref study;
        EXPECT_EQ(screen.get_study_widget_by_val(study, v), 0) << v;
        if (!study) continue;
        rect r{};
        study->get_rectangle(r.x, r.y, r.w, r.h);
        out.push_back(r);
    }
    return out;
}

// Asks the system about the window, not the cell about itself. The cell object must still exist,
// so tests that destroy trees first take references to the cells.
bool window_alive(widget_image_class* cell) { return IsWindow(cell->canvas_of()->GetSafeHwnd()) != 0; }

TEST_F(widget_screen_test, studies_are_cut_one_pixel_apart_with_the_reserve_below_each_row) {
    // In a 2 by 2 grid each study is 1280 / 2 - 1 = 639 wide and 1024 / 2 - 1 = 511 high. A
    // reserve of 20 cuts the height to 491 but leaves the second row at 511, and an extended
    // layout ignores the reserve.
    struct row {
        int32_t reserve, extended;
        std::vector<rect> expected;
    } rows[] = {
        {0, 0, {{0, 0, 639, 511}, {639, 0, 639, 511}, {0, 511, 639, 511}, {639, 511, 639, 511}}},
        {20, 0, {{0, 0, 639, 491}, {639, 0, 639, 491}, {0, 511, 639, 491}, {639, 511, 639, 491}}},
        {20, 1, {{0, 0, 639, 511}, {639, 0, 639, 511}, {0, 511, 639, 511}, {639, 511, 639, 511}}},
    };
    for (const row& r : rows) {
        // The reserve is read from the station while the tree is built, so it has to be set before
        // build_tree_for_screen.
        get_display_station().study_row_reserve[0] = r.reserve;
        widget_topnode_ref top(new widget_topnode_class(1));
        screen_layout_ref l = layout({2, 2, 1, 1, 1, 1});
        l->extended = r.extended;
        ASSERT_EQ(top->build_tree_for_screen(l, 0, 0, 1280, 1024, window()), 0);
        widget_screen_ref screen;
        ASSERT_EQ(top->get_screen_widget_by_val(screen, 0, 0), 0);
        EXPECT_EQ(study_rects(*screen), r.expected) << r.reserve << " " << r.extended;
        // Values follow the study grid, rows first.
        for (int32_t v = 0; v < 4; ++v) EXPECT_EQ(std::next(screen->get_children().begin(), v)->get()->get_val(), v);
    }
}

TEST_F(widget_screen_test, screen_values_and_a_second_build_replaces_the_studies) {
    // The tree below is built for screen 1, so the station is given two screens first.
    ASSERT_EQ(get_display_station().set_screens({{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}}), 0);
    widget_topnode_ref top(new widget_topnode_class(2));
    ASSERT_EQ(top->build_tree_for_screen(layout({1, 2, 1, 1, 1, 1}, 1, 7), 0, 0, 400, 200, window()), 0);
    widget_screen_ref screen;
    ASSERT_EQ(top->get_screen_widget_by_val(screen, 1, 7), 0);
    // The value combines both numbers: 1 * 200 + 7 = 207. On screen 0 it equals the format number,
    // as the 51 at the end of this test shows.
    EXPECT_EQ(screen->get_val(), 207);
    const std::vector<widget_image_class*> before = cells_of(*screen);
    widget_list held;
    // The rebuild drops the old studies. These references keep their cells alive so that the raw
    // pointers in before can still be asked about their windows.
    for (widget_image_class* cell : before) held.push_back(widget_base_ref(cell));
    ASSERT_EQ(before.size(), 2u);

    rq_log_capture cap;
    // Building the same screen and format again is logged but succeeds. The screen widget fetched
    // earlier stays in use and gets new studies, so it ends with 2 children, not 4.
    ASSERT_EQ(top->build_tree_for_screen(layout({1, 2, 1, 1, 1, 1}, 1, 7), 0, 0, 400, 200, window()), 0);
    EXPECT_TRUE(cap.contains("widget_topnode_class::build_tree_for_screen: widget screen already found"));
    // One set of studies, the old one's windows gone, every cell found by
    // its identifier.
    EXPECT_EQ(screen->get_child_count(), 2);
    for (widget_image_class* cell : before) EXPECT_FALSE(window_alive(cell));
    for (widget_image_class* cell : cells_of(*screen)) {
        EXPECT_TRUE(window_alive(cell));
        // Both outputs start at -1, so a search that found the cell without reporting its screen
        // would fail the check for 1.
        int32_t s = -1, study = -1;
        widget_image_ref found;
        ASSERT_EQ(top->get_widget_image_by_uid(cell->get_uid(), &s, &study, found), 0);
        EXPECT_EQ(found.get(), cell);
        EXPECT_EQ(s, 1);
    }

    // Added without explicit numbers, the widget goes in under the screen and format it was
    // constructed with.
    widget_screen_ref extended(new widget_screen_class(0, 51, window()));
    ASSERT_EQ(top->add_screen_widget(extended), 0);
    EXPECT_EQ(extended->get_val(), 51);
}

TEST_F(widget_screen_test, destroying_the_standard_trees_spares_extended_screens) {
    widget_topnode_ref top(new widget_topnode_class(1));
    ASSERT_EQ(top->build_tree_for_screen(layout({1, 1, 1, 1, 1, 2}, 0, 3), 0, 0, 400, 200, window()), 0);
    screen_layout_ref magnifier = layout({1, 1, 1, 1, 1, 1}, 0, 60);
    // This flag, set before the build, makes the layout an extended one; the other tree keeps the
    // default and counts as standard.
    magnifier->extended = 1;
    ASSERT_EQ(top->build_tree_for_screen(magnifier, 400, 0, 200, 200, window()), 0);
    widget_screen_ref standard, kept;
    ASSERT_EQ(top->get_screen_widget_by_val(standard, 0, 3), 0);
    ASSERT_EQ(top->get_screen_widget_by_val(kept, 0, 60), 0);
    const std::vector<widget_image_class*> standard_cells = cells_of(*standard);
    // Without these references the standard cells could be freed with their tree, and the window
    // check below would read freed memory.
    widget_list held;
    for (widget_image_class* cell : standard_cells) held.push_back(widget_base_ref(cell));

    // Format 60 lies beyond the highest extended format until it is known.
    const int32_t magnified_uid = cells_of(*kept).front()->get_uid();
    int32_t s = -1, study = -1;
    widget_image_ref found;
    EXPECT_EQ(top->get_widget_image_by_uid(magnified_uid, &s, &study, found), -1);
    // Adding a widget under format 60 widens the range the search covers, and the identifier
    // refused a moment ago is found. The explicit 0 and 60 say where the probe is added, although
    // it was constructed with screen 3.
    widget_screen_ref probe(new widget_screen_class(3, 60, window()));
    ASSERT_EQ(top->add_screen_widget(0, 60, probe), 0);
    ASSERT_EQ(top->get_widget_image_by_uid(magnified_uid, &s, &study, found), 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(study, 0);

    // The windows must go even though this test still holds the screen and its cells, so the call
    // has to destroy them itself and cannot rely on the last reference being released.
    ASSERT_EQ(top->destroy_standard_trees(), 0);
    widget_screen_ref gone;
    EXPECT_EQ(top->get_screen_widget_by_val(gone, 0, 3), -1);
    for (widget_image_class* cell : standard_cells) EXPECT_FALSE(window_alive(cell));
    // The same variable now succeeds for the extended screen, which also keeps its study and a
    // live window.
    ASSERT_EQ(top->get_screen_widget_by_val(gone, 0, 60), 0);
    EXPECT_EQ(kept->get_child_count(), 1);
    EXPECT_TRUE(window_alive(cells_of(*kept).front()));
}

// The counter of extended formats is the process's: a fresh one counts
// from 51.
TEST_F(widget_screen_test, extended_format_numbers_count_from_51) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The top node is a local object, so it is given a reference of its own by add_ref. _Exit ends
    // the child without running destructors, and the exit code is 0 if the two numbers are 51 and
    // 52 in that order.
    EXPECT_EXIT(
        {
            widget_topnode_class top(1);
            top.add_ref();
            const int32_t first = top.allocate_extended_format_number();
            const int32_t second = top.allocate_extended_format_number();
            std::_Exit(first == 51 && second == 52 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(widget_screen_test, the_selected_study_carries_the_box_of_its_outer_cells) {
    widget_topnode_ref top(new widget_topnode_class(1));
    ASSERT_EQ(top->build_tree_for_screen(layout({1, 2, 2, 1, 1, 1}), 0, 0, 800, 400, window()), 0);
    widget_screen_ref screen;
    ASSERT_EQ(top->get_screen_widget_by_val(screen, 0, 0), 0);
    // Frame sides (left, right, top, bottom) of each cell, study by study.
    auto frames = [&] {
        // Reads the painters anew at each call, so one lambda serves to compare the state after
        // each step. A cell becomes four digits: "1110" is left, right and top on, bottom off.
        std::vector<std::string> out;
        for (widget_image_class* cell : cells_of(*screen)) {
            const display_2d_image_class& p = cell->canvas_of()->painter();
            out.push_back(std::to_string(p.frame_left) + std::to_string(p.frame_right) + std::to_string(p.frame_top) +
                          std::to_string(p.frame_bottom));
        }
        return out;
    };
    // Each study has two cells, one above the other. The upper gets left, right and top, the lower
    // left, right and bottom; the edge between them stays off, so the two outline one box.
    ASSERT_EQ(screen->select_study(1), 0);
    EXPECT_EQ(frames(), (std::vector<std::string>{"0000", "0000", "1110", "1101"}));
    EXPECT_EQ(screen->get_selected_study(), 1);
    // No unselect comes first: selecting another study must itself take the box off the old one.
    ASSERT_EQ(screen->select_study(0), 0);
    EXPECT_EQ(frames(), (std::vector<std::string>{"1110", "1101", "0000", "0000"}));
    // The selected one again only draws it again.
    ASSERT_EQ(screen->select_study(0), 0);
    EXPECT_EQ(frames(), (std::vector<std::string>{"1110", "1101", "0000", "0000"}));
    ASSERT_EQ(screen->unselect_all_studies(), 0);
    EXPECT_EQ(frames(), (std::vector<std::string>{"0000", "0000", "0000", "0000"}));

    rq_log_capture cap;
    // The screen has studies 0 and 1, so 5 fails at the lookup and is logged with its number.
    EXPECT_EQ(screen->select_study(5), -1);
    EXPECT_TRUE(cap.contains("widget_screen_class::select_study: could not get study widget by val 5"));
}

TEST_F(widget_screen_test, bad_input_is_refused_with_nothing_half_built) {
    widget_topnode_ref top(new widget_topnode_class(1));
    rq_log_capture cap;
    // A null parent is refused before a screen widget is added, hence the child count of 0. The
    // negative row count further down is noticed later, when the screen widget is already in the
    // tree.
    EXPECT_EQ(top->build_tree_for_screen(layout({1, 1, 1, 1, 1, 1}), 0, 0, 100, 100, nullptr), -1);
    EXPECT_TRUE(cap.contains("widget_topnode_class::build_tree_for_screen: screenLayout widget was NULL"));
    EXPECT_EQ(top->get_child_count(), 0);
    EXPECT_EQ(top->build_tree_for_screen(screen_layout_ref(), 0, 0, 100, 100, window()), -1);
    EXPECT_EQ(top->build_tree_for_screen(layout({-1, 2, 1, 1, 1, 1}), 0, 0, 100, 100, window()), -1);
    EXPECT_TRUE(cap.contains("could not build tree for format 0"));
    // The screen widget stands, empty and linked both ways.
    widget_screen_ref screen;
    ASSERT_EQ(top->get_screen_widget_by_val(screen, 0, 0), 0);
    EXPECT_EQ(screen->get_parent(), top.get());
    EXPECT_EQ(screen->get_child_count(), 0);
    // The starting values differ from the expected ones in all four places, so each must be
    // written. The answer is 1024 by 1024, not the 100 by 100 given to the build.
    int32_t x = 1, y = 1, w = 0, h = 0;
    EXPECT_EQ(screen->get_screen_form_widget_dimensions(x, y, w, h), 0);
    EXPECT_EQ(rect({x, y, w, h}), rect({0, 0, 1024, 1024}));
    // Never added to a top node, this screen has no parent, and the dimensions cannot be had
    // without one.
    widget_screen_ref lone(new widget_screen_class(0, 0, window()));
    EXPECT_EQ(lone->get_screen_form_widget_dimensions(x, y, w, h), -1);
    EXPECT_TRUE(cap.contains("widget_screen_class::get_screen_form_widget_dimensions: parent NULL"));

    widget_study_ref study;
    EXPECT_EQ(top->get_widget_study(0, 9, 0, study), -1);
    EXPECT_TRUE(cap.contains("widget_topnode_class::get_widget_study: could not get screen widget by screen= 0, "
                             "Format number= 9"));
    widget_image_ref cell;
    // The screen and study outputs may be null here; the search for an unknown identifier still
    // ends in -1 and a log line.
    EXPECT_EQ(top->get_widget_image_by_uid(777, nullptr, nullptr, cell), -1);
    EXPECT_TRUE(cap.contains("UID (probably a mag glass image, but we did search extended formats): 777"));
}

}  // namespace
}  // namespace widget_test
