// The multislide's own painting of a 400-pixel control (channel, ticks,
// trims and the position thumb into a memory bitmap, then onto the
// window) beside one copy of its client area (aim: within 5 times); the
// panel's OnInitDialog with every flag beside making as many plain child
// windows (aim: within 3 times).
#include <benchmark/benchmark.h>

#include "port/afx/afx.h"
#include "port/controls/bar_controls.h"
#include "tools/cine/cine_panel_dialog.h"
#include "tools/cine/multislide.h"

namespace {

using namespace port::win;

// Pairs each control benchmark with a cheaper baseline for the same window size or child count.
// The paint and blit benchmarks each build their own slider_window, which is created, given its
// ticks, trims and position, and painted once before timing starts. The two panel benchmarks share
// one set of flags and count_children, so both report the same children counter and their times
// compare directly.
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
        // UpdateWindow paints only when an update region is pending, so every pass has to
        // invalidate first or nothing would be drawn. FALSE leaves out the background erase.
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
    // A bitmap cannot be deleted while a DC holds it, so the old one is selected back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(w.slider.m_hWnd, dc);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_client_blit);

constexpr uint32_t k_every_flag = CINE_PANEL_HORIZONTAL | CINE_PANEL_LOOP | CINE_PANEL_SHARPEN | CINE_PANEL_PIN |
                                   CINE_PANEL_SPEED | CINE_PANEL_SERIES | CINE_PANEL_TRIMS | CINE_PANEL_DIRECTION |
                                   CINE_PANEL_ALL_SERIES | CINE_PANEL_INVERT | CINE_PANEL_SERIES_NAVIGATION |
                                   CINE_PANEL_INDIVIDUAL | CINE_PANEL_BRIGHTNESS_CONTRAST | CINE_PANEL_ZOOM;

int count_children(HWND parent) {
    int n = 0;
    // Counts descendants at every depth: a child with two children of its own adds 1 + 2 = 3.
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) n += 1 + count_children(c);
    return n;
}

void BM_panel_init_every_flag(benchmark::State& state) {
    int children = 0;
    for (auto _ : state) {
        cine_panel_dialog_class_nt panel(nullptr);
        // Create runs OnInitDialog before it returns, so the flags have to be in place by now.
        panel.panel_flags = k_every_flag;
        panel.Create(CINE_PANEL_TEMPLATE, nullptr);
        children = count_children(panel.m_hWnd);
        panel.DestroyWindow();
    }
    state.counters["children"] = children;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_panel_init_every_flag);

void BM_plain_children(benchmark::State& state) {
    int children = 0;
    {
        // This panel is built outside the timing, only to learn how many windows the loop must
        // make.
        cine_panel_dialog_class_nt panel(nullptr);
        panel.panel_flags = k_every_flag;
        panel.Create(CINE_PANEL_TEMPLATE, nullptr);
        children = count_children(panel.m_hWnd);
        panel.DestroyWindow();
    }
    for (auto _ : state) {
        port::afx::CWnd parent;
        parent.CreateEx(0, nullptr, "Plain", WS_POPUP, 0, 0, 800, 120, HWND(), 0);
        // The windows sit 20 to a row: number 23 lands at x = 3 * 38 = 114, y = 1 * 38 = 38.
        // Destroying the parent destroys them too.
        for (int i = 0; i < children; ++i)
            CreateWindowEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE, (i % 20) * 38, (i / 20) * 38, 38, 38,
                           parent.m_hWnd, HMENU(0), HINSTANCE(), nullptr);
        parent.DestroyWindow();
    }
    state.counters["children"] = children;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_plain_children);

}  // namespace
