// Arbitrary BITMAPINFO bytes into CreateDIBSection, then blits to and from
// the bitmap made and GetDIBits with the same header, at offsets and raster
// codes from the input. Nothing may read or write outside a bitmap.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "port/core/port_log.h"
#include "port/gdi/gdi.h"

using namespace port::win;

namespace {

void no_log(port::log_level, const char*) {}

// The largest header accepted plus three masks and 256 colours, zero where
// the input ends: the callers of these calls pass whole structures.
constexpr size_t info_bytes = 4096 + 12 + 1024;

HDC dc_with(HBITMAP b, HGDIOBJ* old) {
    HDC dc = CreateCompatibleDC(nullptr);
    *old = SelectObject(dc, b);
    return dc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (port::set_log_hook(no_log), true);
    (void)quiet;
    std::vector<uint8_t> info(info_bytes, 0);
    std::memcpy(info.data(), data, std::min(size, info_bytes));
    uint8_t p[12] = {};
    if (size > info_bytes) std::memcpy(p, data + info_bytes, std::min<size_t>(size - info_bytes, sizeof(p)));
    BITMAPINFOHEADER h;
    std::memcpy(&h, info.data(), sizeof(h));
    // Keep each run quick: the size limits themselves are checked by the tests.
    int64_t w = h.biWidth, ht = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    if (w * ht > (1 << 20)) return 0;

    auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib) return 0;
    BITMAPINFO other_info{};
    other_info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 16, -16, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HBITMAP other = CreateDIBSection(nullptr, &other_info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    HGDIOBJ old_a, old_b;
    HDC a = dc_with(dib, &old_a), b = dc_with(other, &old_b);
    auto s8 = [&](int i) { return static_cast<int>(static_cast<int8_t>(p[i])); };
    DWORD rop = static_cast<DWORD>(p[8]) << 16;
    BitBlt(b, s8(0), s8(1), s8(2), s8(3), a, s8(4), s8(5), rop);
    BitBlt(a, s8(4), s8(5), s8(2), s8(3), b, s8(0), s8(1), rop);
    StretchBlt(b, s8(0), s8(1), s8(6), s8(7), a, s8(4), s8(5), s8(2), s8(3), rop);
    StretchBlt(a, s8(4), s8(5), s8(2), s8(3), b, s8(0), s8(1), s8(6), s8(7), rop);
    BitBlt(a, s8(9), s8(10), s8(2), s8(3), a, s8(4), s8(5), rop);
    SetPixel(a, s8(9), s8(10), 0x123456);
    GetPixel(a, s8(10), s8(9));

    HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    int64_t stride = ((w * h.biBitCount + 31) / 32) * 4;
    std::vector<uint8_t> out(static_cast<size_t>(stride * ht) + 1);
    std::vector<uint8_t> out_info(info_bytes);
    std::memcpy(out_info.data(), info.data(), info_bytes);
    GetDIBits(screen, dib, p[11] & 3, static_cast<UINT>(ht), out.data(), reinterpret_cast<BITMAPINFO*>(out_info.data()),
              DIB_RGB_COLORS);
    std::vector<uint8_t> eight(((static_cast<size_t>(w) + 3) & ~size_t(3)) * static_cast<size_t>(ht));
    std::vector<uint8_t> eight_info(info_bytes, 0);
    auto* e = reinterpret_cast<BITMAPINFOHEADER*>(eight_info.data());
    *e = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), static_cast<LONG>(w), static_cast<LONG>(ht), 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    GetDIBits(screen, dib, 0, static_cast<UINT>(ht), eight.data(), reinterpret_cast<BITMAPINFO*>(eight_info.data()),
              DIB_RGB_COLORS);

    DeleteDC(screen);
    SelectObject(a, old_a);
    SelectObject(b, old_b);
    DeleteDC(a);
    DeleteDC(b);
    DeleteObject(dib);
    DeleteObject(other);
    return 0;
}
