// One-bit overlay planes of an image header or presentation state: graphics,
// regions of interest, or a shutter's bitmap, read for burn-in and rotated
// with the image.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/norva_memory.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

class dicom_base_data_class;

class overlay_holder_class : public norva_refable_class {
public:
    overlay_holder_class() = default;
    ~overlay_holder_class() = default;
    overlay_holder_class(const overlay_holder_class&) = delete;
    overlay_holder_class& operator=(const overlay_holder_class&) = delete;

    // True when no bit of the rows x columns plane is set.
    bool is_blank() const;
    // Takes source's plane rotated by rotation_mode (quarter turns clockwise,
    // + 4 when mirrored first); source gives up its bits. 0 or -1.
    int rotate_overlay(overlay_holder_class& source, int32_t rotation_mode);

    // Overlay Data as read: 16-bit words, rows packed without a gap, least
    // significant bit first.
    norva_ref_ptr<base_memory_class> bits;
    int32_t overlay_type = 1;  // 1 graphics, 2 region of interest
    int32_t columns = -1;
    int32_t rows = -1;
    int32_t origin_column = 0;
    int32_t origin_row = 0;
    int32_t origin_copy_column = 0;
    int32_t origin_copy_row = 0;
    int32_t bits_allocated = 0;
    int32_t plane_index = 0;
    int32_t origin_read_column = 0;
    int32_t origin_read_row = 0;
    int32_t has_colour = 0;
    int32_t is_shutter_plane = 0;
    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;

    // Bytes of a packed one-bit plane: whole 16-bit words; -1 when the size
    // is not a sane plane.
    static int64_t packed_bytes(int32_t rows, int32_t columns);
};

typedef std::vector<norva_ref_ptr<overlay_holder_class>> overlay_holder_list;

// Every one-bit, non-blank overlay plane of the header into planes (emptied
// first). 0, or -1 when memory ran out or a plane from 8 on failed.
int read_overlay_information(dicom_base_data_class* header, overlay_holder_list& planes);

// An 8-bit display level from an overlay descriptor's bit count and a value.
int32_t overlay_level(int32_t descriptor_bits, int32_t value);

// The text without its blanks, in upper case: how overlay types and
// photometric interpretations are compared.
std::string stripped_upper(const norva_string_class& s);
