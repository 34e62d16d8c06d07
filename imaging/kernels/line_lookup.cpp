/*
 * Turns rectangles of one-byte or two-byte samples into display bytes through lookup tables, and
 * fills pixel spans within a row. The public block functions add only a row direction to two
 * shared block loops, which check the arguments, find each pair of rows and pass them to a row
 * routine. On little-endian machines the table loops take eight samples at a time through 64-bit
 * words and finish the rest singly; other machines get the same bytes without the word reads.
 * span_fill_class stands apart, holding a pixel kind and fill values that it writes into one row
 * per call.
 */
#include "imaging/kernels/line_lookup.h"

#include <cstdlib>
#include <cstring>

#include "base/norva_byte_order.h"
#include "base/norva_log.h"
#include "imaging/kernels/block_check.h"

namespace {

// The word-at-a-time loops read samples and write results in little-endian
// order, so they run only on such machines.

inline uint16_t read_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// Reads 2 * width source bytes and writes width bytes. Samples can take any 16-bit value, so a
// non-null table must have 65536 entries. The pointers need no alignment, as words move through
// memcpy.
void lookup_16_8_row(const uint8_t* s, uint8_t* d, const uint8_t* table, int32_t width) {
    int32_t i = 0;
    if (table) {
        // Eight samples per step: two 64-bit reads, one 64-bit write.
        for (; norva_host_is_little_endian && i + 8 <= width; i += 8) {
            uint64_t a, b;
            std::memcpy(&a, s + 2 * i, 8);
            std::memcpy(&b, s + 2 * i + 8, 8);
            uint64_t o = 0;
            for (int k = 0; k < 4; ++k) {
                // Sample k of a sits in bits 16k to 16k + 15 and its result goes to byte k: for k
                // = 1, bits 16 to 31 give d[i + 1]. The second word fills the upper four bytes in
                // the same way.
                o |= static_cast<uint64_t>(table[(a >> (16 * k)) & 0xFFFF]) << (8 * k);
                o |= static_cast<uint64_t>(table[(b >> (16 * k)) & 0xFFFF]) << (8 * (k + 4));
            }
            std::memcpy(d + i, &o, 8);
        }
        // Takes the last samples, up to seven, or the whole row where the word loop doesn't run.
        for (; i < width; ++i) d[i] = table[read_le16(s + 2 * i)];
    } else {
        // The low byte comes first in a little-endian sample, so 0x1234 gives 0x34 on any machine.
        for (; i < width; ++i) d[i] = s[2 * i];
    }
}

namespace {

// Byte lookups eight at a time through one 64-bit read and write.
void byte_table_row(const uint8_t* s, uint8_t* d, const uint8_t* table, int32_t width) {
    int32_t i = 0;
    for (; norva_host_is_little_endian && i + 8 <= width; i += 8) {
        uint64_t a;
        std::memcpy(&a, s + i, 8);
        uint64_t o = 0;
        // Byte k of the word read becomes byte k of the word written, so the order within the row
        // is kept.
        for (int k = 0; k < 8; ++k) o |= static_cast<uint64_t>(table[(a >> (8 * k)) & 0xFF]) << (8 * k);
        std::memcpy(d + i, &o, 8);
    }
    // A width of 13 leaves five samples for this loop after one word step; a big-endian machine
    // does the whole row here.
    for (; i < width; ++i) d[i] = table[s[i]];
}

// Returns nothing, so a refused block shows only in the log and leaves the destination untouched.
// An empty block returns before the pointers are tested, silently even if they are null.
void lookup_16_8_block(const char* name, bool bottom_up, const void* source, void* destination,
                       const uint8_t* table, int32_t source_x, int32_t source_y, int32_t destination_x,
                       int32_t destination_y, int32_t width, int32_t height, int32_t input_bytes_per_line,
                       int32_t output_bytes_per_line) {
    if (width <= 0 || height <= 0) return;
    if (!source || !destination) {
        norva_log_error() << name << ": input or output data pointers are NULL" << norva_log_eol;
        return;
    }
    // Row ends are passed in bytes, hence the doubled source side: source_x = 4 and width = 100
    // need 208 source bytes but only 100 destination bytes from column 0.
    if (!block_fits(name, source_x, source_y, destination_x, destination_y, width,
                    2 * (static_cast<int64_t>(source_x) + width), input_bytes_per_line,
                    static_cast<int64_t>(destination_x) + width, output_bytes_per_line))
        return;
    const uint8_t* src = static_cast<const uint8_t*>(source);
    uint8_t* dst = static_cast<uint8_t*>(destination);
    for (int32_t k = 0; k < height; ++k) {
        // Only the source side is flipped; destination rows rise in either direction. For source_y
        // = 10 and height = 3, bottom-up reads rows 12, 11 and 10.
        int64_t source_row = bottom_up ? source_y + (height - 1 - k) : source_y + k;
        const uint8_t* s = src + source_row * input_bytes_per_line + 2 * static_cast<int64_t>(source_x);
        uint8_t* d = dst + (static_cast<int64_t>(destination_y) + k) * output_bytes_per_line + destination_x;
        lookup_16_8_row(s, d, table, width);
    }
}

}  // namespace

// Looks up two source bytes at once: the first forms the low half of the index into pairs, and the
// low half of the entry is the first result. pairs needs 65536 entries and singles 256, and both
// must describe the same mapping, because which of them handles a sample depends on the alignment
// of d and on the width.
void pair_table_row(const uint8_t* s, uint8_t* d, const uint16_t* pairs, const uint8_t* singles, int32_t width) {
    int32_t i = 0;
    // Steps singly, at most three times, until the output address is a multiple of four; the width
    // test stops it earlier on very short rows.
    while (i < width && (reinterpret_cast<uintptr_t>(d + i) & 3u) != 0) {
        d[i] = singles[s[i]];
        ++i;
    }
    for (; norva_host_is_little_endian && width - i >= 8; i += 8) {
        uint64_t a;
        std::memcpy(&a, s + i, 8);
        uint64_t o = 0;
        // Source bytes 0x01 and 0x02 in a row form index 0x0201, and the 16-bit entry goes back to
        // the same two positions.
        for (int k = 0; k < 4; ++k) o |= static_cast<uint64_t>(pairs[(a >> (16 * k)) & 0xFFFF]) << (16 * k);
        std::memcpy(d + i, &o, 8);
    }
    // Big-endian counterpart of the loop above; the two conditions exclude each other. Index and
    // result are put together bytewise, so the same pair table serves both kinds of machine.
    for (; !norva_host_is_little_endian && width - i >= 8; i += 8) {
        for (int k = 0; k < 8; k += 2) {
            uint16_t v = pairs[read_le16(s + i + k)];
            d[i + k] = static_cast<uint8_t>(v & 0xFF);
            d[i + k + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
    for (; i < width; ++i) d[i] = singles[s[i]];
}

namespace {

// Shared loop for one-byte samples, returning 0 or -1. A null table means a plain copy. Null
// buffers and an unknown lookup type fail even for an empty block, as they are tested before the
// size.
int double_lookup_block(bool bottom_up, const void* source, void* destination, const void* table,
                        int32_t lookup_type, int32_t source_x, int32_t source_y, int32_t destination_x,
                        int32_t destination_y, int32_t width, int32_t height, int32_t input_bytes_per_line,
                        int32_t output_bytes_per_line) {
    static const char name[] = "do_double_pixel_lookup";
    if (!source || !destination) {
        norva_log_error() << name << ": input or output data pointers are NULL" << norva_log_eol;
        return -1;
    }
    const uint16_t* pairs = nullptr;
    const uint8_t* bytes = nullptr;
    uint8_t derived[256];
    if (table) {
        switch (lookup_type) {
        case DOUBLE_LOOKUP_PAIR_TABLE:
            pairs = static_cast<const uint16_t*>(table);
            // Index v below 256 stands for first byte v followed by 0, so the low half of its
            // entry is the result for v alone. pairs[5] thus yields the single result for 5, which
            // pair_table_row needs at row ends.
            for (int v = 0; v < 256; ++v) derived[v] = static_cast<uint8_t>(pairs[v] & 0xFF);
            bytes = derived;
            break;
        case DOUBLE_LOOKUP_16_8_TABLE:
            // Logged but not refused: the call goes on with the first 256 entries, the only ones a
            // one-byte sample can index.
            norva_log_error() << name << ": error, 16_8 lookup used for two byte 8-8.  "
                              << "You won't get a correct image" << norva_log_eol;
            [[fallthrough]];
        case DOUBLE_LOOKUP_BYTE_TABLE:
            // A pair table built from a byte table gives exactly the byte lookup,
            // so the byte table is used as it is.
            bytes = static_cast<const uint8_t*>(table);
            break;
        default:
            norva_log_error() << name << ": unknown lookup type: " << lookup_type << norva_log_eol;
            return -1;
        }
    }
    if (width <= 0 || height <= 0) return 0;
    if (!block_fits(name, source_x, source_y, destination_x, destination_y, width,
                    static_cast<int64_t>(source_x) + width, input_bytes_per_line,
                    static_cast<int64_t>(destination_x) + width, output_bytes_per_line))
        return -1;
    const uint8_t* src = static_cast<const uint8_t*>(source);
    uint8_t* dst = static_cast<uint8_t*>(destination);
    for (int32_t k = 0; k < height; ++k) {
        int64_t source_row = bottom_up ? source_y + (height - 1 - k) : source_y + k;
        const uint8_t* s = src + source_row * input_bytes_per_line + source_x;
        uint8_t* d = dst + (static_cast<int64_t>(destination_y) + k) * output_bytes_per_line + destination_x;
        // bytes is null only when no table was given, and a pair table sets both pointers, so this
        // order of tests tells the three cases apart. The copy needs rows that don't overlap.
        if (!bytes) {
            std::memcpy(d, s, static_cast<size_t>(width));
        } else if (pairs) {
            pair_table_row(s, d, pairs, bytes, width);
        } else {
            byte_table_row(s, d, bytes, width);
        }
    }
    return 0;
}

// Keeps the low 16 bits and stores them in the byte order of the machine; memcpy allows an odd
// address.
inline void put16(uint8_t* p, uint32_t v) {
    uint16_t h = static_cast<uint16_t>(v);
    std::memcpy(p, &h, 2);
}
inline void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

void single_pixel_lookup(const void* source, void* destination, const uint8_t* table, int32_t source_x,
                         int32_t source_y, int32_t destination_x, int32_t destination_y, int32_t width,
                         int32_t height, int32_t input_bytes_per_line, int32_t output_bytes_per_line) {
    // The false keeps the row order: source row source_y + k goes to destination row destination_y
    // + k.
    lookup_16_8_block("single_pixel_lookup", false, source, destination, table, source_x, source_y, destination_x,
                      destination_y, width, height, input_bytes_per_line, output_bytes_per_line);
}

void single_pixel_16_8_lookup(const void* source, void* destination, const uint8_t* table, int32_t source_x,
                              int32_t source_y, int32_t destination_x, int32_t destination_y, int32_t width,
                              int32_t height, int32_t input_bytes_per_line, int32_t output_bytes_per_line) {
    static const char name[] = "single_pixel_16_8_lookup";
    norva_log_debug() << name << ": doing lookup on line-by-line basis for block " << width
                      << "x" << height << norva_log_eol;
    // The true reverses the source rows, which is the only difference from single_pixel_lookup in
    // what is written.
    lookup_16_8_block("single_pixel_16_8_lookup", true, source, destination, table, source_x, source_y,
                      destination_x, destination_y, width, height, input_bytes_per_line, output_bytes_per_line);
}

int do_double_pixel_lookup(const void* source, void* destination, const void* table, int32_t lookup_type,
                           int32_t source_x, int32_t source_y, int32_t destination_x, int32_t destination_y,
                           int32_t width, int32_t height, int32_t input_bytes_per_line,
                           int32_t output_bytes_per_line) {
    return double_lookup_block(false, source, destination, table, lookup_type, source_x, source_y, destination_x,
                               destination_y, width, height, input_bytes_per_line, output_bytes_per_line);
}

int do_double_pixel_lookup_bottom_up(const void* source, void* destination, const void* table, int32_t lookup_type,
                                     int32_t source_x, int32_t source_y, int32_t destination_x,
                                     int32_t destination_y, int32_t width, int32_t height,
                                     int32_t input_bytes_per_line, int32_t output_bytes_per_line) {
    // Same checks, table types and return values as do_double_pixel_lookup, with the source rows
    // read from the last to the first.
    return double_lookup_block(true, source, destination, table, lookup_type, source_x, source_y, destination_x,
                               destination_y, width, height, input_bytes_per_line, output_bytes_per_line);
}

// The pixel kind is stored unchecked; fill_spans writes nothing for a kind it doesn't know. The
// second and third fill values are used for SPAN_FILL_24 only.
span_fill_class::span_fill_class(int32_t pixel_kind, uint32_t fill, uint32_t second_fill, uint32_t third_fill)
    : pixel_kind_(pixel_kind), fill_(fill), second_fill_(second_fill), third_fill_(third_fill) {}

span_fill_class::~span_fill_class() = default;

void span_fill_class::fill_spans(const span_record* first, void* row) const {
    static const char name[] = "span_fill_class::fill_spans";
    if (!first || !row) return;
    uint8_t* base = static_cast<uint8_t*>(row);
    // Runs until a record with another row value, so the caller must end the list with one:
    // records of rows 7, 7, 8 fill two spans and stop at the third. Both column ends are
    // inclusive, and a last column below the first writes nothing. The right end isn't compared
    // with the row width, which is left to the caller.
    for (const span_record* s = first; s->row == first->row; ++s) {
        int32_t a = s->first_column, b = s->last_column;
        if (a < 0) {
            // A span left of the row would write before the caller's buffer.
            norva_log_error() << name << ": span " << a << " to " << b << " of row "
                              << s->row << " starts left of the row" << norva_log_eol;
            // Drops this span alone; later spans of the row are still filled.
            continue;
        }
        switch (pixel_kind_) {
        case SPAN_FILL_8:
            for (int32_t c = a; c <= b; ++c) base[c] = static_cast<uint8_t>(fill_);
            break;
        case SPAN_FILL_16:
            for (int32_t c = a; c <= b; ++c) put16(base + 2 * static_cast<int64_t>(c), fill_);
            break;
        case SPAN_FILL_24:
            for (int32_t c = a; c <= b; ++c) {
                uint8_t* p = base + 3 * static_cast<int64_t>(c);
                p[0] = static_cast<uint8_t>(fill_);
                p[1] = static_cast<uint8_t>(second_fill_);
                p[2] = static_cast<uint8_t>(third_fill_);
            }
            break;
        case SPAN_FILL_32:
            for (int32_t c = a; c <= b; ++c) put32(base + 4 * static_cast<int64_t>(c), fill_);
            break;
        case SPAN_FILL_UYVY: {
            int32_t c = a;
            // A 32-bit write covers two pixels and has to begin at an even column, so an odd start
            // is written singly first. Columns 3 to 8 are written as 3, then 4-5 and 6-7, then 8.
            if (c <= b && (c & 1)) {
                put16(base + 2 * static_cast<int64_t>(c), fill_);
                ++c;
            }
            for (; c + 1 <= b; c += 2) put32(base + 2 * static_cast<int64_t>(c), fill_);
            if (c <= b) put16(base + 2 * static_cast<int64_t>(c), fill_ >> 16);
            break;
        }
        default:
            break;
        }
    }
}
