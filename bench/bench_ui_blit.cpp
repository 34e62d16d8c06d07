// A blit of a 1280 x 1024 memory DC to the DC of a window of that size that
// two overlapping sibling windows cut, next to a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "port/ui/ui.h"

namespace {

using namespace port::win;

// Times a full-size copy into a child window that two raised siblings partly cover, and a plain
// memory copy as the floor for it. The scene sets up the windows, both DCs and a filled bitmap
// before the loop and takes them down after it, so only the BitBlt is timed. Each pass counts 4
// bytes a pixel, 1280 x 1024 x 4 = 5,242,880, so the two byte rates compare directly.
const int W = 1280, H = 1024;

LRESULT plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

struct scene {
    HWND host, target, a, b;
    HDC window_dc, memory_dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    scene() {
        WNDCLASS wc{};
        wc.lpfnWndProc = plain_proc;
        wc.lpszClassName = "rq bench blit";
        WNDCLASS known{};
        // The library may run a benchmark function several times, each with a new scene, and a
        // class name can be registered only once.
        if (!GetClassInfo(HINSTANCE(), wc.lpszClassName, &known)) RegisterClass(&wc);
        host = CreateWindowEx(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, W, H, HWND(), HMENU(), HINSTANCE(),
                              nullptr);
        target = CreateWindowEx(0, wc.lpszClassName, "", WS_CHILD | WS_VISIBLE, 0, 0, W, H, host, HMENU(), HINSTANCE(),
                                nullptr);
        a = CreateWindowEx(0, wc.lpszClassName, "", WS_CHILD | WS_VISIBLE, 200, 150, 400, 300, host, HMENU(), HINSTANCE(),
                           nullptr);
        b = CreateWindowEx(0, wc.lpszClassName, "", WS_CHILD | WS_VISIBLE, 450, 300, 400, 300, host, HMENU(), HINSTANCE(),
                           nullptr);
        // The two span x 200 to 600 and 450 to 850, y 150 to 450 and 300 to 600, so they share a
        // 150 x 150 square.
        SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        window_dc = GetDC(target);
        memory_dc = CreateCompatibleDC(window_dc);
        bitmap = CreateCompatibleBitmap(window_dc, W, H);
        old = SelectObject(memory_dc, bitmap);
        RECT r{0, 0, W, H};
        HBRUSH brush = CreateSolidBrush(RGB(10, 200, 30));
        FillRect(memory_dc, &r, brush);
        DeleteObject(brush);
    }
    ~scene() {
        // A bitmap must not be selected in a DC when it is deleted, so the first one goes back in.
        // Destroying the host also destroys its three children.
        SelectObject(memory_dc, old);
        DeleteDC(memory_dc);
        DeleteObject(bitmap);
        ReleaseDC(target, window_dc);
        DestroyWindow(host);
    }
};

void BM_blit_to_cut_window(benchmark::State& state) {
    scene s;
    for (auto _ : state) BitBlt(s.window_dc, 0, 0, W, H, s.memory_dc, 0, 0, SRCCOPY);
    state.SetBytesProcessed(state.iterations() * W * H * 4);
}

void BM_blit_to_cut_window_memcpy(benchmark::State& state) {
    size_t bytes = size_t(W) * H * 4;
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        // Makes the compiler assume the copied bytes are read; otherwise it could drop the memcpy.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

BENCHMARK(BM_blit_to_cut_window);
BENCHMARK(BM_blit_to_cut_window_memcpy);

}  // namespace
