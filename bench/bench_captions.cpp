// A caption list of 10 shadowed texts and 10 shadowed polylines laid out and
// drawn into a 512 x 512 DIB section, beside the same texts and lines drawn
// straight through the device with the same shadow passes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "markup/captions/caption_list.h"
#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_text.h"
#include "port/gdi/gdi.h"

using namespace port::win;

namespace {

// Compares the caption list's layout and drawing with bare GDI calls producing similar output.
// Both benchmarks build their own target, a memory device context with a 512 x 512 bitmap, a font
// and two pens, and fill a list with the same captions. One times the list's whole call; the other
// runs that call once, copies out the resulting texts and points, and times only the drawing. The
// target is declared before the list, so it outlives it. Its destructor puts the original bitmap
// and font back first, because GDI objects should not be deleted while selected.
struct target {
    HBITMAP dib;
    HDC dc;
    HFONT font;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HPEN shadow = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ old_bitmap, old_font;
    target() {
        BITMAPINFO info{};
        // The negative height makes the bitmap top-down, with row 0 first in memory.
        info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 512, -512, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        old_bitmap = SelectObject(dc, dib);
        font = CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
        old_font = SelectObject(dc, font);
    }
    ~target() {
        SelectObject(dc, old_font);
        SelectObject(dc, old_bitmap);
        DeleteObject(font);
        DeleteObject(pen);
        DeleteObject(shadow);
        DeleteDC(dc);
        DeleteObject(dib);
    }
};

// Adds text and polyline in turn, one pair per step, and direct_draw relies on this pairing. The
// last pair (i = 9) has its text at (47, 435) and its line between y 425 and 455, still inside the
// bitmap.
void fill(caption_class& list) {
    for (int i = 0; i < 10; ++i) {
        caption_text_class* t = new caption_text_class();
        char text[64];
        std::snprintf(text, sizeof text, "Series %d  Image %d/240  WL 40/400", i + 1, 10 * i + 7);
        t->set_text_and_position(text, 20.0f + 3 * i, 30.0f + 45 * i, CAPTION_POS_IMAGE_PIXELS, CAPTION_BOTTOM_LEFT);
        list.add_a_caption(t, -1);
        caption_polyline_class* p = new caption_polyline_class();
        p->set_num_points(8, 1);
        // Zigzag: odd points lie 30 lower than even ones, with x running from 260 to 435.
        for (int k = 0; k < 8; ++k) p->set_point(k, 260.0f + 25 * k, 20.0f + 45 * i + (k % 2) * 30);
        list.add_a_caption(p, -1);
    }
}

void caption_list_draw(benchmark::State& state) {
    target t;
    caption_class list;
    fill(list);
    const region_rect rect(512, 512, 0, 0);
    TEXTMETRIC tm{};
    for (auto _ : state) {
        list.setup_and_draw_caption(0, 0, 1.0f, 1.0f, &rect, &rect, 1, t.dc, tm, 0, 512, 512, CAPTION_STYLE_SHADOWED,
                                    t.pen, t.shadow, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, CAPTION_DRAW_ALL, -1);
    }
}
BENCHMARK(caption_list_draw);

// The same calls the list makes, with positions and points worked out once.
void direct_draw(benchmark::State& state) {
    target t;
    caption_class list;
    fill(list);
    const region_rect rect(512, 512, 0, 0);
    TEXTMETRIC tm{};
    // Run once, untimed, so that the captions hold worked-out positions before they are read
    // below.
    list.setup_and_draw_caption(0, 0, 1.0f, 1.0f, &rect, &rect, 1, t.dc, tm, 0, 512, 512, CAPTION_STYLE_SHADOWED,
                                t.pen, t.shadow, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, CAPTION_DRAW_ALL, -1);
    struct text_at {
        std::string text;
        int x, y;
    };
    std::vector<text_at> texts;
    std::vector<std::vector<POINT>> lines;
    for (caption_entry& e : list.entries) {
        norva_string_class s;
        int32_t x = 0, y = 0;
        if (e.item->get_number_of_texts() && e.item->get_text(0, s, x, y) == 0) texts.push_back({s.str(), x, y});
        const POINT* p = nullptr;
        int32_t n = 0;
        if (e.item->get_number_of_primitives(1) && e.item->get_primitive(0, 1, p, n) == 0) {
            // Copies the points, so the timed loop doesn't depend on storage behind the caption's
            // pointer.
            lines.emplace_back(p, p + n);
        }
    }
    // Allocated once to keep allocation out of the loop. Its size matches the eight points set in
    // fill, and the two must change together.
    std::vector<POINT> shifted(8);
    for (auto _ : state) {
        for (size_t i = 0; i < texts.size(); ++i) {
            const text_at& a = texts[i];
            SetBkMode(t.dc, TRANSPARENT);
            SetTextAlign(t.dc, TA_BASELINE);
            SetTextColor(t.dc, RGB(0, 0, 0));
            // The black copy goes first, one pixel right and down, so the white text lands on top
            // of it.
            TextOut(t.dc, a.x + 1, a.y + 1, a.text.c_str(), static_cast<int>(a.text.size()));
            SetTextColor(t.dc, RGB(255, 255, 255));
            TextOut(t.dc, a.x, a.y, a.text.c_str(), static_cast<int>(a.text.size()));
            // Uses the text's index, so there must be a polyline for every text collected.
            const std::vector<POINT>& l = lines[i];
            for (size_t k = 0; k < l.size(); ++k) shifted[k] = POINT{l[k].x + 1, l[k].y + 1};
            HGDIOBJ old = SelectObject(t.dc, t.shadow);
            Polyline(t.dc, shifted.data(), static_cast<int>(l.size()));
            SelectObject(t.dc, t.pen);
            Polyline(t.dc, l.data(), static_cast<int>(l.size()));
            // Restoring the earlier pen leaves neither of the target's pens selected when its
            // destructor deletes them.
            SelectObject(t.dc, old);
        }
    }
}
BENCHMARK(direct_draw);

}  // namespace
