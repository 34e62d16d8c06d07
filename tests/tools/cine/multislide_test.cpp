// The three-thumb slider: its geometry from any numbers, and the window on
// the test kit's display driven by scripted pointer input.
#include <gtest/gtest.h>

#include <vector>

#include "port/controls/bar_controls.h"
#include "port/testkit/display.h"
#include "tools/cine/multislide.h"

using namespace port::win;
using port::test::button;

namespace {

// The arguments of lay_out are the client area, the channel, the native thumb and the number of
// ticks. The channel runs from 8 to 392, so with a range of 0 to 100 one unit is 3.84 pixels.
multislide_geometry horizontal(int low, int high, int position) {
    multislide_geometry g;
    g.range_low = low;
    g.range_high = high;
    g.stored_position = position;
    g.lay_out(RECT{0, 0, 400, 40}, RECT{8, 10, 392, 14}, RECT{20, 4, 30, 30}, 11);
    return g;
}

// 32-bit pixels allow exact colour comparisons, and the virtual clock lets the timing tests stop a
// few milliseconds either side of a timer.
port::test::display_options one_screen() {
    port::test::display_options o;
    o.monitors = {{0, 0, 1280, 1024}};
    o.format = port::screen_format::bgrx32;
    o.virtual_clock = true;
    return o;
}

}  // namespace

TEST(MultislideGeometry, LayoutPlacesTheThumbsAlongTheTravel) {
    multislide_geometry g = horizontal(0, 100, 50);
    // The channel: a fifth of the height down, half the height high.
    EXPECT_EQ(g.channel.top, 8);
    // Only the channel's extent along the travel is kept from the caller. Across it, 10 to 14
    // gives way to 40 / 5 = 8 and 8 + 40 / 2 = 28.
    EXPECT_EQ(g.channel.bottom, 28);
    EXPECT_EQ(g.native_thumb.top, 1);
    EXPECT_EQ(g.native_thumb.bottom, 29);
    // The number of values, both ends included, divided by the number of ticks: 101 / 11 is 9 in
    // whole numbers.
    EXPECT_EQ(g.tick_step, 101 / 11);
    struct row {
        int id, value, middle;
    };
    // 384 pixels of travel from x = 8; truncated.
    for (row c : {row{MULTISLIDE_LOW_TRIM, 0, 8}, row{MULTISLIDE_POSITION, 50, 200}, row{MULTISLIDE_HIGH_TRIM, 100, 392}}) {
        const multislide_thumb& t = g.thumbs[c.id];
        EXPECT_EQ(t.value, c.value);
        EXPECT_EQ(t.body.left, c.middle - 6);
        EXPECT_EQ(t.body.right, c.middle + 6);
        EXPECT_EQ(t.body.top, 1);
        EXPECT_EQ(t.body.bottom, 28);
        EXPECT_EQ(t.first_tip.left, c.middle - 6);
        EXPECT_EQ(t.first_tip.right, c.middle);
        EXPECT_EQ(t.second_tip.left, c.middle);
        EXPECT_EQ(t.second_tip.bottom, 34);
    }
    // Setting a value does not move its thumb; place() works out the rectangles. Here 33 * 3.84 =
    // 126.72 is cut to 126, so the body starts at 8 + 126 - 6 = 128.
    g.thumbs[MULTISLIDE_POSITION].value = 33;
    g.place(MULTISLIDE_POSITION);
    EXPECT_EQ(g.thumbs[MULTISLIDE_POSITION].body.left, 8 + int(33 * 384 / 100.0) - 6);

    multislide_geometry v;
    v.vertical = true;
    v.range_low = 0;
    v.range_high = 10;
    v.stored_position = 5;
    // The track bar answers a vertical channel in horizontal form.
    v.lay_out(RECT{0, 0, 40, 300}, RECT{10, 8, 290, 14}, RECT{4, 0, 30, 10}, 11);
    EXPECT_EQ(v.channel.left, 8);
    EXPECT_EQ(v.channel.top, 10);
    EXPECT_EQ(v.channel.right, 14);
    EXPECT_EQ(v.channel.bottom, 290);
    EXPECT_EQ(v.tick_step, 1);
    const multislide_thumb& p = v.thumbs[MULTISLIDE_POSITION];
    EXPECT_EQ(p.body.top, 150 - 5);
    EXPECT_EQ(p.body.left, 4);
    EXPECT_EQ(p.body.right, 14);
    EXPECT_EQ(p.first_tip.left, 14);
    EXPECT_EQ(p.first_tip.right, 19);
}

TEST(MultislideGeometry, AnEmptyRangePutsEveryThumbAtTheStart) {
    for (int value : {-5, 7, 1 << 30}) {
        // A range of 7 to 7 has no width to divide by, so the layout and value_at must handle it
        // apart. Even a stored position of 1 << 30 lands on the start of the travel, and each
        // pixel reads as 7.
        multislide_geometry g = horizontal(7, 7, value);
        // The loop relies on the thumb ids being consecutive, with the position first and the high
        // trim last.
        for (int id = MULTISLIDE_POSITION; id <= MULTISLIDE_HIGH_TRIM; ++id)
            EXPECT_EQ(g.thumbs[id].body.left, 8 - 6) << id;
        EXPECT_EQ(g.value_at(300), 7);
    }
}

TEST(MultislideGeometry, HitTestBoundsAndPaging) {
    multislide_geometry g = horizontal(0, 100, 0);
    // Position and low trim on one place: the position wins on its body,
    // the trim keeps its tips.
    EXPECT_EQ(g.hit_test(POINT{8, 20}), MULTISLIDE_POSITION);
    // The position's body covers 2 to 14 across and 1 to 28 down. The point at 30 lies below it,
    // where only a trim can be taken.
    EXPECT_EQ(g.hit_test(POINT{5, 30}), MULTISLIDE_LOW_TRIM);
    EXPECT_EQ(g.hit_test(POINT{390, 20}), MULTISLIDE_HIGH_TRIM);
    EXPECT_EQ(g.hit_test(POINT{200, 20}), MULTISLIDE_NONE);

    // Only the position is placed again, because paging compares the point with its body. The
    // trims need just new values, which is what clamp works from.
    g.thumbs[MULTISLIDE_POSITION].value = 50;
    g.place(MULTISLIDE_POSITION);
    g.thumbs[MULTISLIDE_LOW_TRIM].value = 20;
    g.thumbs[MULTISLIDE_HIGH_TRIM].value = 80;
    struct row {
        int id, asked, got;
    };
    // Each thumb is held by its neighbours: the position between the trims at 20 and 80, the low
    // trim between the range's start and the position at 50, the high trim between the position
    // and the range's end.
    for (row c : {row{MULTISLIDE_POSITION, 90, 80}, row{MULTISLIDE_POSITION, 10, 20}, row{MULTISLIDE_LOW_TRIM, 60, 50},
                  row{MULTISLIDE_LOW_TRIM, -3, 0}, row{MULTISLIDE_HIGH_TRIM, 40, 50}, row{MULTISLIDE_HIGH_TRIM, 120, 100}})
        EXPECT_EQ(g.clamp(c.id, c.asked), c.got) << c.id << " " << c.asked;

    // Above and below the position's body, outside the travel: no page.
    EXPECT_EQ(g.paging_side(POINT{200, 0}), 0);
    EXPECT_EQ(g.paging_side(POINT{200, 31}), 0);
    EXPECT_EQ(g.paging_side(POINT{300, 20}), 1);
    EXPECT_EQ(g.paging_side(POINT{100, 20}), -1);
    EXPECT_EQ(g.value_at(8 + 192), 50);
    // Placing truncates but reading back rounds, so a value survives the round trip: 33 is placed
    // at 134, and 126 * 100 / 384 = 32.8 reads as 33 again.
    EXPECT_EQ(g.value_at(8 + 194), 51);  // 50.52 rounds up
}

class MultislideTest : public ::testing::Test {
protected:
    MultislideTest() : display_(one_screen()) {}
    void SetUp() override {
        // The slider fills the panel from its top left corner, so client points of the slider are
        // client points of the panel too. The channel test counts on this when it grabs the panel
        // and looks pixels up by the slider's geometry.
        ASSERT_TRUE(parent_.CreateEx(0, nullptr, "panel", WS_POPUP | WS_VISIBLE, 100, 100, 420, 60, HWND(), HMENU()));
        ASSERT_TRUE(slider_.Create(WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS | TBS_ENABLESELRANGE | TBS_TOP,
                                   RECT{0, 0, 400, 40}, &parent_, 77));
        slider_.SetTicFreq(10);
        slider_.SetSelection(0, 100);
        slider_.SetPos(0);
        // The tests aim at rectangles taken from the geometry, so the window must have been laid
        // out before any of them reads a thumb.
        ASSERT_TRUE(display_.settle());
        ASSERT_TRUE(slider_.geometry().laid_out);
    }
    // A client point of the slider on the screen.
    POINT screen(int x, int y) {
        POINT p{x, y};
        slider_.ClientToScreen(&p);
        return p;
    }
    // Moves the pointer to a client point and returns the script, so a press, click or release can
    // be chained at that place.
    port::test::input_script& to(int x, int y) {
        POINT p = screen(x, y);
        return input_.move(p.x, p.y);
    }
    int middle_of(int id) {
        const RECT& b = slider_.geometry().thumbs[id].body;
        return (b.left + b.right) / 2;
    }
    std::vector<int> posted(UINT message) {
        std::vector<int> values;
        for (const auto& r : spy_.records())
            if (r.message == message) values.push_back(int(r.w));
        return values;
    }

    // Declared first, so the display is made before the script and windows that use it and
    // destroyed after them.
    port::test::display display_;
    port::test::input_script input_ = display_.input();
    port::afx::CWnd parent_;
    CMultislide slider_;
    // Only the slider's three messages are recorded, so an empty record means that no thumb
    // reported a change.
    port::test::message_spy spy_{HWND(), {MULTISLIDE_POSITION_MESSAGE, MULTISLIDE_LOW_TRIM_MESSAGE,
                                          MULTISLIDE_HIGH_TRIM_MESSAGE}};
};

TEST_F(MultislideTest, DraggingStopsAtTheNeighbouringThumbAndPostsEveryMove) {
    slider_.set_high_trim(60);
    slider_.set_position(30);
    ASSERT_TRUE(display_.settle());
    const int y = 15;
    to(middle_of(MULTISLIDE_POSITION), y).press(button::left);
    EXPECT_EQ(slider_.dragged(), MULTISLIDE_POSITION);
    EXPECT_TRUE(slider_.tip().IsWindowVisible());
    const auto& g = slider_.geometry();
    for (int value : {40, 50, 50, 70, 90}) to(g.coordinate_of(value), y);
    input_.release(button::left);
    EXPECT_EQ(slider_.get_position(), 60);
    // One message for each move, even when the value stays the same: the second 50 is posted
    // again, and 70 and 90 both arrive as 60, the high trim. Press and release post nothing of
    // their own.
    EXPECT_EQ(posted(MULTISLIDE_POSITION_MESSAGE), (std::vector<int>{40, 50, 50, 60, 60}));
    EXPECT_FALSE(slider_.tip().IsWindowVisible());
    EXPECT_EQ(slider_.dragged(), MULTISLIDE_NONE);

    // The low trim's tip, below the channel: dragged past the position, it stops there.
    spy_.clear();
    to(middle_of(MULTISLIDE_LOW_TRIM) - 2, 31).press(button::left);
    EXPECT_EQ(slider_.dragged(), MULTISLIDE_LOW_TRIM);
    to(g.coordinate_of(80), 31).release(button::left);
    EXPECT_EQ(slider_.get_low_trim(), 60);
    EXPECT_EQ(posted(MULTISLIDE_LOW_TRIM_MESSAGE), (std::vector<int>{60}));
}

TEST_F(MultislideTest, EqualTrimsOpenTheHighTrimFirstThenThePositionPages) {
    slider_.set_range(0, 1000);
    slider_.set_position(50);
    // A new range resets the trims at the next paint. That paint has to happen before the trims
    // are set, or it would undo them.
    slider_.Invalidate();
    ASSERT_TRUE(display_.settle());
    slider_.set_low_trim(50);
    slider_.set_high_trim(50);
    const int page = int(slider_.SendMessage(TBM_GETPAGESIZE));
    ASSERT_GT(page, 0);
    to(middle_of(MULTISLIDE_POSITION) + 30, 15).click(button::left);
    // With both trims on 50 the position has no room to move. The high trim therefore opens by 100
    // to 150 first, and the position then pages toward the pointer, no further than that.
    EXPECT_EQ(posted(MULTISLIDE_HIGH_TRIM_MESSAGE), (std::vector<int>{150}));
    EXPECT_EQ(posted(MULTISLIDE_POSITION_MESSAGE), (std::vector<int>{std::min(50 + page, 150)}));

    // Near the range's end the trim opens only up to it.
    spy_.clear();
    slider_.set_position(950);
    slider_.set_low_trim(950);
    slider_.set_high_trim(950);
    to(slider_.geometry().coordinate_of(990), 15).click(button::left);
    // Opening by 100 would reach 1050, so the trim stops at the range's end.
    EXPECT_EQ(posted(MULTISLIDE_HIGH_TRIM_MESSAGE), (std::vector<int>{1000}));
}

TEST_F(MultislideTest, HoldingPagesEveryHundredMillisecondsUntilTheThumbPassesThePointer) {
    const int page = int(slider_.SendMessage(TBM_GETPAGESIZE));
    ASSERT_GT(page, 0);
    const int x = slider_.geometry().coordinate_of(70);
    to(x, 15).press(button::left);
    // The first page comes with the press itself. The next is due 100 ms later: still missing
    // after 95, there after 105.
    EXPECT_EQ(posted(MULTISLIDE_POSITION_MESSAGE).size(), 1u);
    input_.wait(std::chrono::milliseconds(95));
    EXPECT_EQ(posted(MULTISLIDE_POSITION_MESSAGE).size(), 1u);
    input_.wait(std::chrono::milliseconds(10));
    EXPECT_EQ(posted(MULTISLIDE_POSITION_MESSAGE).size(), 2u);
    // Time for some thirty more pages, so the list below also proves that paging stops by itself
    // while the button is still held.
    input_.wait(std::chrono::milliseconds(3000));
    // Pages of 20 toward 70: the fourth page takes the thumb past the pointer.
    ASSERT_EQ(page, 20);
    EXPECT_EQ(posted(MULTISLIDE_POSITION_MESSAGE), (std::vector<int>{20, 40, 60, 80}));
    const RECT& body = slider_.geometry().thumbs[MULTISLIDE_POSITION].body;
    EXPECT_LT(x, body.left);
    input_.release(button::left);
}

TEST_F(MultislideTest, AClickAboveOrBelowThePositionNeitherPagesNorDrags) {
    slider_.set_position(50);
    ASSERT_TRUE(display_.settle());
    // Above the body, just below it, and lower still. At 31 the low trim can be dragged by its
    // tip, as in the dragging test, but the position answers only on its body.
    for (int y : {0, 31, 38}) {
        to(middle_of(MULTISLIDE_POSITION), y).click(button::left);
        EXPECT_EQ(slider_.dragged(), MULTISLIDE_NONE);
    }
    EXPECT_TRUE(spy_.records().empty());
    EXPECT_EQ(slider_.get_position(), 50);
}

TEST_F(MultislideTest, ANewRangePutsTheTrimsAtItsEndsAtTheNextPaint) {
    slider_.set_low_trim(30);
    slider_.set_high_trim(70);
    // Both trims go to the new ends, not just the one out of bounds: 30 would fit into 1 to 40 and
    // still becomes 1.
    slider_.set_range(1, 40);
    slider_.Invalidate();
    ASSERT_TRUE(display_.settle());
    EXPECT_EQ(slider_.get_low_trim(), 1);
    EXPECT_EQ(slider_.get_high_trim(), 40);
    int low = 0, high = 0;
    slider_.get_range(&low, &high);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 40);

    // The channel: black outside the trims, white between them.
    slider_.set_low_trim(10);
    slider_.set_high_trim(30);
    ASSERT_TRUE(display_.settle());
    port::test::image p = display_.grab_client(parent_.m_hWnd);
    ASSERT_FALSE(p.empty());
    const auto& g = slider_.geometry();
    const int y = (g.channel.top + g.channel.bottom) / 2;
    const int at_low = g.coordinate_of(10), at_high = g.coordinate_of(30);
    // Two pixels at either end of the channel are left out of the comparison.
    for (int x = g.channel.left + 2; x < g.channel.right - 2; ++x) {
        // Skip the bodies of the thumbs, which cover the channel.
        bool covered = false;
        for (int id = MULTISLIDE_POSITION; id <= MULTISLIDE_HIGH_TRIM; ++id)
            covered |= x >= g.thumbs[id].body.left && x < g.thumbs[id].body.right;
        if (covered) continue;
        // The white part includes the low trim's coordinate and leaves out the high trim's.
        COLORREF want = x >= at_low && x < at_high ? RGB(255, 255, 255) : RGB(0, 0, 0);
        EXPECT_EQ(p.at(x, y), want) << x;
    }
}

TEST_F(MultislideTest, ATrimTipShowsItsValueForHalfASecond) {
    slider_.set_low_trim(12);
    slider_.show_low_trim_tip();
    EXPECT_TRUE(slider_.tip().IsWindowVisible());
    EXPECT_EQ(slider_.tip().current_text(), "12");
    // Visible at 450 ms and gone at 550 ms brackets the half second. Both trims use one tip
    // window, so the high trim's text then replaces the low one's.
    input_.wait(std::chrono::milliseconds(450));
    EXPECT_TRUE(slider_.tip().IsWindowVisible());
    input_.wait(std::chrono::milliseconds(100));
    EXPECT_FALSE(slider_.tip().IsWindowVisible());
    slider_.set_high_trim(99);
    slider_.show_high_trim_tip();
    EXPECT_EQ(slider_.tip().current_text(), "99");
}
