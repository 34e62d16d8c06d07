// Image cells: identifiers from one counter of the process (2 first, 1 the
// 500th, held ones passed over), the selection dot under the image-shown
// flag, edges, the insert side, the screen above a cell, smooth rotation,
// and the helpers kept with the cells (date patterns, the corner mark, the
// clamped request copy).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "markup/captions/caption_polyline.h"
#include "tests/display/widgets/widget_tree_fixture.h"
#include "tests/support/log_capture.h"

namespace widget_test {
namespace {

// Adds a single-cell factory to the tree fixture. A test decides itself whether the cell gets a
// window from create_image_widget, so the cells here can be examined before, during and after the
// life of their window.
class widget_image_test : public widget_tree_test {
protected:
    // Builds the cell without a window; its identifier comes later, from create_image_widget. The
    // arguments after the layout are left, top, width and height: a 4 by 4 cell at 10, 20 is
    // reported as ending at 14, 24.
    widget_image_ref cell(int32_t w = 300, int32_t h = 200) {
        return widget_image_ref(new widget_image_class(layout({1, 1, 1, 1, 1, 1}), 10, 20, w, h));
    }
};

// A fresh process: 2 first and 1 for the 500th; with all 500 windows alive
// no identifier is free; then with only the cell of 2 alive the counter's
// wrap gives 3, not a second 2.
TEST_F(widget_image_test, identifiers_run_from_2_and_pass_over_live_windows) {
    // The threadsafe style runs the test binary anew for the child, so the identifier counter
    // starts untouched. Otherwise cells created by earlier tests in this process would already
    // have moved it past 2.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An EXPECT failing in the child would not be counted by the parent, so the body collects its
    // complaints in a string, prints it to stderr and turns it into the exit code: 0 for an empty
    // string, 1 otherwise.
    EXPECT_EXIT(
        {
            std::vector<widget_image_ref> cells;
            std::string wrong;
            for (int32_t i = 0; i < WIDGET_IMAGE_IDENTIFIERS; ++i) {
                // The vector keeps the cells, and with them their identifiers, in use until the
                // loop further down destroys their windows.
                cells.push_back(cell(4, 4));
                // Creating the window takes the identifier. After the loop the counter stands at
                // 1, so once every cell but the first is destroyed the next candidate is 2, still
                // held, and extra gets 3. Reassigning the first cell then moves on to 4 instead of
                // giving it 2 again.
                if (cells.back()->create_image_widget(window(), 0) != 0) wrong += "create failed;";
            }
            if (cells.front()->get_uid() != 2) wrong += "first not 2;";
            if (cells.back()->get_uid() != 1) wrong += "500th not 1;";
            widget_image_ref extra = cell(4, 4);
            rq_log_capture cap;
            if (extra->create_image_widget(window(), 0) != -1) wrong += "a 501st identifier;";
            if (!cap.contains("widget_image_class::create_image_widget: canont create image widget dynamically "
                              "topleft x: 10 y: 20 botright x: 14 y: 24"))
                wrong += "no line;";
            for (size_t i = 1; i < cells.size(); ++i) cells[i]->destroy_image_widget();
            if (extra->create_image_widget(window(), 0) != 0 || extra->get_uid() != 3) wrong += "wrap not 3;";
            if (cells.front()->reassign_identifier() != 0 || cells.front()->get_uid() != 4) wrong += "reassign not 4;";
            std::fputs(wrong.c_str(), stderr);
            std::_Exit(wrong.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(widget_image_test, the_dot_follows_the_image_only_while_one_is_shown) {
    widget_image_ref c = cell();
    ASSERT_EQ(c->create_image_widget(window(), 1), 0);
    load_dictionary();
    qdz_object_class row;
    image_tree_ref image(new image_tree_class(row));
    c->set_associated_image(image);
    NTnorvaImageCanvas* canvas = c->canvas_of();
    // A value that is no valid dot state, to tell "left untouched" from "written as 0" when the
    // getter runs with no image shown.
    int32_t flag = 7;

    // With the flag at 0 both forms of the toggle report success yet change neither the image nor
    // the marker, so a return of 0 does not prove that the dot moved.
    c->set_image_shown(0);
    EXPECT_EQ(c->toggle_additive_selection_dot(), 0);
    EXPECT_EQ(c->toggle_additive_selection_dot(1), 0);
    EXPECT_EQ(c->get_additive_selection_dot(flag), 0);
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(image->get_selected(), 0);
    EXPECT_EQ(canvas->canvas_is_marker_shown(canvas_selection_dot_marker), 0);

    c->set_image_shown(1);
    // One call changes two states that must stay in step: the selected flag kept by the image and
    // the dot marker on the canvas. The getter now writes its output as well.
    EXPECT_EQ(c->toggle_additive_selection_dot(), 0);
    EXPECT_EQ(image->get_selected(), 1);
    EXPECT_EQ(canvas->canvas_is_marker_shown(canvas_selection_dot_marker), 1);
    EXPECT_EQ(c->get_additive_selection_dot(flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(c->toggle_additive_selection_dot(0), 0);
    EXPECT_EQ(image->get_selected(), 0);
    EXPECT_EQ(canvas->canvas_is_marker_shown(canvas_selection_dot_marker), 0);
    // Selects the image directly, past the cell. Unlike the toggle, clearing works on the image
    // even while the shown flag is 0.
    image->set_selected();
    c->set_image_shown(0);
    EXPECT_EQ(c->clear_additive_selection_dot(), 0);
    EXPECT_EQ(image->get_selected(), 0);

    rq_log_capture cap;
    // With -1 as the flag and no image, the toggle fails and logs, where a flag of 0 with an image
    // held gave a quiet 0.
    c->set_image_shown(-1);
    c->set_associated_image(image_tree_ref());
    EXPECT_EQ(c->toggle_additive_selection_dot(), -1);
    EXPECT_TRUE(cap.contains("widget_image_class::toggle_additive_selection_dot: could not use associated image"));
    EXPECT_EQ(c->has_no_image(), 1);
    EXPECT_EQ(c->has_image(), 0);
}

TEST_F(widget_image_test, edges_sides_screens_and_rotation) {
    widget_image_ref c = cell();
    ASSERT_EQ(c->create_image_widget(window(), 1), 0);
    // A reference, not a copy: the checks below read the painter's current state, including after
    // the window has been destroyed.
    const display_2d_image_class& p = c->canvas_of()->painter();
    // The first argument switches the edge on or off. The second does not decide whether the frame
    // fields change, since the left edge is set with 0 there just as the top is with 1.
    ASSERT_EQ(c->insert_top(1, 1), 0);
    ASSERT_EQ(c->insert_left(1, 0), 0);
    EXPECT_EQ(std::vector<int32_t>({p.frame_left, p.frame_right, p.frame_top, p.frame_bottom, p.frame_colour,
                                    p.frame_inset}),
              std::vector<int32_t>({1, 0, 1, 0, 1, 0}));
    // Edges are independent: switching the top off must leave the left one on.
    ASSERT_EQ(c->insert_top(0, 1), 0);
    EXPECT_EQ(p.frame_top, 0);
    EXPECT_EQ(p.frame_left, 1);

    // The cell is 300 wide: 90 falls on the left side, 150 in the middle, 250 on the right.
    // Positions outside the cell are no error but take the nearer side, so -20 gives -1 and 900
    // gives 1.
    for (auto [x, side] : {std::pair<int32_t, int32_t>{90, -1}, {150, 0}, {250, 1}, {-20, -1}, {900, 1}}) {
        int32_t got = 9;
        c->get_insert_position(x, 0, got, 0);
        EXPECT_EQ(got, side) << x;
    }

    rq_log_capture cap;
    // Starts at 5 to show that the output is reset to 0 even though the call fails for want of a
    // parent series.
    int32_t screen = 5;
    EXPECT_EQ(c->get_image_widget_screen(screen), -1);
    EXPECT_EQ(screen, 0);
    EXPECT_TRUE(cap.contains("widget_image_class::get_image_widget_screen: image display_widget has no parent series"));
    EXPECT_EQ(c->create_image_widget(nullptr, 1), -1);
    EXPECT_TRUE(cap.contains("widget_image_class::create_image_widget: parent widget was NULL"));
    // A second create on a cell that has its window must fail without replacing the identifier, or
    // lookups by the old number would lose the cell.
    const int32_t uid = c->get_uid();
    EXPECT_EQ(c->create_image_widget(window(), 1), -1);
    EXPECT_EQ(c->get_uid(), uid);
    EXPECT_EQ(c->smooth_rotation_image(30.0f), -1);
    EXPECT_TRUE(cap.contains("widget_image_class::smooth_rotation_image: could not get associated image"));

    load_dictionary();
    qdz_object_class row;
    image_tree_ref image(new image_tree_class(row));
    c->set_associated_image(image);
    // The angle is added to what the image already has: 30 + 30 = 60. The sum lives in the image,
    // not in the cell.
    ASSERT_EQ(c->smooth_rotation_image(30.0f), 0);
    ASSERT_EQ(c->smooth_rotation_image(30.0f), 0);
    EXPECT_FLOAT_EQ(image->get_smooth_rotation_angle(), 60.0f);
    EXPECT_EQ(image->get_smooth_rotation_on(), 1);

    // A window gone: the box is left alone.
    c->destroy_image_widget();
    // The call still succeeds without a window, but the right edge, 0 so far, stays 0. Destroying
    // has also set the identifier to -1.
    EXPECT_EQ(c->select_box(1, 1), 0);
    EXPECT_EQ(p.frame_right, 0);
    EXPECT_EQ(c->get_uid(), -1);
}

TEST(widget_image_helpers, date_patterns_become_strftime_formats) {
    // The length of a run of letters picks the format: d and dd give %d, dddd the day name; M and
    // MM give %m, MMM and MMMM the month names; y and yy give %y, three or more %Y. Other
    // characters, quotes included, pass through.
    struct row {
        const char* pattern;
        const char* format;
    } rows[] = {{"dd/MM/yyyy", "%d/%m/%Y"}, {"d MMM yy", "%d %b %y"}, {"dddd, MMMM d, yyy", "%A, %B %d, %Y"},
                {"y-M-d", "%y-%m-%d"},     {"", ""},                 {"yyyyy.MM.dd'x'", "%Y.%m.%d'x'"}};
    for (const row& r : rows) {
        // The leading "<" must survive, which shows that the converter appends to its output
        // instead of overwriting it.
        norva_string_class out("<");
        convert_date_pattern(r.pattern, out);
        EXPECT_EQ(std::string(out.c_str()), std::string("<") + r.format) << r.pattern;
    }
}

TEST(widget_image_helpers, the_corner_mark_and_the_clamped_request) {
    norva_ref_ptr<caption_class> list;
    ASSERT_EQ(build_corner_marker(300, 150, list), 0);
    ASSERT_EQ(list->get_number_of_captions(), 1);
    norva_ref_ptr<base_caption_item_class> item;
    ASSERT_EQ(list->get_caption(0, item), 0);
    // The cast to a reference throws if the caption is of another type, so the test fails here
    // instead of reading a wrong object.
    const caption_polyline_class& line = dynamic_cast<const caption_polyline_class&>(*item);
    // The line starts 2 pixels inside the corner, at 300 - 2 and 150 - 2, closes a triangle with
    // legs of 6 and goes on round a smaller one with legs of 4: two nested triangles in one
    // polyline.
    std::vector<float> points;
    for (int32_t i = 0; i < line.get_num_points(); ++i) {
        float x = 0, y = 0;
        line.get_point(i, x, y);
        points.push_back(x);
        points.push_back(y);
    }
    // s = max(150 / 30, 6) = 6, t = 4.
    EXPECT_EQ(points, (std::vector<float>{298, 148, 292, 148, 298, 142, 298, 148, 294, 148, 298, 144}));
    EXPECT_EQ(line.keep_in_image_rect, 1);
    EXPECT_EQ(line.keep_in_window_rect, 1);

    norva_ref_ptr<ip_image_server_request_class> source(new ip_image_server_request_class(
        "a.dcm", "a.dcm", 7, 100, 2, 3, 0, nullptr, 640, 480, -1, -1, -1, 8.0f, 0, 0, 0, 5, 3, 2, nullptr, "", 0, 0));
    // The level is clamped to 0 through 7, so 9 becomes 7 and -1 becomes 0, while 3 passes
    // unchanged. The other checked fields are the same at each level.
    for (auto [level, priority] : {std::pair<int32_t, int32_t>{9, 7}, {-1, 0}, {3, 3}}) {
        norva_ref_ptr<ip_image_server_request_class> copy;
        ASSERT_EQ(request_image_frame_clamped(source.get(), level, copy), 0);
        EXPECT_EQ(copy->priority, priority) << level;
        EXPECT_EQ(copy->no_scale_ever, 1);
        EXPECT_EQ(std::vector<int32_t>({copy->data_type, copy->planar_type, copy->frame, copy->requested_width}),
                  std::vector<int32_t>({2, 3, 2, -1}));
    }
    norva_ref_ptr<ip_image_server_request_class> none;
    EXPECT_EQ(request_image_frame_clamped(nullptr, 1, none), -1);
}

}  // namespace
}  // namespace widget_test

namespace widget_test {
namespace {

// The card profile of the display settings decides whether a cell's canvas
// paints through DirectDraw; none (the default) keeps it to GDI.
TEST_F(widget_image_test, cells_use_directdraw_only_when_a_card_profile_is_set) {
    for (const char* profile : {"none", "stretch+yuv", "stretch"}) {
        SCOPED_TRACE(profile);
        // Set before the cell is built, because the painter is asked for its choice right after
        // construction, with no window created.
        setenv("PORT_DDRAW_PROFILE", profile, 1);
        widget_image_ref c = cell();
        EXPECT_EQ(c->canvas_of()->painter().use_directx, std::string(profile) == "none" ? 0 : 1);
    }
    // The environment belongs to the whole process, so a profile left behind would change the
    // painters of later tests.
    unsetenv("PORT_DDRAW_PROFILE");
}

}  // namespace
}  // namespace widget_test
