// The cine panel's window built from its flags on the test kit's display:
// where its buttons and sliders go, its size and its place on a monitor.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "port/testkit/display.h"
#include "shell/seam/display_station.h"
#include "tests/support/log_capture.h"
#include "tools/cine/cine_panel_dialog.h"
#include "tests/tools/main_window/button_faces.h"
#include "tools/main_window/main_window_base.h"
#include "tools/toolbars/toolbar_dialog.h"

using namespace port::win;

namespace {

// The second monitor is smaller and begins at x 1280, where the first ends, so a mistake in the
// origin or the size of a monitor changes the expected place.
port::test::display_options two_monitors() {
    port::test::display_options o;
    o.monitors = {{0, 0, 1280, 1024}, {1280, 0, 1024, 768}};
    o.virtual_clock = true;
    return o;
}

class CinePanelTest : public ::testing::Test {
protected:
    CinePanelTest() : display_(two_monitors()) {}
    void SetUp() override {
        // The display station is told the same two rectangles as the test kit's display. The two
        // must agree, since the panel's place is checked against these numbers.
        ASSERT_EQ(get_display_station().set_screens({{0, 0, 1280, 1024}, {1280, 0, 1024, 768}}), 0);
        settings_ = new display_internals_loader_class(std::string("/nonexistent/settings.xml"));
        // The settings come from this text, not from the path above. Each entry names a monitor
        // width: 40 pixels for 1280 and 30 for 1024. Panels made here start with 40.
        ASSERT_EQ(settings_->read_from_text("<settings><entry name=\"CINE_PANEL_BUTTON_SIZE_1280\" value=\"40\"/>"
                                            "<entry name=\"CINE_PANEL_BUTTON_SIZE_1024\" value=\"30\"/></settings>"),
                  0);
    }
    // The flags and settings go in before Create, because the dialog reads the button size and
    // builds its controls while it is being created. Setting them afterwards would come too late
    // for the layout.
    std::unique_ptr<cine_panel_dialog_class_nt> make(uint32_t flags, display_internals_loader_class* settings) {
        std::unique_ptr<cine_panel_dialog_class_nt> panel(new cine_panel_dialog_class_nt(nullptr));
        panel->panel_flags = flags;
        panel->set_internals(settings);
        EXPECT_TRUE(panel->Create(CINE_PANEL_TEMPLATE, nullptr));
        return panel;
    }
    // The child's rectangle is in screen coordinates. Converting both corners to the panel's
    // client area makes it independent of where the panel stands.
    RECT child_rect(cine_panel_dialog_class_nt& panel, port::afx::CWnd* child) {
        RECT r{};
        child->GetWindowRect(&r);
        panel.ScreenToClient(&r);
        return r;
    }
    // The height that the window's frame adds around its client area, measured from the live
    // window so that the expected panel heights hold for whatever frame the template gives.
    int non_client(cine_panel_dialog_class_nt& panel) {
        RECT w{}, c{};
        panel.GetWindowRect(&w);
        panel.GetClientRect(&c);
        return (w.bottom - w.top) - (c.bottom - c.top);
    }

    port::test::display display_;
    norva_ref_ptr<display_internals_loader_class> settings_;
};

}  // namespace

TEST_F(CinePanelTest, PlayAndFrameMakeOneRowWithTheFrameStepButtons) {
    auto panel = make(CINE_PANEL_HORIZONTAL, settings_.get());
    const int size = panel->get_button_size();
    EXPECT_EQ(size, 40);
    CMultibutton* play = panel->button(CINE_TOOL_PLAY);
    ASSERT_TRUE(play);
    cine_panel_component_class* frame = panel->component(CINE_TOOL_FRAME);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->get_kind(), CINE_COMPONENT_TRACKBAR);
    RECT p = child_rect(*panel, play);
    EXPECT_EQ(p.left, 0);
    EXPECT_EQ(p.top, 0);
    // The Frame slider starts behind Play, shrunk for its step buttons.
    const int frame_start = p.right - p.left;
    // With size 40 a step button is 4 * 40 / 5 = 32 wide. The slider's place of 160 loses one such
    // button at each end and 5 more, leaving 160 - 64 - 5 = 91, and the slider begins 32 behind
    // frame_start.
    const int f = 4 * size / 5;
    RECT s = child_rect(*panel, frame->get_slider());
    EXPECT_EQ(s.left, frame_start + f);
    EXPECT_EQ(s.top, 5);
    EXPECT_EQ(s.right - s.left, 4 * size - 2 * f - 5);
    ASSERT_TRUE(panel->button(CINE_TOOL_PREVIOUS_FRAME));
    ASSERT_TRUE(panel->button(CINE_TOOL_NEXT_FRAME));
    RECT prev = child_rect(*panel, panel->button(CINE_TOOL_PREVIOUS_FRAME));
    EXPECT_EQ(prev.left, frame_start);
    EXPECT_EQ(prev.right - prev.left, f);
    EXPECT_EQ(panel->get_panel_height(), size + non_client(*panel));
    // Behind Play come the slider's 160, the value edit's 39 and a gap of 10, so the row is
    // frame_start + 209 wide.
    EXPECT_EQ(panel->get_panel_width(), frame_start + 4 * size + size - 1 + 10);
    RECT w{};
    panel->GetWindowRect(&w);
    // The window itself is 10 wider and 5 taller than the panel size that the accessors report.
    EXPECT_EQ(w.right - w.left, panel->get_panel_width() + 10);
    EXPECT_EQ(w.bottom - w.top, panel->get_panel_height() + 5);
    // Tools whose flag was not given have neither button nor component. Callers get null for them
    // and must check before use.
    for (int tool : {CINE_TOOL_LOOP, CINE_TOOL_PIN, CINE_TOOL_SHIFT_UP}) EXPECT_FALSE(panel->button(tool)) << tool;
    for (int tool : {CINE_TOOL_SPEED, CINE_TOOL_SERIES, CINE_TOOL_TOOL_BAR}) EXPECT_FALSE(panel->component(tool));
}

TEST_F(CinePanelTest, VerticalButtonsFillTheColumnsAfterPinAndPlay) {
    auto panel = make(CINE_PANEL_VERTICAL | CINE_PANEL_PIN | CINE_PANEL_SERIES_NAVIGATION | CINE_PANEL_INVERT |
                          CINE_PANEL_TRIMS,
                      settings_.get());
    const int size = panel->get_button_size();
    struct row {
        int tool, column;
    };
    // The buttons run through four columns and then wrap. With size 40, the fourth button
    // (previous series) is at x 120 and the fifth (next series) is back at 0. The order is fixed,
    // so leaving out a flag moves the later buttons forward.
    for (row c : {row{CINE_TOOL_PIN, 0}, row{CINE_TOOL_PLAY, 1}, row{CINE_TOOL_PREVIOUS_SERIES_PAGE, 2},
                  row{CINE_TOOL_PREVIOUS_SERIES, 3}, row{CINE_TOOL_NEXT_SERIES, 0}, row{CINE_TOOL_NEXT_SERIES_PAGE, 1},
                  row{CINE_TOOL_INVERT, 2}}) {
        ASSERT_TRUE(panel->button(c.tool)) << c.tool;
        RECT r = child_rect(*panel, panel->button(c.tool));
        EXPECT_EQ(r.left, c.column * size) << c.tool;
        EXPECT_EQ(r.right - r.left, size) << c.tool;
    }
    // The trims flag turns the Frame control into a multislide; without it the control is a plain
    // track bar, as in the one-row test.
    EXPECT_EQ(panel->component(CINE_TOOL_FRAME)->get_kind(), CINE_COMPONENT_MULTISLIDE);
}

TEST_F(CinePanelTest, TheSizeSettingFallsBackWhenMissingAndAccessorsShowBrightnessInverted) {
    // The fallback is logged while the dialog is being created, so the capture has to start before
    // make.
    rq_log_capture log;
    auto panel = make(CINE_PANEL_HORIZONTAL | CINE_PANEL_BRIGHTNESS_CONTRAST | CINE_PANEL_SPEED | CINE_PANEL_SHARPEN,
                      new display_internals_loader_class(std::string("/nonexistent/settings.xml")));
    EXPECT_EQ(panel->get_button_size(), 38);
    EXPECT_TRUE(log.contains("cine_panel_dialog_class_nt::OnInitDialog: could not get default panel ratio, set as 0.4"));
    panel->set_brightness(0.25f);
    cine_panel_component_class* b = panel->component(CINE_TOOL_BRIGHTNESS);
    ASSERT_TRUE(b);
    // Brightness is shown inverted and in hundredths: 0.25 becomes 1 - 0.25 = 0.75, so the slider
    // stands at 75 and the edit reads "0.75".
    EXPECT_EQ(b->get_position(), 75);
    norva_string_class text;
    b->get_value_text(text);
    EXPECT_STREQ(text.c_str(), "0.75");
    panel->set_speed(12.5f);
    EXPECT_FLOAT_EQ(panel->get_speed(), 12.5f);
    // A lower maximum pulls the speed down with it.
    panel->set_speed(70.0f);
    panel->set_speed_maximum(60);
    EXPECT_EQ(panel->get_speed_maximum(), 60);
    EXPECT_EQ(panel->component(CINE_TOOL_SPEED)->get_position(), 60);
    // 12 is outside the sharpen levels 1 to 9, so the text falls to "NO". Level 4 is the first of
    // the second group of three and reads "5L".
    panel->set_sharpen_level(12);
    panel->component(CINE_TOOL_SHARPEN)->get_value_text(text);
    EXPECT_STREQ(text.c_str(), "NO");
    panel->set_sharpen_level(4);
    panel->component(CINE_TOOL_SHARPEN)->get_value_text(text);
    EXPECT_STREQ(text.c_str(), "5L");
    // Without the tool bar there is no list to give.
    button_details_list out;
    EXPECT_EQ(panel->get_tools_list(&out), -1);
    EXPECT_TRUE(out.is_empty());
}

// A horizontal panel sits centred on the bottom edge of its monitor, a vertical one centred on the
// right edge. On the second monitor a horizontal panel's left is 1280 + (1024 - pw) / 2 and its
// bottom is 768.
TEST_F(CinePanelTest, APanelIsPlacedOnEitherMonitor) {
    for (uint32_t layout : {uint32_t(CINE_PANEL_HORIZONTAL), uint32_t(CINE_PANEL_VERTICAL)}) {
        for (int monitor : {0, 1}) {
            SCOPED_TRACE(std::to_string(layout) + " on " + std::to_string(monitor));
            auto panel = make(layout, settings_.get());
            // embed_screen picks the monitor and is read by place_on_screen, so it has to be set
            // first.
            panel->embed_screen = monitor;
            panel->place_on_screen();
            RECT w{};
            panel->GetWindowRect(&w);
            const int left = monitor ? 1280 : 0, mw = monitor ? 1024 : 1280, mh = monitor ? 768 : 1024;
            const int pw = w.right - w.left, ph = w.bottom - w.top;
            if (layout == CINE_PANEL_HORIZONTAL) {
                EXPECT_EQ(w.left, left + (mw - pw) / 2);
                EXPECT_EQ(w.bottom, mh);
            } else {
                EXPECT_EQ(w.right, left + mw);
                EXPECT_EQ(w.top, (mh - ph) / 2);
            }
            EXPECT_EQ(panel->hidden, 0);
        }
    }
}

TEST_F(CinePanelTest, TheFrameRowStretchesToTheLongestRowAndItsRowMatesMove) {
    auto panel = make(CINE_PANEL_HORIZONTAL | CINE_PANEL_INVERT | CINE_PANEL_SHARPEN | CINE_PANEL_SERIES | CINE_PANEL_ZOOM,
                      settings_.get());
    const int size = panel->get_button_size();
    const int width = panel->get_panel_width();
    // Row 1 holds three sliders; row 0 Play, Frame and Invert ends with it.
    EXPECT_EQ(width, 3 * (4 * size + size - 1 + 10));
    CMultibutton* invert = panel->button(CINE_TOOL_INVERT);
    ASSERT_TRUE(invert);
    RECT i = child_rect(*panel, invert);
    EXPECT_EQ(i.top, 0);
    // Row 0 is shorter by itself. The Frame control takes up the slack and pushes Invert along
    // until its right edge meets 627, while the gap of 10 between the Frame edit and Invert is
    // kept.
    EXPECT_EQ(i.right, width);
    RECT edit = child_rect(*panel, panel->component(CINE_TOOL_FRAME)->get_value_edit());
    EXPECT_EQ(edit.right + 10, i.left);
    EXPECT_EQ(panel->get_panel_height(), 2 * size + non_client(*panel));
}

// The counts show who holds an element. This panel never gets a window, so the references are
// those of the test, the given list and the panel's own list.
TEST_F(CinePanelTest, TheToolsListHoldsItsOwnReferences) {
    std::unique_ptr<cine_panel_dialog_class_nt> panel(new cine_panel_dialog_class_nt(nullptr));
    norva_ref_ptr<button_details> a(new button_details), b(new button_details);
    {
        button_details_list given;
        given.append(a.get());
        given.append(b.get());
        panel->set_tools_list(&given);
        // One reference from the test's pointer, one from the given list and one from the panel's
        // copy make 3. When the given list goes out of scope the count falls to 2, and the panel's
        // entries stay valid.
        EXPECT_EQ(a->ref_count(), 3);
    }
    EXPECT_EQ(a->ref_count(), 2);
    EXPECT_EQ(b->ref_count(), 2);
    // A second list replaces the first, releasing its elements.
    button_details_list other;
    other.append(b.get());
    panel->set_tools_list(&other);
    EXPECT_EQ(a->ref_count(), 1);
    // The second list holds b alone: the test, that list and the panel make 3. For a just the
    // test's pointer is left.
    EXPECT_EQ(b->ref_count(), 3);
    panel.reset();
    EXPECT_EQ(b->ref_count(), 2);
}

TEST_F(CinePanelTest, TheToolBarHoldsTheToolsListAndIsTheProgramsCineToolBar) {
    std::vector<HBITMAP> faces;
    norva_ref_ptr<button_details_list> descriptions(global_button_details());
    // The descriptions live in a program-wide list that may not exist yet. The chained assignment
    // creates it and keeps a second reference here.
    if (!descriptions) descriptions = global_button_details() = new button_details_list;
    for (int32_t id : {2002, 2004}) main_window_test::describe_button(*descriptions, id, faces);
    button_details_list tools;
    for (int32_t id : {2002, 2004}) {
        norva_ref_ptr<button_details> d(new button_details);
        d->button_id = id;
        tools.append(d.get());
    }
    // The same panel without a tool bar gives the width to compare with, and later shows that
    // asking it for its tools fails.
    std::unique_ptr<cine_panel_dialog_class_nt> plain = make(CINE_PANEL_HORIZONTAL, settings_.get());
    std::unique_ptr<cine_panel_dialog_class_nt> panel(new cine_panel_dialog_class_nt(nullptr));
    panel->panel_flags = CINE_PANEL_HORIZONTAL | CINE_PANEL_TOOL_BAR;
    panel->set_internals(settings_.get());
    // The tools list goes in before Create so that the tool bar is filled when the window is
    // built.
    panel->set_tools_list(&tools);
    ASSERT_TRUE(panel->Create(CINE_PANEL_TEMPLATE, nullptr));
    const int size = panel->get_button_size();
    // The tool bar adds 6 * 40 + 70 = 310 to the width, and its cells are 10 larger than the
    // panel's buttons, here 50.
    EXPECT_EQ(panel->get_panel_width(), plain->get_panel_width() + 6 * size + 70);
    ASSERT_NE(panel->get_tool_bar(), nullptr);
    EXPECT_EQ(current_cine_toolbar(), panel->get_tool_bar());
    EXPECT_EQ(panel->get_tool_bar()->cell_size, size + 10);
    EXPECT_EQ(panel->get_tool_bar()->allowed_groups, 0x1BFF);
    button_details_list out;
    ASSERT_EQ(panel->get_tools_list(&out), 0);
    std::vector<int32_t> ids;
    // The list is linked in a ring through a sentinel that holds no element, so the walk ends when
    // it comes back to the sentinel.
    for (norva_listable_class* n = out.first(); n && n != out.sentinel(); n = n->next())
        ids.push_back(norva_ref_list_element<button_details>(n)->button_id);
    EXPECT_EQ(ids, (std::vector<int32_t>{2002, 2004}));
    button_details_list untouched;
    EXPECT_EQ(plain->get_tools_list(&untouched), -1);
    EXPECT_EQ(untouched.count(), 0);
    panel->DestroyWindow();
    EXPECT_EQ(current_cine_toolbar(), nullptr) << "the program's cine tool bar goes with the panel";
    // Each list gives up its element references here. The description list outlives the test, so
    // it is emptied to keep these two entries from reaching a later test. The bitmaps gathered in
    // faces are deleted last.
    norva_ref_list_clear<button_details>(out);
    norva_ref_list_clear<button_details>(tools);
    norva_ref_list_clear<button_details>(*descriptions);
    for (HBITMAP b : faces) DeleteObject(b);
}
