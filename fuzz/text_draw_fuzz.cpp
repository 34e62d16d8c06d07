// Captions show patient names and other outside texts: arbitrary bytes and
// flags into TextOut, ExtTextOut, DrawText and GetTextExtentPoint32 on a
// small canvas. Nothing may read past the given length or write outside.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "port/core/port_log.h"
#include "port/gdi/gdi.h"

using namespace port::win;

namespace {

void no_log(port::log_level, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (port::set_log_hook(no_log), true);
    (void)quiet;
    if (size < 8) return 0;
    uint8_t p[8];
    std::memcpy(p, data, 8);
    // The text is copied to its own buffer so a read past its end is caught.
    std::vector<char> text(data + 8, data + size);
    int n = static_cast<int>(text.size());
    const char* t = n ? text.data() : nullptr;

    // A whole structure: the header and the 256 colours an 8-bit section reads.
    std::vector<uint8_t> info_bytes(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    auto* info = reinterpret_cast<BITMAPINFO*>(info_bytes.data());
    info->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 48, -32, 1, static_cast<WORD>(p[0] & 1 ? 8 : 32),
                                       BI_RGB, 0, 0, 0, 0, 0};
    HBITMAP dib = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    static const char* faces[] = {"Arial", "Courier New", "MS Sans Serif", "Unknown"};
    HFONT font = CreateFont(static_cast<int8_t>(p[1]), p[2] & 15, (p[3] & 7) * 450, 0, (p[3] & 8) ? FW_BOLD : FW_NORMAL,
                            0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, faces[p[4] & 3]);
    HGDIOBJ old_font = font ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, (p[4] & 4) ? OPAQUE : TRANSPARENT);
    SetTextAlign(dc, p[5] & 0x1E);
    int x = static_cast<int8_t>(p[6]), y = static_cast<int8_t>(p[7]);
    TextOut(dc, x, y, t, n);
    RECT r{x, y, x + (p[2] << 1), y + p[1]};
    ExtTextOut(dc, x, y, (p[5] & 1) ? ETO_CLIPPED | ETO_OPAQUE : 0, &r, t, static_cast<UINT>(n), nullptr);
    UINT format = static_cast<UINT>(p[5]) | (static_cast<UINT>(p[6] & 0x0C) << 8);
    DrawText(dc, t, n, &r, format);
    SIZE s;
    GetTextExtentPoint32(dc, t, n, &s);
    if (old_font) SelectObject(dc, old_font);
    if (font) DeleteObject(font);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(dib);
    return 0;
}
