// The widget tree on a real X server of the test's own: a 1280 x 1024
// screen of 2 x 2 studies of 2 x 1 series of 2 x 2 cells, every cell blank
// with a message, study 1 selected and one series of study 2 boxed,
// grabbed with the screenshot tool. A Pillow script draws the edges from
// the rectangles the layout gives and checks the grab against them; the
// headless grab must equal the screen's. RQ_TEST_PICTURES names a folder
// for the grab, the expected picture and their difference.
#include <gtest/gtest.h>

#include <string>

#include "tests/display/support/x11_picture_fixture.h"
#include "tests/display/widgets/widget_tree_fixture.h"

namespace {

using namespace port::win;

class WidgetTreePictureX11 : public x11_picture_test {
protected:
    void SetUp() override {
        x11_picture_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (int32_t i = 0; i < get_display_station().screen_count(); ++i) {
            screen_rectangle r;
            get_display_station().get_screen(i, r);
            saved_screens_.push_back(r);
        }
        get_display_station().set_screens({{0, 0, 1280, 1024}});
        set_shared_canvas_resources(new canvas_resources_class);
    }
    void TearDown() override {
        set_shared_canvas_resources(norva_ref_ptr<canvas_resources_class>());
        if (!saved_screens_.empty()) get_display_station().set_screens(saved_screens_);
        x11_picture_test::TearDown();
    }

    std::vector<screen_rectangle> saved_screens_;
};

TEST_F(WidgetTreePictureX11, edges_and_messages_are_where_the_layout_puts_them) {
    const int32_t w = 1280, h = 1024;
    rq_temp_dir dir;
    const HWND parent =
        CreateWindowEx(0, ui_test::test_class, "screen", WS_POPUP | WS_VISIBLE, 0, 0, w, h, HWND(), 0, HINSTANCE(), nullptr);
    {
        widget_topnode_ref top(new widget_topnode_class(1));
        const screen_layout_ref layout = widget_test::layout({2, 2, 2, 1, 2, 2});
        ASSERT_EQ(top->build_tree_for_screen(layout, 0, 0, w, h, port::afx::CWnd::FromHandle(parent)), 0);
        widget_screen_ref screen;
        ASSERT_EQ(top->get_screen_widget_by_val(screen, 0, 0), 0);
        widget_list series_cells;
        ASSERT_EQ(screen->gather_widget_images(series_cells), 0);
        widget_test::load_dictionary();
        qdz_object_class row;
        series_view_ref message(new widget_test::message_series_view(new series_tree_class(row), "NO IMAGES"));
        widget_list cells;
        for (const widget_base_ref& s : series_cells)
            ASSERT_EQ(static_cast<widget_series_class*>(s.get())->display_series(0, 0, 0, 0, message, 1, 1, cells), 0);
        ASSERT_EQ(cells.size(), 32u);
        ASSERT_EQ(screen->select_study(1), 0);
        widget_study_ref third;
        widget_series_ref boxed;
        ASSERT_EQ(top->get_widget_study(0, 0, 2, third), 0);
        ASSERT_EQ(third->get_series_widget_by_val(boxed, 0), 0);
        ASSERT_EQ(boxed->select_box(1), 0);
        settle();

        const std::string out = picture_folder(dir.path());
        const std::string grab = out + "/widget_tree_grab.png";
        ASSERT_NO_FATAL_FAILURE(shoot(parent, parent, grab));
        // The layout's grid and what is boxed; the script works the
        // rectangles out itself.
        const std::string case_file = dir.file("case.json");
        ASSERT_TRUE(rq_write_file(case_file, "{\"width\": 1280, \"height\": 1024, \"grid\": [2, 2, 2, 1, 2, 2], "
                                             "\"selected_study\": 1, \"boxed_series\": [2, 0], \"grab\": \"" +
                                                 grab + "\", \"out\": \"" + out + "\"}"));
        run_oracle("widgets/data/widget_tree_picture_oracle.py", case_file);
    }
    DestroyWindow(parent);
}

}  // namespace
