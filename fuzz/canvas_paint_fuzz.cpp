// The canvas under random input, headless. Mode 0: random frames and
// layouts (scaled, placed, turned), canvas sizes, zoom records, positions,
// markers, bottom icons, frame sides, captions in any slot number and dirty
// rectangles, painted in turns with random update rectangles. Mode 1:
// random bitmaps and rectangles into the DIB copy and zero fill, whose
// pixels the sanitizers watch.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "display/canvas/canvas_widget_functions.h"
#include "display/canvas/display_depth.h"
#include "fuzz/fuzz_take.h"
#include "fuzz/fuzz_window.h"
#include "markup/captions/caption_polyline.h"
#include "port/gdi/icon.h"

using namespace port::win;

namespace {

// One parent and canvas for the whole run, with icons of every kind.
struct scene {
    // The window must exist before the canvas, which is created as its child. Both stay for the
    // run, so state left on the canvas by one input would reach the next unless paints clears it.
    HWND parent;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;

    scene() {
        parent = rq_fuzz_headless_window("canvas fuzz", 260, 260);
        norva_ref_ptr<default_image_canvas_icons_class> icons(new default_image_canvas_icons_class());
        std::vector<uint32_t> argb(16 * 16);
        // Every third pixel, starting with the first, has alpha 0 and the others are opaque, so
        // icons have holes. The largest colour value is 255 * 977 = 249135, which fits in 24 bits
        // and never spills into the alpha byte.
        for (size_t i = 0; i < argb.size(); ++i) argb[i] = (i % 3 ? 0xFF000000u : 0u) | static_cast<uint32_t>(i * 977);
        const HICON icon = port::icon_from_argb(16, 16, argb.data(), 0, 0, false, false);
        // Numbers 0 to 12 share one icon handle, as do the five bottom icons, so the bitmap is
        // built once.
        for (int32_t i = 0; i < 13; ++i) icons->add_icon(i, 16, 16, icon);
        icons->set_bottom_icon_list(16, 16, std::vector<HICON>(5, icon));
        canvas = new NTnorvaImageCanvas(icons, new canvas_lookup_cache_class(4), 0, 1, 1, 0, 0, 1);
        canvas->Create(nullptr, "", WS_VISIBLE, RECT{0, 0, 100, 100}, port::afx::CWnd::FromHandle(parent), 7);
    }
};

// Built on first use and never destroyed, which spares each input the cost of a window and avoids
// tearing the window down during exit.
scene& the_scene() {
    static scene* s = new scene();
    return *s;
}

template <class T>
T take(const uint8_t*& p, size_t& left) {
    return rq_fuzz_take<T>(p, left);
}

// Replaces the canvas's frame with one of 1 to 64 pixels a side. Of the flag byte, bit 0 picks
// colour, bit 1 two-byte grey, bits 2 and 3 the scale, bit 4 the planar code for colour, and bit 5
// is passed on to the canvas.
void random_frame(NTnorvaImageCanvas& c, const uint8_t*& p, size_t& left) {
    const uint32_t w = 1 + take<uint8_t>(p, left) % 64, h = 1 + take<uint8_t>(p, left) % 64;
    const uint8_t kind = take<uint8_t>(p, left);
    const bool colour = kind & 1;
    const int32_t bytes = colour ? 1 : 1 + (kind >> 1 & 1);
    const int32_t samples = colour ? 3 : 1;
    const double scales[] = {0.5, 1.0, 2.0, 3.0};
    const double scale = scales[kind >> 2 & 3];
    // Rows have 8-bit padding, so the size is a plain product: 10 by 4 in colour is 10 * 4 * 3 =
    // 120 bytes. The added 1 keeps the scaled sizes above zero: 1 pixel at scale 3 truncates to 0
    // and becomes 1.
    norva_ref_ptr<pixel_info_class> layout(new pixel_info_class(
        w, h, 8, bytes, colour ? XDISPLAY_RGB : XDISPLAY_GRAYSCALE, colour ? (kind >> 4 & 1 ? 2 : 0) : 0,
        static_cast<int32_t>(w * h * static_cast<uint32_t>(bytes * samples)), 0, scale, scale, take<int8_t>(p, left) % 8,
        take<int8_t>(p, left) % 8, take<uint8_t>(p, left) % 8, static_cast<int32_t>(w / scale) + 1,
        static_cast<int32_t>(h / scale) + 1, 1.0f, 1.0f));
    norva_ref_ptr<base_memory_class> buffer(new malloc_memory_class());
    auto* bits = static_cast<uint8_t*>(static_cast<malloc_memory_class*>(buffer.get())->malloc(
        static_cast<uint32_t>(layout->bytes_per_image)));
    // The rest of the input is repeated as pixels without being consumed, so the same bytes also
    // steer the later turns.
    for (int32_t i = 0; i < layout->bytes_per_image; ++i) bits[i] = left ? p[i % left] : static_cast<uint8_t>(i * 31);
    norva_ref_ptr<presentation_lut_class> presentation(new presentation_lut_class(bytes == 2 ? 12 : 8));
    // The width is 1 to 4096 and so never zero, while the centre may be 0.
    presentation->window_width = 1 + take<uint16_t>(p, left) % 4096;
    presentation->window_center = take<uint16_t>(p, left) % 4096;
    set_widget_pixel_data(&c, buffer, layout, presentation, 0, 0, kind >> 5 & 1);
}

// Builds a list of up to three lines and then makes one caption call chosen by how % 6. The higher
// bits of the same byte become flags of that call.
void random_caption(NTnorvaImageCanvas& c, const uint8_t*& p, size_t& left) {
    norva_ref_ptr<caption_class> list(new caption_class());
    const int32_t items = take<uint8_t>(p, left) % 4;
    for (int32_t i = 0; i < items; ++i) {
        norva_ref_ptr<caption_polyline_class> line(new caption_polyline_class());
        line->set_num_points(2, 0);
        // The first point may be negative, down to -128, and the second reaches 255, so lines can
        // start and end outside the canvas, which is at most 250 pixels a side.
        line->set_point(0, take<int8_t>(p, left), take<int8_t>(p, left));
        line->set_point(1, take<uint8_t>(p, left), take<uint8_t>(p, left));
        line->set_colour_index(take<uint8_t>(p, left) % 20);
        list->add_a_caption(line, -1);
    }
    // Slot numbers run from -11 to 11, which includes negative ones.
    const int32_t number = take<int8_t>(p, left) % 12;
    const uint8_t how = take<uint8_t>(p, left);
    norva_ref_ptr<base_font_chooser_class> none;
    norva_ref_ptr<base_caption_item_class> item;
    switch (how % 6) {
    case 0:
        set_widget_caption(&c, list, number, how >> 3 & 1, how >> 4 & 1, how >> 5, 1 + how % 5, none);
        break;
    case 1:
        set_widget_caption_from_list(&c, list, number, how >> 3 & 1, how >> 4 & 1, 1);
        break;
    case 2:
        set_widget_caption_cleared(&c, number);
        break;
    case 3:
        // With an empty list the item stays null, so a replacement by nothing is tried too.
        if (items) list->get_caption(0, item);
        replace_widget_caption_item(&c, number, take<int8_t>(p, left) % 4, item, how >> 3 & 1);
        break;
    case 4:
        destroy_widget_caption_item(&c, number, take<int8_t>(p, left) % 4, how >> 3 & 1);
        break;
    default:
        set_widget_show_mask(&c, how);
        break;
    }
}

// Sizes the shared canvas, gives it a frame, then runs up to four turns, each making one kind of
// change and then painting. The change thus meets whatever the earlier turns left behind.
void paints(const uint8_t* p, size_t left) {
    scene& s = the_scene();
    NTnorvaImageCanvas& c = *s.canvas;
    // Sides are 1 to 250 pixels, which stays inside the parent of 260.
    MoveWindow(c.GetSafeHwnd(), 0, 0, 1 + take<uint8_t>(p, left) % 250, 1 + take<uint8_t>(p, left) % 250, FALSE);
    random_frame(c, p, left);
    for (int round = 0; round < 4 && left; ++round) {
        const uint8_t what = take<uint8_t>(p, left);
        switch (what % 8) {
        case 0: {
            const int32_t algorithms[] = {0, 2, 6, 7};
            // The factor runs from 0.1 to 0.1 + 255 / 32, about 8.07. The added 0.1 keeps it from
            // being zero.
            canvas_zoom_info_class zoom(algorithms[what >> 3 & 3], algorithms[what >> 5 & 3], take<uint8_t>(p, left) % 5,
                                        0.1 + take<uint8_t>(p, left) / 32.0, take<int8_t>(p, left), take<int8_t>(p, left),
                                        what >> 7, take<uint8_t>(p, left) % 3, -1.0, -1.0);
            c.canvas_set_zoom_info(zoom);
            break;
        }
        case 1:
            c.canvas_set_position_centered(what >> 3 & 1);
            // Doubling the signed byte gives -256 to 254, enough to push the picture wholly off
            // the canvas.
            c.canvas_set_position(take<int8_t>(p, left) * 2, take<int8_t>(p, left) * 2);
            break;
        case 2:
            if (what & 8)
                c.canvas_show_marker(take<int8_t>(p, left) % 15);
            else
                c.canvas_hide_marker(take<int8_t>(p, left) % 15);
            // Values run from -6 to 6 while the list holds five icons, so numbers on both sides of
            // the list are tried.
            c.canvas_show_bottom_icon(take<int8_t>(p, left) % 7);
            break;
        case 3:
            c.canvas_set_frame_left(what >> 3 & 1, take<uint8_t>(p, left) % 18, take<uint8_t>(p, left) % 9);
            c.canvas_set_frame_bottom(what >> 4 & 1, 2, take<uint8_t>(p, left) % 9);
            break;
        case 4:
            random_caption(c, p, left);
            break;
        case 5:
            // The four sides are independent: a left of 100 with a right of 20 gives an inverted
            // rectangle, which the painter has to take as it comes.
            c.painter().add_dirty_rect(RECT{take<int8_t>(p, left), take<int8_t>(p, left), take<uint8_t>(p, left),
                                            take<uint8_t>(p, left)});
            break;
        case 6:
            if (what & 8) c.canvas_clear_markers();
            if (what & 16) c.canvas_take_zoom_mode();
            // A new frame arrives here while zoom, position and captions of earlier turns are
            // still set.
            if (what & 32) random_frame(c, p, left);
            break;
        default:
            c.canvas_set_presentation(nullptr);
            break;
        }
        RECT update{take<int8_t>(p, left), take<int8_t>(p, left), take<uint8_t>(p, left), take<uint8_t>(p, left)};
        // The top bit selects the canvas's own redraw; otherwise the painter is called directly
        // with the random update rectangle. The same bit is also a flag of the zoom record in case
        // 0.
        if (what & 0x80) {
            c.canvas_redraw_now();
        } else {
            RECT client{0, 0, 0, 0};
            GetClientRect(c.GetSafeHwnd(), &client);
            HDC dc = GetDC(c.GetSafeHwnd());
            c.painter().paint(dc, c.GetSafeHwnd(), client, update, 0);
            // The device context is released in the same turn, so they do not pile up over a long
            // run.
            ReleaseDC(c.GetSafeHwnd(), dc);
        }
    }
    // The next input starts from an empty canvas.
    set_widget_caption_cleared(&c, -1);
    // Leftover captions, markers or pixels would make a failure depend on earlier inputs, and the
    // saved input alone would not repeat it.
    set_widget_caption_cleared(&c, 9);
    c.canvas_clear_markers();
    c.canvas_clear(0);
}

// The two bitmaps get their sizes and depths separately, so copies between unlike depths occur
// along with copies between equal ones.
void dib_copies(const uint8_t* p, size_t left) {
    const int32_t depths[] = {DISPLAY_DEPTH_32_BIT, DISPLAY_DEPTH_24_BIT, DISPLAY_DEPTH_16_BIT,
                              DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE};
    RGBQUAD palette[256] = {};
    norva_ref_ptr<image_canvas_bitmap_class> b[2];
    for (auto& bitmap : b) {
        bitmap = new image_canvas_bitmap_class();
        int32_t recreated = 0, changed = 0;
        // A null device context is passed, so no window is needed in this mode.
        bitmap->verify_bitmap(HDC(), RECT{0, 0, 1 + take<uint8_t>(p, left) % 40, 1 + take<uint8_t>(p, left) % 40},
                              depths[take<uint8_t>(p, left) % 4], take<uint8_t>(p, left) & 1, 0, palette, recreated,
                              changed);
    }
    while (left) {
        // Sides are -128 to 127 against bitmaps of 1 to 40 pixels. Source and target may be empty,
        // inverted, of different sizes or far outside.
        const RECT s{take<int8_t>(p, left), take<int8_t>(p, left), take<int8_t>(p, left), take<int8_t>(p, left)};
        const RECT d{take<int8_t>(p, left), take<int8_t>(p, left), take<int8_t>(p, left), take<int8_t>(p, left)};
        blit_between_dibs(b[0], b[1], s, d);
        // The fill reuses the copy's second rectangle on either bitmap. A turn asks for nine bytes
        // in all, and the loop ends when none are left.
        zero_region_of_dib(b[take<uint8_t>(p, left) & 1], d);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size < 1 || size > 4096) return 0;
    if (data[0] & 1)
        dib_copies(data + 1, size - 1);
    else
        paints(data + 1, size - 1);
    return 0;
}
