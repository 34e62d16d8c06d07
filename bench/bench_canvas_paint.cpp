// The canvas's GDI paint on the headless window system, a 1024 x 1024
// 12-bit frame in a canvas of the same size:
//   window_change_paint: a new window and the paint into the window's
//     store (the lookup into the 8-bit back bitmap and its copy out);
//   window_change_lookup: the store's lookup alone into the same 8-bit DIB
//     (the paint should stay within 1.5 times it);
//   window_copy: the other half of the paint's floor, the 8-bit back
//     bitmap copied into the window's 32-bit store through its colours;
//   marker_change_paint: one marker shown or hidden and the paint that
//     follows (it should cost a twentieth of a window change or less);
//   blit_between_dibs: a 1024 x 1024 32-bit copy between two DIBs, against
//   memcpy: the same bytes in one call (within 1.2 times).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/norva_log.h"
#include "display/canvas/display_depth.h"
#include "tests/display/support/canvas_fixture.h"

namespace {

using namespace port::win;

const int32_t k_side = 1024;

LRESULT plain_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) { return DefWindowProc(hwnd, message, w, l); }

struct scene {
    scene() {
        norva_log_set_level(NORVA_LOG_ERROR);
        setenv("PORT_DISPLAY", "headless", 1);
        WNDCLASS wc{};
        wc.lpfnWndProc = plain_proc;
        wc.lpszClassName = "canvas bench";
        RegisterClass(&wc);
        paint = std::make_unique<canvas_fx::paint_scene>("canvas bench", k_side);
    }
    NTnorvaImageCanvas& canvas() { return paint->canvas(); }

    std::unique_ptr<canvas_fx::paint_scene> paint;
};

// Kept to the end of the process: the window system goes first.
scene& shared() {
    static scene* s = new scene();
    return *s;
}

void BM_window_change_paint(benchmark::State& state) {
    scene& s = shared();
    for (auto _ : state) s.paint->change_window();
    if (s.canvas().painter().back_bitmap->depth() != DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE)
        state.SkipWithError("not an 8-bit back bitmap");
}
BENCHMARK(BM_window_change_paint)->Unit(benchmark::kMicrosecond);

void BM_window_change_lookup(benchmark::State& state) {
    scene& s = shared();
    canvas_pixel_data_store_class& store = s.canvas().store();
    uint8_t* bits = nullptr;
    int32_t h = 0, w = 0, stride = 0, bytes = 0;
    if (s.canvas().painter().back_bitmap->get_bitmap_info(bits, h, w, stride, bytes) != 0 || bytes != 1)
        return state.SkipWithError("no 8-bit back bitmap");
    int which = 0;
    for (auto _ : state) {
        which ^= 1;
        store.set_presentation(s.paint->windows[which].get());
        region_box drawn{};
        int32_t x = 0, y = 0;
        if (store.do_lookup(bits, w, h, 0, 0, 1, 1, stride, 1, drawn, x, y) != 0) return state.SkipWithError("lookup");
        benchmark::DoNotOptimize(bits[0]);
    }
    // The canvas must look up again after this.
    store.invalidate_lookup();
}
BENCHMARK(BM_window_change_lookup)->Unit(benchmark::kMicrosecond);

void BM_window_copy(benchmark::State& state) {
    scene& s = shared();
    HBITMAP back;
    if (s.canvas().painter().back_bitmap->get_bitmap_handle(back) != 0) return state.SkipWithError("no back bitmap");
    HDC window = GetDC(s.canvas().GetSafeHwnd());
    HDC mem = CreateCompatibleDC(window);
    HGDIOBJ old = SelectObject(mem, back);
    for (auto _ : state) {
        if (!BitBlt(window, 0, 0, k_side, k_side, mem, 0, 0, SRCCOPY)) return state.SkipWithError("copy refused");
        benchmark::ClobberMemory();
    }
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(s.canvas().GetSafeHwnd(), window);
}
BENCHMARK(BM_window_copy)->Unit(benchmark::kMicrosecond);

void BM_marker_change_paint(benchmark::State& state) {
    scene& s = shared();
    bool shown = false;
    for (auto _ : state) {
        shown = !shown;
        if (shown)
            s.canvas().canvas_show_marker(canvas_selection_dot_marker);
        else
            s.canvas().canvas_hide_marker(canvas_selection_dot_marker);
        s.canvas().canvas_redraw_now();
    }
}
BENCHMARK(BM_marker_change_paint)->Unit(benchmark::kMicrosecond);

norva_ref_ptr<image_canvas_bitmap_class> dib_32(int32_t bottom_up) {
    norva_ref_ptr<image_canvas_bitmap_class> b(new image_canvas_bitmap_class());
    int32_t recreated = 0, changed = 0;
    b->verify_bitmap(HDC(), RECT{0, 0, k_side, k_side}, DISPLAY_DEPTH_32_BIT, bottom_up, 0, nullptr, recreated, changed);
    uint8_t* bits = nullptr;
    int32_t h = 0, w = 0, stride = 0, bytes = 0;
    if (b->get_bitmap_info(bits, h, w, stride, bytes) == 0) std::memset(bits, 0x5A, static_cast<size_t>(h) * stride);
    return b;
}

void BM_blit_between_dibs(benchmark::State& state) {
    norva_ref_ptr<image_canvas_bitmap_class> from = dib_32(1), to = dib_32(state.range(0));
    const RECT all{0, 0, k_side, k_side};
    for (auto _ : state) {
        if (blit_between_dibs(from, to, all, all) != 0) return state.SkipWithError("copy refused");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * k_side * k_side * 4);
}
BENCHMARK(BM_blit_between_dibs)->ArgName("to_bottom_up")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_blit_memcpy(benchmark::State& state) {
    norva_ref_ptr<image_canvas_bitmap_class> from = dib_32(1), to = dib_32(1);
    uint8_t *a = nullptr, *b = nullptr;
    int32_t h = 0, w = 0, stride = 0, bytes = 0;
    from->get_bitmap_info(a, h, w, stride, bytes);
    to->get_bitmap_info(b, h, w, stride, bytes);
    for (auto _ : state) {
        std::memcpy(b, a, static_cast<size_t>(h) * stride);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * k_side * k_side * 4);
}
BENCHMARK(BM_blit_memcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
