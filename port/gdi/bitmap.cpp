// Bitmaps: DIB sections, device bitmaps in the screen's format, monochrome
// bitmaps, and GetDIBits.
#include <cstring>

#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/gdi/gdi_internal.h"

namespace port {
namespace win {
namespace {

using gdi::bitmap_obj;

// Larger bitmaps are refused before anything is allocated.
constexpr int64_t max_bitmap_bytes = int64_t(1) << 31;

// Four-bit depth is not accepted, so bitmap_info_read refuses a 16-colour header. Everything later
// may rely on this set: bpp <= 8 means a colour table, and bpp / 8 is a whole pixel size for the
// rest.
bool valid_bpp(int bpp) { return bpp == 1 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }

// The handle must be of the bitmap kind. GetDIBits treats a null result as a bad handle and
// returns 0.
std::shared_ptr<bitmap_obj> bitmap_of(HBITMAP h) {
    return handle_get<bitmap_obj>(h.id(), handle_kind::bitmap);
}

// Takes over the caller's reference, so anything still needed from the bitmap, such as its pixel
// address, must be read before the call.
HBITMAP enter_bitmap(std::shared_ptr<bitmap_obj> b) {
    return HBITMAP(gdi::enter(handle_kind::bitmap, std::move(b)));
}

// Describes b as a plain DIB. The sign of biHeight follows the argument and not b.top_down, so a
// query can report a bottom-up layout for a bitmap stored top-down.
void header_of(const bitmap_obj& b, BITMAPINFOHEADER* h, bool top_down) {
    std::memset(h, 0, sizeof(*h));
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biWidth = b.width;
    h->biHeight = top_down ? -b.height : b.height;
    h->biPlanes = 1;
    h->biBitCount = static_cast<WORD>(b.bpp);
    h->biCompression = BI_RGB;
    // DIB rows are padded to 4 bytes whatever b's own stride is: 5 pixels at 24 bits are 120 bits,
    // (120 + 31) / 32 = 3 by the whole division of 151 giving 4 words, so 16 bytes.
    int64_t stride = ((static_cast<int64_t>(b.width) * b.bpp + 31) / 32) * 4;
    h->biSizeImage = static_cast<DWORD>(stride * b.height);
}

}  // namespace
}  // namespace win

namespace gdi {

// Fills in only the format. Size and the dib flag are left as the caller has them. No colour table
// is set here, so an 8-bit screen format is marked as taking its colours from the system palette.
void screen_bitmap_like(bitmap_obj* like) {
    pixel_format f = screen_pixel_format();
    like->bpp = f.bpp;
    like->top_down = true;
    like->system_palette = f.bpp == 8;
    for (int i = 0; i < 3; ++i) {
        like->ch[i] = f.ch[i];
        like->masks[i] = f.ch[i].mask;
    }
}

// Allocates pixels for the format in like. Size comes from the arguments, and like's own width,
// height and pixels are ignored. The result has no handle yet; callers pass it to enter_bitmap. On
// failure it returns null with the last error set.
std::shared_ptr<bitmap_obj> bitmap_make(int32_t width, int32_t height, const bitmap_obj& like,
                                        const surface_memory* memory) {
    static const char name[] = "port::gdi::bitmap_make";
    if (width <= 0 || height <= 0) {
        log_line(log_level::error, name, "bitmap size %d x %d refused", width, height);
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // DIB rows end on 32 bits, device rows on 16. Three pixels at 24 bits are 72 bits: 12 bytes in
    // a DIB, 10 in a device bitmap. Code that copies between the two kinds must therefore go row
    // by row.
    int align_bits = like.dib ? 32 : 16;
    int64_t stride = ((static_cast<int64_t>(width) * like.bpp + align_bits - 1) / align_bits) * (align_bits / 8);
    int64_t bytes = stride * height;
    // Exactly 2^31 bytes still passes: 32768 x 16384 at 32 bits is accepted, and one more row is
    // refused.
    if (bytes > win::max_bitmap_bytes) {
        log_line(log_level::error, name, "bitmap of %d x %d at %d bits is %lld bytes, above 2^31", width, height,
                 like.bpp, static_cast<long long>(bytes));
        win::SetLastError(win::ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::shared_ptr<bitmap_obj> b = std::make_shared<bitmap_obj>();
    // The caller's allocator counts only if both callbacks are set, because its block must go back
    // through the matching release, which travels in the deleter. If it returns null, the zeroed
    // calloc block is used instead.
    void* given = memory && memory->allocate && memory->release ? memory->allocate(static_cast<size_t>(bytes)) : nullptr;
    if (given)
        b->pixels = std::unique_ptr<uint8_t, free_deleter>(static_cast<uint8_t*>(given), free_deleter{memory->release});
    else
        b->pixels.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1)));
    if (!b->pixels) {
        log_line(log_level::error, name, "cannot allocate %lld bytes for a bitmap", static_cast<long long>(bytes));
        win::SetLastError(win::ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    b->width = width;
    b->height = height;
    b->bpp = like.bpp;
    b->top_down = like.top_down;
    b->dib = like.dib;
    b->system_palette = like.system_palette;
    b->stride = stride;
    // The table is copied, so a later SetDIBColorTable on one bitmap leaves the other's colours
    // alone.
    b->table = like.table;
    for (int i = 0; i < 3; ++i) {
        b->masks[i] = like.masks[i];
        b->ch[i] = like.ch[i];
    }
    b->header = like.header;
    return b;
}

// Checks a caller's header and turns it into a format description without allocating pixels or
// setting a stride. When masks are refused, b has already been partly written, so callers must
// drop it on false.
bool bitmap_info_read(const win::BITMAPINFO* info, bitmap_obj* b) {
    static const char name[] = "port::gdi::bitmap_info_read";
    const win::BITMAPINFOHEADER& h = info->bmiHeader;
    const char* why = nullptr;
    int bpp = h.biBitCount;
    // The first failed test names the reason. INT32_MIN is refused because its negation below
    // would overflow, and the bit count is checked before it is used as a shift. The limit on
    // biClrUsed keeps the table loop within its 2 or 256 entries.
    if (h.biSize < sizeof(win::BITMAPINFOHEADER) || h.biSize > 4096)
        why = "header size";
    else if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        why = "width or height";
    else if (h.biPlanes != 1)
        why = "plane count";
    else if (!win::valid_bpp(bpp))
        why = "bit count";
    else if (h.biCompression != win::BI_RGB && !(h.biCompression == win::BI_BITFIELDS && bpp == 16))
        why = "compression";
    else if (bpp <= 8 && h.biClrUsed > (1u << bpp))
        why = "colours used";
    if (why) {
        log_line(log_level::error, name, "bitmap header refused: %s (size %u, %d x %d, %u planes, %u bits, compression %u, %u colours)",
                 why, h.biSize, h.biWidth, h.biHeight, h.biPlanes, h.biBitCount, h.biCompression, h.biClrUsed);
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return false;
    }
    // The colour table is found through the header's own biSize, so headers longer than 40 bytes
    // work too.
    const uint8_t* after = reinterpret_cast<const uint8_t*>(info) + h.biSize;
    b->bpp = bpp;
    b->width = h.biWidth;
    // The sign of biHeight carries the row order: -480 becomes top_down with height 480. From here
    // on height is positive.
    b->top_down = h.biHeight < 0;
    b->height = b->top_down ? -h.biHeight : h.biHeight;
    b->dib = true;
    b->system_palette = false;
    b->table.clear();
    if (bpp == 16) {
        // Without BI_BITFIELDS, 16-bit pixels are 5-5-5, with red in the highest five bits used.
        uint32_t m[3] = {0x7C00, 0x03E0, 0x001F};
        if (h.biCompression == win::BI_BITFIELDS) {
            // Masks follow a 40-byte header; larger headers hold them at the same place.
            const uint8_t* at = reinterpret_cast<const uint8_t*>(info) + sizeof(win::BITMAPINFOHEADER);
            std::memcpy(m, at, sizeof(m));
            if (h.biSize == sizeof(win::BITMAPINFOHEADER)) after += sizeof(m);
        }
        bool ok = true;
        // Stops at the first mask that fails, so later channels may stay unset; the refusal below
        // covers that.
        for (int i = 0; i < 3 && ok; ++i) ok = m[i] <= 0xFFFF && channel_of(m[i], &b->ch[i]);
        // The three masks must be disjoint in pairs, or one pixel bit would belong to two colours.
        // 0xF800, 0x07E0 and 0x001F pass.
        if (ok) ok = (m[0] & m[1]) == 0 && (m[0] & m[2]) == 0 && (m[1] & m[2]) == 0;
        if (!ok) {
            log_line(log_level::error, name, "bitmap masks refused: %#x %#x %#x (empty, split, overlapping or above 16 bits)",
                     m[0], m[1], m[2]);
            win::SetLastError(win::ERROR_INVALID_PARAMETER);
            return false;
        }
        for (int i = 0; i < 3; ++i) b->masks[i] = m[i];
    } else if (bpp <= 8) {
        uint32_t n = 1u << bpp;
        // Zero colours used means a full table. With 16 given at 8 bits, entries 16 to 255 stay
        // black, so any pixel index still finds an entry.
        uint32_t given = h.biClrUsed ? h.biClrUsed : n;
        b->table.assign(n, 0);
        for (uint32_t i = 0; i < given; ++i) {
            win::RGBQUAD q;
            std::memcpy(&q, after + i * sizeof(q), sizeof(q));
            // Entries are held as 0xRRGGBB: red 0x30, green 0x20 and blue 0x10 become 0x302010.
            // The reserved byte is dropped.
            b->table[i] = (static_cast<uint32_t>(q.rgbRed) << 16) | (static_cast<uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
        }
    }
    std::memset(&b->header, 0, sizeof(b->header));
    std::memcpy(&b->header, &h, sizeof(b->header));
    // Only the basic header is kept, so its size field must no longer claim a longer one.
    b->header.biSize = sizeof(win::BITMAPINFOHEADER);
    return true;
}

}  // namespace gdi

namespace win {

// Neither dc nor offset affects the result. The address given in bits is the bitmap's own pixel
// memory, so it is valid only while the bitmap lives.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
    static const char name[] = "port::CreateDIBSection";
    // Cleared first, so each failure below leaves the caller with null and not an old pointer.
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section) {
        log_line(log_level::error, name, "%s", !info ? "no header" : usage != DIB_RGB_COLORS ? "only RGB colour tables" : "no file sections");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bitmap_obj like;
    if (!gdi::bitmap_info_read(info, &like)) return nullptr;
    std::shared_ptr<bitmap_obj> b = gdi::bitmap_make(like.width, like.height, like);
    if (!b) return nullptr;
    // The caller's biSizeImage may be zero or wrong; the real size replaces it.
    b->header.biSizeImage = static_cast<DWORD>(b->stride * b->height);
    if (b->bpp == 16 && info->bmiHeader.biCompression == BI_RGB) b->header.biCompression = BI_RGB;
    // Read before the move, after which b is empty.
    void* p = b->pixels.get();
    HBITMAP h = enter_bitmap(std::move(b));
    if (h && bits) *bits = p;
    return h;
}

// A memory DC with a bitmap selected gives that bitmap's format, including its colour table, so a
// DIB begets a DIB. Any other DC gives the screen's format. The new pixels are not copied from the
// selected bitmap.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return nullptr;
    bitmap_obj like;
    if (d->memory && d->s.bitmap) {
        const bitmap_obj& sel = *d->s.bitmap;
        like.bpp = sel.bpp;
        like.dib = sel.dib;
        like.system_palette = sel.system_palette;
        like.table = sel.table;
        for (int i = 0; i < 3; ++i) {
            like.masks[i] = sel.masks[i];
            like.ch[i] = sel.ch[i];
        }
        like.header = sel.header;
        like.top_down = sel.top_down;
    } else {
        gdi::screen_bitmap_like(&like);
    }
    std::shared_ptr<bitmap_obj> b = gdi::bitmap_make(width, height, like);
    if (!b) return nullptr;
    // The header came over from the selected bitmap and still holds that one's size, so size, row
    // order and byte count are set again.
    if (b->dib) {
        b->header.biWidth = width;
        b->header.biHeight = b->top_down ? -height : height;
        b->header.biSizeImage = static_cast<DWORD>(b->stride * height);
    }
    return enter_bitmap(std::move(b));
}

// A set bit is white and a clear bit black, by the table below. With null bits the zeroed pixels
// make an all-black bitmap.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
    static const char name[] = "port::CreateBitmap";
    if (planes != 1 || bits_per_pixel != 1) {
        log_line(log_level::error, name, "only monochrome bitmaps (%u planes, %u bits asked)", planes, bits_per_pixel);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bitmap_obj like;
    like.bpp = 1;
    like.top_down = true;
    like.table = {0x000000, 0xFFFFFF};
    std::shared_ptr<bitmap_obj> b = gdi::bitmap_make(width, height, like);
    if (!b) return nullptr;
    // The source must hold stride * height bytes, with its rows padded just as bitmap_make pads
    // them.
    if (bits) std::memcpy(b->pixels.get(), bits, static_cast<size_t>(b->stride * b->height));
    return enter_bitmap(std::move(b));
}

// Works in three ways: null bits with a zero bit count asks for the bitmap's format, null bits
// with a full header gets the colour table and image size, and non-null bits gets rows as well.
// The first two return the height, the last the number of rows written, and 0 means failure or no
// rows.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
    static const char name[] = "port::GetDIBits";
    if (!gdi::dc_get(dc)) return 0;
    std::shared_ptr<bitmap_obj> src = bitmap_of(bitmap);
    if (!src) {
        log_line(log_level::error, name, "no such bitmap %#x", bitmap.id());
        return 0;
    }
    if (!info || usage != DIB_RGB_COLORS) {
        log_line(log_level::error, name, "%s", !info ? "no header" : "only RGB colour tables");
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A reference into the caller's structure, so the writes below are part of the result.
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (!bits && h.biBitCount == 0) {
        // The caller asks for the bitmap's own format.
        header_of(*src, &h, false);
        // A BI_RGB header implies 5-5-5, so other 16-bit layouts must report their masks. The
        // caller then needs room for three masks after the header.
        if (src->bpp == 16 && src->masks[0] != 0x7C00) {
            h.biCompression = BI_BITFIELDS;
            std::memcpy(info->bmiColors, src->masks, sizeof(src->masks));
        }
        return src->height;
    }
    bitmap_obj out;
    if (!gdi::bitmap_info_read(info, &out)) return 0;
    // Nothing is scaled. Heights are compared without their sign, so a top-down request for the
    // same size passes.
    if (out.width != src->width || out.height != src->height) {
        log_line(log_level::error, name, "header of %d x %d for a bitmap of %d x %d", out.width, out.height, src->width,
                 src->height);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    gdi::pixel_format from = src->format();
    if (out.bpp <= 8) {
        // The result's colour table: the bitmap's own at the same depth, else
        // black and white, or the fixed 256-colour table.
        if (src->bpp == out.bpp && from.table_size == static_cast<int>(1u << out.bpp))
            out.table.assign(from.table, from.table + from.table_size);
        else if (out.bpp == 1)
            out.table = {0x000000, 0xFFFFFF};
        else
            out.table.assign(gdi::halftone_table(), gdi::halftone_table() + 256);
        // This must come before the converter is built, since out.format() describes the table
        // chosen here. It overwrites the table the caller passed in, which needs room for 2 or 256
        // four-byte entries. The low byte of each entry is blue.
        for (size_t i = 0; i < out.table.size(); ++i) {
            RGBQUAD q{static_cast<BYTE>(out.table[i]), static_cast<BYTE>(out.table[i] >> 8),
                      static_cast<BYTE>(out.table[i] >> 16), 0};
            std::memcpy(reinterpret_cast<uint8_t*>(info) + h.biSize + i * sizeof(q), &q, sizeof(q));
        }
    }
    int64_t stride = ((static_cast<int64_t>(out.width) * out.bpp + 31) / 32) * 4;
    h.biSizeImage = static_cast<DWORD>(stride * out.height);
    if (!bits) return out.height;
    // A start at or past the last row is not an error for the last-error code, just zero rows.
    if (start >= static_cast<UINT>(out.height)) return 0;
    int64_t last = std::min<int64_t>(static_cast<int64_t>(start) + lines, out.height);
    gdi::converter conv(from, out.format());
    // Rows of the bitmap's own whole-byte format are its bytes as they are.
    bool as_is = conv.identity() && out.bpp >= 8;
    size_t row_bytes = static_cast<size_t>(out.width) * static_cast<size_t>(out.bpp / 8);
    std::vector<uint32_t> row(as_is ? 0 : static_cast<size_t>(out.width));
    uint8_t* dst = static_cast<uint8_t*>(bits);
    for (int64_t scan = start; scan < last; ++scan) {
        // Scans of a bottom-up result count from the lowest row: with height 100, scan 0 reads row
        // 99. Output always starts at bits, even when start is not 0.
        int32_t y = static_cast<int32_t>(out.top_down ? scan : out.height - 1 - scan);
        if (as_is) {
            uint8_t* line = dst + (scan - start) * stride;
            // Only the pixel bytes are copied, since the two strides can differ: three 24-bit
            // pixels are 9 bytes, in a device row of 10 and an output row of 12. The padding is
            // then zeroed.
            std::memcpy(line, src->row(y), row_bytes);
            std::memset(line + row_bytes, 0, static_cast<size_t>(stride) - row_bytes);
            continue;
        }
        // The general path widens a row to one 32-bit value per pixel, converts it in place and
        // packs it at the output depth. The line is cleared before packing so that padding is
        // zero.
        gdi::row_read(*src, y, 0, out.width, row.data());
        conv.run(row.data(), row.data(), out.width);
        uint8_t* line = dst + (scan - start) * stride;
        std::memset(line, 0, static_cast<size_t>(stride));
        gdi::raw_write(line, out.bpp, 0, out.width, row.data());
    }
    return static_cast<int>(last - start);
}

namespace {

// Gives null for a DC without a bitmap, for a device bitmap and for depths above 8, so both colour
// table functions return 0 for these. The returned reference keeps the bitmap alive during the
// call.
std::shared_ptr<bitmap_obj> selected_table_bitmap(HDC dc) {
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return nullptr;
    if (!d->s.bitmap || !d->s.bitmap->dib || d->s.bitmap->bpp > 8) return nullptr;
    return d->s.bitmap;
}

}  // namespace

// Changes the colours that existing pixel indices stand for, leaving the pixels alone. Entries
// past the table's end are dropped: start 250 and count 10 on 256 entries sets 6 and returns 6.
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colours) {
    std::shared_ptr<bitmap_obj> b = selected_table_bitmap(dc);
    if (!b || !colours) return 0;
    UINT done = 0;
    for (UINT i = start; i < b->table.size() && done < count; ++i, ++done) {
        const RGBQUAD& q = colours[done];
        b->table[i] = (static_cast<uint32_t>(q.rgbRed) << 16) | (static_cast<uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
    }
    return done;
}

// The reverse of SetDIBColorTable with the same limits. The reserved byte is returned as zero,
// since it is not stored.
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours) {
    std::shared_ptr<bitmap_obj> b = selected_table_bitmap(dc);
    if (!b || !colours) return 0;
    UINT done = 0;
    for (UINT i = start; i < b->table.size() && done < count; ++i, ++done) {
        uint32_t c = b->table[i];
        colours[done] = RGBQUAD{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
    }
    return done;
}

}  // namespace win
}  // namespace port
