/*
 * Holds the shapes of a shutter and turns a one-bit plane into spans of its clear pixels. One
 * constructor takes flags and numbers, the other a ready region such as make_bitmap_shutter_region
 * builds. After construction an object is only read: the getters copy numbers out or share the
 * held objects, and is_same_as tells whether data derived from one shutter still fits another. The
 * plane walk takes up to 32 bits at a time and passes each finished run to
 * region_list_class::add_span.
 */
#include "markup/captions/image_shutter.h"

#include <cstring>

#include "base/norva_log.h"

// Flags are stored as 0 or 1 whatever nonzero value came in, so is_same_as can compare them
// directly: a flag of 5 and a flag of 1 are the same.
image_shutter_class::image_shutter_class(int32_t circle, int32_t centre_column, int32_t centre_row,
                                         int32_t radius_columns, int32_t radius_rows, int32_t rectangle,
                                         int32_t left, int32_t right, int32_t top, int32_t bottom, int32_t polygon,
                                         int32_t value_count, const int32_t* values, uint16_t presentation_value_in)
    : circle_flag(circle ? 1 : 0),
      circle_center_column(circle ? centre_column : 0),
      circle_center_row(circle ? centre_row : 0),
      circle_radius_columns(circle ? radius_columns : 0),
      circle_radius_rows(circle ? radius_rows : 0),
      rectangle_flag(rectangle ? 1 : 0),
      rectangle_left(rectangle ? left : 0),
      rectangle_top(rectangle ? top : 0),
      rectangle_right(rectangle ? right : 0),
      rectangle_bottom(rectangle ? bottom : 0),
      presentation_value(presentation_value_in) {
    static const char name[] = "image_shutter_class constructor";
    if (!polygon || !values || value_count <= 0) return;
    norva_ref_ptr<shutter_vertices_class> holder(new shutter_vertices_class());
    // The vertices go into a holder of this object's own, so the caller's array may be freed
    // afterwards. value_count counts integers, not pairs: a triangle passes 6.
    int32_t* copy = holder->set_array_length(value_count);
    if (!copy) {
        norva_log_error() << name << ": out of memory error getting " << value_count << " polygon vertices "
                          << norva_log_eol;
        return;
    }
    std::memcpy(copy, values, static_cast<size_t>(value_count) * sizeof(int32_t));
    // Set last, so when memory ran out the pointer stays null and has_polygon() answers false,
    // while the circle and rectangle are kept.
    polygon_vertices = holder;
}

image_shutter_class::image_shutter_class(const norva_ref_ptr<region_list_class>& region,
                                         uint16_t presentation_value_in)
    : circle_flag(0),
      circle_center_column(0),
      circle_center_row(0),
      circle_radius_columns(1),
      circle_radius_rows(1),
      rectangle_flag(0),
      rectangle_left(0),
      rectangle_top(0),
      rectangle_right(0),
      rectangle_bottom(0),
      presentation_value(presentation_value_in),
      bitmap_region(region) {}

void image_shutter_class::get_circle(int32_t& centre_column, int32_t& centre_row, int32_t& radius_columns,
                                     int32_t& radius_rows) const {
    centre_column = circle_center_column;
    centre_row = circle_center_row;
    radius_columns = circle_radius_columns;
    radius_rows = circle_radius_rows;
}

void image_shutter_class::get_rectangle(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const {
    left = rectangle_left;
    top = rectangle_top;
    right = rectangle_right;
    bottom = rectangle_bottom;
}

bool image_shutter_class::is_same_as(const image_shutter_class& o) const {
    if (circle_flag != o.circle_flag || rectangle_flag != o.rectangle_flag) return false;
    // The vertex holder and the bitmap region compare by identity.
    if (polygon_vertices != o.polygon_vertices || bitmap_region != o.bitmap_region) return false;
    // The flags are known to be equal here, so testing one side is enough. Numbers under a clear
    // flag are skipped, which is why the radii of 1 that the bitmap constructor stores have no
    // effect.
    if (circle_flag && (circle_center_column != o.circle_center_column || circle_center_row != o.circle_center_row ||
                        circle_radius_columns != o.circle_radius_columns || circle_radius_rows != o.circle_radius_rows))
        return false;
    if (rectangle_flag && (rectangle_left != o.rectangle_left || rectangle_top != o.rectangle_top ||
                           rectangle_right != o.rectangle_right || rectangle_bottom != o.rectangle_bottom))
        return false;
    // A bitmap hides pixels too, so its fill value counts.
    const bool hides = circle_flag || rectangle_flag || polygon_vertices || bitmap_region;
    return !hides || presentation_value == o.presentation_value;
}

namespace {

// The 32-bit little-endian word w of the plane; bytes past its end read as 0.
uint32_t plane_word(const uint8_t* data, uint64_t size, uint64_t w) {
    // Building the word from single bytes makes it independent of the machine's byte order and
    // allows a partial last word: of a 5-byte plane, word 1 takes byte 4 into its low eight bits.
    uint32_t v = 0;
    const uint64_t at = w * 4;
    for (uint32_t k = 0; k < 4; ++k)
        if (at + k < size) v |= static_cast<uint32_t>(data[at + k]) << (8 * k);
    return v;
}

}  // namespace

// The spans are collected in a local list that is handed over at the end, so every failure leaves
// region null, even if it held a region before the call.
int make_bitmap_shutter_region(norva_ref_ptr<region_list_class>& region, const overlay_holder_class* overlay) {
    static const char name[] = "make_bitmap_shutter_region";
    region.release();
    if (!overlay) {
        norva_log_error() << name << ": no overlay plane" << norva_log_eol;
        return -1;
    }
    if (overlay->bits_allocated != 1) {
        norva_log_error() << name << ": overlay has " << overlay->bits_allocated << " bits allocated, not 1"
                          << norva_log_eol;
        return -1;
    }
    const int32_t rows = overlay->rows;
    const int32_t columns = overlay->columns;
    const uint64_t size = overlay->bits ? overlay->bits->size() : 0;
    const auto* data = overlay->bits ? static_cast<const uint8_t*>(overlay->bits->data()) : nullptr;
    if (rows < 1 || columns < 1) {
        norva_log_error() << name << ": overlay of " << rows << " rows and " << columns << " columns is empty"
                          << norva_log_eol;
        return -1;
    }
    // A short plane would be read past its end.
    const uint64_t need = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns);
    // Bits are counted over the whole plane because rows share bytes: 3 rows of 5 columns need 15
    // bits, so 2 bytes are enough.
    if (!data || size * 8 < need) {
        norva_log_error() << name << ": overlay plane of " << size << " bytes holds fewer than " << rows << " x "
                          << columns << " bits" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<region_list_class> made(new region_list_class(0));
    for (int32_t r = 0; r < rows; ++r) {
        // A row may start in the middle of a byte: with 40 columns, row 1 starts at bit 40. The
        // product is taken in 64 bits so that it cannot overflow for large planes.
        uint64_t pos = static_cast<uint64_t>(r) * static_cast<uint64_t>(columns);
        int32_t col = 0;
        bool open = false;
        int32_t start = 0;
        while (col < columns) {
            const uint32_t shift = static_cast<uint32_t>(pos & 31);
            const uint32_t word = plane_word(data, size, pos >> 5) >> shift;
            // A step ends at the word's end or the row's end, whichever comes first. For 40
            // columns, row 1 starts with shift 8 in word 1 and takes 24 bits, then the remaining
            // 16 from word 2.
            const int32_t avail = static_cast<int32_t>(32 - shift) < columns - col ? static_cast<int32_t>(32 - shift)
                                                                                     : columns - col;
            // 32 available bits imply a shift of 0, so all of the word belongs to this row. A
            // shorter piece has zeros shifted in or bits of the next row above it, and must go bit
            // by bit.
            if (avail == 32 && (word == 0 || word == 0xFFFFFFFFu)) {
                // A whole word of one kind opens or closes a run in one step.
                if (word == 0 && !open) {
                    open = true;
                    start = col;
                } else if (word != 0 && open) {
                    made->add_span(r, start, col - 1);
                    open = false;
                }
            } else {
                for (int32_t k = 0; k < avail; ++k) {
                    const bool set = (word >> k) & 1u;
                    if (!set && !open) {
                        open = true;
                        start = col + k;
                    } else if (set && open) {
                        made->add_span(r, start, col + k - 1);
                        open = false;
                    }
                }
            }
            col += avail;
            pos += static_cast<uint64_t>(avail);
        }
        // A run that reaches the row's end has no set bit to close it. Bits 0 0 1 1 0 give the
        // span 0 to 1 in the loop and 4 to 4 here.
        if (open) made->add_span(r, start, columns - 1);
    }
    region = made;
    return 0;
}
