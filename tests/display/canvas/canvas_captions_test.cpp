// The ten caption slots of a canvas: what each change marks dirty, which
// slots draw with and without an image, and the pens a drawing makes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "display/canvas/canvas_captions.h"
#include "markup/captions/caption_polyline.h"
#include "port/testkit/recording_dc.h"
#include "tests/support/log_capture.h"

namespace {

using namespace port::win;

// A line in window pixels whose layouts the test can watch.
class watched_line : public caption_polyline_class {
public:
    // The two points are the ends of the line. The hook is optional, and tests that only need
    // something to draw leave it out.
    watched_line(float x1, float y1, float x2, float y2, std::function<void()> on_setup = {})
        : on_setup_(std::move(on_setup)) {
        set_num_points(2, 0);
        set_point(0, x1, y1);
        set_point(1, x2, y2);
    }
    void setup_object(int32_t ox, int32_t oy, float zx, float zy, const region_rect* image, const region_rect* window,
                      int32_t thickness, HDC dc, TEXTMETRIC metrics, int32_t min_char, int32_t max_char,
                      const caption_char_extents* extents, int32_t rotation, int32_t w, int32_t h) override {
        // The hook runs before the base class lays out the line, while the handler is in the
        // middle of its drawing, so it can read state that belongs to that drawing. Calling an
        // empty std::function would throw, hence the test.
        if (on_setup_) on_setup_();
        caption_polyline_class::setup_object(ox, oy, zx, zy, image, window, thickness, dc, metrics, min_char, max_char,
                                             extents, rotation, w, h);
    }

private:
    std::function<void()> on_setup_;
};

norva_ref_ptr<caption_class> list_of(std::vector<norva_ref_ptr<base_caption_item_class>> items) {
    norva_ref_ptr<caption_class> list(new caption_class());
    for (auto& item : items) list->add_a_caption(item, -1);
    return list;
}

// One horizontal line in a list of its own, from (x, y) to (x + length, y).
norva_ref_ptr<caption_class> line(int32_t x, int32_t y, int32_t length = 10) {
    return list_of({new watched_line(float(x), float(y), float(x + length), float(y))});
}

// Handler and device for one case: slots drawn with or without an image.
struct scene {
    caption_handler_for_canvas_class handler;
    port::test::recording_dc dc{200, 200, RGB(0, 0, 0)};
    const norva_ref_ptr<base_font_chooser_class> none;

    // The defaults give style 1 and text mode 3, so a test that passes only a slot and a list
    // differs from another in nothing else.
    int set(int32_t n, const norva_ref_ptr<caption_class>& list, int32_t style = 1, int32_t mode = 3) {
        return handler.set_caption(list, n, 0, 0, style, mode, none);
    }
    region_rect draw(int32_t image = 1) {
        region_rect out;
        // region_rect takes its width and height before its corner. The window area is therefore
        // 200 by 200 at the origin, and the clip in the last argument but one covers all of it.
        handler.redisplay_caption(dc.dc(), image, 0, region_rect(200, 200, 0, 0), region_rect(100, 100, 50, 50),
                                  nullptr, region_rect(200, 200, 0, 0), out);
        return out;
    }
    // Reads the dirty area and leaves it in place, where forget_dirty takes it and so clears it.
    region_rect dirty() {
        region_rect r;
        handler.get_repaint_area(RECT{0, 0, 200, 200}, r);
        return r;
    }
    void forget_dirty() {
        region_rect r;
        handler.take_repaint_area(RECT{0, 0, 200, 200}, r);
    }
};

// The white strokes drawn (text mode 3 draws each with a black shadow first).
size_t strokes(const port::test::recording_dc& dc) {
    size_t n = 0;
    // Only white calls are counted, since the black shadow would double the number. Each
    // comparison adds 0 or 1.
    for (const std::string& call : dc.calls("Polyline")) n += call.find("#ffffff") != std::string::npos;
    return n;
}

bool same(const region_rect& a, const region_rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string text(const region_rect& r) {
    return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height) + ")";
}

TEST(CanvasCaptions, WhatEachChangeMarksDirty) {
    // The box a drawn 10-pixel line at (20, 30) takes, with its margin.
    region_rect line_box;
    {
        // The box is measured in a scene of its own, so the cases below can compare with what the
        // handler records for the line and need no margin written into the test.
        scene s;
        s.set(3, line(20, 30));
        s.draw();
        line_box = s.handler.slot(3).caption_list->entries[0].drawn_box;
        ASSERT_FALSE(line_box.is_empty());
    }
    // The dirty area stands for pixels already on the screen that must be painted over. That is
    // why a replaced list marks the old line's box and the new line at (100, 100) adds nothing.
    struct row {
        const char* what;
        std::function<void(scene&)> act;
        bool dirty_is_line_box;
    } rows[] = {
        {"the same list and values again",
         [](scene& s) {
             // The list is held here while it is handed back to the slot that already has it, so
             // the handler sees the same object and not an equal copy.
             norva_ref_ptr<caption_class> kept = s.handler.slot(3).caption_list;
             s.set(3, kept);
         },
         false},
        {"a style of 0 is 1, as the slot has it",
         [](scene& s) {
             norva_ref_ptr<caption_class> kept = s.handler.slot(3).caption_list;
             s.set(3, kept, 0);
         },
         false},
        {"the drawn list replaced", [](scene& s) { s.set(3, line(100, 100)); }, true},
        {"a list merged in",
         [](scene& s) {
             // Merging moves the items out of the given list and leaves it empty. The slot's drawn
             // line stays where it was, so nothing needs to be painted over.
             norva_ref_ptr<caption_class> more = line(100, 100);
             EXPECT_EQ(s.handler.merge_caption(more, 3, 0, 0, 1, s.none), 0);
             EXPECT_EQ(more->get_number_of_captions(), 0) << "the items moved";
             EXPECT_EQ(s.handler.slot(3).caption_list->get_number_of_captions(), 2) << "after the slot's own";
         },
         false},
        {"every slot but 9 cleared",
         [](scene& s) {
             // -1 stands for all slots except 9, which has to be cleared by its own number.
             EXPECT_EQ(s.handler.set_caption_cleared(-1), 0);
             EXPECT_FALSE(s.handler.slot(3).caption_list);
             EXPECT_TRUE(s.handler.slot(9).caption_list) << "the selection frame stays";
         },
         true},
        {"a never drawn slot cleared",
         [](scene& s) {
             // Slot 4 gets its list after the drawing, so clearing it leaves nothing on the screen
             // to remove.
             s.set(4, line(150, 150));
             EXPECT_EQ(s.handler.set_caption_cleared(4), 0);
         },
         false},
        {"an item replaced, its area not used",
         [](scene& s) {
             // The last argument of replace_caption_item decides whether the old item's box
             // becomes dirty. The new line, from (1,1) to (5,1), is in neither expected area.
             norva_ref_ptr<base_caption_item_class> item(new watched_line(1, 1, 5, 1));
             EXPECT_EQ(s.handler.replace_caption_item(3, 0, item, 0), 0);
         },
         false},
        {"an item replaced, its area used",
         [](scene& s) {
             norva_ref_ptr<base_caption_item_class> item(new watched_line(1, 1, 5, 1));
             EXPECT_EQ(s.handler.replace_caption_item(3, 0, item, 1), 0);
         },
         true},
        {"an item destroyed", [](scene& s) { EXPECT_EQ(s.handler.destroy_caption_item(3, 0, 1), 0); }, true},
        {"another show mask", [](scene& s) { s.handler.set_show_mask(5); }, true},
        {"the same show mask", [](scene& s) { s.handler.set_show_mask(63); }, false},
    };
    for (const row& r : rows) {
        // Each case gets a new scene. Slots 3 and 9 are drawn first so that their boxes are known,
        // and only then is the dirty area taken, so what is read after the change comes from that
        // change alone.
        scene s;
        s.set(3, line(20, 30));
        s.set(9, line(0, 190));
        s.draw();
        s.forget_dirty();
        r.act(s);
        const region_rect d = s.dirty();
        if (r.dirty_is_line_box) {
            region_rect want = line_box;
            // The mask concerns both drawn slots, so the box of slot 9, down at y = 190, is joined
            // to that of slot 3. In the other cases slot 9 must add nothing.
            if (std::string(r.what) == "another show mask") want.unite(s.handler.slot(9).caption_list->entries[0].drawn_box);
            EXPECT_TRUE(same(d, want)) << r.what << ": " << text(d) << " for " << text(want);
        } else {
            EXPECT_TRUE(d.is_empty()) << r.what << ": " << text(d);
        }
        // This holds after each case, including a style passed as 0 and a slot that has been
        // cleared.
        EXPECT_EQ(s.handler.slot(3).style, 1) << r.what;
    }
}

TEST(CanvasCaptions, WithoutAnImageOnlySlotsEightAndNineDraw) {
    scene s;
    // The lines lie 15 pixels apart, at y = 5, 20 and so on to 140, so a clip can take in one slot
    // without its neighbour.
    for (int32_t n = 0; n < caption_handler_for_canvas_class::caption_count; ++n) s.set(n, line(5, 5 + 15 * n));
    s.draw(0);
    EXPECT_EQ(strokes(s.dc), 2u);
    for (int32_t n = 0; n < caption_handler_for_canvas_class::caption_count; ++n) {
        const bool drawn = n == 8 || n == 9;
        EXPECT_EQ(s.handler.slot(n).drawn, drawn) << n;
        // A slot that was passed over stays marked as changed. Losing that mark would limit its
        // first real drawing to whatever the clip happened to touch.
        EXPECT_EQ(s.handler.slot(n).changed, !drawn) << n << ": left to draw whole later";
    }
    s.dc.clear();
    s.draw(1);
    EXPECT_EQ(strokes(s.dc), 9u) << "every slot but 8";
    // Slot 8 was drawn without the image, so its flag must go back to false once a drawing leaves
    // it out.
    EXPECT_FALSE(s.handler.slot(8).drawn);
    // A slot that was not changed draws only what meets the clip.
    s.dc.clear();
    region_rect out;
    // The clip is 50 wide and 10 high at the origin. Slot 0's line at y = 5 meets it and slot 1's
    // at y = 20 does not. This needs the full drawing just before, which used up the changed
    // marks.
    s.handler.redisplay_caption(s.dc.dc(), 1, 0, region_rect(200, 200, 0, 0), region_rect(), nullptr,
                                region_rect(50, 10, 0, 0), out);
    EXPECT_EQ(strokes(s.dc), 1u) << "slot 0's line only";
}

TEST(CanvasCaptions, TenSlotsOfOneColourMakeTheColourPensOnce) {
    scene s;
    std::vector<HPEN> seen;
    for (int32_t n = 0; n < caption_handler_for_canvas_class::caption_count; ++n) {
        // The hook asks for the handler's colour pen while each line is being laid out, so seen
        // gets one entry for each layout.
        norva_ref_ptr<base_caption_item_class> item(
            new watched_line(5, float(5 + 15 * n), 20, float(5 + 15 * n), [&] { seen.push_back(s.handler.colour_pen(0)); }));
        s.set(n, list_of({item}));
    }
    s.draw(1);
    // Nine and not ten, because slot 8 is not laid out when there is an image.
    ASSERT_EQ(seen.size(), 9u);
    for (HPEN p : seen) EXPECT_EQ(p, seen.front());
    // Nine null handles would also be equal to each other, so the pen has to be checked for being
    // there at all.
    EXPECT_TRUE(seen.front());
    EXPECT_EQ(strokes(s.dc), 9u) << "in the default text colour";
}

TEST(CanvasCaptions, RefusesNumbersOutsideTheSlotsAndItemsItCannotReach) {
    rq_log_capture log;
    scene s;
    norva_ref_ptr<base_caption_item_class> item(new watched_line(1, 1, 2, 1)), none_item;
    // The rows share one scene, and slot 3 must stay empty throughout them because several
    // messages depend on it. The level differs between the calls, but each refusal returns -1.
    struct row {
        const char* what;
        std::function<int()> act;
        char level;
        const char* logged;
    } rows[] = {
        {"set 10", [&] { return s.set(10, line(0, 0)); }, 'E',
         "caption_handler_for_canvas_class::do_caption: caption number, 10, not in the allowed range 0 to 9"},
        {"merge -1", [&] { return s.handler.merge_caption(line(0, 0), -1, 0, 0, 1, s.none); }, 'E',
         ": caption number, -1, not in the allowed range 0 to 9"},
        {"clear 12", [&] { return s.handler.set_caption_cleared(12); }, 'I',
         "caption_handler_for_canvas_class::set_caption_cleared: caption number, 12, not in the allowed range 0 to 9"},
        {"null item", [&] { return s.handler.replace_caption_item(3, 0, none_item, 1); }, 'I',
         "caption_handler_for_canvas_class::do_caption_item: attempt to put NULL caption item into caption # 3 at position0"},
        {"empty slot", [&] { return s.handler.replace_caption_item(3, 0, item, 1); }, 'I',
         "caption_handler_for_canvas_class::do_caption_item: there is no caption set for caption_number 3"},
        {"copy of an empty slot",
         [&] {
             caption_class out;
             return s.handler.get_caption_copy(out, 3);
         },
         'D', "caption_handler_for_canvas_class::get_caption_copy: there is no caption set for caption_number 3"},
    };
    for (const row& r : rows) {
        log.clear();
        EXPECT_EQ(r.act(), -1) << r.what;
        EXPECT_TRUE(rq_logged(log, r.level, r.logged)) << r.what << ": " << log.text();
    }
    // Slot 3 now has one item, at index 0, so 4 is past its end. The failed delete leaves that
    // item alone, and the calls below still find it.
    s.set(3, line(0, 0));
    EXPECT_EQ(s.handler.destroy_caption_item(3, 4, 1), -1);
    EXPECT_TRUE(rq_logged(log, 'I', "unable to delete item number 4 for caption # 3"));
    norva_ref_ptr<base_caption_item_class> got;
    EXPECT_EQ(s.handler.get_caption_item(3, 0, got), 0);
    EXPECT_TRUE(got);
    caption_class copy;
    // An item is put into the target first, so that a count of 1 afterwards proves it was emptied
    // and not added to.
    copy.add_a_caption(item, -1);
    EXPECT_EQ(s.handler.get_caption_copy(copy, 3), 0);
    ASSERT_EQ(copy.get_number_of_captions(), 1) << "the caller's list emptied first";
    // The copy is a new list holding the same items, so a change made to an item through one list
    // shows in the other.
    EXPECT_EQ(copy.entries[0].item.get(), got.get()) << "the items are shared";
}

}  // namespace
