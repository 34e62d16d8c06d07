/*
 * Makes the bitmap a canvas paints into, and copies or clears rectangles of such bitmaps.
 * verify_bitmap either keeps the present DIB section or runs reset, set_DIB_header and create_DIB
 * in that order, because CreateDIBSection reads the finished header and, for 8 bits, the colour
 * table behind it. An 8-bit bitmap also goes through set_palette_mapping, which keeps a copy of
 * the palette and has make_palette turn it into a logical palette. The free functions at the end
 * reach the pixels through dib_view, which hides whether rows are stored top-down or bottom-up.
 */
#include "display/canvas/canvas_bitmap.h"

#include <cstring>

#include "base/norva_log.h"
#include "display/canvas/display_depth.h"
#include "port/core/last_error.h"

using port::win::BITMAPINFO;
using port::win::BITMAPINFOHEADER;
using port::win::HBITMAP;
using port::win::HDC;
using port::win::HPALETTE;
using port::win::RECT;
using port::win::RGBQUAD;

namespace {

// 256 entries of 4 bytes are 1024 bytes. Palettes are copied whole, so one passed in must hold
// that much.
const uint32_t k_palette_bytes = 256 * sizeof(RGBQUAD);

}  // namespace

image_canvas_bitmap_class::image_canvas_bitmap_class()
    : header(nullptr),
      palette_entries(nullptr),
      logical_palette(),
      dib_section(),
      header_block(nullptr),
      stride(0),
      width(0),
      height(0),
      created(0),
      bits(nullptr),
      depth_type(DISPLAY_DEPTH_UNSUPPORTED),
      bottom_up(0),
      palette_key_(0) {}

image_canvas_bitmap_class::~image_canvas_bitmap_class() { reset(); }

// Handles are emptied once deleted, so the destructor can follow a reset without deleting twice.
// The pixels belong to the DIB section and go with it, so a pointer from get_bitmap_info is dead
// afterwards.
void image_canvas_bitmap_class::reset() {
    if (dib_section) port::win::DeleteObject(dib_section);
    if (logical_palette) port::win::DeleteObject(logical_palette);
    dib_section = HBITMAP();
    logical_palette = HPALETTE();
    // These three point into header_memory, which is released below.
    header = nullptr;
    palette_entries = nullptr;
    header_block = nullptr;
    stride = width = height = 0;
    created = 0;
    bits = nullptr;
    bottom_up = 0;
    depth_type = DISPLAY_DEPTH_UNSUPPORTED;
    header_memory.release();
    palette_memory.release();
    palette_key_ = 0;
}

int image_canvas_bitmap_class::verify_bitmap(HDC dc, const RECT& rect, int32_t new_depth, int32_t new_bottom_up,
                                             int32_t key, const RGBQUAD* palette, int32_t& recreated,
                                             int32_t& palette_changed) {
    static const char name[] = "image_canvas_bitmap_class::verify_bitmap";
    recreated = 0;
    palette_changed = 0;
    const int32_t new_width = rect.right - rect.left, new_height = rect.bottom - rect.top;
    // Only the size of the rectangle counts: (0,0)-(640,480) and (10,10)-(650,490) share one
    // bitmap. Orientation is compared as yes or no, so flags 1 and 2 are equal.
    if (created && header_memory && dib_section && depth_type == new_depth && width == new_width &&
        height == new_height && (bottom_up != 0) == (new_bottom_up != 0)) {
        if (header && header->biBitCount == 8) set_palette_mapping(key, palette, palette_changed);
        return 0;
    }
    recreated = 1;
    palette_changed = 1;
    reset();
    // These have to follow reset(), which clears them, and precede set_DIB_header, which takes the
    // format from the members. If a later step fails, created is still 0, so the next call starts
    // over instead of keeping half a bitmap.
    depth_type = new_depth;
    width = new_width;
    height = new_height;
    bottom_up = new_bottom_up;
    if (set_DIB_header(key, palette) != 0) {
        norva_log_error() << name << ": unable to setup bitmap header" << norva_log_eol;
        return -1;
    }
    if (create_DIB(dc) != 0) {
        norva_log_error() << name << ": unable to create DIB" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Lays out one block: the 40-byte header, then nothing, three colour masks or a 256-entry colour
// table, depending on the depth.
int image_canvas_bitmap_class::set_DIB_header(int32_t key, const RGBQUAD* palette) {
    static const char name[] = "image_canvas_bitmap_class::set_DIB_header";
    // The switch below treats a code it does not name as 8-bit, so codes out of range must be
    // turned away first.
    if (depth_type < 0 || depth_type > DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE) {
        norva_log_error() << name << ": bitmap depth_type is invalid" << norva_log_eol;
        return -1;
    }
    static const uint32_t masks_565[3] = {0x001F, 0x07E0, 0xF800};
    static const uint32_t masks_555[3] = {0x001F, 0x03E0, 0x7C00};
    const uint32_t* masks = nullptr;
    uint16_t bit_count = 8;
    uint32_t compression = port::win::BI_RGB, header_size = 40;
    switch (depth_type) {
    case DISPLAY_DEPTH_32_BIT:
        stride = width * 4;
        bit_count = 32;
        break;
    case DISPLAY_DEPTH_24_BIT:
        // GDI expects DIB rows to fill whole 4-byte units. A width of 5 needs 15 bytes; 15 + 3 =
        // 18 is cut to 16. The 32-bit rows above are multiples of 4 already.
        stride = (width * 3 + 3) & ~3;
        bit_count = 24;
        break;
    case DISPLAY_DEPTH_16_BIT:
    case DISPLAY_DEPTH_15_BIT:
        stride = (width * 2 + 3) & ~3;
        bit_count = 16;
        compression = port::win::BI_BITFIELDS;
        // 40 bytes of header and 12 of masks.
        header_size = 52;
        masks = depth_type == DISPLAY_DEPTH_16_BIT ? masks_565 : masks_555;
        break;
    default:
        stride = (width + 3) & ~3;
        header_size = 40 + k_palette_bytes;
        break;
    }
    if (!header_memory) header_memory = new malloc_memory_class();
    if (!header_memory->realloc(header_size)) {
        norva_log_error() << "cannot malloc " << header_size << " byte bitmap" << norva_log_eol;
        return -1;
    }
    header_block = static_cast<BITMAPINFO*>(header_memory->data());
    if (!header_block) return -1;
    std::memset(header_block, 0, header_size);
    header = &header_block->bmiHeader;
    header->biSize = 40;
    header->biWidth = width;
    // A negative biHeight tells GDI that the rows run top-down, so 480 rows are stored as -480.
    // The height member stays positive for the size and row arithmetic.
    header->biHeight = bottom_up ? height : -height;
    header->biPlanes = 1;
    header->biBitCount = bit_count;
    header->biCompression = compression;
    header->biSizeImage = static_cast<uint32_t>(height) * static_cast<uint32_t>(stride);
    auto* colour_part = reinterpret_cast<uint8_t*>(header_block) + 40;
    if (masks) std::memcpy(colour_part, masks, 3 * sizeof(uint32_t));
    if (bit_count != 8) return 0;
    header->biClrUsed = 256;
    // Only 8-bit bitmaps get this far; for the others palette_entries is not set.
    palette_entries = reinterpret_cast<RGBQUAD*>(colour_part);
    if (palette)
        std::memcpy(palette_entries, palette, k_palette_bytes);
    else
        norva_log_error() << name << ": palette for 8-bit data is NULL" << norva_log_eol;
    // A null palette also fails in this call, so verify_bitmap stops before making a DIB section
    // without colours.
    int32_t changed = 0;
    if (set_palette_mapping(key, palette, changed) != 0) {
        norva_log_error() << name << ": error setting up palette" << norva_log_eol;
        return -1;
    }
    return 0;
}

// GDI allocates the pixels and returns their address in bits; they live exactly as long as
// dib_section.
int image_canvas_bitmap_class::create_DIB(HDC dc) {
    static const char name[] = "image_canvas_bitmap_class::create_DIB";
    if (!header_block) {
        norva_log_error() << name << ": bitmap header is NULL" << norva_log_eol;
        return -1;
    }
    if (dib_section) port::win::DeleteObject(dib_section);
    // Cleared before the attempt, so that after a failure verify_bitmap finds nothing to keep.
    created = 0;
    void* pixels = nullptr;
    dib_section = port::win::CreateDIBSection(dc, header_block, port::win::DIB_RGB_COLORS, &pixels, nullptr, 0);
    bits = static_cast<uint8_t*>(pixels);
    if (!dib_section) {
        norva_log_error() << name << ": cannot create the bitmap now, Error code =" << port::win::GetLastError()
                          << norva_log_eol;
        return -1;
    }
    created = 1;
    return 0;
}

// The key stands for the palette's contents. With an unchanged key and a logical palette in place
// the entries are neither compared nor copied, so a caller whose colours change must pass a new
// key.
int image_canvas_bitmap_class::set_palette_mapping(int32_t key, const RGBQUAD* palette, int32_t& changed) {
    static const char name[] = "image_canvas_bitmap_class::set_palette_mapping";
    changed = key != palette_key_ ? 1 : 0;
    palette_key_ = key;
    if (!palette_memory) {
        palette_memory = new malloc_memory_class();
        if (!palette_memory->malloc(k_palette_bytes)) {
            norva_log_error() << name << ": Error allocating 1K for palette" << norva_log_eol;
            palette_memory.release();
            return -1;
        }
        // A first palette counts as changed even if its key is 0, the value reset() leaves behind.
        changed = 1;
    }
    if (!palette) {
        norva_log_error() << name << ": 8-bit palette cannot be NULL" << norva_log_eol;
        return -1;
    }
    if (changed || !logical_palette) {
        std::memcpy(palette_memory->data(), palette, k_palette_bytes);
        return make_palette();
    }
    return 0;
}

// Takes the colours from palette_memory and their number from the header, so both must be filled
// first. GDI copies the entries, so the temporary block may go when the method returns.
int image_canvas_bitmap_class::make_palette() {
    static const char name[] = "image_canvas_bitmap_class::make_palette";
    const uint32_t colours = header ? header->biClrUsed : 0;
    norva_ref_ptr<malloc_memory_class> block(new malloc_memory_class());
    // Version and count take 4 bytes and each entry 4 more: 256 colours use 1028 of the 1032
    // bytes.
    if (!block->malloc(colours * 4 + 8)) {
        norva_log_error() << "canont allocate space for palette information" << norva_log_eol;
        return -1;
    }
    auto* logical = static_cast<port::win::LOGPALETTE*>(block->data());
    if (!logical) {
        norva_log_error() << name << ": Cannot allocate space for logic palette" << norva_log_eol;
        return -1;
    }
    logical->palVersion = 0x300;
    logical->palNumEntries = static_cast<uint16_t>(colours);
    const auto* kept = palette_memory ? static_cast<const RGBQUAD*>(palette_memory->data()) : nullptr;
    if (!kept) {
        norva_log_error() << name << " Source palette is NULL" << norva_log_eol;
        return -1;
    }
    for (uint32_t i = 0; i < colours && i < 256; ++i) {
        port::win::PALETTEENTRY& e = logical->palPalEntry[i];
        e.peRed = kept[i].rgbRed;
        e.peGreen = kept[i].rgbGreen;
        e.peBlue = kept[i].rgbBlue;
        // Entries 0-9 and 246-255 are the places of the fixed screen colours and may be matched to
        // them. The flag asks GDI to give the others a free place of their own in the system
        // palette instead of folding them into a similar colour.
        e.peFlags = (i < 10 || i > 245) ? 0 : port::win::PC_NOCOLLAPSE;
    }
    if (logical_palette) port::win::DeleteObject(logical_palette);
    logical_palette = port::win::CreatePalette(logical);
    return 0;
}

// On failure the outputs are left untouched.
int image_canvas_bitmap_class::get_bitmap_info(uint8_t*& bits_out, int32_t& height_out, int32_t& width_out,
                                               int32_t& stride_out, int32_t& bytes_per_pixel) const {
    static const char name[] = "image_canvas_bitmap_class::get_bitmap_info";
    if (!dib_section) {
        norva_log_error() << name << ": No bitmap to get info for" << norva_log_eol;
        return -1;
    }
    bits_out = bits;
    height_out = height;
    width_out = width;
    stride_out = stride;
    bytes_per_pixel = display_depth_bits_per_pixel(depth_type) / 8;
    return 0;
}

int image_canvas_bitmap_class::get_header(BITMAPINFOHEADER*& out) const {
    out = header;
    return out ? 0 : -1;
}

int image_canvas_bitmap_class::get_bitmap_block(BITMAPINFO*& out) const {
    out = header_block;
    return out ? 0 : -1;
}

// Gives the kept copy, not the colour table in the header. The pointer holds until reset().
int image_canvas_bitmap_class::get_palette_data(const RGBQUAD*& out) const {
    out = palette_memory ? static_cast<const RGBQUAD*>(palette_memory->data()) : nullptr;
    return out ? 0 : -1;
}

// The handle, like the one from get_bitmap_handle, stays owned by this object: callers must not
// delete it, and a remade bitmap makes it invalid.
int image_canvas_bitmap_class::get_palette_handle(HPALETTE& out) const {
    out = logical_palette;
    return out ? 0 : -1;
}

int image_canvas_bitmap_class::get_bitmap_handle(HBITMAP& out) const {
    out = dib_section;
    return out ? 0 : -1;
}

int image_canvas_bitmap_class::is_top_down_fixed_palette() const {
    return !bottom_up && depth_type == DISPLAY_DEPTH_8_BIT_FIXED_PALETTE ? 1 : 0;
}

namespace {

// A borrowed look at a bitmap's pixels, good only while that bitmap is not reset or made again.
struct dib_view {
    uint8_t* bits = nullptr;
    int32_t height = 0, width = 0, stride = 0, bytes_per_pixel = 0;
    bool bottom_up = false;

    // The first byte of image row y, column x.
    uint8_t* at(int32_t x, int32_t y) const {
        // Of 100 bottom-up rows, image row 0 is row 99 in memory. The 64-bit product keeps large
        // offsets from overflowing.
        const int64_t row = bottom_up ? height - 1 - y : y;
        return bits + row * stride + static_cast<int64_t>(x) * bytes_per_pixel;
    }
    // Rows run one stride down the image: backwards in memory when bottom-up.
    int64_t step() const { return bottom_up ? -static_cast<int64_t>(stride) : stride; }
    // Right and bottom are exclusive and may equal the bitmap's size; an empty rectangle passes
    // too.
    bool holds(const RECT& r) const {
        return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= width &&
               r.bottom <= height;
    }
};

bool view_of(const image_canvas_bitmap_class& b, dib_view& v) {
    if (b.get_bitmap_info(v.bits, v.height, v.width, v.stride, v.bytes_per_pixel) != 0 || !v.bits) return false;
    v.bottom_up = b.is_bottom_up() != 0;
    return true;
}

}  // namespace

int blit_between_dibs(const norva_ref_ptr<image_canvas_bitmap_class>& source,
                      const norva_ref_ptr<image_canvas_bitmap_class>& destination, const RECT& s, const RECT& d) {
    static const char name[] = "blit_between_dibs";
    if (!source || !destination) {
        norva_log_error() << name << ": bitmap object NULL" << norva_log_eol;
        return -1;
    }
    if (s.right - s.left != d.right - d.left || s.bottom - s.top != d.bottom - d.top) {
        norva_log_error() << name << ": Source and destination rectangles not the same size" << norva_log_eol;
        return -1;
    }
    // Each view carries its own orientation, so a top-down source can be copied into a bottom-up
    // destination without turning the picture over.
    dib_view from, to;
    if (!view_of(*source, from) || !view_of(*destination, to)) {
        norva_log_error() << name << ": source bitmap buffer not available" << norva_log_eol;
        return -1;
    }
    // Only bytes per pixel are compared; pixels are copied raw, with no conversion of format or
    // palette.
    if (from.bytes_per_pixel != to.bytes_per_pixel) {
        norva_log_error() << name << ": source and destination bitmaps not the same depth" << norva_log_eol;
        return -1;
    }
    // Nothing else clips the rows: a rectangle past either bitmap would
    // read or write outside its pixels.
    if (!from.holds(s) || !to.holds(d)) {
        norva_log_error() << name << ": rectangle (" << s.left << "," << s.top << ")-(" << s.right << "," << s.bottom
                          << ") or (" << d.left << "," << d.top << ")-(" << d.right << "," << d.bottom
                          << ") not inside its bitmap" << norva_log_eol;
        return -1;
    }
    if (s.right == s.left || s.bottom == s.top) return 0;
    // Covers the rectangle's pixels only: 10 pixels of 4 bytes copy 40 bytes, and the rest of the
    // row stays as it is.
    const size_t bytes = static_cast<size_t>(s.right - s.left) * static_cast<size_t>(from.bytes_per_pixel);
    const uint8_t* in = from.at(s.left, s.top);
    uint8_t* out = to.at(d.left, d.top);
    for (int32_t y = s.top; y < s.bottom; ++y, in += from.step(), out += to.step()) std::memcpy(out, in, bytes);
    return 0;
}

int zero_region_of_dib(const norva_ref_ptr<image_canvas_bitmap_class>& bitmap, const RECT& r) {
    static const char name[] = "zero_region_of_dib";
    if (!bitmap) {
        norva_log_error() << name << ": bitmap object NULL" << norva_log_eol;
        return -1;
    }
    dib_view v;
    if (!view_of(*bitmap, v)) {
        norva_log_error() << name << ": source bitmap buffer not available" << norva_log_eol;
        return -1;
    }
    if (!v.holds(r)) {
        norva_log_error() << name << ": rectangle (" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom
                          << ") not inside the bitmap" << norva_log_eol;
        return -1;
    }
    if (r.right == r.left || r.bottom == r.top) return 0;
    const size_t bytes = static_cast<size_t>(r.right - r.left) * static_cast<size_t>(v.bytes_per_pixel);
    // The rectangle's rows from the lowest address up.
    uint8_t* row = v.at(r.left, v.bottom_up ? r.bottom - 1 : r.top);
    // Order does not matter when clearing, so the walk goes up through memory in either
    // orientation. With 100 bottom-up rows, image rows 10 to 19 lie in memory rows 80 to 89, and
    // the start is row 19's place, 80.
    for (int32_t i = r.top; i < r.bottom; ++i, row += v.stride) std::memset(row, 0, bytes);
    return 0;
}
