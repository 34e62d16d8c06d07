// The wavelet format: headers of every version, entropy coding, the inverse
// transform, and whole streams made by the codec's own writers decoded back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/codecs/decompress_entry.h"
#include "imaging/codecs/wavelet_codec.h"
#include "imaging/codecs/wavelet_entropy.h"
#include "imaging/codecs/wavelet_format.h"
#include "imaging/codecs/wavelet_transform.h"
#include "port/core/open_flags.h"
#include "tests/imaging/support/wavelet_fixtures.h"
#include "tests/support/log_capture.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature. The tests are nested because a
// preprocessor without that macro could not parse the call inside one combined condition.
#define RQ_HAVE_ALLOCATOR_HOOKS 1
#endif
#endif
#if !defined(RQ_HAVE_ALLOCATOR_HOOKS) && defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ instead. The check for an earlier definition keeps a compiler
// that offers both from defining the macro twice.
#define RQ_HAVE_ALLOCATOR_HOOKS 1
#endif
#if RQ_HAVE_ALLOCATOR_HOOKS
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// Goes by the string's length and not by a terminator, so the zero bytes that fill these headers
// are copied too.
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A tagged header: magic, "3.0", byte order 1, a stored size, the elements.
std::string tagged(const std::string& elements, uint16_t stored_size = 5) {
    // The magic and version take 14 bytes, so the byte order is at offset 14, the size at 15 and
    // 16 with its high byte first, and the elements start at offset 17.
    std::string s = std::string("NORVA WVL V3.0") + '\x01' + static_cast<char>(stored_size >> 8) +
                    static_cast<char>(stored_size & 0xFF);
    return s + elements;
}

// Builds one element: the tag with its high byte first, a type byte, a length byte, then the
// value. The length is a single byte, so a value may have at most 255 bytes. Starting from a
// std::string makes each following + append a character instead of adding integers.
std::string element(uint16_t tag, uint8_t type, const std::string& value) {
    return std::string(1, static_cast<char>(tag >> 8)) + static_cast<char>(tag & 0xFF) + static_cast<char>(type) +
           static_cast<char>(value.size()) + value;
}

// Closes the element list. It comes out as the bytes AA 80 01 01 FF, and a header without it
// fails, as the "no end element" case below shows.
const std::string k_end = element(0xAA80, 1, "\xFF");

// Returns what read returned, 0 or -1. The byte copy is gone after the call, so the tests look at
// the fields that were filled in h and never at the buffer.
int32_t read_header(wavelet_tag_header* h, const std::string& s) {
    const std::vector<uint8_t> b = bytes(s);
    return h->read(b.data(), static_cast<int32_t>(b.size()));
}

// ---------------------------------------------------------------- headers

TEST(WaveletHeader, TaggedHeaderOfOnlyTheEndElementKeepsEveryDefault) {
    wavelet_tag_header h;
    ASSERT_EQ(read_header(&h, tagged(k_end)), 0);
    // A freshly constructed header supplies the expected row count, so this check follows the
    // type's own default instead of repeating a number.
    const wavelet_header defaults;
    // Code 5 is how "3.0" is held. Further down, codes 1, 2, 3 and 4 stand for 1.2, 2.0, 2.2 and
    // 2.3.
    EXPECT_EQ(h.version_code, 5);
    EXPECT_EQ(h.rows, defaults.rows);
    EXPECT_EQ(h.levels, 6);
    EXPECT_EQ(h.coding_mode, 16);
    EXPECT_EQ(h.value_aa12, 255);
    EXPECT_EQ(h.value_aa17, 7);
    EXPECT_EQ(h.frames, 1);
    EXPECT_EQ(h.photometric, "MONOCHROME");
    EXPECT_EQ(h.text_aa16, "XX");
    EXPECT_FLOAT_EQ(h.value_aa33, -1.0f);
    // Recomputed for the default texts; the stored 5 plays no part.
    EXPECT_EQ(h.get_header_size(), 214);
    EXPECT_EQ(h.byte_order, 1);
    EXPECT_EQ(h.colour_space, "");
}

TEST(WaveletHeader, TaggedHeaderWrittenAndReadBack) {
    wavelet_tag_header w;
    w.version_code = 5;
    w.photometric = "MONOCHROME2";
    w.rows = 300;
    // A negative value shows that the two stored bytes are read back as signed: -2 goes out as FF
    // FE and would return as 65534 without sign extension.
    w.columns = -2;
    w.levels = 4;
    w.huffman_version = 8;
    w.value_aa31 = 2.5f;
    w.frames = 7;
    std::vector<uint8_t> out;
    ASSERT_EQ(w.write_header(&out), 0);
    EXPECT_EQ(w.header_size, 216);
    ASSERT_EQ(out.size(), 216u);
    // The writer stores the size it has worked out at offsets 15 and 16, high byte first: 0 * 256
    // + 216.
    EXPECT_EQ(out[15] * 256 + out[16], 216);
    // With one plane the writer copies the photometric text into the colour space; the second half
    // of the test shows what happens with three planes.
    EXPECT_EQ(w.colour_space, "MONOCHROME2");
    wavelet_tag_header r;
    ASSERT_EQ(r.read(out.data(), static_cast<int32_t>(out.size())), 0);
    EXPECT_EQ(r.rows, 300);
    EXPECT_EQ(r.columns, -2);
    EXPECT_EQ(r.levels, 4);
    EXPECT_EQ(r.huffman_version, 8);
    EXPECT_EQ(r.frames, 7);
    EXPECT_FLOAT_EQ(r.value_aa31, 2.5f);
    EXPECT_EQ(r.photometric, "MONOCHROME2");
    EXPECT_EQ(r.get_header_size(), 216);

    // Colour writes "YCBCR" as the colour space, and the reader turns on ycbcr.
    w.planes = 3;
    // Emptied first, so that the header read back below can only be the colour one.
    out.clear();
    ASSERT_EQ(w.write_header(&out), 0);
    wavelet_tag_header colour;
    ASSERT_EQ(colour.read(out.data(), static_cast<int32_t>(out.size())), 0);
    EXPECT_EQ(colour.colour_space, "YCBCR");
    EXPECT_EQ(colour.ycbcr, 1);
}

TEST(WaveletHeader, ElementsAreReadByTypeAndTheFirstOfEqualTagsCounts) {
    wavelet_tag_header h;
    // The strings are given explicit lengths because their zero bytes would end an ordinary
    // literal. Tag 0xAA05 announces four bytes where a short needs two: 01 02 becomes the value
    // and 77 77 is passed over, so that the next element is still found.
    const std::string elements = element(0xAA05, 3, std::string("\x01\x02\x77\x77", 4)) +  // short of length 4
                                 element(0xAA06, 3, std::string("\x00\x40", 2)) +
                                 element(0xAA06, 3, std::string("\x00\x50", 2)) +
                                 element(0xAA13, 1, "\x05") + element(0xAA21, 2, "RGB") +
                                 element(0xAA31, 6, std::string("\x40\x20\x00\x00", 4)) + k_end;
    ASSERT_EQ(read_header(&h, tagged(elements)), 0);
    EXPECT_EQ(h.rows, 0x0102);
    // Tag 0xAA06 occurs twice, with 0x40 and then 0x50, and the later value does not replace the
    // earlier one.
    EXPECT_EQ(h.columns, 0x40);
    EXPECT_EQ(h.huffman_version, 5);  // a tagged header keeps any version
    EXPECT_EQ(h.photometric, "RGB");
    // A float is stored with its high byte first: 40 20 00 00 is 0x40200000, which is 1.25 * 2 =
    // 2.5.
    EXPECT_FLOAT_EQ(h.value_aa31, 2.5f);
}

// Each case has to return -1 and also log its own line, so a header that fails for a different
// reason than the one intended does not pass.
TEST(WaveletHeader, BadHeadersFailWithTheirLines) {
    struct bad {
        std::string name, stream, line;
    };
    // The first two streams are padded with 40 zero bytes so that they fail on their text and not
    // on their length. The element past the end announces 11 characters but is cut to 8 bytes,
    // four of which are the tag, type and length, leaving "MONO". The last stream is the 14-byte
    // magic and two more bytes.
    const std::vector<bad> cases = {
        {"wrong magic", "NORVA WVX V3.0" + std::string(40, '\0'),
         "wavelet_tag_header::read :This isn't a NORVA wavelet compression file "},
        {"unknown version", "NORVA WVL V4.0" + std::string(40, '\0'),
         "wavelet_tag_header::read :This version isn't supported "},
        {"tag without 0xAA", tagged(element(0x1234, 1, "\x01") + k_end),
         "element_manager::read_element: This is a wrong, tag = 0x1234"},
        {"unknown type", tagged(element(0xAA05, 5, "\x01") + k_end),
         "element_manager::read_element: This data type is n't supported"},
        {"element past the end", tagged(element(0xAA21, 2, "MONOCHROME2").substr(0, 8)),
         "wavelet_tag_header::read : error in reading a file header "},
        {"no end element", tagged(element(0xAA05, 3, std::string("\x00\x10", 2))),
         "element_manager::read: get a wrong element"},
        {"fixed header cut short", std::string("NORVA WVL V2.0\x01\x00", 16),
         "wavelet_header::read: header runs past"},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture for each case, so that a line logged by an earlier case is not the one that
        // matches.
        rq_log_capture log(7);
        wavelet_tag_header h;
        EXPECT_EQ(read_header(&h, c.stream), -1);
        EXPECT_TRUE(log.contains(c.line)) << log.text();
    }
}

TEST(WaveletHeader, FixedHeadersOfEachVersion) {
    // 2.2 reads the float and byte after the text only at Huffman version 16.
    for (int32_t version : {8, 16}) {
        // Both passes store 2.5 and 9 in the header object. Only the pass with version 16 gets
        // them back; with version 8 the reader reports 1.0 and 16 instead.
        wavelet_tag_header w;
        w.version_code = 3;
        w.huffman_version = version;
        w.value_aa15 = 2.5f;
        w.value_aa30 = 9;
        w.photometric = "RGB";
        std::vector<uint8_t> out;
        ASSERT_EQ(w.write_header(&out), 0);
        // A 2.2 header has 64 bytes whatever its text, while the size of a 2.3 header further down
        // grows with its texts.
        ASSERT_EQ(out.size(), 64u);
        wavelet_tag_header r;
        ASSERT_EQ(r.read(out.data(), 64), 0);
        EXPECT_EQ(r.version_code, 3);
        EXPECT_EQ(r.header_revision, 12);
        EXPECT_EQ(r.photometric, "RGB");
        EXPECT_FLOAT_EQ(r.value_aa15, version == 16 ? 2.5f : 1.0f);
        EXPECT_EQ(r.value_aa30, version == 16 ? 9 : 16);
        EXPECT_EQ(r.get_header_size(), 64);
    }
    // 2.3 stores its exact size and hundredths; -100 reads as -1.0.
    wavelet_tag_header w;
    w.version_code = 4;
    w.photometric = "MONOCHROME2";
    w.text_aa16 = "ABC";
    w.value_aa31 = -1.0f;
    w.value_aa33 = 1.25f;
    std::vector<uint8_t> out;
    ASSERT_EQ(w.write_header(&out), 0);
    // 58 fixed bytes, the 11 characters of "MONOCHROME2" and the 3 of "ABC" make 72, the number
    // that is also stored at offsets 15 and 16.
    EXPECT_EQ(out.size(), 58u + 11 + 3);
    EXPECT_EQ(out[15] * 256 + out[16], 72);
    // The field sits behind the photometric text, so its offset moves by the 11 characters to 60
    // and 61. -1.0 in hundredths is -100, which is 0xFF9C in 16 bits.
    EXPECT_EQ(out[49 + 11] * 256 + out[50 + 11], 0xFF9C);
    wavelet_tag_header r;
    ASSERT_EQ(r.read(out.data(), static_cast<int32_t>(out.size())), 0);
    EXPECT_FLOAT_EQ(r.value_aa31, -1.0f);
    EXPECT_FLOAT_EQ(r.value_aa33, 1.25f);
    EXPECT_EQ(r.text_aa16, "ABC");
    EXPECT_EQ(r.get_header_size(), 72);

    // Corrections: Huffman versions other than 2, 4, 8, 16 (and any in 1.2),
    // frames 0 and the 0 of value_aa12.
    struct correction {
        // A version number patched into a written header and the one the reader must report for
        // it. 0 is the result for a number the format version does not allow.
        int32_t version_code, stored_huffman, want_huffman;
    };
    // Code 1 is format 1.2, where even the otherwise valid 16 turns into 0. With code 2 the 3 is
    // corrected and the 4 kept; with code 3 the 16 is kept and the 7 corrected.
    for (const correction& c : std::vector<correction>{{2, 3, 0}, {1, 16, 0}, {2, 4, 4}, {3, 16, 16}, {3, 7, 0}}) {
        wavelet_tag_header f;
        f.version_code = c.version_code;
        std::vector<uint8_t> h;
        ASSERT_EQ(f.write_header(&h), 0);
        // Bytes 37 and 38 hold the Huffman version, high byte first. Patching the written header
        // leaves all its other fields as the writer produced them.
        h[38] = static_cast<uint8_t>(c.stored_huffman);
        h[37] = 0;
        // From code 3 on, bytes 39 and 40 are the frame count. Clearing them gives the reader a
        // count of 0, which it must turn into 1.
        if (c.version_code >= 3) h[39] = h[40] = 0;
        wavelet_tag_header g;
        ASSERT_EQ(g.read(h.data(), static_cast<int32_t>(h.size())), 0);
        EXPECT_EQ(g.huffman_version, c.want_huffman) << c.version_code << " " << c.stored_huffman;
        // A fixed header yields 3 here, whereas a tagged header that leaves the field out yields
        // 255.
        EXPECT_EQ(g.value_aa12, 3);
        EXPECT_EQ(g.frames, 1);
    }

    // The 2.2 writer refuses a text that would run past its 64 bytes; an unknown code fails.
    rq_log_capture log(7);
    wavelet_tag_header long_text;
    long_text.version_code = 3;
    // Sixteen characters are more than the fixed 64 bytes have room for; the three of "RGB" fitted
    // above.
    long_text.photometric = std::string(16, 'P');
    std::vector<uint8_t> ignored;
    EXPECT_EQ(long_text.write_header(&ignored), -1);
    // None of the format versions has code 7. The same object is reused with its long text still
    // set, so the logged line is what shows that the code was the reason this time.
    long_text.version_code = 7;
    EXPECT_EQ(long_text.write_header(&ignored), -1);
    EXPECT_TRUE(log.contains("wavelet_header::write: NORVA WVL V 7won't supported now")) << log.text();
}

TEST(WaveletHeader, HeaderThroughAFileObject) {
    rq_temp_dir dir;
    const std::string path = dir.file("header.bin");
    wavelet_tag_header w;
    w.version_code = 3;
    w.rows = 321;
    w.photometric = "RGB";
    {
        // The inner scope ends the writing object before the file's size is read and the file is
        // opened again by its path.
        norva_file_class f;
        const int32_t create = port::crt_o_wronly | port::crt_o_creat | port::crt_o_trunc | port::crt_o_binary;
        ASSERT_EQ(f.open(path.c_str(), create, 0600), 0);
        EXPECT_EQ(w.write_header_to_file(&f), 0);
    }
    EXPECT_EQ(rq_read_file(path).size(), 64u);
    norva_file_class f;
    ASSERT_EQ(f.open(path.c_str(), port::crt_o_rdonly | port::crt_o_binary, 0), 0);
    wavelet_tag_header r;
    ASSERT_EQ(r.read_header_from_file(&f), 0);
    EXPECT_EQ(r.rows, 321);
    EXPECT_EQ(r.photometric, "RGB");
    // Seeking by 0 from the current position returns that position. It is 0, so reading the header
    // leaves the file at its start and a caller can read the whole stream from there.
    EXPECT_EQ(f.lseek(0, SEEK_CUR), 0);
}

// The test builds a header of 100 bytes by hand: 16 fixed bytes starting with the block length, a
// 2-byte table size, a 2-byte pair count and 20 pairs of 4 bytes.
TEST(WaveletHeader, BlockHeaderKeepsSixteenRatioPairsAndSkipsTheRest) {
    wavelet_subband_block_header b;
    b.version_code = 3;
    b.huffman_version = 16;
    std::string h = std::string("\0\0\0\x40", 4) + '\0' + '\0' + std::string(10, '\0');
    h += std::string("\0\0", 2);     // no table
    h += std::string("\x01\x14", 2);  // 20 pairs in the low byte
    // Each pair is a 16-bit q of k + 1 and a 16-bit ratio in tenths, high bytes first. The largest
    // tenths value is 10 * 19 + 5 = 195, which still fits the low byte.
    for (int32_t k = 0; k < 20; ++k) h += std::string(1, '\0') + static_cast<char>(k + 1) + '\0' + static_cast<char>(10 * k + 5);
    const std::vector<uint8_t> bytes(h.begin(), h.end());
    // The last two arguments choose where the pairs are stored: they are the two indexes of ratios
    // and ratio_counts that are checked below.
    ASSERT_EQ(b.read_block_header(bytes.data(), static_cast<int32_t>(bytes.size()), 1, 2), 0);
    // The length counts all 20 pairs although 16 are kept. A length counted from the kept pairs
    // would be 84 and would point into the pairs instead of behind them.
    EXPECT_EQ(b.header_length, 16 + 2 + 2 + 80);
    EXPECT_EQ(b.block_length, 0x40u);
    EXPECT_EQ(b.ratio_counts[1][2], 16);
    // The last pair kept is k = 15: q is 16 and the ratio is 155 tenths, or 15.5.
    EXPECT_EQ(b.ratios[1][2][15].q, 16);
    EXPECT_FLOAT_EQ(b.ratios[1][2][15].ratio, 15.5f);
    // Cut anywhere, the header fails instead of reading on.
    rq_log_capture log(7);
    // The cuts fall inside the block length, the table size, the first pair, and one byte before
    // the end of the 100.
    for (size_t cut : {size_t(3), size_t(17), size_t(21), size_t(99)})
        EXPECT_EQ(b.read_block_header(bytes.data(), static_cast<int32_t>(cut), 1, 2), -1) << cut;
}

// ---------------------------------------------------------------- entropy

TEST(WaveletEntropy, ZeroRunSymbols) {
    // Symbols have 16 bits: bit 15 marks a run of zeros, bit 14 a negative value, and the low 14
    // bits hold the magnitude. So -3 is 0x4003 and -16383, the largest magnitude, is 0x7FFF.
    struct run_case {
        std::vector<int16_t> coefficients;
        int32_t version;
        std::vector<uint16_t> symbols;
    };
    // Three zeros take two symbols in version 8, 0x8000 for one zero and 0x8001 for two, but the
    // single 0x8003 in version 16. There 0x8040 stands for sixteen zeros, so a run of 20 is 0x8040
    // and then 0x8004.
    const std::vector<run_case> cases = {
        {{5, 0, 0, 0, -3}, 8, {5, 0x8000, 0x8001, 0x4003}},
        {{5, 0, 0, 0, -3}, 16, {5, 0x8003, 0x4003}},
        {std::vector<int16_t>(20, 0), 16, {0x8040, 0x8004}},
        {{0}, 2, {0x8000}},
        {{-16383, 16383, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 16, {0x7FFF, 0x3FFF, 0x8040, 0x0007}},
    };
    for (const run_case& c : cases) {
        // One slot for each coefficient is enough room, since a run takes no more symbols than it
        // has zeros. The return value tells how many slots were filled.
        std::vector<uint16_t> symbols(c.coefficients.size());
        const int32_t n = run_length_encode_zeros(c.coefficients.data(), static_cast<int32_t>(c.coefficients.size()),
                                                  symbols.data(), c.version);
        symbols.resize(static_cast<size_t>(n));
        EXPECT_EQ(symbols, c.symbols) << "version " << c.version;
        // Prefilled with 99, so a zero in the result must have been written by the decoder.
        std::vector<int16_t> back(c.coefficients.size(), 99);
        run_length_decode_zeros(symbols.data(), n, back.data(), static_cast<int32_t>(back.size()), c.version);
        EXPECT_EQ(back, c.coefficients);
    }
    // A run past the tile is cut at its end; symbols that run out leave zeros.
    const uint16_t long_run[] = {0x8000 + 30, 5};
    std::vector<int16_t> tile(6, 99);
    run_length_decode_zeros(long_run, 2, tile.data(), 6, 8);
    // The run covers all six places, and the 5 that follows it has nowhere to go and is dropped.
    EXPECT_EQ(tile, std::vector<int16_t>(6, 0));
    const uint16_t one_value[] = {0x4002};
    run_length_decode_zeros(one_value, 1, tile.data(), 6, 16);
    // 0x4002 is -2. The five places without a symbol of their own are zero.
    EXPECT_EQ(tile, (std::vector<int16_t>{-2, 0, 0, 0, 0, 0}));
}

TEST(WaveletEntropy, QuantiserAndLeafDequantisation) {
    std::vector<int16_t> c = {7, -7, 2, 0, -2, 300};
    // Divides by 3 and drops the remainder towards zero, the same way for both signs: 7 gives 2,
    // -7 gives -2, and 2 and -2 both vanish.
    uniform_quantize_tile(c.data(), 3, static_cast<int32_t>(c.size()));
    EXPECT_EQ(c, (std::vector<int16_t>{2, -2, 0, 0, 0, 100}));
    std::vector<int16_t> same = {7, -7};
    // A factor of 0 means no quantising and must not end in a division by zero.
    uniform_quantize_tile(same.data(), 0, 2);
    EXPECT_EQ(same, (std::vector<int16_t>{7, -7}));

    // The magnitude becomes 2 * 3 + 1 = 7, the middle of 6, 7 and 8, which all quantise to 2, and
    // the sign bit stays. A zero gets no such offset, and a run symbol is no value and passes
    // unchanged.
    EXPECT_EQ(wavelet_dequantize_symbol(0x4002, 3), 0x4007);
    EXPECT_EQ(wavelet_dequantize_symbol(0x0002, 3), 0x0007);
    EXPECT_EQ(wavelet_dequantize_symbol(0x0000, 3), 0x0000);
    EXPECT_EQ(wavelet_dequantize_symbol(0x8003, 3), 0x8003);
    // In the decoder's tree: every value leaf, not the escape or runs.
    const uint16_t symbols[] = {0x4002, 0x4002, 0x4002, 0x8001, 0x8001, 0x8001, 9};
    const huffman coder(symbols, 7, 8);
    std::vector<uint8_t> tree, code;
    coder.serialize(&tree);
    const int32_t n = coder.encode_stream(symbols, 7, &code);
    // The factor 3 is handed to the decoder, so the values come out already multiplied and decode
    // needs no second pass over them.
    const huffman_decode decoder(tree.data(), static_cast<int32_t>(tree.size()), 8, 3, 2);
    ASSERT_EQ(decoder.status(), 0);
    std::vector<uint16_t> out(7);
    ASSERT_EQ(decoder.decode(code.data(), n, out.data(), 7), 0);
    // The 9 occurs once, too rarely for a code of its own in version 8, and travels behind the
    // escape. It is still dequantised: 9 * 3 + 1 = 28.
    EXPECT_EQ(out, (std::vector<uint16_t>{0x4007, 0x4007, 0x4007, 0x8001, 0x8001, 0x8001, 28}));
}

TEST(WaveletEntropy, TreeShapesAndCodes) {
    // Equal weights: the later symbol goes first; codes 00, 01, 1.
    const uint16_t symbols[] = {1, 2, 3, 3};
    const huffman coder(symbols, 4, 2);
    // The weights are 1, 1 and 2. Symbols 1 and 2 are joined first with 2 in front, and that pair
    // then stands before 3, whose weight is also 2.
    EXPECT_EQ(coder.code_text(1), "01");
    EXPECT_EQ(coder.code_text(2), "00");
    EXPECT_EQ(coder.code_text(3), "1");
    std::vector<uint8_t> tree;
    coder.serialize(&tree);
    // The tree is written from the root down: 0 opens an inner node, and 1 is a leaf followed by
    // its symbol, low byte first. Here that is two inner nodes and then the leaves 2, 1 and 3, in
    // the order of the codes 00, 01 and 1.
    EXPECT_EQ(tree, (std::vector<uint8_t>{0, 0, 1, 2, 0, 1, 1, 0, 1, 3, 0}));

    // One symbol: no bits; decoding yields it without reading any.
    const uint16_t single[] = {7, 7, 7, 7};
    const huffman one(single, 4, 2);
    std::vector<uint8_t> code;
    // A lone symbol has an empty code, so the four symbols add no bits and what is left is the two
    // bytes that end a coded stream.
    EXPECT_EQ(one.encode_stream(single, 4, &code), 2);
    EXPECT_EQ(code, (std::vector<uint8_t>{0, 0}));
    tree.clear();
    one.serialize(&tree);
    const huffman_decode back(tree.data(), static_cast<int32_t>(tree.size()), 2, 1, 0);
    std::vector<uint16_t> out(4);
    // Passes a code length of 0 and still expects all four symbols, because the root is itself a
    // leaf.
    ASSERT_EQ(back.decode(code.data(), 0, out.data(), 4), 0);
    EXPECT_EQ(out, (std::vector<uint16_t>(4, 7)));

    // Version 8: a symbol seen twice goes as the escape and its 16 bits.
    const uint16_t rare[] = {1, 1, 1, 0x0123, 0x0123};
    const huffman escaping(rare, 5, 8);
    EXPECT_EQ(escaping.escape_symbol(), 0x8000);
    // A question mark is the answer for a symbol without a code in the tree.
    EXPECT_EQ(escaping.code_text(0x0123), "?");
    code.clear();
    const int32_t n = escaping.encode_stream(rare, 5, &code);
    const std::string esc = escaping.code_text(0x8000);
    // The size is the whole bytes of the bit count plus 2. With one-bit codes for 1 and for the
    // escape that is 3 + 2 * 17 = 37 bits, so 4 + 2 = 6 bytes.
    EXPECT_EQ(n, static_cast<int32_t>((3 * escaping.code_text(1).size() + 2 * (esc.size() + 16)) / 8 + 2));
}

// Symbols of a coded picture through every Huffman version, with the table
// compacted (and split) where the version has it.
TEST(WaveletEntropy, SymbolsRoundTripThroughEveryVersionAndTableForm) {
    // Uses a strong noise of 400 so that the differences between neighbours take many distinct
    // values, which the split table below depends on.
    const std::vector<int32_t> picture = wavelet_picture(64, 64, 12, 3, 400);
    std::vector<int16_t> coefficients;
    // Differences between neighbouring samples stand in for coefficients, and each fifth is forced
    // to zero so that zero runs occur among them.
    for (size_t i = 1; i < picture.size(); ++i)
        coefficients.push_back(static_cast<int16_t>(i % 5 == 0 ? 0 : picture[i] - picture[i - 1]));
    for (int32_t version : {0, 2, 4, 8, 16}) {
        for (bool split : {false, true}) {
            // Splitting the values is tried with version 16 alone; the other versions run once,
            // unsplit.
            if (split && version != 16) continue;
            SCOPED_TRACE("version " + std::to_string(version) + (split ? " split" : ""));
            std::vector<uint16_t> symbols(coefficients.size());
            const int32_t count = run_length_encode_zeros(coefficients.data(),
                                                          static_cast<int32_t>(coefficients.size()), symbols.data(),
                                                          version);
            const huffman coder(symbols.data(), count, version);
            std::vector<uint8_t> tree, code;
            coder.serialize(&tree);
            const int32_t n = coder.encode_stream(symbols.data(), count, &code);
            ASSERT_EQ(static_cast<int32_t>(code.size()), n);
            // Versions below 4 have no compacted form, so the decoder gets the serialized tree
            // itself.
            std::vector<uint8_t> table = tree;
            if (version >= 4) {
                std::vector<uint8_t> field;
                const int32_t length = wavelet_compact_table(tree, split, 1, &field);
                ASSERT_EQ(length, static_cast<int32_t>(field.size()));
                // The field opens with two 16-bit counts, high byte first: the values and how many
                // of them are stored. They are equal unless the table was split.
                const int32_t values = field[0] * 256 + field[1], stored = field[2] * 256 + field[3];
                EXPECT_EQ(values != stored, split);
                if (split) {
                    // Makes sure the picture really gave a large table, so that the split case is
                    // exercised on more than a handful of values.
                    EXPECT_GT(values, 500);
                }
                ASSERT_EQ(wavelet_expand_table(field.data(), length, 1, &table), 0);
                // Expanding must restore the serialized tree byte for byte, since the decoder
                // below is built from the expanded copy.
                EXPECT_EQ(table, tree);
            }
            const huffman_decode decoder(table.data(), static_cast<int32_t>(table.size()), version, 1, 0);
            ASSERT_EQ(decoder.status(), 0);
            std::vector<uint16_t> out(static_cast<size_t>(count));
            ASSERT_EQ(decoder.decode(code.data(), n, out.data(), count), 0);
            // The encoder filled just the first count slots, so the unused rest is cut off before
            // the comparison.
            symbols.resize(static_cast<size_t>(count));
            EXPECT_EQ(out, symbols);
        }
    }
}

// A table that cannot be parsed shows as status -1 on the constructed decoder, so callers have to
// check status before they decode.
TEST(WaveletEntropy, MalformedTablesFail) {
    struct bad {
        std::string name;
        std::vector<uint8_t> table;
        int32_t version;
        std::string line;
    };
    // In turn: a node marker that is neither 0 nor 1; an inner node whose children are missing; a
    // leaf with one of its two symbol bytes; and a version-8 table of two bytes, too short to hold
    // a tree after its prefix. An empty line means that no particular message is required.
    const std::vector<bad> cases = {
        {"marker 2", {0, 1, 5, 0, 2, 0, 0}, 2, "huffman_decode::build_tree: Error reading Huffman Tree!"},
        {"ends early", {0, 1, 5, 0, 0}, 2, "huffman_decode::build_tree: Huffman Tree ends early"},
        {"leaf cut", {1, 5}, 2, "huffman_decode::build_tree: Huffman Tree ends early"},
        {"prefix only", {1, 0x80}, 8, ""},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.name);
        rq_log_capture log(7);
        const huffman_decode d(c.table.data(), static_cast<int32_t>(c.table.size()), c.version, 1, 0);
        EXPECT_EQ(d.status(), -1);
        if (!c.line.empty()) {
            EXPECT_TRUE(log.contains(c.line)) << log.text();
        }
    }
    rq_log_capture log(7);
    // A complete tree of one leaf, symbol 4, so the failure of decode comes from the version -1
    // and not from the table.
    const uint8_t tree[] = {1, 4, 0};
    const huffman_decode negative(tree, 3, -1, 1, 0);
    uint16_t out[2];
    EXPECT_EQ(negative.decode(tree, 3, out, 2), -1);
    EXPECT_TRUE(log.contains("huffman_node::decode unknown Huffman coding version -1"));
    const uint16_t s[] = {1, 2};
    std::vector<uint8_t> code;
    // The encoder reports an unknown version by returning 0 bytes, unlike the decoder, which
    // returns -1.
    EXPECT_EQ(huffman(s, 2, -1).encode_stream(s, 2, &code), 0);
    EXPECT_TRUE(log.contains("huffman::encode_stream unknown Huffman coding version -1"));

    // Compacted fields whose counts or bitmap overrun fail.
    std::vector<uint8_t> expanded;
    // The last of the 16-bit counts says 9 while just two bytes follow it.
    const std::vector<uint8_t> short_field = {0, 2, 0, 2, 0, 1, 0, 9, 5, 0};
    EXPECT_EQ(wavelet_expand_table(short_field.data(), static_cast<int32_t>(short_field.size()), 1, &expanded), -1);
    // Here the counts agree with the eleven bytes. It is the bitmap in the last byte, 0xC0, that
    // asks for more than the field holds.
    const std::vector<uint8_t> greedy_bitmap = {0, 2, 0, 2, 0, 2, 0, 1, 5, 0, 0xC0};
    EXPECT_EQ(wavelet_expand_table(greedy_bitmap.data(), static_cast<int32_t>(greedy_bitmap.size()), 1, &expanded),
              -1);
}

TEST(WaveletEntropy, TilesCoverTheBlockWithZeroEdges) {
    std::vector<int16_t> block;
    for (int16_t i = 1; i <= 15; ++i) block.push_back(i);  // 3 x 5
    // Three rows need two tiles and five columns need three, so six tiles of four cells make 24.
    std::vector<int16_t> tiles(static_cast<size_t>(wavelet_tiles_covering(3, 5, 2, 2) * 4), 0);
    ASSERT_EQ(tiles.size(), 24u);
    convert_block_to_tiles(true, block.data(), 3, 5, tiles.data(), 2, 2);
    // Tiles follow each other from left to right and then down, each stored row by row: 1 2 6 7 is
    // the top left one. The third holds 5 and 10 with zeros beside them, and the bottom row of
    // tiles has zeros under 11 to 15.
    EXPECT_EQ(tiles, (std::vector<int16_t>{1, 2, 6, 7, 3, 4, 8, 9, 5, 0, 10, 0, 11, 12, 0, 0, 13, 14, 0, 0, 15, 0,
                                           0, 0}));
    std::vector<int16_t> back(15, 0);
    // The same function with false copies from the tiles back to the block. The padding cells have
    // no place in the 3 x 5 block and are left out.
    convert_block_to_tiles(false, back.data(), 3, 5, tiles.data(), 2, 2);
    EXPECT_EQ(back, block);
}

// ---------------------------------------------------------------- transform

TEST(WaveletTransform, LevelsFollowTheSmallerSide) {
    struct level_case {
        int32_t rows, columns, count, level0_rows;
        std::string line;
    };
    // The cases agree with halving the smaller side, rounding up, until it is at most 64: 512
    // passes 256 and 128 to 64, which makes 4 levels, and 65 becomes 33, which makes 2. 4096 would
    // need 7 levels and is held at 6, so its level 0 has 4096 / 32 = 128 rows. The side of 2000
    // does not add levels to the 65.
    const std::vector<level_case> cases = {
        {512, 512, 4, 64, ""},
        {4096, 4096, 6, 128, "image_manager::set_mallat_level: Mallat levels are 7, which are larger than default 6"},
        {30, 1000, 1, 30,
         "image_manager::set_mallat_level: File dimension is small than 32, cannot do wavelet decomposing"},
        {33, 65, 1, 33, ""},
        {65, 2000, 2, 33, ""},
    };
    for (const level_case& c : cases) {
        rq_log_capture log(7);
        image_manager m;
        m.rows = c.rows;
        m.columns = c.columns;
        m.init_parms();
        EXPECT_EQ(m.level_count, c.count) << c.rows << " x " << c.columns;
        // Level 0 is the smallest and the last level is the full picture, so the indexes run from
        // coarse to fine.
        EXPECT_EQ(m.level_rows[0], c.level0_rows);
        EXPECT_EQ(m.level_rows[c.count - 1], c.rows);
        if (!c.line.empty()) {
            // These are notices, not failures: the manager has set its levels as checked above and
            // goes on.
            EXPECT_TRUE(rq_logged(log, 'I', c.line)) << log.text();
        }
    }
    image_manager m;
    m.rows = m.columns = 512;
    m.init_parms();
    EXPECT_EQ(std::vector<int32_t>(m.level_columns, m.level_columns + 4), (std::vector<int32_t>{64, 128, 256, 512}));

    rq_log_capture log(7);
    wavelet_header h;
    // Six levels allow the indexes 0 to 5. Requests outside that range are pulled to the nearer
    // end and logged, not refused.
    h.levels = 6;
    h.set_start_level(-1);
    EXPECT_EQ(h.start_level, 0);
    h.set_start_level(9);
    EXPECT_EQ(h.start_level, 5);
    h.set_end_level(9);
    EXPECT_EQ(h.end_level, 5);
    EXPECT_TRUE(log.contains("wavelet_header::set_start_level: Required level start is less than 0, set to 0"));
    EXPECT_TRUE(log.contains("wavelet_header::set_start_level: Required level start is larger than 5, set to 5"));
    EXPECT_TRUE(log.contains("wavelet_header::set_end_level: Required level end is larger than 5, set to 5"));
}

// The kernels against the edge formulas written out, and against the test's
// forward kernels for both parities and both sample widths.
TEST(WaveletTransform, KernelsAtTheirEdges) {
    // Scratch space for the low and high halves of a line. 40 entries cover the longest line used
    // here, which has 34 samples.
    std::vector<int32_t> low(40), high(40);
    // Two-six, n = 9: y[8] is L[4].
    std::vector<int16_t> x = {10, 20, 30, 40, 50, 1, 2, 3, 4};
    // The line comes in as its low half followed by its high half, here 10 to 50 and then 1 to 4,
    // and is rebuilt in place. An odd length gives the low half one sample more, and that one has
    // no partner.
    inverse_two_six(x.data(), 9, low.data(), high.data());
    EXPECT_EQ(x[8], 50);
    // Two-six's first pair with L[-1] = L[0]: P = (20 - 10 + 2) >> 2 = 3, d = -2.
    EXPECT_EQ(x[0], 10 + ((-2 + 1) >> 1));
    // The high value 1 minus the prediction 3 gives d = -2, so the pair comes out as 9 and 11: it
    // differs by d and its mean is the low value 10.
    EXPECT_EQ(x[1], 10 - (-2 >> 1));

    // Two-ten, even n: the written-out first, second and last two pairs.
    const std::vector<int32_t> l = {100, 140, 90, 60, 75}, h = {3, -4, 5, -6, 7};
    std::vector<int32_t> y(l);
    y.insert(y.end(), h.begin(), h.end());
    inverse_two_ten(y.data(), 10, low.data(), high.data());
    // Works out one pair from the original l and h, which the inverse does not touch because it
    // ran on the copy y. For k = 0 the term is 1030, the prediction (1030 + 32) >> 6 = 16, and d =
    // 3 - 16 = -13, so the pair is 94 and 107.
    auto check_pair = [&](int32_t k, int32_t term) {
        const int32_t d = h[k] - ((term + 32) >> 6);
        EXPECT_EQ(y[2 * k], l[k] + ((d + 1) >> 1)) << "k " << k;
        EXPECT_EQ(y[2 * k + 1], y[2 * k] - d) << "k " << k;
    };
    // The weights add up to zero in each of these edge formulas, 25 - 22 - 3 for this one, so
    // equal neighbours predict no difference. The middle pair, k = 2, is left to the round trips
    // below.
    check_pair(0, 25 * l[1] - 22 * l[0] - 3 * l[2]);
    check_pair(1, 22 * l[2] - 19 * l[0] - 3 * l[3]);
    check_pair(3, 3 * l[1] + 19 * l[4] - 22 * l[2]);
    check_pair(4, 3 * l[2] + 22 * l[4] - 25 * l[3]);

    // Nine-seven-M, odd n: y[n-1] is L[nH]; the last odd sample uses 18 y[2nH-2] - 2 y[2nH-4].
    std::vector<int32_t> z = {100, 140, 90, 60, 75, 3, -4, 5, -6};
    inverse_nine_seven(z.data(), 9, low.data(), high.data());
    EXPECT_EQ(z[8], 75);
    // The weights add up to 16 here, 18 - 2, and also in the line below, 9 + 8 - 1. The 8 rounds
    // the shift by 4, so a flat line predicts itself.
    EXPECT_EQ(z[7], -6 + ((18 * z[6] - 2 * z[4] + 8) >> 4));
    EXPECT_EQ(z[1], 3 + ((9 * z[0] + 8 * z[2] - z[4] + 8) >> 4));

    typedef void (*forward_fn)(std::vector<int32_t>*);
    // The inverse kernels are overloaded on the sample type, and these exact pointer types select
    // the right overload when the table is filled. The scratch halves are 32 bits wide in both.
    typedef void (*inverse16)(int16_t*, int32_t, int32_t*, int32_t*);
    typedef void (*inverse32)(int32_t*, int32_t, int32_t*, int32_t*);
    const struct {
        const char* name;
        forward_fn forward;
        inverse16 narrow;
        inverse32 wide;
    } kernels[] = {
        {"two-ten", wavelet_forward_two_ten, inverse_two_ten, inverse_two_ten},
        {"two-six", wavelet_forward_two_six, inverse_two_six, inverse_two_six},
        {"nine-seven", wavelet_forward_nine_seven, inverse_nine_seven, inverse_nine_seven},
    };
    for (const auto& k : kernels)
        for (int32_t n : {8, 9, 10, 11, 33, 34}) {
            SCOPED_TRACE(std::string(k.name) + " n " + std::to_string(n));
            std::vector<int32_t> signal;
            // The samples lie between -80 and 199, so negative values occur, and the signal and
            // its coefficients fit the narrow 16-bit version.
            for (int32_t i = 0; i < n; ++i) signal.push_back((i * 37 + n * 11) % 200 - (i % 3) * 40);
            std::vector<int32_t> coded = signal;
            k.forward(&coded);
            // Copied before the wide kernel runs, because that one overwrites coded in place.
            std::vector<int16_t> narrow(coded.begin(), coded.end());
            k.narrow(narrow.data(), n, low.data(), high.data());
            EXPECT_EQ(std::vector<int32_t>(narrow.begin(), narrow.end()), signal);
            k.wide(coded.data(), n, low.data(), high.data());
            EXPECT_EQ(coded, signal);
        }
}

// Halved chroma lies in the top left corner of a full-size plane and is spread out in place. Here
// that is a 3 x 3 corner holding 10 * row + column, with -1 everywhere else to show which cells
// were written.
TEST(WaveletTransform, ChromaReplicationAndColourConversion) {
    std::vector<std::vector<int16_t>> plane(7, std::vector<int16_t>(7, -1));
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c) plane[r][c] = static_cast<int16_t>(10 * r + c);
    std::vector<int16_t*> rows;
    for (auto& row : plane) rows.push_back(row.data());
    replicate_chroma(rows.data(), 7, 7);
    for (int32_t r = 0; r < 7; ++r)
        for (int32_t c = 0; c < 7; ++c) {
            // Each sample fills a 2 x 2 square, so cell (5, 4) takes 10 * 2 + 2 = 22 from (2, 2).
            // The odd last row and column have no complete square and keep their -1.
            const int16_t want = r < 6 && c < 6 ? static_cast<int16_t>(10 * (r / 2) + c / 2) : -1;
            if (r == 6 || c == 6) {
                if (r < 3 && c < 3) continue;  // row 6 / column 6 keep what they held
            }
            EXPECT_EQ(plane[r][c], want) << r << "," << c;
        }

    int16_t y[2] = {100, 50}, cb[2] = {128, 300}, cr[2] = {128, -20};
    int16_t* yr[1] = {y};
    int16_t* cbr[1] = {cb};
    int16_t* crr[1] = {cr};
    // The three rows are converted in place: the Y row becomes red, the Cb row green and the Cr
    // row blue. The first pixel has neutral chroma, 128 in both, so all three take its Y.
    ycbcr_to_rgb(1, 2, yr, cbr, crr);
    EXPECT_EQ(y[0], 100);
    EXPECT_EQ(cb[0], 100);
    EXPECT_EQ(cr[0], 100);
    // Cb and Cr are clamped to 255 and 0 before the lookup.
    EXPECT_EQ(y[1], 50 + (static_cast<int32_t>(-128 * 91881.472) >> 16));
    EXPECT_EQ(cb[1], 50 + ((static_cast<int32_t>(127 * -22571.515904) + static_cast<int32_t>(-128 * -46801.87904)) >> 16));
    // The factors are fractions scaled by 65536, such as 1.402 * 65536 = 91881.472, and the shift
    // by 16 takes the scale out again. The second pixel comes out as -130, 97 and 275, so limiting
    // the result to the sample range is left to a later step.
    EXPECT_EQ(cr[1], 50 + (static_cast<int32_t>(127 * 116129.792) >> 16));
}

// ---------------------------------------------------------------- whole streams

TEST(WaveletSyntaxes, TheTwoPrivateSyntaxesAreKindFive) {
    const wavelet_versions versions;
    EXPECT_EQ(versions.is_wavelet_syntax("1.2.840.806417.3500.30.2"), 1);
    EXPECT_EQ(versions.is_wavelet_syntax("1.2.840.806417.3500.30.1"), 1);
    // Differs from the accepted two in its last digit alone, so the whole identifier counts and
    // not just its beginning.
    EXPECT_EQ(versions.is_wavelet_syntax("1.2.840.806417.3500.30.3"), 0);
    EXPECT_EQ(versions.default_header_version(), 4);
    EXPECT_EQ(compression_kind_of_transfer_syntax("1.2.840.806417.3500.30.1"), COMPRESSION_KIND_WAVELET);
    EXPECT_EQ(compression_kind_of_transfer_syntax("1.2.840.806417.3500.30.3"), COMPRESSION_KIND_UNKNOWN);
}

struct trip_case {
    std::string name;
    wavelet_spec spec;
    int32_t noise;
};

// Up to 8 stored bits go into one byte and more go into two. The kind picks the filter: 0 is
// two-ten, 1 the wide two-ten, 2 two-six and 3 nine-seven, as the case names below show. Fields
// not set here keep the defaults of wavelet_spec.
wavelet_spec grey_spec(int32_t rows, int32_t columns, int32_t bits, int32_t kind) {
    wavelet_spec s;
    s.rows = rows;
    s.columns = columns;
    s.bits_stored = bits;
    s.bits_allocated = bits <= 8 ? 8 : 16;
    s.filter_kind = kind;
    return s;
}

// Takes the spec by value and returns the changed copy, so a table row can adjust a few fields in
// place without touching the spec it started from.
template <class F>
wavelet_spec with(wavelet_spec s, F change) {
    change(&s);
    return s;
}

// Encodes a generated picture and asks for the same samples back, bit for bit, across the filters,
// format versions, byte orders, tile sizes and level 0 methods.
TEST(WaveletStream, GreyRoundTripsAreBitExact) {
    const std::vector<trip_case> cases = {
        {"8 bits two-ten", grey_spec(96, 80, 8, 0), 4},
        {"8 bits two-six", grey_spec(96, 80, 8, 2), 4},
        {"8 bits nine-seven", grey_spec(96, 80, 8, 3), 4},
        {"12 bits two-ten tiled", with(grey_spec(130, 97, 12, 0), [](wavelet_spec* s) { s->tile_rows = 16, s->tile_columns = 12; }), 30},
        {"12 bits two-six", grey_spec(67, 140, 12, 2), 30},
        {"12 bits nine-seven odd sizes", grey_spec(133, 71, 12, 3), 30},
        {"13 bits wide two-ten", grey_spec(100, 100, 13, 1), 30},
        {"14 bits wide, level 0 raw", with(grey_spec(70, 70, 14, 1), [](wavelet_spec* s) { s->level0_method = 1; }), 8},
        {"level 0 raw", with(grey_spec(64, 96, 12, 0), [](wavelet_spec* s) { s->level0_method = 1; }), 30},
        {"shared tables", with(grey_spec(300, 280, 12, 0), [](wavelet_spec* s) { s->level0_method = 6; }), 30},
        {"1.2, version-0 codes", with(grey_spec(80, 80, 12, 0), [](wavelet_spec* s) { s->version_code = 1, s->huffman_version = 0; }), 30},
        {"2.0 without tags", with(grey_spec(80, 80, 12, 2), [](wavelet_spec* s) { s->version_code = 2, s->layout_revision = 10, s->huffman_version = 4; }), 30},
        {"2.0 with tags", with(grey_spec(80, 80, 12, 2), [](wavelet_spec* s) { s->version_code = 2, s->huffman_version = 2; }), 30},
        {"2.2 version 8", with(grey_spec(80, 80, 8, 0), [](wavelet_spec* s) { s->version_code = 3, s->huffman_version = 8; }), 4},
        {"2.2 version 16 split values", with(grey_spec(256, 256, 12, 0), [](wavelet_spec* s) { s->version_code = 3; }), 400},
        {"2.3 four frames", with(grey_spec(80, 72, 12, 0), [](wavelet_spec* s) { s->version_code = 4, s->frames = 4; }), 30},
        {"3.0 tiled", with(grey_spec(90, 90, 8, 3), [](wavelet_spec* s) { s->tile_rows = 8, s->tile_columns = 8; }), 4},
        {"little endian 2.0", with(grey_spec(80, 80, 12, 0), [](wavelet_spec* s) { s->version_code = 2, s->byte_order = 2, s->huffman_version = 8; }), 30},
        {"little endian 3.0 raw level 0", with(grey_spec(80, 80, 12, 0), [](wavelet_spec* s) { s->byte_order = 2, s->level0_method = 1, s->tile_rows = 8, s->tile_columns = 8; }), 30},
        {"little endian 2.3", with(grey_spec(80, 80, 8, 0), [](wavelet_spec* s) { s->version_code = 4, s->byte_order = 2; }), 4},
        {"small image, one level", grey_spec(20, 30, 8, 0), 4},
    };
    for (const trip_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int32_t> picture = wavelet_picture(c.spec.rows, c.spec.columns, c.spec.bits_stored, 7, c.noise);
        const std::string stream = wavelet_encode(c.spec, {picture});
        std::string out;
        rq_log_capture log(7);
        // The decoder gets nothing but the stream, so whatever it needs from the spec must have
        // travelled in the headers.
        ASSERT_EQ(wavelet_decode(stream, &out), 0) << log.text();
        // Compared inside EXPECT_TRUE so that a mismatch does not print whole pictures. The
        // expected output is a single picture in every case, also where the header says four
        // frames.
        EXPECT_TRUE(out == wavelet_native(picture, c.spec.bits_allocated));
        if (c.spec.version_code == 3 && c.noise == 400) {
            // The tree of a noisy level is sent with its value block split.
            wavelet_tag_header h;
            ASSERT_EQ(h.read(reinterpret_cast<const uint8_t*>(stream.data()), static_cast<int32_t>(stream.size())), 0);
            // A factor of 1 leaves the coefficients undivided, which a bit-exact result depends
            // on.
            EXPECT_TRUE(log.contains("wavelet_image::decode_block: q_factor = 1"));
        }
    }
}

// A 32 x 32 picture has one level, so all its samples are level 0. Method 4 is the Huffman form
// and 1 the raw one.
TEST(WaveletStream, LevelZeroFallsBackToRawOnlyBeforeVersionTwoThree) {
    // 15-bit noise: its high bytes hardly compress.
    for (int32_t version : {3, 4, 5}) {
        wavelet_spec s = grey_spec(32, 32, 15, 1);
        s.version_code = version;
        const std::vector<int32_t> picture = wavelet_picture(32, 32, 15, 5, 16000);
        const std::string stream = wavelet_encode(s, {picture});
        // Reports the method of the most recent encode, so it is read before anything else is
        // encoded. The stream decodes to the same samples whichever method was chosen.
        EXPECT_EQ(wavelet_last_level0_method(), version == 3 ? 1 : 4) << version;
        std::string out;
        ASSERT_EQ(wavelet_decode(stream, &out), 0);
        EXPECT_TRUE(out == wavelet_native(picture, 16));
    }
}

TEST(WaveletStream, WideSamplesAreClampedAndScaledByMaxValue) {
    // A constant picture above the 13-bit maximum comes back at the maximum.
    {
        // 9000 lies above 8191, the largest 13-bit value, and the flat picture makes all the
        // expected samples equal to that limit.
        const std::vector<int32_t> picture(100 * 100, 9000);
        const std::string stream = wavelet_encode(grey_spec(100, 100, 13, 1), {picture});
        std::string out;
        ASSERT_EQ(wavelet_decode(stream, &out), 0);
        EXPECT_TRUE(out == wavelet_native(std::vector<int32_t>(picture.size(), 8191), 16));
    }
    // One level: the samples are level 0 itself, scaled by max_value / 16383
    // above 16383 (Huffman level 0) or 32766 (raw level 0).
    struct scale_case {
        int32_t level0_method;
        uint32_t max_value;
        bool scaled;
    };
    // Two cases for each method, one on either side of its limit: 16383 and 20000 for Huffman,
    // 30000 and 40000 for raw.
    for (const scale_case& c : std::vector<scale_case>{{4, 16383, false}, {4, 20000, true}, {1, 30000, false},
                                                       {1, 40000, true}}) {
        wavelet_spec s = grey_spec(24, 24, 16, 1);
        s.level0_method = c.level0_method;
        s.max_value = c.max_value;
        // Generated with 14 bits although the spec says 16, so the samples stay within 16383, the
        // number the scale divides by.
        const std::vector<int32_t> picture = wavelet_picture(24, 24, 14, 2, 50);
        std::vector<int32_t> want;
        for (int32_t v : picture)
            want.push_back(std::min<int64_t>(65535, c.scaled ? int64_t(v) * c.max_value / 16383 : v));
        std::string out;
        ASSERT_EQ(wavelet_decode(wavelet_encode(s, {picture}), &out), 0);
        EXPECT_TRUE(out == wavelet_native(want, 16)) << c.level0_method << " " << c.max_value;
    }
}

TEST(WaveletStream, OutputStageClampsAndSwaps) {
    // Level 0 raw in one level carries out-of-range samples straight to the output.
    struct clamp_case {
        int32_t bits_stored;
        std::vector<int32_t> samples, want;
    };
    for (const clamp_case& c : std::vector<clamp_case>{{8, {-5, 300, 7}, {0, 255, 7}}, {12, {-1, 5000, 4095}, {0, 4095, 4095}}}) {
        wavelet_spec s = grey_spec(16, 16, c.bits_stored, 0);
        // With a single level and raw storage no filter touches the samples, so values such as -5
        // and 300 reach the output stage unchanged.
        s.level0_method = 1;
        std::vector<int32_t> picture(256, 20), want(256, 20);
        for (size_t i = 0; i < c.samples.size(); ++i) picture[i] = c.samples[i], want[i] = c.want[i];
        const std::string stream = wavelet_encode(s, {picture});
        std::string out;
        ASSERT_EQ(wavelet_decode(stream, &out), 0);
        EXPECT_TRUE(out == wavelet_native(want, s.bits_allocated));
        // Only the 12-bit case has two bytes for each sample, and so an order to swap.
        if (c.bits_stored == 12) {
            std::string swapped;
            ASSERT_EQ(wavelet_decode(stream, &swapped, 0, 1), 0);
            // out is swapped in place, which is fine because its own comparison above is already
            // done.
            for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
            EXPECT_TRUE(swapped == out);
        }
    }
}

// The same stream is decoded twice: planar 0 asks for the three colours side by side for each
// pixel, and planar 1 for one whole plane after another.
TEST(WaveletStream, ColourByPixelAndByPlane) {
    const int32_t rows = 128, columns = 160;
    std::vector<std::vector<int32_t>> rgb = {wavelet_picture(rows, columns, 8, 1), wavelet_picture(rows, columns, 8, 2),
                                             wavelet_picture(rows, columns, 8, 3)};
    wavelet_spec s = grey_spec(rows, columns, 8, 0);
    s.planes = 3;
    s.version_code = 3;  // a tagged colour header always says YCBCR
    s.photometric = "RGB";
    const std::string stream = wavelet_encode(s, rgb);
    for (uint16_t planar : {0, 1}) {
        std::string want;
        if (planar)
            for (const auto& p : rgb) want += wavelet_native(p, 8);
        else
            for (int32_t i = 0; i < rows * columns; ++i)
                for (const auto& p : rgb) want += static_cast<char>(p[static_cast<size_t>(i)]);
        std::string out;
        ASSERT_EQ(wavelet_decode(stream, &out, planar), 0);
        EXPECT_TRUE(out == want) << "planar " << planar;
    }

    // Y, Cb, Cr with halved chroma: the chroma of every second sample,
    // replicated, then converted.
    s.chroma_halved = 1;
    s.ycbcr = 1;
    s.photometric = "YBR_FULL";
    // The second plane is made with 7 bits, so Cb stays below 128 and its offset in the conversion
    // is negative throughout.
    std::vector<std::vector<int32_t>> ycc = {wavelet_picture(rows, columns, 8, 4),
                                             wavelet_picture(rows, columns, 7, 5, 2),
                                             wavelet_picture(rows, columns, 8, 6, 2)};
    std::string want;
    auto clamp = [](int32_t v) { return static_cast<char>(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            // half points to the top left sample of the 2 x 2 square that (r, c) belongs to: (5,
            // 7) takes its chroma from (4, 6). Both sides are even, so each pixel lies in a
            // complete square.
            const size_t at = static_cast<size_t>(r) * columns + c, half = static_cast<size_t>(r / 2 * 2) * columns + c / 2 * 2;
            const int32_t y = ycc[0][at], cb = ycc[1][half] - 128, cr = ycc[2][half] - 128;
            // The integer conversion is repeated with the same truncation and shift, since a
            // rounded floating-point result could differ by one.
            want += clamp(y + (static_cast<int32_t>(cr * 91881.472) >> 16));
            want += clamp(y + ((static_cast<int32_t>(cb * -22571.515904) + static_cast<int32_t>(cr * -46801.87904)) >> 16));
            want += clamp(y + (static_cast<int32_t>(cb * 116129.792) >> 16));
        }
    std::string out;
    ASSERT_EQ(wavelet_decode(wavelet_encode(s, ycc), &out), 0);
    EXPECT_TRUE(out == want);
}

TEST(WaveletStream, MalformedStreamsFailWithTheirLines) {
    wavelet_spec base = grey_spec(80, 80, 12, 0);
    base.tile_rows = base.tile_columns = 16;
    const std::vector<int32_t> picture = wavelet_picture(80, 80, 12, 9, 30);
    const std::string good = wavelet_encode(base, {picture});
    wavelet_tag_header h;
    ASSERT_EQ(h.read(reinterpret_cast<const uint8_t*>(good.data()), static_cast<int32_t>(good.size())), 0);
    // Offset of the first byte behind the header, where the first subband starts.
    const size_t data = static_cast<size_t>(h.get_header_size());
    // Overwrites as many bytes as it is given and inserts none, so everything behind the patch
    // keeps its offset.
    auto patched = [&](size_t at, const std::string& with) {
        std::string s = good;
        s.replace(at, with.size(), with);
        return s;
    };
    auto retagged = [&](const std::string& elements) {
        std::vector<uint8_t> out;
        wavelet_tag_header w = h;
        w.write_header(&out);
        std::string s(out.begin(), out.end());
        const size_t end = s.find(std::string("\xAA\x80", 2));
        return s.substr(0, end) + elements + s.substr(end) + good.substr(data);
    };
    (void)retagged;
    const std::string decode_failed = "wavelet_compress::wavelet_to_raw Error in decompressing wavelet file";
    struct bad {
        std::string name, stream, line;
    };
    // The block tag is looked for 12 bytes after the subband tag, behind the subband header. The
    // two cuts end the stream in its coded data and in its header.
    std::vector<bad> cases = {
        {"wrong magic", "X" + good.substr(1), "wavelet_tag_header::read :This isn't a NORVA wavelet compression file "},
        {"missing subband tag", patched(data, "XX"), "wavelet_subband_header::read_subband_header : Error in subband tag "},
        {"missing block tag", patched(data + 12, "XX"), "wavelet_subband_block_header::read_block_header : Error in block tag "},
        {"cut in the middle", good.substr(0, good.size() / 2), decode_failed},
        {"cut in the header", good.substr(0, 40), "wavelet_tag_header::read : error in reading a file header "},
    };
    // Header fields out of range, each in a tagged header of its own.
    struct field {
        const char* name;
        void (*change)(wavelet_spec*);
    };
    // Here the stream is built from the bad field itself, so header and data agree with each other
    // and the refusal is due to the combination.
    const field fields[] = {
        {"12 bits in 8", [](wavelet_spec* s) { s->bits_allocated = 8; }},
        {"17 bits", [](wavelet_spec* s) { s->bits_stored = 17, s->filter_kind = 1; }},
        {"wide samples with 12 bits", [](wavelet_spec* s) { s->filter_kind = 1; }},
        {"two planes", [](wavelet_spec* s) { s->planes = 2; }},
        {"negative Huffman version", [](wavelet_spec* s) { s->huffman_version = -3; }},
    };
    rq_log_capture writing(7);
    for (const field& f : fields) {
        wavelet_spec s = base;
        f.change(&s);
        // Supplies as many planes as the spec asks for, so the encoder has data for the bad plane
        // count too.
        std::vector<std::vector<int32_t>> planes(static_cast<size_t>(std::max(1, s.planes)), picture);
        cases.push_back({f.name, wavelet_encode(s, planes), decode_failed});
    }
    {
        // Levels that do not match the size.
        std::string s = good;
        // Finds the levels element by its tag, type 1 and length 1, which puts its value at offset
        // 4. 6 cannot be right for 80 x 80, as even 512 x 512 has 4 levels.
        const size_t at = s.find(std::string("\xAA\x07\x01\x01", 4));
        ASSERT_NE(at, std::string::npos);
        s[at + 4] = 6;
        cases.push_back({"levels", s, "wavelet_image::check_layout: the stream's levels differ from those of its size"});
        // Tiles of zero rows.
        std::string t = good;
        const size_t tr = t.find(std::string("\xAA\x0D\x03\x02", 4));
        t[tr + 4] = t[tr + 5] = 0;
        cases.push_back({"zero tile rows", t, "wavelet_image::decode_block: tiles of 0 x 16"});
    }
    for (const bad& c : cases) {
        SCOPED_TRACE(c.name);
        rq_log_capture log(7);
        std::string out;
        EXPECT_EQ(wavelet_decode(c.stream, &out), -1);
        EXPECT_TRUE(log.contains(c.line)) << log.text();
    }
    // Every byte of the stream changed in turn: a result either way, never a fault.
    rq_log_capture quiet(0);
    // Changes one byte at a time at offsets 0, 13, 26 and so on, starting from the good stream
    // each time.
    for (size_t i = 0; i < good.size(); i += 13) {
        std::string s = good;
        // The mask is not zero, so the exclusive or changes the byte whatever it was.
        s[i] = static_cast<char>(s[i] ^ 0x5B);
        std::string out;
        const int32_t r = wavelet_decode(s, &out, 0, 2, 12800);
        // Some changes hit places where the stream still decodes, so both results are allowed and
        // the picture is not compared.
        EXPECT_TRUE(r == 0 || r == -1);
    }
    // A destination too small for the frame is a failure.
    {
        rq_log_capture log(7);
        std::string out;
        // The frame needs 80 * 80 * 2 = 12800 bytes and the destination offers 100.
        EXPECT_EQ(wavelet_decode(good, &out, 0, 2, 100), -1);
        EXPECT_TRUE(log.contains("wavelet_compress::wavelet_to_raw: Could not write 12800 bytes of pixel data"))
            << log.text();
    }
}

// The largest single allocation while watched, where the sanitizer lets us
// see them; -1 where it does not.
#if RQ_HAVE_ALLOCATOR_HOOKS
std::atomic<bool> g_watching{false};
std::atomic<int64_t> g_largest{0};
// Called for each allocation while the hook is installed, possibly from several threads, hence the
// atomics. It must not allocate itself, or it would be called again from within.
void on_malloc(const volatile void*, size_t size) {
    if (!g_watching.load(std::memory_order_relaxed)) return;
    int64_t seen = g_largest.load(std::memory_order_relaxed);
    // Raises the maximum without a lock. A failed exchange reloads seen, so the loop either tries
    // again or stops because another thread has stored a larger size.
    while (static_cast<int64_t>(size) > seen && !g_largest.compare_exchange_weak(seen, static_cast<int64_t>(size))) {
    }
}
// Does nothing, but the two hooks are installed as a pair.
void on_free(const volatile void*) {}
#endif

int64_t largest_allocation_of(const std::function<void()>& run) {
#if RQ_HAVE_ALLOCATOR_HOOKS
    // A static initialiser runs once, so repeated calls do not install the hooks again. The comma
    // expression turns the call into the bool that is stored.
    static const bool installed = (__sanitizer_install_malloc_and_free_hooks(on_malloc, on_free), true);
    (void)installed;
    // Reset before watching starts, and watching stops before the result is read, so only
    // allocations made during run count.
    g_largest = 0;
    g_watching = true;
    run();
    g_watching = false;
    return g_largest.load();
#else
    // The work is still done without the hooks, so a caller can check its result and skips only
    // the size.
    run();
    return -1;
#endif
}

// A small stream whose header says 32639 x 32639 at 6 levels is refused
// from its headers, before planes or a level buffer are asked for: its levels
// and blocks are not there.
TEST(WaveletStream, AHugeSizeInASmallStreamIsRefusedBeforeAnythingIsAllocated) {
    struct one_case {
        int bits;
        std::string line;
    } cases[] = {
        {12, "wavelet_compress::wavelet_to_raw Error in decompressing wavelet file"},
        {8, "wavelet_compress::wavelet_to_raw Error in decompressing wavelet file"},
    };
    for (const one_case& c : cases) {
        SCOPED_TRACE(c.bits);
        wavelet_spec spec = grey_spec(80, 80, c.bits, 0);
        std::string stream = wavelet_encode(spec, {wavelet_picture(80, 80, c.bits, 3, 10)});
        // 0x7F7F reads the same in either byte order.
        for (const char* tag : {"\xAA\x05", "\xAA\x06"}) {
            const size_t at = stream.find(std::string(tag, 2));
            ASSERT_NE(at, std::string::npos);
            // Confirms that the value is two bytes long before both are overwritten. 0x7F7F is
            // 32639.
            ASSERT_EQ(stream[at + 3], 2);
            stream[at + 4] = stream[at + 5] = 0x7F;
        }
        const size_t levels = stream.find(std::string("\xAA\x07\x01\x01", 4));
        ASSERT_NE(levels, std::string::npos);
        // A side of 32639 gives the full 6 levels, so the level count agrees with the forged size
        // and the stream is not refused for that mismatch.
        stream[levels + 4] = 6;
        rq_log_capture log(7);
        int32_t result = 0;
        std::string out;
        const int64_t largest = largest_allocation_of([&] { result = wavelet_decode(stream, &out); });
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        if (largest >= 0) {
            EXPECT_GT(largest, 0);  // the hooks see the stream's own copy
            // 50 MiB is far below one plane of that size: 32639 * 32639 is over a billion samples.
            EXPECT_LT(largest, 50 << 20);
        }
    }
}

TEST(WaveletStream, FramesInTheHeaderWithoutAPrefixDecodeAsOne) {
    wavelet_spec s = grey_spec(80, 80, 8, 0);
    s.version_code = 3;
    const std::vector<int32_t> picture = wavelet_picture(80, 80, 8, 11);
    std::string stream = wavelet_encode(s, {picture});
    // Bytes 39 and 40 are the frame count of a 2.2 header, patched to 3 after encoding, so the
    // data behind it still holds one frame and nothing that announces more.
    stream[39] = 0;
    stream[40] = 3;
    std::string out;
    ASSERT_EQ(wavelet_decode(stream, &out), 0);
    EXPECT_TRUE(out == wavelet_native(picture, 8));
}

}  // namespace
