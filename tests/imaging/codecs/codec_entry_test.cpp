// Transfer syntax kinds and the frame entry.
#include <gtest/gtest.h>

#include "tests/imaging/support/codec_fixtures.h"
#include "tests/imaging/support/wavelet_fixtures.h"
#include "imaging/codecs/decompress_entry.h"

namespace {

// UIDs are matched whole, not by prefix: "1.2.840.10008.1.2.4.570" gives 0 although it begins with
// a UID of kind 3, and "1.2.840.10008.1.2.1.99" gives 0 although it begins with one of kind 1. A
// null or empty UID counts as kind 1, and 0 is the answer for syntaxes that match no kind.
TEST(CodecEntry, CompressionKindOfTransferSyntax) {
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"", 1},
        {nullptr, 1},
        {"1.2.840.10008.1.2", 1},
        {"1.2.840.10008.1.2.1", 1},
        {"1.2.124.806417.1.2.3", 1},
        {"1.2.840.10008.1.2.2", 1},
        {"1.2.840.10008.1.2.4.57", 3},
        {"1.2.840.10008.1.2.4.70", 3},
        {"1.2.840.10008.1.2.4.58", 3},
        {"1.2.840.10008.1.2.4.65", 3},
        {"1.2.840.10008.1.2.4.66", 3},
        {"1.2.840.10008.1.2.4.50", 4},
        {"1.2.840.10008.1.2.4.51", 4},
        {"1.2.840.10008.1.2.4.56", 4},
        {"1.2.840.10008.1.2.4.59", 4},
        {"1.2.840.10008.1.2.4.64", 4},
        {"1.2.840.10008.1.2.5", 2},
        {"1.2.840.806417.3500.30.2", 5},
        {"1.2.840.806417.3500.30.1", 5},
        {"1.2.840.10008.1.2.4.90", 0},
        {"1.2.840.10008.1.2.4.570", 0},
        {"1.2.840.10008.1.2.1.99", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(compression_kind_of_transfer_syntax(c.first), c.second) << (c.first ? c.first : "null");
}

// The syntaxes a user is told the station cannot show, by family.
TEST(CodecEntry, NamesOfSyntaxesWithoutADecoder) {
    // An empty name means there is nothing to report, which holds for null and for the UIDs that
    // have a nonzero kind in the table above. A UID that fits no family comes back unchanged, so
    // "1.2.840.10008.1.2.4.9" must not be taken for the start of "1.2.840.10008.1.2.4.90".
    const std::vector<std::pair<const char*, const char*>> cases = {
        {nullptr, ""},
        {"1.2.840.10008.1.2.1", ""},
        {"1.2.840.10008.1.2.5", ""},
        {"1.2.840.10008.1.2.4.50", ""},
        {"1.2.840.10008.1.2.4.70", ""},
        {"1.2.840.806417.3500.30.2", ""},
        {"1.2.840.10008.1.2.4.80", "JPEG-LS"},
        {"1.2.840.10008.1.2.4.81", "JPEG-LS"},
        {"1.2.840.10008.1.2.4.90", "JPEG 2000"},
        {"1.2.840.10008.1.2.4.91", "JPEG 2000"},
        {"1.2.840.10008.1.2.4.94", "JPIP"},
        {"1.2.840.10008.1.2.4.102", "MPEG"},
        {"1.2.840.10008.1.2.4.107", "HEVC"},
        {"1.2.840.10008.1.2.4.202", "High-Throughput JPEG 2000"},
        {"1.2.840.10008.1.2.1.99", "deflated"},
        {"1.2.840.10008.1.2.4.9", "1.2.840.10008.1.2.4.9"},
        {"1.2.840.10008.1.2.4.9x", "1.2.840.10008.1.2.4.9x"},
        {"1.2.3.4", "1.2.3.4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(undecodable_transfer_syntax_name(c.first), c.second) << (c.first ? c.first : "null");
}

// Having a kind is not enough to be decoded here: "1.2.840.10008.1.2" is kind 1 in the first test,
// yet decompress_frame must answer -1 for it, log an error and leave the destination untouched.
TEST(CodecEntry, FramesOfKindsWithoutADecoderFail) {
    const std::string bytes(100, '\x11');
    for (const char* uid : {"1.2.840.10008.1.2", "1.2.3.4"}) {
        SCOPED_TRACE(uid);
        rq_log_capture log(7);
        norva_ref_ptr<compress_io_source_class> source(new compress_io_source_class(bytes.data(), 100, 0));
        // A 10 by 10 picture of one 8-bit sample needs 100 bytes, so with 200 the failure cannot
        // come from lack of room.
        codec_buffer out(200);
        EXPECT_EQ(decompress_frame(uid, source, out.destination, 1, "MONOCHROME2", 10, 10, "1\\1", 8, 8, 7, 0, 0, 2), -1);
        EXPECT_TRUE(log.contains("E ")) << log.text();
        EXPECT_TRUE(log.contains("dicom_decompress: Cannot expand compressed file "));
        EXPECT_EQ(out.written(), "");
    }
}

// Both UIDs of kind 5 must decode one and the same stream to the same pixels. The second half
// gives that decoder bytes that are no wavelet stream.
TEST(CodecEntry, WaveletFramesDecode) {
    wavelet_spec spec;
    spec.rows = 40;
    spec.columns = 50;
    const std::vector<int32_t> picture = wavelet_picture(40, 50, 8, 4);
    const std::string stream = wavelet_encode(spec, {picture});
    for (const char* uid : {"1.2.840.806417.3500.30.2", "1.2.840.806417.3500.30.1"}) {
        SCOPED_TRACE(uid);
        norva_ref_ptr<compress_io_source_class> source(
            new compress_io_source_class(stream.data(), static_cast<int32_t>(stream.size()), 0));
        // 40 rows of 50 one-byte samples are exactly 2000 bytes, so the buffer has no slack.
        codec_buffer out(2000);
        ASSERT_EQ(decompress_frame(uid, source, out.destination, 1, "MONOCHROME2", 40, 50, "1\\1", 8, 8, 7, 0, 0, 2), 0);
        EXPECT_TRUE(out.written() == wavelet_native(picture, 8));
    }
    // These are the bytes used in the test above, but under a UID that has a decoder. The refusal
    // therefore starts in the header reader, and two lines are expected: the reader's own and the
    // general one from the entry.
    const std::string junk(100, '\x11');
    rq_log_capture log(7);
    norva_ref_ptr<compress_io_source_class> source(new compress_io_source_class(junk.data(), 100, 0));
    codec_buffer out(200);
    EXPECT_EQ(decompress_frame("1.2.840.806417.3500.30.2", source, out.destination, 1, "MONOCHROME2", 10, 10, "1\\1", 8,
                               8, 7, 0, 0, 2),
              -1);
    EXPECT_TRUE(log.contains("wavelet_tag_header::read :This isn't a NORVA wavelet compression file ")) << log.text();
    EXPECT_TRUE(log.contains("dicom_decompress: Cannot expand compressed file "));
}

// The name is checked by its beginning only, so "LOSSLESS_JPEG_ANYTHING" is accepted while the
// shorter "LOSSLESS" is not.
TEST(CodecEntry, LosslessDriverChecksItsAlgorithmName) {
    ljpeg_spec spec;
    // 32 equal samples fill the 4 by 8 picture named in the call, so the decoded output is simply
    // 32 bytes of value 7.
    std::vector<uint16_t> samples(32, 7);
    const std::string stream = ljpeg_encode(spec, samples);
    for (const char* name : {"LOSSLESS_JPEG", "LOSSLESS_JPEG_ANYTHING", "LOSSLESS", "JPEG"}) {
        SCOPED_TRACE(name);
        rq_log_capture log(7);
        norva_ref_ptr<compress_io_source_class> source(
            new compress_io_source_class(stream.data(), static_cast<int32_t>(stream.size()), 0));
        codec_buffer out(32);
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        const bool accepted = std::string(name).rfind("LOSSLESS_JPEG", 0) == 0;
        EXPECT_EQ(ljpgcor1_decompress(source, out.destination, name, 1, "MONOCHROME2", 4, 8, "1\\1", 8, 8, 7, 0, 0, 2,
                                      32768),
                  accepted ? 0 : -1);
        // A refused name must leave the destination empty, even though the stream itself is good.
        EXPECT_EQ(out.written(), accepted ? std::string(32, '\x07') : std::string());
        if (!accepted) {
            EXPECT_TRUE(log.contains(std::string("ljpgcor1_decompress: cannot support ") + name + " algorithm"));
        }
    }
}

}  // namespace
