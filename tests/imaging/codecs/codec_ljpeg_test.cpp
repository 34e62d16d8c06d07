// The lossless JPEG decoder on streams written with chosen features.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/imaging/support/codec_fixtures.h"
#include "imaging/codecs/decompress_entry.h"
#include "imaging/codecs/ljpeg_decoder.h"

namespace {

// The same spec and seed give the same samples, so a failing case can be repeated. Samples lie
// pixel by pixel: component c of pixel k is at k * components + c, the order expected_output reads
// them in.
std::vector<uint16_t> random_samples(const ljpeg_spec& spec, uint32_t seed) {
    std::vector<uint16_t> s(static_cast<size_t>(spec.width) * spec.height * spec.components);
    uint32_t state = seed;
    // At precision 16 the mask is 0xFFFF, the widest value that still fits the uint16_t it is
    // stored in.
    const uint32_t mask = (1u << spec.precision) - 1;
    for (auto& v : s) {
        // The product wraps modulo 2^32, which is well defined for an unsigned type. Both
        // constants are odd, so the lowest bit of the state merely alternates; the shift by 8
        // drops the weakest bits before the mask takes its share.
        state = state * 1664525u + 1013904223u;
        v = static_cast<uint16_t>((state >> 8) & mask);
    }
    return s;
}

// What the driver writes for these samples: 16-bit little endian for one
// component (8-bit, padded to even, when bits_allocated is 8), bytes for three.
std::string expected_output(const ljpeg_spec& spec, const std::vector<uint16_t>& s, int32_t bits_allocated,
                            int32_t planar) {
    std::string out;
    const size_t pixels = static_cast<size_t>(spec.width) * spec.height;
    // The point transform loses the low pt bits for good, so the expectation clears them: with pt
    // 2 a sample of 7 comes back as 4.
    auto value = [&](size_t i) { return static_cast<uint16_t>((s[i] >> spec.pt) << spec.pt); };
    if (spec.components == 3) {
        out.resize(pixels * 3);
        // A nonzero planar keeps the samples of a pixel together, and 0 puts the three planes one
        // after another. With 4 pixels, component 2 of pixel 1 goes to byte 1 * 3 + 2 = 5 in the
        // first layout and to byte 2 * 4 + 1 = 9 in the second.
        for (size_t k = 0; k < pixels; ++k)
            for (size_t c = 0; c < 3; ++c)
                out[planar ? k * 3 + c : c * pixels + k] = static_cast<char>(value(k * 3 + c) & 0xFF);
    } else if (bits_allocated == 8) {
        for (size_t k = 0; k < pixels; ++k) out.push_back(static_cast<char>(value(k) & 0xFF));
    } else {
        for (size_t k = 0; k < pixels; ++k) {
            out.push_back(static_cast<char>(value(k) & 0xFF));
            out.push_back(static_cast<char>(value(k) >> 8));
        }
    }
    // Only the byte layouts can have an odd length: 13 x 7 samples of 8 bits are 91 bytes and are
    // expected as 92, the last one zero. The 16-bit output is even by construction.
    if (out.size() & 1) out.push_back('\0');
    return out;
}

TEST(CodecLjpeg, DecodesEveryPredictorPrecisionAndLayout) {
    struct decode_case {
        const char* name;
        ljpeg_spec spec;
        int32_t bits_allocated;
        int32_t planar;
    };
    auto spec = [](int32_t w, int32_t h, int32_t comps, int32_t p, int32_t psv, int32_t pt, bool long_codes,
                   int32_t restart) {
        ljpeg_spec s;
        s.width = w;
        s.height = h;
        s.components = comps;
        s.precision = p;
        s.psv = psv;
        s.pt = pt;
        s.long_codes = long_codes;
        s.restart_interval = restart;
        return s;
    };
    std::vector<decode_case> cases;
    // Selection values 1 to 7 each run against three shapes, giving 21 cases. In the colour shape
    // psv & 1 turns long codes on for the odd values, so both code kinds meet three components.
    for (int32_t psv = 1; psv <= 7; ++psv) {
        cases.push_back({"8-bit lookup only", spec(13, 7, 1, 8, psv, 0, false, 0), 8, 0});
        cases.push_back({"16-bit long codes", spec(11, 6, 1, 16, psv, 0, true, 0), 16, 0});
        cases.push_back({"three components", spec(9, 5, 3, 8, psv, 0, psv & 1, 0), 8, 1});
    }
    cases.push_back({"12-bit point transform 2", spec(10, 4, 1, 12, 4, 2, true, 0), 16, 0});
    cases.push_back({"point transform on bytes", spec(10, 4, 1, 8, 1, 1, false, 0), 8, 0});
    cases.push_back({"colour planes with point transform", spec(6, 3, 3, 8, 7, 1, false, 0), 8, 0});
    cases.push_back({"one column", spec(1, 5, 1, 16, 6, 0, true, 0), 16, 0});
    cases.push_back({"one row", spec(17, 1, 1, 16, 6, 0, true, 0), 16, 0});
    // The restart interval counts pixels, not rows: 14 is two rows of 7. In the colour case after
    // it, 5 is one row of 5 pixels, although such a row holds 15 samples.
    cases.push_back({"restarts every two rows", spec(7, 5, 1, 16, 4, 0, true, 14), 16, 0});
    cases.push_back({"restarts in colour", spec(5, 9, 3, 8, 5, 0, false, 5), 8, 1});
    cases.push_back({"selection value 0 stores differences", spec(8, 3, 1, 16, 0, 0, true, 0), 16, 0});
    // Selection value 9 lies outside the 0 to 7 that JPEG defines for lossless scans. The decoder
    // is expected to accept it and give back the samples, not to refuse the stream.
    cases.push_back({"undefined selection value", spec(8, 3, 1, 16, 9, 0, true, 0), 16, 0});
    for (size_t i = 0; i < cases.size(); ++i) {
        const decode_case& c = cases[i];
        // Seven cases share each of the first three names, so the selection value is needed to
        // tell which one failed.
        SCOPED_TRACE(std::string(c.name) + " psv " + std::to_string(c.spec.psv));
        // The seed is the case index plus one, so every case gets its own sequence. Adding or
        // moving a case changes the samples of those after it.
        std::vector<uint16_t> samples = random_samples(c.spec, static_cast<uint32_t>(i + 1));
        const std::string stream = ljpeg_encode(c.spec, samples);
        const std::string expected = expected_output(c.spec, samples, c.bits_allocated, c.planar);
        std::string out;
        // The destination holds exactly the expected bytes, padding included, so a decoder that
        // needs even one byte more fails here. Byte order 2 asks for the low byte first, as
        // expected_output writes it.
        ASSERT_EQ(ljpeg_decode(stream, static_cast<int32_t>(expected.size()), &out, c.bits_allocated, c.planar, 2,
                               c.spec.components),
                  0);
        EXPECT_TRUE(same_bytes(out, expected));
    }
}

TEST(CodecLjpeg, WritesSixteenBitSamplesInTheByteOrderAskedFor) {
    ljpeg_spec spec;
    spec.precision = 16;
    std::vector<uint16_t> samples = random_samples(spec, 3);
    // The two bytes of 0x1234 differ, so a swapped order cannot pass unnoticed. Byte order 1 must
    // put 0x12 first.
    samples[0] = 0x1234;
    std::string out;
    ASSERT_EQ(ljpeg_decode(ljpeg_encode(spec, samples), 64, &out, 16, 0, 1), 0);
    EXPECT_EQ(out.substr(0, 2), "\x12\x34");
}

// Alternating 0 and 32768 makes every difference after the first -32768.
std::vector<uint16_t> category16_samples(const ljpeg_spec& spec) {
    // With an even width, as both callers use, i % 2 is the parity of the column, so every row
    // reads 0, 32768, 0, 32768 and so on. Stepping down gives -32768 and stepping up gives 32768,
    // which are the same difference modulo 65536.
    std::vector<uint16_t> s(static_cast<size_t>(spec.width) * spec.height);
    for (size_t i = 0; i < s.size(); ++i) s[i] = (i % 2) ? 32768 : 0;
    return s;
}

// A difference of 32768 can be coded in two layouts, and the decoder learns which one a stream
// uses either from a comment segment or while decoding. One image is written in both layouts, with
// and without the comment, and must come back the same.
TEST(CodecLjpeg, Category16InBothLayouts) {
    ljpeg_spec spec;
    spec.width = 6;
    spec.height = 4;
    spec.precision = 16;
    spec.psv = 1;
    const std::vector<uint16_t> samples = category16_samples(spec);
    const std::string expected = expected_output(spec, samples, 16, 0);
    struct layout_case {
        const char* name;
        int32_t written;
        std::string comment;
        bool long_codes;
    };
    // The announced cornell case has other words before the keyword, so the comment need not begin
    // with it. Long codes are on in one case of each layout.
    const std::vector<layout_case> cases = {
        {"standard, found while decoding", 16, "", false},
        {"cornell, found while decoding", 1, "", true},
        {"cornell, announced", 1, "made with NORVA_CORNELL", false},
        {"standard, announced", 16, "NORVA_STANDARD", true},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the copy is changed per case. The samples and the expected bytes are shared,
        // because the layout affects how differences are coded and not the image.
        ljpeg_spec s = spec;
        s.category16 = c.written;
        s.comment = c.comment;
        s.long_codes = c.long_codes;
        std::string out;
        ASSERT_EQ(ljpeg_decode(ljpeg_encode(s, samples), 64, &out), 0);
        EXPECT_TRUE(same_bytes(out, expected));
    }
}

// A stream that mixes both layouts cannot be settled in one pass. The first decompress call asks
// to be run again, the second is told through its last argument that it is the retry, and
// ljpeg_decode must arrive at the same result as that second pass.
TEST(CodecLjpeg, MixedCategory16LayoutsDecodeAgainWithTheStandardOne) {
    ljpeg_spec spec;
    spec.width = 6;
    spec.height = 4;
    spec.precision = 16;
    spec.category16 = 3;
    const std::string stream = ljpeg_encode(spec, category16_samples(spec));
    // Each run builds a new source and a new destination, so the second pass reads from the first
    // byte again and finds nothing left over from the pass that gave up.
    auto run = [&](int32_t retry, std::string* out) {
        norva_ref_ptr<compress_io_source_class> source(
            new compress_io_source_class(stream.data(), static_cast<int32_t>(stream.size()), 0));
        codec_buffer buffer(64);
        int32_t result = decompress(source, buffer.destination, 16, 0, 2, 32768, retry);
        *out = buffer.written();
        return result;
    };
    rq_log_capture log(7);
    std::string first, second, driven;
    EXPECT_EQ(run(0, &first), LJPG_DECODE_AGAIN);
    // The pass that gives up must leave the destination empty, or its rows would stand in front of
    // those the retry writes.
    EXPECT_EQ(first, "");
    EXPECT_EQ(run(1, &second), 0);
    EXPECT_EQ(ljpeg_decode(stream, 64, &driven), 0);
    // The driver is compared with the retry and not with the original samples, as mixed coding
    // does not promise those back. The size is still that of the whole frame: 6 x 4 samples of 2
    // bytes are 48.
    EXPECT_EQ(driven, second);
    EXPECT_EQ(driven.size(), 48u);
}

TEST(CodecLjpeg, LayoutCommentLastOneDecides) {
    struct comment_case {
        std::string stream;
        int32_t layout;
    };
    const std::string soi = "\xFF\xD8";
    // A comment segment is FF FE, a length with the high byte first, then the text. The length
    // counts its own two bytes, so the 13 characters of NORVA_CORNELL give 00 0F.
    auto com = [](const std::string& text) {
        std::string s = "\xFF\xFE";
        s.push_back(static_cast<char>((text.size() + 2) >> 8));
        s.push_back(static_cast<char>((text.size() + 2) & 0xFF));
        return s + text;
    };
    // This is a lossless frame header for one 16-bit sample: length 11, precision 16, one line,
    // one column, one component. The explicit count of 13 is needed because the bytes include
    // zeros, which would end a plain literal early.
    const std::string sof = std::string("\xFF\xC3\x00\x0B\x10\x00\x01\x00\x01\x01\x01\x11\x00", 13);
    // A later comment without a keyword puts the layout back to unknown. When one comment names
    // both layouts, as in the third case, the result is the standard one. A keyword after 40 other
    // characters goes unnoticed, so it has to stand near the start of the text.
    const std::vector<comment_case> cases = {
        {soi + com("NORVA_CORNELL") + com("nothing") + sof, LJPG_CATEGORY16_UNKNOWN},
        {soi + com("NORVA_CORNELL") + sof, LJPG_CATEGORY16_CORNELL},
        {soi + com("xx NORVA_STANDARD and NORVA_CORNELL") + sof, LJPG_CATEGORY16_STANDARD},
        {soi + com(std::string(40, 'z') + "NORVA_CORNELL") + sof, LJPG_CATEGORY16_UNKNOWN},
    };
    for (const comment_case& c : cases) {
        // A new decoder per stream keeps the layout found in one case from showing up in the next.
        huffdecoder decoder;
        ASSERT_EQ(decoder.declare_input_buffer(c.stream.data(), static_cast<int32_t>(c.stream.size())), 0);
        ljpg_decode_info info{};
        // This is an EXPECT so that a mismatch still reaches ljpg_free_decode_info below; an
        // ASSERT would return and leave info unreleased.
        EXPECT_EQ(decoder.ReadFileHeader(&info), 0);
        EXPECT_EQ(decoder.category16_layout, c.layout);
        ljpg_free_decode_info(&info);
    }
}

TEST(CodecLjpeg, ReadingPastTheEndGivesZeros) {
    rq_log_capture log(7);
    const std::string data = "\x01\x02\x03";
    norva_ref_ptr<compress_io_source_class> source(new compress_io_source_class(data.data(), 3, 0));
    huffdecoder decoder;
    ASSERT_EQ(decoder.declare_input_buffer(source, 10), 0);
    // The chunk size asked for was 10, and the decoder raised it to 1024.
    EXPECT_EQ(decoder.chunk_size, 1024);
    EXPECT_EQ(decoder.get_two_bytes(), 0x0102);
    // Only 03 is left for this read. It becomes the high byte and the missing low byte counts as
    // zero.
    EXPECT_EQ(decoder.get_two_bytes(), 0x0300);
    EXPECT_TRUE(decoder.input_exhausted());
    // 5000 reads span several chunks of 1024, so the zeros must go on across refills and not just
    // to the end of the first buffer.
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(decoder.read_byte(), 0);
    // Stepping back after the end returns to zeros that were handed out, not to the three real
    // bytes. The search for a marker must give up with -1 and not run on through the zeros for
    // ever.
    decoder.unread_bytes(3);
    EXPECT_EQ(decoder.read_byte(), 0);
    EXPECT_EQ(decoder.next_marker(), -1);

    huffdecoder memory;
    ASSERT_EQ(memory.declare_input_buffer(data.data(), 3), 0);
    int32_t got = 0;
    // The count reports the 3 bytes that exist, yet all 5 bytes behind the pointer can be read and
    // the last two are zero. Callers may therefore parse a fixed-size segment before looking at
    // the count.
    const uint8_t* p = memory.read_bytes(5, &got);
    EXPECT_EQ(got, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 5), std::string("\x01\x02\x03\0\0", 5));
    EXPECT_EQ(memory.declare_input_buffer(data.data(), -1), -1);
}

// Streams broken in one place, with the lines each must log.
TEST(CodecLjpeg, RefusesBrokenStreamsWithTheirMessages) {
    ljpeg_spec spec;
    spec.width = 6;
    spec.height = 3;
    spec.precision = 12;
    const std::vector<uint16_t> samples = random_samples(spec, 9);
    const std::string good = ljpeg_encode(spec, samples);
    auto at = [&](const std::string& marker) { return good.find(marker); };
    // Overwriting keeps the length of the stream, so offsets taken from the good stream stay
    // valid. The bytes come as a std::string, and those that contain zeros need an explicit count.
    auto replaced = [&](size_t pos, const std::string& bytes) {
        std::string s = good;
        s.replace(pos, bytes.size(), bytes);
        return s;
    };
    auto inserted = [&](size_t pos, const std::string& bytes) {
        std::string s = good;
        s.insert(pos, bytes);
        return s;
    };
    // The offsets used below count from the FF of each marker. In the frame header +2 is the
    // length, +4 the precision, +5 the lines, +9 the component count and +11 the sampling factors.
    // In the scan header +4 is the component count and +5 the first component's number; in the
    // Huffman table +4 is the index and +5 the first code count.
    const size_t sof = at("\xFF\xC3");
    const size_t sos = at("\xFF\xDA");
    const size_t dht = at("\xFF\xC4");
    struct broken_case {
        const char* name;
        std::string stream;
        std::vector<std::string> lines;
    };
    ljpeg_spec restarts = spec;
    restarts.restart_interval = 6;
    std::string wrong_restart = ljpeg_encode(restarts, samples);
    // An interval of 6 puts a restart marker after each row of 6, and the markers count up from
    // D0. Making the first one D1 breaks that sequence.
    wrong_restart[wrong_restart.find("\xFF\xD0") + 1] = '\xD1';
    ljpeg_spec table1 = spec;
    // Despite the variable's name the scan asks for table 2, which must be refused. Table 1 is
    // replaced by table 0 with a warning, as a later test shows.
    table1.scan_table = 2;
    ljpeg_spec long_codes = spec;
    long_codes.long_codes = true;
    std::string bad_codes = ljpeg_encode(long_codes, samples);
    // The coded data begins 10 bytes after the marker's start: 2 for the marker and 8 for a
    // one-component scan header. FF 00 stands for a data byte FF, so the loop turns the scan into
    // one bits, which no JPEG Huffman code consists of. It stops before the last two bytes to keep
    // the end marker.
    const size_t data = bad_codes.find("\xFF\xDA") + 10;
    for (size_t i = data; i + 2 <= bad_codes.size() - 2; i += 2) bad_codes.replace(i, 2, std::string("\xFF\x00", 2));
    ljpeg_spec colour = spec;
    colour.components = 3;
    std::string one_of_three = ljpeg_encode(colour, random_samples(colour, 4));
    const size_t csos = one_of_three.find("\xFF\xDA");
    // The scan header shrinks from three components to one: its length goes from 6 + 2 * 3 = 12 to
    // 8, and the four bytes describing the second and third components are then erased. The frame
    // header still promises three.
    one_of_three.replace(csos, 5, std::string("\xFF\xDA\x00\x08\x01", 5));
    one_of_three.erase(csos + 7, 4);

    // Several numbers in the messages follow from the patched bytes. Two code counts of 255 plus
    // the 15 codes counted in the other lengths make 525. A frame header needs 8 + 3 bytes per
    // component, so 12 is wrong for one component and 11 is wrong for two. A scan length of 9
    // leaves 6 bytes after the length and count, where one component needs 5.
    const std::vector<broken_case> cases = {
        {"no SOI", good.substr(2), {"ReadFileHeader: No beginning SOI marker, not JPEG data"}},
        {"empty", "", {"ReadFileHeader: No beginning SOI marker, not JPEG data"}},
        {"progressive", replaced(sof, "\xFF\xC2"), {"ReadFileHeader: Unsupported SOF marker type C2"}},
        {"arithmetic", replaced(sof, "\xFF\xCB"), {"ReadFileHeader: Unsupported SOF marker type CB"}},
        {"quantisation table",
         inserted(dht, std::string("\xFF\xDB\x00\x04\x00\x00", 6)),
         {"ProcessTables: Not lossless JPEG data", "ReadFileHeader: Unsupported SOF marker type 00"}},
        {"AC table",
         replaced(dht + 4, std::string("\x10", 1)),
         {"GetDht: Huffman table for lossless JPEG is not defined", "GetDht: Bogus DHT index, 16 not from 1 to 3",
          "ProcessTables: Could not get encoded Huffman table"}},
        {"too many symbols",
         replaced(dht + 5, "\xFF\xFF"),
         {"GetDht: Bogus DHT count, 525 > 256"}},
        {"table past its segment", replaced(dht + 2, std::string("\x00\x20", 2)), {"GetDht: Bogus DHT length"}},
        {"restart length 5",
         inserted(sof, std::string("\xFF\xDD\x00\x05\x00\x06", 6)),
         {"GetDri: Bogus length in DRI, 5 is not equal to 4", "ProcessTables: Could not get DRI"}},
        {"precision 1", replaced(sof + 4, std::string("\x01", 1)),
         {"GetSof: Unsupported JPEG data precision, 1", "ReadFileHeader: Could not get SOF"}},
        {"precision 17", replaced(sof + 4, std::string("\x11", 1)), {"GetSof: Unsupported JPEG data precision, 17"}},
        {"no lines", replaced(sof + 5, std::string("\x00\x00", 2)), {"GetSof: Empty JPEG image (DNL not supported)"}},
        {"frame length", replaced(sof + 2, std::string("\x00\x0C", 2)), {"GetSof: Bogus SOF length, 12 != 11"}},
        {"downsampled", replaced(sof + 11, std::string("\x21", 1)),
         {"DecoderStructInit: Downsampling is not supported but was requested",
          "decompress: Could not initialize decoder structure"}},
        {"five scan components", replaced(sos + 4, std::string("\x05", 1)),
         {"GetSos: Bogus component count, 5 not between 1 and 4", "ReadScanHeader: Could not get start of scan marker",
          "decompress: Could not read scan header, or no scan found"}},
        {"scan length", replaced(sos + 2, std::string("\x00\x09", 2)), {"GetSos: Bogus SOS length, 6 != 5"}},
        {"unknown component", replaced(sos + 5, std::string("\x07", 1)),
         {"GetSos: Invalid component number in SOS, 1 >= 1"}},
        {"undefined table", ljpeg_encode(table1, samples),
         {": Use of undefined Huffman table 2", "decompress: Could not initialize Huffman decoder"}},
        {"restart out of order", wrong_restart,
         {"ProcessRestart: Corrupt JPEG data, restart markers have been messed up",
          "huffdecoder::decode_image: Could not process restart information"}},
        {"codes not in the table", bad_codes,
         {"HuffDecode: Corrupt JPEG data: bad Huffman code", "HuffDecode: Illegal encoded/decoded length, 17",
          "cornell_decode_row: Corrupt JPEG data: bad Huffman code",
          "huffdecoder::decode_image: error decoding row 1 of 3"}},
        {"colour scan of one component", one_of_three, {"decompress: Cannot decompress 1 of 3 planes in one scan"}},
        {"two components", replaced(sof + 9, std::string("\x02", 1)), {"GetSof: Bogus SOF length, 11 != 14"}},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is captured anew for each case, so a line from an earlier stream cannot satisfy
        // a later one. Lines beyond those listed are allowed.
        rq_log_capture log(7);
        std::string out;
        // 4096 bytes are far more than these frames need, so a refusal comes from the damage and
        // not from the size.
        EXPECT_EQ(ljpeg_decode(c.stream, 4096, &out, 16, 1, 2, 1), -1);
        for (const std::string& line : c.lines) EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
        // Streams that fail inside the scan, after a first row was decoded, must leave the output
        // empty too.
        EXPECT_EQ(out, "");
    }
}

TEST(CodecLjpeg, AcceptsBaselineFrameHeaderAndLowerTableAndWarnsOfStrayMarkers) {
    ljpeg_spec spec;
    spec.width = 5;
    spec.height = 3;
    spec.scan_table = 1;
    const std::vector<uint16_t> samples = random_samples(spec, 21);
    std::string stream = ljpeg_encode(spec, samples);
    stream[stream.find("\xFF\xC3") + 1] = '\xC0';
    // Offset 2 is directly behind the start marker. A restart marker such as D3 has no length
    // field, so the reader must step over just these two bytes to find the next segment.
    stream.insert(2, "\xFF\xD3");
    rq_log_capture log(7);
    std::string out;
    ASSERT_EQ(ljpeg_decode(stream, 64, &out, 8, 0), 0);
    EXPECT_TRUE(same_bytes(out, expected_output(spec, samples, 8, 0)));
    EXPECT_TRUE(log.contains(": Use of undefined Huffman table 1 converted to defined table 0"));
    EXPECT_TRUE(log.contains("ProcessTables: Warning: Unexpected marker D3"));
}

TEST(CodecLjpeg, SizesBeyondTheDestinationOrMemoryFail) {
    ljpeg_spec spec;
    spec.width = 8;
    spec.height = 8;
    spec.precision = 16;
    const std::string stream = ljpeg_encode(spec, random_samples(spec, 5));
    rq_log_capture log(7);
    std::string out;
    // 8 x 8 samples of 2 bytes are 128, so this destination is short by a single byte.
    EXPECT_EQ(ljpeg_decode(stream, 127, &out), -1);
    EXPECT_TRUE(log.contains("decompress: a frame of 128 bytes does not fit the 127 bytes of the output"));
    // A frame that claims 2032 x 65519 in a stream of a few bytes fails
    // before anything is decoded.
    std::string claims = stream;
    // Offset 5 holds the lines and then the columns, two bytes each: 0x07F0 is 2032 and 0xFFEF is
    // 65519, and with 2 bytes per sample that makes 266269216. None of the four bytes is zero,
    // which a plain literal could not carry.
    claims.replace(claims.find("\xFF\xC3") + 5, 4, "\x07\xF0\xFF\xEF");
    EXPECT_EQ(ljpeg_decode(claims, 128, &out), -1);
    EXPECT_TRUE(log.contains("decompress: a frame of 266269216 bytes does not fit the 128 bytes of the output"));

    std::string huge = stream;
    // 65535 x 65535 x 2 is 8589672450, more than 32 bits can hold. The full number in the message
    // shows the size was computed in a wider type and did not wrap to something small that fits.
    huge.replace(huge.find("\xFF\xC3") + 5, 4, "\xFF\xFF\xFF\xFF");
    EXPECT_EQ(ljpeg_decode(huge, 128, &out), -1);
    EXPECT_TRUE(log.contains("decompress: Could not resize output buffer to 8589672450"));
}

// An output that cuts off keeps the frame's first bytes; the rows past them
// are not decoded, however many the stream claims.
TEST(CodecLjpeg, AnOutputThatCutsOffKeepsTheFirstRows) {
    ljpeg_spec spec;
    spec.width = 40;
    spec.height = 30;
    spec.precision = 16;
    const std::vector<uint16_t> samples = random_samples(spec, 9);
    const std::string stream = ljpeg_encode(spec, samples);
    const std::string expected = expected_output(spec, samples, 16, 0);
    std::string claims = stream;
    // Only the line count changes, to 65519; the width stays 40, so the first rows are the same in
    // both streams.
    claims.replace(claims.find("\xFF\xC3") + 5, 2, "\xFF\xEF");
    for (const std::string& s : {stream, claims}) {
        // Five rows of 80 bytes plus 3 bytes make 403, so the cut falls inside the sixth row and
        // in the middle of a sample.
        codec_buffer kept(2 * 40 * 5 + 3);
        // Without this setting a destination smaller than the frame is refused, as the test before
        // shows, so it has to be set before the decoder is called.
        kept.destination->set_truncate_on_overflow();
        norva_ref_ptr<compress_io_source_class> source(
            new compress_io_source_class(s.data(), static_cast<int32_t>(s.size()), 0));
        ASSERT_EQ(ljpgcor1_decompress(source, kept.destination, "LOSSLESS_JPEG", 1, "MONOCHROME2", 0, 0, "1\\1", 16,
                                      16, 15, 0, 0, 2, 32768),
                  0);
        EXPECT_EQ(kept.written(), expected.substr(0, 2 * 40 * 5 + 3));
    }
}

TEST(CodecLjpeg, TruncatedScanDecodesTheRestFromZeroBits) {
    ljpeg_spec spec;
    spec.width = 40;
    spec.height = 30;
    spec.precision = 16;
    spec.long_codes = true;
    const std::vector<uint16_t> samples = random_samples(spec, 77);
    const std::string stream = ljpeg_encode(spec, samples);
    const std::string expected = expected_output(spec, samples, 16, 0);
    const size_t scan = stream.find("\xFF\xDA") + 10;
    // The cuts leave half of the stream, no coded data at all, and a single byte of it. Each must
    // still succeed and fill the whole frame.
    for (size_t keep : {stream.size() / 2, scan, scan + 1}) {
        std::string out;
        ASSERT_EQ(ljpeg_decode(stream.substr(0, keep), static_cast<int32_t>(expected.size()), &out), 0);
        ASSERT_EQ(out.size(), expected.size());
        // Only the half stream holds complete rows to compare. Five of the 30 rows are checked,
        // well short of the cut, since the rows after it come from zero bits.
        if (keep == stream.size() / 2) { EXPECT_EQ(out.substr(0, 2 * 40 * 5), expected.substr(0, 2 * 40 * 5)); }
    }
}

TEST(CodecLjpeg, RowPutterKinds) {
    struct putter_case {
        int32_t kind;
        int32_t pt;
        std::vector<uint16_t> row;
        int32_t samples_per_row;
        std::string bytes;
    };
    // Values are cut to the output width after the shift: 300 is 0x12C and leaves 0x2C, 200
    // shifted by 1 is 0x190 and leaves 0x90, and 0x1234 shifted by 4 leaves 0x2340. In the RGB
    // case samples_per_row is 2 for six values, so it counts pixels there.
    const std::vector<putter_case> cases = {
        {row_putter::BYTE_ROWPUTTER, 0, {300, 7}, 2, "\x2C\x07"},
        {row_putter::BYTE_ROWPUTTER_PT, 1, {200, 3}, 2, std::string("\x90\x06", 2)},
        {row_putter::SHORT_LITTLE_ROWPUTTER, 0, {0x1234}, 1, "\x34\x12"},
        {row_putter::SHORT_LITTLE_ROWPUTTER_PT, 4, {0x1234}, 1, std::string("\x40\x23", 2)},
        {row_putter::SHORT_BIG_ROWPUTTER, 0, {0x1234}, 1, "\x12\x34"},
        {row_putter::SHORT_BIG_ROWPUTTER_PT, 4, {0x1234}, 1, std::string("\x23\x40", 2)},
        {row_putter::SHORT_ROWPUTTER_PT, 8, {0x1234}, 1, std::string("\x00\x34", 2)},
        {row_putter::RGB_ROWPUTTER, 0, {1, 2, 3, 260, 5, 6}, 2, "\x01\x02\x03\x04\x05\x06"},
    };
    for (const putter_case& c : cases) {
        SCOPED_TRACE(c.kind);
        huffdecoder putter;
        // The buffer is exactly one row long, so the first row brings output_remaining to 0 and a
        // second one must be refused.
        ASSERT_EQ(putter.resize_output_buffer(static_cast<int32_t>(c.bytes.size())), 0);
        putter.kind = c.kind;
        putter.point_transform = c.pt;
        putter.samples_per_row = c.samples_per_row;
        ASSERT_EQ(putter.put_row(c.row.data()), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(putter.output_buffer), c.bytes.size()), c.bytes);
        EXPECT_EQ(putter.output_remaining, 0);
        EXPECT_EQ(putter.put_row(c.row.data()), -1);
    }

    huffdecoder planes;
    ASSERT_EQ(planes.resize_output_buffer(12), 0);
    planes.kind = row_putter::RGB_DESCRAMBLER_ROWPUTTER;
    planes.samples_per_row = 2;
    planes.plane_size = 4;
    // The planes are filled side by side, so the remaining count covers one plane of 4 bytes and
    // not all 12. It is set after resize_output_buffer, which sets the count itself and would
    // overwrite it.
    planes.output_remaining = 4;
    const uint16_t row0[] = {1, 2, 3, 4, 5, 6};
    const uint16_t row1[] = {7, 8, 9, 10, 11, 12};
    ASSERT_EQ(planes.put_row(row0), 0);
    ASSERT_EQ(planes.put_row(row1), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(planes.output_buffer), 12),
              "\x01\x04\x07\x0A\x02\x05\x08\x0B\x03\x06\x09\x0C");
    EXPECT_EQ(planes.output_remaining, 0);
    // A refused row must not move the cursor.
    uint8_t* cursor = planes.output_cursor;
    EXPECT_EQ(planes.put_row(row0), -1);
    EXPECT_EQ(planes.output_cursor, cursor);

    // Eight bytes leave plenty of room for one sample, so these rows are refused for their kind
    // alone.
    for (int32_t kind : {0, 13}) {
        huffdecoder none;
        ASSERT_EQ(none.resize_output_buffer(8), 0);
        none.kind = kind;
        none.samples_per_row = 1;
        EXPECT_EQ(none.put_row(row0), -1);
    }
}

TEST(CodecLjpeg, PredictorSevenDoesNotOverflow) {
    uint16_t upper[2] = {65535, 65535};
    uint16_t row[2] = {65535, 0};
    const int32_t zero[1] = {0};
    // Predictor 7 is the mean of the left and upper samples. 65535 + 65535 is 131070 and its half
    // is 65535; a sum kept in 16 bits would wrap to 65534 and give 32767. row[1] goes in as the
    // difference 0 and comes out as the sample.
    predict_row(7, 1, 1, row, zero, upper);
    EXPECT_EQ(row[1], 65535);
}

}  // namespace
