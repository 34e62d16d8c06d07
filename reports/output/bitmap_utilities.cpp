/*
 * Makes, converts, draws into and saves the GDI bitmaps used for output and for the faces of
 * screen formats. Drawing goes through a screen_memory_dc, which puts back the DC's first object
 * when it ends, and made_object deletes helper objects unless they are handed on. Cells reach a
 * file through write_image_canvas_to_bmp_file, which passes the canvas's bitmap and palette to
 * write_bitmap_to_bmp_file; bitmap_to_dib gives the same kind of data in global memory. Failures
 * are logged and come back as -1 or a null handle, but resize_bitmap returns its input instead and
 * frame_bitmap goes on after a failed copy.
 */
#include "reports/output/bitmap_utilities.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/norva_log.h"
#include "display/canvas/canvas_bitmap.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "display/layout/dockable_area.h"
#include "display/layout/screen_format.h"
#include "display/layout/user_modality.h"
#include "display/widgets/widget_image.h"
#include "markup/captions/caption_list.h"
#include "port/controls/image_list.h"
#include "port/core/file_modes.h"
#include "port/core/last_error.h"
#include "port/core/paths.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "tools/toolbars/bitmap_colour.h"

using namespace port::win;

namespace {

// A memory DC beside the screen's, deleted with the object.
class screen_memory_dc {
public:
    // A null HDC asks for a DC compatible with the screen.
    screen_memory_dc() : dc_(CreateCompatibleDC(HDC())) {}
    ~screen_memory_dc() {
        // The first object goes back before the DC is deleted, which leaves the caller's bitmap
        // deselected: GDI refuses to select a bitmap into two DCs at once, or to delete one that
        // is still selected.
        if (old_) SelectObject(dc_, old_);
        if (dc_) DeleteDC(dc_);
    }
    screen_memory_dc(const screen_memory_dc&) = delete;
    screen_memory_dc& operator=(const screen_memory_dc&) = delete;
    HDC get() const { return dc_; }
    // False when there is no DC or GDI refuses the object, for instance a bitmap already selected
    // elsewhere. The DC then keeps what it had.
    bool select(HGDIOBJ object) {
        if (!dc_) return false;
        HGDIOBJ was = SelectObject(dc_, object);
        if (!was) return false;
        // The object found at the first selection is the one to restore; later selections replace
        // objects that belong to callers.
        if (!old_) old_ = was;
        return true;
    }

private:
    HDC dc_;
    HGDIOBJ old_{};
};

// write may take fewer bytes than asked, so the rest is offered again until nothing is left. An
// interrupted call is repeated; an error or a write of 0 bytes ends it with false, perhaps with
// part of the data already in the file.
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

// Stores the low byte first whatever the machine's own order, and at any alignment: 19778 (0x4D42)
// becomes 0x42, 0x4D.
void put16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
}

}  // namespace

// Copies the whole source, unscaled, to x, y in a new bitmap of width by height; GDI clips what
// falls outside. The caller owns the new bitmap and the source is left as it was. A failed copy is
// logged, yet the bitmap is still handed over with 0, so a return of 0 means that a bitmap exists,
// not that the picture is in it.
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
        // The inner block ends both DCs before the handle is given out, so the caller receives a
        // bitmap that is selected nowhere.
        screen_memory_dc from, to;
        if (!GetObject(source, sizeof bm, &bm) || !from.select(source) || !to.select(made) ||
            !BitBlt(to.get(), x, y, bm.bmWidth, bm.bmHeight, from.get(), 0, 0, SRCCOPY))
            norva_log_error() << name << ": Error during BitBlt: GDI#" << GetLastError() << norva_log_eol;
    }
    out = made;
    return 0;
}

// On success the result is a new bitmap beside the old one, which is not deleted here. On failure
// the result is the old handle itself, so a caller that frees both must first compare them. Sizes
// are truncated: 99.9 becomes 99.
HBITMAP resize_bitmap(HBITMAP bitmap, double width, double height) {
    static const char name[] = "resize_bitmap (bitmap_utilities)";
    BITMAP bm{};
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    HBITMAP made = GetObject(bitmap, sizeof bm, &bm) ? screen_compatible_bitmap(w, h) : HBITMAP();
    bool stretched = false;
    if (made) {
        screen_memory_dc from, to;
        // COLORONCOLOR drops surplus lines and columns instead of combining their pixels, so
        // shrinking brings in no mixed colours.
        SetStretchBltMode(to.get(), COLORONCOLOR);
        stretched = from.select(bitmap) && to.select(made) &&
                    StretchBlt(to.get(), 0, 0, w, h, from.get(), 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    }
    if (!stretched) {
        norva_log_error() << name << ": could not resize bitmap" << norva_log_eol;
        // The DCs have ended by now, so the half-made bitmap is deselected and can be deleted.
        if (made) DeleteObject(made);
        return bitmap;
    }
    return made;
}

// Lays out one movable block as header, colour table and pixels, the form CF_DIB and the AVI
// writer read. The caller frees the block. The positive height means that the bottom row comes
// first.
HGLOBAL bitmap_to_dib(HBITMAP bitmap, WORD bits) {
    static const char name[] = "bitmap_to_dib";
    BITMAP bm{};
    if (!GetObject(bitmap, sizeof bm, &bm) || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 &&
                                               bits != 32)) {
        norva_log_error() << name << ": no bitmap, or no such depth" << norva_log_eol;
        return HGLOBAL();
    }
    // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // units, so 16 bytes. The 64-bit type keeps the products from overflowing for large bitmaps.
    const int64_t stride = (int64_t{bits} * bm.bmWidth + 31) / 32 * 4;
    const int64_t image = stride * bm.bmHeight;
    // Depths up to 8 carry a full table, 256 entries for 8 bits; deeper pictures have none, so
    // their pixels start right after the 40 header bytes.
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
    // This DC has nothing of ours selected, as GetDIBits requires that the bitmap not be selected
    // into a DC.
    screen_memory_dc dc;
    const int rows = GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(bm.bmHeight),
                               reinterpret_cast<uint8_t*>(info) + 40 + entries * 4, info, DIB_RGB_COLORS);
    // GetDIBits writes to the header too, so the count is set again: add_frame works out where the
    // pixels start from biClrUsed, and a 0 here would put it inside the colour table.
    h.biClrUsed = static_cast<DWORD>(entries);
    GlobalUnlock(block);
    // Fewer rows than asked count as failure, as the remainder of the block would be blank
    // picture.
    if (rows != bm.bmHeight) {
        norva_log_error() << name << ": GetDIBits gave " << rows << " rows of " << bm.bmHeight << norva_log_eol;
        GlobalFree(block);
        return HGLOBAL();
    }
    return block;
}

// Reads the bitmap at its own depth into a header, table and pixel block, then writes the 14-byte
// file header and that block. Bitmap and palette stay the caller's. A compression other than
// BI_RGB or BI_BITFIELDS is refused before any file is touched.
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
    // A full table is reserved for shallow bitmaps: at 8 bits the block starts as 40 + 256 x 4 =
    // 1064 bytes, at 24 or 32 bits as the bare 40.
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
    // For a bitmap that holds palette indexes, GetDIBits takes the colours from the palette
    // selected in the DC, so it must be selected and realized before the reads.
    HPALETTE old_palette = dc.get() ? SelectPalette(dc.get(), palette, FALSE) : HPALETTE();
    if (dc.get()) RealizePalette(dc.get());
    norva_log_debug() << name << ": creating DIB." << norva_log_eol;
    // With no pixel buffer this call just completes the header, above all biSizeImage, which sets
    // how far the block must grow.
    int rows = GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(bm.bmHeight), nullptr,
                         reinterpret_cast<BITMAPINFO*>(block.data()), DIB_RGB_COLORS);
    h = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
    // Fallback for a size left at 0, with rows padded to 32 bits: 5 pixels of 24 bits give (120 +
    // 31) & ~31 = 128 bits, 16 bytes a row.
    if (rows && h->biSizeImage == 0)
        h->biSizeImage = static_cast<DWORD>(((int64_t{bit_count} * bm.bmWidth + 31) & ~31) / 8 * bm.bmHeight);
    const size_t header_bytes = block.size();
    if (rows) {
        block.resize(header_bytes + h->biSizeImage);
        // The resize may have moved the block, so the header pointer is taken anew; the one from
        // before it would dangle.
        h = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
        rows = GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(bm.bmHeight), block.data() + header_bytes,
                         reinterpret_cast<BITMAPINFO*>(block.data()), DIB_RGB_COLORS);
    }
    // The former palette goes back before the DC ends, so the caller's palette is not left
    // selected.
    if (old_palette) SelectPalette(dc.get(), old_palette, FALSE);
    // One test covers both reads: a failed first call skips the second and leaves rows at 0.
    if (!rows) {
        norva_log_error() << name << ": GetDIBits() failed, cannot get DIB." << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": done creating DIB, going to write the bitmap file now." << norva_log_eol;

    const std::string local = port::map_path(path ? path : "");
    // An existing file is emptied here, after the picture was read, so a GDI failure leaves the
    // old file as it was.
    const int fd = local.empty() ? -1 : ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        norva_log_error() << name << ": Error opening output file '" << (path ? path : "") << "'" << norva_log_eol;
        return -1;
    }
    port::own_new_file(fd, 0640, port::site_creation_modes());
    uint8_t file_header[14] = {};
    // BMP file header: the signature "BM" at 0, the whole file's size at 2 and the offset of the
    // pixels at 10. For 8 bits that offset is 14 + 1064 = 1078. The reserved bytes from 6 to 9
    // stay 0.
    put16(file_header, 19778);
    put32(file_header + 2, static_cast<uint32_t>(block.size() + 14));
    put32(file_header + 10, static_cast<uint32_t>(14 + header_bytes));
    const bool ok = write_all(fd, file_header, sizeof file_header) && write_all(fd, block.data(), block.size());
    // close runs whether or not the writes worked, and its result counts, since a delayed write
    // error may show up first here.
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

// Finds the canvas's bitmap and palette and has write_bitmap_to_bmp_file do the rest. The
// reference in picture is held until after the write, so that the picture object outlives the use
// of its handles.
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
    // A missing palette is no error: the null handle makes the writer use the stock palette.
    if (picture->get_palette_handle(palette) != 0) palette = HPALETTE();
    const int status = write_bitmap_to_bmp_file(bitmap, palette, path, compression);
    // Where the written picture lies on the screen, for those who check it.
    RECT r{};
    if (status == 0 && GetWindowRect(canvas->GetSafeHwnd(), &r))
        norva_log_debug() << name << ": wrote the cell at " << r.left << ", " << r.top << " (" << r.right - r.left
                          << " x " << r.bottom - r.top << ") to " << path << norva_log_eol;
    return status;
}

// --- faces of screen formats ------------------------------------------------------------------------------

namespace {

// Deletes a GDI object made on the way unless handed on.
struct made_object {
    // Set to null to hand the object on. An object must be out of its DC before this destructor
    // runs, since GDI does not delete a selected one properly.
    HGDIOBJ object{};
    made_object() = default;
    explicit made_object(HGDIOBJ o) : object(o) {}
    ~made_object() {
        if (object) DeleteObject(object);
    }
    made_object(const made_object&) = delete;
    made_object& operator=(const made_object&) = delete;
};

// n - 1 evenly spaced lines across the box, each truncated from k x size / n.
void grid_lines(HDC dc, HPEN pen, int32_t n, bool horizontal, int32_t left, int32_t top, int32_t right,
                int32_t bottom) {
    // One cell needs no divider. For n = 3 in a box from 4 to 104 the lines fall at 4 + 33 = 37
    // and 4 + 66 = 70.
    if (n <= 1) return;
    HGDIOBJ old = SelectObject(dc, pen);
    for (int32_t k = 1; k < n; ++k) {
        if (horizontal) {
            const int32_t y = top + static_cast<int32_t>(static_cast<double>(k) * (bottom - top) / n);
            MoveToEx(dc, left, y, nullptr);
            // Stops short of the far edge, which the frame covers later.
            LineTo(dc, right - 2, y);
        } else {
            const int32_t x = left + static_cast<int32_t>(static_cast<double>(k) * (right - left) / n);
            MoveToEx(dc, x, top, nullptr);
            LineTo(dc, x, bottom - 2);
        }
    }
    SelectObject(dc, old);
}

// The graphics library's picture of a one-image layout, centred, when it fits.
void draw_kind_picture(HDC dc, int32_t kind, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    static const char name[] = "create_screen_format_bitmap";
    const int32_t side = 40;
    const int32_t x = left + (right - left - side) / 2, y = top + (bottom - top - side) / 2;
    // Both pairs of tests are needed: in a box 39 wide, (39 - 40) / 2 truncates to 0, so x equals
    // left and just the far edge shows that the picture does not fit.
    if (x < left || y < top || x + side > right || y + side > bottom) return;
    made_object picture(get_scaled_bitmap(kind == SCREEN_FORMAT_KIND_PIXEL ? 591 : 592, side, side));
    if (!picture.object) {
        norva_log_error() << name << ": could not load the picture of kind " << kind << norva_log_eol;
        return;
    }
    HIMAGELIST list = ImageList_Create(side, side, ILC_COLOR24 | ILC_MASK, 1, 0);
    if (!list) return;
    // Cyan pixels become the transparent mask, so the button face shows through. The first image
    // added gets index 0 and a failure gives -1. The list keeps its own copy of the picture.
    if (ImageList_AddMasked(list, static_cast<HBITMAP>(picture.object), RGB(0, 255, 255)) == 0)
        ImageList_Draw(list, 0, dc, x, y, ILD_TRANSPARENT);
    ImageList_Destroy(list);
}

}  // namespace

// Draws the screens of a format side by side, each as a framed box with its grid, on a button-face
// background. The caller owns the bitmap. A screen whose format cannot be read is logged and shown
// as an empty frame, and the others are still drawn.
HBITMAP create_screen_format_bitmap(int32_t screens, int32_t format, int32_t width, int32_t height) {
    static const char name[] = "create_screen_format_bitmap";
    screen_memory_dc dc;
    if (!dc.get()) {
        norva_log_error() << name << ": could not CreateCompatibleDC" << norva_log_eol;
        return HBITMAP();
    }
    made_object made(screen_compatible_bitmap(width, height));
    // Fewer than one screen is refused here, ahead of the divisions by screens.
    if (!made.object || screens < 1) {
        norva_log_error() << name << ": could not CreateCompatibleBitmap GDI #" << GetLastError() << norva_log_eol;
        return HBITMAP();
    }
    dc.select(made.object);
    // Lines get thinner as the boxes shrink: 1 screen gives widths 4 and 3, 3 screens give 2 and
    // 1, and from 4 screens on both are 1.
    const int32_t thick = std::max(1, 5 - screens), medium = std::max(1, thick - 1);
    made_object thick_pen(CreatePen(PS_SOLID, thick, RGB(0, 0, 0)));
    made_object medium_pen(CreatePen(PS_SOLID, medium, RGB(255, 255, 255)));
    made_object dotted_pen(CreatePen(PS_DOT, 1, RGB(255, 255, 255)));
    made_object face(CreateSolidBrush(GetSysColor(COLOR_BTNFACE)));
    const RECT whole{0, 0, width, height};
    FillRect(dc.get(), &whole, static_cast<HBRUSH>(face.object));
    screen_format_class* formats = get_controller_companions().screen_formats.get();
    const int32_t slot = width / screens;
    // Centres the row of boxes vertically. For 2 screens in 128 x 64, slot is 64 and g is 16: the
    // boxes run from 4 to 64 and from 68 to 128, each from 20 down to 48.
    const int32_t g = (height - height / screens) / 2;
    for (int32_t i = 0; i < screens; ++i) {
        const int32_t left = 2 * screens + i * slot, right = left + slot - 2 * screens;
        const int32_t top = g + 4, bottom = g + height / screens;
        int32_t monitors = 0;
        norva_ref_ptr<screen_format_record_class> record;
        if (!formats || formats->parse_screen_format_info(i, format, monitors, record) != 0 || !record) {
            norva_log_error() << name << ": could not read screen " << i << " of format " << format << norva_log_eol;
        } else {
            const screen_format_record_class& r = *record;
            // The picture is drawn for a layout that is 1 x 1 at all three levels, where the grids
            // below add no lines.
            if (r.study_rows == 1 && r.study_columns == 1 && r.series_rows == 1 && r.series_columns == 1 &&
                r.image_rows == 1 && r.image_columns == 1 &&
                (r.special_kind == SCREEN_FORMAT_KIND_PIXEL || r.special_kind == SCREEN_FORMAT_KIND_TRUE))
                draw_kind_picture(dc.get(), r.special_kind, left, top, right, bottom);
            const HPEN dotted = static_cast<HPEN>(dotted_pen.object), mid = static_cast<HPEN>(medium_pen.object),
                       heavy = static_cast<HPEN>(thick_pen.object);
            // From fine to coarse, so that the heavier line wins where positions coincide. With 2
            // study rows of 2 image rows each, dotted lines fall at 1/4, 1/2 and 3/4, and the one
            // at 1/2 is then covered by the study line.
            grid_lines(dc.get(), dotted, r.image_rows * r.series_rows * r.study_rows, true, left, top, right, bottom);
            grid_lines(dc.get(), dotted, r.image_columns * r.series_columns * r.study_columns, false, left, top, right,
                       bottom);
            grid_lines(dc.get(), mid, r.series_rows * r.study_rows, true, left, top, right, bottom);
            grid_lines(dc.get(), mid, r.series_columns * r.study_columns, false, left, top, right, bottom);
            grid_lines(dc.get(), heavy, r.study_rows, true, left, top, right, bottom);
            grid_lines(dc.get(), heavy, r.study_columns, false, left, top, right, bottom);
            if (r.has_layout_areas()) {
                const region_rect box(right - left, bottom - top, left, top);
                dockable_area_class area(box, record);
                // CombineRgn needs an existing region as its target, so the union starts from an
                // empty one.
                made_object free_area(CreateRectRgn(0, 0, 0, 0));
                for (const dockable_rectangle_list& list : area.rectangle_lists)
                    for (const open_rectangle_class& e : list.get_entries()) {
                        // Entries without the flag add nothing to the shaded region.
                        if (!e.flag) continue;
                        made_object piece(CreateRectRgn(e.rect.x, e.rect.y, static_cast<int>(e.rect.right()),
                                                        static_cast<int>(e.rect.bottom())));
                        CombineRgn(static_cast<HRGN>(free_area.object), static_cast<HRGN>(free_area.object),
                                   static_cast<HRGN>(piece.object), RGN_OR);
                    }
                made_object shadow(CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW)));
                // Filled after the grids, so the shading hides the lines that cross these areas.
                FillRgn(dc.get(), static_cast<HRGN>(free_area.object), static_cast<HBRUSH>(shadow.object));
            }
        }
        HGDIOBJ old_pen = SelectObject(dc.get(), thick_pen.object);
        // The null brush keeps the frame from painting over the box's contents.
        HGDIOBJ old_brush = SelectObject(dc.get(), GetStockObject(NULL_BRUSH));
        Rectangle(dc.get(), left, top, right, bottom);
        // Pen and brush are put back for each screen, so thick_pen is out of the DC when its owner
        // deletes it.
        SelectObject(dc.get(), old_pen);
        SelectObject(dc.get(), old_brush);
    }
    HBITMAP result = static_cast<HBITMAP>(made.object);
    // Keeps made from deleting the result. The DC, declared first, ends last and deselects the
    // bitmap before the caller uses it.
    made.object = HGDIOBJ();
    return result;
}

// --- captions ---------------------------------------------------------------------------------------------

void display_caption_font_size(int32_t target_width, int32_t target_height, bool high_resolution,
                               int32_t& height_out, int32_t& width_out) {
    // Height starts at a twentieth of the target, capped at 40 or 25, and the width is held near
    // 0.4 of the height. A 1200 x 1000 high-resolution target gives 40 x 16.
    int32_t height = std::min(target_height / 20, high_resolution ? 40 : 25);
    int32_t width = target_width / 60;
    if (static_cast<int32_t>(height * 0.4) > width)
        height = static_cast<int32_t>(width * 2.5);
    else
        width = static_cast<int32_t>(height * 0.4);
    // Floor for small targets: 400 x 200 works out at 10 x 4 and is raised to 12 x 4.
    if (height < 12) {
        height = 12;
        width = 4;
    }
    height_out = height;
    width_out = width;
}

// Draws the captions straight into the given bitmap, which must not be selected in another DC. No
// captions is success with nothing drawn. Without a layout the offset is plain x, y, the scale 1,
// the rotation 0 and the unrotated size -1.
int display_caption(const pixel_info_class* layout, caption_class* captions, int32_t width, int32_t height,
                    int32_t x, int32_t y, int32_t target_width, int32_t target_height, int32_t, HBITMAP bitmap) {
    static const char name[] = "display_caption";
    if (!captions) {
        norva_log_debug() << name << ": no captions" << norva_log_eol;
        return 0;
    }
    screen_memory_dc dc;
    if (!dc.select(bitmap)) {
        norva_log_error() << name << ": could not select the bitmap" << norva_log_eol;
        return -1;
    }
    const COLORREF grey = RGB(120, 120, 120);
    made_object white(CreatePen(PS_SOLID, 1, RGB(255, 255, 255))), grey_pen(CreatePen(PS_SOLID, 1, grey)),
        black(CreatePen(PS_SOLID, 1, RGB(0, 0, 0))), white_dotted(CreatePen(PS_DOT, 1, RGB(255, 255, 255))),
        black_dotted(CreatePen(PS_DOT, 1, RGB(0, 0, 0))), grey_dotted(CreatePen(PS_DOT, 1, grey)),
        white_thick(CreatePen(PS_SOLID, 3, RGB(255, 255, 255))), black_thick(CreatePen(PS_SOLID, 3, RGB(0, 0, 0)));
    int32_t font_height = 0, font_width = 0;
    display_caption_font_size(target_width, target_height, get_display_station().config().high_resolution(),
                              font_height, font_width);
    made_object font(CreateFont(font_height, font_width, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0,
                                VARIABLE_PITCH, "Arial"));
    // If the font could not be made, the DC's default font is used.
    HGDIOBJ old_font = font.object ? SelectObject(dc.get(), font.object) : HGDIOBJ();
    // Leaves the picture visible between the strokes of the letters.
    SetBkMode(dc.get(), TRANSPARENT);
    int32_t unrotated_width = -1, unrotated_height = -1, x_offset = x, y_offset = y;
    float x_scale = 1.0f, y_scale = 1.0f;
    int32_t rotation = 0;
    if (layout) {
        layout->get_unrotated_unscaled_size(unrotated_width, unrotated_height);
        x_scale = static_cast<float>(layout->x_scale_factor);
        y_scale = static_cast<float>(layout->y_scale_factor);
        x_offset += layout->actual_x_origin;
        y_offset += layout->actual_y_origin;
        rotation = static_cast<int32_t>(layout->rotation);
    }
    // region_rect takes the size first and the position after it.
    const region_rect image_area(width, height, x, y), target_area(target_width, target_height, 0, 0);
    // Each item is read first, so that one that cannot be read ends the drawing.
    int status = 0;
    for (int32_t i = 0; i < captions->get_number_of_captions(); ++i) {
        norva_ref_ptr<base_caption_item_class> item;
        if (captions->get_caption(i, item) != 0 || !item) {
            norva_log_error() << name << ": could not get caption" << norva_log_eol;
            status = -1;
            break;
        }
    }
    if (status == 0) {
        TEXTMETRIC metrics{};
        captions->mark_all_dirty();
        captions->setup_and_draw_caption(
            x_offset, y_offset, x_scale, y_scale, &image_area, &target_area, CAPTION_STYLE_PLAIN, dc.get(), metrics,
            rotation, unrotated_width, unrotated_height, CAPTION_STYLE_PLAIN, static_cast<HPEN>(white.object),
            static_cast<HPEN>(black.object), static_cast<HPEN>(grey_pen.object), static_cast<HPEN>(white_dotted.object),
            static_cast<HPEN>(black_dotted.object), static_cast<HPEN>(grey_dotted.object),
            static_cast<HPEN>(white_thick.object), static_cast<HPEN>(black_thick.object), nullptr, nullptr,
            CAPTION_DRAW_ALL, -1);
    }
    // The font leaves the DC before it is deleted.
    if (old_font) SelectObject(dc.get(), old_font);
    if (font.object && !DeleteObject(font.object))
        norva_log_error() << name << ": Unsuccessful deleting font object" << norva_log_eol;
    // Cleared so that made_object does not delete the font a second time.
    font.object = HGDIOBJ();
    return status;
}

// --- one image as a cell shows it -------------------------------------------------------------------------

int bitmap_from_widget_image(const norva_ref_ptr<widget_image_class>& cell, const norva_ref_ptr<image_tree_class>& image,
                             HBITMAP& bitmap, HPALETTE& palette, int32_t* key) {
    static const char name[] = "bitmap_from_widget_image";
    image_controller_class* controller = the_image_controller();
    int32_t screen = 0;
    if (!cell || cell->get_image_widget_screen(screen) != 0) {
        norva_log_error() << name << ": could not get image display widget screen number" << norva_log_eol;
        return -1;
    }
    if (!controller) {
        norva_log_error() << name << ": no image controller" << norva_log_eol;
        return -1;
    }
    cell->set_associated_image(image);
    widget_list cells;
    cells.push_back(widget_base_ref(cell.get()));
    // Without a present study the user's defaults still render the image.
    norva_string_class modality("DEFAULT"), body_part("DEFAULT");
    if (controller->get_present_modality(screen, 0, modality) != 0) {
        norva_log_debug() << name << ": could not get present modality" << norva_log_eol;
        // Set again in case the failed call changed the string.
        modality = "DEFAULT";
    }
    if (controller->get_present_body_part(screen, 0, body_part) != 0) {
        norva_log_debug() << name << ": could not get body part" << norva_log_eol;
        body_part = "DEFAULT";
    }
    int32_t demographics = 0, implants = 0;
    // Unlike modality and body part, the two shown states have no default, and failing to read
    // either ends the call.
    if (controller->get_state(STATE_DEMOGRAPHICS_SHOWN, screen, &demographics) != 0) {
        norva_log_error() << name << ": could not get demographics show state" << norva_log_eol;
        return -1;
    }
    if (controller->get_state(STATE_IMPLANTS_SHOWN, &implants) != 0) {
        norva_log_error() << name << ": could not get implants show state" << norva_log_eol;
        return -1;
    }
    int32_t scale = 4;
    user_modality_class* settings = get_controller_companions().user_modality.get();
    norva_string_class factor;
    // atoi gives 0 for text that is no number, so such a factor falls back to 4 as a missing one
    // does; "2.5" is read as 2.
    if (!settings || settings->max_scale_factor(modality, body_part, factor) != 0 || std::atoi(factor.c_str()) <= 0) {
        norva_log_error() << name << ": could not get maximum scale factor defaulting to 4" << norva_log_eol;
        scale = 4;
    } else {
        scale = std::atoi(factor.c_str());
    }
    // The cell goes in as a list of one, and key is passed on as it came.
    if (controller->display_image_widgets(key, static_cast<float>(scale), cells, 0, implants, demographics, 0) != 0) {
        norva_log_error() << name << ": could not display image widgets" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (cell->get_image_display_widget(canvas) != 0 || !canvas) {
        norva_log_error() << name << ": could not get image display widget" << norva_log_eol;
        return -1;
    }
    // The picture as the set-up left it, painted before it is read.
    canvas->canvas_redraw_now();
    norva_ref_ptr<image_canvas_bitmap_class> picture;
    if (canvas->canvas_get_image_canvas_bitmap(picture) != 0 || !picture || picture->get_bitmap_handle(bitmap) != 0) {
        norva_log_error() << name << ": could not get image bitmap_handle" << norva_log_eol;
        return -1;
    }
    uint8_t* bits = nullptr;
    int32_t rows = 0, columns = 0, stride = 0, bytes_per_pixel = 0;
    if (picture->get_bitmap_info(bits, rows, columns, stride, bytes_per_pixel) != 0) {
        norva_log_error() << name << ": could not get image bitmap_info" << norva_log_eol;
        return -1;
    }
    // A palette is asked for just at one byte per pixel. For deeper pictures the argument is left
    // untouched, so the caller should set it to null beforehand.
    if (bytes_per_pixel == 1 && picture->get_palette_handle(palette) != 0) {
        norva_log_error() << name << ": could not get palette_handle" << norva_log_eol;
        return -1;
    }
    return 0;
}
