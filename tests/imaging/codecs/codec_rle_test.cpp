// The RLE decoder on frames built by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/imaging/support/codec_fixtures.h"
#include "imaging/codecs/rle_decoder.h"

namespace {

// A frame: the 64-byte header, then the segments back to back.
std::string rle_frame(const std::vector<std::string>& segments, int32_t count = -1) {
    std::string header(64, '\0');
    // The header is sixteen 32-bit words with the low byte first: the segment count, then up to 15
    // offsets.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // A count given by the caller replaces the true one, which lets a test announce more segments
    // than the frame has.
    put32(0, static_cast<uint32_t>(count < 0 ? segments.size() : count));
    // Offsets count from the start of the frame, so the first segment is at 64. After a literal
    // run of four bytes, which takes 5 with its header, the next one is at 69.
    uint32_t offset = 64;
    std::string body;
    // The fifteenth offset fills bytes 60 to 63, the end of the header, so a further segment would
    // have no place for its offset and is left out.
    for (size_t i = 0; i < segments.size() && i < 15; ++i) {
        put32(4 * (i + 1), offset);
        offset += static_cast<uint32_t>(segments[i].size());
        body += segments[i];
    }
    return header + body;
}

// A literal run of the given bytes (at most 128).
std::string literal(const std::string& bytes) { return std::string(1, static_cast<char>(bytes.size() - 1)) + bytes; }

int32_t memory_decode(const std::string& frame, std::string* out, int32_t size, int32_t bits, int32_t samples,
                      const char* photometric, int32_t rows, int32_t columns, int32_t planar, int32_t order = 2) {
    // The fill value shows which bytes a call left alone; the refusal test relies on it to see
    // that a destination which is too small was not touched.
    out->assign(static_cast<size_t>(size), '\x55');
    return rle_decompress_with_planar_conversion(reinterpret_cast<const uint8_t*>(frame.data()),
                                                 static_cast<int32_t>(frame.size()), reinterpret_cast<uint8_t*>(&(*out)[0]),
                                                 size, static_cast<uint16_t>(bits), static_cast<uint16_t>(samples),
                                                 photometric, static_cast<uint16_t>(rows), static_cast<uint16_t>(columns),
                                                 static_cast<uint16_t>(planar), static_cast<uint16_t>(order));
}

int32_t stream_decode(const std::string& frame, std::string* out, int32_t bits, int32_t samples,
                      const char* photometric, int32_t rows, int32_t columns, int32_t planar, int32_t order = 2,
                      const char* algorithm = "RLE") {
    norva_ref_ptr<compress_io_source_class> source(
        new compress_io_source_class(frame.data(), static_cast<int32_t>(frame.size()), 0));
    // The destination is fixed at 4096 bytes, and the refusal test counts on a larger frame not
    // fitting. Unlike memory_decode, the result holds just the bytes written, so its length is
    // checked too.
    codec_buffer buffer(4096);
    int32_t result = rle_decompress(source, buffer.destination, algorithm, static_cast<uint16_t>(samples),
                                    photometric, static_cast<uint16_t>(rows), static_cast<uint16_t>(columns),
                                    "1\\1", static_cast<uint16_t>(bits), static_cast<uint16_t>(bits),
                                    static_cast<uint16_t>(bits - 1), 0, static_cast<uint16_t>(planar), order);
    *out = buffer.written();
    return result;
}

TEST(CodecRle, SegmentRuns) {
    struct run_case {
        std::string segment;
        int32_t plane;
        std::string produced;
    };
    // A header byte is read as signed: 0 to 127 copies that many bytes plus one, and -1 to -127
    // repeats the next byte 1 - n times. FD is -3, so it asks for four copies, of which the plane
    // takes two. The literals are split after a hex escape because letters such as a and b are hex
    // digits and would be read as part of it.
    const std::vector<run_case> cases = {
        {std::string("\x80\x00\x41", 3), 1, "A"},       // -128 produces nothing
        {std::string("\xFF\x42", 2), 2, "BB"},          // replicate twice
        {std::string("\xFD\x43", 2), 2, "CC"},          // a replicate run stops at the plane's end
        {std::string("\x02" "abc" "\x01" "de", 7), 4, "abcd"},
        // What a short segment does not give is zero, not what the output
        // held before (a reused block would show another frame's bytes).
        {std::string("\x05" "ab", 3), 6, std::string("ab\0\0\0\0", 6)},  // a literal run cut by its segment's end
        {std::string("\x00\x44\x00", 3), 2, std::string("D\0", 2)},      // a header byte at the segment's end ends it
    };
    for (const run_case& c : cases) {
        // The plane starts out full of dots, so a byte the decoder failed to write, or to set to
        // zero, shows up in the comparison.
        std::string out(static_cast<size_t>(c.plane), '.');
        rle_decode_segment(reinterpret_cast<const uint8_t*>(c.segment.data()), static_cast<int32_t>(c.segment.size()),
                           reinterpret_cast<uint8_t*>(&out[0]), c.plane);
        EXPECT_EQ(out, c.produced);
    }
}

// Long planes: runs of every length of both kinds, no-op bytes among them,
// next to both ends of plane and segment, come back byte for byte over a
// block that held other bytes, into consecutive bytes or every other one; a
// segment cut anywhere gives its runs so far and zeros after them.
TEST(CodecRle, LongSegmentsDecodeExactlyAndCutOnesEndInZeros) {
    std::string plane, segment;
    uint32_t seed = 7;
    // Bits 16 to 30 of the state are used, as the low bits of such a generator repeat after few
    // steps. The seed is fixed, so the segment is the same on every run.
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    // The last run may carry the plane past 20000 bytes, so the sizes below are taken from the
    // plane itself.
    while (plane.size() < 20000) {
        const int32_t run = 1 + static_cast<int32_t>(next() % 128);
        const uint32_t kind = next() % 3;
        if (kind == 0) {
            std::string bytes;
            for (int32_t k = 0; k < run; ++k) bytes += static_cast<char>(next());
            segment += literal(bytes);
            plane += bytes;
        } else if (kind == 1 && run > 1) {
            const char value = static_cast<char>(next());
            segment += std::string(1, static_cast<char>(1 - run)) + value;
            plane += std::string(static_cast<size_t>(run), value);
        } else {
            segment += '\x80';
        }
    }
    // The cuts go from the whole segment down to a single header byte, which yields nothing but
    // zeros.
    for (size_t cut : {segment.size(), segment.size() - 1, segment.size() / 2, size_t{131}, size_t{1}}) {
        SCOPED_TRACE(cut);
        // What the runs wholly inside the cut give, then what a literal run
        // cut short still has.
        std::string want;
        // This is a plain second decoder that serves as the reference. It stops when only one byte
        // is left before the cut, since a header with nothing after it produces no output; the
        // same condition ensures that the value of a repeat run lies inside the cut.
        for (size_t i = 0; i + 1 < cut;) {
            const int32_t n = static_cast<int8_t>(segment[i++]);
            if (n >= 0) {
                // A literal run gives what the cut leaves of it: a header of 5 with two bytes to
                // go adds two bytes, not six.
                want += segment.substr(i, std::min<size_t>(static_cast<size_t>(n) + 1, cut - i));
                i += static_cast<size_t>(n) + 1;
            } else if (n != -128) {
                want += std::string(static_cast<size_t>(1 - n), segment[i++]);
            }
        }
        want.resize(plane.size(), '\0');
        // The shorter size makes the plane end before the segment does, so runs must also stop at
        // the output's end.
        for (size_t size : {plane.size(), plane.size() - 100}) {
            std::string out(size, '\xEE');
            // The bytes after the cut are still there in memory and just the length hides them. A
            // decoder that read past it would put them where zeros are expected.
            rle_decode_segment(reinterpret_cast<const uint8_t*>(segment.data()), static_cast<int32_t>(cut),
                               reinterpret_cast<uint8_t*>(&out[0]), static_cast<int32_t>(size));
            EXPECT_EQ(out, want.substr(0, size));
            // Strided, into the even bytes of words; the odd ones stay.
            std::string words(2 * size, '\xEE'), even, odd;
            rle_decode_segment_strided(reinterpret_cast<const uint8_t*>(segment.data()), static_cast<int32_t>(cut),
                                       reinterpret_cast<uint8_t*>(&words[0]), static_cast<int32_t>(size));
            for (size_t k = 0; k < size; ++k) {
                even += words[2 * k];
                odd += words[2 * k + 1];
            }
            EXPECT_EQ(even, want.substr(0, size));
            EXPECT_EQ(odd, std::string(size, '\xEE'));
        }
        // For the whole segment the reference must match the plane built along with it, so a
        // mistake in the reference decoder cannot go unseen.
        if (cut == segment.size()) EXPECT_EQ(want, plane);
    }
}

TEST(CodecRle, MemoryEntryPutsPlanesInTheLayoutAskedFor) {
    struct layout_case {
        const char* name;
        std::string frame;
        int32_t bits, samples;
        const char* photometric;
        int32_t rows, columns, planar, order;
        std::string expected;
    };
    const std::string y = literal("abcd"), r = literal("ABCD"), g = literal("efgh"), b = literal("EFGH");
    // With 16 bits the first segment holds the high bytes: 01 02 and 03 04 are the pixels 0x0103
    // and 0x0204, and the byte order decides which half comes first. Data in a single segment has
    // each pair swapped for order 1. In 4:2:2 two luma bytes share one byte from each colour
    // segment, so four pixels take 8 bytes.
    const std::vector<layout_case> cases = {
        {"grey", rle_frame({y}), 8, 1, "MONOCHROME2", 2, 2, 0, 2, "abcd"},
        {"16-bit low byte first", rle_frame({literal("\x01\x02"), literal("\x03\x04")}), 16, 1, "MONOCHROME2", 1, 2, 0,
         2, "\x03\x01\x04\x02"},
        {"16-bit high byte first", rle_frame({literal("\x01\x02"), literal("\x03\x04")}), 16, 1, "MONOCHROME2", 1, 2, 0,
         1, "\x01\x03\x02\x04"},
        {"16-bit in one segment", rle_frame({literal("\x01\x02\x03\x04")}), 16, 1, "MONOCHROME2", 1, 2, 0, 1,
         "\x02\x01\x04\x03"},
        {"colour by pixel", rle_frame({r, g, b}), 8, 3, "rgb", 2, 2, 0, 2, "AeEBfFCgGDhH"},
        {"colour by plane", rle_frame({r, g, b}), 8, 3, "RGB", 2, 2, 1, 2, "ABCDefghEFGH"},
        {"4:2:2 by pixel", rle_frame({y, literal("PQ"), literal("XY")}), 8, 3, "YBR_FULL_422", 1, 4, 0, 2,
         "abPXcdQY"},
        {"16-bit colour by pixel",
         rle_frame({literal("\x01"), literal("\x02"), literal("\x03"), literal("\x04"), literal("\x05"), literal("\x06")}),
         16, 3, "YBR_FULL", 1, 1, 0, 1, "\x01\x02\x03\x04\x05\x06"},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        // The destination has exactly the size of the expected output, so needing any more room
        // counts as a failure.
        ASSERT_EQ(memory_decode(c.frame, &out, static_cast<int32_t>(c.expected.size()), c.bits, c.samples, c.photometric,
                                c.rows, c.columns, c.planar, c.order),
                  0);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(CodecRle, MemoryEntryRefusesWhatItCannotHold) {
    const std::string y = literal("abcd");
    std::string big_offset = rle_frame({y});
    // Byte 4 is the low byte of the first offset. The frame is 64 + 5 = 69 bytes, so the offset
    // now equals the length and points just past the last byte, which is already too far.
    big_offset[4] = static_cast<char>(big_offset.size());
    struct refusal {
        const char* name;
        std::string frame;
        int32_t size, bits, samples;
        const char* photometric;
        std::vector<std::string> lines;
    };
    // Each case departs from a valid call in its frame, its sizes or its format. The first
    // announces 16 segments where the header has room for 15 offsets, and the short header lacks
    // one byte of the 64.
    const std::vector<refusal> cases = {
        {"sixteen segments", rle_frame({y}, 16), 4, 8, 1, "MONOCHROME2",
         {"rle_header::read: only allow up to 15 RLE segments, not 16",
          "rle_decompress_with_planar_conversion: fail to read RLE header "}},
        {"offset at the end", big_offset, 4, 8, 1, "MONOCHROME2", {"rle_header::read: offset walks past data buffer"}},
        {"short header", std::string(63, '\0'), 4, 8, 1, "MONOCHROME2",
         {"rle_header::read: source buffer not big enough to hold RLE header"}},
        {"destination one byte short", rle_frame({y}), 3, 8, 1, "MONOCHROME2",
         {"rle_decompress_with_planar_conversion: destination buffer not big enough for data: 2x2, samples = 1, "
          "bits_allocated = 8, destination buffer size = 3, needed size = 4"}},
        {"16-bit colour", rle_frame({y}), 64, 16, 3, "rgb",
         {"rle_decompress_with_planar_conversion We don't currently support 16-bit RGB data"}},
        {"4:2:2 of 16 bits", rle_frame({y}), 64, 16, 3, "YBR_FULL_422",
         {"can't support YBR_422 data unless it is 8 bits_allocated, not 16"}},
        {"two samples", rle_frame({y, y}), 8, 8, 2, "MONOCHROME2",
         {"rle_decompress_with_planar_conversion: don't support samples_per_pixel = 2"}},
        {"segment count", rle_frame({y, y}), 4, 8, 1, "MONOCHROME2",
         {"rle_decompress_with_planar_conversion: wrong number of segments for RLE data"}},
        {"4:2:2 segment count", rle_frame({y, y}), 12, 8, 3, "YBR_FULL_422",
         {"rle_decompress_with_planar_conversionincorrect number of segments for YBR_422: 2"}},
        {"32 bits", rle_frame({y, y, y, y}), 16, 32, 1, "MONOCHROME2",
         {"rle_decompress_with_planar_conversion: only support 8 and 16 bits allocated, not 32"}},
        {"16-bit in three segments", rle_frame({y, y, y}), 48, 16, 3, "YBR_FULL",
         {"this image with 16 bits allocated has segments of 3 isn't supported"}},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        rq_log_capture log(7);
        std::string out;
        EXPECT_EQ(memory_decode(c.frame, &out, c.size, c.bits, c.samples, c.photometric, 2, 2, 0), -1);
        // Each expected text need only occur somewhere in the log, and the whole log is printed
        // when one is absent.
        for (const std::string& line : c.lines) EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
        // The size is checked before anything is decoded, so the fill bytes must all still be
        // there.
        if (std::string(c.name) == "destination one byte short") { EXPECT_EQ(out, std::string(3, '\x55')); }
    }
}

TEST(CodecRle, FourSegment422FramesStayInsideTheirBuffers) {
    // The luma comes as two segments of two bytes here, not one of four, followed by the two
    // colour segments. The frame is 1 x 4 pixels, so the output is 4 + 2 + 2 = 8 bytes.
    const std::string frame = rle_frame({literal("ab"), literal("cd"), literal("PQ"), literal("XY")});
    for (int32_t planar : {0, 1}) {
        for (int32_t samples : {3, 4}) {
            std::string out;
            EXPECT_EQ(memory_decode(frame, &out, 8, 8, samples, "YBR_FULL_422", 1, 4, planar), 0);
            EXPECT_EQ(out.size(), 8u);
        }
    }
    std::string out;
    EXPECT_EQ(memory_decode(frame, &out, 8, 8, 4, "YBR_FULL_422", 1, 4, 1), 0);
    // The two luma segments are interleaved byte by byte: ab and cd become a, c, b, d.
    EXPECT_EQ(out.substr(0, 4), "acbd");
}

TEST(CodecRle, StreamEntryWritesFramesInOrder) {
    rq_log_capture log(7);
    struct stream_case {
        const char* name;
        std::string frame;
        int32_t bits, samples;
        const char* photometric;
        int32_t rows, columns, planar, order;
        std::string expected;
    };
    const std::string r = literal("ABCD"), g = literal("efgh"), b = literal("EFGH");
    // A single 16-bit segment comes out unchanged for order 1, while the memory entry swaps the
    // same bytes. The colour segments PQ.. and XY.. are longer than 4:2:2 needs, and the bytes
    // beyond the first two are dropped. Segments beyond the samples per pixel are ignored, and
    // lower-case rgb with 16 bits decodes like grey data.
    const std::vector<stream_case> cases = {
        {"grey", rle_frame({literal("abcd")}), 8, 1, "MONOCHROME2", 2, 2, 0, 2, "abcd"},
        {"16-bit low byte first", rle_frame({literal("\x01\x02"), literal("\x03\x04")}), 16, 1, "MONOCHROME2", 1, 2, 0,
         2, "\x03\x01\x04\x02"},
        {"16-bit high byte first", rle_frame({literal("\x01\x02"), literal("\x03\x04")}), 16, 1, "MONOCHROME2", 1, 2, 0,
         1, "\x01\x03\x02\x04"},
        {"16-bit in one segment", rle_frame({literal("\x01\x02\x03\x04")}), 16, 1, "MONOCHROME2", 1, 2, 0, 1,
         "\x01\x02\x03\x04"},
        {"colour by pixel", rle_frame({r, g, b}), 8, 3, "RGB", 2, 2, 0, 2, "AeEBfFCgGDhH"},
        {"colour by plane", rle_frame({r, g, b}), 8, 3, "RGB", 2, 2, 1, 2, "ABCDefghEFGH"},
        {"4:2:2 by pixel", rle_frame({literal("abcd"), literal("PQ.."), literal("XY..")}), 8, 3, "YBR_FULL_422", 1, 4,
         0, 2, "abPXcdQY"},
        {"4:2:2 by plane", rle_frame({literal("abcd"), literal("PQ"), literal("XY")}), 8, 3, "YBR_PARTIAL_422", 1, 4, 1,
         2, "abcdPQXY"},
        {"more segments than samples", rle_frame({r, g, b, r, g}), 8, 3, "RGB", 2, 2, 0, 2, "AeEBfFCgGDhH"},
        {"lower-case rgb of 16 bits", rle_frame({literal("\x01\x02"), literal("\x03\x04")}), 16, 1, "rgb", 1, 2, 0, 2,
         "\x03\x01\x04\x02"},
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        ASSERT_EQ(stream_decode(c.frame, &out, c.bits, c.samples, c.photometric, c.rows, c.columns, c.planar, c.order),
                  0);
        EXPECT_EQ(out, c.expected);
    }
    // Both lines accompany frames that decoded successfully, so they are warnings. The log spans
    // all cases, which is why it is read after the loop.
    EXPECT_TRUE(log.contains("rle_decompress: 16-bit data should have 2 data segments, not 1."));
    EXPECT_TRUE(log.contains("rle_decompress: number of segments = 5, samples per pixel = 3"));
}

TEST(CodecRle, StreamEntryRefusals) {
    // One log serves all four refusals. That works because each call is checked for a different
    // text, so an earlier line cannot stand in for a later one.
    rq_log_capture log(7);
    std::string out;
    const std::string frame = rle_frame({literal("abcd")});
    // The algorithm name is compared with its case: RLE, the default of stream_decode, is accepted
    // and rle is not.
    EXPECT_EQ(stream_decode(frame, &out, 8, 1, "MONOCHROME2", 2, 2, 0, 2, "rle"), -1);
    EXPECT_TRUE(log.contains("rle_decompress: cannot support rle algorithm"));
    // 40 bytes end inside the 64-byte header.
    EXPECT_EQ(stream_decode(frame.substr(0, 40), &out, 8, 1, "MONOCHROME2", 2, 2, 0), -1);
    EXPECT_TRUE(log.contains("rle_decompress: fail to read RLE header "));
    // Upper-case RGB is refused at 16 bits even with one sample per pixel, whereas the lower-case
    // spelling decodes in the test above.
    EXPECT_EQ(stream_decode(rle_frame({literal("ab"), literal("cd")}), &out, 16, 1, "RGB", 1, 2, 0), -1);
    EXPECT_TRUE(log.contains("rle_decompress We don't currently support 16-bit RGB data"));
    // 100 x 100 bytes are 10000, more than the 4096 of the destination, which may not grow. The
    // frame itself is the valid one from the first call.
    EXPECT_EQ(stream_decode(frame, &out, 8, 1, "MONOCHROME2", 100, 100, 0), -1);
    EXPECT_TRUE(log.contains("not allowed to realloc raw buffer"));
}

}  // namespace
