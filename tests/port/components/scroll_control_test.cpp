// The scroll control in a dialog: the user's arrow, page and thumb input
// moves its value within the range and reaches the host as events.
#include "tests/port/components/components_fixture.h"

namespace components_test {
namespace {

namespace pc = port::components;

class scroll_test : public components_fixture {
protected:
    // Points on the bar, on the screen.
    struct parts {
        POINT left, right, before_thumb, thumb, after_thumb;
        int track_start, track_end, thumb_len;
    };
    parts measure() {
        SCROLLBARINFO sbi{};
        sbi.cbSize = sizeof sbi;
        EXPECT_TRUE(GetScrollBarInfo(bar(), OBJID_CLIENT, &sbi));
        const RECT& r = sbi.rcScrollBar;
        int y = (r.top + r.bottom) / 2;
        parts p{};
        p.left = {r.left + sbi.dxyLineButton / 2, y};
        p.right = {r.right - sbi.dxyLineButton / 2 - 1, y};
        p.before_thumb = {r.left + (sbi.dxyLineButton + sbi.xyThumbTop) / 2, y};
        p.thumb = {r.left + (sbi.xyThumbTop + sbi.xyThumbBottom) / 2, y};
        p.after_thumb = {r.left + (sbi.xyThumbBottom + (r.right - r.left) - sbi.dxyLineButton) / 2, y};
        p.track_start = r.left + sbi.dxyLineButton;
        p.track_end = r.right - sbi.dxyLineButton;
        p.thumb_len = sbi.xyThumbBottom - sbi.xyThumbTop;
        return p;
    }
    void click(POINT at) { display_.input().move(at.x, at.y).click(port::test::button::left); }
};

TEST_F(scroll_test, arrows_and_pages_move_the_value_and_fire_their_events) {
    ASSERT_TRUE(open_scroll_dialog(0, 20, 4, 6));
    click(measure().left);
    click(measure().right);
    click(measure().right);
    click(measure().after_thumb);
    click(measure().before_thumb);
    EXPECT_EQ(events(), (std::vector<event_seen>{{1244, pc::scroll_left_arrow, 5},
                                                  {1244, pc::scroll_right_arrow, 6},
                                                  {1244, pc::scroll_right_arrow, 7},
                                                  {1244, pc::scroll_page_right, 11},
                                                  {1244, pc::scroll_page_left, 7}}));
    EXPECT_EQ(get(pc::scroll_value), 7);
    EXPECT_EQ(GetScrollPos(bar(), SB_CTL), 7) << "the bar shows the value";

    // At the ends the value stays in the range: 0 .. 20 - 4 + 1.
    events().clear();
    put(pc::scroll_value, 1);
    click(measure().left);
    click(measure().left);
    click(measure().after_thumb);
    for (int i = 0; i < 6; ++i) click(measure().after_thumb);
    EXPECT_EQ(events().front(), (event_seen{1244, pc::scroll_left_arrow, 0}));
    EXPECT_EQ(events()[1], (event_seen{1244, pc::scroll_left_arrow, 0}));
    EXPECT_EQ(events().back().value, 17);
    EXPECT_EQ(get(pc::scroll_value), 17);
}

TEST_F(scroll_test, a_dragged_thumb_fires_each_new_value_up_to_the_end) {
    ASSERT_TRUE(open_scroll_dialog(0, 20, 4, 0));
    parts p = measure();
    display_.input().move(p.thumb.x, p.thumb.y).press(port::test::button::left);
    int room = p.track_end - p.track_start - p.thumb_len;
    display_.input().move(p.thumb.x + room / 2, p.thumb.y);
    display_.input().move(p.thumb.x + room * 3, p.thumb.y);  // far past the end
    display_.input().release(port::test::button::left);
    ASSERT_GE(events().size(), 2u);
    LONG before = -1;
    for (const event_seen& e : events()) {
        EXPECT_EQ(e.dispid, pc::scroll_thumb_dragged);
        EXPECT_GT(e.value, before) << "each event has a new value";
        before = e.value;
    }
    EXPECT_NEAR(events().front().value, 8, 1) << "half way";
    EXPECT_EQ(events().back().value, 17) << "the end of the range";
    EXPECT_EQ(get(pc::scroll_value), 17);
}

TEST_F(scroll_test, properties_keep_the_value_in_the_range) {
    ASSERT_TRUE(open_scroll_dialog(10, 50, 0, 20));
    const struct {
        DISPID id;
        LONG put;
        HRESULT hr;
        LONG value_after;
    } steps[] = {
        {pc::scroll_value, 70, S_OK, 50},
        {pc::scroll_page, 11, S_OK, 40},
        {pc::scroll_value, -5, S_OK, 10},
        {pc::scroll_minimum, 60, DISP_E_EXCEPTION, 10},
        {pc::scroll_page, -1, DISP_E_EXCEPTION, 10},
        {pc::scroll_minimum, 30, S_OK, 30},
        {pc::scroll_maximum, 35, S_OK, 30},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << s.id << " = " << std::dec << s.put);
        EXPECT_EQ(put(s.id, s.put), s.hr);
        EXPECT_EQ(get(pc::scroll_value), s.value_after);
        EXPECT_EQ(GetScrollPos(bar(), SB_CTL), s.value_after);
    }
    EXPECT_EQ(get(pc::scroll_minimum), 30);
    EXPECT_EQ(get(pc::scroll_maximum), 35);
    EXPECT_TRUE(events().empty()) << "what the host sets fires nothing";
    variant text = variant::text("x");
    EXPECT_EQ(scroll_->invoke(pc::scroll_value, DISPATCH_PROPERTYPUT, &text, 1, nullptr, nullptr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(scroll_->invoke(pc::scroll_value, DISPATCH_PROPERTYGET, &text, 1, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(scroll_->invoke(0x68030009, DISPATCH_PROPERTYGET, nullptr, 0, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
}

}  // namespace
}  // namespace components_test
