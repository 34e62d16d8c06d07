// Global memory and the clipboard: a 10-byte block made, locked, unlocked
// and freed next to malloc and free of 10 bytes; a 1920 x 1080 24-bit
// bitmap put on the clipboard and read back next to one memcpy of its bytes
// (the store takes the block, it does not copy it).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "port/ole/clipboard.h"

namespace {

using namespace port::win;

void BM_malloc_free_10(benchmark::State& state) {
    for (auto _ : state) {
        void* p = std::malloc(10);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_malloc_free_10);

void BM_global_alloc_lock_unlock_free_10(benchmark::State& state) {
    for (auto _ : state) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 10);
        void* p = GlobalLock(h);
        benchmark::DoNotOptimize(p);
        GlobalUnlock(h);
        GlobalFree(h);
    }
}
BENCHMARK(BM_global_alloc_lock_unlock_free_10);

constexpr int width = 1920, height = 1080;
constexpr size_t row_bytes = ((width * 24 + 31) / 32) * 4;
constexpr size_t dib_bytes = sizeof(BITMAPINFOHEADER) + row_bytes * height;

void BM_memcpy_dib(benchmark::State& state) {
    std::vector<uint8_t> from(dib_bytes, 0x5A), to(dib_bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), dib_bytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dib_bytes));
}
BENCHMARK(BM_memcpy_dib);

void BM_clipboard_dib_put_and_read(benchmark::State& state) {
    BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    for (auto _ : state) {
        // Making the bitmap is the caller's work, not the clipboard's.
        state.PauseTiming();
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, dib_bytes);
        auto* p = static_cast<uint8_t*>(GlobalLock(block));
        std::memcpy(p, &h, sizeof h);
        std::memset(p + sizeof h, 0x5A, dib_bytes - sizeof h);
        GlobalUnlock(block);
        state.ResumeTiming();
        OpenClipboard(HWND());
        EmptyClipboard();
        SetClipboardData(CF_DIB, block);
        CloseClipboard();
        OpenClipboard(HWND());
        HGLOBAL held = GetClipboardData(CF_DIB);
        benchmark::DoNotOptimize(GlobalLock(held));
        GlobalUnlock(held);
        CloseClipboard();
    }
    OpenClipboard(HWND());
    EmptyClipboard();
    CloseClipboard();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dib_bytes));
}
BENCHMARK(BM_clipboard_dib_put_and_read);

}  // namespace
