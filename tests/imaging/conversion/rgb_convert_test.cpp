// Colour depth, colour to grey, the layout converters and the any-RGB choice.
#include <gtest/gtest.h>

#include <vector>

#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "imaging/conversion/ip_rgb_convert.h"
#include "imaging/conversion/ip_ybr_convert.h"
#include "tests/imaging/support/converter_fixtures.h"
#include "tests/support/log_capture.h"

namespace {

// Shared set-up for the converter tests, which build their images in memory and need no files.
struct RgbConvert : ::testing::Test {
    RgbConvert() : count(new is_memory_count_class()), context(1, count.get()) {}
    // Takes the converter by its base class, so one helper serves them all and a test can run the
    // same converter several times. A failed conversion is only recorded here, so callers check
    // the result for null before reading it.
    norva_ref_ptr<ip_returned_data_class> run(ip_base_image_convert_class& c, const rq_image_form& f,
                                              const std::vector<uint8_t>& bytes) {
        norva_ref_ptr<ip_returned_data_class> out;
        EXPECT_EQ(c.convert(rq_returned_data(f, bytes, context), out, 0, 3), 0);
        return out;
    }
    // Must stay declared before context, whose constructor argument is read from it.
    norva_ref_ptr<is_memory_count_class> count;
    is_allocation_context context;
};

TEST_F(RgbConvert, SixteenToEightBitsByStoredBitsInBothByteOrders) {
    struct depth_case {
        int stored, high;
        std::vector<uint16_t> in;
        std::vector<uint8_t> out;
    };
    // Samples are shifted down by stored - 8 and then limited to 255. With 12 stored bits, 4080 >>
    // 4 = 255 and 15 >> 4 = 0, while 4096 >> 4 = 256 is limited to 255 instead of wrapping to 0.
    // With 8 stored bits there is no shift, so 17 stays 17 and 1000 becomes 255.
    const depth_case cases[] = {
        {12, 11, {4095, 4080, 16, 15, 4096, 65535}, {255, 255, 1, 0, 255, 255}},
        {16, 15, {0xABCD, 0x00FF, 0x0100, 0xFFFF, 0x8000, 0}, {0xAB, 0, 1, 0xFF, 0x80, 0}},
        {8, 7, {0, 255, 256, 17, 1000, 128}, {0, 255, 255, 17, 255, 128}},
    };
    for (const auto& c : cases) {
        // The same sample values are packed in either byte order and must give the same bytes. The
        // output reports byte order 2 in both cases.
        for (int32_t order : {1, 2}) {
            dicom_data_class header(2, 2);
            header.set_short(DICOM_tag_bits_stored, static_cast<uint16_t>(c.stored));
            header.set_short(DICOM_tag_high_bit, static_cast<uint16_t>(c.high));
            ip_convert_rgb_16to8_class depth(context, &header);
            auto out = run(depth, {2, 1, 2, 3, XDISPLAY_RGB, XDISPLAY_RGB_INTERLEAVED, order}, rq_words(c.in, order));
            ASSERT_TRUE(out);
            EXPECT_EQ(rq_bytes_of(*out), c.out) << "stored " << c.stored << " order " << order;
            EXPECT_EQ(out->bytes_per_plane_per_pixel, 1);
            EXPECT_EQ(out->byte_order, 2);
            EXPECT_EQ(out->planar_type, XDISPLAY_RGB_INTERLEAVED);
        }
    }
    rq_log_capture log;
    // This refusal depends only on the image having one byte per sample, so the converter can be
    // built without a header.
    ip_convert_rgb_16to8_class depth(context, nullptr);
    norva_ref_ptr<ip_returned_data_class> out;
    EXPECT_EQ(depth.convert(rq_returned_data({2, 1, 1, 3, XDISPLAY_RGB, XDISPLAY_RGB_INTERLEAVED}, std::vector<uint8_t>(6), context),
                            out, 0, 3),
              -1);
    EXPECT_TRUE(rq_logged(log, 'E', "ip_convert_rgb_16to8_class::input_type_okay: You can't call this unless bits_allocated is 16"));
}

TEST_F(RgbConvert, GreyIsAQuarterHalfQuarterInEveryOrder) {
    ip_convert_rgb_to_grey_class grey(context);
    // Pixels (255, 255, 255) and (1, 3, 1), and an asymmetric (200, 0, 100).
    const std::vector<uint8_t> separate = {255, 1, 200, 255, 3, 0, 255, 1, 100};
    // Red and blue have equal weights, so the third pixel gives 75 in RGB and BGR order alike.
    // What it detects is green read from the wrong position, since its green is 0 and the other
    // two are not.
    const std::vector<uint8_t> interleaved = {255, 255, 255, 1, 3, 1, 200, 0, 100};
    const std::vector<uint8_t> bgr_interleaved = {255, 255, 255, 1, 3, 1, 100, 0, 200};
    // Each colour is divided before the sum, so the fractions are lost one by one: white gives 63
    // + 127 + 63 = 253, not 255. Pixel (1, 3, 1) gives 0 + 1 + 0 = 1, and (200, 0, 100) gives 50 +
    // 0 + 25 = 75. Summing first would change these values.
    const std::vector<uint8_t> want = {253, 1, 75};
    for (auto [planar, bytes] : {std::make_pair(XDISPLAY_RGB_SEPARATE, separate),
                                 std::make_pair(XDISPLAY_RGB_INTERLEAVED, interleaved),
                                 std::make_pair(XDISPLAY_BGR_INTERLEAVED, bgr_interleaved)}) {
        auto out = run(grey, {3, 1, 1, 3, XDISPLAY_RGB, planar}, bytes);
        ASSERT_TRUE(out);
        EXPECT_EQ(rq_bytes_of(*out), want) << planar;
        EXPECT_EQ(out->data_type, XDISPLAY_GRAYSCALE);
        EXPECT_EQ(out->num_planes, 1);
    }
    // 16-bit separate: the input stays as it was, the output is 16-bit grey.
    const std::vector<uint16_t> words = {4000, 8, 4000, 12, 4000, 8};
    auto in = rq_returned_data({2, 1, 2, 3, XDISPLAY_RGB, XDISPLAY_RGB_SEPARATE, 2}, rq_words(words, 2), context);
    norva_ref_ptr<ip_returned_data_class> out;
    ASSERT_EQ(grey.convert(in, out, 0, 3), 0);
    // The planes hold red 4000, 8, green 4000, 12 and blue 4000, 8. The sums stay at 16 bits and
    // are not scaled down to 8.
    EXPECT_EQ(rq_host_words(*out), std::vector<uint16_t>({1000 + 2000 + 1000, 2 + 6 + 2}));
    EXPECT_EQ(rq_host_words(*in), words);
}

TEST_F(RgbConvert, LayoutsRoundTripAndPlaceEachColour) {
    // Two pixels: red (10, 20, 30) and (40, 50, 60), as RGB separate.
    const std::vector<uint8_t> rgb_separate = {10, 40, 20, 50, 30, 60};
    // The second argument picks the colour order of the output: 1 gives ABGR here, and 0 gives
    // ARGB for the same class further down.
    ip_convert_rgb_separate_to_abgr_interleaved_class to_abgr(context, 1);
    auto abgr = run(to_abgr, {2, 1, 1, 3, XDISPLAY_RGB, XDISPLAY_RGB_SEPARATE}, rgb_separate);
    ASSERT_TRUE(abgr);
    EXPECT_EQ(abgr->planar_type, XDISPLAY_ABGR_INTERLEAVED);
    EXPECT_EQ(abgr->num_planes, 4);
    // Each pixel is alpha, blue, green, red. The input has no alpha, so the converter fills in
    // 255.
    EXPECT_EQ(rq_bytes_of(*abgr), std::vector<uint8_t>({255, 30, 20, 10, 255, 60, 50, 40}));
    // Whatever its name suggests, this class takes interleaved ABGR and returns separate planes.
    // Alpha is dropped on the way, so four planes become three and the first input comes back byte
    // for byte.
    ip_convert_abgr_separate_to_abgr_interleaved_class back(context, 1);
    norva_ref_ptr<ip_returned_data_class> again;
    ASSERT_EQ(back.convert(abgr, again, 0, 3), 0);
    EXPECT_EQ(again->planar_type, XDISPLAY_RGB_SEPARATE);
    EXPECT_EQ(again->num_planes, 3);
    EXPECT_EQ(rq_bytes_of(*again), rgb_separate);

    struct layout_case {
        const char* what;
        // Not owned: the converters are locals declared before the table, so they outlive it.
        ip_base_image_convert_class* converter;
        int32_t in_planar, in_planes;
        std::vector<uint8_t> in;
        int32_t out_planar;
        std::vector<uint8_t> out;
    };
    // The flags choose only the output order. The input order is taken from the image's planar
    // type, which is why classes named for RGB input are given BGR below.
    ip_convert_rgb_separate_to_abgr_interleaved_class argb(context, 0);
    ip_convert_rgb_interleaved_to_separate_class to_bgr_separate(context, 0);
    ip_convert_rgb_separate_to_interleaved_class to_rgb_interleaved(context, 1);
    ip_convert_abgr_interleaved_to_rgb_interleaved_class to_bgr_interleaved(context, 0);
    // All rows hold the same two pixels, (10, 20, 30) and (40, 50, 60), in different layouts. The
    // ARGB input has alpha 0, unlike the 255 that the converters write, and that alpha must not
    // appear in the three-plane output.
    const layout_case cases[] = {
        {"BGR separate to ARGB", &argb, XDISPLAY_BGR_SEPARATE, 3, {30, 60, 20, 50, 10, 40}, XDISPLAY_ARGB_INTERLEAVED,
         {255, 10, 20, 30, 255, 40, 50, 60}},
        {"RGB interleaved to BGR separate", &to_bgr_separate, XDISPLAY_RGB_INTERLEAVED, 3, {10, 20, 30, 40, 50, 60},
         XDISPLAY_BGR_SEPARATE, {30, 60, 20, 50, 10, 40}},
        {"BGR separate to RGB interleaved", &to_rgb_interleaved, XDISPLAY_BGR_SEPARATE, 3, {30, 60, 20, 50, 10, 40},
         XDISPLAY_RGB_INTERLEAVED, {10, 20, 30, 40, 50, 60}},
        {"ARGB to BGR interleaved", &to_bgr_interleaved, XDISPLAY_ARGB_INTERLEAVED, 4, {0, 10, 20, 30, 0, 40, 50, 60},
         XDISPLAY_BGR_INTERLEAVED, {30, 20, 10, 60, 50, 40}},
    };
    for (const auto& c : cases) {
        auto out = run(*c.converter, {2, 1, 1, c.in_planes, XDISPLAY_RGB, c.in_planar}, c.in);
        ASSERT_TRUE(out) << c.what;
        EXPECT_EQ(out->planar_type, c.out_planar) << c.what;
        EXPECT_EQ(rq_bytes_of(*out), c.out) << c.what;
    }
    // 16-bit samples move as whole units.
    auto wide = run(to_rgb_interleaved, {1, 1, 2, 3, XDISPLAY_RGB, XDISPLAY_RGB_SEPARATE, 2},
                    rq_words({0x1234, 0x5678, 0x9ABC}, 2));
    // With one pixel, separate and interleaved layouts have the same sample order, so the words
    // must come back unchanged. Moving single bytes would mix them, for example by joining a byte
    // of 0x1234 with one of 0x5678.
    EXPECT_EQ(rq_host_words(*wide), std::vector<uint16_t>({0x1234, 0x5678, 0x9ABC}));

    rq_log_capture log;
    norva_ref_ptr<ip_returned_data_class> out;
    // The planar type says ARGB, which needs four planes, but the form gives three. The converter
    // must refuse the image before reading it as four-byte pixels.
    EXPECT_EQ(back.convert(rq_returned_data({2, 1, 1, 3, XDISPLAY_RGB, XDISPLAY_ARGB_INTERLEAVED}, std::vector<uint8_t>(6), context),
                           out, 0, 3),
              -1);
    EXPECT_TRUE(rq_logged(log, 'E',
                          "ip_convert_abgr_separate_to_abgr_interleaved_class::input_type_okay: incorrect number of "
                          "planes for ABGR or ARGB image: 3"));
}

TEST_F(RgbConvert, AnyRgbChoosesALaterRowAndRefusesWhatItCannotReach) {
    rq_log_capture log;
    // The wanted data type and planar type are fixed at construction, while the route is looked up
    // for each input image. No route leads from interleaved RGB to interleaved BGR, so convert
    // fails and leaves the output null.
    ip_convert_any_rgb_format_class none(context, XDISPLAY_RGB, XDISPLAY_BGR_INTERLEAVED);
    norva_ref_ptr<ip_returned_data_class> out;
    auto rgb = rq_returned_data({2, 1, 1, 3, XDISPLAY_RGB, XDISPLAY_RGB_INTERLEAVED}, {1, 2, 3, 4, 5, 6}, context);
    EXPECT_EQ(none.convert(rgb, out, 0, 3), -1);
    EXPECT_FALSE(out);
    EXPECT_TRUE(rq_logged(log, 'E', "ip_convert_any_rgb_format_class::input_type_okay: could not find conversion "
                                    "routine for RGB image to rgb planar type 3"));

    ip_convert_any_rgb_format_class to_separate(context, XDISPLAY_RGB, XDISPLAY_RGB_SEPARATE);
    ASSERT_EQ(to_separate.convert(rgb, out, 0, 3), 0);
    EXPECT_EQ(rq_bytes_of(*out), std::vector<uint8_t>({1, 4, 2, 5, 3, 6}));
    // The bytes alone do not tell which converter made them, so the type of the chosen one is
    // checked as well.
    EXPECT_NE(dynamic_cast<ip_convert_rgb_interleaved_to_separate_class*>(to_separate.chosen()), nullptr);

    // YBR to YBR_FULL separate: the last row (RGB to YBR_FULL) replaces the
    // YBR row, and that converter refuses YBR input.
    ip_convert_any_rgb_format_class ybr_full(context, XDISPLAY_RGB, XDISPLAY_YBR_FULL_SEPARATE);
    // YBR images carry the data type XDISPLAY_RGB too, and only the planar type tells them apart.
    // The zero samples do not matter, because these checks look at the choice of converter and not
    // at pixel values.
    auto ybr = rq_returned_data({2, 1, 1, 3, XDISPLAY_RGB, XDISPLAY_YBR_FULL_INTERLEAVED}, std::vector<uint8_t>(6), context);
    EXPECT_EQ(ybr_full.convert(ybr, out, 0, 3), -1);
    // The choice can still be read after convert has failed, which shows that the refusal came
    // after a converter had been picked.
    EXPECT_NE(dynamic_cast<ip_convert_rgb_to_ybr_full_class*>(ybr_full.chosen()), nullptr);

    ip_convert_any_rgb_format_class grey(context, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE);
    ASSERT_EQ(grey.convert(ybr, out, 0, 3), 0);
    EXPECT_NE(dynamic_cast<ip_convert_ybr_to_grey_class*>(grey.chosen()), nullptr);

    // Already in the wanted form: the input itself.
    ip_convert_any_rgb_format_class same(context, XDISPLAY_RGB, XDISPLAY_RGB_INTERLEAVED);
    ASSERT_EQ(same.convert(rgb, out, 0, 3), 0);
    // The pointers are compared, not the bytes: no copy is made, so output and input are one
    // object and a change to either shows in both.
    EXPECT_EQ(out.get(), rgb.get());
    EXPECT_TRUE(rq_logged(log, 'I', ": input and output formats the same.  Nothing to do"));
}

}  // namespace
