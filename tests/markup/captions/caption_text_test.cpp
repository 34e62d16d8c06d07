// Text captions: placement by justification and position mode, quarter
// turns, the keep-inside move, line stacking, XML attributes, and the box
// against a real font's extent and metrics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "markup/captions/caption_text.h"
#include "port/testkit/recording_dc.h"
#include "tests/markup/captions/caption_fixture.h"
#include "tests/support/log_capture.h"

namespace caption_test {
namespace {

using port::win::HDC;
using port::win::HFONT;
using port::win::HGDIOBJ;

// What a layout produced: the point at which the text is drawn, on its baseline, and the bounding
// box around it.
struct placed {
    int32_t x, y;
    region_rect box;
};

// Lays out one item with the fixed character table and reads the result back. The arguments are
// taken by value, so the pointer to the local table never reaches the caller's copy. Tests that
// expect layout to fail call lay_out directly, because this expects get_text to succeed.
placed place(caption_text_class& t, layout_args a) {
    const std::vector<caption_char_extents> table = fixed_table();
    a.table = table.data();
    lay_out(t, a);
    placed p{};
    norva_string_class text;
    EXPECT_EQ(t.get_text(0, text, p.x, p.y), 0);
    t.get_bounding_box(p.box);
    return p;
}

TEST(CaptionText, JustificationPlacesTheDrawPoint) {
    // "abcd" is 40 wide, ascent 10, descent 3, anchored at (100, 100).
    struct Case {
        int32_t justification;
        int32_t x, y;
    };
    // The value runs down a column, then across: 0 to 2 are left, 3 to 5 centred, 6 to 8 right,
    // each as bottom, middle, top. Bottom puts the baseline at 100 - 3 = 97, top at 100 + 10 =
    // 110, and middle at 103, so the text spans 93 to 106. Across, 0, 20 or 40 of the width is
    // taken off x.
    const Case cases[] = {{0, 100, 97}, {1, 100, 103}, {2, 100, 110}, {3, 80, 97},  {4, 80, 103},
                          {5, 80, 110}, {6, 60, 97},   {7, 60, 103},  {8, 60, 110}};
    for (const Case& c : cases) {
        caption_text_class t;
        t.set_text_and_position("abcd", 100, 100, CAPTION_POS_IMAGE_PIXELS, c.justification);
        const placed p = place(t, layout_args{});
        EXPECT_EQ(p.x, c.x) << c.justification;
        EXPECT_EQ(p.y, c.y) << c.justification;
        // The text's box, one pixel wider on every side.
        EXPECT_EQ(p.box.x, c.x - 1);
        // The top lies the ascent of 10 above the baseline, plus the one-pixel border. The height
        // is 10 + 3 + 2 = 15.
        EXPECT_EQ(p.box.y, c.y - 11);
        EXPECT_EQ(p.box.width, 42);
        EXPECT_EQ(p.box.height, 15);
    }
    caption_text_class zoomed;
    zoomed.set_text_and_position("abcd", 10, 20, CAPTION_POS_IMAGE_PIXELS, 0);
    layout_args a;
    a.zoom_x = 2.5f;
    a.zoom_y = 3.0f;
    a.origin_x = 7;
    a.origin_y = -4;
    const placed p = place(zoomed, a);
    EXPECT_EQ(p.x, 32);  // 2.5 * 10 + 7
    EXPECT_EQ(p.y, 53);  // 3 * 20 - 4 - 3
    int32_t cx = 0, cy = 0;
    // The control point comes back in image coordinates as it was set, without zoom, origin or
    // justification.
    ASSERT_EQ(zoomed.get_control_point(cx, cy), 0);
    EXPECT_EQ(cx, 10);
    EXPECT_EQ(cy, 20);
}

TEST(CaptionText, CharacterCellsCountFromEitherEdge) {
    layout_args a;
    // region_rect takes width, height, left, top: this image covers x 10 to 209 and y 20 to 119.
    a.image_rect = region_rect(200, 100, 10, 20);
    a.window_rect = region_rect(300, 300, 0, 0);
    struct Case {
        int32_t pos_enum;
        float x, y;
        int32_t draw_x, draw_y;
    };
    // A cell is 10 wide and 13 high. Negative counts start at the last pixel: x is 209 - 10 = 199
    // and y is 119 - 13 - 3 = 103, the 3 being the descent under bottom justification. Positive
    // counts start at the near edge: 10 + 2 * 10 = 30 and 20 + 13 - 3 = 30.
    const Case cases[] = {
        {CAPTION_POS_IMAGE_CHARS, -1, 0, 199, 17},    // last column less one character
        {CAPTION_POS_IMAGE_CHARS, 2, 1, 30, 30},      // two characters, one line down
        {CAPTION_POS_IMAGE_CHARS, 0, -1, 10, 103},    // last row
        {CAPTION_POS_WINDOW_CHARS, 1, 2, 10, 23},
    };
    // Character cells keep their corner whatever the image's turn or flip:
    // the window-level caption stays bottom left under a rotated image.
    for (int32_t rotation = 0; rotation < 8; ++rotation)
        for (const Case& c : cases) {
            a.rotation_kind = rotation;
            caption_text_class t;
            t.set_text_and_position("abcd", c.x, c.y, c.pos_enum, 0);
            const placed p = place(t, a);
            EXPECT_EQ(p.x, c.draw_x) << c.pos_enum << " " << c.x << " rotation " << rotation;
            EXPECT_EQ(p.y, c.draw_y) << c.pos_enum << " " << c.y << " rotation " << rotation;
            // The multi-line item with a single line must land on the same point as the plain one.
            // It goes straight to lay_out, so the table that place() would supply is set here.
            caption_multiline_text_class m;
            m.set_text_parameters("abcd", c.x, c.y, c.pos_enum, 0);
            const std::vector<caption_char_extents> table = fixed_table();
            a.table = table.data();
            lay_out(m, a);
            norva_string_class line;
            int32_t mx = 0, my = 0;
            ASSERT_EQ(m.get_text(0, line, mx, my), 0);
            EXPECT_EQ(mx, c.draw_x) << "multi-line, rotation " << rotation;
            EXPECT_EQ(my, c.draw_y) << "multi-line, rotation " << rotation;
        }
    a.rotation_kind = 0;
    rq_log_capture cap;
    caption_text_class t;
    // 7 is no known position mode. It is logged as an error, yet place() still expects get_text to
    // succeed, so the layout is not abandoned.
    t.set_text_and_position("abcd", 1, 1, 7, 0);
    place(t, a);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_text_class::setup_object: unsupported pixel_or_char_pos_enum: 7"));
}

TEST(CaptionText, QuarterTurnsSwapTheBox) {
    caption_text_class t;
    t.set_text_and_position("abcd", 100, 100, CAPTION_POS_IMAGE_PIXELS, 0);
    // Angles are in tenths of a degree, so 900 is a quarter turn.
    t.set_text_rotation(900);
    const placed p = place(t, layout_args{});
    // Turned about the bottom-left corner (100, 100): the text runs upward.
    EXPECT_EQ(p.x, 97);
    EXPECT_EQ(p.y, 100);
    // The ascent now points left and the descent right: 97 - 10 - 1 = 86. The 40 pixels of text
    // run up from y 100, so the top is 100 - 40 - 1 = 59.
    EXPECT_EQ(p.box.x, 86);
    EXPECT_EQ(p.box.y, 59);
    EXPECT_EQ(p.box.width, 15);
    EXPECT_EQ(p.box.height, 42);
    // Laying out again starts from the anchor, not from the previous result. Unturned, the draw
    // point is 3 above the anchor; a quarter turn puts it 3 to the left and a half turn 3 below,
    // at 103.
    t.set_text_rotation(1800);
    const placed half = place(t, layout_args{});
    EXPECT_EQ(half.box.width, 42);
    EXPECT_EQ(half.box.height, 15);
    EXPECT_EQ(half.x, 100);
    EXPECT_EQ(half.y, 103);
}

TEST(CaptionText, KeepInsideMovesTheTextAndItsBox) {
    caption_text_class t;
    t.set_text_and_position("abcd", -30, 50, CAPTION_POS_IMAGE_PIXELS, 0);
    t.set_keep_inside(0, 1, 0, 0);
    layout_args a;
    a.window_rect = region_rect(200, 200, 0, 0);
    const placed p = place(t, a);
    // The text itself is held to the window edge, not its box: a shift of 30 brings the draw point
    // from -30 to 0, and the one-pixel border still sticks out at -1.
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.box.x, -1);
    EXPECT_EQ(t.moved_x, 30);
    EXPECT_EQ(t.moved_y, 0);
}

TEST(CaptionText, DrawPointsStayInTheSigned16BitRange) {
    caption_text_class t;
    t.set_text_and_position("abcd", 100, -100, CAPTION_POS_IMAGE_PIXELS, 0);
    layout_args a;
    a.zoom_x = 1000;
    a.zoom_y = 1000;
    const placed p = place(t, a);
    // Zoom takes the anchor to 100000 and -100000, and each coordinate is clamped to the nearer
    // end of the range instead of wrapping round.
    EXPECT_EQ(p.x, 32767);
    EXPECT_EQ(p.y, -32768);
}

TEST(CaptionText, RefusalsBeforeLayout) {
    caption_text_class t;
    t.set_text_and_position("abc", 1, 2, 0, 0);
    // The outputs start with leftover values to show that a refused call clears them, so a caller
    // that ignores the -1 does not draw old text.
    norva_string_class text("stale");
    int32_t x = 5, y = 5;
    rq_log_capture cap;
    EXPECT_EQ(t.get_text(0, text, x, y), -1);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(x, 0);
    EXPECT_TRUE(rq_logged(cap, 'I', "caption_text_class::get_text: the setup_object() has not been run for this text."));
    EXPECT_EQ(t.get_control_point(x, y), -1);
    EXPECT_EQ(t.do_final_move(1, 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_text_class::do_final_move: must successfully call setup_object() before calling this"));
    const port::win::POINT* points = nullptr;
    int32_t n = 3;
    EXPECT_EQ(t.get_primitive(0, 1, points, n), -1);
    EXPECT_EQ(n, 0);
    // Once the item is laid out, the same call fails for another reason: a single text has only
    // object number 0.
    place(t, layout_args{});
    EXPECT_EQ(t.get_text(1, text, x, y), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_text_class::get_text: incorrect object number: 1, should be 0."));
    // A table without 'H' leaves the item as it was.
    caption_text_class fresh;
    fresh.set_text_and_position("abc", 1, 2, 0, 0);
    // One entry for each byte value, all zero, so 'H' has no extents to measure by. lay_out is
    // called directly because place() would put the fixed table in instead.
    std::vector<caption_char_extents> empty(256, caption_char_extents{0, 0, 0, 0, 0, 0});
    layout_args a;
    a.table = empty.data();
    lay_out(fresh, a);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_text_class::setup_object: unable to get text extents from font_extents.  Object not set up"));
    EXPECT_EQ(fresh.is_set_up, 0);
}

TEST(CaptionText, XmlAttributes) {
    caption_text_class t;
    struct Case {
        const char* name;
        const char* value;
    };
    // Attribute names and justification words are matched without regard to case.
    const Case reads[] = {{"TEXT", "hello"}, {"Start", "12.5,7"}, {"JUSTIFY", "MIDDLE_middle"}, {"font_name", "Arial"},
                          {"font_size", "120"}};
    for (const Case& c : reads) EXPECT_EQ(t.update_with_xml_attribute(norva_name_value_class(c.name, c.value)), 0);
    EXPECT_EQ(t.text.str(), "hello");
    EXPECT_FLOAT_EQ(t.x, 12.5f);
    EXPECT_FLOAT_EQ(t.y, 7.0f);
    EXPECT_EQ(t.justification, 4);
    EXPECT_EQ(t.font_size, 120);
    // With only one number given, x is replaced and y keeps its earlier 7.
    t.update_with_xml_attribute(norva_name_value_class("start", "3"));
    EXPECT_FLOAT_EQ(t.x, 3.0f);
    EXPECT_FLOAT_EQ(t.y, 7.0f);
    t.update_with_xml_attribute(norva_name_value_class("justify", "sideways"));
    // An unrecognised word does not leave the earlier 4 in place; it ends up as 8, the top right
    // placement.
    EXPECT_EQ(t.justification, 8);
    t.justification = 1;
    t.set_owner("me");

    // The attributes come out in a fixed order, and the orientation is written even when it is 0.
    const std::vector<std::string> written = attributes_of(t);
    const std::vector<std::string> expected = {"text=hello",     "start=3,7",    "justify=middle_left",
                                               "font_name=Arial", "font_size=120", "owner=me",
                                               "font_orientation=0"};
    EXPECT_EQ(written, expected);
    // The field itself accepts any number; the size is checked when the font is asked for, and
    // 1001 is refused there.
    t.font_size = 1001;
    norva_string_class name;
    int32_t size = 0, rotation = 0;
    EXPECT_EQ(t.get_font(name, size, rotation), -1);

    caption_text_class a, b;
    a.set_text_and_position("x", 1, 2, 0, 0);
    b.set_text_and_position("x", 1, 2, 1, 5);
    // Equality takes in the position but not the position mode or the justification, which differ
    // here.
    EXPECT_TRUE(a == b);
    b.set_text_and_position("x", 1, 3, 0, 0);
    EXPECT_TRUE(a != b);
    norva_ref_ptr<base_caption_item_class> copy(a.clone());
    ASSERT_TRUE(copy);
    // The new handle must hold the only reference; a higher count would keep the copy alive after
    // the handle is gone.
    EXPECT_EQ(copy->ref_count(), 1);
    EXPECT_TRUE(*static_cast<caption_text_class*>(copy.get()) == a);
}

TEST(CaptionMultilineText, LinesStackUnderTheAnchor) {
    caption_multiline_text_class m;
    m.set_text_parameters("a\nb\r\n", 100, 100, CAPTION_POS_IMAGE_PIXELS, 0);
    // "\r\n" counts as one break, and the break at the end opens a third, empty line.
    ASSERT_EQ(m.get_number_of_texts(), 3);
    const std::vector<caption_char_extents> table = fixed_table();
    layout_args a;
    a.table = table.data();
    lay_out(m, a);
    struct Line {
        const char* text;
        int32_t y;
    };
    // Line height 13: bottom justification puts the first line two heights
    // up. Each line is offset by its own extents: the empty one has no descent.
    const Line lines[] = {{"a", 71}, {"b", 84}, {"", 100}};
    for (int i = 0; i < 3; ++i) {
        norva_string_class text;
        int32_t x = 0, y = 0;
        ASSERT_EQ(m.get_text(i, text, x, y), 0);
        EXPECT_EQ(text.str(), lines[i].text);
        EXPECT_EQ(x, 100);
        EXPECT_EQ(y, lines[i].y);
    }
    region_rect box;
    m.get_bounding_box(box);
    EXPECT_EQ(box.y, 71 - 10 - 1);
    // The empty last line has no box and takes no part.
    EXPECT_EQ(box.height, 84 + 3 - 61 + 2);

    struct Stack {
        int32_t justification;
        int32_t first_y;
    };
    // Top keeps the first line at the anchor; middle lifts by (n - 1) h / 2.
    const Stack stacks[] = {{2, 110}, {5, 110}, {1, 103 - 13}, {7, 103 - 13}};
    for (const Stack& s : stacks) {
        m.set_text_parameters("a\nb\n", 100, 100, CAPTION_POS_IMAGE_PIXELS, s.justification);
        lay_out(m, a);
        norva_string_class text;
        int32_t x = 0, y = 0;
        ASSERT_EQ(m.get_text(0, text, x, y), 0);
        EXPECT_EQ(y, s.first_y) << s.justification;
    }
    int32_t cx = 0, cy = 0;
    // Still the layout of the last case, justification 7. Here the control point follows the
    // lifted first line at 90, not the anchor at 100.
    ASSERT_EQ(m.get_control_point(cx, cy), 0);
    EXPECT_EQ(cy, 103 - 13);
    // Nothing had moved this item before, so the reported shift is exactly the one passed in.
    ASSERT_EQ(m.do_final_move(4, 5), 0);
    ASSERT_EQ(m.get_moved_pixels(cx, cy), 0);
    EXPECT_EQ(cx, 4);
    EXPECT_EQ(cy, 5);

    // Keep-inside moves every line with the box: top-left lines at 15 and 28
    // whose box starts at 5 come down to a window that starts at 10.
    caption_multiline_text_class kept;
    kept.set_text_parameters("a\nb", 100, 5, CAPTION_POS_IMAGE_PIXELS, CAPTION_TOP_LEFT);
    kept.set_keep_inside(0, 1, 0, 0);
    layout_args inside = a;
    // The window starts at y 10, so text whose top is at 5 has to come down by 5, while x 100 is
    // already inside and stays.
    inside.window_rect = region_rect(200, 200, 0, 10);
    lay_out(kept, inside);
    ASSERT_EQ(kept.get_moved_pixels(cx, cy), 0);
    EXPECT_EQ(cx, 0);
    EXPECT_EQ(cy, 5);
    const int32_t kept_y[] = {20, 33};
    for (int i = 0; i < 2; ++i) {
        norva_string_class line;
        int32_t lx = 0, ly = 0;
        ASSERT_EQ(kept.get_text(i, line, lx, ly), 0);
        EXPECT_EQ(ly, kept_y[i]) << i;
    }

    rq_log_capture cap;
    norva_string_class text;
    int32_t x = 0, y = 0;
    EXPECT_EQ(m.get_text(3, text, x, y), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_multiline_text_class::get_text: incorrect object number: 3, should be 0 to 2 ."));
    // Without any text set, get_text fails until layout has run; after that the item holds one
    // empty line, which can be read.
    caption_multiline_text_class never;
    EXPECT_EQ(never.get_text(0, text, x, y), -1);
    lay_out(never, a);
    EXPECT_EQ(never.get_number_of_texts(), 1);
    EXPECT_EQ(never.get_text(0, text, x, y), 0);
    EXPECT_TRUE(text.empty());
}

// The device's own font gives the box: its extent wide, its ascent and
// descent high.
TEST(CaptionText, RealFontBoxIsTheDeviceExtent) {
    // Created before any drawing object and checked after the inner block, so that the canvas is
    // gone too when leaks are counted.
    port::test::gdi_object_guard guard;
    {
        port::test::recording_dc canvas(300, 100);
        // A negative height asks for a character height of 16, without the internal leading that a
        // positive cell height would include.
        HFONT font = port::win::CreateFont(-16, 0, 0, 0, port::win::FW_NORMAL, 0, 0, 0, port::win::DEFAULT_CHARSET, 0,
                                           0, 0, 0, "Arial");
        ASSERT_TRUE(font);
        // Metrics and extents describe the font currently selected, so this has to come before
        // both queries and the layout.
        HGDIOBJ old = port::win::SelectObject(canvas.dc(), font);
        port::win::TEXTMETRIC tm{};
        ASSERT_TRUE(port::win::GetTextMetrics(canvas.dc(), &tm));
        port::win::SIZE size{};
        ASSERT_TRUE(port::win::GetTextExtentPoint32(canvas.dc(), "Patient 42", 10, &size));
        caption_text_class t;
        t.set_text_and_position("Patient 42", 20, 50, CAPTION_POS_IMAGE_PIXELS, 0);
        layout_args a;
        // No character table is supplied here, so the measurements come from the device context
        // and its metrics.
        a.dc = canvas.dc();
        a.metrics = tm;
        lay_out(t, a);
        region_rect box;
        t.get_bounding_box(box);
        EXPECT_EQ(box.width, size.cx + 2);
        EXPECT_EQ(box.height, tm.tmAscent + tm.tmDescent + 2);
        // Bottom justification rests the descent on y 50, so the box starts the full text height
        // above that, less the one-pixel border.
        EXPECT_EQ(box.y, 50 - tm.tmDescent - tm.tmAscent - 1);
        // A font must not be deleted while it is selected into a device context, so the old one is
        // put back first.
        port::win::SelectObject(canvas.dc(), old);
        port::win::DeleteObject(font);
    }
    EXPECT_EQ(guard.leaks(), "");
}

}  // namespace
}  // namespace caption_test
