// The cine panel's components: their value texts, and each operation on
// each kind of control, real controls on the test kit's display.
#include <gtest/gtest.h>

#include "port/controls/bar_controls.h"
#include "port/testkit/display.h"
#include "shell/seam/string_table.h"
#include "tests/support/log_capture.h"
#include "tools/cine/cine_panel_component.h"
#include "tools/cine/multislide.h"

using namespace port::win;

namespace {

port::test::display_options one_screen() {
    port::test::display_options o;
    o.monitors = {{0, 0, 1280, 1024}};
    o.virtual_clock = true;
    return o;
}

std::string text_of(cine_panel_component_class& c, int value) {
    norva_string_class out;
    c.get_text(out, value);
    return out.c_str();
}

}  // namespace

// Sharpen levels 1 to 9 read as a number and a letter. The rows fit groups of three: level 5 is
// (5-1)/3 = 1, the second number, and (5-1)%3 = 1, the second letter, so "5M". Levels outside that
// range, such as 0, 10 and -1, read "NO". Zoom values are hundredths with trailing zeros dropped,
// so 150 gives "1.5" and 100 gives "1".
TEST(CinePanelComponentText, EachClassWritesItsValue) {
    cine_panel_component_class series(CINE_COMPONENT_SPIN);
    cine_panel_enhance_component_class sharpen(CINE_COMPONENT_TRACKBAR);
    cine_panel_scaled_component_class zoom(CINE_COMPONENT_TRACKBAR);
    struct row {
        cine_panel_component_class* c;
        int options, value;
        const char* text;
    };
    const row rows[] = {
        {&series, 0, 0, "0"},
        {&series, 0, -12, "-12"},
        {&series, CINE_OPTION_ZERO_IS_ALL, 3, "3"},
        {&sharpen, 0, 1, "3L"},
        {&sharpen, 0, 5, "5M"},
        {&sharpen, 0, 9, "7H"},
        {&sharpen, 0, 0, "NO"},
        {&sharpen, 0, 10, "NO"},
        {&sharpen, 0, -1, "NO"},
        {&zoom, 0, 150, "1.5"},
        {&zoom, 0, 100, "1"},
        {&zoom, 0, -25, "-0.25"},
        {&zoom, 0, 7, "0.07"},
    };
    for (const row& c : rows) {
        // The rows share three components and options stay on a component between rows, so each
        // row sets its own, even 0. Otherwise a row's result would depend on the rows before it.
        c.c->set_options(c.options);
        EXPECT_EQ(text_of(*c.c, c.value), c.text) << c.value;
    }
}

// Whether the string table can supply the "all" text depends on the run, so the test first asks
// the table itself and then holds get_text to the matching outcome: the loaded text, or "*All"
// together with a log line.
TEST(CinePanelComponentText, ZeroIsAllOnlyWithItsOptionAndFallsBackWhenTheTextIsMissing) {
    cine_panel_component_class series(CINE_COMPONENT_SPIN);
    series.set_options(CINE_OPTION_ZERO_IS_ALL);
    norva_string_class loaded;
    // The capture has to exist before text_of runs, because the missing string is logged during
    // that call.
    rq_log_capture log;
    const bool has_text = get_string_table().load_string(CINE_ALL_STRING, loaded) == 0;
    const std::string all = text_of(series, 0);
    if (has_text) {
        EXPECT_EQ(all, loaded.c_str());
    } else {
        EXPECT_EQ(all, "*All");
        EXPECT_TRUE(log.contains("cine_panel_component_class::get_text: unable to load Language resource string"));
    }
    // set_options replaces the earlier options instead of adding to them: with another option set,
    // zero is plain "0" again.
    series.set_options(CINE_OPTION_SELECTION);
    EXPECT_EQ(text_of(series, 0), "0");
}

class CinePanelComponentTest : public ::testing::Test {
protected:
    CinePanelComponentTest() : display_(one_screen()) {}
    void SetUp() override {
        ASSERT_TRUE(parent_.CreateEx(0, nullptr, "panel", WS_POPUP | WS_VISIBLE, 0, 0, 600, 200, HWND(), HMENU()));
    }
    // Declared ahead of parent_ because members are destroyed in reverse order: the parent window
    // goes while its display still exists.
    port::test::display display_;
    port::afx::CWnd parent_;
};

TEST_F(CinePanelComponentTest, ASpinButtonTakesItsRangeAndPositionInSixteenBits) {
    norva_ref_ptr<cine_panel_component_class> c(new cine_panel_component_class(CINE_COMPONENT_SPIN));
    ASSERT_TRUE(c->get_spin_button());
    ASSERT_TRUE(c->get_value_edit()->Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 60, 20}, &parent_, 1101));
    ASSERT_TRUE(c->get_spin_button()->Create(WS_CHILD | WS_VISIBLE, RECT{60, 0, 76, 20}, &parent_, 1001));
    // The spy is in place before set_range, so it sees the one message that the call sends.
    port::test::message_spy spy(c->get_spin_button()->m_hWnd, {UDM_SETRANGE});
    c->set_range(1, 100);
    ASSERT_EQ(spy.records().size(), 1u);
    // UDM_SETRANGE packs both ends into one parameter, the maximum in the low word and the minimum
    // in the high word: 1 to 100 arrives as 0x00010064.
    EXPECT_EQ(spy.records()[0].l & 0xFFFF, 100);
    EXPECT_EQ((spy.records()[0].l >> 16) & 0xFFFF, 1);
    // -7 lies outside the range under test, so an output that was never written can be told from
    // one that was set.
    int low = -7, high = -7;
    c->get_range(&low, &high);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 100);
    c->set_position(42, 1);
    EXPECT_EQ(c->get_position(), 42);
    norva_string_class text;
    c->get_value_text(text);
    EXPECT_STREQ(text.c_str(), "42");
    // The spin button keeps whole numbers while the edit keeps the text, so 17.75 is position 17
    // and still reads "17.75".
    c->set_position_float(17.75, 1);
    EXPECT_EQ(c->get_position(), 17);
    c->get_value_text(text);
    EXPECT_STREQ(text.c_str(), "17.75");
    // A spin component has no trims: the call answers 0 and leaves the outputs alone, so low still
    // holds the 1 that get_range wrote.
    EXPECT_EQ(c->get_trims(&low, &high), 0);
    EXPECT_EQ(low, 1);
}

TEST_F(CinePanelComponentTest, ATrackBarAndAMultislideAnswerForTheirKind) {
    norva_ref_ptr<cine_panel_component_class> bar(new cine_panel_component_class(CINE_COMPONENT_TRACKBAR));
    EXPECT_FALSE(bar->get_spin_button());
    auto* slider = new port::afx::CSliderCtrl;
    bar->set_slider(slider);
    ASSERT_TRUE(slider->Create(WS_CHILD | WS_VISIBLE | TBS_ENABLESELRANGE, RECT{0, 40, 300, 70}, &parent_, 1002));
    bar->set_range(0, 50);
    bar->set_position(20, 0);
    EXPECT_EQ(bar->get_position(), 20);
    int low = -7, high = -7;
    EXPECT_EQ(bar->get_trims(&low, &high), 0);
    EXPECT_EQ(low, -7);
    EXPECT_EQ(high, -7);
    // A track bar takes a selection, read back here from the slider itself, yet get_trims above
    // answers 0 for this kind. Of the kinds tested here, the multislide is the one that reports
    // its selection as trims.
    bar->set_selection(5, 30);
    int a = 0, b = 0;
    slider->GetSelection(a, b);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 30);
    EXPECT_EQ(bar->get_width(), 300);
    // No edit window: the value text is the slider's position.
    norva_string_class text;
    bar->get_value_text(text);
    EXPECT_STREQ(text.c_str(), "20");

    norva_ref_ptr<cine_panel_component_class> frame(new cine_panel_component_class(CINE_COMPONENT_MULTISLIDE));
    auto* multi = new CMultislide;
    frame->set_slider(multi);
    ASSERT_TRUE(multi->Create(WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS | TBS_ENABLESELRANGE | TBS_TOP,
                              RECT{0, 80, 400, 120}, &parent_, 1003));
    frame->set_range(1, 40);
    frame->get_range(&low, &high);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 40);
    frame->set_position(12, 0);
    EXPECT_EQ(frame->get_position(), 12);
    frame->set_selection(3, 30);
    // For a multislide the selection set above is its pair of trims, so the call answers 1 and
    // fills in 3 and 30.
    EXPECT_EQ(frame->get_trims(&low, &high), 1);
    EXPECT_EQ(low, 3);
    EXPECT_EQ(high, 30);
    frame->show_high_trim_tip();
    EXPECT_EQ(multi->tip().current_text(), "30");
}

// The setters run first and the getters afterwards, so a value kept somewhere without a window
// would show up as a position other than 0. Outputs of get_range and get_trims must keep their -7.
TEST_F(CinePanelComponentTest, AComponentWithoutItsControlAnswersZeroAndDoesNothing) {
    for (int kind : {CINE_COMPONENT_SPIN, CINE_COMPONENT_TRACKBAR, CINE_COMPONENT_MULTISLIDE, CINE_COMPONENT_TOOLBAR}) {
        SCOPED_TRACE(kind);
        norva_ref_ptr<cine_panel_component_class> c(new cine_panel_component_class(kind));
        // A multislide object whose window was never made.
        if (kind == CINE_COMPONENT_MULTISLIDE) c->set_slider(new CMultislide);
        c->set_range(1, 100);
        c->set_position(5, 1);
        c->set_position_float(2.5, 1);
        c->set_selection(1, 2);
        c->show_low_trim_tip();
        c->invalidate();
        c->delete_label_bitmap();
        c->set_value_text("x");
        EXPECT_EQ(c->get_position(), 0);
        EXPECT_EQ(c->get_width(), 0);
        int low = -7, high = -7;
        c->get_range(&low, &high);
        EXPECT_EQ(c->get_trims(&low, &high), 0);
        EXPECT_EQ(low, -7);
        EXPECT_EQ(high, -7);
    }
}
