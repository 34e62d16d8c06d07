// YBR to grey and RGB, RGB to YBR_FULL: the layouts, the targets and the refusals.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/conversion/ip_ybr_convert.h"
#include "imaging/kernels/colour_rows.h"
#include "tests/imaging/support/converter_fixtures.h"
#include "tests/support/log_capture.h"

namespace {

// Builds an image from raw bytes, runs one converter over it and hands back the status, with the
// result in out. The form's fields stand in the order width, height, bytes per plane per pixel,
// planes, data type, planar type; the refusals of {1, 1, 2, 3, ...} and {1, 1, 1, 4, ...} below
// depend on that order.
struct YbrConvert : ::testing::Test {
    YbrConvert() : count(new is_memory_count_class()), context(1, count.get()) {}
    int run(ip_base_image_convert_class& c, const rq_image_form& f, const std::vector<uint8_t>& bytes,
            norva_ref_ptr<ip_returned_data_class>& out) {
        return c.convert(rq_returned_data(f, bytes, context), out, 0, 3);
    }
    // Declared before context because members are built in this order and context takes the raw
    // pointer from count; destruction then drops context first.
    norva_ref_ptr<is_memory_count_class> count;
    is_allocation_context context;
};

TEST_F(YbrConvert, GreyIsTheLuminanceAsStored) {
    ip_convert_ybr_to_grey_class grey(context);
    struct grey_case {
        int32_t width, planar;
        std::vector<uint8_t> in, out;
    };
    // Interleaved 4:2:2 packs two pixels as Y Y Cb Cr, so the first case must take bytes 0, 1, 4
    // and 5. The fully interleaved row takes bytes 0 and 3, and the separate forms take the first
    // width bytes. The partial rows keep 16 and 235 as they are: nothing is stretched to 0..255 on
    // the way to grey.
    const grey_case cases[] = {
        {4, XDISPLAY_YBR_FULL_422_INTERLEAVED, {11, 12, 100, 110, 13, 14, 120, 130}, {11, 12, 13, 14}},
        {4, XDISPLAY_YBR_PARTIAL_422_INTERLEAVED, {16, 235, 100, 110, 17, 18, 120, 130}, {16, 235, 17, 18}},
        {3, XDISPLAY_YBR_FULL_SEPARATE, {1, 2, 3, 9, 9, 9, 8, 8, 8}, {1, 2, 3}},
        {2, XDISPLAY_YBR_FULL_INTERLEAVED, {5, 9, 9, 6, 8, 8}, {5, 6}},
        {4, XDISPLAY_YBR_PARTIAL_422_SEPARATE, {1, 2, 3, 4, 9, 9, 8, 8}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        norva_ref_ptr<ip_returned_data_class> out;
        ASSERT_EQ(run(grey, {c.width, 1, 1, 3, XDISPLAY_RGB, c.planar}, c.in, out), 0) << c.planar;
        EXPECT_EQ(rq_bytes_of(*out), c.out) << c.planar;
        EXPECT_EQ(out->data_type, XDISPLAY_GRAYSCALE);
    }
}

TEST_F(YbrConvert, RgbThroughEachInputsOwnKernel) {
    // A 4 x 1 frame of each 4:2:2 form against the kernel alone.
    const std::vector<uint8_t> interleaved = {200, 60, 90, 170, 30, 240, 100, 128};
    // The same samples as above, regrouped: Y 200 60 30 240, then Cb 90 100, then Cr 170 128. The
    // chroma planes therefore start at offsets 4 and 6, which the kernel call below relies on.
    const std::vector<uint8_t> separate = {200, 60, 30, 240, 90, 100, 170, 128};
    struct kernel_case {
        int32_t planar;
        const std::vector<uint8_t>* in;
        bool partial;
        bool interleaved;
    };
    const kernel_case cases[] = {
        {XDISPLAY_YBR_FULL_422_INTERLEAVED, &interleaved, false, true},
        {XDISPLAY_YBR_PARTIAL_422_INTERLEAVED, &interleaved, true, true},
        {XDISPLAY_YBR_FULL_422_SEPARATE, &separate, false, false},
        {XDISPLAY_YBR_PARTIAL_422_SEPARATE, &separate, true, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> want(12);
        const uint8_t* in = c.in->data();
        if (c.interleaved)
            (c.partial ? ybr_partial_422_interleaved_to_rgb_separate_row : ybr_full_422_interleaved_to_rgb_separate_row)(
                in, want.data(), want.data() + 4, want.data() + 8, 4);
        else
            (c.partial ? ybr_partial_422_separate_to_rgb_separate_row : ybr_full_422_separate_to_rgb_separate_row)(
                in, in + 4, in + 6, want.data(), want.data() + 4, want.data() + 8, 4);
        // The target asks the converter to choose a layout. It must settle on separate RGB, which
        // also makes the bytes comparable with want.
        ip_convert_ybr_to_rgb_class rgb(context, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY);
        norva_ref_ptr<ip_returned_data_class> out;
        ASSERT_EQ(run(rgb, {4, 1, 1, 3, XDISPLAY_RGB, c.planar}, *c.in, out), 0);
        EXPECT_EQ(out->planar_type, XDISPLAY_RGB_SEPARATE);
        EXPECT_EQ(rq_bytes_of(*out), want) << c.planar;
    }
}

TEST_F(YbrConvert, AnOddLastPixelOfAFourTwoTwoRowTakesThePairsChroma) {
    // The frames hold 2 x width bytes, so the odd pixel has no chroma of its own. The byte 99
    // betrays a wrong read: taken as full-range Cb it would move blue by 1.772 x (99 - 128), about
    // -51, and clamp 30 to 0.
    struct odd_case {
        int32_t width, planar;
        std::vector<uint8_t> in;
    };
    // Neutral chroma: the RGB samples are the luminance; the last pixel too.
    const odd_case cases[] = {
        {3, XDISPLAY_YBR_FULL_422_INTERLEAVED, {10, 20, 128, 128, 30, 99}},
        {3, XDISPLAY_YBR_FULL_422_SEPARATE, {10, 20, 30, 128, 128, 99}},
        {1, XDISPLAY_YBR_FULL_422_INTERLEAVED, {30, 99}},
    };
    for (const auto& c : cases) {
        ip_convert_ybr_to_rgb_class rgb(context, XDISPLAY_RGB_SEPARATE);
        norva_ref_ptr<ip_returned_data_class> out;
        ASSERT_EQ(run(rgb, {c.width, 1, 1, 3, XDISPLAY_RGB, c.planar}, c.in, out), 0);
        const auto bytes = rq_bytes_of(*out);
        ASSERT_EQ(bytes.size(), static_cast<size_t>(3 * c.width));
        // The last pixel of plane s: bytes 2, 5 and 8 at width 3. At width 1 no pair comes before
        // it, and 30 must still come through.
        for (int s = 0; s < 3; ++s) EXPECT_EQ(bytes[s * c.width + c.width - 1], 30) << c.planar << " plane " << s;
    }
}

TEST_F(YbrConvert, TargetsShareOneFourSampleLayoutAndRefuseInterleavedRgb) {
    // One pixel each of pure red-ish YBR; read R, G, B from the separate target.
    const std::vector<uint8_t> ybr = {76, 85, 255, 150, 44, 21};
    norva_ref_ptr<ip_returned_data_class> out;
    ip_convert_ybr_to_rgb_class separate(context, XDISPLAY_RGB_SEPARATE);
    ASSERT_EQ(run(separate, {2, 1, 1, 3, XDISPLAY_RGB, XDISPLAY_YBR_FULL_INTERLEAVED}, ybr, out), 0);
    // The yardstick for the other targets, which must hold the same six samples in another order;
    // their absolute values are not checked here.
    const std::vector<uint8_t> s = rq_bytes_of(*out);  // R0 R1 G0 G1 B0 B1
    struct target_case {
        int32_t target, planes;
        std::vector<uint8_t> out;
    };
    // The four-sample targets start each pixel with 255. ARGB then takes s[0], s[2], s[4], the R,
    // G and B of pixel 0.
    const target_case cases[] = {
        {XDISPLAY_BGR_SEPARATE, 3, {s[4], s[5], s[2], s[3], s[0], s[1]}},
        {XDISPLAY_ARGB_INTERLEAVED, 4, {255, s[0], s[2], s[4], 255, s[1], s[3], s[5]}},
        {XDISPLAY_ABGR_INTERLEAVED, 4, {255, s[4], s[2], s[0], 255, s[5], s[3], s[1]}},
    };
    for (const auto& c : cases) {
        ip_convert_ybr_to_rgb_class rgb(context, c.target);
        ASSERT_EQ(run(rgb, {2, 1, 1, 3, XDISPLAY_RGB, XDISPLAY_YBR_FULL_INTERLEAVED}, ybr, out), 0);
        EXPECT_EQ(out->planar_type, c.target);
        EXPECT_EQ(out->num_planes, c.planes);
        EXPECT_EQ(rq_bytes_of(*out), c.out) << c.target;
    }
    rq_log_capture log;
    for (int32_t target : {XDISPLAY_RGB_INTERLEAVED, XDISPLAY_BGR_INTERLEAVED, XDISPLAY_YBR_FULL_SEPARATE}) {
        ip_convert_ybr_to_rgb_class rgb(context, target);
        EXPECT_EQ(run(rgb, {2, 1, 1, 3, XDISPLAY_RGB, XDISPLAY_YBR_FULL_INTERLEAVED}, ybr, out), -1);
        // On the first pass out still holds the image of the last accepted target, so this also
        // shows that a refusal clears the caller's pointer.
        EXPECT_FALSE(out);
    }
    EXPECT_TRUE(rq_logged(log, 'E', "ip_convert_ybr_to_rgb_class::convert_frame: Don't support converting YBR to RGB interleaved"));
    ip_convert_ybr_to_rgb_class wide(context, XDISPLAY_RGB_SEPARATE);
    EXPECT_EQ(run(wide, {1, 1, 2, 3, XDISPLAY_RGB, XDISPLAY_YBR_FULL_INTERLEAVED}, std::vector<uint8_t>(6), out), -1);
    EXPECT_TRUE(rq_logged(log, 'E', ": bytes_per_plane_per_pixel > 1, Don't support"));
}

TEST_F(YbrConvert, WhiteFromEveryThreeSampleLayoutAndPlaneRefusals) {
    ip_convert_rgb_to_ybr_full_class ybr(context);
    // White, then a colour whose order shows: (200, 100, 50).
    struct layout_case {
        int32_t planar;
        std::vector<uint8_t> in;
    };
    // The same two pixels in four layouts. A separate plane holds its white sample first, then the
    // coloured one: R 255 200, G 255 100, B 255 50.
    const layout_case cases[] = {
        {XDISPLAY_RGB_SEPARATE, {255, 200, 255, 100, 255, 50}},
        {XDISPLAY_BGR_SEPARATE, {255, 50, 255, 100, 255, 200}},
        {XDISPLAY_RGB_INTERLEAVED, {255, 255, 255, 200, 100, 50}},
        {XDISPLAY_BGR_INTERLEAVED, {255, 255, 255, 50, 100, 200}},
    };
    std::vector<uint8_t> first;
    for (const auto& c : cases) {
        norva_ref_ptr<ip_returned_data_class> out;
        ASSERT_EQ(run(ybr, {2, 1, 1, 3, XDISPLAY_RGB, c.planar}, c.in, out), 0);
        const auto bytes = rq_bytes_of(*out);
        // Planes of two pixels put white at 0, 2 and 4: Y is full and both chromas sit at the
        // neutral 128. The coloured pixel at 1, 3 and 5 is held only to the first layout's result.
        EXPECT_EQ(bytes[0], 255);
        EXPECT_EQ(bytes[2], 128);
        EXPECT_EQ(bytes[4], 128);
        EXPECT_EQ(out->planar_type, XDISPLAY_YBR_FULL_SEPARATE);
        // The first layout sets the result the other three must repeat, so a swap of red and blue
        // in one of them shows in the coloured pixel.
        if (first.empty()) first = bytes;
        EXPECT_EQ(bytes, first) << c.planar;
    }
    rq_log_capture log;
    norva_ref_ptr<ip_returned_data_class> out;
    EXPECT_EQ(run(ybr, {1, 1, 1, 4, XDISPLAY_RGB, XDISPLAY_ARGB_INTERLEAVED}, std::vector<uint8_t>(4), out), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "ip_convert_rgb_to_ybr_full_class::input_type_okay: incorrect number of planes for RGB image: 4"));
    ip_convert_ybr_to_grey_class grey(context);
    // Grey needs just the luminance, yet a one-plane image marked as YBR must still be refused.
    EXPECT_EQ(run(grey, {1, 1, 1, 1, XDISPLAY_RGB, XDISPLAY_YBR_FULL_SEPARATE}, std::vector<uint8_t>(1), out), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "ip_convert_ybr_to_grey_class::input_type_okay: incorrect number of planes for YBR image: 1"));
}

}  // namespace
