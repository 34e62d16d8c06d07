// Block lookups row by row (16-bit samples to bytes, bytes to bytes two at a
// time, each top-down or bottom-up) and the span fill of the canvas.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"

// One row of width 16-bit samples to bytes; table as below.
void lookup_16_8_row(const uint8_t* s, uint8_t* d, const uint8_t* table, int32_t width);
// One row of bytes through a pair table (65536 16-bit entries, two bytes as
// one little-endian word): single lookups up to a 4-byte aligned destination,
// then pairs while eight source bytes remain, then singles. With a consistent
// pair table this equals one lookup per byte.
void pair_table_row(const uint8_t* s, uint8_t* d, const uint16_t* pairs, const uint8_t* singles, int32_t width);

// table: 65536 bytes indexed by the unsigned sample, or null for the low byte.
void single_pixel_lookup(const void* source, void* destination, const uint8_t* table, int32_t source_x,
                         int32_t source_y, int32_t destination_x, int32_t destination_y, int32_t width,
                         int32_t height, int32_t input_bytes_per_line, int32_t output_bytes_per_line);
// The same with destination row k taken from source row height - 1 - k.
void single_pixel_16_8_lookup(const void* source, void* destination, const uint8_t* table, int32_t source_x,
                              int32_t source_y, int32_t destination_x, int32_t destination_y, int32_t width,
                              int32_t height, int32_t input_bytes_per_line, int32_t output_bytes_per_line);

// Lookup types of the two-byte lookups.
enum {
    DOUBLE_LOOKUP_PAIR_TABLE = 0,  // table is 65536 16-bit pair entries
    DOUBLE_LOOKUP_BYTE_TABLE = 1,  // table is 256 bytes
    DOUBLE_LOOKUP_16_8_TABLE = 2,  // a 16-to-8 table passed by mistake; read as type 1
};

int do_double_pixel_lookup(const void* source, void* destination, const void* table, int32_t lookup_type,
                           int32_t source_x, int32_t source_y, int32_t destination_x, int32_t destination_y,
                           int32_t width, int32_t height, int32_t input_bytes_per_line,
                           int32_t output_bytes_per_line);
int do_double_pixel_lookup_bottom_up(const void* source, void* destination, const void* table, int32_t lookup_type,
                                     int32_t source_x, int32_t source_y, int32_t destination_x,
                                     int32_t destination_y, int32_t width, int32_t height,
                                     int32_t input_bytes_per_line, int32_t output_bytes_per_line);

// One span of a row: columns first to last, inclusive.
struct span_record {
    int32_t row;
    int32_t first_column;
    int32_t last_column;
};

enum {
    SPAN_FILL_8 = 0,
    SPAN_FILL_16 = 1,
    SPAN_FILL_24 = 2,
    SPAN_FILL_32 = 3,
    SPAN_FILL_UYVY = 4,
};

class span_fill_class : public norva_refable_class {
public:
    span_fill_class(int32_t pixel_kind, uint32_t fill, uint32_t second_fill, uint32_t third_fill);
    virtual ~span_fill_class();

    // Fills the first span and every following one of the same row; a list ends
    // at the first record of another row.
    void fill_spans(const span_record* first, void* row) const;

    int32_t pixel_kind() const { return pixel_kind_; }

private:
    int32_t pixel_kind_;
    uint32_t fill_;
    uint32_t second_fill_;
    uint32_t third_fill_;
};
