// The widget tree on a real X server of the test's own: a 1280 x 1024
// screen of 2 x 2 studies of 2 x 1 series of 2 x 2 cells, every cell blank
// with a message, study 1 selected and one series of study 2 boxed,
// grabbed with the screenshot tool. A Pillow script draws the edges from
// the rectangles the layout gives and checks the grab against them; the
// headless grab must equal the screen's. RQ_TEST_PICTURES names a folder
// for the grab, the expected picture and their difference.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "display/widgets/canvas_resources.h"
#include "display/widgets/widget_screen.h"
#include "port/gdi/screen.h"
#include "port/testkit/xvfb.h"
#include "port/ui/store.h"
#include "port/x11/x11.h"
#include "shell/seam/display_station.h"
#include "tests/display/widgets/widget_tree_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace {

using namespace port::win;
using namespace std::chrono_literals;
using port::test::image;

bool pillow_available() { return rq_run("/usr/bin/python3 -c 'import PIL, numpy' 2>/dev/null") == 0; }

class WidgetTreePictureX11 : public ::testing::Test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb");
        RQ_REQUIRE_TOOL(pillow_available(), "python3 with PIL and numpy (python3-pil, python3-numpy)");
        server_ = std::make_unique<port::test::xvfb>();
        ASSERT_TRUE(server_->running()) << server_->error();
        port::test::display_options o;
        o.format = port::screen_format::bgrx32;
        display_ = std::make_unique<port::test::display>(o);
        std::unique_ptr<port::ui::backend> b = port::x11::make_backend();
        ASSERT_TRUE(b);
        scope_ = std::make_unique<port::test::backend_scope>(std::move(b));
        ui_test::register_test_class();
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
        scope_.reset();
        display_.reset();
        server_.reset();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            port::x11::sync();
            display_->run_until([] { return false; }, 30ms);
        }
    }

    std::unique_ptr<port::test::xvfb> server_;
    std::unique_ptr<port::test::display> display_;
    std::unique_ptr<port::test::backend_scope> scope_;
    std::vector<screen_rectangle> saved_screens_;
};

TEST_F(WidgetTreePictureX11, edges_and_messages_are_where_the_layout_puts_them) {
    const int32_t w = 1280, h = 1024;
    const widget_test::grid g{2, 2, 2, 1, 2, 2};
    rq_temp_dir dir;
    const HWND parent =
        CreateWindowEx(0, ui_test::test_class, "screen", WS_POPUP | WS_VISIBLE, 0, 0, w, h, HWND(), 0, HINSTANCE(), nullptr);
    {
        widget_topnode_ref top(new widget_topnode_class(1));
        ASSERT_EQ(top->build_tree_for_screen(widget_test::layout(g), 0, 0, w, h, port::afx::CWnd::FromHandle(parent)),
                  0);
        widget_screen_ref screen;
        ASSERT_EQ(top->get_screen_widget_by_val(screen, 0, 0), 0);
        widget_list blank;
        ASSERT_EQ(screen->gather_widget_images(blank), 0);
        widget_test::load_dictionary();
        qdz_object_class row;
        series_tree_ref empty(new series_tree_class(row));
        series_view_ref message(new widget_test::message_series_view(empty, "NO IMAGES"));
        widget_list cells;
        for (const widget_base_ref& s : blank)
            ASSERT_EQ(static_cast<widget_series_class*>(s.get())->display_series(0, 0, 0, 0, message, 1, 1, cells), 0);
        ASSERT_EQ(cells.size(), 32u);
        ASSERT_EQ(screen->select_study(1), 0);
        widget_series_ref boxed;
        ASSERT_EQ(top->get_series_widget(0, 0, 0, boxed), 0);
        widget_study_ref third;
        ASSERT_EQ(top->get_widget_study(0, 0, 2, third), 0);
        ASSERT_EQ(third->get_series_widget_by_val(boxed, 0), 0);
        ASSERT_EQ(boxed->select_box(1), 0);
        settle();

        const char* kept = std::getenv("RQ_TEST_PICTURES");
        const std::string out = kept ? kept : dir.path();
        const std::string grab = out + "/widget_tree_grab.png";
        const unsigned long x_window = port::x11::window_of([&] {
            port::ui::store_view v;
            POINT at{};
            port::ui::store_of(parent.id(), &v, &at);
            return v.surface;
        }());
        ASSERT_NE(x_window, 0u);
        const std::string shot = std::string(PORT_XSHOT) + " -window " + std::to_string(x_window) + " '" + grab + "'";
        ASSERT_EQ(rq_run(shot + " 2>&1"), 0) << shot;
        const image on_screen = image::read_png(grab);
        EXPECT_EQ(port::test::compare(display_->grab_client(parent), on_screen), "") << "the headless grab";

        // The layout's grid and what is boxed; the script works the
        // rectangles out itself.
        const std::string case_file = dir.file("case.json");
        ASSERT_TRUE(rq_write_file(case_file, "{\"width\": 1280, \"height\": 1024, \"grid\": [2, 2, 2, 1, 2, 2], "
                                             "\"selected_study\": 1, \"boxed_series\": [2, 0], \"grab\": \"" +
                                                 grab + "\", \"out\": \"" + out + "\"}"));
        const char* source = std::getenv("RQ_TEST_SOURCE_DIR");
        const std::string script =
            std::string(source ? source : ".") + "/tests/display/widgets/data/widget_tree_picture_oracle.py";
        std::string report;
        EXPECT_EQ(rq_run("/usr/bin/python3 '" + script + "' '" + case_file + "' 2>&1", &report), 0) << report;
        std::cout << report;
    }
    DestroyWindow(parent);
}

}  // namespace
