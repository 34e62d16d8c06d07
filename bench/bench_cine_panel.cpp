// The multislide's own painting of a 400-pixel control (channel, ticks,
// trims and the position thumb into a memory bitmap, then onto the
// window) beside one copy of its client area (aim: within 5 times).
#include <benchmark/benchmark.h>

#include "port/afx/afx.h"
#include "port/controls/bar_controls.h"
#include "tools/cine/multislide.h"

namespace {

using namespace port::win;

struct slider_window {
    port::afx::CWnd panel;
    CMultislide slider;
    slider_window() {
        panel.CreateEx(0, nullptr, "Bench", WS_POPUP | WS_VISIBLE, 0, 0, 420, 60, HWND(), 0);
        slider.Create(WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS | TBS_ENABLESELRANGE | TBS_TOP, RECT{0, 0, 400, 40},
                      &panel, 111);
        slider.SetTicFreq(10);
        slider.set_low_trim(20);
        slider.set_high_trim(80);
        slider.set_position(50);
        slider.UpdateWindow();
    }
};

void BM_multislide_paint(benchmark::State& state) {
    slider_window w;
    for (auto _ : state) {
        w.slider.Invalidate(FALSE);
        w.slider.UpdateWindow();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_multislide_paint);

void BM_client_blit(benchmark::State& state) {
    slider_window w;
    HDC dc = GetDC(w.slider.m_hWnd);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 400, 40);
    HGDIOBJ old = SelectObject(memory, bitmap);
    for (auto _ : state) BitBlt(dc, 0, 0, 400, 40, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(w.slider.m_hWnd, dc);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_client_blit);

}  // namespace
