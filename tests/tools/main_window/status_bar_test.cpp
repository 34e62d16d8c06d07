// The status bar: its panes laid out by the fraction sets, the texts of an
// image's place, series, lossy note and pixel value, the panes cleared for
// other screens and for cells without an image, the pixel value suspended
// and resumed, indicators, a refused tool's text, and the display's
// messages that drive it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "display/layout/layout_shell.h"
#include "shell/seam/access_control.h"
#include "tests/shell/seam/seam_fixture.h"
#include "tools/main_window/status_bar.h"

namespace {

using namespace port::win;

class fake_source : public status_bar_source {
public:
    int read_image(int32_t canvas, status_image_info& out) override {
        ++reads;
        if (canvas < 0) return -1;
        out = info;
        out.screen = canvas / 100;
        return 0;
    }
    int true_pixel_value(int32_t x, int32_t y, int32_t, int32_t& value, norva_string_class& unit) override {
        at = {x, y};
        if (pixel_fails) return -1;
        value = pixel;
        unit = this->unit.c_str();
        return 0;
    }
    int32_t pixel_overlay_state() override { return overlay; }
    void clear_pixel_overlay_state() override { overlay = 0; }
    bool current_snapshot(norva_string_class& name) override {
        name = snapshot.c_str();
        return !snapshot.empty();
    }

    int canvas_under_pointer(int32_t& x, int32_t& y, int32_t& canvas) override {
        if (under < 0) return -1;
        x = pointer.first;
        y = pointer.second;
        canvas = under;
        return 0;
    }

    status_image_info info;
    int32_t pixel = 0;
    // The canvas under the pointer (-1: none) and the point in it; the
    // point the last pixel value was read at.
    int32_t under = -1;
    std::pair<int32_t, int32_t> pointer{0, 0}, at{-1, -1};
    std::string unit = "HU";
    bool pixel_fails = false;
    int32_t overlay = 0;
    std::string snapshot;
    int reads = 0;
};

class StatusBarTest : public seam_test::seam_fixture {
protected:
    void SetUp() override {
        seam_test::seam_fixture::SetUp();
        ASSERT_TRUE(parent_.CreateEx(0, "STATIC", "main", WS_POPUP | WS_VISIBLE, 0, 0, 2560, 1024, HWND(), HMENU()));
        bar_.reset(new CDlgStatusBar);
        bar_->set_source(&source_);
        ASSERT_TRUE(bar_->Create(&parent_));
        bar_->MoveWindow(0, 1000, 2560, 24, FALSE);
        ASSERT_EQ(bar_->layout_panes(2), 0);
        source_.info.has_image = true;
        source_.info.photometric = "MONOCHROME2";
        source_.info.series_position = 0;
        source_.info.series_count = 3;
        source_.info.cells_per_page = 4;
        source_.info.images_in_series = 7;
        source_.info.image_position = 4;
        source_.info.has_magnification = true;
        source_.info.magnification = 1.5;
        source_.info.lossy_value = "00";
        source_.info.series_description = "AXIAL";
        source_.info.calibration = "Modality";
    }
    void TearDown() override {
        bar_.reset();
        parent_.DestroyWindow();
        seam_test::seam_fixture::TearDown();
    }
    std::string pane(int32_t p, int32_t s) { return bar_->pane_text(p, s).text(); }
    void fill(int32_t screen) {
        for (int32_t p = 0; p < STATUS_PANES_PER_SCREEN; ++p)
            bar_->set_pane_text(("old " + std::to_string(p)).c_str(), p, screen);
    }

    port::afx::CWnd parent_;
    std::unique_ptr<CDlgStatusBar> bar_;
    fake_source source_;
};

TEST_F(StatusBarTest, panes_take_their_fractions_and_the_last_the_rest) {
    EXPECT_EQ(status_pane_fractions(800)[7], 0.1f);
    EXPECT_EQ(status_pane_fractions(800)[8], 0.2f);
    EXPECT_EQ(status_pane_fractions(800)[9], 0.3f);
    EXPECT_EQ(status_pane_fractions(801)[7], 0.225f);
    EXPECT_EQ(status_pane_fractions(801)[8], 0.15f);
    EXPECT_EQ(status_pane_fractions(801)[9], 0.225f);
    // The station's screens are 1280 wide: the wide set.
    EXPECT_EQ(bar_->fractions()[8], 0.15f);
    EXPECT_EQ(bar_->GetStatusBarCtrl().GetParts(0, nullptr), 20);
    UINT id = 0, style = 0;
    int w7 = 0, w9 = 0;
    bar_->GetPaneInfo(17, id, style, w7);
    EXPECT_EQ(id, 17u);
    bar_->GetPaneInfo(19, id, style, w9);
    EXPECT_GT(w7, 0);
    EXPECT_GT(w9, 0);
    EXPECT_EQ(bar_->layout_panes(6), -1);
    CDlgStatusBar windowless;
    EXPECT_EQ(windowless.layout_panes(1), -1);
}

TEST_F(StatusBarTest, an_images_place_series_and_note_fill_its_screen_and_clear_the_others) {
    fill(0);
    fill(1);
    ASSERT_EQ(bar_->show_image_and_page_number(101), 0);
    EXPECT_EQ(pane(STATUS_PANE_PAGE, 1), "Pg: 2 of 2    Im: 5 of 7");
    EXPECT_EQ(pane(STATUS_PANE_SERIES, 1), "Series: #1 / Total 3");
    EXPECT_EQ(pane(STATUS_PANE_LOSSY_AND_DESCRIPTION, 1), "AXIAL");
    EXPECT_EQ(pane(STATUS_PANE_MAGNIFICATION, 1), "1.500");
    EXPECT_EQ(pane(STATUS_PANE_CALIBRATION, 1), "Modality");
    for (int32_t p : {2, 4, 7, 8, 9}) EXPECT_EQ(pane(p, 0), "") << p;
    EXPECT_EQ(pane(6, 0), "old 6");

    // A clone: its label, no total; a lossy image: its note before the description.
    source_.info.series_position = -1;
    source_.info.lossy_value = status_lossy_value(true, nullptr, nullptr, "1.2.840.10008.1.2.4.50");
    ASSERT_EQ(bar_->show_image_and_page_number(1), 0);
    EXPECT_EQ(pane(STATUS_PANE_SERIES, 0), "Clone");
    EXPECT_EQ(pane(STATUS_PANE_LOSSY_AND_DESCRIPTION, 0), "LOSSY COMPRESSEDAXIAL");
    source_.info.derivation = "JPEG 10:1 ";
    ASSERT_EQ(bar_->show_image_and_page_number(1), 0);
    EXPECT_EQ(pane(STATUS_PANE_LOSSY_AND_DESCRIPTION, 0), "JPEG 10:1 AXIAL");

    // A cell without an image clears 9, 7, 2 and 4, and keeps 8.
    source_.info.has_image = false;
    ASSERT_EQ(bar_->show_image_and_page_number(2), 0);
    for (int32_t p : {2, 4, 7, 9}) EXPECT_EQ(pane(p, 0), "") << p;
    EXPECT_EQ(pane(STATUS_PANE_SERIES, 0), "Clone");
    // An unreadable cell fails and leaves the panes.
    fill(0);
    EXPECT_EQ(bar_->show_image_and_page_number(-1), -1);
    EXPECT_EQ(pane(9, 0), "old 9");
    // A screen past the bar's: nothing.
    EXPECT_EQ(bar_->show_image_and_page_number(700), 0);
    EXPECT_EQ(pane(9, 0), "old 9");
}

TEST_F(StatusBarTest, the_lossy_value_and_the_page_and_pixel_texts) {
    struct row {
        bool data_set;
        const char *cached, *attribute, *syntax;
        bool lossy;
    } rows[] = {
        {true, nullptr, "01", "1.2.840.10008.1.2.1", true},
        {true, nullptr, "00", "1.2.840.10008.1.2.1", false},
        {true, nullptr, nullptr, "1.2.840.10008.1.2.1", false},
        {true, nullptr, nullptr, "1.2.840.10008.1.2.4.50", true},  // removed attribute: still lossy
        {true, nullptr, "abc", "1.2.840.10008.1.2.4.51", true},
        {true, nullptr, "00", "1.2.840.10008.1.2.4.70", false},
        {false, nullptr, "01", "1.2.840.10008.1.2.1", false},
        {true, "01", "00", "1.2.840.10008.1.2.1", true},
        {true, nullptr, "1", nullptr, true},
    };
    for (const row& r : rows)
        EXPECT_EQ(status_value_is_lossy(status_lossy_value(r.data_set, r.cached, r.attribute, r.syntax).text()),
                  r.lossy)
            << (r.attribute ? r.attribute : "-") << " " << (r.syntax ? r.syntax : "-");
    EXPECT_STREQ(status_page_text(4, 7, 4).text(), "Pg: 2 of 2    Im: 5 of 7");
    EXPECT_STREQ(status_page_text(1, 1, 0).text(), "Pg: 1 of 1    Im: 1 of 1");
    EXPECT_STREQ(status_page_text(0, 7, 4).text(), "");
    struct pixel {
        int32_t value;
        const char* unit;
        const char *pane, *floating;
    } pixels[] = {{1234, "OD", "1.234 (OD)", "1.234 (OD)"},
                  {-1000, "HU", "-1000 (HU)", "-1000 (HU)"},
                  {77, "OTHER", "77", "77"},
                  {5, "MM", "", " "},
                  {5, nullptr, "", " "}};
    for (const pixel& p : pixels) {
        norva_string_class pane, floating;
        status_pixel_texts(p.value, p.unit, pane, floating);
        EXPECT_STREQ(pane.text(), p.pane);
        EXPECT_STREQ(floating.text(), p.floating);
    }
}

TEST_F(StatusBarTest, the_pixel_value_for_grey_images_suspended_and_resumed) {
    fill(0);
    fill(1);
    source_.pixel = -1000;
    ASSERT_EQ(bar_->show_pixel_value(5, 5, 1), 0);
    EXPECT_EQ(pane(6, 0), "-1000 (HU)");
    EXPECT_EQ(pane(6, 1), "");
    // A colour image leaves its pane as it was.
    source_.info.photometric = "RGB";
    source_.pixel = 3;
    ASSERT_EQ(bar_->show_pixel_value(5, 5, 1), 0);
    EXPECT_EQ(pane(6, 0), "-1000 (HU)");
    source_.info.photometric = "MONOCHROME1";
    source_.pixel_fails = true;
    EXPECT_EQ(bar_->show_pixel_value(5, 5, 1), -1);
    EXPECT_EQ(pane(6, 0), "");
    source_.pixel_fails = false;

    // Held by a suspend with 1: only a resume with 1 brings it back.
    bar_->take_display_message(image_tracking_suspend_message, std::vector<shell_word>{1}.data(), 1);
    EXPECT_EQ(bar_->enabled, 0);
    EXPECT_EQ(bar_->held, 1);
    source_.reads = 0;
    EXPECT_EQ(bar_->show_pixel_value(5, 5, 1), 0);
    EXPECT_EQ(source_.reads, 0);
    bar_->resume_pixel_value(0);
    EXPECT_EQ(bar_->enabled, 0);
    bar_->resume_pixel_value(1);
    EXPECT_EQ(bar_->enabled, 1);
    EXPECT_EQ(bar_->held, 0);
    bar_->suspend_pixel_value(0);
    bar_->resume_pixel_value(0);
    EXPECT_EQ(bar_->enabled, 1);

    // The overlay shows the value beside the cursor.
    source_.overlay = 1;
    source_.pixel = 1234;
    source_.unit = "OD";
    ASSERT_EQ(bar_->show_pixel_value(5, 5, 1), 0);
    port::afx::CString text;
    bar_->pixel_window().GetDlgItemText(STATUS_PIXEL_WINDOW_TEXT, text);
    EXPECT_STREQ(text.GetString(), "1.234 (OD)");
    EXPECT_TRUE(bar_->pixel_window().IsWindowVisible());
    source_.overlay = 0;
    ASSERT_EQ(bar_->show_pixel_value(5, 5, 1), 0);
    EXPECT_FALSE(bar_->pixel_window().IsWindowVisible());
}

TEST_F(StatusBarTest, messages_drive_the_panes_indicators_and_clean_up) {
    fill(0);
    shell_word move[] = {3, 4, 1};
    EXPECT_EQ(bar_->take_display_message(image_mouse_move_message, move, 3), 0);
    EXPECT_EQ(pane(9, 0), "Pg: 2 of 2    Im: 5 of 7");
    EXPECT_NE(pane(6, 0), "old 6");

    source_.snapshot = "Morning read";
    EXPECT_EQ(bar_->take_display_message(patient_change_end_message, nullptr, 0), 1);
    EXPECT_TRUE(bar_->indicator(1, 1)->IsWindowVisible());
    port::afx::CString tip;
    bar_->indicator_tip(1, 1)->GetText(tip, bar_->indicator(1, 1));
    EXPECT_STREQ(tip.GetString(), "Morning read");
    source_.snapshot.clear();
    bar_->take_display_message(patient_change_end_message, nullptr, 0);
    EXPECT_FALSE(bar_->indicator(0, 1)->IsWindowVisible());
    EXPECT_EQ(bar_->show_indicator(0, "2 retrievals"), 0);
    EXPECT_TRUE(bar_->indicator(0, 0)->IsWindowVisible());
    EXPECT_EQ(bar_->hide_indicator(0), 0);
    EXPECT_FALSE(bar_->indicator(0, 0)->IsWindowVisible());

    source_.overlay = 1;
    EXPECT_EQ(bar_->take_display_message(cleanup_for_exit_message, nullptr, 0), 1);
    EXPECT_EQ(source_.overlay, 0);
    for (int32_t p : {4, 6, 7, 8, 9}) EXPECT_EQ(pane(p, 0), "") << p;
    fill(1);
    EXPECT_EQ(bar_->take_display_message(image_panes_clear_message, nullptr, 0), 1);
    for (int32_t p : {2, 4, 6, 7, 8, 9}) EXPECT_EQ(pane(p, 1), "") << p;
    EXPECT_EQ(pane(5, 1), "old 5");
    EXPECT_EQ(bar_->take_display_message(home_key_message, nullptr, 0), -1);
}

// A page, a layout or a window changed under a pointer that stayed still:
// the panes say what lies under the pointer now, whatever the message's
// words name, and nothing when it is over no image.
TEST_F(StatusBarTest, after_a_change_under_a_still_pointer_the_panes_follow_what_lies_under_it_now) {
    const uint32_t changes[] = {navigation_end_message,          format_change_end_message,
                                auto_format_change_end_message,  study_positions_changed_message,
                                series_rearrange_end_message,    window_level_ended_message};
    for (uint32_t change : changes) {
        SCOPED_TRACE(change);
        source_.under = -1;
        source_.info.image_position = 4;
        source_.pixel = 40;
        shell_word move[] = {3, 4, 1};
        ASSERT_EQ(bar_->take_display_message(image_mouse_move_message, move, 3), 0);
        ASSERT_EQ(pane(6, 0), "40 (HU)");
        // The change put image 7 of screen 1 under the pointer, at 7, 9 of its canvas.
        source_.under = 101;
        source_.pointer = {7, 9};
        source_.info.image_position = 6;
        source_.pixel = 300;
        shell_word started[] = {0, 0, 1};
        EXPECT_EQ(bar_->take_display_message(change, started, 3), 0);
        EXPECT_EQ(pane(6, 1), "300 (HU)");
        EXPECT_EQ(source_.at, (std::pair<int32_t, int32_t>{7, 9}));
        EXPECT_EQ(pane(9, 1), "Pg: 2 of 2    Im: 7 of 7");
        EXPECT_EQ(pane(6, 0), "");
        EXPECT_EQ(pane(9, 0), "");
        // The next change left no image under it.
        source_.under = -1;
        EXPECT_EQ(bar_->take_display_message(change, started, 3), 0);
        for (int32_t p : {6, 7, 8, 9}) EXPECT_EQ(pane(p, 1), "") << p;
    }
    // A value held while a tool drove the pointer comes back for what is under it.
    source_.under = 1;
    source_.pixel = -5;
    bar_->suspend_pixel_value(0);
    EXPECT_EQ(pane(6, 0), "");
    bar_->resume_pixel_value(0);
    EXPECT_EQ(pane(6, 0), "-5 (HU)");
}

// A refused tool names itself and the right it lacks in pane 7 of every
// screen, over the image texts that follow the pointer, until a tool starts
// or the patient changes; a mode no right governs says nothing.
TEST_F(StatusBarTest, a_refused_tool_names_the_missing_right_until_a_tool_starts) {
    // Named by its button's tooltip where the string library answers (the
    // station's does; this program may hold none).
    norva_string_class tool;
    const std::string name = display_load_string(1590, tool) == 0 ? tool.text() : "This tool";
    const std::string refused = name + ": not granted to your privilege level (right FEATURE_2004)";
    EXPECT_EQ(status_refusal_text(3).text(), refused);
    EXPECT_EQ(status_refusal_text(MODE_BASE).text(), std::string());
    shell_word move[] = {3, 4, 101};
    for (uint32_t end : {operating_mode_changed_message, patient_change_end_message}) {
        SCOPED_TRACE(end);
        shell_word mode[] = {3};
        EXPECT_EQ(bar_->take_display_message(mode_refused_message, mode, 1), 1);
        for (int32_t s : {0, 1}) EXPECT_EQ(pane(STATUS_PANE_LOSSY_AND_DESCRIPTION, s), refused) << s;
        bar_->take_display_message(image_mouse_move_message, move, 3);
        EXPECT_EQ(pane(STATUS_PANE_LOSSY_AND_DESCRIPTION, 1), refused);
        EXPECT_EQ(pane(STATUS_PANE_SERIES, 1), "Series: #1 / Total 3");
        bar_->take_display_message(end, nullptr, 0);
        EXPECT_EQ(pane(STATUS_PANE_LOSSY_AND_DESCRIPTION, 1), "");
        bar_->take_display_message(image_mouse_move_message, move, 3);
        EXPECT_EQ(pane(STATUS_PANE_LOSSY_AND_DESCRIPTION, 1), "AXIAL");
    }
    shell_word base[] = {MODE_BASE};
    bar_->take_display_message(mode_refused_message, base, 1);
    EXPECT_EQ(pane(STATUS_PANE_LOSSY_AND_DESCRIPTION, 1), "AXIAL");
}

TEST_F(StatusBarTest, auto_hide_tracks_requests_and_a_click_pins) {
    EXPECT_EQ(bar_->set_auto_hide(1), 0);
    EXPECT_EQ(bar_->requested_shown, 0);
    bar_->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(bar_->requested_shown, 1);
    bar_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(bar_->pinned, 1);
    EXPECT_EQ(bar_->set_auto_hide(0), 0);
    EXPECT_EQ(bar_->requested_shown, 1);
    bar_->MoveWindow(0, 900, 2560, 20, FALSE);
    EXPECT_EQ(bar_->hidden_top, 900 + 16);
}

}  // namespace

namespace {

TEST(pixel_popup_place, beside_the_pointer_pulled_inside_and_above_it_rather_than_over_it) {
    const RECT client{0, 0, 1000, 800};
    const SIZE box{60, 20};
    struct row {
        POINT p;
        int32_t offset;
        POINT want;
    } rows[] = {
        {{100, 100}, 48, {148, 148}},
        {{100, 100}, 96, {196, 196}},
        // Right edge alone: pulled left, still below the pointer.
        {{980, 100}, 48, {940, 148}},
        // Bottom edge alone: pulled up, still right of the pointer.
        {{100, 790}, 48, {148, 780}},
        // The corner: pulled over the pointer, so above it.
        {{990, 790}, 48, {940, 712}},
    };
    for (const row& r : rows) {
        const POINT at = pixel_value_popup_place(r.p, r.offset, box, client);
        EXPECT_EQ(at.x, r.want.x) << r.p.x << "," << r.p.y;
        EXPECT_EQ(at.y, r.want.y) << r.p.x << "," << r.p.y;
    }
}

TEST_F(StatusBarTest, the_popup_grows_to_its_text_and_hides_once_the_pointer_moved_both_ways) {
    source_.overlay = 1;
    source_.pixel = 1234;
    display_.input().move(2550, 1010).run();
    ASSERT_EQ(bar_->show_pixel_value(5, 5, 1), 0);
    pixel_value_popup_class_nt& popup = bar_->pixel_window();
    RECT r{};
    popup.GetWindowRect(&r);
    // Inside the main window, above the pointer.
    EXPECT_LE(r.right, 2560);
    EXPECT_LE(r.bottom, 1010);
    EXPECT_GE(r.left, 0);
    const SIZE first = popup.box_size();
    const std::string wide(60, 'W');
    popup.show_text(wide.c_str());
    EXPECT_GT(popup.box_size().cx, first.cx);
    const SIZE grown = popup.box_size();
    popup.GetWindowRect(&r);
    EXPECT_EQ(r.right - r.left, grown.cx);
    EXPECT_LE(r.right, 2560);
    // A short text keeps the grown size.
    popup.show_text("1");
    EXPECT_EQ(popup.box_size().cx, grown.cx);

    ASSERT_TRUE(popup.IsWindowVisible());
    // Straight down, then straight across: still shown after checks.
    display_.input().move(2550, 1015).wait(std::chrono::milliseconds(250)).run();
    EXPECT_TRUE(popup.IsWindowVisible());
    display_.input().move(2500, 1010).wait(std::chrono::milliseconds(250)).run();
    EXPECT_TRUE(popup.IsWindowVisible());
    display_.input().move(2400, 900).wait(std::chrono::milliseconds(250)).run();
    EXPECT_FALSE(popup.IsWindowVisible());
}

}  // namespace
