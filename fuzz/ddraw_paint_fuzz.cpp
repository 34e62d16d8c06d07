// The canvas's DirectDraw paint under random input, headless, on the
// software card: each input picks a card profile and the painter's modes,
// then random frames, zoom records (hardware-stretchable ones included),
// positions, markers, window sizes, lost surfaces and display mode changes,
// painted in turns with random update rectangles. Every paint must succeed
// (a failed DirectDraw paint is taken over by GDI), and hiding the canvas
// must release every DirectDraw object.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "display/canvas/canvas_widget_functions.h"
#include "fuzz/fuzz_take.h"
#include "fuzz/fuzz_window.h"
#include "port/ddraw/ddraw.h"
#include "port/gdi/icon.h"

using namespace port::win;

namespace {

// Built once and shared by every input, so whatever a run changes on the canvas must be put back
// at the end of paints(). The live field is the count of DirectDraw objects before any paint,
// which each run must return to.
struct scene {
    HWND parent;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    int live;

    scene() {
        parent = rq_fuzz_headless_window("ddraw paint fuzz", 300, 300);
        norva_ref_ptr<default_image_canvas_icons_class> icons(new default_image_canvas_icons_class());
        std::vector<uint32_t> argb(16 * 16);
        // Every third pixel has alpha 0, the others are opaque. The colour term is at most 255 *
        // 977 = 249135, which fits in 24 bits and so never touches the alpha.
        for (size_t i = 0; i < argb.size(); ++i) argb[i] = (i % 3 ? 0xFF000000u : 0u) | static_cast<uint32_t>(i * 977);
        const HICON icon = port::icon_from_argb(16, 16, argb.data(), 0, 0, false, false);
        // Thirteen icons, numbered 0 to 12, match the "% 13" that picks a marker in paints().
        for (int32_t i = 0; i < 13; ++i) icons->add_icon(i, 16, 16, icon);
        icons->set_bottom_icon_list(16, 16, std::vector<HICON>(3, icon));
        canvas = new NTnorvaImageCanvas(icons, new canvas_lookup_cache_class(4), 0, 1, 1, 0, 0, 1);
        canvas->Create(nullptr, "", WS_VISIBLE, RECT{0, 0, 100, 100}, port::afx::CWnd::FromHandle(parent), 7);
        live = port::ddraw_live_objects();
    }
};

scene& the_scene() {
    // Held by a pointer that is never deleted, so no destructor of the window or canvas runs at
    // process exit.
    static scene* s = new scene();
    return *s;
}

template <class T>
T take(const uint8_t*& p, size_t& left) {
    return rq_fuzz_take<T>(p, left);
}

void random_frame(NTnorvaImageCanvas& c, const uint8_t*& p, size_t& left) {
    const uint32_t w = 1 + take<uint8_t>(p, left) % 96, h = 1 + take<uint8_t>(p, left) % 96;
    // Bit 0 picks colour, bit 1 two-byte grey (ignored for colour), bit 4 the colour layout, bit 5
    // the last argument of set_widget_pixel_data. So 0x02 gives grey with 2 bytes a pixel, and
    // 0x11 gives RGB with 3 samples of 1 byte and layout 2.
    const uint8_t kind = take<uint8_t>(p, left);
    const bool colour = kind & 1;
    const int32_t bytes = colour ? 1 : 1 + (kind >> 1 & 1);
    const int32_t samples = colour ? 3 : 1;
    norva_ref_ptr<pixel_info_class> layout(new pixel_info_class(
        w, h, 8, bytes, colour ? XDISPLAY_RGB : XDISPLAY_GRAYSCALE, colour ? (kind >> 4 & 1 ? 2 : 0) : 0,
        static_cast<int32_t>(w * h * static_cast<uint32_t>(bytes * samples)), 0, 1.0, 1.0, 0, 0,
        take<uint8_t>(p, left) % 8, static_cast<int32_t>(w), static_cast<int32_t>(h), 1.0f, 1.0f));
    norva_ref_ptr<base_memory_class> buffer(new malloc_memory_class());
    auto* bits = static_cast<uint8_t*>(static_cast<malloc_memory_class*>(buffer.get())->malloc(
        static_cast<uint32_t>(layout->bytes_per_image)));
    // The pixels repeat the remaining input without consuming it, so the same bytes also drive the
    // later steps. With nothing left a fixed pattern fills the frame, which also avoids a modulo
    // by zero.
    for (int32_t i = 0; i < layout->bytes_per_image; ++i) bits[i] = left ? p[i % left] : static_cast<uint8_t>(i * 31);
    norva_ref_ptr<presentation_lut_class> presentation(new presentation_lut_class(bytes == 2 ? 12 : 8));
    // The added 1 keeps the window width in 1 to 4096, never zero; the centre may be 0.
    presentation->window_width = 1 + take<uint16_t>(p, left) % 4096;
    presentation->window_center = take<uint16_t>(p, left) % 4096;
    set_widget_pixel_data(&c, buffer, layout, presentation, 0, 0, kind >> 5 & 1);
}

void paints(const uint8_t* p, size_t left) {
    static const char* const profiles[] = {"none", "stretch", "stretch+yuv", "list-a", "list-c", "uyvy"};
    scene& s = the_scene();
    NTnorvaImageCanvas& c = *s.canvas;
    // One byte feeds several choices, which therefore overlap. For 43: 43 % 6 = 1 picks "stretch",
    // bits 3 and 4 give 1 and so scale mode 0, bit 5 allows YUV, and the top two bits give smooth
    // scroll mode 0.
    const uint8_t modes = take<uint8_t>(p, left);
    setenv("PORT_DDRAW_PROFILE", profiles[modes % 6], 1);
    display_2d_image_class& painter = c.painter();
    painter.use_directx = 1;
    // Field values 0 and 1 both give mode 0, 2 gives 1 and 3 gives 2.
    painter.hardware_scale_mode = modes >> 3 & 3 ? (modes >> 3 & 3) - 1 : 0;
    painter.yuv_allowed = modes >> 5 & 1;
    painter.smooth_scroll_mode = (modes >> 6) % 3;
    painter.double_buffer = take<uint8_t>(p, left) & 1 ? CANVAS_DOUBLE_BUFFER_NO : CANVAS_DOUBLE_BUFFER_YES;
    // The sides are at least 1, so the window never has an empty client area from a zero size. No
    // repaint is asked for, because the loop below calls the painter itself.
    MoveWindow(c.GetSafeHwnd(), 0, 0, 1 + take<uint8_t>(p, left) % 280, 1 + take<uint8_t>(p, left) % 280, FALSE);
    random_frame(c, p, left);
    // Stops after six rounds or when the input runs out, so a short input may set up a frame and
    // never paint it.
    for (int round = 0; round < 6 && left; ++round) {
        // The low three bits choose the action, the bits above them its variant, and the top bit
        // goes to paint() below.
        const uint8_t what = take<uint8_t>(p, left);
        switch (what % 8) {
        case 0: {
            // Bits 3 and 4 index the first algorithm, bits 5 and 6 the second: 48 is action 0 with
            // entries 2 and 1, so algorithms 6 and 2.
            const int32_t algorithms[] = {0, 2, 6, 7};
            canvas_zoom_info_class zoom(algorithms[what >> 3 & 3], algorithms[what >> 5 & 3], take<uint8_t>(p, left) % 5,
                                        0.5 + take<uint8_t>(p, left) / 32.0, take<uint8_t>(p, left) % 100,
                                        take<uint8_t>(p, left) % 100, 0, take<uint8_t>(p, left) % 3, -1.0, -1.0);
            c.canvas_set_zoom_info(zoom);
            break;
        }
        case 1:
            c.canvas_set_position_centered(what >> 3 & 1);
            c.canvas_set_position(take<int8_t>(p, left), take<int8_t>(p, left));
            break;
        case 2:
            if (what & 8)
                c.canvas_show_marker(take<uint8_t>(p, left) % 13);
            else
                c.canvas_hide_marker(take<uint8_t>(p, left) % 13);
            break;
        case 3:
            MoveWindow(c.GetSafeHwnd(), 0, 0, 1 + take<uint8_t>(p, left) % 280, 1 + take<uint8_t>(p, left) % 280,
                       FALSE);
            break;
        case 4:
            port::ddraw_mark_all_lost();
            // With bit 3 set, restoring is made to fail for a wrong mode. The setting covers just
            // this round's paint, as it is cleared right after it.
            port::ddraw_set_restore_wrong_mode(what & 8);
            break;
        case 5:
            random_frame(c, p, left);
            break;
        case 6:
            // Without bit 3 the canvas is shown while already visible, which must be harmless too.
            if (what & 8) c.canvas_hide();
            c.canvas_show();
            break;
        default:
            // Reached for action 7 alone: the canvas is given no presentation, and the paint below
            // must still succeed.
            c.canvas_set_presentation(nullptr);
            break;
        }
        // Left and top run from -128 to 127, right and bottom from 0 to 255, so the rectangle may
        // be empty, inverted or partly outside the client area.
        RECT update{take<int8_t>(p, left), take<int8_t>(p, left), take<uint8_t>(p, left), take<uint8_t>(p, left)};
        RECT client{0, 0, 0, 0};
        GetClientRect(c.GetSafeHwnd(), &client);
        HDC dc = GetDC(c.GetSafeHwnd());
        // Called directly rather than through a paint message, so that the return code can be
        // checked.
        const int rc = painter.paint(dc, c.GetSafeHwnd(), client, update, what >> 7);
        ReleaseDC(c.GetSafeHwnd(), dc);
        port::ddraw_set_restore_wrong_mode(false);
        if (rc != 0) __builtin_trap();
    }
    c.canvas_hide();
    // Counted after the hide and before the show below, since only a hidden canvas has to hold no
    // DirectDraw objects.
    if (port::ddraw_live_objects() != s.live) __builtin_trap();
    // Markers and frame are dropped and the canvas is shown again, because the next input uses the
    // same one.
    c.canvas_clear_markers();
    c.canvas_clear(0);
    c.canvas_show();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size < 1 || size > 4096) return 0;
    paints(data, size);
    return 0;
}
