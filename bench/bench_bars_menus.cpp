// The status bar and menus: a pane's new text set and painted
// (SetPaneText, then the bar's paint) next to DrawText of that text in the
// pane's rectangle on the bar's DC; a 99-item menu built and emptied next
// to a std::vector filled with the same 99 strings and cleared.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "port/afx/afx.h"

namespace {

using namespace port::win;
using namespace port::afx;

constexpr int item_count = 99;

std::vector<std::string> texts(const char* pattern) {
    std::vector<std::string> out;
    char text[64];
    for (int i = 0; i < item_count; ++i) {
        std::snprintf(text, sizeof text, pattern, i + 1);
        out.emplace_back(text);
    }
    return out;
}

// A frame with a status bar of three panes along its bottom.
struct status_frame {
    CWnd frame;
    CStatusBar bar;
    status_frame() {
        frame.CreateEx(0, nullptr, "Bench", WS_POPUP | WS_VISIBLE, 0, 0, 800, 300, HWND(), 0);
        bar.Create(&frame);
        const UINT ids[] = {ID_SEPARATOR, ID_SEPARATOR, ID_SEPARATOR};
        bar.SetIndicators(ids, 3);
        bar.SetPaneInfo(1, 0, SBPS_NORMAL, 160);
        bar.SetPaneInfo(2, 0, SBPS_NORMAL, 80);
        frame.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0);
        bar.UpdateWindow();
    }
};

void BM_set_pane_text_and_paint(benchmark::State& state) {
    status_frame f;
    std::vector<std::string> t = texts("Image %d of 24");
    size_t i = 0;
    for (auto _ : state) {
        f.bar.SetPaneText(1, t[i++ % t.size()].c_str());
        f.bar.UpdateWindow();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_set_pane_text_and_paint);

// The pane's own drawing done by hand: its background, then the text.
void BM_draw_text_in_pane(benchmark::State& state) {
    status_frame f;
    std::vector<std::string> t = texts("Image %d of 24");
    RECT pane{};
    f.bar.GetItemRect(1, &pane);
    HDC dc = GetDC(f.bar.m_hWnd);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    size_t i = 0;
    for (auto _ : state) {
        const std::string& text = t[i++ % t.size()];
        RECT r = pane;
        FillRect(dc, &r, GetSysColorBrush(COLOR_3DFACE));
        DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, old);
    ReleaseDC(f.bar.m_hWnd, dc);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_draw_text_in_pane);

void BM_menu_of_99_built_and_emptied(benchmark::State& state) {
    std::vector<std::string> t = texts("Series %d");
    HMENU m = CreatePopupMenu();
    for (auto _ : state) {
        for (int i = 0; i < item_count; ++i)
            AppendMenu(m, MF_STRING, static_cast<UINT_PTR>(4000 + i), t[static_cast<size_t>(i)].c_str());
        for (int i = item_count - 1; i >= 0; --i) DeleteMenu(m, static_cast<UINT>(i), MF_BYPOSITION);
    }
    DestroyMenu(m);
    state.SetItemsProcessed(state.iterations() * item_count);
}
BENCHMARK(BM_menu_of_99_built_and_emptied);

void BM_vector_of_99_strings(benchmark::State& state) {
    std::vector<std::string> t = texts("Series %d");
    std::vector<std::string> items;
    for (auto _ : state) {
        // From the text as AppendMenu is given it.
        for (int i = 0; i < item_count; ++i) items.emplace_back(t[static_cast<size_t>(i)].c_str());
        benchmark::DoNotOptimize(items.data());
        items.clear();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * item_count);
}
BENCHMARK(BM_vector_of_99_strings);

}  // namespace
