// Button descriptions (copies, catalogue rows, their order by tooltip
// text), the text face's words and point size, and the buttons with the
// graphics library's faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "port/testkit/image.h"
#include "tests/tools/toolbars/toolbar_fixture.h"

namespace {

using namespace port::win;
using namespace toolbar_test;
using port::test::image;

// Checks three things separately: button descriptions built from a catalogue row and sorted, text
// faces measured against GDI itself, and buttons created as children of the fixture's parent_
// window. The sort reads its tooltip texts through string ids, so texts() is filled before the
// list is sorted. The text test keeps its own measuring code, which works out the expected point
// size independently of button_face_text. The button test finds its windows again by control id,
// and changes the display station's configuration before each creation that depends on it.
class ButtonDetailsTest : public toolbar_fixture {};

TEST_F(ButtonDetailsTest, DescriptionsCopyAndOrderByTheirFirstTooltip) {
    // The row is filled by position, and the checks below pin which value lands where: for example
    // 900 is the description string id and 130 the list face.
    const button_catalogue_row row = {2005, 3, 2, {120, 121, 0, 0}, {"Zoom in", nullptr, nullptr, nullptr},
                                      {11, 12, 0, 0}, 900, 130};
    button_details d(row);
    EXPECT_EQ(d.button_id, 2005);
    EXPECT_EQ(d.group_mask, 3);
    EXPECT_EQ(d.number_of_states, 2);
    EXPECT_EQ(d.state_faces[1], 121u);
    EXPECT_STREQ(d.state_labels[0].text(), "Zoom in");
    // A null label in the row becomes empty text in the description.
    EXPECT_STREQ(d.state_labels[1].text(), "");
    EXPECT_EQ(d.tooltip_string_ids[1], 12);
    EXPECT_EQ(d.description_string_id, 900);
    EXPECT_EQ(d.list_face, 130u);
    // The row has no value for these two fields, so 0 and 1 are what the constructor itself sets.
    EXPECT_EQ(d.wizard_group, 0);
    EXPECT_EQ(d.enabled, 1);
    button_details copy(d);
    // A copy holds its own label text: changing it must leave the original's label alone.
    copy.state_labels[0] = "changed";
    EXPECT_STREQ(d.state_labels[0].text(), "Zoom in");
    EXPECT_EQ(copy.state_faces[0], d.state_faces[0]);

    texts()[11] = "zoom";
    texts()[12] = "Invert";
    // 13 has no text: it orders as an empty one.
    auto with_tooltip = [](int32_t id, int32_t text) {
        button_details b;
        b.button_id = id;
        b.tooltip_string_ids[0] = text;
        return b;
    };
    std::vector<button_details> list = {with_tooltip(1, 0), with_tooltip(2, 11), with_tooltip(3, 13),
                                        with_tooltip(4, 12)};
    std::sort(list.begin(), list.end());
    // Expected order is 4 ("Invert"), 2 ("zoom"), then 1 and 3. Descriptions without tooltip text
    // go last, where a plain string comparison would put the empty ones first.
    EXPECT_EQ(list[0].button_id, 4);
    EXPECT_EQ(list[1].button_id, 2);
    // Buttons 1 and 3 must be equivalent, neither less than the other. std::sort may leave such a
    // pair in either order, so their ids are not checked.
    EXPECT_FALSE(list[2] < list[3]);
    EXPECT_FALSE(list[3] < list[2]);
}

TEST_F(ButtonDetailsTest, TextFacesSplitAtBlankRunsAndTakeTheLargestSizeThatFits) {
    button_face_text face(40, 40, RGB(255, 255, 255), RGB(0, 0, 0), "Arial");
    // Text that is empty or only blanks gives one empty word, not an empty list. All rows go
    // through the same face, so set_text must also drop the words of the row before.
    struct row {
        const char* text;
        std::vector<std::string> words;
    } rows[] = {{"  a   b ", {"a", "b"}}, {"", {""}}, {"   ", {""}}, {"Zoom", {"Zoom"}}};
    for (const row& r : rows) {
        face.set_text(r.text);
        std::vector<std::string> got;
        for (const auto& w : face.get_words()) got.push_back(w.c_str());
        EXPECT_EQ(got, r.words) << '"' << r.text << '"';
    }

    // One short word: the largest point size at which it fits the face,
    // square, bounded by the height or by the width.
    HDC dc = CreateCompatibleDC(HDC());
    // Measures "Zoom" at a whole point size, using the same point-to-height conversion as the
    // fitting rule. The old font is selected back before the new one is deleted, because a GDI
    // font must not be deleted while a device context holds it.
    auto extent = [&](int32_t points) {
        LOGFONT lf{};
        lf.lfHeight = point_font_height(points * 10, GetDeviceCaps(dc, LOGPIXELSY));
        std::strcpy(lf.lfFaceName, "Arial");
        HFONT f = CreateFontIndirect(&lf);
        HGDIOBJ old = SelectObject(dc, f);
        SIZE s{};
        GetTextExtentPoint32(dc, "Zoom", 4, &s);
        SelectObject(dc, old);
        DeleteObject(f);
        return s;
    };
    // The wide box of 200 x 22 is limited by its height, the narrow one of 30 x 90 by its width.
    for (const SIZE box : {SIZE{40, 40}, SIZE{200, 22}, SIZE{30, 90}}) {
        button_face_text sized(box.cx, box.cy, RGB(255, 255, 255), RGB(0, 0, 0), "Arial");
        sized.set_text("Zoom");
        const int32_t p = sized.fitting_point_size();
        // That p fits and p + 1 does not is what makes p the largest size, since the text grows
        // with the font.
        const SIZE at = extent(p), above = extent(p + 1);
        EXPECT_TRUE(at.cx <= box.cx && at.cy <= box.cy) << p << " in " << box.cx << " x " << box.cy;
        EXPECT_TRUE(above.cx > box.cx || above.cy > box.cy) << p << " in " << box.cx << " x " << box.cy;
    }
    // Several words: the largest size at which they fill lines greedily,
    // every word within the width and the lines within the height.
    auto fits = [&](const std::vector<std::string>& words, int32_t points, SIZE box) {
        LOGFONT lf{};
        lf.lfHeight = point_font_height(points * 10, GetDeviceCaps(dc, LOGPIXELSY));
        std::strcpy(lf.lfFaceName, "Arial");
        HFONT f = CreateFontIndirect(&lf);
        HGDIOBJ old = SelectObject(dc, f);
        SIZE blank{};
        GetTextExtentPoint32(dc, " ", 1, &blank);
        int32_t lines = 0, x = 0, high = 0;
        bool ok = true;
        for (const std::string& w : words) {
            SIZE e{};
            GetTextExtentPoint32(dc, w.c_str(), static_cast<int>(w.size()), &e);
            // The extent's height comes from the font and not from the letters, so the last word's
            // height serves for every line.
            high = e.cy;
            if (e.cx > box.cx) ok = false;
            // The first word always opens a line. A later word stays only if the line, one blank
            // and the word fit: with a width of 60, a line of 30, a blank of 4 and a word of 26
            // make exactly 60 and stay, while a word of 27 starts a new line.
            if (lines == 0 || x + blank.cx + e.cx > box.cx) {
                ++lines;
                x = e.cx;
            } else {
                x += blank.cx + e.cx;
            }
        }
        SelectObject(dc, old);
        DeleteObject(f);
        return ok && lines * high <= box.cy;
    };
    struct label {
        const char* text;
        std::vector<std::string> words;
        SIZE box;
    } labels[] = {{"Zoom in", {"Zoom", "in"}, {62, 62}},
                  {"Two screens of four", {"Two", "screens", "of", "four"}, {60, 60}},
                  {"a b c d e f g h", {"a", "b", "c", "d", "e", "f", "g", "h"}, {60, 30}},
                  {"Wide study layout", {"Wide", "study", "layout"}, {140, 24}}};
    for (const label& l : labels) {
        button_face_text sized(l.box.cx, l.box.cy, RGB(255, 255, 255), RGB(0, 0, 0), "Arial");
        sized.set_text(l.text);
        // The search runs down from the box height, read as points, and stops at the first size
        // that fits, so want is the largest one tried. If nothing down to 3 fits, want stays 2,
        // the size the face falls back to.
        int32_t want = 2;
        for (int32_t p = l.box.cy; p >= 3 && want == 2; --p)
            if (fits(l.words, p, l.box)) want = p;
        EXPECT_EQ(sized.fitting_point_size(), want) << l.text;
    }
    face.set_text("Zoom");
    DeleteDC(dc);
    // The caller owns the bitmap that get_bitmap returns and deletes it after use.
    HBITMAP b = face.get_bitmap();
    const image drawn = image::from_bitmap(b);
    EXPECT_EQ(drawn.width(), 40);
    EXPECT_EQ(drawn.height(), 40);
    DeleteObject(b);

    // A word wider than the face at every size, and words that cannot fit,
    // are drawn at 2 points.
    face.set_text("Pneumoencephalography");
    EXPECT_EQ(face.fitting_point_size(), 2);
    button_face_text tiny(6, 6, RGB(255, 255, 255), RGB(0, 0, 0), "Arial");
    tiny.set_text("a b c d e f g");
    EXPECT_EQ(tiny.fitting_point_size(), 2);
    b = tiny.get_bitmap();
    EXPECT_EQ(image::from_bitmap(b).width(), 6);
    DeleteObject(b);
    // A face with no width has nothing to draw on: get_bitmap returns null, and there is no bitmap
    // to delete.
    button_face_text none(0, 10, 0, 0, "Arial");
    none.set_text("x");
    EXPECT_FALSE(none.get_bitmap());
}

TEST_F(ButtonDetailsTest, ButtonsWithTheGraphicsLibrarysFaces) {
    rq_log_capture log;
    auto button_of = [&](int32_t id) {
        // FromHandlePermanent finds only windows that already have a C++ object, and the cast
        // gives null for another class, so a result is checked before its members are used.
        return dynamic_cast<CMultibutton*>(port::afx::CWnd::FromHandlePermanent(GetDlgItem(parent_.m_hWnd, id)));
    };
    // More than four states: refused once the window is made.
    EXPECT_EQ(create_multibutton_from_dll(500, 0, 0, 5, 120, 121, 122, 123, &parent_, "x", 40), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "create_multibutton_from_dll: Number of button states greater than 4"));
    // The -1 does not undo the creation: the child window with id 500 still exists.
    EXPECT_TRUE(button_of(500));
    // No face for state 0: the button stays without faces.
    EXPECT_EQ(create_multibutton_from_dll(501, 0, 0, 2, 0, 121, 0, 0, &parent_, "x", 40), 0);
    EXPECT_TRUE(rq_logged(log, 'E', "No bitmap image for state 0 of feature button #501"));
    ASSERT_TRUE(button_of(501));
    // A missing first face is logged but is no failure for the caller, who gets 0 and a button
    // whose state has no bitmap.
    EXPECT_FALSE(button_of(501)->state_bitmap(0));

    // A later state without a face repeats the one before, light grey where
    // the first is button face.
    ASSERT_EQ(create_multibutton_from_dll(502, 0, 0, 2, 120, 0, 0, 0, &parent_, "Scope", 40), 0);
    CMultibutton* b = button_of(502);
    ASSERT_TRUE(b);
    EXPECT_STREQ(b->state_label(1), "Scope");
    const image first = image::from_bitmap(b->state_bitmap(0)), second = image::from_bitmap(b->state_bitmap(1));
    ASSERT_EQ(first.width(), 40);
    int mapped = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            if (first.at(x, y) == GetSysColor(COLOR_BTNFACE)) {
                EXPECT_EQ(second.at(x, y), RGB(0xC0, 0xC0, 0xC0));
                ++mapped;
            } else {
                EXPECT_EQ(second.at(x, y), first.at(x, y));
            }
        }
    // Without this count the loop would also pass on a face that has no button-face pixel, and the
    // grey mapping would go untested.
    EXPECT_GT(mapped, 0);

    // The station's standard size: 70 on stations with large controls.
    for (auto want : {std::make_pair(MONITOR_TYPE_HIGH_RESOLUTION, 78), std::make_pair(MONITOR_TYPE_STANDARD, 48)}) {
        // The size is chosen when the button is created, so the monitor type is set first. Adding
        // it to 503 gives the two buttons different ids, so each lookup finds its own window.
        get_display_station().config().monitor_type = want.first;
        ASSERT_EQ(create_multibutton_from_dll_default_size(503 + want.first, 0, 0, 1, 120, 0, 0, 0, &parent_, nullptr),
                  0);
        RECT r{};
        button_of(503 + want.first)->GetWindowRect(&r);
        EXPECT_EQ(r.right - r.left, want.second);
        EXPECT_EQ(r.bottom - r.top, want.second);
    }
    // The last pair already leaves the standard type set; this line keeps that true if the pairs
    // are reordered.
    get_display_station().config().monitor_type = MONITOR_TYPE_STANDARD;
}

}  // namespace
