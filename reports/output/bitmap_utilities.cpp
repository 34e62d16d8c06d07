#include "reports/output/bitmap_utilities.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/norva_log.h"
#include "display/canvas/canvas_bitmap.h"
#include "display/canvas/image_canvas.h"
#include "port/core/file_modes.h"
#include "port/core/last_error.h"
#include "port/core/paths.h"
#include "tools/toolbars/bitmap_colour.h"

using namespace port::win;

namespace {

// A memory DC beside the screen's, deleted with the object.
class screen_memory_dc {
public:
    screen_memory_dc() : dc_(CreateCompatibleDC(HDC())) {}
    ~screen_memory_dc() {
        if (old_) SelectObject(dc_, old_);
        if (dc_) DeleteDC(dc_);
    }
    screen_memory_dc(const screen_memory_dc&) = delete;
    screen_memory_dc& operator=(const screen_memory_dc&) = delete;
    HDC get() const { return dc_; }
    bool select(HGDIOBJ object) {
        if (!dc_) return false;
        HGDIOBJ was = SelectObject(dc_, object);
        if (!was) return false;
        if (!old_) old_ = was;
        return true;
    }

private:
    HDC dc_;
    HGDIOBJ old_{};
};

bool write_all(int fd, const void* data, size_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (bytes) {
        ssize_t n = ::write(fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

void put16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
}

}  // namespace

int frame_bitmap(HBITMAP source, int32_t, HBITMAP& out, int32_t x, int32_t y, int32_t width, int32_t height) {
    static const char name[] = "frame_bitmap";
    HBITMAP made = screen_compatible_bitmap(width, height);
    if (!made) {
        norva_log_error() << name << ": error occurred creating temporary bitmap GDI #" << GetLastError()
                          << norva_log_eol;
        return -1;
    }
    {
        BITMAP bm{};
        screen_memory_dc from, to;
        if (!GetObject(source, sizeof bm, &bm) || !from.select(source) || !to.select(made) ||
            !BitBlt(to.get(), x, y, bm.bmWidth, bm.bmHeight, from.get(), 0, 0, SRCCOPY))
            norva_log_error() << name << ": Error during BitBlt: GDI#" << GetLastError() << norva_log_eol;
    }
    out = made;
    return 0;
}

HBITMAP resize_bitmap(HBITMAP bitmap, double width, double height) {
    static const char name[] = "resize_bitmap (bitmap_utilities)";
    BITMAP bm{};
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    HBITMAP made = GetObject(bitmap, sizeof bm, &bm) ? screen_compatible_bitmap(w, h) : HBITMAP();
    bool stretched = false;
    if (made) {
        screen_memory_dc from, to;
        SetStretchBltMode(to.get(), COLORONCOLOR);
        stretched = from.select(bitmap) && to.select(made) &&
                    StretchBlt(to.get(), 0, 0, w, h, from.get(), 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    }
    if (!stretched) {
        norva_log_error() << name << ": could not resize bitmap" << norva_log_eol;
        if (made) DeleteObject(made);
        return bitmap;
    }
    return made;
}

HGLOBAL bitmap_to_dib(HBITMAP bitmap, WORD bits) {
    static const char name[] = "bitmap_to_dib";
    BITMAP bm{};
    if (!GetObject(bitmap, sizeof bm, &bm) || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 &&
                                               bits != 32)) {
        norva_log_error() << name << ": no bitmap, or no such depth" << norva_log_eol;
        return HGLOBAL();
    }
    const int64_t stride = (int64_t{bits} * bm.bmWidth + 31) / 32 * 4;
    const int64_t image = stride * bm.bmHeight;
    const int64_t entries = bits <= 8 ? int64_t{1} << bits : 0;
    HGLOBAL block = GlobalAlloc(GHND, static_cast<SIZE_T>(40 + entries * 4 + image));
    if (!block) {
        norva_log_error() << name << ": no memory for " << image << " bytes" << norva_log_eol;
        return HGLOBAL();
    }
    auto* info = static_cast<BITMAPINFO*>(GlobalLock(block));
    BITMAPINFOHEADER& h = info->bmiHeader;
    h.biSize = 40;
    h.biWidth = bm.bmWidth;
    h.biHeight = bm.bmHeight;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(image);
    h.biClrUsed = static_cast<DWORD>(entries);
    screen_memory_dc dc;
    const int rows = GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(bm.bmHeight),
                               reinterpret_cast<uint8_t*>(info) + 40 + entries * 4, info, DIB_RGB_COLORS);
    h.biClrUsed = static_cast<DWORD>(entries);
    GlobalUnlock(block);
    if (rows != bm.bmHeight) {
        norva_log_error() << name << ": GetDIBits gave " << rows << " rows of " << bm.bmHeight << norva_log_eol;
        GlobalFree(block);
        return HGLOBAL();
    }
    return block;
}

int write_bitmap_to_bmp_file(HBITMAP bitmap, HPALETTE palette, const char* path, int32_t compression) {
    static const char name[] = "write_image_canvas_to_bmp_file";
    BITMAP bm{};
    if (!bitmap || !GetObject(bitmap, sizeof bm, &bm)) {
        norva_log_error() << name << ": could not get bitmap handle" << norva_log_eol;
        return -1;
    }
    if (!palette) {
        norva_log_debug() << name << ": using stock pallette." << norva_log_eol;
        palette = HPALETTE(GetStockObject(DEFAULT_PALETTE));
    }
    if (compression == BI_BITFIELDS) {
        norva_log_info() << name << ": we don't support 'BI_BITFIELDS', switching to 'BI_RGB' compression mode."
                         << norva_log_eol;
        compression = BI_RGB;
    }
    if (compression != BI_RGB) {
        norva_log_error() << name << ": only uncompressed files are written (compression " << compression << ")"
                          << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": collecting data from the image canvas" << norva_log_eol;
    const int bit_count = bm.bmPlanes * bm.bmBitsPixel;
    const size_t colours = bit_count <= 8 ? size_t{1} << bit_count : 0;
    std::vector<uint8_t> block(40 + colours * 4);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
    h->biSize = 40;
    h->biWidth = bm.bmWidth;
    h->biHeight = bm.bmHeight;
    h->biPlanes = 1;
    h->biBitCount = static_cast<WORD>(bit_count);
    h->biCompression = static_cast<DWORD>(compression);

    screen_memory_dc dc;
    HPALETTE old_palette = dc.get() ? SelectPalette(dc.get(), palette, FALSE) : HPALETTE();
    if (dc.get()) RealizePalette(dc.get());
    norva_log_debug() << name << ": creating DIB." << norva_log_eol;
    int rows = GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(bm.bmHeight), nullptr,
                         reinterpret_cast<BITMAPINFO*>(block.data()), DIB_RGB_COLORS);
    h = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
    if (rows && h->biSizeImage == 0)
        h->biSizeImage = static_cast<DWORD>(((int64_t{bit_count} * bm.bmWidth + 31) & ~31) / 8 * bm.bmHeight);
    const size_t header_bytes = block.size();
    if (rows) {
        block.resize(header_bytes + h->biSizeImage);
        h = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
        rows = GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(bm.bmHeight), block.data() + header_bytes,
                         reinterpret_cast<BITMAPINFO*>(block.data()), DIB_RGB_COLORS);
    }
    if (old_palette) SelectPalette(dc.get(), old_palette, FALSE);
    if (!rows) {
        norva_log_error() << name << ": GetDIBits() failed, cannot get DIB." << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": done creating DIB, going to write the bitmap file now." << norva_log_eol;

    const std::string local = port::map_path(path ? path : "");
    const int fd = local.empty() ? -1 : ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        norva_log_error() << name << ": Error opening output file '" << (path ? path : "") << "'" << norva_log_eol;
        return -1;
    }
    port::own_new_file(fd, 0640, port::site_creation_modes());
    uint8_t file_header[14] = {};
    put16(file_header, 19778);
    put32(file_header + 2, static_cast<uint32_t>(block.size() + 14));
    put32(file_header + 10, static_cast<uint32_t>(14 + header_bytes));
    const bool ok = write_all(fd, file_header, sizeof file_header) && write_all(fd, block.data(), block.size());
    const bool closed = ::close(fd) == 0;
    if (!ok || !closed) {
        norva_log_error() << name << ": Error writing output file '" << path << "': " << std::strerror(errno)
                          << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": done writing bitmap file, freeing memory." << norva_log_eol;
    norva_log_debug() << name << ": memory freed. done." << norva_log_eol;
    return 0;
}

int write_image_canvas_to_bmp_file(NTnorvaImageCanvas* canvas, const char* path, int32_t compression) {
    static const char name[] = "write_image_canvas_to_bmp_file";
    norva_ref_ptr<image_canvas_bitmap_class> picture;
    HBITMAP bitmap;
    if (!canvas || canvas->canvas_get_image_canvas_bitmap(picture) != 0 || !picture ||
        picture->get_bitmap_handle(bitmap) != 0) {
        norva_log_error() << name << ": could not get bitmap handle" << norva_log_eol;
        return -1;
    }
    HPALETTE palette;
    if (picture->get_palette_handle(palette) != 0) palette = HPALETTE();
    return write_bitmap_to_bmp_file(bitmap, palette, path, compression);
}
