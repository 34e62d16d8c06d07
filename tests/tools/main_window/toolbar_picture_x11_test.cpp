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

#include "port/testkit/image.h"
#include "tests/port/x11/x11_session.h"
#include "tests/shell/seam/seam_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/support/schema_fixture.h"
#include "tests/tools/main_window/button_faces.h"
#include "tests/tools/main_window/x11_screens.h"
#include "tools/main_window/access_control_interface.h"
#include "tools/main_window/main_window_base.h"

// After the window headers: the settings bring ODBC's, which define BOOL.
#include "display/layout/user_modality.h"
#include "shell/seam/user_profile.h"

namespace {

using namespace port::win;

// Two screens' worth of image information.
class picture_source : public status_bar_source {
public:
    // The canvas number doubles as the screen and the series position, and only canvas 1 is marked
    // lossy. The two screens' panes therefore differ, and a mix-up between them would change the
    // picture.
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
    // The pixel position is ignored: canvas 0 gives -1000 HU and canvas 1 gives 1234 OD, wherever
    // the test points.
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
        // The tools are checked before the database and the X server are started, so a machine
        // without them skips the test early.
        RQ_REQUIRE_COMMANDS("Xvfb");
        RQ_REQUIRE_TOOL(rq_run("/usr/bin/python3 -c 'import PIL, numpy' 2>/dev/null") == 0,
                        "python3 with PIL and numpy (python3-pil, python3-numpy)");
        rq_schema_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        x11_.start();
        // A fatal failure in start() returns only from start(), so it has to be checked here
        // before going on.
        if (HasFatalFailure()) return;
        // The station gets the address of the fixture's own database, so TearDown takes it back
        // before the base class cleans up.
        get_display_station().set_database(&db_);
        current_user_profile() = new user_display_config_class;
        current_user_name() = "tester";
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, when there may be no window object
        // or no window handle. The window goes first, while the button details, bitmaps, profile
        // and X server it was built on still exist.
        if (w_ && w_->m_hWnd) w_->DestroyWindow();
        w_.reset();
        norva_ref_list_clear<button_details>(*global_button_details());
        // The bitmaps are deleted only after the window and the global button details are gone.
        for (HBITMAP b : faces_) DeleteObject(b);
        current_user_profile().release();
        current_user_name() = "";
        get_display_station().set_database(nullptr);
        x11_.stop();
        rq_schema_db_test::TearDown();
    }
    void describe(int32_t id) { main_window_test::describe_button(*global_button_details(), id, faces_); }

    main_window_test::x11_screens x11_;
    // The window is given the addresses of um_ and source_, which are declared after it and so
    // would be destroyed before it. The reset in TearDown ends the window while both are still
    // alive.
    std::unique_ptr<main_window_base_class_nt> w_;
    user_modality_class um_;
    picture_source source_;
    std::vector<HBITMAP> faces_;
};

TEST_P(ToolbarPictureX11, bars_toolbars_and_panes_over_two_screens) {
    // Twelve buttons: 2001 to 2006 go on the main toolbar and 2007 to 2012 on the context toolbar.
    for (int32_t id = 2001; id <= 2012; ++id) describe(id);
    // The last value is the toolbar's number, which the button rows below repeat as their first
    // value. The user and station names must match those given to read_toolbar_info_from_database.
    ASSERT_EQ(run_sql("insert into norva_display_modality_toolbar values ('tester', 'RQ7410', 'DEFAULT', 'DEFAULT', "
                      "'main', 5)"),
              0);
    ASSERT_EQ(run_sql("insert into norva_display_modality_toolbar values ('tester', 'RQ7410', 'DEFAULT', 'DEFAULT', "
                      "'context', 6)"),
              0);
    // Six buttons side by side: the third value runs from 0 to 5 and the fourth stays 0.
    for (int32_t i = 0; i < 6; ++i)
        ASSERT_EQ(run_sql("insert into norva_display_toolbar_buttons values (5, " + std::to_string(2001 + i) + ", " +
                          std::to_string(i) + ", 0, 50)"),
                  0);
    // Two rows of three. For i = 4 button 2011 gets 4 % 3 = 1 and 4 / 3 = 1, the middle of the
    // second row.
    for (int32_t i = 0; i < 6; ++i)
        ASSERT_EQ(run_sql("insert into norva_display_toolbar_buttons values (6, " + std::to_string(2007 + i) + ", " +
                          std::to_string(i % 3) + ", " + std::to_string(i / 3) + ", 50)"),
                  0);
    // All toolbar and button rows must be in the tables by now, because the toolbars are created
    // from what um_ reads here.
    ASSERT_EQ(um_.read_toolbar_info_from_database(&db_, "tester", "RQ7410"), 0);

    w_.reset(new main_window_base_class_nt(102, nullptr));
    ASSERT_TRUE(w_->Create(102, nullptr));
    w_->MoveWindow(0, 0, 2560, 1024, FALSE);
    w_->ShowWindow(SW_SHOW);
    // The window gets its toolbar settings and the status bar its source before any bar or toolbar
    // is created.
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
        // Button 2002 is set on screen 0 and 2003 on screen 1, so the picture shows whether a
        // state stays on its own screen.
        w_->set_button_state_on_screen(s, 2002 + s, 1);
        // These two calls fill the panes of screen s from source_, which takes s as the canvas.
        w_->status_bar().show_image_and_page_number(s);
        w_->status_bar().show_pixel_value(10, 10, s);
    }
    toolbar_dialog_class* context = w_->find_modality_toolbar("DEFAULT", "DEFAULT", 0, TOOLBAR_TYPE_CONTEXT);
    ASSERT_NE(context, nullptr);
    // The pointer is elsewhere: on a loaded machine the hide-on-leave timer
    // could take the toolbar down before the grab.
    context->set_hide_delay(600000);
    ASSERT_EQ(context->show(600, 300), 1);
    // Until every bar has painted and the X server has what the stores hold.
    settle_x11(*x11_.display);

    // Without the variable the pictures go into a temporary folder that lasts only as long as this
    // test.
    const char* kept = std::getenv("RQ_TEST_PICTURES");
    rq_temp_dir dir;
    const std::string out = kept ? kept : dir.path();
    const std::string grab = out + "/toolbar_layer_grab.png";
    ASSERT_EQ(rq_run(std::string(PORT_XSHOT) + " '" + grab + "' 2>&1"), 0);
    RECT bar{};
    w_->status_bar().GetWindowRect(&bar);
    // GetBorders fills in three widths: the horizontal border, the vertical border and the gap
    // between panes.
    int borders[3] = {0, 0, 0};
    w_->status_bar().GetStatusBarCtrl().GetBorders(borders);
    std::string fractions;
    // The fractions of a single screen are sent; the case file gives the number of screens
    // separately.
    for (int p = 0; p < STATUS_PANES_PER_SCREEN; ++p)
        fractions += (p ? ", " : "") + std::to_string(w_->status_bar().fractions()[p]);
    // A COLORREF holds red in its lowest byte, then green, then blue: 0x00C08040 becomes [64, 128,
    // 192].
    const auto colour = [](COLORREF c) {
        return "[" + std::to_string(c & 0xFF) + ", " + std::to_string((c >> 8) & 0xFF) + ", " +
               std::to_string((c >> 16) & 0xFF) + "]";
    };
    // Without the variable the paths are relative, so the test must then run from the top of the
    // source tree.
    const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
    const std::string data = std::string(top ? top : ".") + "/tests/tools/main_window/data/";
    const std::string case_file = out + "/toolbar_layer_case.json";
    // The script gets the bar's rectangle, borders and fractions, but not the pane positions the
    // bar worked out. It has to calculate the edges itself, so a mistake in the bar's arithmetic
    // cannot pass into the expected values.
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
    // The script's exit status decides the test. Its report is attached to a failure and also
    // printed after a pass.
    EXPECT_EQ(rq_run("/usr/bin/python3 '" + data + "toolbar_layer_oracle.py' '" + case_file + "' 2>&1", &report), 0)
        << report;
    std::cout << report;
}

// The rights of the picture test's two users: "reader" may use the magnify,
// window-level and invert buttons, "clerk" not the invert one.
class reader_and_clerk : public shell_archive_site_services {
public:
    // The user's name is returned as the privilege level, which lets get_feature_word tell the two
    // users apart by level alone.
    int get_privilege_level(norva_database_class*, const char* user, norva_string_class& level) override {
        level = user;
        return 0;
    }
    int get_feature_word(norva_database_class*, const char* level, const char* feature, int32_t* word) override {
        const std::string f(feature);
        // A return of 1 means the feature is not granted, and word is left untouched. For "clerk",
        // FEATURE_2001 gives 0 with a right filled in and FEATURE_2006 gives 1; every feature
        // beyond these three is refused to both users.
        if (f != "FEATURE_2001" && f != "FEATURE_2004" && f != "FEATURE_2006") return 1;
        if (f == "FEATURE_2006" && std::string(level) == "clerk") return 1;
        *word = RIGHT_STUDY_NEW;
        return 0;
    }
};

TEST_P(ToolbarPictureX11, the_button_of_a_feature_the_user_lacks_is_greyed_on_the_screen) {
    for (int32_t id : {2001, 2004, 2006}) describe(id);
    ASSERT_EQ(run_sql("insert into norva_display_modality_toolbar values ('tester', 'RQ7410', 'DEFAULT', 'DEFAULT', "
                      "'main', 5)"),
              0);
    // The positions 0, 1 and 2 hold the buttons 2001, 2004 and 2006.
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_EQ(run_sql("insert into norva_display_toolbar_buttons values (5, " +
                          std::to_string(i == 0 ? 2001 : i == 1 ? 2004 : 2006) + ", " + std::to_string(i) +
                          ", 0, 50)"),
                  0);
    ASSERT_EQ(um_.read_toolbar_info_from_database(&db_, "tester", "RQ7410"), 0);
    w_.reset(new main_window_base_class_nt(102, nullptr));
    ASSERT_TRUE(w_->Create(102, nullptr));
    w_->MoveWindow(0, 0, 2560, 1024, FALSE);
    w_->ShowWindow(SW_SHOW);
    w_->set_user_modality(&um_);
    ASSERT_EQ(w_->create_info_bars(), 0);
    // The toolbar is built and shown once, before the site's rights are installed. Both users are
    // then grabbed on the same window, so the rights are what should make the pictures differ.
    ASSERT_EQ(w_->create_modality_toolbars(), 0);
    toolbar_dialog_class* main = w_->find_modality_toolbar("DEFAULT", "DEFAULT", 0, TOOLBAR_TYPE_MAIN);
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->show(), 1);

    // The site object is local to the test, but its address goes into a global. It is taken out
    // again right after the grabs, ahead of the next ASSERT, which could leave the function early.
    reader_and_clerk site;
    set_shell_site_services(&site);
    access_control_interface_class access;
    const char* kept = std::getenv("RQ_TEST_PICTURES");
    rq_temp_dir dir;
    const std::string out = kept ? kept : dir.path();
    // Each user's toolbar as the X server shows it.
    auto grab_for = [&](const char* user) {
        // The profile must carry the user's name before the update, since the rights are looked up
        // for that user.
        current_user_profile() = new user_display_config_class;
        current_user_profile()->user_id = user;
        access.update_context_toolbar_for_visible_studies();
        // The predicate is never true, so each round handles events for its full 30 ms, about 90
        // ms in all. This gives the buttons time to repaint before the grab.
        for (int i = 0; i < 3; ++i) {
            port::x11::sync();
            x11_.display->run_until([] { return false; }, std::chrono::milliseconds(30));
        }
        const std::string path = out + "/rights_" + user + ".png";
        // This is an EXPECT because the lambda returns an image. A failed grab is caught by the
        // checks for empty pictures below.
        EXPECT_EQ(rq_run(std::string(PORT_XSHOT) + " '" + path + "' 2>&1"), 0);
        return port::test::image::read_png(path);
    };
    // The initialisers run from left to right: the reader's picture is taken first, and the
    // clerk's update starts from the reader's toolbar.
    const port::test::image reader = grab_for("reader"), clerk = grab_for("clerk");
    set_shell_site_services(nullptr);
    ASSERT_FALSE(reader.empty());
    ASSERT_FALSE(clerk.empty());
    // The greyed face changes into the three colours of a disabled drawing
    // where the enabled one showed its picture; the other buttons stay.
    const COLORREF disabled[] = {GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNHIGHLIGHT),
                                 GetSysColor(COLOR_BTNSHADOW)};
    for (int32_t id : {2001, 2004, 2006}) {
        port::afx::CWnd* button = w_->get_toolbar_control(0, id);
        ASSERT_NE(button, nullptr) << id;
        RECT r{};
        // The rectangle is in screen coordinates, which serve directly as pixel positions in the
        // grabs. Its right and bottom edges lie just outside the button, so the loops stop before
        // them.
        button->GetWindowRect(&r);
        // Of the pixels that changed: how many the reader's face shows in a
        // colour of its own, how many the clerk's does.
        int differing = 0, foreign_before = 0, foreign_after = 0;
        // Returns 1 for a colour outside the three of a disabled drawing, so the results can be
        // added up. A pixel that goes from a picture colour to the shadow colour adds 1 to
        // differing, 1 to foreign_before and 0 to foreign_after.
        auto foreign = [&](COLORREF c) { return c != disabled[0] && c != disabled[1] && c != disabled[2] ? 1 : 0; };
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const COLORREF a = reader.at(x, y), b = clerk.at(x, y);
                if (a == b) continue;
                ++differing;
                foreign_before += foreign(a);
                foreign_after += foreign(b);
            }
        // Only the invert button may change. More than 100 pixels must differ, at least one of
        // them must have had a picture colour for the reader, and none may have one for the clerk.
        if (id == 2006) {
            EXPECT_GT(differing, 100) << "the invert button looks as it did";
            EXPECT_GT(foreign_before, 0) << "the reader's invert face shows no picture";
            EXPECT_EQ(foreign_after, 0) << "the invert button is not drawn disabled";
        } else {
            // The clerk has the rights to these two buttons, so not a single pixel may differ.
            EXPECT_EQ(differing, 0) << id << " changed for the clerk";
        }
    }
}

// The toolbars come from the station's tables; one database serves.
INSTANTIATE_TEST_SUITE_P(Database, ToolbarPictureX11, ::testing::Values("sqlite"));

}  // namespace
