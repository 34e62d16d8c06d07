// Paging the images of a series cell: steps, pages, percentages, ends, tab
// stops and the navigate toggle, with the 1142/1159 brackets.
#include <gtest/gtest.h>

#include "display/controller/state_map.h"
#include "tests/tools/navigation/navigation_fixture.h"

namespace navigation_test {
namespace {

using Paging = navigation_test;

// Steps and pages from a start, with the flags given, land where the
// table says; a target past either end leaves the series alone.
TEST_P(Paging, StepsAndPagesLandWhereTheRulesSay) {
    struct row {
        int32_t rows, columns, images, start, backward, by_page, flags, expected;
    } rows[] = {
        {2, 4, 100, 3, 1, 1, 0, 0},    // back a page of 8 from 3
        {4, 4, 100, 90, 0, 1, 3, 84},  // a page of 16 from 90, held to the last page
        {4, 4, 100, 90, 0, 1, 0, 90},  // unheld: past the end, it stays
        {1, 1, 100, 99, 0, 0, 0, 99},  // forward on the last image
        {1, 1, 100, 0, 1, 0, 0, 0},    // back on the first
        {2, 2, 100, 10, 0, 0, 0, 11},
        {2, 2, 100, 10, 1, 1, 0, 6},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.images) + " images from " + std::to_string(r.start));
        scene(r.rows, r.columns, {r.images});
        put(series_cell(0), r.start);
        EXPECT_EQ(nav_->page_series(series_cell(0), r.backward, r.by_page, r.flags), 0);
        EXPECT_EQ(at(series_cell(0)), r.expected);
    }
}

// Percentages and the ends: (n - 1) x percent / 100, the percent held to
// 0..100; the ends are 0 and 100 % and are bracketed by 1142/1159 with
// (0, 0, uid).
TEST_P(Paging, PercentagesAndEnds) {
    struct row {
        int32_t images, percent, expected;
    } rows[] = {{11, 50, 5}, {10, 50, 4}, {101, 150, 100}, {101, -5, 0}, {1, 100, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.percent) + " % of " + std::to_string(r.images));
        scene(1, 1, {r.images});
        put(series_cell(0), r.images / 2);
        EXPECT_EQ(nav_->page_series_by_percentage(series_cell(0), r.percent, 0), 0);
        EXPECT_EQ(at(series_cell(0)), r.expected);
    }
    scene(1, 1, {101});
    const int32_t u = uid(0);
    EXPECT_EQ(nav_->page_to_end(u, 0), 0);
    EXPECT_EQ(at(series_cell(0)), 100);
    EXPECT_EQ(nav_->page_to_first_image(u, 0), 0);
    EXPECT_EQ(at(series_cell(0)), 0);
    const std::string b = " 0 0 " + std::to_string(u);
    EXPECT_EQ(sent_, (std::vector<std::string>{"1142" + b, "1159" + b, "1142" + b, "1159" + b}));
}

// page_forward and page_backward in each navigate mode, and the toggle
// read from state 2164 for mode -1.
TEST_P(Paging, NavigateModes) {
    scene(2, 2, {40});
    put(series_cell(0), 10);
    const int32_t u = uid(0);
    EXPECT_EQ(nav_->page_forward(5, 6, u, NAVIGATE_MODE_IMAGE, 0), 0);
    EXPECT_EQ(at(series_cell(0)), 11);
    EXPECT_EQ(nav_->page_forward(5, 6, u, NAVIGATE_MODE_PAGE, 0), 0);
    EXPECT_EQ(at(series_cell(0)), 15);
    EXPECT_EQ(nav_->page_backward(5, 6, u, NAVIGATE_MODE_IMAGE, 0), 0);
    EXPECT_EQ(at(series_cell(0)), 14);
    ASSERT_EQ(c_->set_state(STATE_NAVIGATE_TOGGLE, NAVIGATE_MODE_PAGE), 0);
    EXPECT_EQ(nav_->page_backward(5, 6, u, NAVIGATE_MODE_TOGGLE, 3), 0);
    EXPECT_EQ(at(series_cell(0)), 10);
    ASSERT_EQ(c_->set_state(STATE_NAVIGATE_TOGGLE, NAVIGATE_MODE_IMAGE), 0);
    EXPECT_EQ(nav_->page_forward(5, 6, u, NAVIGATE_MODE_TOGGLE, 3), 0);
    EXPECT_EQ(at(series_cell(0)), 11);
    EXPECT_EQ(sent_.size(), 10u);
    EXPECT_EQ(sent_.front(), "1142 5 6 " + std::to_string(u));
    EXPECT_EQ(sent_.back(), "1159 5 6 " + std::to_string(u));
}

// A UID no cell shows fails before any message; an unreadable toggle
// fails after 1142, and 1159 still follows it.
TEST_P(Paging, BadInputKeepsTheMessagesPaired) {
    scene(2, 2, {40});
    EXPECT_EQ(nav_->page_forward(0, 0, 987654, NAVIGATE_MODE_IMAGE, 0), -1);
    EXPECT_EQ(nav_->page_to_end(987654, 0), -1);
    EXPECT_EQ(nav_->page_to_percentage(987654, 3, 0), -1);
    EXPECT_TRUE(sent_.empty());
    c_->m_state_map = new state_map_class;
    const int32_t u = uid(0);
    EXPECT_EQ(nav_->page_forward(1, 2, u, NAVIGATE_MODE_TOGGLE, 3), -1);
    EXPECT_EQ(sent_, (std::vector<std::string>{"1142 1 2 " + std::to_string(u), "1159 1 2 " + std::to_string(u)}));
    EXPECT_EQ(at(series_cell(0)), 0);
}

// Tab stops: forward from the last one wraps to the first, backward from
// the first to the last; without any, the step fails.
TEST_P(Paging, TabStopsWrap) {
    scene(1, 1, {30});
    series_tree_ref tree;
    ASSERT_EQ(series_cell(0)->get_associated_series(tree), 0);
    const widget_image_ref first = cell(0, 0, 0, 0);
    EXPECT_EQ(nav_->page_tabstop(first, 0, 0), -1);
    for (int32_t p : {4, 12, 25}) {
        image_tree_ref image;
        ASSERT_EQ(tree->get_image_by_position(image, p), 0);
        image->set_tabstop(1);
    }
    ASSERT_EQ(tree->set_for_tabstop(), 0);
    put(series_cell(0), 5);
    EXPECT_EQ(nav_->page_tabstop(first, 0, 0), 0);
    EXPECT_EQ(at(series_cell(0)), 12);
    EXPECT_EQ(nav_->page_tabstop(first, 0, 0), 0);
    EXPECT_EQ(at(series_cell(0)), 25);
    EXPECT_EQ(nav_->page_tabstop(first, 0, 0), 0);
    EXPECT_EQ(at(series_cell(0)), 4);
    EXPECT_EQ(nav_->page_tabstop(first, 1, 0), 0);
    EXPECT_EQ(at(series_cell(0)), 25);
}

// skip_if_displayed leaves a shown position alone; redisplay_series asks
// the engine for the series; the gathering form hands back every cell.
TEST_P(Paging, FlagsAndTheGatheringForm) {
    scene(2, 2, {40});
    put(series_cell(0), 10);
    EXPECT_EQ(nav_->page_series(series_cell(0), 12, navigate_flag::skip_if_displayed), 0);
    EXPECT_EQ(at(series_cell(0)), 10);
    EXPECT_EQ(nav_->page_series(series_cell(0), 20, navigate_flag::redisplay_series), 0);
    EXPECT_EQ(at(series_cell(0)), 20);
    EXPECT_EQ(calls_, (std::vector<std::string>{"series 0.0.0"}));
    widget_list cells;
    EXPECT_EQ(nav_->page_series_and_gather_image_list(0, series_cell(0), 20, cells, 0), 0);
    EXPECT_EQ(names(cells), "0.0.0.0 0.0.0.1 0.0.0.2 0.0.0.3");
    cells.clear();
    EXPECT_EQ(nav_->page_series_and_gather_image_list(0, series_cell(0), 30, cells, 0), 0);
    EXPECT_EQ(at(series_cell(0)), 30);
    EXPECT_EQ(cells.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, Paging, ::testing::Values("sqlite"));

}  // namespace
}  // namespace navigation_test
