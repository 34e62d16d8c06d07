// What the painter draws besides the image and maps besides its pixels:
// link markers at their places, the bottom row of icons, the selection
// frame in caption slot 9, and canvas points to stored pixels and back.
#include <gtest/gtest.h>

#include "display/canvas/canvas_painter.h"
#include "markup/captions/caption_polyline.h"
#include "port/gdi/screen.h"
#include "tests/display/support/canvas_display_fixture.h"
#include "tests/display/support/canvas_fixture.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using namespace port::win;
using canvas_fx::canvas_window;
using port::test::image;

using CanvasOverlays = canvas_display_test;

COLORREF icon_colour(uint32_t rgb) { return port::gdi::colorref_of(rgb); }

TEST_F(CanvasOverlays, MarkersSitAtTheirPlacesOnTheCanvas) {
    // A colour frame: the bitmaps hold 32 bits and the icons' own colours.
    canvas_window w(ui_test::test_class, RECT{0, 0, 100, 80}, icons_.list);
    canvas_fx::frame f = canvas_fx::colour_ramp(4, 4);
    f.show(*w.canvas);
    for (int32_t i = 0; i < canvas_marker_count; ++i) w.canvas->canvas_show_marker(i);
    w.canvas->canvas_redraw_now();
    const struct {
        int32_t x, y;
    } places[canvas_marker_count] = {{5, 37},  {37, 5},  {69, 5}, {66, 46}, {31, 5},  {50, 5},  {5, 69},
                                     {37, 5},  {5, 101}, {5, 69}, {68, 8},  {68, 40}, {68, 72}};
    const display_2d_image_class& p = w.canvas->painter();
    for (int32_t i = 0; i < canvas_marker_count; ++i) {
        const auto it = p.marker_rects.find(i);
        ASSERT_NE(it, p.marker_rects.end()) << i;
        EXPECT_EQ(it->second.x, places[i].x) << i;
        EXPECT_EQ(it->second.y, places[i].y) << i;
        EXPECT_EQ(it->second.width, 32) << i;
    }
    const image g = display_.grab_client(w.hwnd());
    // Marker 0 alone at its place: its square, and its transparent border.
    EXPECT_EQ(g.at(5 + 16, 37 + 16) & 0xFFFFFF, icon_colour(canvas_fx::test_icons::marker_colour(0)));
    EXPECT_EQ(g.at(5 + 1, 37 + 16) & 0xFFFFFF, 0u);
    // Drawn in index order: 11 over 3 where they meet.
    EXPECT_EQ(g.at(80, 60) & 0xFFFFFF, icon_colour(canvas_fx::test_icons::marker_colour(11)));

    // Hidden again: its place is repainted from the image and the black border.
    w.canvas->canvas_hide_marker(0);
    EXPECT_EQ(w.canvas->canvas_is_marker_shown(0), 0);
    EXPECT_EQ(w.canvas->canvas_marker_shown(2), 1);
    w.canvas->canvas_redraw_now();
    EXPECT_EQ(display_.grab_client(w.hwnd()).at(5 + 16, 37 + 16) & 0xFFFFFF, 0u);
    // Cleared together: the whole canvas is repainted.
    w.canvas->canvas_clear_markers();
    w.canvas->canvas_redraw_now();
    const image cleared = display_.grab_client(w.hwnd());
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            if (x < 48 || x >= 52 || y < 38 || y >= 42) ASSERT_EQ(cleared.at(x, y) & 0xFFFFFF, 0u) << x << "," << y;
}

TEST_F(CanvasOverlays, BottomIconsFillRowsUpwards) {
    canvas_window w(ui_test::test_class, RECT{0, 0, 100, 80}, icons_.list);
    canvas_fx::frame f = canvas_fx::colour_ramp(4, 4);
    f.show(*w.canvas);
    for (int32_t i = 0; i < 4; ++i) w.canvas->canvas_show_bottom_icon(i);
    w.canvas->canvas_redraw_now();
    const image g = display_.grab_client(w.hwnd());
    // Rows start at y = 80 - 32 - 18: x 0, 34 and 68, then 34 higher.
    const struct {
        int32_t x, y;
    } centres[] = {{16, 46}, {50, 46}, {84, 46}, {16, 12}};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(g.at(centres[i].x, centres[i].y) & 0xFFFFFF, icon_colour(0x0000FFu - static_cast<uint32_t>(i) * 0x10))
            << i;
    EXPECT_EQ(g.at(16, 46 + 18) & 0xFFFFFF, 0u) << "below the row";
    w.canvas->canvas_clear_bottom_icons();
    EXPECT_EQ(w.canvas->painter().bottom_icon_shown[0], 0);
}

TEST_F(CanvasOverlays, TheSelectionFrameIsCaptionNineInItsPenColour) {
    canvas_window w(ui_test::test_class, RECT{0, 0, 100, 80}, icons_.list);
    caption_handler_for_canvas_class& captions = w.canvas->captions();
    w.canvas->canvas_set_frame_left(1, 1, 2);
    const norva_ref_ptr<caption_class> first = captions.slot(canvas_frame_caption).caption_list;
    ASSERT_TRUE(first);
    ASSERT_EQ(first->get_number_of_captions(), 1);
    norva_ref_ptr<base_caption_item_class> item;
    first->get_caption(0, item);
    auto* line = dynamic_cast<caption_polyline_class*>(item.get());
    ASSERT_TRUE(line);
    float x1, y1, x2, y2;
    line->get_point(0, x1, y1);
    line->get_point(1, x2, y2);
    EXPECT_EQ(x1, 2);
    EXPECT_EQ(y1, 2);
    EXPECT_EQ(x2, 2);
    EXPECT_EQ(y2, 77);
    EXPECT_EQ(line->get_colour_index(), 1);

    // The same side again, or only the high bits of show: no rebuild.
    w.canvas->canvas_set_frame_left(1, 1, 2);
    w.canvas->canvas_set_frame_left(0x10001, 1, 2);
    EXPECT_EQ(captions.slot(canvas_frame_caption).caption_list.get(), first.get());
    w.canvas->canvas_set_frame_right(1, 1, 2);
    w.canvas->canvas_set_frame_top(1, 1, 2);
    w.canvas->canvas_set_frame_bottom(1, 1, 2);
    EXPECT_EQ(captions.slot(canvas_frame_caption).caption_list->get_number_of_captions(), 4);

    w.canvas->canvas_redraw_now();
    const image g = display_.grab_client(w.hwnd());
    const COLORREF red = RGB(255, 0, 0);
    // Each line lies on its black shadow one pixel right and down; the top
    // line's shadow, drawn after the right line, crosses it at y 3.
    for (int y = 2; y < 77; ++y) {
        EXPECT_EQ(g.at(2, y) & 0xFFFFFF, red) << "left at " << y;
        EXPECT_EQ(g.at(3, y) & 0xFFFFFF, y == 2 ? red : 0u) << "left's shadow at " << y;
        if (y != 3) EXPECT_EQ(g.at(97, y) & 0xFFFFFF, red) << "right at " << y;
    }
    for (int x = 2; x < 97; ++x) {
        EXPECT_EQ(g.at(x, 2) & 0xFFFFFF, red) << "top at " << x;
        EXPECT_EQ(g.at(x, 77) & 0xFFFFFF, red) << "bottom at " << x;
    }
    EXPECT_EQ(g.at(1, 40) & 0xFFFFFF, 0u);

    // Every side hidden: slot 9 is cleared and the lines go at the next paint.
    w.canvas->canvas_set_frame_left(0, 1, 2);
    w.canvas->canvas_set_frame_right(0, 1, 2);
    w.canvas->canvas_set_frame_top(0, 1, 2);
    w.canvas->canvas_set_frame_bottom(0, 1, 2);
    EXPECT_FALSE(captions.slot(canvas_frame_caption).caption_list);
    w.canvas->canvas_redraw_now();
    EXPECT_EQ(display_.grab_client(w.hwnd()).at(2, 40) & 0xFFFFFF, 0u);
}

TEST_F(CanvasOverlays, CanvasPointsMapToStoredPixelsAndBack) {
    canvas_window w(ui_test::test_class, RECT{0, 0, 200, 160}, icons_.list);
    // A frame scaled up twice from 50 x 40 stored pixels, its stored pixel
    // (0, 0) at (4, 6) of the output.
    canvas_fx::frame f = canvas_fx::grey_ramp(100, 80);
    f.layout->x_scale_factor = f.layout->y_scale_factor = 2.0;
    f.layout->actual_x_origin = 4;
    f.layout->actual_y_origin = 6;
    f.layout->unrotated_unscaled_width = 50;
    f.layout->unrotated_unscaled_height = 40;
    f.show(*w.canvas);
    w.canvas->canvas_redraw_now();
    const display_2d_image_class& p = w.canvas->painter();
    ASSERT_EQ(p.origin_x, 50);
    ASSERT_EQ(p.origin_y, 40);
    NTnorvaImageCanvas& c = *w.canvas;
    int32_t x = 0, y = 0;
    ASSERT_EQ(c.canvas_point_to_unrotated_unscaled_pixel(54, 46, x, y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // Halves go away from zero either way.
    ASSERT_EQ(c.canvas_point_to_unrotated_unscaled_pixel(54 + 3, 46 - 3, x, y), 0);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, -2);
    ASSERT_EQ(c.canvas_get_rotated_image_pixel(0, 0, x, y), 0);
    EXPECT_EQ(x, 54);
    EXPECT_EQ(y, 46);
    double dx = 0, dy = 0;
    ASSERT_EQ(c.canvas_get_rotated_image_pixel(1.5, 2.0, dx, dy), 0);
    EXPECT_DOUBLE_EQ(dx, 57.0);
    EXPECT_DOUBLE_EQ(dy, 50.0);
    float fx = 0, fy = 0;
    ASSERT_EQ(c.canvas_get_original_pixel(55, 46, fx, fy), 0);
    EXPECT_FLOAT_EQ(fx, 0.5f);
    EXPECT_FLOAT_EQ(fy, 0.0f);
    ASSERT_EQ(c.canvas_get_original_pixel(55, 46, x, y), 0);
    EXPECT_EQ(x, 1);

    // Without a store, or a frame, nothing maps and the point stays.
    rq_log_capture log;
    display_2d_image_class bare(icons_.list, nullptr, nullptr, 1, 1, 0, 0, 1);
    dx = dy = 0;
    EXPECT_EQ(bare.get_widget_unrotated_unscaled_pixel(7.0, 8.0, dx, dy), -1);
    EXPECT_EQ(dx, 7.0);
    EXPECT_EQ(dy, 8.0);
    EXPECT_TRUE(rq_logged(log, 'E', "display_2d_image_class::get_widget_unrotated_unscaled_pixel: no image in widget"));
    EXPECT_EQ(bare.get_widget_rotated_image_pixel(7, 8, x, y), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "display_2d_image_class::get_widget_rotated_image_pixel: no image in widget"));
    c.canvas_clear(0);
    EXPECT_EQ(c.canvas_get_original_pixel(7, 8, fx, fy), -1);
    EXPECT_EQ(fx, 7.0f);
    EXPECT_TRUE(rq_logged(log, 'E', "display_2d_image_class::get_widget_original_pixel: no pixel_info set in widget"));
}

}  // namespace
