/*
 * Maps a surface's pixel format to a display depth code and builds the tables that turn 8-bit grey
 * values into false-colour screen pixels. The depth follows from the bit count, refined by the
 * green mask at 16 bits and by the system palette at 8. Each table builder checks its palette, has
 * new_table replace the caller's memory and then fills it. The dual builder first makes a single
 * table in a local reference and widens that into pairs.
 */
#include "display/canvas/display_depth.h"

#include "base/norva_log.h"
#include "display/canvas/canvas_area_color.h"

using namespace port::win;

int32_t find_display_depth(HDC dc, const DDSURFACEDESC& description) {
    static const char name[] = "find_display_depth";
    const DWORD bits = description.ddpfPixelFormat.dwRGBBitCount;
    const DWORD green_mask = description.ddpfPixelFormat.dwGBitMask;
    const bool debug = norva_log_debug().live();
    switch (bits) {
    case 8: {
        PALETTEENTRY entries[256] = {};
        // With no entries read the palette can't be judged; the fixed code still gives the caller
        // an 8-bit depth.
        if (GetSystemPaletteEntries(dc, 0, 256, entries) == 0) {
            norva_log_error() << name << ": Cannot get system palette entries. " << " Assuming fixed palette"
                              << norva_log_eol;
            return DISPLAY_DEPTH_8_BIT_FIXED_PALETTE;
        }
        auto grey = [&entries](int i) {
            return entries[i].peRed == i && entries[i].peGreen == i && entries[i].peBlue == i;
        };
        // A grey ramp holds (i, i, i) at entry i. Entries 0 and 255 are black and white in the
        // ordinary system palette too, so only inner entries can tell the two apart.
        if (grey(1) && grey(128) && grey(254)) {
            if (debug) norva_log_debug() << name << ": fixed palette found" << norva_log_eol;
            return DISPLAY_DEPTH_8_BIT_FIXED_PALETTE;
        }
        if (debug) norva_log_debug() << name << ": variable palette found" << norva_log_eol;
        return DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE;
    }
    case 16:
        // 0x3E0 is five green bits (5 to 9) and 0x7E0 is six (5 to 10). Another mask is logged but
        // still handled as 16 bit.
        if (green_mask == 0x3E0) {
            if (debug) norva_log_debug() << name << ": 15 bit" << norva_log_eol;
            return DISPLAY_DEPTH_15_BIT;
        }
        if (debug) norva_log_debug() << name << ": 16 bit" << norva_log_eol;
        if (green_mask != 0x7E0)
            norva_log_error() << name << ": G mask of " << green_mask << " doesn't match 15 or 16 bit data "
                              << norva_log_eol;
        return DISPLAY_DEPTH_16_BIT;
    case 24:
        if (debug) norva_log_debug() << name << ": 24 bit" << norva_log_eol;
        return DISPLAY_DEPTH_24_BIT;
    case 32:
        if (debug) norva_log_debug() << name << ": 32 bit" << norva_log_eol;
        return DISPLAY_DEPTH_32_BIT;
    default:
        norva_log_error() << name << ": display depth of " << bits << " not supported" << norva_log_eol;
        return DISPLAY_DEPTH_UNSUPPORTED;
    }
}

int32_t display_depth_bits_per_pixel(int32_t depth) {
    switch (depth) {
    case DISPLAY_DEPTH_32_BIT:
        return 32;
    case DISPLAY_DEPTH_24_BIT:
        return 24;
    case DISPLAY_DEPTH_16_BIT:
    case DISPLAY_DEPTH_15_BIT:
    case DISPLAY_DEPTH_UYVY:
    case DISPLAY_DEPTH_YUY2:
        return 16;
    // DISPLAY_DEPTH_UNSUPPORTED lands here too, so a result of 8 doesn't prove that the depth is
    // supported.
    default:
        return 8;
    }
}

bool display_depth_is_yuv(int32_t depth) { return depth == DISPLAY_DEPTH_UYVY || depth == DISPLAY_DEPTH_YUY2; }

void expand_to_pair_table(const uint16_t* single, uint32_t* pairs) {
    for (uint32_t h = 0; h < 256; ++h) {
        // Widened before the shift, because a pixel such as 0xF800 moved up 16 bits doesn't fit a
        // signed int. With single[1] = 0x1234 and single[2] = 0xABCD, pairs[513] becomes
        // 0xABCD1234.
        const uint32_t high = static_cast<uint32_t>(single[h]) << 16;
        uint32_t* row = pairs + h * 256;
        for (uint32_t l = 0; l < 256; ++l) row[l] = high | single[l];
    }
}

namespace {

// A new heap table of bytes in table (what it held released first); null,
// logged under the builder's name, when it cannot be had.
void* new_table(const char* name, uint32_t bytes, norva_ref_ptr<base_memory_class>& table) {
    // Released before the allocation, so a failure leaves the caller with an empty reference and
    // not with an outdated table.
    table.release();
    norva_ref_ptr<malloc_memory_class> made(new malloc_memory_class());
    void* p = made->malloc(bytes);
    if (!p) {
        norva_log_error() << name << ": BAD NEWS -- OUT OF MEMORY.  " << "Can't allocate standard lookup table"
                          << norva_log_eol;
        return nullptr;
    }
    table = made;
    return p;
}

bool palette_given(const char* name, const canvas_external_palette_class* palette) {
    if (palette) return true;
    norva_log_error() << name << ": no palette given" << norva_log_eol;
    return false;
}

}  // namespace

int find_single_8gray_to_15or16rgb_false_palette(int32_t fifteen_bit, const canvas_external_palette_class* palette,
                                                 norva_ref_ptr<base_memory_class>& table) {
    static const char name[] = "find_single_8gray_to_15or16rgb_false_palette";
    // Checked before new_table runs, so a missing palette leaves the caller's table as it was.
    if (!palette_given(name, palette)) return -1;
    auto* out = static_cast<uint16_t*>(new_table(name, 512, table));
    if (!out) return -1;
    for (int i = 0; i < 256; ++i) out[i] = rgb_to_16_bit(fifteen_bit, palette->red[i], palette->green[i], palette->blue[i]);
    return 0;
}

int find_dual_8gray_to_15or16rgb_false_palette(int32_t fifteen_bit, const canvas_external_palette_class* palette,
                                               norva_ref_ptr<base_memory_class>& table) {
    static const char name[] = "find_dual_8gray_to_15or16rgb_false_palette";
    if (!palette_given(name, palette)) return -1;
    norva_ref_ptr<base_memory_class> single;
    // The inner builder only touches the local reference when it fails, so the caller's old table
    // has to be released here.
    if (find_single_8gray_to_15or16rgb_false_palette(fifteen_bit, palette, single) != 0) {
        table.release();
        return -1;
    }
    // 65536 pairs of 4 bytes each, the room expand_to_pair_table fills.
    auto* out = static_cast<uint32_t*>(new_table(name, 0x40000, table));
    if (!out) return -1;
    expand_to_pair_table(static_cast<const uint16_t*>(single->data()), out);
    return 0;
}

int find_single_8gray_to_32rgb_false_palette(const canvas_external_palette_class* palette,
                                             norva_ref_ptr<base_memory_class>& table) {
    static const char name[] = "find_single_8gray_to_32rgb_false_palette";
    if (!palette_given(name, palette)) return -1;
    auto* out = static_cast<uint32_t*>(new_table(name, 1024, table));
    if (!out) return -1;
    // Red 0x12, green 0x34 and blue 0x56 give 0x00123456.
    for (int i = 0; i < 256; ++i)
        out[i] = static_cast<uint32_t>(palette->red[i]) << 16 | static_cast<uint32_t>(palette->green[i]) << 8 |
                 palette->blue[i];
    return 0;
}
