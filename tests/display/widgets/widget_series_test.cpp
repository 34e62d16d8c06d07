// Series widgets: which image of a series view goes into which cell of a
// page, blank cells (past the end, docked over, image views without an
// image), the continuation on the next screen of a study view, the paging
// flags, the first image position and its clamp, messages in blank cells,
// the insert side, the edges of the box and the gathers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "display/canvas/canvas_widget_functions.h"
#include "markup/captions/caption_text.h"
#include "tests/display/widgets/widget_tree_fixture.h"
#include "tests/support/log_capture.h"

namespace widget_test {
namespace {

// The tests create a page of cells, let display_series deal the images of a view into them, and
// compare the result from both ends: the cells, read back by shown(), and the positions and counts
// which the series writes into the view, one entry per screen.
class widget_series_test : public widget_tree_test {
protected:
    // A 2 x 2 page of one series cell on screen `screen` of a two-screen
    // study view group when mode is 1.
    widget_series_ref page(int32_t screen = 0, int32_t mode = 0, int32_t overflow = 0) {
        screen_layout_ref l = layout({1, 1, 1, 1, 2, 2}, screen, 0, mode, overflow);
        widget_series_ref series(new widget_series_class(l, 0, 0, 400, 400));
        // Creates the cells once; a second call on the same series is refused. EXPECT is used
        // because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(series->create_widget_tree(window()), 0);
        return series;
    }
    // The position of each cell's image in the view, -1 for a blank cell.
    static std::vector<int> shown(widget_series_class& series, series_view_controller_class& view) {
        // One entry per child in cell order, so {0, 1, 2, -1} means the fourth cell is blank.
        // Images are matched by pointer against the view, so one from another view would also read
        // as -1.
        std::vector<int> out;
        for (const widget_base_ref& w : series.get_children()) {
            auto* cell = static_cast<widget_image_class*>(w.get());
            image_tree_ref image;
            int at = -1;
            // Both conditions are needed: the cell must be flagged as showing an image and must be
            // able to hand that image over.
            if (cell->get_image_shown() == 1 && cell->get_associated_image(image) == 0)
                for (size_t i = 0; i < view.get_image_views().size(); ++i)
                    if (image_of(view.get_image_views()[i]) == image.get()) at = static_cast<int>(i);
            out.push_back(at);
        }
        return out;
    }
};

TEST_F(widget_series_test, display_series_lays_a_page_out) {
    // The counts differ on purpose. With three images the blank fourth cell counts in used (4) but
    // not in positions (3). With nine from 4 the last position is 4 + 4 - 1 = 7, leaving 8 for
    // paging forward and 0 to 3 for paging back.
    struct row {
        const char* what;
        int images;
        int32_t first;
        std::vector<int> cells;
        int32_t last, positions, used, back, forward;
    } rows[] = {
        {"three from 0", 3, 0, {0, 1, 2, -1}, 2, 3, 4, 0, 0},
        {"nine from 4", 9, 4, {4, 5, 6, 7}, 7, 4, 4, 1, 1},
        {"negative first", 9, -7, {0, 1, 2, 3}, 3, 4, 4, 0, 1},
        {"-4 first", 9, -4, {0, 1, 2, 3}, 3, 4, 4, 0, 1},
        {"one image", 1, 0, {0, -1, -1, -1}, 0, 1, 4, 0, 0},
    };
    for (const row& r : rows) {
        // A fresh series and view for each row, so that no paging flag or position carries over
        // from the row before.
        widget_series_ref series = page();
        series_view_ref view = series_view(r.images);
        // The wanted start is handed over through the view, in the entry of screen 0, and must be
        // there before display_series runs. Negative starts are shown from 0.
        view->first_image_position[0] = r.first;
        widget_list cells;
        ASSERT_EQ(series->display_series(0, 0, 0, 0, view, 0, 0, cells), 0) << r.what;
        // The list receives blank cells too: it has four entries even when one image is shown.
        EXPECT_EQ(cells.size(), 4u) << r.what;
        EXPECT_EQ(shown(*series, *view), r.cells) << r.what;
        EXPECT_EQ(view->last_image_position[0], r.last) << r.what;
        EXPECT_EQ(view->positions_shown[0], r.positions) << r.what;
        EXPECT_EQ(view->cells_used[0], r.used) << r.what;
        EXPECT_EQ(series->get_can_page_back(), r.back) << r.what;
        EXPECT_EQ(series->get_can_page_forward(), r.forward) << r.what;
    }
}

TEST_F(widget_series_test, docked_cells_take_nothing_and_empty_views_take_their_place) {
    widget_series_ref series = page();
    series_view_ref view = series_view(6);
    // An image view without an image at position 1.
    view->get_image_views()[1] = new view_controller_class(base_tree_ref());
    // The last pair is row 0, column 1 of the images, which is cell 1. Cell 0 then takes position
    // 0, cell 1 is passed over, cell 2 takes the empty position 1 and stays blank, and cell 3
    // takes position 2.
    series->get_screen_layout()->open_image_area({0, 0}, {0, 0}, {0, 1});
    widget_list cells;
    ASSERT_EQ(series->display_series(0, 0, 0, 0, view, 0, 0, cells), 0);
    // Cell 1 is docked over: not counted, no position used.
    EXPECT_EQ(shown(*series, *view), (std::vector<int>{0, -1, -1, 2}));
    EXPECT_EQ(view->cells_used[0], 3);
    EXPECT_EQ(view->last_image_position[0], 2);
    EXPECT_EQ(view->positions_shown[0], 3);
    widget_list gathered;
    // With 0 the gather returns the cells that show an image, here cells 0 and 3. With 1 it
    // returns the blank and docked ones as well. Both append, so the same list goes from 2 to 2 +
    // 4 = 6.
    ASSERT_EQ(series->gather_widget_images(gathered, 0), 0);
    EXPECT_EQ(gathered.size(), 2u);
    ASSERT_EQ(series->gather_widget_images(gathered, 1), 0);
    EXPECT_EQ(gathered.size(), 6u);
    // Each shown image got a displayable of the screen's format.
    image_tree_ref image;
    ASSERT_EQ(static_cast<widget_image_class*>(gathered.front().get())->get_associated_image(image), 0);
    norva_ref_ptr<displayable_image_class> displayable;
    EXPECT_EQ(image->get_displayable_by_screen_format(displayable, 0), 0);
}

TEST_F(widget_series_test, the_second_screen_of_a_study_view_continues_the_first) {
    series_view_ref view = series_view(10);
    // Both pages share one view. The second belongs to screen 1 and is built with the overflow
    // argument set, so it carries on where the first stops.
    widget_series_ref first = page(0, 1, 0), second = page(1, 1, 1);
    widget_list cells;
    // The first screen has to be laid out first: its last position, 3, is what the second starts
    // after, at 3 + 1 = 4.
    ASSERT_EQ(first->display_series(0, 0, 0, 0, view, 0, 0, cells), 0);
    EXPECT_EQ(view->last_image_position[0], 3);
    ASSERT_EQ(second->display_series(0, 0, 0, 0, view, 0, 0, cells), 0);
    EXPECT_EQ(shown(*second, *view), (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(view->first_image_position[1], 4);
    // Paging back from the second screen is the first screen's.
    EXPECT_EQ(first->get_can_page_forward(), 1);
    EXPECT_EQ(second->get_can_page_back(), 0);
    // The second screen ends at 7 of ten images, so 8 and 9 remain to page to.
    EXPECT_EQ(second->get_can_page_forward(), 1);
    // The count runs from the start of the group, so the second screen reports its own 4 plus the
    // 4 before it.
    EXPECT_EQ(first->get_images_shown(), 4);
    EXPECT_EQ(second->get_images_shown(), 8);
    // The same holds for single positions: the second screen answers for position 2, shown on the
    // first, but the first does not answer for 5, shown on the second.
    EXPECT_EQ(second->is_image_position_shown(2), 1);
    EXPECT_EQ(first->is_image_position_shown(5), 0);
}

TEST_F(widget_series_test, first_image_position_clamped_and_unchanged_positions_do_nothing) {
    widget_series_ref series = page();
    series_view_ref view = series_view(10);
    widget_list cells;
    ASSERT_EQ(series->display_series(0, 0, 0, 0, view, 0, 0, cells), 0);
    // The highest start is the one that still fills the page: 10 images - 4 cells = 6. Below zero
    // it is 0.
    EXPECT_EQ(series->clamp_image_position(8), 6);
    EXPECT_EQ(series->clamp_image_position(-3), 0);
    // Cleared first, because an empty list is the sign that nothing was laid out again: the view
    // already starts at 0.
    cells.clear();
    ASSERT_EQ(series->set_first_image_position(0, cells, 1), 0);
    EXPECT_TRUE(cells.empty());
    // The setter applies the same clamp, so asking for 8 shows 6 to 9 and leaves nothing to page
    // forward to.
    ASSERT_EQ(series->set_first_image_position(8, cells, 1), 0);
    EXPECT_EQ(cells.size(), 4u);
    EXPECT_EQ(shown(*series, *view), (std::vector<int>{6, 7, 8, 9}));
    EXPECT_EQ(view->current_image_position, 6);
    EXPECT_EQ(series->get_can_page_forward(), 0);
    cells.clear();
    // A fraction of one half over these ten images starts the page at 4.
    ASSERT_EQ(series->set_first_image_position_by_fraction(0.5f, cells), 0);
    EXPECT_EQ(view->first_image_position[0], 4);
}

// What is read ahead after a move is what the same move once more shows,
// in the cells it shows it in: the images not on the page now, none past
// either end; the move is told once.
TEST_F(widget_series_test, the_images_ahead_of_a_move_are_those_the_next_move_shows_in_its_cells) {
    // In "one on" the page moves from 4 to 5 and shows 5 to 8; once more would show 6 to 9, so 9
    // alone is new. In "back to the first page" the next move is clamped to the 0 already shown,
    // so nothing is ahead.
    struct row {
        const char* what;
        int images;
        int32_t first, by, max;
        std::vector<int> ahead;
    } rows[] = {
        {"a page on", 20, 4, 4, 16, {12, 13, 14, 15}},
        {"a page back", 20, 12, -4, 16, {4, 5, 6, 7}},
        {"one on: the image that comes in", 20, 4, 1, 16, {9}},
        {"one back", 20, 4, -1, 16, {2}},
        {"on to the last page: what there is", 10, 0, 4, 16, {8, 9}},
        {"back to the first page: nothing before it", 20, 4, -4, 16, {}},
        {"at most max", 20, 0, 4, 3, {8, 9, 10}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        widget_series_ref series = page();
        series_view_ref view = series_view(r.images);
        view->first_image_position[0] = r.first;
        widget_list cells;
        ASSERT_EQ(series->display_series(0, 0, 0, 0, view, 0, 0, cells), 0);
        // gather_images_ahead looks on from the page as it stands now, so the first move has to be
        // made before it is called.
        ASSERT_EQ(series->set_first_image_position(r.first + r.by, cells, 0), 0);
        // Taking the distance also resets it to 0, so a caller that needs it again has to keep the
        // value.
        EXPECT_EQ(series->take_paged_by(), r.by);
        EXPECT_EQ(series->take_paged_by(), 0) << "the move told twice";
        std::vector<std::pair<widget_image_ref, image_tree_ref>> ahead;
        series->gather_images_ahead(r.by, r.max, ahead);
        std::vector<int> positions;
        // Turns the images into view positions so they can be compared, order included, with the
        // expected list. The order matters for the limit: with a maximum of 3, positions 8, 9 and
        // 10 are kept and 11 is dropped.
        for (const auto& [cell, image] : ahead)
            for (size_t i = 0; i < view->get_image_views().size(); ++i)
                if (image_of(view->get_image_views()[i]) == image.get()) positions.push_back(static_cast<int>(i));
        EXPECT_EQ(positions, r.ahead);
        // With nothing ahead there is no cell to check, so the second move is skipped.
        if (ahead.empty()) continue;
        // The move once more puts each image ahead in the cell it was read for.
        cells.clear();
        // The target may be clamped. With ten images it asks for 8 but the page starts at 6, so 8
        // belongs in the third cell and 9 in the fourth; pairing them with the first two cells
        // would fail below.
        ASSERT_EQ(series->set_first_image_position(r.first + 2 * r.by, cells, 0), 0);
        for (const auto& [cell, image] : ahead) {
            image_tree_ref there;
            ASSERT_EQ(cell->get_associated_image(there), 0);
            EXPECT_EQ(there.get(), image.get());
        }
    }
}

TEST_F(widget_series_test, blank_cells_show_the_first_message_and_lose_their_dot) {
    widget_series_ref series = page();
    load_dictionary();
    qdz_object_class row;
    series_tree_ref s(new series_tree_class(row));
    // A view that has a message to offer and no images, so no cell of the page can be filled.
    series_view_ref view(new message_series_view(s, "No images"));
    widget_list cells;
    ASSERT_EQ(series->display_series(0, 0, 0, 0, view, 1, 0, cells), 0);
    // With no image to start from, the view is marked as having no position instead of being left
    // at 0.
    EXPECT_EQ(view->first_image_position[0], VIEW_POSITION_NONE);
    // The message goes into all four cells, not just the first.
    for (const widget_base_ref& w : series->get_children()) {
        NTnorvaImageCanvas* canvas = static_cast<widget_image_class*>(w.get())->canvas_of();
        caption_class text;
        ASSERT_EQ(get_widget_caption_copy(canvas, text, 8), 0);
        // Exactly one caption is expected, so the message must not be joined by a second text.
        ASSERT_EQ(text.get_number_of_captions(), 1);
        norva_ref_ptr<base_caption_item_class> item;
        ASSERT_EQ(text.get_caption(0, item), 0);
        norva_string_class value;
        float x = 0, y = 0;
        int32_t pos = 0, justify = 0;
        // The text is the value under test; the position and justification are read because the
        // call returns them together. A caption of another type would make the cast throw.
        dynamic_cast<caption_text_class&>(*item).get_text_and_position(value, x, y, pos, justify);
        EXPECT_EQ(std::string(value.c_str()), "No images");
        EXPECT_EQ(canvas->canvas_is_marker_shown(canvas_selection_dot_marker), 0);
    }
}

TEST_F(widget_series_test, insert_sides_edges_and_bad_input) {
    screen_layout_ref l = layout({1, 1, 1, 1, 1, 1});
    widget_series_ref one(new widget_series_class(l, 0, 0, 300, 300));
    ASSERT_EQ(one->create_widget_tree(window()), 0);
    // Here the last argument is 1 and y decides the side; the cell's own test passes 0 and varies
    // x. In a height of 300, 90 gives -1, 150 gives 0 and 250 gives 1.
    for (auto [y, side] : {std::pair<int32_t, int32_t>{90, -1}, {150, 0}, {250, 1}}) {
        int32_t got = 9;
        one->get_insert_position(0, 0, y, got, 1);
        EXPECT_EQ(got, side) << y;
    }
    widget_series_ref series = page();
    // The box runs round the page, so a cell gets just the edges on the outside: the first,
    // "1010", has left and top, and the last, "0101", has right and bottom.
    ASSERT_EQ(series->select_box(1), 0);
    std::string sides;
    for (const widget_base_ref& w : series->get_children()) {
        const display_2d_image_class& p = static_cast<widget_image_class*>(w.get())->canvas_of()->painter();
        sides += std::to_string(p.frame_left) + std::to_string(p.frame_right) + std::to_string(p.frame_top) +
                 std::to_string(p.frame_bottom) + " ";
    }
    EXPECT_EQ(sides, "1010 0110 1001 0101 ");
    // The selected state takes 1 but refuses 2. The toggle then brings it from 1 back to 0, which
    // shows that the refused value was not kept.
    EXPECT_EQ(series->set_selected(2), -1);
    EXPECT_EQ(series->set_selected(1), 0);
    EXPECT_EQ(series->toggle_selected(), 0);
    EXPECT_EQ(series->get_selected(), 0);

    rq_log_capture cap;
    // The page already has its cells; a second set would double the children, so the call fails
    // and logs.
    EXPECT_EQ(series->create_widget_tree(window()), -1);
    EXPECT_TRUE(cap.contains("widget_series_class::create_widget_tree: there are already image widgets added here"));
    // The constructor accepts a negative row count; it is display_series and create_widget_tree
    // that refuse it, and no child is left behind.
    widget_series_ref negative(new widget_series_class(layout({1, 1, 1, 1, -2, 2}), 0, 0, 10, 10));
    widget_list cells;
    EXPECT_EQ(negative->display_series(0, 0, 0, 0, series_view(2), 0, 0, cells), -1);
    EXPECT_TRUE(cap.contains(": image rows and/or columns per series less than 0"));
    EXPECT_EQ(negative->create_widget_tree(window()), -1);
    EXPECT_EQ(negative->get_child_count(), 0);
}

}  // namespace
}  // namespace widget_test
