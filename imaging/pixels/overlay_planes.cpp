/*
 * Turns the overlay groups of a header into a list of one-bit planes with origin, type and display
 * level, and turns a plane when its image is rotated. Reading goes group by group: size and other
 * required fields first, then the bits, then the levels, and a plane joins the list only when a
 * bit of it is set. One-bit planes stay packed in 16-bit words throughout, so reading, blank test
 * and rotation all rest on packed_bytes and one bit numbering.
 */
#include "imaging/pixels/overlay_planes.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>

#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "imaging/planes/orientation_codes.h"
#include "imaging/planes/rotate_plane.h"

namespace {

// Bit i counts from the lowest bit of the first word: bit 21 is in word 21 >> 4 = 1 at position 21
// & 15 = 5.
bool bit_set(const uint8_t* words, int64_t i) {
    // Words are little-endian 16-bit values held in the machine's order.
    const uint16_t w = reinterpret_cast<const uint16_t*>(words)[i >> 4];
    return ((w >> (i & 15)) & 1) != 0;
}

// Null when the size is not positive, does not fit malloc's 32-bit argument or cannot be had.
norva_ref_ptr<mmap_storage_class> new_block(int64_t bytes) {
    norva_ref_ptr<mmap_storage_class> block(new mmap_storage_class());
    if (bytes <= 0 || bytes > UINT32_MAX || block->malloc(static_cast<uint32_t>(bytes)) == nullptr)
        return norva_ref_ptr<mmap_storage_class>();
    // rotate_overlay only sets bits and never clears one, so its block must start as all zeros.
    std::memset(block->data(), 0, static_cast<size_t>(bytes));
    return block;
}

// One level pair: both present set has_colour and give the level.
bool read_level(dicom_base_data_class& header, const dicom_integer_tag_class& descriptor,
                const dicom_integer_tag_class& value, int32_t plane, int32_t* level) {
    uint16_t m = 0, v = 0;
    if (header.get_short(descriptor.for_repeating_group(plane), m) != 0 ||
        header.get_short(value.for_repeating_group(plane), v) != 0)
        return false;
    *level = overlay_level(m, v);
    return true;
}

}  // namespace

std::string stripped_upper(const norva_string_class& s) {
    std::string out;
    // Only the space character is dropped. The cast to unsigned char is needed because toupper is
    // undefined for negative char values.
    for (const char* c = s.c_str(); *c; ++c)
        if (*c != ' ')
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return out;
}

// Scales an m-bit value to 8 bits: wider values lose their low bits, narrower ones move up and are
// filled with ones below. The largest value of each width from 1 to 16 thus gives 255.
int32_t overlay_level(int32_t descriptor_bits, int32_t value) {
    const int32_t m = descriptor_bits;
    uint32_t v = static_cast<uint32_t>(value) & 0xFFFFu;
    if (m <= 0)
        return 0;
    if (m < 16)
        v &= (1u << m) - 1u;
    // With 12 bits, 0xABC >> 4 gives 0xAB, 171. From 24 bits on the shift would push out all 16
    // bits of v, so the answer is 0 without shifting.
    if (m > 8)
        return m - 8 >= 16 ? 0 : static_cast<int32_t>(v >> (m - 8));
    // With 4 bits, 10 becomes 0xA0 | 0x0F = 175.
    if (m < 8)
        return static_cast<int32_t>((v << (8 - m)) | ((1u << (8 - m)) - 1u));
    return static_cast<int32_t>(v);
}

// Rounds up to whole words: 3 x 7 is 21 bits, (21 + 15) / 16 = 2 words, 4 bytes. The product needs
// 64 bits because two int32_t factors can overflow 32.
int64_t overlay_holder_class::packed_bytes(int32_t rows, int32_t columns) {
    if (rows <= 0 || columns <= 0)
        return -1;
    return (static_cast<int64_t>(rows) * columns + 15) / 16 * 2;
}

// A plane without data, or with fewer bytes than its size asks for, also counts as blank, which
// keeps it out of the list that read_overlay_information builds.
bool overlay_holder_class::is_blank() const {
    if (!bits || bits->data() == nullptr)
        return true;
    const int64_t bytes = packed_bytes(rows, columns);
    if (bytes < 0 || bytes > bits->size())
        return true;
    // Every bit of the plane counts, the last partial word included.
    const int64_t n = static_cast<int64_t>(rows) * columns;
    const uint8_t* p = static_cast<const uint8_t*>(bits->data());
    const int64_t whole = n / 8;
    for (int64_t i = 0; i < whole; ++i)
        if (p[i] != 0)
            return false;
    // With 21 bits, two bytes are tested whole and bits 16 to 20 one by one; the padding bits 21
    // to 31 are not looked at.
    for (int64_t i = whole * 8; i < n; ++i)
        if (bit_set(p, i))
            return false;
    return true;
}

// The description is copied before the checks, so after -1 this object already has the source's
// size and origins, while both objects still hold the bits they had. The origins are copied
// unturned.
int overlay_holder_class::rotate_overlay(overlay_holder_class& source, int32_t rotation_mode) {
    static const char name[] = "overlay_holder_class::rotate_overlay";
    overlay_type = source.overlay_type;
    is_shutter_plane = source.is_shutter_plane;
    columns = source.columns;
    rows = source.rows;
    bits_allocated = source.bits_allocated;
    plane_index = source.plane_index;
    origin_column = source.origin_column;
    origin_row = source.origin_row;
    origin_copy_column = source.origin_copy_column;
    origin_copy_row = source.origin_copy_row;
    origin_read_column = source.origin_read_column;
    origin_read_row = source.origin_read_row;
    has_colour = source.has_colour;
    red = source.red;
    green = source.green;
    blue = source.blue;

    const int64_t bytes = packed_bytes(source.rows, source.columns);
    if (!source.bits || source.bits->data() == nullptr || bytes < 0 || bytes > source.bits->size() ||
        rotation_mode < 0 || rotation_mode > 7) {
        norva_log_error() << name << ": no plane to rotate" << norva_log_eol;
        return -1;
    }
    int out_rows = 0, out_columns = 0;
    norva_ref_ptr<mmap_storage_class> block;
    if (source.bits_allocated == 1) {
        // One-bit planes rotate packed: each set bit moves to its place in the
        // output plane, whole zero words skipped, no byte a pixel anywhere.
        block = new_block(bytes);
        if (!block) {
            norva_log_error() << name << ": unable to allocate " << bytes << " bytes for the rotated plane"
                              << norva_log_eol;
            return -1;
        }
        const orientation_code_entry& e = k_orientation_codes[rotation_mode];
        const int64_t R = source.rows, C = source.columns, n = R * C;
        out_rows = e.swaps_axes ? source.columns : source.rows;
        out_columns = e.swaps_axes ? source.rows : source.columns;
        const int64_t oc = out_columns, orows = out_rows;
        const uint16_t* in = static_cast<const uint16_t*>(source.bits->data());
        uint16_t* out = static_cast<uint16_t*>(block->data());
        for (int64_t w = 0; w < (n + 15) / 16; ++w) {
            // Clearing the lowest set bit each time gives one pass for each set bit and never
            // hands __builtin_ctz a zero, for which it is undefined.
            for (uint32_t word = in[w]; word != 0; word &= word - 1) {
                const int64_t i = w * 16 + __builtin_ctz(word);
                // Set bits come in rising order, so once one is past the plane the rest of the
                // word is padding too.
                if (i >= n)
                    break;
                const int64_t r = i / C, c = i % C;
                // Stored (c, r) lands at (x, y) of the output.
                int64_t x = e.swaps_axes ? r : c, y = e.swaps_axes ? c : r;
                // Flips act on the output position, after the swap. In a plane of 2 rows and 3
                // columns, r 0, c 2 swaps to x 0, y 2; the output is 2 wide, so a flip in x gives
                // x 1 and bit 2 * 2 + 1 = 5.
                if (e.flips_x)
                    x = oc - 1 - x;
                if (e.flips_y)
                    y = orows - 1 - y;
                const int64_t o = y * oc + x;
                out[o >> 4] = static_cast<uint16_t>(out[o >> 4] | (1u << (o & 15)));
            }
        }
    } else {
        const int64_t plane = static_cast<int64_t>(source.bits_allocated / 8) * source.rows * source.columns;
        if (plane > source.bits->size()) {
            norva_log_error() << name << ": plane of " << plane << " bytes exceeds its data" << norva_log_eol;
            return -1;
        }
        block = new_block(plane);
        if (!block) {
            norva_log_error() << name << ": unable to allocate " << plane << " bytes for the rotated plane"
                              << norva_log_eol;
            return -1;
        }
        if (rotate_plane(source.bits->data(), source.rows, source.columns, block->data(), &out_rows, &out_columns,
                         source.bits_allocated, rotation_mode) != 0)
            return -1;
    }
    // Reached only when nothing can fail any more. The source lets go of its bits before this
    // object takes the block; the other way round, a plane rotated into itself would lose its
    // result.
    rows = out_rows;
    columns = out_columns;
    source.bits = nullptr;
    bits = block.get();
    return 0;
}

int read_overlay_information(dicom_base_data_class* header, overlay_holder_list& planes) {
    static const char name[] = "read_overlay_information";
    planes.clear();
    if (header == nullptr)
        return -1;
    norva_string_class frames;
    // Any count other than 1, including text that atoi reads as 0, ends the call with an empty
    // list and success.
    if (header->get_string(DICOM_tag_60xx_number_of_frames_in_overlay, frames) == 0 &&
        std::atoi(frames.c_str()) != 1) {
        norva_log_debug() << name << ": We don't support multiframe overlays" << norva_log_eol;
        return 0;
    }
    // -1 matches no plane. Group 0x6004 gives 4 / 2 = plane 2.
    int32_t shutter_plane = -1;
    uint16_t shutter_group = 0;
    if (header->get_short(DICOM_tag_shutter_overlay_group, shutter_group) == 0)
        shutter_plane = (static_cast<int32_t>(shutter_group) - 0x6000) / 2;

    // Overlay groups run 6000 to 601E: 16 planes at most.
    for (int32_t n = 0; n < 16; ++n) {
        uint16_t rows = 0;
        if (header->get_short(DICOM_tag_60xx_rows.for_repeating_group(n), rows) != 0) {
            // The first eight groups may have gaps; from plane 8 on, a group without rows ends the
            // search.
            if (n > 7)
                return 0;
            continue;
        }
        norva_ref_ptr<overlay_holder_class> plane(new overlay_holder_class());
        plane->plane_index = n;
        plane->rows = rows;
        plane->is_shutter_plane = n == shutter_plane ? 1 : 0;
        uint16_t columns = 0, bits_allocated = 0;
        norva_string_class type;
        dicom_short_array_class origin;
        const bool read = header->get_short(DICOM_tag_60xx_columns.for_repeating_group(n), columns) == 0 &&
                          header->get_string(DICOM_tag_60xx_overlay_type.for_repeating_group(n), type) == 0 &&
                          header->get_short_array(DICOM_tag_60xx_origin.for_repeating_group(n), origin) == 0 &&
                          origin.count() >= 2 && origin.data() != nullptr &&
                          header->get_short(DICOM_tag_60xx_bits_allocated.for_repeating_group(n),
                                            bits_allocated) == 0;
        // Up to plane 7 a plane lacking a required field is passed over. Later it fails the call,
        // and planes already found stay in the list.
        if (!read) {
            if (n > 7)
                return -1;
            continue;
        }
        plane->columns = columns;
        plane->bits_allocated = bits_allocated;
        plane->overlay_type = stripped_upper(type) == "R" ? 2 : 1;
        // The row comes first. Both values are signed and count from 1, so 1 becomes offset 0, and
        // 0xFFFF, read as -1, becomes -2.
        const int32_t origin_row = static_cast<int16_t>(origin[0]);
        const int32_t origin_column = static_cast<int16_t>(origin[1]);
        plane->origin_column = plane->origin_copy_column = plane->origin_read_column = origin_column - 1;
        plane->origin_row = plane->origin_copy_row = plane->origin_read_row = origin_row - 1;

        if (bits_allocated != 1)
            continue;
        const int64_t bytes = overlay_holder_class::packed_bytes(plane->rows, plane->columns);
        dicom_short_array_class data;
        // When the data cannot be read, bits stays null and is_blank drops the plane below.
        if (bytes > 0 && header->get_short_array(DICOM_tag_60xx_overlay_data.for_repeating_group(n), data) == 0 &&
            data.data() != nullptr) {
            // The plane's size comes from two header fields; only data that
            // is there may make us allocate it.
            const int64_t have = static_cast<int64_t>(data.count()) * 2;
            // have is even, so passing this test also covers the size in words: 21 bits need 3
            // bytes, have is then at least 4, the block's size.
            const int64_t need = (static_cast<int64_t>(plane->rows) * plane->columns + 7) / 8;
            if (have < need) {
                norva_log_error() << name << ": overlay plane " << n << " of " << plane->rows << " x "
                                  << plane->columns << " needs " << need << " bytes of overlay data, its element holds "
                                  << have << "; plane skipped" << norva_log_eol;
                continue;
            }
            norva_ref_ptr<mmap_storage_class> block = new_block(bytes);
            if (!block) {
                norva_log_error() << name << ": unable to allocate overlay image space of " << bytes << " bytes"
                                  << norva_log_eol;
                return -1;
            }
            std::memcpy(block->data(), data.data(), static_cast<size_t>(have < bytes ? have : bytes));
            plane->bits = block.get();
        }
        static const struct {
            const dicom_integer_tag_class* descriptor;
            const dicom_integer_tag_class* value;
            int32_t which;  // 0 grey, 1 red, 2 green, 3 blue
        } levels[] = {
            {&DICOM_tag_60xx_overlay_descriptor_gray, &DICOM_tag_60xx_overlays_gray, 0},
            {&DICOM_tag_60xx_overlay_descriptor_red, &DICOM_tag_60xx_overlays_red, 1},
            {&DICOM_tag_60xx_overlay_descriptor_green, &DICOM_tag_60xx_overlays_green, 2},
            {&DICOM_tag_60xx_overlay_descriptor_blue, &DICOM_tag_60xx_overlays_blue, 3},
        };
        // The table's order matters: grey sets all three channels, then a red, green or blue pair
        // replaces its own. Levels of grey 100 and red 255 give 255, 100, 100.
        for (const auto& l : levels) {
            int32_t level = 0;
            if (!read_level(*header, *l.descriptor, *l.value, n, &level))
                continue;
            plane->has_colour = 1;
            if (l.which == 0 || l.which == 1)
                plane->red = level;
            if (l.which == 0 || l.which == 2)
                plane->green = level;
            if (l.which == 0 || l.which == 3)
                plane->blue = level;
        }
        if (!plane->is_blank())
            planes.push_back(plane);
    }
    return 0;
}
