/*
 * Decodes run-length coded image frames, either from memory to memory or from a source object to a
 * destination object. Both entry points first let rle_header check the segment table, then unpack
 * each segment through decode_segment, which fills its whole output and pads short data with
 * zeros. After that the decoded byte planes are put into the sample order asked for: high and low
 * bytes joined to words, planes interleaved by pixel, or 4:2:2 data grouped by pixel pairs.
 * Working memory comes from a per-thread pool, so its contents are stale unless zeroing is
 * requested.
 */
#include "imaging/codecs/rle_decoder.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/norva_buffer.h"
#include "base/norva_log.h"

namespace {

// Assembles the value byte by byte, so it works at unaligned addresses and on hosts of either byte
// order. The casts come before the shifts to keep a high last byte out of the sign bit of an int.
uint32_t read_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// A null a counts as empty text, while b must not be null. The memory-to-memory path ignores case
// through this one; rle_decompress compares exactly through same_text, so "rgb" is RGB to the
// first and not to the second.
bool same_text_any_case(const char* a, const char* b) { return strcasecmp(a ? a : "", b) == 0; }
bool same_text(const char* a, const char* b) { return std::strcmp(a ? a : "", b) == 0; }

// Blocks of a frame's size, kept per thread for the next frame: the frames of
// one object need the same blocks again, and fresh ones cost a page fault
// per page each time.
class scratch_pool {
public:
    // Runs when the thread ends. Blocks are released with free, so whatever is given to the pool
    // must come from malloc or calloc.
    ~scratch_pool() {
        for (const held_block& b : blocks_) std::free(b.data);
    }
    // Hands out the first block that fits and drops it from the list, so the caller owns it until
    // give. capacity is set on success and left alone when null is returned. For size 100,
    // capacities from 100 to 201 are accepted; 202 is passed over, since 202 / 2 is more than 100.
    uint8_t* take(size_t size, size_t& capacity) {
        for (size_t i = 0; i < blocks_.size(); ++i) {
            // A block much larger than asked is left for a larger frame.
            if (blocks_[i].capacity < size || blocks_[i].capacity / 2 > size) continue;
            uint8_t* p = blocks_[i].data;
            capacity = blocks_[i].capacity;
            // held_ counts idle blocks, not those handed out, so it must fall here by exactly what
            // give added.
            held_ -= capacity;
            blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
            return p;
        }
        return nullptr;
    }
    // Takes ownership either way: the block is kept for reuse, or freed at once when the pool
    // already holds 8 blocks or would pass 32 MiB.
    void give(uint8_t* p, size_t capacity) {
        if (blocks_.size() >= k_blocks || held_ + capacity > k_bytes) {
            std::free(p);
            return;
        }
        blocks_.push_back({p, capacity});
        held_ += capacity;
    }

private:
    struct held_block {
        uint8_t* data;
        size_t capacity;
    };
    static const size_t k_blocks = 8;
    static const size_t k_bytes = 32u << 20;
    std::vector<held_block> blocks_;
    size_t held_ = 0;
};

scratch_pool& pool() {
    // One pool per thread needs no lock. A block goes back to the pool of the thread that destroys
    // its scratch_ptr.
    static thread_local scratch_pool p;
    return p;
}

struct scratch_return {
    // The true size of the block, which may be larger than the size asked for. Recording the
    // smaller figure would make the pool undercount what it holds and miss later matches.
    size_t capacity = 0;
    void operator()(uint8_t* p) const {
        if (p) pool().give(p, capacity);
    }
};
typedef std::unique_ptr<uint8_t[], scratch_return> scratch_ptr;

// A block of size bytes (zeroed when asked); null when the size is not
// positive or passes what one frame may hold.
scratch_ptr scratch_block(int64_t size, bool zero = false) {
    // The null for size 0 looks the same as a failed allocation, so callers with possibly empty
    // images test the size as well as the pointer.
    if (size <= 0 || size > std::numeric_limits<int32_t>::max()) return scratch_ptr(nullptr, scratch_return());
    const size_t n = static_cast<size_t>(size);
    size_t capacity = 0;
    uint8_t* p = pool().take(n, capacity);
    if (p) {
        // A reused block still holds old data. Clearing the n bytes asked for is enough, as the
        // caller knows of no more.
        if (zero) std::memset(p, 0, n);
        return scratch_ptr(p, scratch_return{capacity});
    }
    p = static_cast<uint8_t*>(zero ? std::calloc(n, 1) : std::malloc(n));
    return scratch_ptr(p, scratch_return{n});
}

}  // namespace

// ---------------------------------------------------------------- header

rle_header::rle_header(const uint8_t* frame, uint16_t /*bits_allocated*/, uint16_t samples_per_pixel,
                       int32_t frame_length)
    : offsets_(static_cast<int32_t*>(std::calloc(1, sizeof(int32_t)))),
      capacity_(offsets_ ? 1 : 0),
      count_(0),
      frame_(frame),
      frame_length_(frame_length),
      samples_per_pixel_(samples_per_pixel) {}

rle_header::~rle_header() { std::free(offsets_); }

int32_t rle_header::read() {
    static const char name[] = "rle_header::read";
    // The table takes 64 bytes: a count and 15 offsets of 4 bytes each. Checking this first keeps
    // all the reads below inside the frame.
    if (!frame_ || frame_length_ < 64) {
        norva_log_info() << name << ": source buffer not big enough to hold RLE header" << norva_log_eol;
        return -1;
    }
    // A count with its top bit set turns negative in the cast and is refused by the range check
    // below.
    const int32_t count = static_cast<int32_t>(read_le32(frame_));
    norva_log_debug() << name << ": number of segments = " << count << ", samples per pixel = " << samples_per_pixel_
                      << norva_log_eol;
    if (count < 1 || count > 15) {
        norva_log_info() << name << ": only allow up to 15 RLE segments, not " << count << norva_log_eol;
        return -1;
    }
    // One entry more than the count is needed, for the end mark written after the loop.
    if (capacity_ < count + 1) {
        int32_t* grown = static_cast<int32_t*>(std::realloc(offsets_, sizeof(int32_t) * static_cast<size_t>(count + 1)));
        // A failed realloc leaves the old array valid and still owned by offsets_, so the
        // destructor frees it.
        if (!grown) return -1;
        offsets_ = grown;
        capacity_ = count + 1;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t offset = read_le32(frame_ + 4 * (i + 1));
        // The comparison is unsigned, so an offset of 0x80000000 or more is refused rather than
        // becoming a negative index. Each offset must lie inside the frame; their order is not
        // checked here.
        if (offset >= static_cast<uint32_t>(frame_length_)) {
            norva_log_info() << name << ": offset walks past data buffer" << norva_log_eol;
            return -1;
        }
        offsets_[i] = static_cast<int32_t>(offset);
    }
    // The end of the frame closes the last segment, which has no following offset to mark its end.
    offsets_[count] = frame_length_;
    // Set after all offsets have passed, so a failed read leaves the earlier count in place.
    count_ = count;
    return 0;
}

// ---------------------------------------------------------------- segments

namespace {

// The block moves of a segment's middle: away from both ends each run is
// moved as a whole block of the largest run's size, with no call and no
// length to work out per run, which counts where noise makes runs a few
// bytes long. What a block writes past its run is written again by the runs
// after it, or zeroed at the end. Plain output only; i and produced move on.
void plain_blocks(const uint8_t* segment, int32_t segment_length, uint8_t* output, int64_t samples, int32_t& i,
                  int64_t& produced) {
    // Both limits allow for the largest run: 128 bytes of output, and a control byte plus 128
    // literal bytes of input. Nearer to either end the blocks could overrun, so decode_segment
    // finishes with exact lengths.
    while (produced <= samples - 128 && i + 130 <= segment_length) {
        // The signed control byte chooses the run: 0 to 127 copies the next n + 1 bytes, -1 to
        // -127 repeats the next byte 1 - n times, and -128 does nothing. So 02 AA BB CC gives AA
        // BB CC, and FE 07 gives 07 07 07.
        const int32_t n = static_cast<int8_t>(segment[i++]);
        if (n >= 0) {
            std::memcpy(output + produced, segment + i, 128);
            // Positions move by the true run length, not by the 128 bytes copied, so the next run
            // overwrites the surplus.
            i += n + 1;
            produced += n + 1;
        } else if (n != -128) {
            std::memset(output + produced, segment[i++], 128);
            produced += 1 - n;
        }
    }
}

#if defined(__x86_64__)
// The same into every other byte: each run writes 128 samples into the even
// bytes of 256 and leaves the odd ones alone.
__attribute__((target("avx512f,avx512bw"))) void strided_blocks(const uint8_t* segment, int32_t segment_length,
                                                                 uint8_t* output, int64_t samples, int32_t& i,
                                                                 int64_t& produced) {
    // One bit per output byte, with bits 0, 2, 4 and so on set. The last of the 256 bytes is odd
    // and masked out, which matters when output starts at the second byte of a word buffer: for
    // the final block that byte lies one past the end.
    const __mmask64 even = 0x5555555555555555ull;
    while (produced <= samples - 128 && i + 130 <= segment_length) {
        const int32_t n = static_cast<int8_t>(segment[i++]);
        uint8_t* at = output + 2 * produced;
        if (n >= 0) {
            for (int q = 0; q < 4; ++q) {
                const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(segment + i + 32 * q));
                // Widening puts each of 32 source bytes into the low half of a 16-bit lane, which
                // is the even byte. The zero in the upper half is masked out, so the other
                // segment's bytes survive. Four rounds cover 128 samples.
                _mm512_mask_storeu_epi8(at + 64 * q, even, _mm512_cvtepu8_epi16(bytes));
            }
            i += n + 1;
            produced += n + 1;
        } else if (n != -128) {
            const __m512i value = _mm512_set1_epi8(static_cast<char>(segment[i++]));
            for (int q = 0; q < 4; ++q) _mm512_mask_storeu_epi8(at + 64 * q, even, value);
            produced += 1 - n;
        }
    }
}

bool has_strided_blocks() {
    // Tested once and remembered. strided_blocks must not be called unless this is true, since a
    // processor without these instructions would fault on them.
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}
#endif

// Sample k of the segment at output + stride * k: the middle in blocks,
// the ends run by run. Samples produced.
template <int stride>
int32_t decode_segment(const uint8_t* segment, int32_t segment_length, uint8_t* output, int32_t samples) {
    // Wider than samples because a run is added at its full length even when the output takes just
    // a part of it.
    int64_t produced = 0;
    int32_t i = 0;
    if constexpr (stride == 1) {
        plain_blocks(segment, segment_length, output, samples, i, produced);
    } else {
#if defined(__x86_64__)
        // Without the instructions nothing has moved yet, and the loop below decodes the whole
        // segment run by run.
        if (has_strided_blocks()) strided_blocks(segment, segment_length, output, samples, i, produced);
#endif
    }
    // Kept apart from produced, which counts a run at its nominal length even if its data is cut
    // short.
    int64_t filled = produced;  // samples written so far: a prefix, as runs follow each other
    auto put = [&](int64_t at, int64_t count, const uint8_t* bytes, uint8_t value) {
        if constexpr (stride == 1) {
            if (bytes)
                std::memcpy(output + at, bytes, static_cast<size_t>(count));
            else
                std::memset(output + at, value, static_cast<size_t>(count));
        } else {
            for (int64_t k = 0; k < count; ++k) output[stride * (at + k)] = bytes ? bytes[k] : value;
        }
        filled = at + count;
    };
    while (i < segment_length && produced < samples) {
        const int32_t n = static_cast<int8_t>(segment[i++]);
        // A control byte at the very end has no data behind it, so it is ignored.
        if (i >= segment_length) break;
        if (n >= 0) {
            // A literal run cut short by the end of its segment copies what is there.
            const int32_t run = n + 1;
            // The count is the least of the run, the bytes left in the segment and the room left
            // in the output. With samples 10, the segment 04 11 22 asks for 5 bytes but has 2, so
            // 2 are copied.
            put(produced, std::min<int64_t>(std::min(run, segment_length - i), samples - produced), segment + i, 0);
            produced += run;
            // After a run that was cut short this passes segment_length, which ends the loop.
            i += run;
        } else if (n != -128) {
            const int32_t run = 1 - n;
            put(produced, std::min<int64_t>(run, samples - produced), nullptr, segment[i++]);
            produced += run;
        }
    }
    // The output may be a reused block: a short segment must not leave
    // another frame's bytes behind it.
    if (filled < samples) put(filled, samples - filled, nullptr, 0);
    return static_cast<int32_t>(std::min<int64_t>(produced, samples));
}

// Both byte segments of 16-bit grey samples straight into their words.
void decode_words(const rle_header& header, uint8_t* words, int64_t samples, int32_t byte_order) {
    // Segment 0 carries the high bytes. With 12 in segment 0 and 34 in segment 1, byte_order 1
    // stores 12 34 and other values store 34 12.
    const int32_t high = byte_order == 1 ? 0 : 1;
    decode_segment<2>(header.segment(0), header.segment_length(0), words + high, static_cast<int32_t>(samples));
    decode_segment<2>(header.segment(1), header.segment_length(1), words + 1 - high, static_cast<int32_t>(samples));
}

}  // namespace

// Output must have room for plane_length bytes, and all of them are written however short the
// segment is.
int32_t rle_decode_segment(const uint8_t* segment, int32_t segment_length, uint8_t* output, int32_t plane_length) {
    return decode_segment<1>(segment, segment_length, output, plane_length);
}

// Writes output[0], output[2] and so on up to output[2 * (samples - 1)], leaving the bytes between
// alone, so two calls one byte apart can fill the same words.
int32_t rle_decode_segment_strided(const uint8_t* segment, int32_t segment_length, uint8_t* output,
                                   int32_t samples) {
    return decode_segment<2>(segment, segment_length, output, samples);
}

// Decodes into a scratch block and writes exactly plane_length bytes, zeros included if the
// segment is short. An empty plane succeeds without a write.
int32_t rle_decode_segment_to_destination(const uint8_t* segment, int32_t segment_length,
                                          compress_io_destination_class* destination, int32_t plane_length) {
    static const char name[] = "rle_decode_segment_to_destination";
    if (plane_length <= 0) return 0;
    scratch_ptr plane = scratch_block(plane_length);
    if (!plane.get()) {
        norva_log_error() << name << ": failed to create rle header buffer"
                          << norva_log_eol;
        return -1;
    }
    rle_decode_segment(segment, segment_length, plane.get(), plane_length);
    return destination->write_data(plane.get(), plane_length);
}

// ---------------------------------------------------------------- memory to memory

int32_t rle_decompress_with_planar_conversion(const uint8_t* frame, int32_t frame_length, uint8_t* destination,
                                              int32_t destination_size, uint16_t bits_allocated,
                                              uint16_t samples_per_pixel, const char* photometric, uint16_t rows,
                                              uint16_t columns, uint16_t planar_configuration, uint16_t byte_order) {
    static const char name[] = "rle_decompress_with_planar_conversion";
    if (!frame) {
        norva_log_error() << name << ": RLE source buffer manager is NULL" << norva_log_eol;
        return -1;
    }
    if (!destination) {
        norva_log_error() << name << ": RLE destination buffer manager is NULL" << norva_log_eol;
        return -1;
    }
    // Refused before the header is read. 16-bit data of three samples under another photometric
    // name can still reach the six-segment branch below.
    if (same_text_any_case(photometric, "RGB") && bits_allocated == 16) {
        norva_log_error() << name << " We don't currently support 16-bit RGB data" << norva_log_eol;
        return -1;
    }
    const bool ybr422 =
        same_text_any_case(photometric, "YBR_FULL_422") || same_text_any_case(photometric, "YBR_PARTIAL_422");
    if (ybr422) {
        if (bits_allocated != 8) {
            norva_log_error() << name << ": can't support YBR_422 data unless it is 8 bits_allocated, not "
                              << bits_allocated << norva_log_eol;
            return -1;
        }
        norva_log_info() << name << ": The image with" << photometric
                         << " shouldn't be compressed in RLE.  We try to decompress it." << norva_log_eol;
    }
    if (samples_per_pixel != 1 && samples_per_pixel != 3 && samples_per_pixel != 4) {
        norva_log_error() << name << ": don't support samples_per_pixel = " << samples_per_pixel << norva_log_eol;
        return -1;
    }
    rle_header header(frame, bits_allocated, samples_per_pixel, frame_length);
    if (header.read() != 0) {
        norva_log_error() << name << ": fail to read RLE header " << norva_log_eol;
        return -1;
    }
    // Widened first, since 65535 x 65535 does not fit in 32 bits.
    const int64_t plane_length = static_cast<int64_t>(rows) * columns;
    const int32_t bytes_per_pixel = (bits_allocated / 8) * samples_per_pixel;
    const int64_t needed = bytes_per_pixel * plane_length;
    // 4:2:2 data needs two bytes per pixel whatever samples_per_pixel says: 8 pixels hold 8 Y and
    // 4 each of Cb and Cr, so 16 bytes and not 24.
    const int64_t required = ybr422 ? 2 * plane_length : needed;
    auto too_small = [&]() {
        norva_log_error() << name << ": destination buffer not big enough for data: " << columns << "x" << rows
                          << ", samples = " << samples_per_pixel << ", bits_allocated = " << bits_allocated
                          << ", destination buffer size = " << destination_size << ", needed size = " << needed
                          << norva_log_eol;
        return -1;
    };
    if (destination_size < required) return too_small();

    const int32_t count = header.segment_count();
    bool doubled = false;
    // The normal case, one segment for each byte of a pixel, needs no further check.
    if (count == bytes_per_pixel) {
    } else if (bits_allocated == 16 && count == bytes_per_pixel / 2) {
        // One segment per 16-bit sample, with both bytes of each sample inside it, so its decoded
        // length is twice the pixel count.
        doubled = true;
    } else if (ybr422) {
        if (count != 3 && count != 4) {
            norva_log_error() << name << "incorrect number of segments for YBR_422: " << count << norva_log_eol;
            return -1;
        }
    } else {
        norva_log_error() << name << ": wrong number of segments for RLE data" << norva_log_eol;
        return -1;
    }
    if (bytes_per_pixel > 8) {
        norva_log_error() << name << ": only support up to " << 8 << " RLE segments, not " << bytes_per_pixel
                          << norva_log_eol;
        return -1;
    }

    // Sixteen entries are enough because the header accepts at most 15 segments.
    int64_t start[16];
    int64_t length[16];
    const int64_t half = plane_length / 2;
    // Lays the segments end to end in destination. For 8 pixels of 4:2:2, three segments start at
    // 0, 8 and 12 with lengths 8, 4 and 4; four segments start at 0, 4, 8 and 12 with length 4.
    for (int32_t i = 0; i < count; ++i) {
        if (ybr422 && count == 3) {
            start[i] = i == 0 ? 0 : plane_length + (i - 1) * half;
            length[i] = i == 0 ? plane_length : half;
        } else if (ybr422 && count == 4) {
            start[i] = i * half;
            length[i] = half;
        } else {
            length[i] = doubled ? 2 * plane_length : plane_length;
            start[i] = i * length[i];
        }
    }
    // Starts rise with i, so the end of the last segment bounds them all. It also keeps each
    // length within int32_t for the casts below.
    if (count > 0 && start[count - 1] + length[count - 1] > destination_size) return too_small();
    // One 16-bit sample per pixel is decoded directly into finished words, with no planes to
    // rearrange afterwards.
    if (bits_allocated == 16 && count == 2 && !doubled) {
        decode_words(header, destination, plane_length, byte_order);
        return 0;
    }
    for (int32_t i = 0; i < count; ++i)
        rle_decode_segment(header.segment(i), header.segment_length(i), destination + start[i],
                           static_cast<int32_t>(length[i]));
    norva_log_debug() << name << ": Finish RLE decoding, now start format data stream " << norva_log_eol;

    auto no_buffer = [&]() {
        norva_log_error() << name << ": failed to create rle header buffer" << norva_log_eol;
        return -1;
    };

    if (bits_allocated == 16) {
        if (count == 1) {
            norva_log_info() << name << ": this image with 16 bits allocated has segments of " << 1
                             << ".  This is wrong, but we try to support it." << norva_log_eol;
            // The decoded bytes are kept as they come for other byte orders and swapped in pairs
            // for 1.
            if (byte_order == 1) swap_byte_pairs(destination, static_cast<int32_t>(2 * plane_length));
        } else if (count == 6 && samples_per_pixel == 3 && !doubled) {
            // destination still holds the planes being read, so the new order is built aside and
            // copied back.
            scratch_ptr work = scratch_block(6 * plane_length);
            if (!work.get()) return no_buffer();
            for (int32_t s = 0; s < 3; ++s) {
                // Segments come in pairs, high bytes before low: 0 and 1 for the first sample, 2
                // and 3 for the second, 4 and 5 for the third.
                const uint8_t* high = destination + start[2 * s];
                const uint8_t* low = destination + start[2 * s + 1];
                for (int64_t k = 0; k < plane_length; ++k) {
                    // Byte position of the sample. For s 1, k 2 and 10 pixels it is 24 when planes
                    // are kept apart and 14 when pixels are interleaved.
                    const int64_t at = planar_configuration ? 2 * (s * plane_length + k) : 6 * k + 2 * s;
                    work.get()[at] = byte_order == 1 ? high[k] : low[k];
                    work.get()[at + 1] = byte_order == 1 ? low[k] : high[k];
                }
            }
            std::memcpy(destination, work.get(), static_cast<size_t>(6 * plane_length));
        } else {
            // The segments have already been decoded by now, so destination has changed even
            // though the call fails.
            norva_log_error() << name << ": this image with 16 bits allocated has segments of " << count
                              << " isn't supported" << norva_log_eol;
            return -1;
        }
    } else if (bits_allocated == 8) {
        // A single plane is already in its final order. The same holds for 8-bit planes that are
        // to stay separate, which match none of the branches below.
        if (samples_per_pixel == 1) {
        } else if (planar_configuration == 0) {
            const int32_t planes = std::min<int32_t>(samples_per_pixel, count);
            int64_t total = 0;
            for (int32_t i = 0; i < planes; ++i) total += length[i];
            // Four half planes of 4:2:2 fill four bytes for each pair.
            if (ybr422 && samples_per_pixel == 3) total = std::max(total, 4 * length[1]);
            scratch_ptr work = scratch_block(total);
            // An empty image also yields a null block, and that is not an error here; the loops
            // then run zero times.
            if (total > 0 && !work.get()) return no_buffer();
            int64_t out = 0;
            if (ybr422 && samples_per_pixel == 3) {
                // Y of both pixels of a pair, then the pair's Cb and Cr.
                for (int64_t k = 0; k < length[1]; ++k) {
                    work.get()[out++] = destination[2 * k];
                    work.get()[out++] = destination[2 * k + 1];
                    work.get()[out++] = destination[start[1] + k];
                    work.get()[out++] = destination[start[2] + k];
                }
            } else {
                int64_t pixels = length[0];
                // The shortest plane sets the number of pixels, so no read runs into the plane
                // behind it.
                for (int32_t i = 1; i < planes; ++i) pixels = std::min(pixels, length[i]);
                for (int64_t k = 0; k < pixels; ++k)
                    for (int32_t i = 0; i < planes; ++i) work.get()[out++] = destination[start[i] + k];
            }
            if (out > 0) std::memcpy(destination, work.get(), static_cast<size_t>(out));
        } else if (samples_per_pixel == 4 && ybr422) {
            // Segments 0 and 1 are woven together at the front of destination: A0 A1 and B0 B1
            // become A0 B0 A1 B1. Bytes beyond 2 * pairs stay as decoded.
            const int64_t pairs = std::min(length[0], length[1]);
            scratch_ptr work = scratch_block(2 * pairs);
            if (pairs > 0 && !work.get()) return no_buffer();
            for (int64_t k = 0; k < pairs; ++k) {
                work.get()[2 * k] = destination[start[0] + k];
                work.get()[2 * k + 1] = destination[start[1] + k];
            }
            if (pairs > 0) std::memcpy(destination, work.get(), static_cast<size_t>(2 * pairs));
        }
    } else {
        norva_log_error() << name << ": only support 8 and 16 bits allocated, not " << bits_allocated
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- source to destination

int32_t rle_decompress(const norva_ref_ptr<compress_io_source_class>& source_in,
                       const norva_ref_ptr<compress_io_destination_class>& destination_in, const char* algorithm,
                       uint16_t samples_per_pixel, const char* photometric, uint16_t rows, uint16_t columns,
                       const char* pixel_aspect_ratio, uint16_t bits_allocated, uint16_t bits_stored,
                       uint16_t high_bit, uint16_t pixel_representation, uint16_t planar_configuration,
                       int32_t byte_order) {
    static const char name[] = "rle_decompress";
    norva_ref_ptr<compress_io_source_class> source = source_in;
    norva_ref_ptr<compress_io_destination_class> destination = destination_in;
    if (!same_text(algorithm, "RLE")) {
        norva_log_error() << name << ": cannot support " << (algorithm ? algorithm : "") << " algorithm"
                          << norva_log_eol;
        return -1;
    }
    if (!source) {
        norva_log_error() << name << ": RLE source buffer manager is NULL" << norva_log_eol;
        return -1;
    }
    if (!destination) {
        norva_log_error() << name << ": RLE destination buffer manager is NULL" << norva_log_eol;
        return -1;
    }
    // Rounds up, so 12 bits allocated count as 2 bytes per sample.
    const int32_t bytes_per_sample = (bits_allocated + 7) / 8;

    const int32_t size = source->get_source_size();
    if (size <= 0) return -1;
    // Set before the first byte is taken, because the header and the runs are parsed as plain
    // bytes in file order.
    source->set_swap_bytes(0);
    destination->set_sign_conversion(0);
    // A frame in memory is decoded where it lies.
    scratch_ptr frame(nullptr, scratch_return());
    const uint8_t* bytes = source->take_in_place(size);
    if (!bytes) {
        frame = scratch_block(size);
        if (!frame.get()) {
            norva_log_error() << name << ": failed to create rle header buffer" << norva_log_eol;
            return -1;
        }
        // A short read fails the call, since the header checks offsets against the full size.
        if (source->read_compress_io_data(frame.get(), size) != size) return -1;
        bytes = frame.get();
    }

    rle_header header(bytes, bits_allocated, samples_per_pixel, size);
    if (header.read() != 0) {
        norva_log_error() << name << ": fail to read RLE header " << norva_log_eol;
        return -1;
    }
    const int32_t count = header.segment_count();
    // An unexpected count is logged and decoding goes on; the branches below decide what is done
    // with it.
    if (count != bytes_per_sample * samples_per_pixel || count >= 16)
        norva_log_info() << name << ": number of segments = " << count << ", samples per pixel = "
                         << samples_per_pixel << norva_log_eol;
    if (same_text(photometric, "RGB") && bytes_per_sample == 2) {
        norva_log_error() << name << " We don't currently support 16-bit RGB data" << norva_log_eol;
        return -1;
    }

    const int64_t pixels = static_cast<int64_t>(rows) * columns;
    auto no_buffer = [&]() {
        norva_log_error() << name << ": failed to create rle header buffer" << norva_log_eol;
        return -1;
    };
    if (count == 1 && samples_per_pixel == 1 && bytes_per_sample == 2) {
        norva_log_info() << name << ": 16-bit data should have 2 data segments, not 1." << norva_log_eol;
        const int64_t plane = 2 * pixels;
        // The size is positive even for an image without pixels, so null here means the block
        // could not be had. The int32_t limit of scratch_block also keeps the cast of plane in
        // range.
        scratch_ptr work = scratch_block(plane + 128);
        if (!work.get()) return no_buffer();
        rle_decode_segment(header.segment(0), header.segment_length(0), work.get(), static_cast<int32_t>(plane));
        return plane > 0 && destination->write_data(work.get(), static_cast<int32_t>(plane)) != 0 ? -1 : 0;
    }
    if (count == 2 && samples_per_pixel == 1 && bytes_per_sample == 2) {
        if (pixels == 0) return 0;
        // The words are decoded straight into the output when it has room
        // for them, else into a block written after.
        const int32_t words = static_cast<int32_t>(2 * pixels);
        // Null means the destination cannot offer the room, and the scratch block takes its place.
        uint8_t* place = destination->place_for(words);
        scratch_ptr out(nullptr, scratch_return());
        if (!place) {
            out = scratch_block(words);
            if (!out.get()) return no_buffer();
            place = out.get();
        }
        decode_words(header, place, pixels, byte_order);
        // An empty out shows that the words were decoded in place. They are reported to the
        // destination after decoding, when the bytes are there.
        if (!out.get()) {
            destination->wrote(words);
            return 0;
        }
        return destination->write_data(out.get(), words) != 0 ? -1 : 0;
    }

    const int64_t plane = bytes_per_sample * pixels;
    // Checked once here, because the decoders below take the plane length as int32_t.
    if (plane > std::numeric_limits<int32_t>::max()) return no_buffer();
    const bool ybr422 = same_text(photometric, "YBR_FULL_422") || same_text(photometric, "YBR_PARTIAL_422");
    if (planar_configuration == 0 && samples_per_pixel > 1) {
        // Zeroed because there may be fewer segments than samples; the planes without a segment
        // then read as zero.
        scratch_ptr all = scratch_block(samples_per_pixel * plane, true);
        if (plane > 0 && !all.get()) return no_buffer();
        // Segments beyond the samples would not fit the frame; they are not decoded.
        const int32_t planes = std::min<int32_t>(count, samples_per_pixel);
        for (int32_t i = 0; i < planes; ++i)
            rle_decode_segment(header.segment(i), header.segment_length(i), all.get() + i * plane,
                               static_cast<int32_t>(plane));
        // With no pixels, all is null and the decoders were given length 0, so the call succeeds
        // before anything is read from it.
        if (plane == 0) return 0;
        if (ybr422 && samples_per_pixel >= 3) {
            const int64_t pairs = plane / 2;
            scratch_ptr out = scratch_block(4 * pairs);
            if (pairs > 0 && !out.get()) return no_buffer();
            // Each segment was given a full plane, but Cb and Cr use just the first half of
            // theirs. With plane 4 the source positions are 0 1 4 8, then 2 3 5 9.
            for (int64_t k = 0; k < pairs; ++k) {
                out.get()[4 * k] = all.get()[2 * k];
                out.get()[4 * k + 1] = all.get()[2 * k + 1];
                out.get()[4 * k + 2] = all.get()[plane + k];
                out.get()[4 * k + 3] = all.get()[2 * plane + k];
            }
            return pairs > 0 && destination->write_data(out.get(), static_cast<int32_t>(4 * pairs)) != 0 ? -1 : 0;
        }
        scratch_ptr out = scratch_block(samples_per_pixel * plane);
        if (!out.get()) return no_buffer();
        int64_t at = 0;
        // Takes one byte from each plane in turn: with plane 4 and 3 samples the source positions
        // are 0 4 8, then 1 5 9, and so on.
        for (int64_t k = 0; k < plane; ++k)
            for (int32_t s = 0; s < samples_per_pixel; ++s) out.get()[at++] = all.get()[s * plane + k];
        return destination->write_data(out.get(), static_cast<int32_t>(at)) != 0 ? -1 : 0;
    }
    // Planes that stay separate, and single-sample images, are written one segment after another.
    // A failure stops the loop, but the segments before it have already been written.
    for (int32_t i = 0; i < count; ++i) {
        // In 4:2:2 data the segments after the first hold one value per pixel pair, so 8 pixels
        // give lengths 8, 4 and 4.
        const int64_t length = ybr422 && i > 0 ? plane / 2 : plane;
        if (rle_decode_segment_to_destination(header.segment(i), header.segment_length(i), destination.get(),
                                              static_cast<int32_t>(length)) != 0)
            return -1;
    }
    return 0;
}
