/*
 * Renders two kinds of derived frame from one stored frame: a collimated copy, filled outside a
 * rectangle that may be turned, and a copy scaled and rotated about its centre. Each buffer object
 * takes its inputs through set_original_data, its geometry through set_output_dimensions, and does
 * the work in get_buffer, plane by plane. The integral_ entries check bits and shapes, then pick a
 * template by sample width and sign. The valid_ flag ties the calls together: a setter that
 * changes something clears it, and a successful get_buffer sets it so that the rendered block can
 * be handed out again. Failures are logged and returned as -1.
 */
#include "imaging/conversion/zelto_display_buffers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/norva_log.h"

namespace {

const double k_pi = 4.0 * std::atan(1.0);

// Truncation toward zero of a value that may not fit (or be a number).
int64_t clamped_trunc(long double v, int64_t low, int64_t high) {
    // NaN fails the self-comparison and becomes the low bound. Both bounds are tested before the
    // cast, because converting a floating value that does not fit the integer type is undefined in
    // C++.
    if (!(v == v) || v <= low) return low;
    if (v >= high) return high;
    return static_cast<int64_t>(v);
}

int32_t to_int32(double v) {
    return static_cast<int32_t>(
        clamped_trunc(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The extremes are those of the sample type, so the low fill is 0 for unsigned samples but -128 or
// -32768 for signed ones, and the high fill is 255, 65535, 127 or 32767.
template <class T>
T fill_value(int32_t fill_high) {
    return fill_high ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}

// Drops the inputs, then keeps private copies of them when the frame can be
// worked on; the checks both buffers make.
int keep_original_data(const char* name, const presentation_lut_class* lut, const pixel_info_class* layout,
                       base_memory_class* memory, int32_t frame_index, norva_ref_ptr<presentation_lut_class>& lut_out,
                       norva_ref_ptr<pixel_info_class>& layout_out, norva_ref_ptr<base_memory_class>& memory_out,
                       int32_t& frame_index_out) {
    // The references are cleared before any check, so a refused call leaves the buffer without
    // inputs and its get_buffer then returns -1 instead of rendering the previous frame.
    lut_out = nullptr;
    layout_out = nullptr;
    memory_out = nullptr;
    if (!memory) {
        norva_log_error() << name << ": input data is NULL" << norva_log_eol;
        return -1;
    }
    if (!layout || layout->verify_data() != 0) {
        norva_log_error() << name << ": pixel_info does not verify.  Can't set up input data" << norva_log_eol;
        return -1;
    }
    if (layout->width < 4 || layout->height < 4) {
        norva_log_error() << name << ": input dimensions of " << layout->width << "x" << layout->height
                          << " not allowed.  Original image must be at least of size 4" << norva_log_eol;
        return -1;
    }
    int32_t samples = 0, planes = 0, bits = 0;
    layout->get_planes(samples, planes, bits);
    // Frame numbers start at 0, so frame 2 needs room for three frames, hence the + 1. The largest
    // int32_t is turned away first because adding 1 to it would overflow.
    if (frame_index < 0 || frame_index == std::numeric_limits<int32_t>::max() ||
        layout->verify_buffer_size(memory->size(), frame_index + 1) != 0) {
        norva_log_error() << name << ": buffer size of " << memory->size() << " for frame " << frame_index
                          << "does verify with pixel_info: size " << layout->width << "x" << layout->height << " x "
                          << bits << " bits, " << planes << " planes." << norva_log_eol;
        return -1;
    }
    // The kernels step one sample per pixel and the callers step from plane to plane, so colour
    // must come as one plane per sample: 3 samples in 3 planes pass, 3 samples in 1 plane do not.
    if (samples > 1 && planes != samples) {
        norva_log_error() << name << ": can only work with separate planes, not interleaved" << norva_log_eol;
        return -1;
    }
    frame_index_out = frame_index;
    // A null table is accepted at this point, but lut_out then stays null and get_buffer will
    // refuse to run.
    if (lut) lut_out = lut->presentation_lut_class_copy();
    layout_out = new pixel_info_class(*layout);
    // Unlike the layout, the pixels are not duplicated: this is the caller's own block, so bytes
    // written to it later are what the next render reads.
    memory_out = memory;
    return 0;
}

// Sizes from 1 to 4096 pass through; anything else, 0 included, becomes 256. The only sign of the
// replacement is that the result differs from the argument, which is how both
// set_output_dimensions methods detect it.
int checked_size(const char* name, const char* what, int32_t value) {
    if (value >= 1 && value <= 4096) return value;
    norva_log_error() << name << ": window " << what << " " << value << " is not in the range 0 to 4096.  "
                      << "Setting to default 256" << norva_log_eol;
    return 256;
}

uint8_t* frame_address(const char* name, const base_memory_class* memory, const pixel_info_class* layout,
                       int32_t frame_index) {
    if (!memory || !memory->data()) {
        norva_log_error() << name << ": original data NULL" << norva_log_eol;
        return nullptr;
    }
    // The product is formed in 64 bits so that late frames of a long series do not overflow: frame
    // 2 with 262144 bytes per image starts at byte 524288. Without a layout the offset is 0.
    return static_cast<uint8_t*>(memory->data()) +
           static_cast<int64_t>(frame_index) * (layout ? layout->bytes_per_image : 0);
}

// A new committed block of bytes, or null with the buffers' line.
norva_ref_ptr<base_memory_class> output_block(const char* name, int64_t bytes) {
    norva_ref_ptr<mmap_storage_class> block(new mmap_storage_class());
    // The size is checked against 32 bits before the cast, because malloc is given a uint32_t and
    // a larger total would otherwise wrap to a small block that the kernels overrun.
    if (bytes <= 0 || bytes > std::numeric_limits<uint32_t>::max() || !block->malloc(static_cast<uint32_t>(bytes))) {
        norva_log_error() << name << ": cannot get buffer of size " << static_cast<long long>(bytes)
                          << ".  Cannot get scaled image" << norva_log_eol;
        return nullptr;
    }
    // The returned reference is built from the raw pointer before the local one is destroyed, so
    // it is taken while the block is still held.
    return block.get();
}

// ------------------------------------------------------------------ collimation

template <class T>
void collimate_axis_aligned(const T* source, T* out, int32_t rows, int32_t columns, int64_t x1, int64_t y1,
                            int64_t x2, int64_t y2, T fill) {
    // Any two opposite corners may be given in either order. After sorting, the first column and
    // row are kept and the last are not: corners at 8 and 3 keep columns 3 to 7, and equal corners
    // keep nothing.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // Up to the edges themselves, so that a rectangle reaching them keeps the
    // last column and row.
    x1 = std::clamp<int64_t>(x1, 0, columns);
    x2 = std::clamp<int64_t>(x2, 0, columns);
    y1 = std::clamp<int64_t>(y1, 0, rows);
    // With all four bounds inside the plane, the fills and the copy below together write exactly
    // one row, and a rectangle wholly outside collapses to an empty span at the border.
    y2 = std::clamp<int64_t>(y2, 0, rows);
    for (int64_t y = 0; y < rows; ++y) {
        T* o = out + y * columns;
        const T* s = source + y * columns;
        // Rows above or below the rectangle are fill from end to end. The remaining rows are
        // written in three parts: fill, source samples, fill.
        if (y < y1 || y >= y2) {
            std::fill(o, o + columns, fill);
            continue;
        }
        std::fill(o, o + x1, fill);
        std::copy(s + x1, s + x2, o + x1);
        std::fill(o + x2, o + columns, fill);
    }
}

// Far enough outside any plane, and small enough for the edge arithmetic.
constexpr int64_t k_far = int64_t{1} << 40;

// A corner in whole pixels. The members are 64 bits wide because corners are limited only to k_far
// either way, and the difference of two of them can reach twice that.
struct vertex {
    int64_t x, y;
};

template <class T>
void collimate_turned(const T* source, T* out, int32_t rows, int32_t columns, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2, float angle, T fill) {
    // With row 0 at the top, the minus sign makes a positive angle turn the rectangle
    // counter-clockwise. Corners (10, 20) and (30, 30) at 90 degrees give (10, 20), (20, 20), (20,
    // 0) and (10, 0), so the 20 by 10 rectangle now stands above its first corner.
    const double theta = -angle * 3.14159265358979 / 180;
    // The differences may be negative when the corners come in the other order. The four points
    // still follow one another round the outline, which is all the edge loop needs, so no sorting
    // is done here.
    const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
    const double s = std::sin(theta), c = std::cos(theta);
    auto point = [](double x, double y) {
        return vertex{clamped_trunc(x, -k_far, k_far), clamped_trunc(y, -k_far, k_far)};
    };
    // The rectangle turned about (x1, y1), corners in order round it.
    const vertex corners[4] = {point(x1, y1), point(x1 - dy * s, y1 + dy * c),
                               point(x1 + dx * c - dy * s, y1 + dx * s + dy * c), point(x1 + dx * c, y1 + dx * s)};
    // The lowest and highest corner rows limit the work: rows from top up to but not including
    // bottom can meet the rectangle, and the rest are plain fill.
    int64_t top = corners[0].y, bottom = corners[0].y;
    for (const vertex& v : corners) {
        top = std::min(top, v.y);
        bottom = std::max(bottom, v.y);
    }
    top = std::clamp<int64_t>(top, 0, rows);
    bottom = std::clamp<int64_t>(bottom, 0, rows);
    for (int64_t y = 0; y < rows; ++y) {
        T* o = out + y * columns;
        if (y < top || y >= bottom) {
            std::fill(o, o + columns, fill);
            continue;
        }
        // The row's span between the edges that cross it, whichever corners
        // tie for the highest, lowest or outermost.
        long double from = std::numeric_limits<long double>::infinity(), to = -from;
        // Each edge joins a corner to the next, with the index wrapping from 3 back to 0. Since
        // the outline is convex, the smallest and largest crossings are the two ends of the row's
        // span.
        for (int i = 0; i < 4; ++i) {
            const vertex& a = corners[i];
            const vertex& b = corners[(i + 1) % 4];
            // A level edge would divide by zero below, and its end points are also ends of the
            // neighbouring edges, so nothing is lost by skipping it. Both ends of an edge count as
            // crossed, so a row through a corner finds it from either side.
            if (a.y == b.y || y < std::min(a.y, b.y) || y > std::max(a.y, b.y)) continue;
            // The crossing is found by straight interpolation: on the edge from (10, 20) to (20,
            // 40), row 30 is halfway down and gives x = 15.
            const long double x =
                static_cast<long double>(b.x - a.x) / static_cast<long double>(b.y - a.y) * (y - a.y) + a.x;
            from = std::min(from, x);
            to = std::max(to, x);
        }
        // Crossings at 12.7 and 20.3 keep columns 12 to 19. Both ends are limited to the row, and
        // last is held at or above first, so the copy cannot receive a reversed range.
        const int64_t first = clamped_trunc(from, 0, columns);
        const int64_t last = std::max(first, clamped_trunc(to, 0, columns));
        const T* s_row = source + y * columns;
        std::fill(o, o + first, fill);
        std::copy(s_row + first, s_row + last, o + first);
        std::fill(o + last, o + columns, fill);
    }
}

template <class T>
void collimate(const void* source, void* destination, int32_t rows, int32_t columns, int32_t x1, int32_t y1,
               int32_t x2, int32_t y2, float angle, int32_t fill_high) {
    const T* s = static_cast<const T*>(source);
    T* o = static_cast<T*>(destination);
    // Only an angle of exactly zero takes the sorted, upright path. Both paths use the column
    // count as the row length of source and result, so the two planes must have the same shape.
    if (angle == 0.0f)
        collimate_axis_aligned(s, o, rows, columns, x1, y1, x2, y2, fill_value<T>(fill_high));
    else
        collimate_turned(s, o, rows, columns, x1, y1, x2, y2, angle, fill_value<T>(fill_high));
}

// ------------------------------------------------------------------ scale and rotate

// Source positions of one result row: columns 0 and 1 in double precision,
// the others one step on each, in single precision.
struct row_walk {
    float row, column, row_step, column_step;
};

// Maps a result pixel back into the source, so that every result pixel gets a value and no holes
// appear. The centres of the two planes coincide. With a 100 by 100 source, a 200 by 200 result,
// scale 2 and no rotation, result row 50 starts at source row 25, column 0, and moves 0.5 column
// per pixel.
row_walk walk_for_row(int32_t i, int32_t rows, int32_t columns, int32_t source_rows, int32_t source_columns,
                      double scale, double sin_t, double cos_t) {
    // v grows upwards from the centre while rows grow downwards, hence the subtraction here and
    // again in r. A positive rotation turns the picture clockwise: at 90 degrees a pixel right of
    // the centre is read from above the source's centre.
    const double v = rows / 2.0 - i;
    auto position = [&](double j, double& r, double& c) {
        const double u = j - columns / 2.0;
        r = source_rows / 2.0 - (u * sin_t + v * cos_t) / scale;
        c = source_columns / 2.0 + (u * cos_t - v * sin_t) / scale;
    };
    double r0 = 0, c0 = 0, r1 = 0, c1 = 0;
    position(0, r0, c0);
    position(1, r1, c1);
    const float fr0 = static_cast<float>(r0), fc0 = static_cast<float>(c0);
    return row_walk{fr0, fc0, static_cast<float>(r1) - fr0, static_cast<float>(c1) - fc0};
}

// The loop shared by both sampling methods. The sample callable receives a source position that
// may lie anywhere, even outside the plane, and must itself decide when to return fill. Entries
// between columns and row_length in each destination row are left untouched.
template <class T, class Sample>
void scale_and_rotate(const T* source, int32_t source_rows, int32_t source_columns, int32_t source_row_length,
                      T* destination, int32_t rows, int32_t columns, int32_t row_length, float scale, float rotation,
                      Sample sample) {
    const double theta = rotation * k_pi / 180;
    const double sin_t = std::sin(theta), cos_t = std::cos(theta);
    for (int32_t i = 0; i < rows; ++i) {
        const row_walk w = walk_for_row(i, rows, columns, source_rows, source_columns, scale, sin_t, cos_t);
        T* out = destination + static_cast<int64_t>(i) * row_length;
        // Each row starts again from a position computed in double precision, so the rounding
        // error of the repeated float additions can build up over one row at most.
        float r = w.row, c = w.column;
        for (int32_t j = 0; j < columns; ++j) {
            out[j] = sample(source, source_row_length, r, c);
            r += w.row_step;
            c += w.column_step;
        }
    }
}

template <class T>
void scale_and_rotate_replication(const T* source, int32_t source_rows, int32_t source_columns,
                                  int32_t source_row_length, T* destination, int32_t rows, int32_t columns,
                                  int32_t row_length, float scale, float rotation, T fill) {
    // Takes the sample whose cell holds the position, without blending. The limits are the full
    // counts, since this method needs no neighbour: in a 100-row source, 99.9 still reads row 99
    // and 100.0 is fill.
    const float last_row = static_cast<float>(source_rows), last_column = static_cast<float>(source_columns);
    scale_and_rotate(source, source_rows, source_columns, source_row_length, destination, rows, columns, row_length,
                     scale, rotation, [=](const T* s, int64_t length, float r, float c) {
                         // Positions above -1 truncate to row or column 0.
                         if (!(r > -1.0f && r < last_row && c > -1.0f && c < last_column)) return fill;
                         // The cast drops the fraction, so row 3.9 reads row 3 and row -0.4 reads
                         // row 0. The row product is formed in 64 bits because length is an
                         // int64_t.
                         return s[static_cast<int64_t>(r) * length + static_cast<int32_t>(c)];
                     });
}

template <class T>
void scale_and_rotate_bilinear(const T* source, int32_t source_rows, int32_t source_columns,
                               int32_t source_row_length, T* destination, int32_t rows, int32_t columns,
                               int32_t row_length, float scale, float rotation, T fill) {
    // Rows r and r + 1, columns c and c + 1 are blended: the last row and
    // column have no neighbour past them.
    const float row_limit = static_cast<float>(source_rows - 1);
    const float column_limit = static_cast<float>(source_columns - 1);
    scale_and_rotate(source, source_rows, source_columns, source_row_length, destination, rows, columns, row_length,
                     scale, rotation, [=](const T* s, int64_t length, float r, float c) {
                         // Written as a negated test so that a NaN position, for which every
                         // comparison is false, also gives fill. In a 100-row source 98.9 is
                         // blended from rows 98 and 99, while 99.0 is already fill; a source with
                         // a single row or column yields fill throughout.
                         if (!(r >= 0.0f && r < row_limit && c >= 0.0f && c < column_limit)) return fill;
                         const int32_t ri = static_cast<int32_t>(r), ci = static_cast<int32_t>(c);
                         const float q = r - ri, t = c - ci;
                         // p is the upper left of the four samples. The subtractions that follow
                         // are done in int after promotion, so the difference between unsigned
                         // neighbours can be negative as the blend requires.
                         const T* p = s + static_cast<int64_t>(ri) * length + ci;
                         // (1-t)(1-q) S00 + t(1-q) S01 + (1-t)q S10 + tq S11,
                         // blended along the row first and then between rows.
                         const float upper = p[0] + t * (p[1] - p[0]);
                         const float lower = p[length] + t * (p[length + 1] - p[length]);
                         // With 10 and 20 above 30 and 40, t = 0.5 and q = 0.25, upper is 15,
                         // lower is 35 and the result is 20. A blend lies between its four samples
                         // and therefore fits T; the cast drops any fraction.
                         return static_cast<T>(upper + q * (lower - upper));
                     });
}

template <class T>
int scale_and_rotate_kind(const void* source, int32_t source_rows, int32_t source_columns, int32_t source_row_length,
                          void* destination, int32_t rows, int32_t columns, int32_t row_length, float scale,
                          float rotation, int32_t scale_type, int32_t fill_high) {
    const T* s = static_cast<const T*>(source);
    T* d = static_cast<T*>(destination);
    // Type 0 copies single samples and anything else blends. The dispatcher has already limited
    // the type to 0 or 1.
    if (scale_type == 0)
        scale_and_rotate_replication(s, source_rows, source_columns, source_row_length, d, rows, columns, row_length,
                                     scale, rotation, fill_value<T>(fill_high));
    else
        scale_and_rotate_bilinear(s, source_rows, source_columns, source_row_length, d, rows, columns, row_length,
                                  scale, rotation, fill_value<T>(fill_high));
    return 0;
}

// The fill is the largest value when exactly one of the record's two
// inversion flags is set (collimation) or when the first is (scaling).
int32_t collimation_fill_high(const presentation_lut_class& lut) {
    return (lut.invert_on_input != 0) != (lut.invert_on_output != 0) ? 1 : 0;
}

}  // namespace

// ------------------------------------------------------------------ kernel entries

int integral_collimate(const void* source, void* destination, int32_t rows, int32_t columns, int32_t x1, int32_t y1,
                       int32_t x2, int32_t y2, float angle, int32_t bits, int32_t is_signed, int32_t fill_high) {
    static const char name[] = "integral_collimate";
    if (bits != 8 && bits != 16) {
        norva_log_error() << name << ": bits_per_pixel " << bits << " should be 8 or 16" << norva_log_eol;
        return -1;
    }
    // The whole plane is written, so source and destination must each hold rows times columns
    // samples of the given width; only null pointers and empty shapes can be detected here.
    if (!source || !destination || rows < 1 || columns < 1) {
        norva_log_error() << name << ": no plane to collimate" << norva_log_eol;
        return -1;
    }
    // Samples inside the rectangle are copied unchanged, so the sign matters solely for the fill:
    // a low fill in 16 bits is -32768 for signed data and 0 for unsigned.
    if (bits == 8 && is_signed)
        collimate<int8_t>(source, destination, rows, columns, x1, y1, x2, y2, angle, fill_high);
    else if (bits == 8)
        collimate<uint8_t>(source, destination, rows, columns, x1, y1, x2, y2, angle, fill_high);
    else if (is_signed)
        collimate<int16_t>(source, destination, rows, columns, x1, y1, x2, y2, angle, fill_high);
    else
        collimate<uint16_t>(source, destination, rows, columns, x1, y1, x2, y2, angle, fill_high);
    return 0;
}

int integral_scale_and_rotate_dispatcher(const void* source, int32_t source_rows, int32_t source_columns,
                                         int32_t source_row_length, void* destination, int32_t rows,
                                         int32_t columns, int32_t row_length, float scale, float rotation,
                                         int32_t bits, int32_t is_signed, int32_t scale_type, int32_t fill_high) {
    static const char name[] = "integral_scale_and_rotate_dispatcher";
    if (scale_type != 0 && scale_type != 1) {
        norva_log_error() << name << ": unknown integer scale type " << scale_type << norva_log_eol;
        return -1;
    }
    // Here the sign matters for the blend as well as the fill, since the same bits read as another
    // type would average to a different value. A width other than 8 is handled as 16, so bits must
    // have been checked by the caller, as integral_scale_and_rotate does.
    if (bits == 8 && is_signed)
        return scale_and_rotate_kind<int8_t>(source, source_rows, source_columns, source_row_length, destination,
                                             rows, columns, row_length, scale, rotation, scale_type, fill_high);
    if (bits == 8)
        return scale_and_rotate_kind<uint8_t>(source, source_rows, source_columns, source_row_length, destination,
                                              rows, columns, row_length, scale, rotation, scale_type, fill_high);
    if (is_signed)
        return scale_and_rotate_kind<int16_t>(source, source_rows, source_columns, source_row_length, destination,
                                              rows, columns, row_length, scale, rotation, scale_type, fill_high);
    return scale_and_rotate_kind<uint16_t>(source, source_rows, source_columns, source_row_length, destination, rows,
                                           columns, row_length, scale, rotation, scale_type, fill_high);
}

int integral_scale_and_rotate(const void* source, int32_t source_rows, int32_t source_columns,
                              int32_t source_row_length, void* destination, int32_t rows, int32_t columns,
                              int32_t row_length, float scale, float rotation, int32_t bits, int32_t is_signed,
                              int32_t scale_type, int32_t fill_high) {
    static const char name[] = "integral_scale_and_rotate";
    if (bits != 8 && bits != 16) {
        norva_log_error() << name << ": bits_per_pixel " << bits << " should be 8 or 16" << norva_log_eol;
        return -1;
    }
    // The source row length may exceed the source columns, which lets a window inside a wider
    // frame be passed without copying it. A result of zero rows or columns is accepted and writes
    // nothing. The scale test is negated so that NaN is refused together with zero and negative
    // values, as the scale is a divisor later.
    if (!source || !destination || source_rows < 1 || source_columns < 1 || source_row_length < source_columns ||
        rows < 0 || columns < 0 || row_length < columns || !(scale > 0.0f)) {
        norva_log_error() << name << ": window or result out of shape" << norva_log_eol;
        return -1;
    }
    return integral_scale_and_rotate_dispatcher(source, source_rows, source_columns, source_row_length, destination,
                                                rows, columns, row_length, scale, rotation, bits, is_signed,
                                                scale_type, fill_high);
}

// Finds the upright box around a width by height rectangle after scaling and turning. For 100 by
// 50 at scale 2 and 90 degrees, the corners span 0 to 100 across and -200 to 0 down, giving 100 by
// 200. Fractions are dropped, so a tiny frame can come out as 0 and the caller has to test for
// that.
void calculate_rotated_buffer_dimensions(int32_t width, int32_t height, float scale, float rotation,
                                         int32_t& out_width, int32_t& out_height) {
    const float w = width * scale, h = height * scale;
    const double theta = rotation * k_pi / 180;
    const double s = std::sin(theta), c = std::cos(theta);
    const double xs[4] = {0, w * c, w * c + h * s, h * s};
    const double ys[4] = {0, -w * s, -w * s + h * c, h * c};
    // Starting the extremes at 0 is sound because one corner of the rectangle stays at the origin.
    double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    for (int i = 0; i < 4; ++i) {
        min_x = std::min(min_x, xs[i]);
        max_x = std::max(max_x, xs[i]);
        min_y = std::min(min_y, ys[i]);
        max_y = std::max(max_y, ys[i]);
    }
    out_width = static_cast<int32_t>(clamped_trunc(max_x - min_x, 0, std::numeric_limits<int32_t>::max()));
    out_height = static_cast<int32_t>(clamped_trunc(max_y - min_y, 0, std::numeric_limits<int32_t>::max()));
}

// ------------------------------------------------------------------ collimate buffer

zelto_collimate_buffer_class::zelto_collimate_buffer_class()
    : frame_index_(0),
      output_width_(256),
      output_height_(256),
      valid_(false),
      x1_(0),
      y1_(0),
      x2_(0),
      y2_(0),
      angle_(0.0f) {}

int zelto_collimate_buffer_class::set_original_data(const presentation_lut_class* lut, const pixel_info_class* layout,
                                                    base_memory_class* memory, int32_t frame_index) {
    // Cleared before the checks, so output rendered from the previous frame is not reused even
    // when the new inputs are refused.
    valid_ = false;
    return keep_original_data("zelto_collimate_buffer_class::set_original_data", lut, layout, memory, frame_index,
                              lut_, layout_, memory_, frame_index_);
}

int zelto_collimate_buffer_class::set_output_dimensions(int32_t width, int32_t height, int32_t x1, int32_t y1,
                                                        int32_t x2, int32_t y2, float angle) {
    static const char name[] = "zelto_collimate_buffer_class::set_output_dimensions";
    // A refused size is still stored as 256 and the remaining arguments are taken over, so -1 here
    // means that a default was used, not that nothing changed.
    const int32_t w = checked_size(name, "width", width), h = checked_size(name, "height", height);
    const int result = w != width || h != height ? -1 : 0;
    // Repeating the same geometry keeps the rendered block valid and saves a new render. The
    // comparison uses the corrected sizes, so asking for width 5000 twice returns -1 both times
    // without discarding the output.
    if (w == output_width_ && h == output_height_ && x1 == x1_ && y1 == y1_ && x2 == x2_ && y2 == y2_ &&
        angle == angle_)
        return result;
    output_width_ = w;
    output_height_ = h;
    x1_ = x1;
    y1_ = y1;
    x2_ = x2;
    y2_ = y2;
    angle_ = angle;
    valid_ = false;
    return result;
}

uint8_t* zelto_collimate_buffer_class::get_source_addr() const {
    return frame_address("zelto_collimate_buffer_class::get_source_addr", memory_.get(), layout_.get(), frame_index_);
}

int zelto_collimate_buffer_class::get_buffer(norva_ref_ptr<presentation_lut_class>& lut_out,
                                             norva_ref_ptr<pixel_info_class>& layout_out,
                                             norva_ref_ptr<base_memory_class>& memory_out) {
    static const char name[] = "zelto_collimate_buffer_class::get_buffer";
    if (!lut_ || !layout_ || !memory_) {
        norva_log_error() << name << ": some of the input information is NULL." << " Can't do scaling"
                          << norva_log_eol;
        // The caller still receives a layout object on this path, though a default one; the other
        // two references are left as they were.
        layout_out = new pixel_info_class();
        return -1;
    }
    // The table is handed out before the remaining checks, so after a later failure lut_out may be
    // new while layout_out and memory_out are still the caller's old values.
    lut_out = lut_->presentation_lut_class_copy();
    const pixel_info_class& in = *layout_;
    // The kernels step through the frame and the output with one row length.
    if (static_cast<uint32_t>(output_width_) != in.width || static_cast<uint32_t>(output_height_) != in.height) {
        // Because the output size is held to 4096, a frame larger than that in either direction
        // ends here too.
        norva_log_error() << name << ": output of " << output_width_ << "x" << output_height_
                          << " is not the frame's size of " << in.width << "x" << in.height << norva_log_eol;
        valid_ = false;
        return -1;
    }
    int32_t samples = 0, planes = 0, bits = 0;
    in.get_planes(samples, planes, bits);
    const int64_t sample_bytes = bits / 8;
    // Planes follow each other without gaps. Multiplying from the 64-bit sample_bytes leftwards
    // keeps the whole product in 64 bits: 512 by 512 at 16 bits gives 524288 bytes per plane.
    const int64_t in_plane = sample_bytes * in.width * in.height;
    const int64_t out_plane = sample_bytes * output_width_ * output_height_;
    const int64_t total = out_plane * planes;
    // valid_ is true only after a complete run, so output_ and output_layout_ both exist when this
    // block is skipped. A failure inside drops the block and leaves valid_ false, which makes the
    // next call start afresh.
    if (!valid_) {
        output_ = output_block(name, total);
        if (!output_) return -1;
        // The corners as the frame's pixels: turned, scaled and placed as
        // the layout is (the stored image's convert_position).
        int32_t ix1 = 0, iy1 = 0, ix2 = 0, iy2 = 0;
        if (in.unrotated_to_output_position(x1_, y1_, ix1, iy1) != 0 ||
            in.unrotated_to_output_position(x2_, y2_, ix2, iy2) != 0) {
            output_ = nullptr;
            return -1;
        }
        const uint8_t* source = get_source_addr();
        uint8_t* out = static_cast<uint8_t*>(output_->data());
        const int32_t fill_high = collimation_fill_high(*lut_);
        // Every plane gets the same rectangle, angle and fill. The first converted corner is the
        // pivot when the angle is not zero.
        for (int32_t p = 0; p < planes; ++p) {
            if (integral_collimate(source + p * in_plane, out + p * out_plane, static_cast<int32_t>(in.height),
                                   static_cast<int32_t>(in.width), ix1, iy1, ix2, iy2, angle_, bits,
                                   lut_->is_signed, fill_high) != 0) {
                norva_log_error() << name << ": error doing rotating and possibly scaling for plane" << p + 1
                                  << norva_log_eol;
                output_ = nullptr;
                return -1;
            }
        }
        output_layout_ = new pixel_info_class(in);
        output_layout_->width = static_cast<uint32_t>(output_width_);
        output_layout_->height = static_cast<uint32_t>(output_height_);
        output_layout_->bitmap_pad = 8;
        // The size covers all planes together: 512 by 512 with three 8-bit planes is 786432 bytes.
        output_layout_->bytes_per_image = static_cast<int32_t>(total);
    }
    // The caller gets its own layout to alter freely, but memory_out is the cached block itself,
    // so writing into it would also change what later calls return.
    layout_out = new pixel_info_class(*output_layout_);
    memory_out = output_;
    valid_ = true;
    return 0;
}

// ------------------------------------------------------------------ scale-and-rotate buffer

zelto_scale_and_rotate_buffer_class::zelto_scale_and_rotate_buffer_class()
    : rotation_(0.0f),
      frame_index_(0),
      magnification_level_(0),
      scale_factor_(0.0f),
      scale_type_(0),
      output_width_(256),
      output_height_(256),
      valid_(false),
      x0_(0),
      y0_(0) {}

int zelto_scale_and_rotate_buffer_class::set_original_data(const presentation_lut_class* lut,
                                                           const pixel_info_class* layout, base_memory_class* memory,
                                                           int32_t frame_index) {
    valid_ = false;
    return keep_original_data("zelto_scale_and_rotate_buffer_class::set_original_data", lut, layout, memory,
                              frame_index, lut_, layout_, memory_, frame_index_);
}

int zelto_scale_and_rotate_buffer_class::set_output_dimensions(float scale, float rotation, int32_t width,
                                                               int32_t height) {
    static const char name[] = "zelto_scale_and_rotate_buffer_class::set_output_dimensions";
    int result = 0;
    float s = scale;
    // A scale of 0 asks for the frame to be fitted, which needs set_original_data to have
    // succeeded first. The smaller ratio is taken so that both directions fit: a 1024 by 512 frame
    // in a 512 by 512 window gives 0.5. Without a layout, s stays 0 and get_buffer refuses it.
    if (scale == 0.0f) {
        if (!layout_) {
            norva_log_error() << name << ": no frame to fit" << norva_log_eol;
            result = -1;
        } else {
            s = std::min(static_cast<float>(width) / layout_->width, static_cast<float>(height) / layout_->height);
        }
    }
    // The method follows the effective scale, after fitting: from 0.5 upwards samples are blended,
    // and below that single samples are picked.
    scale_type_ = s >= 0.5f ? 1 : 0;
    // The level comes from the requested scale, not the fitted one. Fitting and scales below 1
    // both give 0, which makes get_buffer work on the whole frame; 2.7 gives 2 and lets it cut out
    // a window.
    magnification_level_ = to_int32(scale);
    if (scale < 0.0f) {
        norva_log_error() << name << ": scaling factor '" << scale << "' is not greater than 0." << norva_log_eol;
        // Zero is stored in place of a negative scale so that get_buffer stops at its own scale
        // test.
        s = 0.0f;
        result = -1;
    }
    // The -1 is only a report: the rotation and the other values are still stored below.
    if (rotation == 0.0f) {
        norva_log_error() << name << ": no rotation necessary since rotation is zero" << norva_log_eol;
        result = -1;
    }
    const int32_t w = checked_size(name, "width", width), h = checked_size(name, "height", height);
    if (w != width || h != height) result = -1;
    scale_factor_ = s;
    rotation_ = rotation;
    output_width_ = w;
    output_height_ = h;
    valid_ = false;
    return result;
}

uint8_t* zelto_scale_and_rotate_buffer_class::get_source_addr() const {
    return frame_address("zelto_scale_and_rotate_buffer_class::get_source_addr", memory_.get(), layout_.get(),
                         frame_index_);
}

int zelto_scale_and_rotate_buffer_class::get_buffer(int32_t centre_x, int32_t centre_y,
                                                    norva_ref_ptr<presentation_lut_class>& lut_out,
                                                    norva_ref_ptr<pixel_info_class>& layout_out,
                                                    norva_ref_ptr<base_memory_class>& memory_out, int32_t& origin_x,
                                                    int32_t& origin_y) {
    static const char name[] = "zelto_scale_and_rotate_buffer_class::get_buffer";
    if (!lut_ || !layout_ || !memory_) {
        norva_log_error() << name << ": some of the input information is NULL.  Can't do scaling" << norva_log_eol;
        layout_out = new pixel_info_class();
        return -1;
    }
    const pixel_info_class& in = *layout_;
    int32_t ux = 0, uy = 0;
    if (in.stored_to_output_position(centre_x, centre_y, ux, uy) != 0) return -1;
    lut_out = lut_->presentation_lut_class_copy();
    const double s = scale_factor_;
    // Stops zero, negative, NaN and infinite factors before they are used as divisors just below.
    if (!(s > 0) || !std::isfinite(s)) {
        norva_log_error() << name << ": scaling factor " << s << " cannot be used" << norva_log_eol;
        valid_ = false;
        return -1;
    }
    // The view's upper left corner in frame pixels. A view 256 wide at scale 2 shows 128 frame
    // columns, so a centre at 300 starts it at 236; near the edge the value can be negative.
    const int64_t ox = to_int32(ux - output_width_ / (2 * s));
    const int64_t oy = to_int32(uy - output_height_ / (2 * s));
    const int64_t layout_width = in.width, layout_height = in.height;
    int64_t window_width = layout_width, window_height = layout_height;
    // For magnified views only part of the frame is processed. With output 256 and scale 2 the
    // width is 257 / 2 + 4 = 132.5, cut to 132, which is the 128 visible columns plus a small
    // margin for blending; it is limited to the frame's own width.
    if (magnification_level_ != 0) {
        window_width = clamped_trunc(std::min<double>((output_width_ + s - 1) / s + 4, layout_width), 0, layout_width);
        window_height =
            clamped_trunc(std::min<double>((output_height_ + s - 1) / s + 4, layout_height), 0, layout_height);
    }
    int32_t result_width = 0, result_height = 0;
    calculate_rotated_buffer_dimensions(static_cast<int32_t>(window_width), static_cast<int32_t>(window_height),
                                        scale_factor_, rotation_, result_width, result_height);
    // The box may be larger than the view, as 132 pixels at scale 2 make 264 against 256. Cutting
    // it here crops evenly round the middle, because walk_for_row lines up the centres of window
    // and result.
    result_width = std::min(result_width, output_width_);
    result_height = std::min(result_height, output_height_);
    if (result_width < 1 || result_height < 1) {
        norva_log_error() << name << ": nothing of the frame is left at scale " << s << norva_log_eol;
        valid_ = false;
        return -1;
    }
    // The window starts two pixels before the view, using half of the margin, and is then pushed
    // back inside the frame: in a frame 512 wide, a 132 wide window starting at 450 moves to 380.
    // The window is no larger than the frame, so the start cannot become negative, and a
    // whole-frame window ends up at 0.
    int64_t x0 = std::max<int64_t>(ox - 2, 0), y0 = std::max<int64_t>(oy - 2, 0);
    if (x0 + window_width > layout_width) x0 = layout_width - window_width;
    if (y0 + window_height > layout_height) y0 = layout_height - window_height;
    int32_t samples = 0, planes = 0, bits = 0;
    in.get_planes(samples, planes, bits);
    const int64_t sample_bytes = bits / 8;
    // This is the size of the full frame's plane, not the window's, so adding it moves from the
    // window in one plane to the same place in the next.
    const int64_t in_plane = sample_bytes * layout_width * layout_height;
    const int64_t out_plane = sample_bytes * result_width * result_height;
    const int64_t total = out_plane * planes;
    if (!valid_) {
        output_ = output_block(name, total);
        if (!output_) return -1;
        const uint8_t* window = get_source_addr() + (y0 * layout_width + x0) * sample_bytes;
        uint8_t* out = static_cast<uint8_t*>(output_->data());
        for (int32_t p = 0; p < planes; ++p) {
            // The row length of the source is the frame's width since the window's rows lie inside
            // longer ones, whereas the result is packed with rows exactly result_width long.
            if (integral_scale_and_rotate(window + p * in_plane, static_cast<int32_t>(window_height),
                                          static_cast<int32_t>(window_width), static_cast<int32_t>(layout_width),
                                          out + p * out_plane, result_height, result_width, result_width,
                                          scale_factor_, rotation_, bits, lut_->is_signed, scale_type_,
                                          lut_->invert_on_input != 0 ? 1 : 0) != 0) {
                norva_log_error() << name << ": error doing rotating and possibly scaling for plane " << p + 1
                                  << norva_log_eol;
                output_ = nullptr;
                return -1;
            }
        }
    }
    x0_ = static_cast<int32_t>(x0);
    y0_ = static_cast<int32_t>(y0);
    // The layout is rebuilt from the input on each call, so multiplying the scale factors by s
    // does not compound when get_buffer is called repeatedly.
    output_layout_ = new pixel_info_class(in);
    pixel_info_class& o = *output_layout_;
    o.width = static_cast<uint32_t>(result_width);
    o.height = static_cast<uint32_t>(result_height);
    o.bitmap_pad = 8;
    o.bytes_per_image = static_cast<int32_t>(total);
    o.x_scale_factor *= s;
    o.y_scale_factor *= s;
    // The origin is first made relative to the window and then scaled: an origin of 10 with the
    // window at 234 and scale 2 becomes -448.
    o.actual_x_origin = to_int32((in.actual_x_origin - x0) * s);
    o.actual_y_origin = to_int32((in.actual_y_origin - y0) * s);
    layout_out = new pixel_info_class(o);
    memory_out = output_;
    // Gives where the frame's first column and row fall relative to the view, in result pixels. It
    // uses the view's corner before it was limited to the frame: 236 at scale 2 gives -472, and a
    // view starting 20 pixels left of the frame gives 40.
    origin_x = to_int32(-ox * s);
    origin_y = to_int32(-oy * s);
    valid_ = true;
    return 0;
}
