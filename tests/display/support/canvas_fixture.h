// What the canvas tests, its fuzz target and its benchmark share: grey
// frames with their layout and window, icons drawn for the test (a
// coloured square on a transparent border), and a canvas window in a
// top-level parent at the screen's top-left corner.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "display/canvas/canvas_icons.h"
#include "display/canvas/canvas_lookup_cache.h"
#include "display/canvas/display_depth.h"
#include "display/canvas/image_canvas.h"
#include "imaging/presentation/display_response.h"
#include "imaging/presentation/presentation_curve.h"
#include "port/gdi/icon.h"
#include "port/ui/ui.h"

namespace canvas_fx {

using namespace port::win;

inline norva_ref_ptr<malloc_memory_class> memory(size_t n, const void* from = nullptr) {
    norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class());
    m->malloc(static_cast<uint32_t>(n));
    if (from)
        std::memcpy(m->data(), from, n);
    else
        std::memset(m->data(), 0, n);
    return m;
}

inline norva_ref_ptr<pixel_info_class> grey_layout(uint32_t w, uint32_t h, int32_t bytes) {
    return new pixel_info_class(w, h, 8, bytes, XDISPLAY_GRAYSCALE, 0, static_cast<int32_t>(w * h * bytes), 0, 1.0,
                                1.0, 0, 0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h), 1.0f, 1.0f);
}

inline norva_ref_ptr<pixel_info_class> rgb_layout(uint32_t w, uint32_t h) {
    return new pixel_info_class(w, h, 8, 1, XDISPLAY_RGB, 2, static_cast<int32_t>(w * h * 3), 0, 1.0, 1.0, 0, 0, 0,
                                static_cast<int32_t>(w), static_cast<int32_t>(h), 1.0f, 1.0f);
}

inline norva_ref_ptr<presentation_lut_class> record(int32_t bits, int32_t width, int32_t centre) {
    norva_ref_ptr<presentation_lut_class> r(new presentation_lut_class(bits));
    r->window_width = width;
    r->window_center = centre;
    // The identity presentation stage and a plain screen, as a cell sets them.
    r->set_presentation_lut(new dicom_presentation_lut_class(255.0, 255.0));
    r->set_display_response(0, new display_response_lut_class(DISPLAY_RESPONSE_GAMMA, 8, 1.0, 1.5, 150.0, 0.0, 2.3));
    return r;
}

// A frame, its layout and window, as a cell hands them to its canvas.
struct frame {
    norva_ref_ptr<base_memory_class> buffer;
    norva_ref_ptr<pixel_info_class> layout;
    norva_ref_ptr<presentation_lut_class> presentation;

    int show(NTnorvaImageCanvas& canvas, int32_t force = 0) {
        return canvas.canvas_set_pixel_data(buffer, layout, presentation, 0, force);
    }
};

// 12-bit grey, value (x * 37 + y * 53) % 4096, at window 4096/2048.
inline frame grey_ramp(uint32_t w, uint32_t h) {
    std::vector<uint16_t> v(static_cast<size_t>(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) v[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>((x * 37 + y * 53) % 4096);
    return frame{memory(v.size() * 2, v.data()), grey_layout(w, h, 2), record(12, 4096, 2048)};
}

// 8-bit interleaved RGB: red x, green y, blue 128.
inline frame colour_ramp(uint32_t w, uint32_t h) {
    std::vector<uint8_t> v(static_cast<size_t>(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &v[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 128;
        }
    return frame{memory(v.size(), v.data()), rgb_layout(w, h), record(8, 256, 128)};
}

// A size x size icon: a square of colour (0x00RRGGBB) inside a transparent
// border of 4 pixels. The caller destroys it.
inline HICON square_icon(int32_t size, uint32_t rgb) {
    std::vector<uint32_t> argb(static_cast<size_t>(size) * size, 0);
    for (int32_t y = 4; y < size - 4; ++y)
        for (int32_t x = 4; x < size - 4; ++x) argb[static_cast<size_t>(y) * size + x] = 0xFF000000u | rgb;
    return port::icon_from_argb(size, size, argb.data(), 0, 0, false, false);
}

// Thirteen marker icons (marker i in colour 0x10 * (i + 1) on green) and
// bottom icons of one colour each, size x size; destroys them at the end.
class test_icons {
public:
    explicit test_icons(int32_t size = 32, int32_t bottom = 4) : list(new default_image_canvas_icons_class()) {
        for (int32_t i = 0; i < default_image_canvas_icons_class::marker_icon_count; ++i) {
            handles_.push_back(square_icon(size, marker_colour(i)));
            list->add_icon(i, size, size, handles_.back());
        }
        std::vector<HICON> row;
        for (int32_t i = 0; i < bottom; ++i) {
            handles_.push_back(square_icon(size, 0x0000FFu - static_cast<uint32_t>(i) * 0x10));
            row.push_back(handles_.back());
        }
        list->set_bottom_icon_list(size, size, row);
    }
    ~test_icons() {
        for (HICON h : handles_) DestroyIcon(h);
    }
    test_icons(const test_icons&) = delete;
    test_icons& operator=(const test_icons&) = delete;

    static uint32_t marker_colour(int32_t i) { return 0x00FF00u | static_cast<uint32_t>(0x10 * (i + 1)) << 16; }

    norva_ref_ptr<default_image_canvas_icons_class> list;

private:
    std::vector<HICON> handles_;
};

// A pop-up parent at the screen's (0, 0) of parent_w x parent_h whose
// procedure is the window class's, holding a canvas at rect with control
// id 7; the windows go at the end.
class canvas_window {
public:
    canvas_window(const char* parent_class, RECT rect, const norva_ref_ptr<default_image_canvas_icons_class>& icons,
                  int32_t double_buffer = 0, int32_t parent_w = 800, int32_t parent_h = 640,
                  int32_t smooth_scroll = 1)
        : cache(new canvas_lookup_cache_class(10)) {
        parent = CreateWindowEx(0, parent_class, "parent", WS_POPUP | WS_VISIBLE, 0, 0, parent_w, parent_h, HWND(), 0,
                                HINSTANCE(), nullptr);
        canvas = new NTnorvaImageCanvas(icons, cache, 0, smooth_scroll, 1, double_buffer, 0, 1);
        port::afx::CWnd* wrapper = port::afx::CWnd::FromHandle(parent);
        canvas->Create(nullptr, "canvas", WS_VISIBLE, rect, wrapper, 7);
    }
    ~canvas_window() {
        canvas.release();
        DestroyWindow(parent);
    }
    canvas_window(const canvas_window&) = delete;
    canvas_window& operator=(const canvas_window&) = delete;

    HWND hwnd() const { return canvas->GetSafeHwnd(); }

    norva_ref_ptr<canvas_lookup_cache_class> cache;
    HWND parent;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
};

// A side x side canvas showing a 12-bit ramp of its size, painted once,
// with two windows to switch between: what the paint benchmarks time. The
// parent's window class must be registered.
struct paint_scene {
    paint_scene(const char* parent_class, int32_t side)
        : window(parent_class, RECT{0, 0, side, side}, icons.list, 0, side, side), shown(grey_ramp(side, side)) {
        shown.show(*window.canvas);
        windows[0] = record(12, 4096, 2048);
        windows[1] = record(12, 4000, 2000);
        window.canvas->canvas_redraw_now();
    }
    NTnorvaImageCanvas& canvas() { return *window.canvas; }
    // The other window, and the paint it brings.
    void change_window() {
        which ^= 1;
        canvas().canvas_set_presentation(windows[which].get());
        canvas().canvas_redraw_now();
    }

    test_icons icons;
    canvas_window window;
    frame shown;
    norva_ref_ptr<presentation_lut_class> windows[2];
    int which = 0;
};

}  // namespace canvas_fx
