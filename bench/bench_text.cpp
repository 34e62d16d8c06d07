// Text drawing: TextOut of an 80-character line at 13 pixels into a 32-bit
// DIB with a warm glyph cache, next to the system's 2D vector library showing
// the same line in the same face and size (cairo_show_text_warm) and to
// FreeType loading and rendering the same glyphs each time; GetTextExtentPoint32 calls per second; and DrawText
// breaking a megabyte of words into lines next to the plain sum of its
// words' extents.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>
#include <vector>

#include "port/gdi/gdi.h"
#include "port/text/text.h"

using namespace port::win;

namespace {

const char line[] = "Doe^John  1954-03-12  M  CT CHEST W/O CONTRAST  Series 4  Image 117/240  WL 40/400";
constexpr int line_length = 80;

struct text_target {
    HBITMAP dib;
    HDC dc;
    HFONT font;
    HGDIOBJ old_bitmap, old_font;
    text_target() {
        BITMAPINFO info{};
        info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 800, -40, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        old_bitmap = SelectObject(dc, dib);
        font = CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
        old_font = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
    }
    ~text_target() {
        SelectObject(dc, old_font);
        SelectObject(dc, old_bitmap);
        DeleteObject(font);
        DeleteDC(dc);
        DeleteObject(dib);
    }
};

// The face file of the DC's font, opened with FreeType of its own.
struct arial_face {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    arial_face() {
        if (FT_Init_FreeType(&lib) != 0 ||
            FT_New_Face(lib, port::text::face_file("Arial", FW_NORMAL).c_str(), 0, &face) != 0)
            face = nullptr;
    }
    ~arial_face() {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

void count_glyphs(benchmark::State& state) {
    state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * line_length,
                                                    benchmark::Counter::kIsRate);
}

void text_out_warm(benchmark::State& state) {
    text_target t;
    TextOut(t.dc, 2, 2, line, line_length);  // warms the cache
    for (auto _ : state) benchmark::DoNotOptimize(TextOut(t.dc, 2, 2, line, line_length));
    count_glyphs(state);
}
BENCHMARK(text_out_warm);

// The same face file, size and line into a 32-bit image of the same size,
// over the existing pixels, its glyph cache warmed first.
void cairo_show_text_warm(benchmark::State& state) {
    // One face for the process: the library's caches may outlive its font objects.
    static arial_face f;
    if (!f.face) {
        state.SkipWithError("no face");
        return;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 800, 40);
    cairo_t* cr = cairo_create(surface);
    cairo_font_face_t* cface = cairo_ft_font_face_create_for_ft_face(f.face, 0);
    cairo_set_font_face(cr, cface);
    cairo_set_font_size(cr, 13);
    cairo_set_source_rgb(cr, 0, 0, 0);
    const std::string text(line, line_length);
    cairo_move_to(cr, 2, 14);
    cairo_show_text(cr, text.c_str());  // warms the cache
    for (auto _ : state) {
        cairo_move_to(cr, 2, 14);
        cairo_show_text(cr, text.c_str());
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    count_glyphs(state);
    cairo_destroy(cr);
    cairo_font_face_destroy(cface);
    cairo_surface_destroy(surface);
}
BENCHMARK(cairo_show_text_warm);

void freetype_each_time(benchmark::State& state) {
    arial_face f;
    if (!f.face) {
        state.SkipWithError("no face");
        return;
    }
    FT_Set_Pixel_Sizes(f.face, 0, 13);
    for (auto _ : state) {
        for (int i = 0; i < line_length; ++i) {
            FT_Load_Char(f.face, static_cast<unsigned char>(line[i]), FT_LOAD_TARGET_NORMAL);
            FT_Render_Glyph(f.face->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(f.face->glyph->bitmap.buffer);
        }
    }
    count_glyphs(state);
}
BENCHMARK(freetype_each_time);

void text_extent(benchmark::State& state) {
    text_target t;
    SIZE s;
    for (auto _ : state) benchmark::DoNotOptimize(GetTextExtentPoint32(t.dc, line, line_length, &s));
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(text_extent);

const std::vector<std::string>& megabyte_words() {
    static const std::vector<std::string> words = [] {
        const char* const some[] = {"a", "study", "of", "the", "chest", "W/O", "contrast", "Series", "Image"};
        std::vector<std::string> out;
        size_t size = 0;
        for (size_t i = 0; size < (1u << 20); ++i) {
            out.emplace_back(some[(i * 7 + i / 3) % 9]);
            size += out.back().size() + 1;
        }
        return out;
    }();
    return words;
}

void word_extents_summed(benchmark::State& state) {
    text_target t;
    for (auto _ : state) {
        int64_t sum = 0;
        SIZE s;
        for (const std::string& w : megabyte_words()) {
            GetTextExtentPoint32(t.dc, w.data(), static_cast<int>(w.size()), &s);
            sum += s.cx;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(word_extents_summed)->Unit(benchmark::kMillisecond);

void draw_text_word_break(benchmark::State& state) {
    text_target t;
    std::string text;
    for (const std::string& w : megabyte_words()) text += w + ' ';
    for (auto _ : state) {
        RECT r{0, 0, 400, 0};
        benchmark::DoNotOptimize(DrawText(t.dc, text.data(), static_cast<int>(text.size()), &r,
                                          DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX));
    }
}
BENCHMARK(draw_text_word_break)->Unit(benchmark::kMillisecond);

}  // namespace
