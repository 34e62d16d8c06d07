// Blits of a 1024 x 1024 picture, in bytes written per second, each next to
// a memcpy of the same number of bytes (the *_memcpy rows) in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "port/gdi/gdi.h"

namespace {

using namespace port::win;

// Each blit runs between memory contexts made by dib_dc, which holds a filled bitmap selected into
// its own device context. The memcpy partners all go through memcpy_bytes. Rates count the bytes
// of the destination, so an 8-bit or differently sized source is still judged by what is written,
// and a blit row can be compared directly with its memcpy row.
const int N = 1024;

struct dib_dc {
    HBITMAP bitmap;
    HDC dc;
    HGDIOBJ old;
    void* bits = nullptr;
    dib_dc(int w, int h, int bpp) {
        // BITMAPINFO declares room for one colour only, so the header is placed in a larger block
        // with 1024 bytes behind it: 256 entries of 4 bytes.
        std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 1024, 0);
        auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
        // The negative height asks for a top-down bitmap, whose first row in memory is the top
        // one.
        info->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0, 0, 0};
        // Runs for 8-bit bitmaps only. RGBQUAD starts with blue, so entry 10 is blue 10, green 10,
        // red 245; no entry equals a plain copy of its index into all channels.
        for (int i = 0; i < 256 && bpp == 8; ++i)
            info->bmiColors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(255 - i), 0};
        bitmap = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
        auto* p = static_cast<uint8_t*>(bits);
        // Bytes run 7, 138, 13 (269 - 256) and so on, so the picture is not uniform. The size
        // formula leaves out row padding, which holds while a row fills whole 4-byte units, as the
        // widths used here do.
        for (size_t i = 0; i < static_cast<size_t>(w) * h * bpp / 8; ++i) p[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
    // into a context.
    ~dib_dc() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
};

// Both vectors are written when they are made, so their memory is already touched before timing
// starts.
void memcpy_bytes(benchmark::State& state, size_t bytes) {
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_srccopy_32(benchmark::State& state) {
    dib_dc src(N, N, 32), dst(N, N, 32);
    for (auto _ : state) BitBlt(dst.dc, 0, 0, N, N, src.dc, 0, 0, SRCCOPY);
    state.SetBytesProcessed(state.iterations() * N * N * 4);
}
void BM_srccopy_32_memcpy(benchmark::State& state) { memcpy_bytes(state, size_t(N) * N * 4); }

// Each source byte has to go through the source's colour table to become a 32-bit pixel, so four
// bytes are written for each one read.
void BM_table_8_to_32(benchmark::State& state) {
    dib_dc src(N, N, 8), dst(N, N, 32);
    for (auto _ : state) BitBlt(dst.dc, 0, 0, N, N, src.dc, 0, 0, SRCCOPY);
    state.SetBytesProcessed(state.iterations() * N * N * 4);
}
void BM_table_8_to_32_memcpy(benchmark::State& state) { memcpy_bytes(state, size_t(N) * N * 4); }

// The argument is the side of the destination: 1536 enlarges by 1.5 and writes 9437184 bytes a
// pass, 512 halves the picture.
void BM_stretch(benchmark::State& state) {
    int d = static_cast<int>(state.range(0));
    dib_dc src(N, N, 32), dst(d, d, 32);
    for (auto _ : state) StretchBlt(dst.dc, 0, 0, d, d, src.dc, 0, 0, N, N, SRCCOPY);
    state.SetBytesProcessed(state.iterations() * d * d * 4);
}
void BM_stretch_memcpy(benchmark::State& state) {
    size_t d = static_cast<size_t>(state.range(0));
    memcpy_bytes(state, d * d * 4);
}

void BM_evaluator_A000C9(benchmark::State& state) {
    dib_dc dst(N, N, 32);
    // A checkerboard: neighbouring rows have their bits swapped. Rows of a CreateBitmap picture
    // are aligned to 16 bits, hence a WORD for only 8 pixels.
    const WORD rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH brush = CreatePatternBrush(pattern);
    HGDIOBJ old = SelectObject(dst.dc, brush);
    for (auto _ : state) PatBlt(dst.dc, 0, 0, N, N, 0xA000C9);
    state.SetBytesProcessed(state.iterations() * N * N * 4);
    // The brush must be out of the context before it is deleted, and this must happen before dst
    // goes at the end of the function.
    SelectObject(dst.dc, old);
    DeleteObject(brush);
    DeleteObject(pattern);
}
void BM_evaluator_A000C9_memcpy(benchmark::State& state) { memcpy_bytes(state, size_t(N) * N * 4); }

}  // namespace

BENCHMARK(BM_srccopy_32);
BENCHMARK(BM_srccopy_32_memcpy);
BENCHMARK(BM_table_8_to_32);
BENCHMARK(BM_table_8_to_32_memcpy);
// Both stretch rows take the same arguments in the same order, so each size has its memcpy
// partner.
BENCHMARK(BM_stretch)->Arg(1536)->Arg(512);
BENCHMARK(BM_stretch_memcpy)->Arg(1536)->Arg(512);
BENCHMARK(BM_evaluator_A000C9);
BENCHMARK(BM_evaluator_A000C9_memcpy);
