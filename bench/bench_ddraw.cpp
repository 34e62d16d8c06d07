// The software DirectDraw card and the canvas's paint through it, headless:
//   uyvy_stretch_x2: a 1024 x 1024 UYVY surface stretched to 2048 x 2048
//     into a 32-bit surface (BT.601 and bilinear), against
//   swscale_uyvy_bgra_x2: libswscale's SWS_BILINEAR UYVY422 to BGRA of the
//     same sizes (within 1.5 times);
//   blt_1920x1080: a 32-bit surface copied whole into another, against
//   memcpy_rows_1920x1080: its rows copied by memcpy (within 1.2 times);
//   window_change_directx: a new window and the paint that follows through
//     the DirectDraw path, 1024 x 1024 12-bit frame, a UYVY second surface
//     (the lookup, the card's conversion and the copy to the screen), and
//   window_change_directx_rgb: the same with an RGB second surface (the
//     lookup goes straight to the back surface), against
//   window_change_gdi: the same cell through the GDI path (within 1.3 times).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "base/norva_log.h"
#include "port/ddraw/ddraw.h"
#include "tests/display/support/canvas_fixture.h"

namespace {

using namespace port::win;

LRESULT plain_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) { return DefWindowProc(hwnd, message, w, l); }

// The headless window system and the card, for the whole process.
struct card {
    card() {
        norva_log_set_level(NORVA_LOG_ERROR);
        setenv("PORT_DISPLAY", "headless", 1);
        setenv("PORT_DDRAW_PROFILE", "stretch+yuv", 1);
        WNDCLASS wc{};
        wc.lpfnWndProc = plain_proc;
        wc.lpszClassName = "ddraw bench";
        RegisterClass(&wc);
        IDirectDraw* first = nullptr;
        if (DirectDrawCreate(nullptr, &first, nullptr) == DD_OK) {
            first->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&dd));
            first->Release();
        }
    }
    IDirectDrawSurface2* surface(int32_t w, int32_t h, bool uyvy) const {
        if (!dd) return nullptr;
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        d.dwWidth = static_cast<DWORD>(w);
        d.dwHeight = static_cast<DWORD>(h);
        if (uyvy) {
            d.dwFlags |= DDSD_PIXELFORMAT;
            d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
            d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
            d.ddpfPixelFormat.dwFourCC = FOURCC_UYVY;
            d.ddpfPixelFormat.dwRGBBitCount = 16;
        }
        IDirectDrawSurface2* s = nullptr;
        return dd->CreateSurface(&d, &s, nullptr) == DD_OK ? s : nullptr;
    }
    IDirectDraw2* dd = nullptr;
};

card& the_card() {
    static card* c = new card();
    return *c;
}

// Fills a surface with a pattern through its lock.
void fill(IDirectDrawSurface2* s, int32_t rows, int32_t row_bytes) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return;
    auto* at = static_cast<uint8_t*>(d.lpSurface);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < row_bytes; ++x) at[static_cast<size_t>(y) * d.lPitch + x] = static_cast<uint8_t>(x * 7 + y * 3);
    s->Unlock(nullptr);
}

void BM_uyvy_stretch_x2(benchmark::State& state) {
    card& c = the_card();
    IDirectDrawSurface2* from = c.surface(1024, 1024, true);
    IDirectDrawSurface2* to = c.surface(2048, 2048, false);
    if (!from || !to) return state.SkipWithError("no surfaces");
    fill(from, 1024, 2048);
    for (auto _ : state)
        if (to->Blt(nullptr, from, nullptr, DDBLT_WAIT, nullptr) != DD_OK) return state.SkipWithError("Blt");
    from->Release();
    to->Release();
}
BENCHMARK(BM_uyvy_stretch_x2)->Unit(benchmark::kMillisecond);

void BM_swscale_uyvy_bgra_x2(benchmark::State& state) {
    std::vector<uint8_t> from(1024u * 1024u * 2u), to(2048u * 2048u * 4u);
    for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i * 7);
    SwsContext* ctx = sws_getContext(1024, 1024, AV_PIX_FMT_UYVY422, 2048, 2048, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
    if (!ctx) return state.SkipWithError("sws_getContext failed");
    const uint8_t* src[4] = {from.data(), nullptr, nullptr, nullptr};
    const int src_stride[4] = {2048, 0, 0, 0};
    uint8_t* dst[4] = {to.data(), nullptr, nullptr, nullptr};
    const int dst_stride[4] = {2048 * 4, 0, 0, 0};
    for (auto _ : state) sws_scale(ctx, src, src_stride, 0, 1024, dst, dst_stride);
    sws_freeContext(ctx);
}
BENCHMARK(BM_swscale_uyvy_bgra_x2)->Unit(benchmark::kMillisecond);

void BM_blt_1920x1080(benchmark::State& state) {
    card& c = the_card();
    IDirectDrawSurface2* from = c.surface(1920, 1080, false);
    IDirectDrawSurface2* to = c.surface(1920, 1080, false);
    if (!from || !to) return state.SkipWithError("no surfaces");
    fill(from, 1080, 1920 * 4);
    for (auto _ : state)
        if (to->Blt(nullptr, from, nullptr, DDBLT_WAIT, nullptr) != DD_OK) return state.SkipWithError("Blt");
    from->Release();
    to->Release();
}
BENCHMARK(BM_blt_1920x1080)->Unit(benchmark::kMicrosecond);

void BM_memcpy_rows_1920x1080(benchmark::State& state) {
    const size_t row = 1920u * 4u;
    std::vector<uint8_t> from(row * 1080u), to(row * 1080u);
    for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i * 7);
    for (auto _ : state) {
        for (size_t y = 0; y < 1080u; ++y) std::memcpy(to.data() + y * row, from.data() + y * row, row);
        benchmark::DoNotOptimize(to.data());
    }
}
BENCHMARK(BM_memcpy_rows_1920x1080)->Unit(benchmark::kMicrosecond);

// One cell each (GDI, DirectDraw through UYVY, DirectDraw in RGB), made
// on first use and kept to the end of the process.
canvas_fx::paint_scene& cell(int which) {
    the_card();
    static canvas_fx::paint_scene* cells[3] = {nullptr, nullptr, nullptr};
    canvas_fx::paint_scene*& s = cells[which];
    if (!s) {
        s = new canvas_fx::paint_scene("ddraw bench", 1024);
        s->canvas().painter().use_directx = which ? 1 : 0;
        s->canvas().painter().yuv_allowed = which == 1 ? 1 : 0;
        s->canvas().canvas_redraw_now();
    }
    return *s;
}

void BM_window_change_directx(benchmark::State& state) {
    canvas_fx::paint_scene& s = cell(1);
    for (auto _ : state) s.change_window();
    if (s.canvas().painter().first_content != 1 || s.canvas().painter().second_format != DISPLAY_DEPTH_UYVY)
        state.SkipWithError("not painted through DirectDraw's UYVY surface");
}
BENCHMARK(BM_window_change_directx)->Unit(benchmark::kMicrosecond);

void BM_window_change_directx_rgb(benchmark::State& state) {
    canvas_fx::paint_scene& s = cell(2);
    for (auto _ : state) s.change_window();
    if (s.canvas().painter().first_content != 1 || s.canvas().painter().second_format != DISPLAY_DEPTH_32_BIT)
        state.SkipWithError("not painted through DirectDraw's RGB surfaces");
}
BENCHMARK(BM_window_change_directx_rgb)->Unit(benchmark::kMicrosecond);

void BM_window_change_gdi(benchmark::State& state) {
    canvas_fx::paint_scene& s = cell(0);
    for (auto _ : state) s.change_window();
    if (!s.canvas().painter().back_bitmap) state.SkipWithError("not painted through GDI");
}
BENCHMARK(BM_window_change_gdi)->Unit(benchmark::kMicrosecond);

}  // namespace
