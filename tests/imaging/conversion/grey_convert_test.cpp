// Grey converters: masking to the stored bits with sign extension, the bit-mask
// converter's decisions from header values, 8-bit word order, the grey copy
// and the table fill.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "imaging/conversion/ip_grey_convert.h"
#include "tests/imaging/support/converter_fixtures.h"
#include "tests/support/log_capture.h"

namespace {

// Drives the grey converters and the masking and table functions with small sets of samples, and
// compares outputs, return codes and log lines. Masking is tested twice: through
// ip_convert_bit_mask_class, which decides from a header written by fill_header, and directly
// through mask_out_data, checked against the slow but plain reference_mask. The converter tests
// also follow what input and output share: the whole object, the pixel memory alone, or nothing.
// Byte order 2 is the host's order in these tables and 1 is the other, and rq_words lays the same
// sample values out in either one before the conversion.
struct GreyConvert : ::testing::Test {
    GreyConvert() : count(new is_memory_count_class()), context(0, count.get()) {}
    norva_ref_ptr<is_memory_count_class> count;
    is_allocation_context context;
};

struct header_values {
    // A count of -1 or a null string means that fill_header leaves the attribute out of the header
    // altogether, which is not the same as writing a zero or an empty value.
    int bits_stored = -1, high_bit = -1;
    const char* modality = nullptr;
    const char* manufacturer = nullptr;
    std::vector<std::pair<int, int>> overlays = {};  // group index, bit position (bits allocated 1)
};

void fill_header(dicom_data_class& d, const header_values& h) {
    if (h.bits_stored >= 0) d.set_short(DICOM_tag_bits_stored, static_cast<uint16_t>(h.bits_stored));
    if (h.high_bit >= 0) d.set_short(DICOM_tag_high_bit, static_cast<uint16_t>(h.high_bit));
    if (h.modality) d.set_string(DICOM_tag_modality, h.modality);
    if (h.manufacturer) d.set_string(DICOM_tag_manufacturer, h.manufacturer);
    for (auto& o : h.overlays) {
        d.set_short(DICOM_tag_60xx_bits_allocated.for_repeating_group(o.first), static_cast<uint16_t>(1));
        d.set_short(DICOM_tag_60xx_bit_position.for_repeating_group(o.first), static_cast<uint16_t>(o.second));
    }
}

// The stored field of v taken bit by bit, sign-extended when signed; overlay
// bits above the high bit kept, moved down, for unsigned samples (those below
// the stored field fall off).
uint32_t reference_mask(uint32_t v, int width, int stored, int high, bool is_signed, uint32_t overlay) {
    // The position of the lowest stored bit. With 12 bits stored and high bit 15 it is 4, so
    // 0xABC0 gives 0x0ABC; with high bit 11 it is 0 and nothing moves.
    const int shift = high - stored + 1;
    int64_t value = 0;
    for (int b = 0; b < stored; ++b)
        if (v & (1u << (b + shift))) value |= int64_t(1) << b;
    if (is_signed) {
        // Takes the top stored bit as the sign: 0x0800 with 12 bits stored is 2048 - 4096 = -2048,
        // which cut to 16 bits is 0xF800. Signed samples return here, so overlay bits are not kept
        // for them.
        if (value & (int64_t(1) << (stored - 1))) value -= int64_t(1) << stored;
        return static_cast<uint32_t>(value) & ((1u << width) - 1);
    }
    // Only bits above the high bit count. After the shift they land at position stored or higher,
    // so they cannot run into the value: with 12 stored and high bit 13 the shift is 2, and an
    // overlay at bit 15 ends at bit 13.
    for (int b = 0; b < width; ++b)
        if ((overlay & (1u << b)) && (v & (1u << b)) && b > high) value |= int64_t(1) << (b - shift);
    return static_cast<uint32_t>(value);
}

TEST_F(GreyConvert, BitMaskTable) {
    // When shared is set, the converter has nothing to mask and hands back the input object
    // itself, so out stays empty and is not compared.
    struct mask_case {
        const char* what;
        header_values header;
        int32_t bytes, is_signed, byte_order;
        std::vector<uint16_t> in;
        bool shared;
        std::vector<uint16_t> out;
    };
    header_values h12{12, 11};
    header_values top{12, 15};
    header_values overlay15 = h12;
    // Declares bit 15 as overlay, so it survives while the other junk is cleared: 0xF003 becomes
    // 0x8003, but 0x2001 becomes 0x0001.
    overlay15.overlays = {{0, 15}};
    // This header and the next differ in the manufacturer alone, with 8 bits stored at the top of
    // 16. Here the samples pass untouched; with the next they move down by 15 - 8 + 1 = 8, and
    // 0xAB00 becomes 0x00AB.
    header_values ge{8, 15, "CT", "ge medical systems"};
    header_values other{8, 15, "CT", "ANOTHER MAKER"};
    // A 16-bit sample has bits 0 to 15, so a high bit of 16 cannot be masked by and the input is
    // passed on as it is.
    header_values bad{12, 16};
    const mask_case cases[] = {
        {"all below 4096", h12, 2, 0, 2, {0, 4095, 100, 2048}, true, {}},
        {"junk above the stored bits", h12, 2, 0, 2, {0x1234, 5, 4095, 0}, false, {0x0234, 5, 4095, 0}},
        {"stored bits at the top", top, 2, 0, 2, {0xABC0, 0x0010, 0xFFF0, 0}, false, {0x0ABC, 0x0001, 0x0FFF, 0}},
        {"signed, sign extended", h12, 2, 1, 2, {0x0800, 0x07FF, 0xF0FF, 0}, false, {0xF800, 0x07FF, 0x00FF, 0}},
        {"signed, other byte order", h12, 2, 1, 1, {0x0800, 0x07FF, 0xF0FF, 0}, false, {0xF800, 0x07FF, 0x00FF, 0}},
        {"junk, other byte order", h12, 2, 0, 1, {0x1234, 5, 4095, 0}, false, {0x0234, 5, 4095, 0}},
        {"overlay at bit 15 survives", overlay15, 2, 0, 2, {0x2001, 0x8002, 0xF003, 0}, false,
         {0x0001, 0x8002, 0x8003, 0}},
        {"the manufacturer case", ge, 2, 0, 2, {0xAB00, 0x1200, 0, 0}, true, {}},
        {"another manufacturer shifts", other, 2, 0, 2, {0xAB00, 0x1200, 0, 0}, false, {0x00AB, 0x0012, 0, 0}},
        {"high bit 16 passes", bad, 2, 0, 2, {0xFFFF, 0x1234, 0, 0}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dicom_data_class header(2, 2);
        fill_header(header, c.header);
        ip_convert_bit_mask_class mask(context, &header);
        auto in = rq_returned_data({2, 2, c.bytes, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE, c.byte_order,
                                    c.is_signed},
                                   rq_words(c.in, c.byte_order), context);
        norva_ref_ptr<ip_returned_data_class> out;
        ASSERT_EQ(mask.convert(in, out, 0, 3), 0);
        ASSERT_TRUE(out);
        if (c.shared) {
            EXPECT_EQ(out.get(), in.get());
            continue;
        }
        EXPECT_NE(out.get(), in.get());
        EXPECT_EQ(out->byte_order, 2) << "output in the host's order";
        EXPECT_EQ(rq_host_words(*out), c.out);
    }
}

TEST_F(GreyConvert, EightBitSignedAndOverlayScan) {
    dicom_data_class header(2, 2);
    header_values h{6, 5};
    h.overlays = {{3, 9}, {8, 14}, {10, 13}};  // index 10 lies past the first gap after index 8
    fill_header(header, h);
    ip_convert_bit_mask_class mask(context, &header);
    // Indices 0 to 2 and 4 to 7 are missing as well, yet 3 and 8 are found, so those gaps do not
    // end the scan. The missing index 9 does, and bit 13 stays out of the mask.
    EXPECT_EQ(mask.overlay_bit_mask(), (1 << 9) | (1 << 14));
    auto in = rq_returned_data({4, 1, 1, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE, 2, 1},
                               {0x20, 0x1F, 0x3F, 0xC1}, context);
    norva_ref_ptr<ip_returned_data_class> out;
    ASSERT_EQ(mask.convert(in, out, 0, 3), 0);
    // Six bits are stored with the sign in bit 5: 0x20 is 32 - 64 = -32, or 0xE0, and 0x3F is -1.
    // In 0xC1 the two top bits are junk and bit 5 is clear, which leaves 1.
    EXPECT_EQ(rq_bytes_of(*out), std::vector<uint8_t>({0xE0, 0x1F, 0xFF, 0x01}));
}

TEST(MaskOutData, AgreesWithABitByBitReference) {
    std::mt19937 gen(28);
    std::uniform_int_distribution<uint32_t> any(0, 0xFFFF);
    for (int width : {8, 16}) {
        for (int stored = 1; stored <= width; ++stored) {
            // The high bit starts at stored - 1, the lowest place where the field still fits, so
            // the loops cover every valid pair for the width.
            for (int high = stored - 1; high < width; ++high) {
                for (int is_signed = 0; is_signed < 2; ++is_signed) {
                    // Anding two draws sets about one bit in four. Some fall inside or below the
                    // stored field, where the reference takes no notice of them.
                    const uint32_t overlay = any(gen) & any(gen) & ((1u << width) - 1);
                    std::vector<uint16_t> in(64), out(64);
                    std::vector<uint8_t> in8(64), out8(64);
                    for (auto& v : in) v = static_cast<uint16_t>(any(gen));
                    for (size_t k = 0; k < 64; ++k) in8[k] = static_cast<uint8_t>(in[k]);
                    rq_log_capture quiet;
                    if (width == 16)
                        ASSERT_EQ(mask_out_data(in.data(), out.data(), 64, 16, stored, high, is_signed, overlay, 0), 0);
                    else
                        ASSERT_EQ(mask_out_data(in8.data(), out8.data(), 64, 8, stored, high, is_signed, overlay, 0), 0);
                    for (size_t k = 0; k < 64; ++k) {
                        const uint32_t v = width == 16 ? in[k] : in8[k];
                        const uint32_t got = width == 16 ? out[k] : out8[k];
                        // Sign extension applies only when there are spare bits.
                        const bool extend = is_signed && stored < width;
                        ASSERT_EQ(got, reference_mask(v, width, stored, high, extend, overlay))
                            << "width " << width << " stored " << stored << " high " << high << " signed "
                            << is_signed << " value " << v;
                    }
                }
            }
        }
    }
}

TEST(MaskOutData, HeaderValuesThatFailTheChecksNeverMask) {
    const uint16_t samples[4] = {0xFFFF, 1, 2, 3};
    struct bad_case {
        int allocated, stored, high;
        const char* line;
    };
    const bad_case cases[] = {
        {12, 12, 11, ": bits_allocated must be either 8 or 16, not 12"},
        {16, 17, 16, ": bits_stored='17' is greater than bits_allocated='16"},
        {16, 12, 16, ": high bit='16' is not valid for bits_stored='12' and bits_allocated = '16'"},
        {16, 12, 9, ": high bit='9' is not valid"},
        {16, 0, 3, ": bits_stored='0' is not a positive count"},
    };
    // The two functions answer the same bad header differently: test_for_mask_needed logs the
    // reason and returns 0, as if there were nothing to mask, while mask_out_data returns -1. In
    // the case of 12 bits stored with high bit 9, the field would have to reach down to bit 9 - 12
    // + 1 = -2.
    for (const auto& c : cases) {
        rq_log_capture log;
        EXPECT_EQ(test_for_mask_needed(samples, 4, c.allocated, c.stored, c.high, 0, 0, 0), 0) << c.line;
        EXPECT_TRUE(rq_logged(log, 'E', std::string("mask_test_input_data") + c.line)) << c.line;
        uint16_t out[4];
        EXPECT_EQ(mask_out_data(samples, out, 4, c.allocated, c.stored, c.high, 0, 0, 0), -1);
    }
    rq_log_capture log;
    EXPECT_EQ(test_for_mask_needed(nullptr, 4, 16, 12, 11, 0, 0, 0), 0);
    EXPECT_TRUE(rq_logged(log, 'E', "mask_test_input_data: pixel data is NULL"));
}

TEST(ConvertBlock, PairsSwappedAndTheOddStart) {
    const uint8_t in[8] = {10, 11, 12, 13, 14, 15, 16, 17};
    is_allocation_context context;
    struct block_case {
        int32_t odd_start;
        int64_t n, in_size;
        int result;
        std::vector<uint8_t> out;
    };
    // Output i is input (i + odd_start) ^ 1, so the input must reach the end of the last pair: n +
    // odd_start, rounded up to an even number. Five bytes from an even start end with in[5], the
    // partner of in[4], and need 6. Four bytes from an odd start take in[0], in[3], in[2] and
    // in[5], and need 6 too.
    const block_case cases[] = {
        {0, 5, 6, 0, {11, 10, 13, 12, 15}},
        {1, 4, 6, 0, {10, 13, 12, 15}},
        {0, 4, 4, 0, {11, 10, 13, 12}},
        {0, 5, 5, -1, {}},
        {1, 4, 5, -1, {}},
        {1, 3, 4, 0, {10, 13, 12}},
    };
    for (const auto& c : cases) {
        ip_convert_8bit_be_order_class order(context, 1, c.odd_start);
        std::vector<uint8_t> out(static_cast<size_t>(c.n), 0);
        rq_log_capture log;
        EXPECT_EQ(order.convert_block(in, out.data(), c.in_size, c.n), c.result);
        if (c.result == 0)
            EXPECT_EQ(out, c.out);
        else
            EXPECT_TRUE(rq_logged(log, 'E', "ip_convert_8bit_be_order_class::convert_block: input block size too small"));
    }
}

TEST_F(GreyConvert, EightBitOrderConverterPutsTheWholeBlockInOrder) {
    ip_convert_8bit_be_order_class order(context, 1, 0);
    auto in = rq_returned_data({4, 2, 1, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE, 1},
                               {1, 0, 3, 2, 5, 4, 7, 6}, context);
    norva_ref_ptr<ip_returned_data_class> out;
    ASSERT_EQ(order.convert(in, out, 0, 3), 0);
    EXPECT_EQ(rq_bytes_of(*out), std::vector<uint8_t>({0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(out->byte_order, 2);
    // The same input is refused with -1 when the second argument is 0 instead of 1.
    ip_convert_8bit_be_order_class unflagged(context, 0, 0);
    EXPECT_EQ(unflagged.convert(in, out, 0, 3), -1);
}

TEST(SetLutMem, RangesSignedAndClamped) {
    struct fill_case {
        // Here bytes is the width of the index and not of an entry: 1 stands for 256 entries and 2
        // for 65536, and an entry is one byte in both.
        int32_t low, high, bytes, is_signed;
        std::vector<std::pair<int32_t, int32_t>> set;  // inclusive table ranges that get the value
        const char* line;
    };
    // Signed indices below zero lie in the upper half, at size + index: -10 is entry 256 - 10 =
    // 246, so -10 to 10 makes two runs. Clamping comes before that: -200 becomes -128, entry 128,
    // and the fill runs on to -100, entry 156. A range whose low end is above its high end fills
    // nothing.
    const fill_case cases[] = {
        {-10, 10, 1, 1, {{246, 255}, {0, 10}}, nullptr},
        {3, 7, 1, 0, {{3, 7}}, nullptr},
        {-200, -100, 1, 1, {{128, 156}}, ": index low value of -200 is lower than the size of the array.  Setting to -128"},
        {250, 300, 1, 0, {{250, 255}}, ": index high value of 300 is larger than the size of the array.  Setting to 255"},
        {-5, 2, 1, 0, {{0, 2}}, ": index low value of -5"},
        {-32768, -32767, 2, 1, {{32768, 32769}}, nullptr},
        {7, 3, 1, 0, {}, nullptr},
        {0, 3, 3, 0, {}, ": input value bytes_per_entry is 3 instead of 1 or 2"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> table(65536, 0);
        const int32_t size = c.bytes == 1 ? 256 : 65536;
        rq_log_capture log;
        ip_set_lut_mem(table.data(), c.low, c.high, 9, c.bytes, c.is_signed);
        std::vector<uint8_t> want(65536, 0);
        for (auto& r : c.set)
            for (int32_t i = r.first; i <= r.second; ++i) want[i] = 9;
        EXPECT_EQ(std::vector<uint8_t>(table.begin(), table.begin() + size),
                  std::vector<uint8_t>(want.begin(), want.begin() + size))
            << c.low << ".." << c.high;
        // A null line means that the log is not looked at, not that it must be empty.
        if (c.line) {
            EXPECT_TRUE(rq_logged(log, 'E', std::string("ip_set_lut_mem") + c.line)) << c.line;
        }
    }
    rq_log_capture log;
    ip_set_lut_mem(nullptr, 0, 3, 9, 1, 0);
    EXPECT_TRUE(rq_logged(log, 'E', "ip_set_lut_mem: base address is entered as NULL"));
}

TEST_F(GreyConvert, GreyCopySharesOrCopiesAndPutsTheHostOrder) {
    const std::vector<uint16_t> words = {0x0102, 0x0304, 0xA0B0, 7};
    struct copy_case {
        int32_t share, byte_order_flag, byte_order;
        bool shared;
        int32_t out_order;
    };
    // Sharing needs both permission and bytes that can stay as they are. With the order flag set,
    // input in order 1 has to be rewritten and so gets its own memory even though sharing is
    // allowed; with the flag clear it is shared and keeps order 1.
    const copy_case cases[] = {
        {1, 1, 2, true, 2},
        {0, 1, 2, false, 2},
        {1, 1, 1, false, 2},
        {1, 0, 1, true, 1},
    };
    for (const auto& c : cases) {
        ip_convert_grey_to_grey_class grey(context, c.share, c.byte_order_flag);
        auto in = rq_returned_data({2, 2, 2, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE, c.byte_order},
                                   rq_words(words, c.byte_order), context);
        norva_ref_ptr<ip_returned_data_class> out;
        ASSERT_EQ(grey.convert(in, out, 0, 3), 0);
        // Even when the pixel memory is shared, the result is a new object, unlike the bit-mask
        // converter, which can return the input itself.
        EXPECT_NE(out.get(), in.get());
        EXPECT_EQ(out->pixel_memory.get() == in->pixel_memory.get(), c.shared);
        EXPECT_EQ(out->byte_order, c.out_order);
        if (c.out_order == 2) {
            EXPECT_EQ(rq_host_words(*out), words);
        }
    }
    rq_log_capture log;
    ip_convert_grey_to_grey_class grey(context, 1, 1);
    norva_ref_ptr<ip_returned_data_class> out;
    EXPECT_EQ(grey.convert(rq_returned_data({2, 2, 1, 3, XDISPLAY_RGB, XDISPLAY_RGB_SEPARATE}, std::vector<uint8_t>(12), context),
                           out, 0, 3),
              -1);
    EXPECT_TRUE(rq_logged(log, 'E', "ip_convert_grey_to_grey_class::input_type_okay: called for the wrong input color type: 2"));
    // The form is a valid grey one this time, but the empty byte list gives the input no pixel
    // buffer, and that alone makes the conversion fail.
    EXPECT_EQ(grey.convert(rq_returned_data({2, 2, 1, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE}, {}, context), out, 0, 3),
              -1);
    EXPECT_TRUE(rq_logged(log, 'E', ": input image buffer is NULL"));
}

TEST_F(GreyConvert, GreyCopyOfAMultiFramePortion) {
    auto in = rq_returned_data({2, 1, 1, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE}, {}, context);
    rq_make_multiframe(*in, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 4, {1}, context);
    ip_convert_grey_to_grey_class grey(context, 1, 1);
    norva_ref_ptr<ip_returned_data_class> out;
    // Converting with 3 here yields the last two of the four frames, bytes 5 to 8. The output
    // still counts frames as the input does: the first one it holds is found at index 2, and index
    // 0 has no buffer.
    ASSERT_EQ(grey.convert(in, out, 3, 3), 0);
    ASSERT_TRUE(out->multiframe);
    EXPECT_EQ(out->multiframe->get_buffer_exists_for_frame(2), 1);
    EXPECT_EQ(out->multiframe->get_buffer_exists_for_frame(0), 0);
    EXPECT_EQ(rq_bytes_of(*out), std::vector<uint8_t>({5, 6, 7, 8}));
}

}  // namespace
