// The caption list: entries and their order, merging, the repaint rules, and
// on a recording device the drawing calls of every style, pen and font.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "markup/captions/caption_list.h"
#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_text.h"
#include "port/testkit/recording_dc.h"
#include "tests/markup/captions/caption_fixture.h"
#include "tests/support/log_capture.h"

namespace caption_test {
namespace {

using namespace port::win;

// An item whose texts, polylines and poly-polylines are given outright.
class stub_item : public base_caption_item_class {
public:
    // Nothing is computed here. The call is counted, the metrics are kept for inspection and the
    // fixed box is published, so a test can tell whether a drawing went through a layout. It also
    // enables the control point, which is refused before.
    void setup_object(int32_t, int32_t, float, float, const region_rect*, const region_rect*, int32_t, HDC,
                      TEXTMETRIC tm, int32_t, int32_t, const caption_char_extents*, int32_t, int32_t,
                      int32_t) override {
        ++layouts;
        seen_metrics = tm;
        bounding_box = box;
        set_up = true;
    }
    int do_final_move(int32_t, int32_t) override { return 0; }
    int get_number_of_texts() override { return static_cast<int>(texts.size()); }
    // Kind 1 stands for polylines and kind 3 for poly-polylines. An empty array reports no
    // primitive at all, so the list never asks for points that do not exist.
    int get_number_of_primitives(int32_t kind) override {
        return kind == 1 ? (line.empty() ? 0 : 1) : kind == 3 ? (poly_counts.empty() ? 0 : 1) : 0;
    }
    // The failure comes before any output is touched. On success each text stands at 10, 20, the
    // position that the expected TextOut calls are built around.
    int get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) override {
        if (fail_text) return -1;
        text = texts[static_cast<size_t>(i)].c_str();
        x = 10;
        y = 20;
        return 0;
    }
    // The pointer leads into the item's own vector and holds while that vector is not changed and
    // the item lives. The index is ignored because at most one polyline is reported.
    int get_primitive(int32_t, int32_t, const POINT*& points, int32_t& count) override {
        points = line.data();
        count = static_cast<int32_t>(line.size());
        return 0;
    }
    // The points of the lines follow each other in one array, and the counts say where to cut it.
    // The counts must add up to the number of points, as 2 + 3 do for the five points used below.
    int get_poly_polyline(int32_t, int32_t, const POINT*& points, const DWORD*& counts, int32_t& n) override {
        points = poly_points.data();
        counts = poly_counts.data();
        n = static_cast<int32_t>(poly_counts.size());
        return 0;
    }
    int get_caption_type() const override { return 99; }
    // The offsets 1 and 2 differ so that swapped coordinates, or the bare corner of the box, would
    // show up. The outputs are filled even when the result is -1.
    int get_control_point(int32_t& x, int32_t& y) override {
        x = box.x + 1;
        y = box.y + 2;
        return set_up ? 0 : -1;
    }

    std::vector<std::string> texts;
    bool fail_text = false;
    std::vector<POINT> line;
    std::vector<POINT> poly_points;
    std::vector<DWORD> poly_counts;
    // Width and height come first: this is a 10 by 10 box at 5, 5, so the control point is 6, 7.
    region_rect box{10, 10, 5, 5};
    int layouts = 0;
    bool set_up = false;
    TEXTMETRIC seen_metrics{};
};

// The new item is handed straight to a reference pointer on return. A null text makes an item that
// has no texts, which differs from one with an empty text.
norva_ref_ptr<base_caption_item_class> stub(const char* text = "t") {
    stub_item* s = new stub_item();
    if (text) s->texts.push_back(text);
    return s;
}

// The local reference ends with this function, so the returned pointer is good only while the list
// still holds the item. The cast is unchecked and the result of the lookup is ignored: the index
// must be in range and the item must be a stub.
stub_item* as_stub(caption_class& list, int32_t i) {
    norva_ref_ptr<base_caption_item_class> item;
    list.get_caption(i, item);
    return static_cast<stub_item*>(item.get());
}

// The pens and device of a drawing.
struct drawing {
    port::test::recording_dc canvas{200, 200, RGB(0, 0, 0)};
    HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HPEN shadow = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    HPEN highlight = CreatePen(PS_SOLID, 1, RGB(255, 255, 0));
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HPEN wide = CreatePen(PS_SOLID, 3, RGB(0, 255, 0));
    HPEN grey = CreatePen(PS_SOLID, 1, RGB(160, 160, 164));
    // One slot for each colour index from 0 to 16. The slots borrow pens that are owned elsewhere,
    // so the destructor leaves them out; deleting them too would delete the red pen twice.
    HPEN colours[17] = {};
    TEXTMETRIC tm{};
    ~drawing() {
        for (HPEN p : {white, shadow, highlight, red, wide, grey}) DeleteObject(p);
    }
    // Lays out and draws with no zoom or offset, on a view and an image of 200 by 200. A null
    // repaint area sets no limit. The last choice is either one of the two draw-all modes or the
    // index of one entry. The metrics member starts zeroed and is filled in by the call, which the
    // font test checks.
    void draw(caption_class& list, int32_t style, HPEN pen, const region_rect* repaint = nullptr,
              int32_t which = CAPTION_DRAW_ALL, const HPEN* pens = nullptr) {
        const region_rect rect(200, 200, 0, 0);
        list.setup_and_draw_caption(0, 0, 1, 1, &rect, &rect, 1, canvas.dc(), tm, 0, 200, 200, style, pen, shadow,
                                    highlight, nullptr, nullptr, nullptr, nullptr, nullptr, pens, repaint, which, -1);
    }
    std::vector<std::string> text_calls() const { return canvas.calls("TextOut"); }
};

TEST(CaptionList, AddDeleteGetAndMerge) {
    caption_class list;
    // The result is the index where the item landed. A position past the end, such as 5 in a list
    // of one, and -1 both append. Position 1 inserts there and moves the later items up, giving a,
    // x, b, c.
    EXPECT_EQ(list.add_a_caption(stub("a"), 0), 0);
    EXPECT_EQ(list.add_a_caption(stub("b"), 5), 1);
    EXPECT_EQ(list.add_a_caption(stub("c"), -1), 2);
    EXPECT_EQ(list.add_a_caption(stub("x"), 1), 1);
    ASSERT_EQ(list.get_number_of_captions(), 4);
    EXPECT_EQ(as_stub(list, 1)->texts[0], "x");
    EXPECT_EQ(as_stub(list, 2)->texts[0], "b");
    rq_log_capture cap;
    EXPECT_EQ(list.add_a_caption(nullptr, 0), -1);
    EXPECT_TRUE(rq_logged(cap, 'I', "caption_class::add_a_caption: item was NULL.  Not adding to list"));

    // The reference is filled beforehand to show that a failed lookup empties it, so a caller
    // cannot go on with a stale item.
    norva_ref_ptr<base_caption_item_class> out = stub("held");
    EXPECT_EQ(list.get_caption(4, out), -1);
    EXPECT_FALSE(out);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_class::get_caption: caption number 4 is not in the range 0 to 3"));
    EXPECT_EQ(list.delete_caption(-1), -1);
    EXPECT_TRUE(rq_logged(cap, 'I', "caption_class::delete_caption: caption number -1 is not in the range 0 to 3"));
    region_rect box(1, 1, 1, 1);
    // The same holds for the box, which starts at 1 by 1 and must come back empty after a bad
    // index.
    EXPECT_EQ(list.get_item_bounding_box(9, box), -1);
    EXPECT_TRUE(box.is_empty());
    EXPECT_EQ(list.delete_caption(1), 0);
    EXPECT_EQ(as_stub(list, 1)->texts[0], "b");

    // The refusal has to leave the list untouched; it still holds a, b and c after x was deleted.
    EXPECT_EQ(list.merge_captions_and_delete(list), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_class::merge_captions_and_delete: cannot merge with one-self : it would cause an infinite loop"));
    EXPECT_EQ(list.get_number_of_captions(), 3);
    caption_class two;
    two.add_a_caption(stub("p"), -1);
    two.add_a_caption(stub("q"), -1);
    // The items of the argument go behind those of the receiver in their old order, and the
    // argument ends up empty.
    EXPECT_EQ(two.merge_captions_and_delete(list), 0);
    EXPECT_EQ(list.get_number_of_captions(), 0);
    EXPECT_TRUE(list.entries.empty());
    const char* order[] = {"p", "q", "a", "b", "c"};
    ASSERT_EQ(two.get_number_of_captions(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(as_stub(two, i)->texts[0], order[i]);

    // Copies share the items but start their own bookkeeping.
    two.entries[0].dirty = 0;
    caption_class copy(two);
    EXPECT_EQ(copy.entries[0].dirty, 1);
    EXPECT_EQ(copy.entries[0].item, two.entries[0].item);
    caption_class& same = copy;  // assigned to itself, spelled so no compiler objects
    // An assignment that clears its target before copying would lose the five items here.
    copy = same;
    EXPECT_EQ(copy.get_number_of_captions(), 5);
}

TEST(CaptionList, RepaintAreaAndDirtyEntries) {
    drawing d;
    caption_class list;
    list.add_a_caption(stub("first"), -1);
    const region_rect repaint(50, 50, 0, 0);
    // A new entry has no drawn box yet, so a repaint area has nothing to overlap and this mode
    // passes over it. It stays dirty, and a later draw can still pick it up.
    d.draw(list, 1, d.white, &repaint, CAPTION_DRAW_ALL);
    EXPECT_TRUE(d.text_calls().empty());
    EXPECT_EQ(list.entries[0].dirty, 1);
    // The dirty flag is now enough by itself. Drawing clears it and stores the box and the control
    // point, which later repaints are compared with.
    d.draw(list, 1, d.white, &repaint, CAPTION_DRAW_ALL_AND_DIRTY);
    EXPECT_EQ(d.text_calls().size(), 1u);
    EXPECT_EQ(list.entries[0].dirty, 0);
    EXPECT_EQ(list.entries[0].drawn_box.x, 5);
    EXPECT_EQ(list.entries[0].control_x, 6);
    EXPECT_EQ(list.entries[0].control_y, 7);
    // Now drawn where the area overlaps it; elsewhere it is left alone.
    d.canvas.clear();
    d.draw(list, 1, d.white, &repaint, CAPTION_DRAW_ALL);
    EXPECT_EQ(d.text_calls().size(), 1u);
    d.canvas.clear();
    const region_rect away(10, 10, 150, 150);
    d.draw(list, 1, d.white, &away, CAPTION_DRAW_ALL_AND_DIRTY);
    EXPECT_TRUE(d.text_calls().empty());
    // Only entry 1.
    list.add_a_caption(stub("second"), -1);
    d.canvas.clear();
    // The index selects the second entry although the first one is in the same place.
    d.draw(list, 1, d.white, nullptr, 1);
    ASSERT_EQ(d.text_calls().size(), 1u);
    EXPECT_NE(d.text_calls()[0].find("\"second\""), std::string::npos);
    region_rect all;
    list.get_bounding_box_of_all(all);
    // Both items share one box, so their union is as wide as either of them.
    EXPECT_EQ(all.width, 10);
    list.mark_all_dirty();
    EXPECT_EQ(list.entries[0].dirty, 1);
}

TEST(CaptionList, TextStyles) {
    struct Case {
        int32_t style;
        const char* pen;
        std::vector<std::string> texts;
    };
    const std::string shadow = "colour=#010203";
    // Later calls paint over earlier ones, so shadow passes must come before the text itself.
    // Styles 1 and 4 draw once. Style 2 draws the eight neighbouring positions in the shadow
    // colour and then the centre. Style 3 draws one shadow a pixel right and down. Style 5 decides
    // by the pen: shadowed for white and grey, plain for red. Style 6 draws no text.
    const std::vector<Case> cases = {
        {1, "white", {"TextOut 10,20 \"t\" colour=#ffffff"}},
        {4, "white", {"TextOut 10,20 \"t\" colour=#ffffff"}},
        {2, "white",
         {"TextOut 10,19 \"t\" " + shadow, "TextOut 11,19 \"t\" " + shadow, "TextOut 10,21 \"t\" " + shadow,
          "TextOut 9,19 \"t\" " + shadow, "TextOut 9,21 \"t\" " + shadow, "TextOut 11,21 \"t\" " + shadow,
          "TextOut 11,20 \"t\" " + shadow, "TextOut 9,20 \"t\" " + shadow, "TextOut 10,20 \"t\" colour=#ffffff"}},
        {3, "white", {"TextOut 11,21 \"t\" " + shadow, "TextOut 10,20 \"t\" colour=#ffffff"}},
        {5, "white", {"TextOut 11,21 \"t\" " + shadow, "TextOut 10,20 \"t\" colour=#ffffff"}},
        {5, "grey", {"TextOut 11,21 \"t\" " + shadow, "TextOut 10,20 \"t\" colour=#a0a0a4"}},
        {5, "red", {"TextOut 10,20 \"t\" colour=#ff0000"}},
        {6, "white", {}},
    };
    for (const Case& c : cases) {
        drawing d;
        caption_class list;
        list.add_a_caption(stub("t"), -1);
        const std::string name = c.pen;
        // The rows name their pens in words because the real pens belong to a drawing that is
        // built anew for each row.
        d.draw(list, c.style, name == "white" ? d.white : name == "grey" ? d.grey : d.red);
        std::vector<std::string> got = d.text_calls();
        ASSERT_EQ(got.size(), c.texts.size()) << c.style << " " << c.pen;
        // Just the start of the call is compared; the background mode and the alignment follow it
        // and are checked below.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].compare(0, c.texts[i].size(), c.texts[i]), 0) << got[i] << " vs " << c.texts[i];
        for (const std::string& t : got) {
            // An opaque background would fill the text's rectangle and wipe out the shadow drawn
            // just before.
            EXPECT_NE(t.find("bk=transparent"), std::string::npos) << t;
            EXPECT_NE(t.find("align=0x18"), std::string::npos) << t;
        }
    }
}

TEST(CaptionList, LinesPensAndFills) {
    drawing d;
    caption_class list;
    // The raw pointer stays usable after the item is added, because the list keeps it alive. The
    // test goes on changing the item between draws.
    stub_item* s = new stub_item();
    s->fail_text = true;
    s->texts.push_back("never");
    s->line = {{0, 0}, {10, 0}};
    list.add_a_caption(s, -1);
    rq_log_capture cap;
    d.draw(list, 3, d.white);
    // The failing text is logged and skipped; the line is still drawn, shadow first.
    EXPECT_TRUE(rq_logged(cap, 'I', "caption_class::setup_and_draw_caption: unable to get the text from the object. Continuing to next caption item"));
    std::vector<std::string> lines = d.canvas.calls("Polyline");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("#010203"), std::string::npos);
    // The shadow copy is moved by one pixel in both directions, the same offset that text gets in
    // this style.
    EXPECT_NE(lines[0].find("points=1,1 11,1"), std::string::npos);
    EXPECT_NE(lines[1].find("#ffffff"), std::string::npos);
    EXPECT_NE(lines[1].find("points=0,0 10,0"), std::string::npos);

    // Highlighted items take the highlight pen; a colour index picks from the array.
    d.canvas.clear();
    s->set_highlighted(1);
    d.draw(list, 1, d.white);
    lines = d.canvas.calls("Polyline");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("#ffff00"), std::string::npos);
    d.canvas.clear();
    // The item is still highlighted here, so the red line shows that a colour index with an array
    // wins over the highlight pen. The earlier draw passed no array and fell back to the
    // highlight.
    s->set_colour_index(3);
    d.colours[3] = d.red;
    d.draw(list, 1, d.white, nullptr, CAPTION_DRAW_ALL, d.colours);
    lines = d.canvas.calls("Polyline");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("#ff0000"), std::string::npos);

    // A filled polyline is a polygon under the winding rule, without shadow.
    drawing f;
    caption_class filled;
    caption_polyline_class* p = new caption_polyline_class();
    p->set_num_points(3, 1);
    p->set_point(0, 10, 10);
    p->set_point(1, 50, 10);
    p->set_point(2, 30, 40);
    p->filled = 1;
    filled.add_a_caption(p, -1);
    // Style 3 would shadow an open polyline; the filled one must give a single polygon and no
    // Polyline call.
    f.draw(filled, 3, f.white);
    const std::vector<std::string>& calls = f.canvas.calls();
    const auto mode = std::find(calls.begin(), calls.end(), "SetPolyFillMode winding");
    // The two calls must be neighbours: the fill mode is state of the device and has to be in
    // place when the polygon is drawn.
    ASSERT_NE(mode, calls.end());
    ASSERT_NE(mode + 1, calls.end());
    EXPECT_EQ((mode + 1)->compare(0, 20, "Polygon fill=winding"), 0) << *(mode + 1);
    EXPECT_TRUE(f.canvas.calls("Polyline").empty());
}

TEST(CaptionList, WidePensDrawPolyPolylinesOneAtATime) {
    // The same five points are drawn with a 1 pixel and a 3 pixel pen. The wide pen gets one
    // Polyline call for each line, and the second takes the last three points. The narrow pen goes
    // through PolyPolyline, with two calls expected for the one group.
    for (bool wide : {false, true}) {
        drawing d;
        caption_class list;
        stub_item* s = new stub_item();
        s->texts.clear();
        s->poly_points = {{0, 0}, {5, 0}, {0, 5}, {5, 5}, {9, 9}};
        s->poly_counts = {2, 3};
        list.add_a_caption(s, -1);
        d.draw(list, 1, wide ? d.wide : d.white);
        if (wide) {
            const std::vector<std::string> lines = d.canvas.calls("Polyline ");
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_NE(lines[1].find("points=0,5 5,5 9,9"), std::string::npos);
            EXPECT_TRUE(d.canvas.calls("PolyPolyline").empty());
        } else {
            EXPECT_TRUE(d.canvas.calls("Polyline ").empty());
            EXPECT_EQ(d.canvas.calls("PolyPolyline").size(), 2u);
        }
    }
}

TEST(CaptionList, OwnAndRotatedFontsAreSelectedRestoredAndDeleted) {
    // The guard sits outside the inner block so that the pens, the canvas and the items are gone
    // before leaks are counted.
    port::test::gdi_object_guard guard;
    {
        drawing d;
        HFONT base = CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
        // The Arial font is selected before drawing because items without a font of their own
        // build on whatever the device holds.
        HGDIOBJ old = SelectObject(d.canvas.dc(), base);
        caption_class list;
        caption_text_class* own = new caption_text_class();
        own->set_text_and_position("big", 20, 100, 0, 0);
        own->set_font("Times New Roman", 240, 0);
        list.add_a_caption(own, -1);
        caption_text_class* turned = new caption_text_class();
        turned->set_text_and_position("up", 100, 150, 0, 0);
        // GDI turns text through the escapement of the font, so a rotated item needs a font of its
        // own even without naming one.
        turned->set_text_rotation(900);
        list.add_a_caption(turned, -1);
        caption_text_class* plain = new caption_text_class();
        plain->set_text_and_position("plain", 10, 190, 0, 0);
        list.add_a_caption(plain, -1);
        // Drops the calls recorded while setting up, among them the selection of Arial, which
        // would upset the count below.
        d.canvas.clear();
        d.draw(list, 1, d.white);
        EXPECT_GT(d.tm.tmAscent, 0);

        const std::vector<std::string> fonts = d.canvas.calls("SelectObject font");
        // Two selections for each of the first two items: its own font, then Arial again. Without
        // the return to Arial in between, the turned text would be built on Times New Roman. The
        // plain text selects nothing.
        ASSERT_EQ(fonts.size(), 4u);
        // 24 points at 96 dots per inch is 32 pixels.
        EXPECT_NE(fonts[0].find("\"Times New Roman\" -32x0 weight=400 escapement=0"), std::string::npos) << fonts[0];
        EXPECT_NE(fonts[1].find("\"Arial\" -12x0"), std::string::npos) << fonts[1];
        EXPECT_NE(fonts[2].find("\"Arial\" -12x0 weight=400 escapement=900"), std::string::npos) << fonts[2];
        EXPECT_NE(fonts[3].find("\"Arial\" -12x0 weight=400 escapement=0"), std::string::npos) << fonts[3];
        // The plain text is laid out with the device's own metrics.
        EXPECT_EQ(GetCurrentObject(d.canvas.dc(), OBJ_FONT), HGDIOBJ(base));
        // A font must not be deleted while a device has it selected, so the old one goes back
        // first.
        SelectObject(d.canvas.dc(), old);
        DeleteObject(base);
    }
    EXPECT_EQ(guard.leaks(), "");
}

TEST(CaptionList, DrawCaptionUsesTheLastLayout) {
    drawing d;
    caption_class list;
    rq_log_capture cap;
    // An empty list is reported at debug level and is no error. A missing device, tried next with
    // one item in the list, is one.
    list.draw_caption(1, d.white, d.shadow, nullptr, nullptr, nullptr, nullptr, d.canvas.dc(), d.tm, nullptr, -1);
    EXPECT_TRUE(rq_logged(cap, 'D', "caption_class::draw_caption" "empty caption list"));
    list.add_a_caption(stub("again"), -1);
    list.draw_caption(1, d.white, d.shadow, nullptr, nullptr, nullptr, nullptr, nullptr, d.tm, nullptr, -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_class::draw_caption: NT dc handle is NULL"));
    // This draw makes the one layout. The calls to draw_caption after it reuse that layout, so the
    // counter has to stay at 1.
    d.draw(list, 1, d.white);
    EXPECT_EQ(as_stub(list, 0)->layouts, 1);
    d.canvas.clear();
    // Style 5 is not resolved per item here: it draws shadowed.
    list.draw_caption(5, d.red, d.shadow, nullptr, nullptr, nullptr, nullptr, d.canvas.dc(), d.tm, nullptr, -1);
    EXPECT_EQ(as_stub(list, 0)->layouts, 1);
    // The red pen with style 5 gave one plain text in the style test; here the same choice gives
    // two calls, the shadow and the text.
    EXPECT_EQ(d.text_calls().size(), 2u);
}

}  // namespace
}  // namespace caption_test
