// The image looked up straight into the 32-bit window against the paint
// through the 8-bit back bitmap: two canvases go through the same steps,
// one kept on the back bitmap, and their windows must match pixel for pixel
// after every paint, captions, markers and frames over the image included.
#include <gtest/gtest.h>

#include <functional>

#include "display/canvas/canvas_painter.h"
#include "display/canvas/canvas_widget_functions.h"
#include "markup/captions/caption_list.h"
#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_text.h"
#include "tests/display/support/canvas_display_fixture.h"
#include "tests/display/support/canvas_fixture.h"
#include "tests/port/ui/ui_fixture.h"

namespace {

using namespace port::win;
using canvas_fx::canvas_window;

using CanvasDirectPaint = canvas_display_test;

// A text caption at a place given in fractions of the canvas.
norva_ref_ptr<caption_class> text_caption(const char* text, float x, float y) {
    norva_ref_ptr<caption_text_class> item(new caption_text_class);
    item->set_text_and_position(norva_string_class(text), x, y, 2, 0);
    norva_ref_ptr<caption_class> list(new caption_class);
    list->add_a_caption(item, -1);
    return list;
}

// A diagonal line across the canvas, as the annotations draw it.
norva_ref_ptr<caption_class> line_caption(float x1, float y1, float x2, float y2, int32_t colour) {
    norva_ref_ptr<caption_polyline_class> line(new caption_polyline_class());
    line->set_num_points(2, 0);
    line->set_point(0, x1, y1);
    line->set_point(1, x2, y2);
    line->set_colour_index(colour);
    norva_ref_ptr<caption_class> list(new caption_class);
    list->add_a_caption(line, -1);
    return list;
}

void wl_caption(NTnorvaImageCanvas& c, const char* text) {
    norva_ref_ptr<caption_class> list = text_caption(text, 0.5f, -0.5f);
    set_widget_caption_typed(&c, list, 5, 0, 1, 1, 1);
}

void overlays(NTnorvaImageCanvas& c) {
    wl_caption(c, "W 4096 : L 2048");
    norva_ref_ptr<caption_class> corner = text_caption("PATIENT^NAME 12345", 0.02f, 0.02f);
    set_widget_caption_typed(&c, corner, 0, 0, 1, 1, 1);
    norva_ref_ptr<caption_class> line = line_caption(3.0f, 5.0f, 90.0f, 70.0f, 2);
    set_widget_caption_typed(&c, line, 3, 0, 1, 1, 1);
    c.canvas_set_frame_left(1, 1, 0);
    c.canvas_set_frame_top(1, 1, 0);
}

// The icons are masked: the mask ANDs the image's palette indices and the
// colours are ORed into them.
void markers(NTnorvaImageCanvas& c) {
    c.canvas_show_marker(canvas_selection_dot_marker);
    c.canvas_show_marker(0);
    c.canvas_show_marker(3);
    c.canvas_show_bottom_icon(1);
    c.canvas_set_qc_mark(1);
}

struct paint_case {
    const char* name;
    std::function<canvas_fx::frame()> make;
    RECT canvas;
    std::function<void(NTnorvaImageCanvas&)> dress;
    bool zoomed;
    bool straight;  // whether the window change goes straight into the window
};

TEST_F(CanvasDirectPaint, TheWindowHoldsThePixelsOfThePaintThroughTheBackBitmap) {
    const paint_case cases[] = {
        {"plain CT", [] { return canvas_fx::grey_ramp(96, 80); }, RECT{0, 0, 128, 96}, nullptr, false, true},
        {"captions and frame", [] { return canvas_fx::grey_ramp(96, 80); }, RECT{0, 0, 96, 80}, overlays, false,
         true},
        {"masked markers", [] { return canvas_fx::grey_ramp(96, 80); }, RECT{0, 0, 96, 80},
         [](NTnorvaImageCanvas& c) {
             overlays(c);
             markers(c);
         },
         false, true},
        {"inverted table",
         [] {
             canvas_fx::frame f = canvas_fx::grey_ramp(96, 80);
             f.presentation->invert_on_output = 1;
             return f;
         },
         RECT{0, 0, 96, 80}, markers, false, true},
        {"CR at a zoom",
         [] {
             canvas_fx::frame f = canvas_fx::grey_ramp(200, 160);
             f.presentation->rescale_intercept = 0;
             return f;
         },
         RECT{0, 0, 120, 90}, overlays, true, false},
    };
    for (const paint_case& k : cases) {
        SCOPED_TRACE(k.name);
        canvas_window through(ui_test::test_class, k.canvas, icons_.list, 0, 300, 200);
        canvas_window straight(ui_test::test_class, k.canvas, icons_.list, 0, 300, 200);
        // Side by side: neither covers the other.
        MoveWindow(straight.parent, 310, 0, 300, 200, TRUE);
        through.canvas->painter().direct_lookup_allowed = 0;
        canvas_fx::frame f = k.make();
        canvas_window* both[2] = {&through, &straight};
        auto step = [&](const char* what, const std::function<void(NTnorvaImageCanvas&)>& change) {
            for (canvas_window* w : both) {
                change(*w->canvas);
                ASSERT_EQ(w->canvas->canvas_redraw_now(), 0) << what;
            }
            EXPECT_EQ(port::test::compare(grab(through), grab(straight)), "") << what;
        };
        step("shown", [&](NTnorvaImageCanvas& c) {
            f.show(c);
            if (k.zoomed) {
                canvas_zoom_info_class fit;
                fit.mode = CANVAS_ZOOM_FIT_IMAGE;
                c.canvas_set_zoom_info(fit);
            }
            if (k.dress) k.dress(c);
        });
        const int32_t windows[3][2] = {{1000, 1500}, {3000, 900}, {600, 2600}};
        for (const auto& wl : windows) {
            step("window changed", [&](NTnorvaImageCanvas& c) {
                norva_ref_ptr<presentation_lut_class> r = canvas_fx::record(12, wl[0], wl[1]);
                r->invert_on_output = f.presentation->invert_on_output;
                c.canvas_set_presentation(r.get());
                if (k.dress) wl_caption(c, wl[0] > 2000 ? "W 3000 : L 900" : "W 1000 : L 1500");
            });
            EXPECT_EQ(straight.canvas->painter().back_image_stale, k.straight ? 1 : 0);
        }
        step("caption moved over the image", [&](NTnorvaImageCanvas& c) {
            norva_ref_ptr<caption_class> list = text_caption("moved", 0.4f, 0.4f);
            set_widget_caption_typed(&c, list, 1, 0, 1, 1, 1);
        });
        step("marker hidden", [&](NTnorvaImageCanvas& c) { c.canvas_hide_marker(canvas_selection_dot_marker); });
        step("window and caption", [&](NTnorvaImageCanvas& c) {
            c.canvas_set_presentation(canvas_fx::record(12, 1800, 1200).get());
            wl_caption(c, "W 1800 : L 1200");
        });
        // A new zoom record of the same mode: nothing is looked up again.
        step("zoom record changed", [&](NTnorvaImageCanvas& c) {
            canvas_zoom_info_class other;
            c.canvas_get_zoom_info(other);
            other.set_centre(10.0, 12.0, 0);
            c.canvas_set_zoom_info(other);
        });
        step("window again", [&](NTnorvaImageCanvas& c) {
            c.canvas_set_presentation(canvas_fx::record(12, 2000, 1000).get());
        });
        // The picture handed out is the whole one, stale area or not.
        norva_ref_ptr<image_canvas_bitmap_class> a, b;
        ASSERT_EQ(through.canvas->canvas_get_image_canvas_bitmap(a), 0);
        ASSERT_EQ(straight.canvas->canvas_get_image_canvas_bitmap(b), 0);
        HBITMAP ha, hb;
        ASSERT_EQ(a->get_bitmap_handle(ha), 0);
        ASSERT_EQ(b->get_bitmap_handle(hb), 0);
        EXPECT_EQ(port::test::compare(port::test::image::from_bitmap(ha), port::test::image::from_bitmap(hb)), "");
    }
}

}  // namespace
