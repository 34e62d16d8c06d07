// The pixel loops of the canvas: each walks a rectangle of a source frame row
// by row, sends every pixel through the final lookup table (null: no table)
// and writes screen pixels of 8, 16, 24 or 32 bits into the paint buffer.
//
// Common arguments: source (first byte of the frame, of its first plane for
// separate planes), destination (first byte of the paint buffer), table,
// source x and y, destination x and y, width and height of the rectangle,
// the plane size (separate planes only), input and output bytes per line.
// With reverse set one side walks its rows backwards from the rectangle's
// last row, so that the first source row lands in the last destination row;
// which side is noted per loop. Loops that take a shutter take its span
// lists relative to the rectangle (visible: at most one span per source row,
// a row without one is looked up nowhere; covered: runs painted with the
// fill object); each row reads the spans of the source row it reads. A null
// visible list looks up every row over its full width.
//
// The loops read and write only inside the rectangle: whole-word accesses go
// through memcpy and the tail of a row is taken pixel by pixel.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "imaging/kernels/line_lookup.h"
#include "imaging/presentation/screen_table.h"
#include "markup/captions/region_spans.h"

// The shutter of one lookup: both lists indexed by row of the rectangle.
struct lookup_span_lists {
    const region_row_index_class* visible = nullptr;
    const region_row_index_class* covered = nullptr;
    const span_fill_class* fill = nullptr;
};

// 8-bit grey to 8 bits, source reversed. lookup_type 0: table is 65536
// 16-bit pair entries; 1: a 256-byte table from which a pair table is made;
// 2 (a 16-to-8 table) and other values: -1 with a line. No table: copy.
int do_double_pixel_lookup(const void* source, void* destination, const void* table, int32_t lookup_type,
                           int32_t source_x_offset, int32_t source_y_offset, int32_t dest_x_offset,
                           int32_t dest_y_offset, int32_t out_width, int32_t out_height,
                           int32_t input_bytes_per_line, int32_t output_bytes_per_line, int32_t reverse,
                           const lookup_span_lists& spans);
// 8-bit grey to 16 bits through 65536 32-bit pair entries, source reversed;
// no table: a line and nothing written.
void my_double_pixel_8_16_lookup(const void* source, void* destination, const uint32_t* table,
                                 int32_t source_x_offset, int32_t source_y_offset, int32_t dest_x_offset,
                                 int32_t dest_y_offset, int32_t out_width, int32_t out_height,
                                 int32_t input_bytes_per_line, int32_t output_bytes_per_line, int32_t reverse,
                                 const lookup_span_lists& spans);
// 16-bit grey to 8 bits through 65536 bytes, source reversed; no table: the low byte.
void single_pixel_16_8_lookup(const void* source, void* destination, const uint8_t* table, int32_t source_x_offset,
                              int32_t source_y_offset, int32_t dest_x_offset, int32_t dest_y_offset,
                              int32_t out_width, int32_t out_height, int32_t input_bytes_per_line,
                              int32_t output_bytes_per_line, int32_t reverse, const lookup_span_lists& spans);
// 8-bit grey to 32 bits through 256 words, source reversed; no table: a line and nothing written.
void my_single_pixel_reversed_row_8_32_lookup(const void* source, void* destination, const uint32_t* table,
                                              int32_t source_x_offset, int32_t source_y_offset,
                                              int32_t dest_x_offset, int32_t dest_y_offset, int32_t out_width,
                                              int32_t out_height, int32_t input_bytes_per_line,
                                              int32_t output_bytes_per_line, int32_t reverse,
                                              const lookup_span_lists& spans);
// 16-bit grey to 32 bits through 65536 words, source reversed; no table: the
// high byte of the sample in all four bytes.
void single_pixel_16_32_lookup(const void* source, void* destination, const uint32_t* table,
                               int32_t source_x_offset, int32_t source_y_offset, int32_t dest_x_offset,
                               int32_t dest_y_offset, int32_t out_width, int32_t out_height,
                               int32_t input_bytes_per_line, int32_t output_bytes_per_line, int32_t reverse,
                               const lookup_span_lists& spans);
// 16-bit grey to 32 bits in two steps: a screen level per stored value, then
// a pixel per level. The maker fills colours and levels and calls
// finish_level_table, which notes where the levels vary; the loop keeps
// those in registers or gathers them where the processor allows, so that a
// new window costs no table of 65536 words.
const int32_t k_level_slice = 1024;
struct level_table {
    uint32_t colours[256];
    uint8_t levels[65536];
    // Set by finish_level_table. In value order (index ^ order; order is
    // 0x8000 for signed samples) the values below first have level low,
    // those from first + count on level high; run holds low, the levels of
    // the count values from first on, then high, as far as it reaches.
    int32_t order;
    int32_t first;
    int32_t count;
    uint8_t low;
    uint8_t high;
    // colours[g] == g * 0x010101 + colours[0] for every level g.
    bool grey;
    uint8_t run[k_level_slice];
    // Set by finish_level_table where one line gives every place's level
    // exactly (a linear window), itself or through the stage it was given:
    // with step = (p * slope + offset) >> k_level_shift in 32-bit arithmetic
    // for place p (0 below first, the run's places 1 to count, count + 1
    // above), the level is step (stage[step] with a stage) and the pixel
    // words[step]; line_grey where that is step * 0x010101 + words[0].
    bool linear;
    bool line_grey;
    int32_t slope;
    int32_t offset;
    uint32_t words[256];
    // Byte c of each of words, for loops that look bytes up in registers.
    uint8_t word_planes[4][256];
    // levels holds the table. A table finished from its runs is filled only
    // where its line fails or is not grey; a reader of levels asks
    // level_table_levels.
    bool filled;
    screen_level_runs runs;
};
const int k_level_shift = 23;
// The same from the runs of levels in t.runs, and colours, without the
// table of 65536 where the line gives the levels.
void finish_level_table_from_runs(level_table& table, int32_t is_signed);
// The table of 65536 levels, filled from the runs on the first ask.
const uint8_t* level_table_levels(level_table& table);
// stage: null, or the 256 bytes the levels were mapped through after a
// window (a palette's range), which a line of the window's own steps may
// then serve.
void finish_level_table(level_table& table, int32_t is_signed, const uint8_t* stage = nullptr);
// out[i] = colours[in[i]] for i < n. A first-stage table is long runs of
// one level below and above the window: each run is one fill.
template <class out_t>
void map_level_runs(const uint8_t* in, out_t* out, uint32_t n, const out_t* colours) {
    uint32_t i = 0;
    while (i < n) {
        const uint8_t level = in[i];
        const uint64_t pattern = 0x0101010101010101ull * level;
        uint32_t j = i + 1;
        for (uint64_t w; n - j >= 8; j += 8) {
            std::memcpy(&w, in + j, 8);
            if (w != pattern) break;
        }
        while (j < n && in[j] == level) ++j;
        std::fill(out + i, out + j, colours[level]);
        i = j;
    }
}
// Source reversed; no table: a line and nothing written.
void single_pixel_16_level_32_lookup(const void* source, void* destination, const level_table* table,
                                     int32_t source_x_offset, int32_t source_y_offset, int32_t dest_x_offset,
                                     int32_t dest_y_offset, int32_t out_width, int32_t out_height,
                                     int32_t input_bytes_per_line, int32_t output_bytes_per_line, int32_t reverse,
                                     const lookup_span_lists& spans);
// 16-bit grey to 16 bits through 65536 half-words, source reversed; no table: copy.
void single_pixel_16_16_lookup(const void* source, void* destination, const uint16_t* table,
                               int32_t source_x_offset, int32_t source_y_offset, int32_t dest_x_offset,
                               int32_t dest_y_offset, int32_t out_width, int32_t out_height,
                               int32_t input_bytes_per_line, int32_t output_bytes_per_line, int32_t reverse,
                               const lookup_span_lists& spans);
// 8-bit grey to 16 bits through 256 half-words, source reversed; no table: the byte widened.
void single_pixel_8_16_lookup(const void* source, void* destination, const uint16_t* table, int32_t source_x_offset,
                              int32_t source_y_offset, int32_t dest_x_offset, int32_t dest_y_offset,
                              int32_t out_width, int32_t out_height, int32_t input_bytes_per_line,
                              int32_t output_bytes_per_line, int32_t reverse, const lookup_span_lists& spans);
// 8-bit (16-bit) grey to 24 bits through 256 (65536) words whose low three
// bytes are stored, destination reversed; no table: nothing written.
void canvas_8_to_24_le_lookup(const void* source, void* destination, const uint32_t* table, int32_t source_x_offset,
                              int32_t source_y_offset, int32_t dest_x_offset, int32_t dest_y_offset,
                              int32_t out_width, int32_t out_height, int32_t input_bytes_per_line,
                              int32_t output_bytes_per_line, int32_t reverse, const lookup_span_lists& spans);
void canvas_16_to_24_le_lookup(const void* source, void* destination, const uint32_t* table,
                               int32_t source_x_offset, int32_t source_y_offset, int32_t dest_x_offset,
                               int32_t dest_y_offset, int32_t out_width, int32_t out_height,
                               int32_t input_bytes_per_line, int32_t output_bytes_per_line, int32_t reverse,
                               const lookup_span_lists& spans);

// Colour frames, every loop destination reversed; table 256 bytes applied to
// each channel (or to the grey value), null for none. bgr: the planes or
// samples come in blue, green, red order; rgb_order (the 24-bit loops): they
// come in red, green, blue order.
// Grey (R + 2G + B) / 4 to 8 bits.
void canvas_rgb_separate_to_gray(const void* source, void* destination, const uint8_t* table,
                                 int32_t source_x_offset, int32_t source_y_offset, int32_t dest_x_offset,
                                 int32_t dest_y_offset, int32_t out_width, int32_t out_height, int32_t plane_size,
                                 int32_t input_bytes_per_line, int32_t output_bytes_per_line, int32_t bgr,
                                 int32_t reverse, const lookup_span_lists& spans);
void canvas_rgb_interleaved_to_gray(const void* source, void* destination, const uint8_t* table,
                                    int32_t source_x_offset, int32_t source_y_offset, int32_t dest_x_offset,
                                    int32_t dest_y_offset, int32_t out_width, int32_t out_height,
                                    int32_t input_bytes_per_line, int32_t output_bytes_per_line, int32_t bgr,
                                    int32_t reverse);
// 5-6-5, or 5-5-5 with fifteen_bit, channels truncated.
void canvas_rgb_separate_to_16_bit_RGB(const void* source, void* destination, const uint8_t* table,
                                       int32_t source_x_offset, int32_t source_y_offset, int32_t dest_x_offset,
                                       int32_t dest_y_offset, int32_t out_width, int32_t out_height,
                                       int32_t plane_size, int32_t input_bytes_per_line,
                                       int32_t output_bytes_per_line, int32_t bgr, int32_t fifteen_bit,
                                       int32_t reverse, const lookup_span_lists& spans);
void canvas_rgb_interleaved_to_16_bit_RGB(const void* source, void* destination, const uint8_t* table,
                                          int32_t source_x_offset, int32_t source_y_offset, int32_t dest_x_offset,
                                          int32_t dest_y_offset, int32_t out_width, int32_t out_height,
                                          int32_t input_bytes_per_line, int32_t output_bytes_per_line, int32_t bgr,
                                          int32_t fifteen_bit, int32_t reverse);
// 0x00RRGGBB words.
void rgb_separate_to_BGRA_interleaved_lookup(const void* source, void* destination, const uint8_t* table,
                                             int32_t source_x_offset, int32_t source_y_offset,
                                             int32_t dest_x_offset, int32_t dest_y_offset, int32_t out_width,
                                             int32_t out_height, int32_t plane_size, int32_t input_bytes_per_line,
                                             int32_t output_bytes_per_line, int32_t bgr, int32_t reverse,
                                             const lookup_span_lists& spans);
void canvas_rgb_interleaved_to_BGRA_interleaved_lookup(const void* source, void* destination, const uint8_t* table,
                                                       int32_t source_x_offset, int32_t source_y_offset,
                                                       int32_t dest_x_offset, int32_t dest_y_offset,
                                                       int32_t out_width, int32_t out_height,
                                                       int32_t input_bytes_per_line, int32_t output_bytes_per_line,
                                                       int32_t bgr, int32_t reverse);
// Blue, green, red bytes.
void rgb_separate_to_interleaved_lookup(const void* source, void* destination, const uint8_t* table,
                                        int32_t source_x_offset, int32_t source_y_offset, int32_t dest_x_offset,
                                        int32_t dest_y_offset, int32_t out_width, int32_t out_height,
                                        int32_t plane_size, int32_t input_bytes_per_line,
                                        int32_t output_bytes_per_line, int32_t rgb_order, int32_t reverse);
void canvas_rgb_interleaved_to_interleaved_lookup(const void* source, void* destination, const uint8_t* table,
                                                  int32_t source_x_offset, int32_t source_y_offset,
                                                  int32_t dest_x_offset, int32_t dest_y_offset, int32_t out_width,
                                                  int32_t out_height, int32_t input_bytes_per_line,
                                                  int32_t output_bytes_per_line, int32_t rgb_order, int32_t reverse);
