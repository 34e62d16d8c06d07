// Building toolbar pictures: the graphics library's mapped and stretched
// bitmap beside loading the picture and stretching it by hand (the map adds
// one pass over 40 x 40 pixels; the aim is within 1.5 times).
#include <benchmark/benchmark.h>

#include "port/gdi/gdi.h"
#include "port/res/res.h"
#include "resources/zeltog32/zeltog32.h"

namespace {

using namespace port::win;

// Both benchmarks make 32 x 32 bitmaps from the picture ids 10 to 209 and delete each one within
// the pass. One asks get_scaled_mapped_bitmap for the finished picture; the other spells out the
// loading and stretching with no colour mapping. Items are pictures, so the two rates compare
// directly.
constexpr int pictures = 200, first_id = 10, side = 32;
// COLORREF keeps red in the lowest byte, so this value is full blue and green with no red.
constexpr COLORREF cyan = 0x00FFFF00;

void graphics_library_mapped(benchmark::State& state) {
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    for (auto _ : state) {
        for (int id = first_id; id < first_id + pictures; ++id) {
            HBITMAP b = get_scaled_mapped_bitmap(id, side, side, cyan, face);
            benchmark::DoNotOptimize(b);
            DeleteObject(b);
        }
    }
    state.SetItemsProcessed(state.iterations() * pictures);
}
BENCHMARK(graphics_library_mapped)->Unit(benchmark::kMillisecond);

void load_and_stretch(benchmark::State& state) {
    HMODULE module = zeltog32::module_handle();
    for (auto _ : state) {
        for (int id = first_id; id < first_id + pictures; ++id) {
            // Zero width and height without a default-size flag load the picture at its own size;
            // the stretch below takes that to be 40 x 40.
            HBITMAP picture = HBITMAP(LoadImage(module, id, IMAGE_BITMAP, 0, 0, 0));
            HDC source = CreateCompatibleDC(nullptr);
            HGDIOBJ old_source = SelectObject(source, picture);
            // Made after the picture is selected, so it takes the picture's colour format. A new
            // memory context holds a 1 x 1 monochrome bitmap, and asking earlier would give a
            // monochrome result.
            HBITMAP out = CreateCompatibleBitmap(source, side, side);
            HDC target = CreateCompatibleDC(nullptr);
            HGDIOBJ old_target = SelectObject(target, out);
            StretchBlt(target, 0, 0, side, side, source, 0, 0, 40, 40, SRCCOPY);
            // Both bitmaps leave their contexts before anything is deleted; out has to outlive its
            // context, as it is the result.
            SelectObject(target, old_target);
            SelectObject(source, old_source);
            DeleteDC(target);
            DeleteDC(source);
            DeleteObject(picture);
            benchmark::DoNotOptimize(out);
            DeleteObject(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * pictures);
}
BENCHMARK(load_and_stretch)->Unit(benchmark::kMillisecond);

}  // namespace
