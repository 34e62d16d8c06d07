// The cine panel's input on the test kit's display with a controller that
// records what the panel asks of it: held buttons, frame steps with the
// Ctrl keys, typed values and slider ends, the series buttons, customize
// mode and where the panel docks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "port/testkit/display.h"
#include "shell/seam/display_station.h"
#include "tests/support/log_capture.h"
#include "tools/cine/cine_controller.h"
#include "tools/cine/cine_panel_dialog.h"
#include "tools/cine/multislide.h"

using namespace port::win;
using namespace std::chrono_literals;

namespace {

// Each override notes its name and argument as one string, in call order, and answers 0. It
// changes nothing in the panel, so any movement of a slider or text seen in these tests is the
// panel's own doing.
struct recording_controller : cine_controller_dialog_class_nt {
    std::vector<std::string> calls;
    void note(const std::string& s) { calls.push_back(s); }
    // Four significant digits hide the rounding of a float: 0.99f prints as "0.99". Numbers from
    // 10000 up would turn to exponent form ("1e+04"), so the expected values stay below that.
    static std::string num(double v) {
        char t[32];
        std::snprintf(t, sizeof t, "%.4g", v);
        return t;
    }
    // The comma operator runs note first and then yields the 0 that is returned.
    int play() override { return note("play"), 0; }
    int stop() override { return note("stop"), 0; }
    int set_rock(int32_t f) override { return note("rock " + num(f)), 0; }
    int set_direction(int32_t d) override { return note("direction " + num(d)), 0; }
    int set_all_series(int32_t s) override { return note("all_series " + num(s)), 0; }
    int invert() override { return note("invert"), 0; }
    int change_pan_x(int32_t d) override { return note("pan_x " + num(d)), 0; }
    int change_pan_y(int32_t d) override { return note("pan_y " + num(d)), 0; }
    int set_position(int32_t n) override { return note("position " + num(n)), 0; }
    int set_low_trim(int32_t n) override { return note("low " + num(n)), 0; }
    int set_high_trim(int32_t n) override { return note("high " + num(n)), 0; }
    int set_frame_rate(float r) override { return note("rate " + num(r)), 0; }
    int enhance(int32_t l) override { return note("enhance " + num(l)), 0; }
    int brightness(float v) override { return note("brightness " + num(v)), 0; }
    int contrast(float v) override { return note("contrast " + num(v)), 0; }
    int magnify(float v) override { return note("magnify " + num(v)), 0; }
    int switch_to_individual_series(int32_t n) override { return note("individual " + num(n)), 0; }
    int remove_ind_cine_off_screen(int32_t n) override { return note("off_screen " + num(n)), 0; }
    int set_cine_operating_mode(int32_t m) override { return note("operating " + num(m)), 0; }
    // Swapping hands over the calls and leaves the record empty, so each expectation covers just
    // what happened since the last take. A test that skips a take would find old calls in the next
    // one.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};

// The docking rule without an image area: the location is chosen before
// the base refuses.
struct dock_panel : cine_panel_dialog_class_nt {
    using cine_panel_dialog_class_nt::cine_panel_dialog_class_nt;
    int multiple = 0;
    int embed_screen_is_multiple_study() override { return multiple; }
};

port::test::display_options one_monitor() {
    port::test::display_options o;
    o.monitors = {{0, 0, 1280, 1024}};
    o.virtual_clock = true;
    o.stall_after = std::chrono::milliseconds(200);
    return o;
}

using calls = std::vector<std::string>;

class CinePanelInputTest : public ::testing::Test {
protected:
    CinePanelInputTest() : display_(one_monitor()) {}
    void SetUp() override {
        ASSERT_EQ(get_display_station().set_screens({{0, 0, 1280, 1024}}), 0);
        settings_ = new display_internals_loader_class(std::string("/nonexistent/settings.xml"));
        ASSERT_EQ(settings_->read_from_text("<settings><entry name=\"CINE_PANEL_BUTTON_SIZE_1280\" value=\"40\"/>"
                                            "</settings>"),
                  0);
    }
    // P lets a test build a derived panel such as dock_panel through the same steps. The panel
    // gets a pointer to the fixture's controller, which outlives it because panels are locals of
    // the test body. It is shown so that it can take pointer and key input.
    template <class P = cine_panel_dialog_class_nt>
    std::unique_ptr<P> make(uint32_t flags) {
        std::unique_ptr<P> panel(new P(&controller_));
        panel->panel_flags = flags;
        panel->set_internals(settings_.get());
        EXPECT_TRUE(panel->Create(CINE_PANEL_TEMPLATE, nullptr));
        panel->ShowWindow(SW_SHOWNOACTIVATE);
        return panel;
    }
    // Screen coordinates, as the input calls expect. The value goes stale if the panel moves
    // afterwards.
    POINT centre(port::afx::CWnd* w) {
        RECT r{};
        w->GetWindowRect(&r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Sets the text and commits it directly, without keys or focus; the Enter test covers the
    // keyboard path. The edit's id is the tool's id plus CINE_EDIT_ID_OFFSET. A failed ASSERT here
    // leaves this helper but not the calling test, which then goes on to its own checks.
    void type_into(cine_panel_dialog_class_nt& panel, int tool, const char* text) {
        cine_panel_component_class* c = panel.component(tool);
        ASSERT_TRUE(c && c->get_value_edit());
        c->set_value_text(text);
        panel.commit_edit(tool + CINE_EDIT_ID_OFFSET);
    }
    std::string edit_text(cine_panel_dialog_class_nt& panel, int tool) {
        norva_string_class t;
        panel.component(tool)->get_value_text(t);
        return t.c_str();
    }

    port::test::display display_;
    norva_ref_ptr<display_internals_loader_class> settings_;
    recording_controller controller_;
};

}  // namespace

TEST_F(CinePanelInputTest, HeldShiftPansEveryHundredMillisecondsAndTheReleaseAddsNone) {
    auto panel = make(CINE_PANEL_VERTICAL | CINE_PANEL_PANNING);
    CMultibutton* up = panel->button(CINE_TOOL_SHIFT_UP);
    ASSERT_TRUE(up);
    const POINT p = centre(up);
    // Held for 350 ms, the button repeats at 100, 200 and 300 ms, which makes three pans. The
    // press itself adds none, or there would be four.
    display_.input().move(p.x, p.y).press(port::test::button::left).wait(350ms);
    EXPECT_EQ(controller_.take(), (calls{"pan_y -10", "pan_y -10", "pan_y -10"}));
    display_.input().release(port::test::button::left).wait(300ms);
    EXPECT_TRUE(controller_.take().empty()) << "a release after a repeat pans no more";
    // Released before the first 100 ms have passed, the button has not repeated yet, so the click
    // itself must pan once. The pointer still rests on the button from the move above. The wait
    // shows that no repeat goes on after the release.
    display_.input().click(port::test::button::left).wait(300ms);
    EXPECT_EQ(controller_.take(), (calls{"pan_y -10"})) << "a quick click pans once";
    CMultibutton* right = panel->button(CINE_TOOL_SHIFT_RIGHT);
    ASSERT_TRUE(right);
    const POINT q = centre(right);
    display_.input().move(q.x, q.y).click(port::test::button::left).wait(300ms);
    EXPECT_EQ(controller_.take(), (calls{"pan_x 10"}));
    panel->DestroyWindow();
}

// The right Ctrl key moves the high trim, the left one the low trim, and no key moves the
// position. The rule kept throughout is minimum <= low <= position <= high <= maximum. A step that
// would break it changes nothing and is not reported to the controller.
TEST_F(CinePanelInputTest, FrameStepsMoveThePositionOrWithCtrlTheTrims) {
    auto panel = make(CINE_PANEL_HORIZONTAL | CINE_PANEL_TRIMS);
    cine_panel_component_class* frame = panel->component(CINE_TOOL_FRAME);
    ASSERT_TRUE(frame && frame->get_kind() == CINE_COMPONENT_MULTISLIDE);
    auto* slide = static_cast<CMultislide*>(frame->get_slider());
    panel->set_frame_minimum(1);
    panel->set_frame_maximum(40);
    // Three values before the step, the calls expected from it, and the same three values after
    // it.
    struct step {
        UINT ctrl;  // 0: none
        bool forward;
        int low, position, high;
        calls expected;
        int low_after, position_after, high_after;
    };
    const step steps[] = {
        {0, true, 1, 20, 20, {}, 1, 20, 20},                   // at the high trim: nothing
        {0, true, 1, 10, 20, {"position 11"}, 1, 11, 20},
        {0, false, 10, 10, 20, {}, 10, 10, 20},                // at the low trim: nothing
        {VK_RCONTROL, true, 1, 20, 39, {"high 40"}, 1, 20, 40},
        {VK_RCONTROL, true, 1, 20, 40, {}, 1, 20, 40},         // the Frame maximum
        {VK_RCONTROL, false, 1, 20, 21, {"high 20"}, 1, 20, 20},
        {VK_RCONTROL, false, 1, 20, 20, {}, 1, 20, 20},        // not below the position
        {VK_LCONTROL, true, 18, 20, 30, {"low 19"}, 19, 20, 30},
        {VK_LCONTROL, true, 20, 20, 30, {}, 20, 20, 30},       // meets the position
        {VK_LCONTROL, false, 2, 20, 30, {"low 1"}, 1, 20, 30},
        {VK_LCONTROL, false, 1, 20, 30, {}, 1, 20, 30},        // the Frame minimum
    };
    // The range's own handling done before the trims are set.
    display_.input().wait(50ms);
    for (const step& s : steps) {
        // The high trim is opened to 40 first, so the row's low trim has room whatever the
        // previous row left behind: one row ends with high 20 and a later one starts at low 20.
        // The position comes last, when both trims around it are in place.
        slide->set_high_trim(40);
        slide->set_low_trim(s.low);
        slide->set_high_trim(s.high);
        slide->set_position(s.position);
        // The key is held down during the step and released after it, since the panel tells the
        // three kinds of step apart by the key state at that moment.
        if (s.ctrl) display_.input().key_down(s.ctrl);
        s.forward ? panel->next_frame_step() : panel->previous_frame_step();
        if (s.ctrl) display_.input().key_up(s.ctrl);
        const std::string what = std::string(s.forward ? "next" : "previous") + " with " + std::to_string(s.ctrl) +
                                 " from " + std::to_string(s.low) + "/" + std::to_string(s.position) + "/" +
                                 std::to_string(s.high);
        EXPECT_EQ(controller_.take(), s.expected) << what;
        // The controller just records, so the slide's values are checked too: the panel must move
        // its own control as well as report the step.
        EXPECT_EQ(slide->get_low_trim(), s.low_after) << what;
        EXPECT_EQ(slide->get_position(), s.position_after) << what;
        EXPECT_EQ(slide->get_high_trim(), s.high_after) << what;
    }
    panel->DestroyWindow();
}

TEST_F(CinePanelInputTest, TypedValuesAreHeldToTheirLimits) {
    auto panel = make(CINE_PANEL_HORIZONTAL | CINE_PANEL_BRIGHTNESS_CONTRAST | CINE_PANEL_ZOOM | CINE_PANEL_SPEED);
    // The limits come first because a typed value is held to whatever limits the panel has when
    // the edit is committed.
    panel->set_frame_minimum(1);
    panel->set_frame_maximum(120);
    panel->set_brightness_minimum(0);
    panel->set_brightness_maximum(1);
    panel->set_contrast_minimum(0);
    panel->set_contrast_maximum(1);
    panel->set_zoom_minimum(0.5f);
    panel->set_zoom_maximum(3);
    panel->set_speed_minimum(1);
    panel->set_speed_maximum(60);
    struct typed {
        int tool;
        const char* text;
        calls expected;
        const char* shown;
    };
    // Frame text is cut to a whole number and then held to 1..120: "57.9" gives 57, "250" gives
    // 120, and "abc" has no number and ends at 1. Brightness and contrast are typed as shown but
    // sent inverted: 5 is held to 1 and sent as 1 - 1 = 0, and 0.25 is sent as 0.75. Zoom is sent
    // as it is. Speed 0 or an empty text sends nothing.
    const typed cases[] = {
        {CINE_TOOL_FRAME, "250", {"position 120"}, "120"},
        {CINE_TOOL_FRAME, "0", {"position 1"}, "1"},
        {CINE_TOOL_FRAME, "-99999999999", {"position 1"}, "1"},
        {CINE_TOOL_FRAME, "abc", {"position 1"}, "1"},
        {CINE_TOOL_FRAME, "57.9", {"position 57"}, "57"},
        {CINE_TOOL_BRIGHTNESS, "5", {"brightness 0"}, "1"},
        {CINE_TOOL_BRIGHTNESS, "0.25", {"brightness 0.75"}, "0.25"},
        {CINE_TOOL_CONTRAST, "-3", {"contrast 1"}, "0"},
        {CINE_TOOL_ZOOM, "9", {"magnify 3"}, "3"},
        {CINE_TOOL_ZOOM, "0.1", {"magnify 0.5"}, "0.5"},
        {CINE_TOOL_SPEED, "12.5", {"rate 12.5"}, "12.5"},
        {CINE_TOOL_SPEED, "500", {"rate 60"}, "500"},  // the edit itself is not corrected
        {CINE_TOOL_SPEED, "0", {}, "0"},
        {CINE_TOOL_SPEED, "", {}, ""},
    };
    for (const typed& c : cases) {
        type_into(*panel, c.tool, c.text);
        EXPECT_EQ(controller_.take(), c.expected) << c.tool << " typed " << c.text;
        EXPECT_EQ(edit_text(*panel, c.tool), c.shown) << c.tool << " typed " << c.text;
    }
    // This rests on the order of the table: "57.9" is its last Frame row, and the rows for other
    // tools must not move the Frame slider.
    EXPECT_EQ(panel->get_frame_position(), 57) << "the slider follows the last typed frame";
    panel->DestroyWindow();
}

TEST_F(CinePanelInputTest, EnterInTheFrameEditShowsTheLastFrame) {
    auto panel = make(CINE_PANEL_HORIZONTAL);
    panel->set_frame_minimum(1);
    panel->set_frame_maximum(120);
    port::afx::CEdit* edit = panel->component(CINE_TOOL_FRAME)->get_value_edit();
    ASSERT_TRUE(edit);
    const POINT p = centre(edit);
    // The click gives the edit the focus, and selecting its whole text makes the typed digits
    // replace the old value instead of joining it.
    display_.input().move(p.x, p.y).click(port::test::button::left);
    edit->SetSel(0, -1);
    display_.input().text("250").key(VK_RETURN);
    // Exactly one call: 250 is held to the maximum of 120 before it is sent, and Enter must not
    // commit the value twice.
    EXPECT_EQ(controller_.take(), (calls{"position 120"}));
    EXPECT_EQ(edit_text(*panel, CINE_TOOL_FRAME), "120");
    EXPECT_EQ(panel->get_frame_position(), 120);
    panel->DestroyWindow();
}

// The keys drive brightness and contrast to 0.99 or 0.01, not to 1 or 0. End on brightness shows
// "0.99" and sends 1 - 0.99 = 0.01. Zoom has no such margin and reaches its maximum of 3.
TEST_F(CinePanelInputTest, SliderEndsStayInsideForBrightnessAndContrast) {
    auto panel = make(CINE_PANEL_HORIZONTAL | CINE_PANEL_BRIGHTNESS_CONTRAST | CINE_PANEL_ZOOM);
    panel->set_brightness_minimum(0);
    panel->set_brightness_maximum(1);
    panel->set_contrast_minimum(0);
    panel->set_contrast_maximum(1);
    panel->set_zoom_minimum(0.5f);
    panel->set_zoom_maximum(3);
    struct end {
        int tool;
        UINT key;
        calls expected;
        const char* shown;
    };
    const end ends[] = {
        {CINE_TOOL_BRIGHTNESS, VK_END, {"brightness 0.01"}, "0.99"},
        {CINE_TOOL_BRIGHTNESS, VK_HOME, {"brightness 0.99"}, "0.01"},
        {CINE_TOOL_CONTRAST, VK_END, {"contrast 0.01"}, "0.99"},
        {CINE_TOOL_ZOOM, VK_END, {"magnify 3"}, "3"},
    };
    for (const end& e : ends) {
        port::afx::CSliderCtrl* slider = panel->component(e.tool)->get_slider();
        ASSERT_TRUE(slider);
        // Key input goes to the window with the focus, so the slider needs it before End or Home
        // is sent.
        slider->SetFocus();
        display_.input().key(e.key);
        calls got = controller_.take();
        ASSERT_FALSE(got.empty()) << e.tool;
        // The key's action and its end both report the same end.
        EXPECT_EQ(got.front(), e.expected.front()) << e.tool;
        EXPECT_EQ(edit_text(*panel, e.tool), e.shown) << e.tool;
    }
    panel->DestroyWindow();
}

TEST_F(CinePanelInputTest, SeriesButtonsStopAtAllAndAtTheLastSeries) {
    auto panel = make(CINE_PANEL_VERTICAL | CINE_PANEL_SERIES);
    panel->set_series_minimum(0);
    panel->set_series_maximum(2);
    // Series 0 stands for all series. Stepping back from it stays at 0 and reports it again. No
    // single series was on view, so there is nothing to take off the screen.
    panel->individual_series = 0;
    panel->OnPreviousSeriesButtonClicked();
    EXPECT_EQ(controller_.take(), (calls{"individual 0"}));
    norva_string_class all;
    panel->component(CINE_TOOL_SERIES)->get_text(all, 0);
    EXPECT_EQ(edit_text(*panel, CINE_TOOL_SERIES), all.c_str());
    panel->OnNextSeriesButtonClicked();
    panel->OnNextSeriesButtonClicked();
    // From 0 to 1 no single series has to leave, so there is one call. From 1 to 2 the old series
    // is removed first and the new one is then shown.
    EXPECT_EQ(controller_.take(), (calls{"individual 1", "off_screen 1", "individual 2"}));
    panel->OnNextSeriesButtonClicked();
    // At the maximum of 2 the step still runs, but with the same number: series 2 is removed and
    // shown again.
    EXPECT_EQ(controller_.take(), (calls{"off_screen 2", "individual 2"})) << "the last series stays";
    EXPECT_EQ(edit_text(*panel, CINE_TOOL_SERIES), "2");
    // 77 is held to the maximum of 2, so the typed value takes the same path as a step at the last
    // series.
    type_into(*panel, CINE_TOOL_SERIES, "77");
    EXPECT_EQ(controller_.take(), (calls{"off_screen 2", "individual 2"}));
    panel->DestroyWindow();
}

TEST_F(CinePanelInputTest, ButtonTableAndCustomizeModeOnlyLogs) {
    auto panel = make(CINE_PANEL_HORIZONTAL | CINE_PANEL_LOOP | CINE_PANEL_PIN | CINE_PANEL_DIRECTION |
                      CINE_PANEL_INVERT | CINE_PANEL_INDIVIDUAL);
    struct click {
        int tool, state;
        calls expected;
    };
    // The state is the one the button has after the click. Loop is passed on inverted: state 1
    // sends rock 0 and state 0 sends rock 1. Id 2006 is not one of the panel's named tools, yet it
    // leads to the same invert call.
    const click clicks[] = {
        {CINE_TOOL_PLAY, 1, {"play"}},           {CINE_TOOL_PLAY, 0, {"stop"}},
        {CINE_TOOL_LOOP, 1, {"rock 0"}},         {CINE_TOOL_LOOP, 0, {"rock 1"}},
        {CINE_TOOL_DIRECTION, 1, {"direction 1"}}, {CINE_TOOL_ALL_SERIES, 0, {"all_series 0"}},
        {CINE_TOOL_INVERT, 0, {"invert"}},       {CINE_TOOL_INDIVIDUAL, 1, {"operating 1"}},
        {2006, 1, {"invert"}},
    };
    for (const click& c : clicks) {
        panel->OnMultibuttonClick(c.tool, c.state);
        EXPECT_EQ(controller_.take(), c.expected) << c.tool << " state " << c.state;
    }
    // The pin button works the other way round too: state 1 means unpinned and state 0 pinned.
    panel->OnMultibuttonClick(CINE_TOOL_PIN, 1);
    EXPECT_EQ(panel->pinned, 0);
    panel->OnMultibuttonClick(CINE_TOOL_PIN, 0);
    EXPECT_EQ(panel->pinned, 1);

    // From here on each of the entry points below must do nothing but log. The clicks, the slider,
    // the series step and the typed frame are all of kinds that reach the controller outside this
    // mode, so one empty record at the end covers them together.
    panel->set_customize_mode(1);
    rq_log_capture log;
    panel->OnMultibuttonClick(CINE_TOOL_PLAY, 1);
    panel->OnMultibuttonDown(CINE_TOOL_SHIFT_UP, 0);
    panel->on_slider(CINE_TOOL_FRAME, 5, 0);
    panel->OnMultislideChangePosition(5);
    panel->OnNextSeriesButtonClicked();
    type_into(*panel, CINE_TOOL_FRAME, "3");
    panel->embed_window_now();
    EXPECT_TRUE(controller_.take().empty());
    // The docking call must stop as well, before it marks the panel as embedded.
    EXPECT_EQ(panel->is_embedded(), 0);
    EXPECT_TRUE(log.contains("cine_panel_dialog_class_nt::OnMultibuttonClick : CINE panel is in customize mode, "
                             "input ignored"));
    EXPECT_TRUE(log.contains("cine_panel_dialog_class_nt::embed_window_now : CINE panel is in customize mode"));
    panel->DestroyWindow();
}

TEST_F(CinePanelInputTest, DockedAtTheBottomOnAHighResolutionStationAndNeverOnAMultipleStudyFormat) {
    struct dock {
        uint32_t layout;
        const char* monitor;
        int multiple;
        int location;  // EMBED_TOP: left as it was
    };
    // A horizontal panel goes to the bottom. A vertical one goes to the right on the "standard"
    // type but to the bottom on "portrait_2". With a multiple-study format no place is chosen at
    // all.
    const dock docks[] = {
        {CINE_PANEL_VERTICAL, "portrait_2", 0, EMBED_BOTTOM},
        {CINE_PANEL_VERTICAL, "standard", 0, EMBED_RIGHT},
        {CINE_PANEL_HORIZONTAL, "standard", 0, EMBED_BOTTOM},
        {CINE_PANEL_HORIZONTAL, "standard", 1, EMBED_TOP},
    };
    for (const dock& d : docks) {
        // The monitor type belongs to the shared display station, so it is set before the panel is
        // made, and put back to "standard" after the loop for the tests that follow.
        get_display_station().config().set_monitor_type(d.monitor);
        auto panel = make<dock_panel>(d.layout);
        panel->multiple = d.multiple;
        // No row expects docking to choose EMBED_TOP, so finding it afterwards means the location
        // was not touched.
        panel->embed_location = EMBED_TOP;
        // State 1 unpins the panel. A pinned value of 1 after the next call can then come just
        // from docking, and the multiple-study row, which stops early, keeps 0.
        panel->OnMultibuttonClick(CINE_TOOL_PIN, 1);
        panel->embed_window_now();
        EXPECT_EQ(panel->embed_location, d.location) << d.monitor << " " << d.layout;
        EXPECT_EQ(panel->pinned, d.multiple ? 0 : 1) << "pinned while docked";
        panel->DestroyWindow();
    }
    get_display_station().config().set_monitor_type("standard");
}

TEST_F(CinePanelInputTest, UnpinnedThePanelHidesWhenThePointerLeavesAndComesBackWithIt) {
    auto panel = make(CINE_PANEL_VERTICAL | CINE_PANEL_PIN);
    CMultibutton* pin = panel->button(CINE_TOOL_PIN);
    ASSERT_TRUE(pin);
    const POINT p = centre(pin);
    display_.input().move(p.x, p.y).click(port::test::button::left);
    ASSERT_EQ(panel->pinned, 0);
    // Taken from the virtual clock before the pointer moves, so the hiding time counts from the
    // moment of leaving and does not depend on the speed of the machine.
    const uint64_t left_at = display_.clock()->monotonic_ms();
    display_.input().move(5, 5);
    // run_until gives up after 2000 ms, so a panel that never hides fails here. The next check is
    // the stricter one: the hiding must come within CINE_PANEL_HIDE_MS.
    EXPECT_TRUE(display_.run_until([&] { return !panel->IsWindowVisible(); }, 2000ms));
    EXPECT_LE(display_.clock()->monotonic_ms(), left_at + CINE_PANEL_HIDE_MS);
    EXPECT_EQ(panel->hidden, 1);
    // The pointer returns to the pin button's old place. The panel is hidden at that moment, so it
    // has to notice the pointer over its area without a window there to receive the move.
    display_.input().move(p.x, p.y);
    EXPECT_TRUE(display_.run_until([&] { return panel->IsWindowVisible() != 0; }, 2000ms));
    EXPECT_EQ(panel->hidden, 0);
    // Pinned again it stays where the pointer leaves it.
    display_.input().click(port::test::button::left).move(5, 5).wait(1000ms);
    // The pointer was still on the pin button, so the click pinned the panel again. It then stayed
    // visible for 1000 ms with the pointer away.
    EXPECT_EQ(panel->pinned, 1);
    EXPECT_TRUE(panel->IsWindowVisible());
    panel->DestroyWindow();
}

// While docked the panel counts as pinned whatever its button shows, so undocking has to take the
// state from the button: state 1 gives pinned 0 and state 0 gives pinned 1. Place 7 matches no
// known side, so the call ends early and both fields keep their 1.
TEST_F(CinePanelInputTest, UndockingTakesThePinStateFromThePinButtonAndKeepsAnUnknownPlace) {
    struct undock {
        int location, pin_state;
        int embedded_after, pinned_after;
    };
    const undock undocks[] = {
        {EMBED_BOTTOM, 1, 0, 0},
        {EMBED_RIGHT, 0, 0, 1},
        {7, 1, 1, 1},  // an unknown place: nothing resized, still docked
    };
    for (const undock& u : undocks) {
        auto panel = make(CINE_PANEL_VERTICAL | CINE_PANEL_PIN);
        CMultibutton* pin = panel->button(CINE_TOOL_PIN);
        ASSERT_TRUE(pin);
        pin->set_current_state(u.pin_state);
        // The docked state is written straight into the fields, because the fixture has no image
        // area to dock to.
        panel->embedded = 1;
        panel->pinned = 1;
        panel->embed_location = u.location;
        rq_log_capture log;
        panel->unembed_window_now();
        EXPECT_EQ(panel->is_embedded(), u.embedded_after) << u.location;
        EXPECT_EQ(panel->pinned, u.pinned_after) << u.location;
        // The capture is made anew for each row, so the message has to come from this row's call,
        // and the known places must not log it.
        EXPECT_EQ(log.contains("embed location '7' unexpected.  Not resizing image area"), u.location == 7);
        // The row with the unknown place is still marked as docked. Clearing the mark lets each
        // panel be destroyed as a floating one.
        panel->embedded = 0;
        panel->DestroyWindow();
    }
}
