// The toolbar layer on an X server of the test's own: a main window over two
// screens with its info bars, a main toolbar per screen, a context toolbar
// and a status bar with filled panes, grabbed by the screenshot tool. The
// status bar's pane edges must be where Pillow draws them from the width
// arithmetic, its label pictures the graphics library's own, whole and
// unstretched in their panes; the rest must match the reviewed picture
// kept beside the test. RQ_TEST_PICTURES names a folder to keep the
// pictures in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/port/x11/x11_session.h"
#include "tests/shell/seam/seam_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/support/schema_fixture.h"
#include "tests/tools/main_window/button_faces.h"
#include "tests/tools/main_window/x11_screens.h"
#include "tools/main_window/main_window_base.h"

// After the window headers: the settings bring ODBC's, which define BOOL.
#include "display/layout/user_modality.h"
#include "shell/seam/user_profile.h"

namespace {

using namespace port::win;

// Two screens' worth of image information.
class picture_source : public status_bar_source {
public:
    int read_image(int32_t canvas, status_image_info& out) override {
        out.screen = canvas;
        out.has_image = true;
        out.photometric = "MONOCHROME2";
        out.series_position = canvas;
        out.series_count = 4;
        out.cells_per_page = 4;
        out.images_in_series = 7;
        out.image_position = 4;
        out.has_magnification = true;
        out.magnification = 0.75;
        out.calibration = "Modality";
        out.lossy_value = canvas == 1 ? "01" : "00";
        out.series_description = "AXIAL 5MM";
        return 0;
    }
    int true_pixel_value(int32_t, int32_t, int32_t canvas, int32_t& value, norva_string_class& unit) override {
        value = canvas ? 1234 : -1000;
        unit = canvas ? "OD" : "HU";
        return 0;
    }
    int32_t pixel_overlay_state() override { return 0; }
    void clear_pixel_overlay_state() override {}
    bool current_snapshot(norva_string_class&) override { return false; }
};

class ToolbarPictureX11 : public rq_schema_db_test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb");
        RQ_REQUIRE_TOOL(rq_run("/usr/bin/python3 -c 'import PIL, numpy' 2>/dev/null") == 0,
                        "python3 with PIL and numpy (python3-pil, python3-numpy)");
        rq_schema_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        x11_.start();
        if (HasFatalFailure()) return;
        get_display_station().set_database(&db_);
        current_user_profile() = new user_display_config_class;
        current_user_name() = "tester";
    }
    void TearDown() override {
        if (w_ && w_->m_hWnd) w_->DestroyWindow();
        w_.reset();
        norva_ref_list_clear<button_details>(*global_button_details());
        for (HBITMAP b : faces_) DeleteObject(b);
        current_user_profile().release();
        current_user_name() = "";
        get_display_station().set_database(nullptr);
        x11_.stop();
        rq_schema_db_test::TearDown();
    }
    void describe(int32_t id) { main_window_test::describe_button(*global_button_details(), id, faces_); }

    main_window_test::x11_screens x11_;
    std::unique_ptr<main_window_base_class_nt> w_;
    user_modality_class um_;
    picture_source source_;
    std::vector<HBITMAP> faces_;
};

TEST_P(ToolbarPictureX11, bars_toolbars_and_panes_over_two_screens) {
    for (int32_t id = 2001; id <= 2012; ++id) describe(id);
    ASSERT_EQ(run_sql("insert into norva_display_modality_toolbar values ('tester', 'RQ7410', 'DEFAULT', 'DEFAULT', "
                      "'main', 5)"),
              0);
    ASSERT_EQ(run_sql("insert into norva_display_modality_toolbar values ('tester', 'RQ7410', 'DEFAULT', 'DEFAULT', "
                      "'context', 6)"),
              0);
    for (int32_t i = 0; i < 6; ++i)
        ASSERT_EQ(run_sql("insert into norva_display_toolbar_buttons values (5, " + std::to_string(2001 + i) + ", " +
                          std::to_string(i) + ", 0, 50)"),
                  0);
    for (int32_t i = 0; i < 6; ++i)
        ASSERT_EQ(run_sql("insert into norva_display_toolbar_buttons values (6, " + std::to_string(2007 + i) + ", " +
                          std::to_string(i % 3) + ", " + std::to_string(i / 3) + ", 50)"),
                  0);
    ASSERT_EQ(um_.read_toolbar_info_from_database(&db_, "tester", "RQ7410"), 0);

    w_.reset(new main_window_base_class_nt(102, nullptr));
    ASSERT_TRUE(w_->Create(102, nullptr));
    w_->MoveWindow(0, 0, 2560, 1024, FALSE);
    w_->ShowWindow(SW_SHOW);
    w_->set_user_modality(&um_);
    w_->status_bar().set_source(&source_);
    ASSERT_EQ(w_->create_info_bars(), 0);
    ASSERT_EQ(w_->create_status_bar(), 0);
    ASSERT_EQ(w_->layout_screens(), 0);
    ASSERT_EQ(w_->create_modality_toolbars(), 0);
    for (int32_t s = 0; s < 2; ++s) {
        toolbar_dialog_class* main = w_->find_modality_toolbar("DEFAULT", "DEFAULT", s, TOOLBAR_TYPE_MAIN);
        ASSERT_NE(main, nullptr);
        ASSERT_EQ(main->show(), 1);
        w_->set_button_state_on_screen(s, 2002 + s, 1);
        w_->status_bar().show_image_and_page_number(s);
        w_->status_bar().show_pixel_value(10, 10, s);
    }
    toolbar_dialog_class* context = w_->find_modality_toolbar("DEFAULT", "DEFAULT", 0, TOOLBAR_TYPE_CONTEXT);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->show(600, 300), 1);
    // Until every bar has painted and the X server has what the stores hold.
    settle_x11(*x11_.display);

    const char* kept = std::getenv("RQ_TEST_PICTURES");
    rq_temp_dir dir;
    const std::string out = kept ? kept : dir.path();
    const std::string grab = out + "/toolbar_layer_grab.png";
    ASSERT_EQ(rq_run(std::string(PORT_XSHOT) + " '" + grab + "' 2>&1"), 0);
    RECT bar{};
    w_->status_bar().GetWindowRect(&bar);
    int borders[3] = {0, 0, 0};
    w_->status_bar().GetStatusBarCtrl().GetBorders(borders);
    std::string fractions;
    for (int p = 0; p < STATUS_PANES_PER_SCREEN; ++p)
        fractions += (p ? ", " : "") + std::to_string(w_->status_bar().fractions()[p]);
    const auto colour = [](COLORREF c) {
        return "[" + std::to_string(c & 0xFF) + ", " + std::to_string((c >> 8) & 0xFF) + ", " +
               std::to_string((c >> 16) & 0xFF) + "]";
    };
    const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
    const std::string data = std::string(top ? top : ".") + "/tests/tools/main_window/data/";
    const std::string case_file = out + "/toolbar_layer_case.json";
    rq_write_file(case_file, "{\"grab\": \"" + grab + "\", \"bar\": [" + std::to_string(bar.left) + ", " +
                                 std::to_string(bar.top) + ", " + std::to_string(bar.right - bar.left) + ", " +
                                 std::to_string(bar.bottom - bar.top) + "], \"screens\": 2, \"fractions\": [" +
                                 fractions + "], \"borders\": [" + std::to_string(borders[0]) + ", " +
                                 std::to_string(borders[1]) + ", " + std::to_string(borders[2]) +
                                 "], \"pane_edge\": 2, \"shadow\": " + colour(GetSysColor(COLOR_BTNSHADOW)) +
                                 ", \"highlight\": " + colour(GetSysColor(COLOR_BTNHIGHLIGHT)) +
                                 ", \"face\": " + colour(GetSysColor(COLOR_BTNFACE)) + ", \"pictures\": \"" +
                                 (top ? top : ".") + "/resources/zeltog32/pictures\"" +
                                 ", \"reviewed\": \"" + data + "toolbar_layer_reviewed.png\", \"out\": \"" + out +
                                 "\"}");
    std::string report;
    EXPECT_EQ(rq_run("/usr/bin/python3 '" + data + "toolbar_layer_oracle.py' '" + case_file + "' 2>&1", &report), 0)
        << report;
    std::cout << report;
}

// The toolbars come from the station's tables; one database serves.
INSTANTIATE_TEST_SUITE_P(Database, ToolbarPictureX11, ::testing::Values("sqlite"));

}  // namespace
