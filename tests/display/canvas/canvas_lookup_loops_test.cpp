// The canvas's pixel loops against a plain reference (one table read per
// pixel) over random frames, widths, offsets, strides, reverse flags and
// shutter spans, with guard bytes around every destination; the source
// buffers end at the last byte a loop may read, so the sanitizer sees any
// read past the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "display/canvas/canvas_lookup_loops.h"
#include "imaging/presentation/screen_table.h"
#include "tests/support/log_capture.h"
#include "tests/support/lookup_forms.h"

namespace {

// One bundle of arguments for loops whose signatures differ, so a single trial body can drive them
// all. The plane field is the byte distance between colour planes and is 0 for interleaved or
// single-channel sources. The flag field runs from 0 to 3, and each case decides how to split its
// bits. The spans pointer is dereferenced by the cases that take spans, so a trial without spans
// passes an empty list rather than null.
struct loop_args {
    const uint8_t* source;
    uint8_t* destination;
    const void* table;
    int32_t sx, sy, dx, dy, w, h, plane, in_line, out_line, flag, reverse;
    const lookup_span_lists* spans;
};

// The element type and the number of entries a loop may index. The 256 and 65536 variants of one
// type share a single array in tables::of; the shorter kind simply uses the first 256 entries.
enum table_kind { PAIR_8, PAIR_16, BYTES_256, BYTES_65536, HALVES_256, HALVES_65536, WORDS_256, WORDS_65536 };

// A loop under test paired with its reference. The rows in cases() fill these fields by position,
// so a new or moved field means changing each row there.
struct loop_case {
    const char* name;
    int32_t in_px;  // bytes of one source pixel in its plane
    // The source holds three planes, one per colour, and in_px is then the size of one sample
    // within its plane. The trial allocates three planes and passes a non-zero plane distance.
    bool planes3;
    int32_t out_px;
    // Whether the loop takes span lists at all; where this is false the trial never switches spans
    // on, since call has no way to pass them.
    bool spans;
    // True where a null table still paints pixels, by a default conversion that ref models too.
    // The trial passes null only to these loops.
    bool null_table_writes;
    table_kind table;
    std::function<void(const loop_args&)> call;
    // One output pixel from the source pixel at p; false: nothing written.
    std::function<bool(const uint8_t* p, int32_t plane, const void* t, int32_t flag, uint8_t* out)> ref;
};

// Reads byte by byte, low byte first, so it works at odd addresses: the bytes 0x34, 0x12 give
// 0x1234.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Writes the low n bytes of v, lowest first, and drops the rest: 0x00112233 with n = 3 is stored
// as 33 22 11. It needs no alignment, which matters because the tests place destinations at odd
// addresses.
void store(uint8_t* o, uint32_t v, int n) {
    for (int k = 0; k < n; ++k) o[k] = static_cast<uint8_t>(v >> (8 * k));
}

// The random single table behind every table kind; pair kinds are built from it.
struct tables {
    std::vector<uint8_t> single8;
    std::vector<uint16_t> single16;
    std::vector<uint16_t> pair8;
    std::vector<uint32_t> pair16;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> halves;
    std::vector<uint32_t> words;
    // The vectors are sized here and then filled by index, so nothing reallocates later and the
    // pointers handed out by of() stay good for the life of the object.
    explicit tables(std::mt19937& rng) : single8(256), single16(256), pair8(65536), pair16(65536),
                                         bytes(65536), halves(65536), words(65536) {
        for (auto& v : single8) v = static_cast<uint8_t>(rng());
        for (auto& v : single16) v = static_cast<uint16_t>(rng());
        for (uint32_t i = 0; i < 65536; ++i) {
            // A pair index holds the first pixel in its low byte and the second in its high byte,
            // as a little-endian 16-bit read delivers them. Entry 0x3412 thus joins the result for
            // 0x12 in the low byte with the result for 0x34 in the high byte, and storing it
            // little-endian writes the two results in pixel order.
            pair8[i] = static_cast<uint16_t>(single8[i >> 8] << 8 | single8[i & 0xFF]);
            // The cast comes before the shift because a uint16_t is promoted to int, and a value
            // of 0x8000 or more shifted left by 16 would not fit a signed 32-bit int.
            pair16[i] = static_cast<uint32_t>(single16[i >> 8]) << 16 | single16[i & 0xFF];
            bytes[i] = static_cast<uint8_t>(rng());
            halves[i] = static_cast<uint16_t>(rng());
            words[i] = static_cast<uint32_t>(rng());
        }
    }
    // Drops the element type so one loop_args field can carry any table. The caller must cast back
    // to the type that matches the kind, which the t8, t16 and t32 helpers do in each case.
    const void* of(table_kind k) const {
        switch (k) {
        case PAIR_8: return pair8.data();
        case PAIR_16: return pair16.data();
        case BYTES_256: case BYTES_65536: return bytes.data();
        case HALVES_256: case HALVES_65536: return halves.data();
        default: return words.data();
        }
    }
};

const uint8_t* t8(const void* t) { return static_cast<const uint8_t*>(t); }
const uint16_t* t16(const void* t) { return static_cast<const uint16_t*>(t); }
const uint32_t* t32(const void* t) { return static_cast<const uint32_t*>(t); }

// Red, green, blue of a colour source pixel.
void rgb_at(const uint8_t* p, int32_t plane, bool bgr, uint8_t& r, uint8_t& g, uint8_t& b) {
    // A plane distance of 0 marks an interleaved pixel, with its three samples side by side at p.
    // Otherwise p lies in the first plane and the other two samples sit one and two plane
    // distances further on.
    if (plane) {
        r = p[0];
        g = p[plane];
        b = p[2 * plane];
    } else {
        r = p[0];
        g = p[1];
        b = p[2];
    }
    // The swap comes after either layout has been read, so one flag serves both planar and
    // interleaved sources.
    if (bgr) std::swap(r, b);
}

// Packs the table's results, not the raw samples, by cutting low bits without rounding. Results of
// 255, 128 and 8 give 31, 32 and 1 in the 5-6-5 layout, which is 0xFC01; in the 5-5-5 layout they
// give 31, 16 and 1, which is 0x7E01.
uint32_t pack16(const uint8_t* t, uint8_t r, uint8_t g, uint8_t b, bool fifteen) {
    if (fifteen) return (t[r] >> 3) << 10 | (t[g] >> 3) << 5 | t[b] >> 3;
    return (t[r] >> 3) << 11 | (t[g] >> 2) << 5 | t[b] >> 3;
}

// Lets the colour references treat a null table as one that maps each byte to itself. The array is
// static so that the returned pointer outlives the call; it is refilled with the same values on
// each call.
const uint8_t* or_identity(const void* t) {
    static uint8_t id[256];
    for (int i = 0; i < 256; ++i) id[i] = static_cast<uint8_t>(i);
    return t ? t8(t) : id;
}

// These two macros expand to fields of a variable named a, so they work only inside the call
// lambdas, whose parameter has that name. They keep the shared order of the leading and position
// arguments in one place.
#define ARGS a.source, a.destination
#define POS a.sx, a.sy, a.dx, a.dy, a.w, a.h

// Each row lists the name, source pixel bytes, planar flag, destination pixel bytes, span support,
// null-table support and table kind, then the call and its reference. A wrong byte count here
// would size the buffers wrongly for that loop, so these numbers must match what the loop reads
// and writes.
std::vector<loop_case> cases() {
    return {
        {"do_double_pixel_lookup", 1, false, 1, true, true, PAIR_8,
         [](const loop_args& a) {
             // ASSERT_EQ returns from the enclosing function, here only the lambda, so a failed
             // status is recorded while the trial goes on to compare the buffers.
             ASSERT_EQ(do_double_pixel_lookup(ARGS, a.table, 0, POS, a.in_line, a.out_line, a.reverse, *a.spans), 0);
         },
         [](const uint8_t* p, int32_t, const void* t, int32_t, uint8_t* o) {
             *o = t ? static_cast<uint8_t>(t16(t)[*p] & 0xFF) : *p;
             return true;
         }},
        {"my_double_pixel_8_16_lookup", 1, false, 2, true, false, PAIR_16,
         [](const loop_args& a) {
             my_double_pixel_8_16_lookup(ARGS, t32(a.table), POS, a.in_line, a.out_line, a.reverse, *a.spans);
         },
         [](const uint8_t* p, int32_t, const void* t, int32_t, uint8_t* o) {
             // Indexing a pair table with one byte leaves the high byte of the index 0, so the low
             // half of the entry is this pixel's result and the upper half belongs to a pixel of
             // value 0. The mask removes that second result.
             store(o, t32(t)[*p] & 0xFFFF, 2);
             return true;
         }},
        {"single_pixel_16_8_lookup", 2, false, 1, true, true, BYTES_65536,
         [](const loop_args& a) {
             // With no table the reference keeps the low byte of each 16-bit sample, whereas the
             // 16-to-32 case below spreads the high byte.
             single_pixel_16_8_lookup(ARGS, t8(a.table), POS, a.in_line, a.out_line, a.reverse, *a.spans);
         },
         [](const uint8_t* p, int32_t, const void* t, int32_t, uint8_t* o) {
             *o = t ? t8(t)[le16(p)] : p[0];
             return true;
         }},
        {"my_single_pixel_reversed_row_8_32_lookup", 1, false, 4, true, false, WORDS_256,
         [](const loop_args& a) {
             my_single_pixel_reversed_row_8_32_lookup(ARGS, t32(a.table), POS, a.in_line, a.out_line, a.reverse,
                                                      *a.spans);
         },
         [](const uint8_t* p, int32_t, const void* t, int32_t, uint8_t* o) {
             store(o, t32(t)[*p], 4);
             return true;
         }},
        {"single_pixel_16_32_lookup", 2, false, 4, true, true, WORDS_65536,
         [](const loop_args& a) {
             single_pixel_16_32_lookup(ARGS, t32(a.table), POS, a.in_line, a.out_line, a.reverse, *a.spans);
         },
         [](const uint8_t* p, int32_t, const void* t, int32_t, uint8_t* o) {
             // Without a table the high byte becomes grey in all four bytes: 0x1234 gives 0x12,
             // and 0x12 * 0x01010101 is 0x12121212.
             store(o, t ? t32(t)[le16(p)] : (le16(p) >> 8) * 0x01010101u, 4);
             return true;
         }},
        {"single_pixel_16_16_lookup", 2, false, 2, true, true, HALVES_65536,
         [](const loop_args& a) {
             single_pixel_16_16_lookup(ARGS, t16(a.table), POS, a.in_line, a.out_line, a.reverse, *a.spans);
         },
         [](const uint8_t* p, int32_t, const void* t, int32_t, uint8_t* o) {
             store(o, t ? t16(t)[le16(p)] : le16(p), 2);
             return true;
         }},
        {"single_pixel_8_16_lookup", 1, false, 2, true, true, HALVES_256,
         [](const loop_args& a) {
             single_pixel_8_16_lookup(ARGS, t16(a.table), POS, a.in_line, a.out_line, a.reverse, *a.spans);
         },
         [](const uint8_t* p, int32_t, const void* t, int32_t, uint8_t* o) {
             // Without a table the byte is widened, not scaled: 200 is stored as C8 00.
             store(o, t ? t16(t)[*p] : *p, 2);
             return true;
         }},
        {"canvas_8_to_24_le_lookup", 1, false, 3, true, false, WORDS_256,
         [](const loop_args& a) {
             canvas_8_to_24_le_lookup(ARGS, t32(a.table), POS, a.in_line, a.out_line, a.reverse, *a.spans);
         },
         [](const uint8_t* p, int32_t, const void* t, int32_t, uint8_t* o) {
             // Only the low three bytes of the 32-bit entry reach the destination; the top byte is
             // dropped.
             store(o, t32(t)[*p], 3);
             return true;
         }},
        {"canvas_16_to_24_le_lookup", 2, false, 3, true, false, WORDS_65536,
         [](const loop_args& a) {
             canvas_16_to_24_le_lookup(ARGS, t32(a.table), POS, a.in_line, a.out_line, a.reverse, *a.spans);
         },
         [](const uint8_t* p, int32_t, const void* t, int32_t, uint8_t* o) {
             store(o, t32(t)[le16(p)], 3);
             return true;
         }},
        {"canvas_rgb_separate_to_gray", 1, true, 1, true, true, BYTES_256,
         [](const loop_args& a) {
             canvas_rgb_separate_to_gray(ARGS, t8(a.table), POS, a.plane, a.in_line, a.out_line, a.flag, a.reverse,
                                         *a.spans);
         },
         [](const uint8_t* p, int32_t plane, const void* t, int32_t flag, uint8_t* o) {
             uint8_t r, g, b;
             // The whole flag converts to bool here, so 1, 2 and 3 all swap red and blue. The grey
             // sum weighs both equally, so the result is the same either way: 10, 20, 30 gives (10
             // + 40 + 30) / 4 = 20 in both orders. The sum is an int and cannot overflow a byte
             // before the division.
             rgb_at(p, plane, flag, r, g, b);
             *o = or_identity(t)[(r + 2 * g + b) / 4];
             return true;
         }},
        {"canvas_rgb_interleaved_to_gray", 3, false, 1, false, true, BYTES_256,
         [](const loop_args& a) {
             canvas_rgb_interleaved_to_gray(ARGS, t8(a.table), POS, a.in_line, a.out_line, a.flag, a.reverse);
         },
         [](const uint8_t* p, int32_t, const void* t, int32_t flag, uint8_t* o) {
             uint8_t r, g, b;
             rgb_at(p, 0, flag, r, g, b);
             *o = or_identity(t)[(r + 2 * g + b) / 4];
             return true;
         }},
        {"canvas_rgb_separate_to_16_bit_RGB", 1, true, 2, true, true, BYTES_256,
         [](const loop_args& a) {
             // The flag is split in two: bit 0 swaps red and blue, bit 1 chooses the 15-bit
             // layout. As trials draw it from 0 to 3, all four combinations can occur.
             canvas_rgb_separate_to_16_bit_RGB(ARGS, t8(a.table), POS, a.plane, a.in_line, a.out_line, a.flag & 1,
                                               a.flag >> 1, a.reverse, *a.spans);
         },
         [](const uint8_t* p, int32_t plane, const void* t, int32_t flag, uint8_t* o) {
             uint8_t r, g, b;
             rgb_at(p, plane, flag & 1, r, g, b);
             store(o, pack16(or_identity(t), r, g, b, flag >> 1), 2);
             return true;
         }},
        {"canvas_rgb_interleaved_to_16_bit_RGB", 3, false, 2, false, true, BYTES_256,
         [](const loop_args& a) {
             canvas_rgb_interleaved_to_16_bit_RGB(ARGS, t8(a.table), POS, a.in_line, a.out_line, a.flag & 1,
                                                  a.flag >> 1, a.reverse);
         },
         [](const uint8_t* p, int32_t, const void* t, int32_t flag, uint8_t* o) {
             uint8_t r, g, b;
             rgb_at(p, 0, flag & 1, r, g, b);
             store(o, pack16(or_identity(t), r, g, b, flag >> 1), 2);
             return true;
         }},
        {"rgb_separate_to_BGRA_interleaved_lookup", 1, true, 4, true, true, BYTES_256,
         [](const loop_args& a) {
             rgb_separate_to_BGRA_interleaved_lookup(ARGS, t8(a.table), POS, a.plane, a.in_line, a.out_line,
                                                     a.flag & 1, a.reverse, *a.spans);
         },
         [](const uint8_t* p, int32_t plane, const void* t, int32_t flag, uint8_t* o) {
             uint8_t r, g, b;
             rgb_at(p, plane, flag & 1, r, g, b);
             const uint8_t* tt = or_identity(t);
             // The packed word has blue in its lowest byte, so memory holds blue, green, red and
             // then a zero fourth byte. The loop must write that zero, because the destination
             // starts out random.
             store(o, static_cast<uint32_t>(tt[r]) << 16 | tt[g] << 8 | tt[b], 4);
             return true;
         }},
        {"canvas_rgb_interleaved_to_BGRA_interleaved_lookup", 3, false, 4, false, true, BYTES_256,
         [](const loop_args& a) {
             canvas_rgb_interleaved_to_BGRA_interleaved_lookup(ARGS, t8(a.table), POS, a.in_line, a.out_line,
                                                               a.flag & 1, a.reverse);
         },
         [](const uint8_t* p, int32_t, const void* t, int32_t flag, uint8_t* o) {
             uint8_t r, g, b;
             rgb_at(p, 0, flag & 1, r, g, b);
             const uint8_t* tt = or_identity(t);
             store(o, static_cast<uint32_t>(tt[r]) << 16 | tt[g] << 8 | tt[b], 4);
             return true;
         }},
        {"rgb_separate_to_interleaved_lookup", 1, true, 3, false, true, BYTES_256,
         [](const loop_args& a) {
             rgb_separate_to_interleaved_lookup(ARGS, t8(a.table), POS, a.plane, a.in_line, a.out_line, a.flag & 1,
                                                a.reverse);
         },
         [](const uint8_t* p, int32_t plane, const void* t, int32_t flag, uint8_t* o) {
             uint8_t r, g, b;
             // The flag is inverted here and the bytes are then written blue first, so the two
             // steps cancel when bit 0 is clear. Samples 1, 2, 3 come out in the order 1, 2, 3
             // with the bit clear and 3, 2, 1 with it set, each through the table.
             rgb_at(p, plane, !(flag & 1), r, g, b);
             const uint8_t* tt = or_identity(t);
             o[0] = tt[b];
             o[1] = tt[g];
             o[2] = tt[r];
             return true;
         }},
        {"canvas_rgb_interleaved_to_interleaved_lookup", 3, false, 3, false, true, BYTES_256,
         [](const loop_args& a) {
             canvas_rgb_interleaved_to_interleaved_lookup(ARGS, t8(a.table), POS, a.in_line, a.out_line, a.flag & 1,
                                                          a.reverse);
         },
         [](const uint8_t* p, int32_t, const void* t, int32_t flag, uint8_t* o) {
             uint8_t r, g, b;
             rgb_at(p, 0, !(flag & 1), r, g, b);
             const uint8_t* tt = or_identity(t);
             o[0] = tt[b];
             o[1] = tt[g];
             o[2] = tt[r];
             return true;
         }},
    };
}

// Spans of h rows in one list each: visible (at most one per row, some rows
// without) and covered (runs per row), end marks after each.
struct random_spans {
    // The row indexes point into these two vectors, and lists points at the two indexes. The
    // object must therefore stay where it was built: a copy's lists would still refer to the
    // original. The fill is not set here; the caller assigns lists.fill before use.
    std::vector<region_span> visible_spans, covered_spans;
    region_row_index_class visible, covered;
    lookup_span_lists lists;
    random_spans(std::mt19937& rng, int32_t w, int32_t h) {
        visible_spans.reserve(2 * h + 1);
        covered_spans.reserve(4 * h + 1);
        // Positions are kept as numbers while the vectors grow, with -1 for a row without an
        // entry. Pointers are taken only after the last push_back.
        std::vector<int32_t> vis_at(h, -1), cov_at(h, -1);
        for (int32_t r = 0; r < h; ++r) {
            if (rng() % 4) {
                // The start runs from -1 to w and the length from 1 to w + 1, so a span may stick
                // out on either side or lie wholly outside the row. With w = 5, a start of 5 shows
                // nothing and a span from -1 to 4 shows the full row. Loops have to clip both
                // ends.
                const int32_t a = static_cast<int32_t>(rng() % (w + 2)) - 1;
                vis_at[r] = static_cast<int32_t>(visible_spans.size());
                visible_spans.push_back({r, a, a + static_cast<int32_t>(rng() % (w + 1))});
            }
            const int n = static_cast<int>(rng() % 3);
            int32_t c = static_cast<int32_t>(rng() % 3);
            // Up to two runs per row, in rising order. The next start is at least last + 2, so one
            // uncovered pixel or more separates them. A first start at or beyond w leaves the row
            // without runs, and a run may end past the last pixel.
            for (int k = 0; k < n && c < w; ++k) {
                if (k == 0) cov_at[r] = static_cast<int32_t>(covered_spans.size());
                const int32_t last = c + static_cast<int32_t>(rng() % 4);
                covered_spans.push_back({r, c, last});
                c = last + 2 + static_cast<int32_t>(rng() % 3);
            }
        }
        // A reader walks the runs of a row until the row number changes; the end mark stops that
        // walk after the final row, where no further run follows.
        visible_spans.push_back({k_region_end_mark, 0, 0});
        covered_spans.push_back({k_region_end_mark, 0, 0});
        visible.set_array_length(h);
        covered.set_array_length(h);
        for (int32_t r = 0; r < h; ++r) {
            // Null means opposite things in the two indexes: a row with no visible entry is hidden
            // entirely, while a row with no covered entry has nothing painted over it.
            visible[r] = vis_at[r] < 0 ? nullptr : &visible_spans[vis_at[r]];
            covered[r] = cov_at[r] < 0 ? nullptr : &covered_spans[cov_at[r]];
        }
        lists.visible = &visible;
        lists.covered = &covered;
    }
};

int32_t fill_kind(int32_t out_px) {
    return out_px == 1 ? SPAN_FILL_8 : out_px == 2 ? SPAN_FILL_16 : out_px == 3 ? SPAN_FILL_24 : SPAN_FILL_32;
}

// What a loop must paint into the rectangle whose first source pixel is in0
// and first destination pixel out0: the visible pixels of each source row
// through pixel(in, out), then its covered spans in fill_bytes.
void paint_expected(const uint8_t* in0, uint8_t* out0, int32_t in_px, int32_t out_px, int32_t w, int32_t h,
                    int32_t in_line, int32_t out_line, int32_t reverse, const random_spans* spans,
                    const uint8_t* fill_bytes, const std::function<void(const uint8_t*, uint8_t*)>& pixel) {
    for (int32_t k = 0; k < h; ++k) {
        // Only the destination row is mirrored. With h = 4, source row 0 lands in destination row
        // 3, but its spans are still looked up by the source row k.
        const int32_t drow = reverse ? h - 1 - k : k;
        uint8_t* out_row = out0 + static_cast<size_t>(drow) * out_line;
        const uint8_t* in_row = in0 + static_cast<size_t>(k) * in_line;
        int32_t first = 0, last = w - 1;
        if (spans) {
            const region_span* v = spans->visible[k];
            // A null entry sets first = 1 and last = 0, an empty range, so the pixel loop does not
            // run. Otherwise the span is clipped to the rectangle: -1 to 7 with w = 5 becomes 0 to
            // 4.
            first = v ? std::max(v->first, 0) : 1;
            last = v ? std::min(v->last, w - 1) : 0;
        }
        for (int32_t j = first; j <= last; ++j) pixel(in_row + j * in_px, out_row + j * out_px);
        // Covered runs are painted after the pixels and win where both apply. They are also
        // painted on a row whose visible entry is null, so a hidden row may still change.
        if (!spans || !spans->covered[k]) continue;
        for (const region_span* s = spans->covered[k]; s->row == k; ++s)
            for (int32_t j = std::max(s->first, 0); j <= std::min(s->last, w - 1); ++j)
                std::memcpy(out_row + j * out_px, fill_bytes, static_cast<size_t>(out_px));
    }
}

TEST(CanvasLookupLoops, EachLoopEqualsItsPlainReference) {
    // A fixed seed makes a failure repeatable. The generator is shared by all forms and loops, so
    // each form sees frames of its own, and adding a draw or a case changes the data of everything
    // after it.
    std::mt19937 rng(5713);
    tables tabs(rng);
    const uint32_t fill_value = 0x5A5B5C5Du;
    rq_test::for_each_lookup_form([&](port::lookup_form) {
        for (const loop_case& c : cases()) {
            for (int trial = 0; trial < 160; ++trial) {
                const int32_t w = 1 + static_cast<int32_t>(rng() % 67), h = 1 + static_cast<int32_t>(rng() % 4);
                const int32_t sx = rng() % 4, sy = rng() % 3, dx = rng() % 4, dy = rng() % 2;
                // Up to five spare bytes follow each row, so strides need not be a multiple of the
                // pixel size and 16-bit or 32-bit rows can start at odd addresses.
                const int32_t in_line = (sx + w) * c.in_px + static_cast<int32_t>(rng() % 6);
                const int32_t out_line = (dx + w) * c.out_px + static_cast<int32_t>(rng() % 6);
                const int32_t reverse = rng() % 2, flag = rng() % 4;
                // Null tables fall on trials divisible by 3 and spans on odd trials, so where a
                // loop supports both, the four combinations all occur: trial 0 is null without
                // spans, trial 3 null with spans, trial 1 has both and trial 2 only the table.
                const bool with_table = !c.null_table_writes || trial % 3 != 0;
                const bool with_spans = c.spans && trial % 2 == 1;
                // The source ends at the last byte of the rectangle's last row.
                const int32_t plane = c.planes3 ? (sy + h) * in_line : 0;
                // The last row of the last plane stops at its last pixel, without stride padding.
                // With three planes, sx = 1, w = 5, sy = 0, h = 2 and in_line = 8, a plane takes
                // 16 bytes and the buffer 32 + 8 + 6 = 46.
                const size_t source_size =
                    static_cast<size_t>(2 * plane) + static_cast<size_t>(sy + h - 1) * in_line + (sx + w) * c.in_px;
                std::vector<uint8_t> source(source_size);
                for (auto& v : source) v = static_cast<uint8_t>(rng());
                // The front guard varies from 8 to 11 bytes, which moves the destination through
                // all four alignments modulo 4.
                const size_t guard = 8 + rng() % 4;
                std::vector<uint8_t> dest(guard + static_cast<size_t>(dy + h) * out_line + guard);
                for (auto& v : dest) v = static_cast<uint8_t>(rng());
                // Copied before the loop runs, so bytes that should stay alone (guards, stride
                // padding, pixels hidden by spans) keep their random values in both buffers, and a
                // stray write shows up in the comparison.
                std::vector<uint8_t> expected = dest;
                random_spans spans(rng, w, h);
                span_fill_class fill(fill_kind(c.out_px), fill_value, 0x11, 0x22);
                spans.lists.fill = &fill;
                lookup_span_lists none;
                const lookup_span_lists& used = with_spans ? spans.lists : none;
                const void* table = with_table ? tabs.of(c.table) : nullptr;

                uint8_t fill_bytes[4];
                store(fill_bytes, fill_value, 4);
                // A 24-bit fill takes its first byte from the low byte of the value and the other
                // two from the extra constructor arguments, giving 5D 11 22. The other sizes use
                // the value's own low bytes, for instance 5D 5C for 16 bits.
                if (c.out_px == 3) fill_bytes[1] = 0x11, fill_bytes[2] = 0x22;
                paint_expected(source.data() + static_cast<size_t>(sy) * in_line + sx * c.in_px,
                               expected.data() + guard + static_cast<size_t>(dy) * out_line + dx * c.out_px, c.in_px,
                               c.out_px, w, h, in_line, out_line, reverse, with_spans ? &spans : nullptr, fill_bytes,
                               [&](const uint8_t* in, uint8_t* out) { c.ref(in, plane, table, flag, out); });
                rq_log_capture quiet(2);
                c.call({source.data(), dest.data() + guard, table, sx, sy, dx, dy, w, h, plane, in_line, out_line, flag,
                        reverse, &used});
                ASSERT_EQ(dest, expected) << c.name << " w " << w << " h " << h << " sx " << sx << " sy " << sy << " dx "
                                          << dx << " lines " << in_line << "/" << out_line << " reverse " << reverse
                                          << " flag " << flag << " table " << with_table << " spans " << with_spans;
            }
        }
    });
}

// Large blocks of the pair loops may take a byte-at-a-time path when the
// pair table is two single results side by side; each row alone takes the
// pair path. Both must paint the same, also when one pair entry breaks the
// pattern (the large block must then keep to the pairs).
TEST(CanvasLookupLoops, LargePairBlocksEqualRowByRowLookups) {
    std::mt19937 rng(9001);
    tables tabs(rng);
    // The block is 701 * 400 = 280400 pixels. The odd width leaves each row with one pixel over
    // after its pairs.
    const int32_t w = 701, h = 400, sx = 3, sy = 2, dx = 5, dy = 1;
    const int32_t in_line = sx + w + 7;
    std::vector<uint8_t> source(static_cast<size_t>(sy + h) * in_line);
    for (auto& v : source) v = static_cast<uint8_t>(rng());
    const lookup_span_lists none;
    rq_test::for_each_lookup_form([&](port::lookup_form) {
        for (int out_px : {1, 2}) {
            for (bool broken : {false, true}) {
                std::vector<uint16_t> pair8 = tabs.pair8;
                std::vector<uint32_t> pair16 = tabs.pair16;
                // Flips one bit in the upper half of the entry, which is the result for a second
                // pixel 0x34 that follows 0x12. The lower half and all other entries still match
                // the single results. About 140000 random pairs over 65536 entries make roughly
                // two hits likely, and a byte-at-a-time path would paint those differently.
                if (broken) pair8[0x3412] ^= 0x0100, pair16[0x3412] ^= 0x00010000;
                const int32_t out_line = (dx + w) * out_px + 3;
                for (int32_t reverse : {0, 1}) {
                    // Both buffers begin with the same filler, so bytes outside the rectangle
                    // compare equal only if neither run touches them.
                    std::vector<uint8_t> whole(static_cast<size_t>(dy + h) * out_line, 0xEE), rows = whole;
                    auto run = [&](uint8_t* out, int32_t y, int32_t to, int32_t n, int32_t rev) {
                        if (out_px == 1)
                            ASSERT_EQ(do_double_pixel_lookup(source.data(), out, pair8.data(), 0, sx, y, dx, to, w, n,
                                                             in_line, out_line, rev, none),
                                      0);
                        else
                            my_double_pixel_8_16_lookup(source.data(), out, pair16.data(), sx, y, dx, to, w, n, in_line,
                                                        out_line, rev, none);
                    };
                    run(whole.data(), sy, dy, h, reverse);
                    // Each row is looked up as a block of height 1, where reversal changes
                    // nothing, so the mirroring is done by hand: source row sy + 0 goes to
                    // destination row dy + 399 when reversed. Columns and strides match the
                    // whole-block call, so both runs pair the same pixels.
                    for (int32_t k = 0; k < h; ++k) run(rows.data(), sy + k, dy + (reverse ? h - 1 - k : k), 1, 0);
                    EXPECT_EQ(whole, rows) << "bytes " << out_px << " broken " << broken << " reverse " << reverse;
                }
            }
        }
    });
}

TEST(CanvasLookupLoops, EdgeCases) {
    // A 5-pixel row at a destination address 1 mod 4, with and without a table.
    std::vector<uint16_t> pairs(65536);
    // Each half is the inverse of its own pixel: index 0x0201 gives 0xFDFE, which is 253 for 2 and
    // 254 for 1.
    for (uint32_t i = 0; i < 65536; ++i) pairs[i] = static_cast<uint16_t>((255 - (i >> 8)) << 8 | (255 - (i & 0xFF)));
    const uint8_t src[5] = {1, 2, 3, 4, 5};
    for (const void* table : {static_cast<const void*>(pairs.data()), static_cast<const void*>(nullptr)}) {
        alignas(4) uint8_t dst[12];
        std::memset(dst, 0xEE, sizeof dst);
        // The five pixels fill dst[1] to dst[5]. Index 0 and indexes 6 to 11 act as guards, which
        // catches a pair written past the odd last pixel.
        ASSERT_EQ(do_double_pixel_lookup(src, dst + 1, table, 0, 0, 0, 0, 0, 5, 1, 5, 5, 0, lookup_span_lists()), 0);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(dst[1 + i], table ? 255 - src[i] : src[i]);
        EXPECT_EQ(dst[0], 0xEE);
        for (int i = 6; i < 12; ++i) EXPECT_EQ(dst[i], 0xEE);
    }
    // 0x1234 without a table: four 0x12 bytes.
    const uint8_t word[2] = {0x34, 0x12};
    uint32_t out = 0;
    single_pixel_16_32_lookup(word, &out, nullptr, 0, 0, 0, 0, 1, 1, 2, 4, 0, lookup_span_lists());
    EXPECT_EQ(out, 0x12121212u);

    rq_log_capture cap;
    uint8_t dst[8] = {};
    uint8_t bytes[256] = {};
    // An unsupported lookup type must be refused with -1 and a logged message; type 0 is the one
    // the other calls use. A null source is refused in the same way further down.
    EXPECT_EQ(do_double_pixel_lookup(src, dst, bytes, 2, 0, 0, 0, 0, 4, 1, 4, 4, 0, lookup_span_lists()), -1);
    EXPECT_TRUE(cap.contains("do_double_pixel_lookup: error, 16_8 lookup used for two byte 8-8.  You won't get a "
                             "correct image"));
    EXPECT_EQ(do_double_pixel_lookup(src, dst, bytes, 5, 0, 0, 0, 0, 4, 1, 4, 4, 0, lookup_span_lists()), -1);
    EXPECT_TRUE(cap.contains("do_double_pixel_lookup: unknown lookup type: 5"));
    EXPECT_EQ(do_double_pixel_lookup(nullptr, dst, bytes, 0, 0, 0, 0, 0, 4, 1, 4, 4, 0, lookup_span_lists()), -1);
    EXPECT_TRUE(cap.contains("do_double_pixel_lookup: input or output data pointers are NULL"));
    uint8_t wide[16];
    std::memset(wide, 0xEE, sizeof wide);
    // This loop reports no status, so the refusal is seen only through the log and the untouched
    // filler.
    my_double_pixel_8_16_lookup(src, wide, nullptr, 0, 0, 0, 0, 4, 1, 4, 8, 0, lookup_span_lists());
    EXPECT_TRUE(cap.contains("my_double_pixel_8_16_lookup: don't support NULL lookup tables"));
    for (uint8_t b : wide) EXPECT_EQ(b, 0xEE);
}

TEST(CanvasLookupLoops, ReversedRowsReadTheSpansOfTheRowTheyRead) {
    // Row 0 of the source is hidden by its span entry; reversed, it lands
    // in the last destination row, which must stay untouched in every loop.
    const uint8_t src[2 * 4] = {10, 10, 20, 20, 30, 30, 40, 40};
    // Row 1 shows pixels 0 to 1 through its entry. Row 0 is hidden because index[0] below is null,
    // not through a span.
    region_span spans_rows[] = {{0, 1, 0}, {1, 0, 1}, {k_region_end_mark, 0, 0}};
    region_row_index_class index;
    index.set_array_length(2);
    index[0] = nullptr;
    index[1] = &spans_rows[1];
    lookup_span_lists lists;
    lists.visible = &index;
    // This local array hides the t32 helper function for the rest of the test. Each entry repeats
    // its index in the low three bytes, so 20 gives 0x141414.
    uint32_t t32[256];
    for (int i = 0; i < 256; ++i) t32[i] = static_cast<uint32_t>(i) * 0x010101u;
    uint8_t out24[2 * 6];
    std::memset(out24, 0, sizeof out24);
    // The block is two pixels by two rows, so only the first four source bytes are read. The
    // destination stride is 6 bytes, which puts the last row at out24[6].
    canvas_8_to_24_le_lookup(src, out24, t32, 0, 0, 0, 0, 2, 2, 2, 6, 1, lists);
    EXPECT_EQ(out24[0], 20);  // first destination row: source row 1
    EXPECT_EQ(out24[6], 0);   // last destination row: source row 0, hidden
    uint32_t out32[4] = {};
    my_single_pixel_reversed_row_8_32_lookup(src, out32, t32, 0, 0, 0, 0, 2, 2, 2, 8, 1, lists);
    EXPECT_EQ(out32[0], 20u * 0x010101u);
    EXPECT_EQ(out32[2], 0u);
}

// The two-step 16-to-32 loop against its two reads per pixel, over level
// tables shaped as windows make them (a run of varying levels between two
// flat ends) with runs of each size the loop keeps in registers and beyond,
// at both ends of the value range and across the sign of signed samples;
// grey pixels with and without a constant part and coloured ones; rows of
// odd widths at odd addresses, reversed, under spans. The samples crowd
// round the run's edges and the table's ends.
TEST(CanvasLookupLoops, LevelTablesEqualTheirTwoReads) {
    struct shape {
        const char* what;
        int32_t is_signed;
        int32_t first;  // a sample value, signed for signed samples
        int32_t count;
    };
    // The run is stored with one flat level on each side, so count levels take count + 2 entries.
    // The pairs 126 and 127, 510 and 511, 1022 and 1023 therefore sit just on and just past 128,
    // 512 and 1024 entries.
    const std::vector<shape> shapes = {
        {"flat", 0, 0, 0},           {"one value varies", 0, 4000, 1}, {"100", 0, 900, 100},
        {"126", 0, 1000, 126},       {"127", 0, 1000, 127},            {"256", 0, 1000, 256},
        {"400", 0, 864, 400},        {"510", 0, 30000, 510},           {"511", 0, 30000, 511},
        {"1022", 0, 2000, 1022},     {"1023", 0, 2000, 1023},          {"5000", 0, 1000, 5000},
        {"at the start", 0, 0, 300}, {"at the end", 0, 65536 - 300, 300},
        {"signed across 0", 1, -200, 400}, {"signed at the bottom", 1, -32768, 700},
        {"signed at the top", 1, 32767 - 99, 100},
    };
    std::mt19937 rng(6301);
    std::unique_ptr<level_table> t(new level_table());
    const lookup_span_lists none;
    rq_test::for_each_lookup_form([&](port::lookup_form) {
        for (const shape& sh : shapes) {
            // Flipping the top bit turns value order into table index for signed samples, and
            // back. Sample -200 has u = 32568, or 0x7F38; with 0x8000 flipped that is 0xFF38, the
            // 16-bit pattern of -200. Unsigned samples use 0, so index and order agree.
            const uint32_t order = sh.is_signed ? 0x8000u : 0u;
            // Value order u is the sample's index ^ order.
            const int64_t u_first = sh.first + (sh.is_signed ? 32768 : 0);
            const uint8_t low = 17, high = 230;
            for (uint32_t u = 0; u < 65536; ++u) {
                const int64_t k = static_cast<int64_t>(u) - u_first;
                // Random levels inside the run may happen to equal the flat level next to them, so
                // the run the table finds can be shorter than the shape asks for. The later checks
                // therefore use t->first and t->count.
                t->levels[u ^ order] = k < 0 ? low : k >= sh.count ? high : static_cast<uint8_t>(rng());
            }
            // Grey, grey with a constant fourth byte, grey plus a constant that
            // carries between bytes, and random colours.
            const uint32_t bases[] = {0, 0xFF000000u, 0x80C0E0F0u};
            for (int colours = 0; colours < 4; ++colours) {
                SCOPED_TRACE(std::string(sh.what) + " colours " + std::to_string(colours));
                // With the third base, g = 16 gives 0x80C0E0F0 + 0x101010 = 0x80D0F100: the lowest
                // byte overflows into the next. Such a table must still count as grey, because
                // each colour is the base plus a multiple of 0x010101.
                for (uint32_t g = 0; g < 256; ++g)
                    t->colours[g] = colours < 3 ? bases[colours] + g * 0x010101u : static_cast<uint32_t>(rng());
                // Must follow the writes to both levels and colours, since the ends, the run and
                // the grey mark are derived from them. Changing either array later needs another
                // call, which is why it sits inside the colours loop.
                finish_level_table(*t, sh.is_signed);
                // The flat ends and the run as their definitions give them.
                EXPECT_EQ(t->low, t->levels[order]);
                EXPECT_EQ(t->high, t->levels[65535 ^ order]);
                EXPECT_EQ(t->grey, colours < 3);
                for (uint32_t u = 0; u < 65536; ++u) {
                    // Rebuilds each level from first, count and the two ends. Inside the run this
                    // compares a level with itself, so the check has force outside it, where the
                    // table really must be flat. The stored run is compared only where its slot,
                    // shifted by one for the low end, is below k_level_slice.
                    const int64_t k = static_cast<int64_t>(u) - t->first;
                    const uint8_t want = k < 0 ? t->low : k >= t->count ? t->high : t->levels[u ^ order];
                    ASSERT_EQ(want, t->levels[u ^ order]) << u;
                    if (k >= 0 && k < t->count && k + 1 < k_level_slice) ASSERT_EQ(t->run[k + 1], want) << u;
                }
                EXPECT_EQ(t->run[0], t->low);
                if (t->count + 1 < k_level_slice) EXPECT_EQ(t->run[t->count + 1], t->high);
                // The found run may be trimmed but must never be longer than the one built above;
                // the flat shape has to give 0.
                ASSERT_LE(t->count, std::max(sh.count, 0));
                for (int trial = 0; trial < 12; ++trial) {
                    const int32_t widths[] = {1, 7, 63, 64, 65, 127, 129, 200, 301};
                    const int32_t w = widths[rng() % 9], h = 1 + static_cast<int32_t>(rng() % 3);
                    const int32_t sx = rng() % 3, sy = rng() % 2, dx = rng() % 3, dy = rng() % 2;
                    const int32_t odd = rng() % 2;  // source and destination at odd addresses
                    const int32_t in_line = (sx + w) * 2 + static_cast<int32_t>(rng() % 3);
                    const int32_t out_line = (dx + w) * 4 + static_cast<int32_t>(rng() % 3);
                    const int32_t reverse = rng() % 2;
                    std::vector<uint8_t> source(odd + static_cast<size_t>(sy + h - 1) * in_line + (sx + w) * 2);
                    // Samples are laid down as one unbroken stream from the first address. Where
                    // the stride is odd, alternate rows read the high byte of one sample with the
                    // low byte of the next. Any 16 bits form a valid sample, so that only thins
                    // out the crowding on those rows.
                    for (size_t i = odd; i + 1 < source.size(); i += 2) {
                        const uint32_t pick = rng() % 10;
                        const int64_t edge = pick % 2 ? t->first : t->first + t->count;
                        // Two picks in ten hit an end of the value range, five land within 3 of an
                        // edge of the run and three are free. With first = 1000 and count = 126,
                        // pick 4 gives a value from 1123 to 1129. The offset is made signed before
                        // 3 is taken away, and the clamp below handles runs that touch either end.
                        int64_t u = pick < 2   ? (pick ? 0 : 65535)
                                    : pick < 7 ? edge + static_cast<int64_t>(rng() % 7) - 3
                                               : static_cast<int64_t>(rng() % 65536);
                        u = std::min<int64_t>(std::max<int64_t>(u, 0), 65535);
                        // Back from value order to the table index, which is the bit pattern the
                        // sample has in memory, stored low byte first.
                        const uint32_t index = static_cast<uint32_t>(u) ^ order;
                        source[i] = static_cast<uint8_t>(index);
                        source[i + 1] = static_cast<uint8_t>(index >> 8);
                    }
                    const size_t guard = 8;
                    std::vector<uint8_t> dest(guard + odd + static_cast<size_t>(dy + h) * out_line + guard);
                    for (auto& v : dest) v = static_cast<uint8_t>(rng());
                    std::vector<uint8_t> expected = dest;
                    random_spans spans(rng, w, h);
                    const bool with_spans = trial % 3 == 2;
                    span_fill_class fill(SPAN_FILL_32, 0x5A5B5C5Du, 0, 0);
                    spans.lists.fill = &fill;
                    uint8_t fill_bytes[4];
                    store(fill_bytes, 0x5A5B5C5Du, 4);
                    // The reference does the two reads directly for each sample, a level by sample
                    // and then a colour by level, and uses none of the fields that
                    // finish_level_table derives.
                    paint_expected(source.data() + odd + static_cast<size_t>(sy) * in_line + sx * 2,
                                   expected.data() + guard + odd + static_cast<size_t>(dy) * out_line + dx * 4, 2, 4, w, h,
                                   in_line, out_line, reverse, with_spans ? &spans : nullptr, fill_bytes,
                                   [&](const uint8_t* in, uint8_t* out) { store(out, t->colours[t->levels[le16(in)]], 4); });
                    single_pixel_16_level_32_lookup(source.data() + odd, dest.data() + guard + odd, t.get(), sx, sy, dx, dy,
                                                    w, h, in_line, out_line, reverse, with_spans ? spans.lists : none);
                    ASSERT_EQ(dest, expected) << "w " << w << " h " << h << " sx " << sx << " sy " << sy << " dx " << dx
                                              << " odd " << odd << " reverse " << reverse << " spans " << with_spans;
                }
            }
        }
    });
    rq_log_capture cap;
    uint32_t out = 0xEEEEEEEEu;
    const uint8_t word[2] = {1, 2};
    // The function returns nothing, so the message and the unchanged pixel are the evidence that a
    // null table was refused.
    single_pixel_16_level_32_lookup(word, &out, nullptr, 0, 0, 0, 0, 1, 1, 2, 4, 0, none);
    EXPECT_TRUE(cap.contains("single_pixel_16_level_32_lookup: don't support NULL lookup tables"));
    EXPECT_EQ(out, 0xEEEEEEEEu);
}

// Tables as the window builder makes them, each looked up over every 16-bit
// sample in every form against its two reads. A linear window's table is
// taken by its line (through a palette's range for a palette screen's
// table), which must give the same bytes: narrow, wide and
// degenerate windows, rescaled, negative, signed, inverted ones, and a sweep
// of widths and centres where the window's steps fall on or next to whole
// samples. A curved chain (a gamma screen) keeps the table.
TEST(CanvasLookupLoops, WindowTablesLookUpAsTheirTwoReads) {
    struct window {
        const char* what;
        int32_t bits, is_signed;
        float slope, intercept;
        int32_t width, centre;
        int32_t invert;  // 1 on input, 2 on output, 3 monochrome1
        int32_t response;
        char by;  // 'l' the line, 't' the table, '?' either (the line's 23 bits fall short over so many values)
    };
    std::vector<window> windows = {
        {"ct soft tissue", 12, 0, 1.0f, -1024.0f, 400, 40, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"ct lung", 12, 0, 1.0f, -1024.0f, 1500, -600, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"ct bone", 12, 0, 1.0f, -1024.0f, 2000, 300, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"width 1", 12, 0, 1.0f, 0.0f, 1, 2000, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"width 2", 12, 0, 1.0f, 0.0f, 2, 2000, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"width 3", 12, 0, 1.0f, 0.0f, 3, 17, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"width 255", 12, 0, 1.0f, 0.0f, 255, 1000, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"width 256", 12, 0, 1.0f, 0.0f, 256, 1000, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"width 257", 12, 0, 1.0f, 0.0f, 257, 1000, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"width 511", 12, 0, 1.0f, 0.0f, 511, 1000, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"wider than the values", 12, 0, 1.0f, 0.0f, 20000, 2048, 0, DISPLAY_RESPONSE_BARTEN, '?'},
        {"below every value", 12, 0, 1.0f, 0.0f, 100, -500, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"above every value", 12, 0, 1.0f, 0.0f, 100, 9000, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"at the bottom", 12, 0, 1.0f, 0.0f, 300, 10, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"at the top", 12, 0, 1.0f, 0.0f, 300, 4090, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"rescaled 2.5", 12, 0, 2.5f, -3000.0f, 700, 100, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"rescaled 0.37", 16, 0, 0.37f, 12.5f, 900, 5000, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"negative slope", 12, 0, -1.0f, 1000.0f, 600, -200, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"16 bits wide", 16, 0, 1.0f, 0.0f, 60000, 32768, 0, DISPLAY_RESPONSE_BARTEN, '?'},
        {"16 bits narrow", 16, 0, 1.0f, 0.0f, 40, 65500, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"signed across 0", 16, 1, 1.0f, 0.0f, 800, 0, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"signed at the bottom", 16, 1, 1.0f, 0.0f, 500, -32700, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"signed 12 bits", 12, 1, 1.0f, 0.0f, 350, -100, 0, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"inverted on input", 12, 0, 1.0f, -1024.0f, 400, 40, 1, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"inverted on output", 12, 0, 1.0f, -1024.0f, 1500, -600, 2, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"monochrome1", 16, 1, 1.0f, 0.0f, 999, 33, 3, DISPLAY_RESPONSE_BARTEN, 'l'},
        {"gamma screen", 12, 0, 1.0f, -1024.0f, 1500, -600, 0, DISPLAY_RESPONSE_GAMMA, 't'},
    };
    // Steps on and beside whole samples: widths about multiples of 255.
    for (int32_t width : {254, 255, 256, 510, 511, 765, 1020, 4080, 4081})
        for (int32_t centre : {0, 127, 2047})
            windows.push_back({"sweep", 12, 0, 1.0f, 0.0f, width, centre, 0, DISPLAY_RESPONSE_BARTEN, 'l'});
    std::mt19937 rng(8123);
    // Maps 0 to 255 onto 11 to 245. The cast truncates, so the extra 0.01 keeps a product that
    // falls just under a whole number from losing one: 255 gives about 234 + 11.01, stored as 245.
    uint8_t palette_range[256];
    for (int i = 0; i < 256; ++i) palette_range[i] = static_cast<uint8_t>(0.9176470588235294 * i + 11.01);
    // Two tables for the same window: t is finished from a full set of levels, from_runs from the
    // builder's runs. Whatever they derive must agree, and both must paint the same pixels.
    std::unique_ptr<level_table> t(new level_table()), from_runs(new level_table());
    // Every sample once, a row of 256 per row, at an odd destination.
    std::vector<uint8_t> source(2 * 65536);
    for (uint32_t v = 0; v < 65536; ++v) {
        source[2 * v] = static_cast<uint8_t>(v);
        source[2 * v + 1] = static_cast<uint8_t>(v >> 8);
    }
    // Pixels are written from offset 1, which leaves one byte in front and seven behind as guards.
    std::vector<uint8_t> dest(4 * 65536 + 8), expected(dest.size());
    for (const window& win : windows) {
        SCOPED_TRACE(std::string(win.what) + " width " + std::to_string(win.width) + " centre " +
                     std::to_string(win.centre));
        presentation_lut_class record(win.bits);
        record.is_signed = win.is_signed;
        record.rescale_slope = win.slope;
        record.rescale_intercept = win.intercept;
        record.window_width = win.width;
        record.window_center = win.centre;
        record.invert_on_input = win.invert == 1;
        record.invert_on_output = win.invert == 2;
        record.is_monochrome1 = win.invert == 3;
        record.set_presentation_lut(new dicom_presentation_lut_class(255.0, 255.0));
        record.set_display_response(0, new display_response_lut_class(win.response, 8, 2.1, 1.5, 150.0, 0.0, 2.3));
        // Grey and random colours of the window's steps, and random colours of
        // the steps through a palette's range.
        for (int colours = 0; colours < 3; ++colours) {
            const uint8_t* stage = colours == 2 ? palette_range : nullptr;
            // The levels are written straight into the table, through the palette's range when
            // stage is set. This has to succeed before finish_level_table derives anything from
            // them.
            ASSERT_EQ(find_table_for_nema_data(record, 0, stage, t->levels, 16, 0, nullptr, nullptr, LOOKUP_IS_8_BIT, 0),
                      0);
            for (uint32_t g = 0; g < 256; ++g)
                t->colours[g] = colours == 0 ? 0xFF000000u + g * 0x010101u : static_cast<uint32_t>(rng());
            finish_level_table(*t, win.is_signed, stage);
            // The '?' windows skip only this check on which path is chosen; their pixels are still
            // compared below.
            if (win.by != '?') EXPECT_EQ(t->linear, win.by == 'l');
            // The same window from the builder's runs: the same reads, the
            // table filled only for a window without a line, and whole when
            // a reader asks for it.
            const bool runs = !stage;
            if (runs) {
                ASSERT_EQ(find_level_runs_for_screen(record, 0, nullptr, 0, from_runs->runs), 0);
                // The runs carry levels only, so the colours are copied before finishing, because
                // the grey fields compared below depend on them. The levels are preset to a fixed
                // pattern so that leftovers from the previous window cannot pass for freshly
                // filled ones.
                std::memcpy(from_runs->colours, t->colours, sizeof t->colours);
                std::memset(from_runs->levels, 0xA5, sizeof from_runs->levels);
                finish_level_table_from_runs(*from_runs, win.is_signed);
                // The table may stay unfilled only when both linear and line_grey hold; the gamma
                // window, which has no line, must be filled at once.
                EXPECT_EQ(from_runs->filled, !t->linear || !t->line_grey);
                EXPECT_EQ(std::make_tuple(from_runs->order, from_runs->first, from_runs->count, from_runs->low,
                                          from_runs->high, from_runs->grey, from_runs->linear, from_runs->line_grey,
                                          from_runs->slope, from_runs->offset),
                          std::make_tuple(t->order, t->first, t->count, t->low, t->high, t->grey, t->linear,
                                          t->line_grey, t->slope, t->offset));
                EXPECT_EQ(std::memcmp(from_runs->run, t->run, sizeof t->run), 0);
                EXPECT_EQ(std::memcmp(from_runs->words, t->words, sizeof t->words), 0);
            }
            // Whole rows, then rows from the fourth sample, which end in a tail.
            for (int32_t sx : {0, 3}) {
                const int32_t w = 256 - sx;
                // A pattern that differs from byte to byte, repeated identically in dest, marks
                // what must stay untouched: the guards and, for sx = 3, the last 12 bytes of each
                // 1024-byte row.
                for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint8_t>(i * 7);
                for (uint32_t y = 0; y < 256; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        store(expected.data() + 1 + 1024 * y + 4 * x, t->colours[t->levels[256 * y + sx + x]], 4);
                rq_test::for_each_lookup_form([&](port::lookup_form) {
                    // Refilled for each form and again before the second table, so pixels left by
                    // an earlier lookup cannot hide ones that this lookup failed to write.
                    for (size_t i = 0; i < dest.size(); ++i) dest[i] = static_cast<uint8_t>(i * 7);
                    single_pixel_16_level_32_lookup(source.data(), dest.data() + 1, t.get(), sx, 0, 0, 0, w, 256, 512,
                                                    1024, 0, lookup_span_lists());
                    ASSERT_EQ(dest, expected) << "colours " << colours << " sx " << sx;
                    // Leaves only the callback for this form; the remaining forms still run.
                    if (!runs) return;
                    for (size_t i = 0; i < dest.size(); ++i) dest[i] = static_cast<uint8_t>(i * 7);
                    single_pixel_16_level_32_lookup(source.data(), dest.data() + 1, from_runs.get(), sx, 0, 0, 0, w,
                                                    256, 512, 1024, 0, lookup_span_lists());
                    ASSERT_EQ(dest, expected) << "from runs, colours " << colours << " sx " << sx;
                });
            }
            // Asked for last, so the lookups above ran on the table as
            // finish_level_table_from_runs left it, unfilled where a line serves.
            if (runs) ASSERT_EQ(std::memcmp(level_table_levels(*from_runs), t->levels, sizeof t->levels), 0);
        }
    }
}

}  // namespace
