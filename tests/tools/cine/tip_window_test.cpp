// The tip window on the test kit's display: its size from the text, the
// place it keeps on the screen, the paints it saves and what it draws.
#include <gtest/gtest.h>

#include <string>

#include "port/testkit/display.h"
#include "port/ui/screens.h"
#include "tools/cine/tip_window.h"

using namespace port::win;

namespace {

port::test::display_options one_screen() {
    port::test::display_options o;
    o.monitors = {{0, 0, 1280, 1024}};
    o.format = port::screen_format::bgrx32;
    o.virtual_clock = true;
    return o;
}

// Counts its paints, so a test sees a repaint that changes no pixel.
class counted_tip : public CTipWindow {
public:
    int paints = 0;

protected:
    // Counts the message before passing it on, so the tip still paints as usual.
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        if (message == WM_PAINT) ++paints;
        return CTipWindow::WindowProc(message, w, l);
    }
};

class TipWindowTest : public ::testing::Test {
protected:
    TipWindowTest() : display_(one_screen()) {}
    void SetUp() override {
        // The owner is created without WS_VISIBLE and never shown, so a tip has to appear without
        // a visible owner.
        ASSERT_TRUE(owner_.CreateEx(0, nullptr, "owner", WS_POPUP, 0, 0, 100, 100, HWND(), HMENU()));
    }
    RECT window_rect(const CTipWindow& tip) {
        RECT r{};
        tip.GetWindowRect(&r);
        return r;
    }
    // A failed ASSERT returns from this helper only: the test is marked as failed but carries on
    // after the call.
    void settle() { ASSERT_TRUE(display_.settle()); }

    port::test::display display_;
    port::afx::CWnd owner_;
};

// The first inked column of a row band, -1 when the band has no ink.
int first_ink(const port::test::image& picture, int top, int bottom, COLORREF background) {
    // Goes column by column from the left, so the result is the leftmost ink in any row of the
    // band. The frame's left edge is drawn in COLOR_BTNSHADOW and would otherwise win at column 0.
    for (int x = 0; x < picture.width(); ++x)
        for (int y = top; y < bottom; ++y)
            if (picture.at(x, y) != background && picture.at(x, y) != GetSysColor(COLOR_BTNSHADOW)) return x;
    return -1;
}

}  // namespace

TEST_F(TipWindowTest, TheWindowSizesItselfToItsLinesSeparatorsAndShadow) {
    // One line has alignment 1, several have 0. A line that starts with \r gets a separator above
    // it and keeps the \r in its text.
    struct row {
        const char* text;
        int shadow;
        std::vector<std::string> lines;
        int alignment;
        int separators;
        const char* measured;  // the widest line's text as it is measured
    };
    // A blank line is stored as a single space, which gives it a height. In the last row the three
    // characters before the words stay in the stored line but add nothing to the width.
    const row rows[] = {
        {"12", 0, {"12"}, 1, 0, "12"},
        {"", 0, {" "}, 1, 0, " "},
        {"a\nlonger", 0, {"a", "longer"}, 0, 0, "longer"},
        {"a\n\nb", 1, {"a", " ", "b"}, 0, 0, "a"},
        {"top\n\rbelow", 1, {"top", "\rbelow"}, 0, 1, "\rbelow"},
        {"\a07wide text", 0, {"\a07wide text"}, 1, 0, "wide text"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.text);
        CTipWindow tip;
        ASSERT_EQ(tip.create(&owner_, c.shadow), 1);
        tip.show_at(40, 50, c.text);
        EXPECT_EQ(tip.lines(), c.lines);
        EXPECT_EQ(tip.alignment(), c.alignment);
        // The text is measured here independently, in the font the tip is expected to use. The old
        // font goes back into the device context before it is released.
        HDC dc = GetDC(tip.m_hWnd);
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        TEXTMETRIC tm{};
        GetTextMetrics(dc, &tm);
        SIZE extent{};
        GetTextExtentPoint32(dc, c.measured, int(strlen(c.measured)), &extent);
        SelectObject(dc, old);
        ReleaseDC(tip.m_hWnd, dc);
        EXPECT_EQ(tip.line_height(), tm.tmHeight + tm.tmExternalLeading);
        RECT r = window_rect(tip);
        int extra = c.shadow ? 5 : 0;
        // Three border widths and 5 pixels of margin on each side, and 5 more for a shadow. With
        // one-pixel borders, "top\n\rbelow" is 6 + 2 lines + 5 for the separator + 5 for the
        // shadow high.
        EXPECT_EQ(r.right - r.left, 6 * GetSystemMetrics(SM_CXBORDER) + extent.cx + 10 + extra);
        EXPECT_EQ(r.bottom - r.top, 6 * GetSystemMetrics(SM_CYBORDER) + int(c.lines.size()) * tip.line_height() +
                                        5 * c.separators + extra);
        EXPECT_EQ(tip.GetExStyle() & WS_EX_TOPMOST, 0u);
    }
}

TEST_F(TipWindowTest, AnEmptyLineIsOneLineHighAndTheMinimumLineHeightHolds) {
    CTipWindow a, b;
    ASSERT_EQ(a.create(&owner_, 0), 1);
    ASSERT_EQ(b.create(&owner_, 0), 1);
    a.show_at(10, 10, "");
    b.show_at(10, 200, "x");
    RECT ra = window_rect(a), rb = window_rect(b);
    EXPECT_EQ(ra.bottom - ra.top, rb.bottom - rb.top);
    // The minimum takes effect at the next show_at, which measures again. Two lines of 40 give the
    // 80 below, with no separator or shadow to add.
    b.set_minimum_line_height(40);
    b.show_at(10, 200, "x\ny");
    EXPECT_EQ(b.line_height(), 40);
    rb = window_rect(b);
    EXPECT_EQ(rb.bottom - rb.top, 6 * GetSystemMetrics(SM_CYBORDER) + 80);
}

TEST_F(TipWindowTest, ATipKeepsItselfOnTheScreen) {
    const int right = GetSystemMetrics(SM_CXFULLSCREEN);
    // The lower limit lies 20 pixels above the full-screen height, whereas the right limit is the
    // full width.
    const int bottom = GetSystemMetrics(SM_CYFULLSCREEN) - 20;
    struct row {
        const char* what;
        int x, y;
        bool right_moved, bottom_moved;
    };
    // The two directions are independent: a tip that is too far right keeps its y, and one too far
    // down keeps its x.
    const row rows[] = {
        {"inside", 600, 500, false, false},
        {"past the right edge", right - 3, 500, true, false},
        {"past the bottom", 600, bottom - 2, false, true},
        {"past both", right + 50, bottom + 50, true, true},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        CTipWindow tip;
        ASSERT_EQ(tip.create(&owner_, 1), 1);
        tip.show_at(c.x, c.y, "value 123");
        // The rectangle includes the shadow, so it is the shadow's outer edge that must stop at
        // the limit.
        RECT r = window_rect(tip);
        if (c.right_moved)
            EXPECT_EQ(r.right, right);
        else
            EXPECT_EQ(r.left, c.x);
        if (c.bottom_moved)
            EXPECT_EQ(r.bottom, bottom);
        else
            EXPECT_EQ(r.top, c.y);
        EXPECT_TRUE(tip.IsWindowVisible());
    }
}

TEST_F(TipWindowTest, TheSameTipAtTheSamePlaceRepaintsNothingUntilHidden) {
    counted_tip tip;
    ASSERT_EQ(tip.create(&owner_, 0), 1);
    tip.show_at(100, 100, "42");
    settle();
    const int first = tip.paints;
    EXPECT_GT(first, 0);
    tip.show_at(100, 100, "42");
    settle();
    // An unchanged text and place must cost no paint at all, which a look at the pixels could not
    // tell.
    EXPECT_EQ(tip.paints, first);
    EXPECT_EQ(GetActiveWindow(), HWND()) << "a tip never takes activation";
    tip.hide();
    settle();
    EXPECT_FALSE(tip.IsWindowVisible());
    // Hiding also clears the remembered text. Without that, showing "42" at the same place again
    // would pass for a repeat and the tip would stay hidden.
    EXPECT_EQ(tip.current_text(), "");
    tip.show_at(100, 100, "42");
    settle();
    EXPECT_TRUE(tip.IsWindowVisible());
    EXPECT_GT(tip.paints, first);
    const int again = tip.paints;
    tip.show_at(101, 100, "42");
    settle();
    EXPECT_GT(tip.paints, again) << "another place shows again";
}

TEST_F(TipWindowTest, TheFrameSeparatorTextAndShadowAreDrawn) {
    CTipWindow tip;
    ASSERT_EQ(tip.create(&owner_, 1), 1);
    tip.show_at(200, 200, "8888\n\r8888");
    settle();
    port::test::image p = display_.grab_window(tip.m_hWnd);
    ASSERT_FALSE(p.empty());
    const int w = p.width() - 5, h = p.height() - 5;  // the face without the shadow
    const COLORREF face = GetSysColor(COLOR_INFOBK);
    const COLORREF top_left = GetSysColor(COLOR_BTNSHADOW), bottom_right = GetSysColor(COLOR_3DDKSHADOW);
    // The top and left edges stop one pixel short, because the corners at their far ends belong to
    // the darker right and bottom edges, which run the full length.
    for (int x = 0; x < w - 1; ++x) EXPECT_EQ(p.at(x, 0), top_left) << x;
    for (int y = 0; y < h - 1; ++y) EXPECT_EQ(p.at(0, y), top_left) << y;
    for (int x = 0; x < w; ++x) EXPECT_EQ(p.at(x, h - 1), bottom_right) << x;
    for (int y = 0; y < h; ++y) EXPECT_EQ(p.at(w - 1, y), bottom_right) << y;
    // The separator under the first line: white from 5 to the right less 5,
    // black one row lower to the right less 5.
    const int sep = 3 * GetSystemMetrics(SM_CYBORDER) + tip.line_height();
    for (int x = 5; x < w - 5; ++x) {
        EXPECT_EQ(p.at(x, sep), RGB(255, 255, 255)) << x;
        EXPECT_EQ(p.at(x, sep + 1), RGB(0, 0, 0)) << x;
    }
    EXPECT_EQ(p.at(w - 5, sep), face);
    // Several lines are aligned left: both lines start their ink together.
    const int one = first_ink(p, 3, sep, face);
    // Starts two rows down to pass over the white and black rows of the separator, which would
    // otherwise count as ink at column 5. Both lines hold the same digits, so equal alignment
    // means equal first columns.
    const int two = first_ink(p, sep + 2, h - 1, face);
    EXPECT_GE(one, 5);
    EXPECT_EQ(one, two);
    // The shadow darkens every other pixel of its bands: one parity is black.
    auto band_has_black_parity = [&](int x0, int y0, int x1, int y1) {
        // Which of the two parities is drawn is left open, and the other pixels are not checked,
        // as they are not part of the shadow's pattern.
        for (int parity = 0; parity < 2; ++parity) {
            bool all = true;
            for (int y = y0; y < y1 && all; ++y)
                for (int x = x0; x < x1 && all; ++x)
                    if ((x + y) % 2 == parity && p.at(x, y) != RGB(0, 0, 0)) all = false;
            if (all) return true;
        }
        return false;
    };
    // The bottom band starts at x = 5 and the right band at y = 5: the shadow is the face moved 5
    // pixels right and down.
    EXPECT_TRUE(band_has_black_parity(5, h, p.width(), p.height()));
    EXPECT_TRUE(band_has_black_parity(w, 5, p.width(), p.height()));

    // One line is centred: its ink starts further right than a left-aligned line's.
    CTipWindow single;
    ASSERT_EQ(single.create(&owner_, 0), 1);
    single.show_at(400, 200, "8888");
    settle();
    port::test::image s = display_.grab_window(single.m_hWnd);
    ASSERT_FALSE(s.empty());
    // The digits are the same as in the two-line tip, so the difference comes from the alignment
    // and not from the shape of the first character.
    EXPECT_GT(first_ink(s, 3, s.height() - 1, face), one);
}
