// The pixel layout descriptor: its checks against buffers and itself, its
// comparisons, position conversions, unrotated size and the colour codes of
// photometric interpretations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "imaging/pixels/pixel_info.h"
#include "tests/support/log_capture.h"

namespace {

// A valid 8-bit grey layout of w x h with 32-bit row padding.
pixel_info_class grey(uint32_t w, uint32_t h) {
    // planar_type keeps its default of 9, which grey data may have: verify_data accepts these
    // layouts.
    pixel_info_class p;
    p.width = w;
    p.height = h;
    p.bitmap_pad = 32;
    p.bytes_per_plane_per_pixel = 1;
    p.data_type = XDISPLAY_GRAYSCALE;
    // Rows are rounded up to a multiple of 4 bytes to match the 32-bit padding: 12 x 5 gives 12 *
    // 5 = 60, while 33 x 10 gives 36 * 10 = 360.
    p.bytes_per_image = static_cast<int32_t>(((w + 3) / 4) * 4 * h);
    return p;
}

// A width of 0 is refused by verify_data, but get_planes does not look at the size. It also passes
// on a negative bit count for grey data, so its success does not mean that the descriptor was
// filled in.
TEST(PixelInfo, ADefaultDescriptorFailsAtTheWidthAndCountsGreyPlanes) {
    pixel_info_class p;
    rq_log_capture log;
    EXPECT_EQ(p.verify_data(), -1);
    EXPECT_TRUE(rq_logged(log, 'I',
                          "pixel_info_class::verify_data: incorrect width 0: is either less than 1 or greater than "
                          "32767"));
    int32_t samples = 0, planes = 0, bits = 0;
    EXPECT_EQ(p.get_planes(samples, planes, bits), 0);
    EXPECT_EQ(samples, 1);
    EXPECT_EQ(planes, 1);
    EXPECT_EQ(bits, -8);
}

// Interleaved types put all samples in one plane, separate types give each sample its own. The
// 4:2:2 types count two samples per pixel, because two neighbouring pixels share one pair of
// colour differences.
TEST(PixelInfo, PlanesFollowThePlanarTypeOfColourData) {
    struct planes_case {
        int32_t planar;
        int result, samples, planes, bits;
        const char* line;
    };
    // In the accepted rows samples * 8 equals planes * bits: type 4 has 4 samples in one plane of
    // 32 bits, type 11 has 2 samples in two planes of 8. For refused rows the three zeros are only
    // fillers.
    const planes_case cases[] = {
        {0, 0, 3, 3, 8, nullptr},  {1, 0, 3, 3, 8, nullptr},  {2, 0, 3, 1, 24, nullptr},
        {3, 0, 3, 1, 24, nullptr}, {4, 0, 4, 1, 32, nullptr}, {5, 0, 4, 1, 32, nullptr},
        {6, 0, 3, 3, 8, nullptr},  {7, 0, 2, 1, 16, nullptr}, {8, 0, 2, 1, 16, nullptr},
        {10, 0, 3, 1, 24, nullptr}, {11, 0, 2, 2, 8, nullptr}, {12, 0, 2, 2, 8, nullptr},
        {9, -1, 0, 0, 0,
         "pixel_info_class::get_planes: incorrect planar_type XDISPLAY_NO_PLANAR_TYPE  This field was probably not "
         "initialized"},
        {13, -1, 0, 0, 0,
         "pixel_info_class::get_planes: incorrect planar_type XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY.  This is an "
         "input value for image-server.  This field was probably not reset to proper output data type."},
        {14, -1, 0, 0, 0, "pixel_info_class::get_planes: incorrect planar_type 14"},
        {-1, -1, 0, 0, 0, "pixel_info_class::get_planes: incorrect planar_type -1"},
    };
    for (const planes_case& c : cases) {
        pixel_info_class p;
        p.bytes_per_plane_per_pixel = 1;
        p.data_type = XDISPLAY_RGB;
        p.planar_type = c.planar;
        rq_log_capture log;
        int32_t samples = 0, planes = 0, bits = 0;
        EXPECT_EQ(p.get_planes(samples, planes, bits), c.result) << c.planar;
        // The outputs are compared only on success; a refusal is judged by its return value and
        // its message.
        if (c.result == 0) {
            EXPECT_EQ(samples, c.samples) << c.planar;
            EXPECT_EQ(planes, c.planes) << c.planar;
            EXPECT_EQ(bits, c.bits) << c.planar;
        } else {
            EXPECT_TRUE(rq_logged(log, 'I', c.line)) << log.text();
        }
    }
    // A sample size whose bit count would overflow is refused.
    pixel_info_class wide;
    // 0x10000000 bytes times 8 bits is already 2^31, one past the largest int32_t, and the four
    // ARGB samples bring it to 2^33.
    wide.bytes_per_plane_per_pixel = 0x10000000;
    wide.data_type = XDISPLAY_RGB;
    wide.planar_type = XDISPLAY_ARGB_INTERLEAVED;
    rq_log_capture log;
    int32_t wide_bits = 0, wide_samples = 0, wide_planes = 0;
    EXPECT_EQ(wide.get_planes(wide_samples, wide_planes, wide_bits), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "pixel_info_class::get_planes: bytes_per_plane_per_pixel of 268435456 is out of range"));
    // Palette data ignores the planar type.
    pixel_info_class palette;
    palette.bytes_per_plane_per_pixel = 1;
    palette.data_type = XDISPLAY_PSEUDOCOLOR;
    // 13 is refused for RGB in the table above. Here it must go unnoticed, since one palette index
    // per pixel makes one plane whatever the type says.
    palette.planar_type = 13;
    int32_t samples = 0, planes = 0, bits = 0;
    EXPECT_EQ(palette.get_planes(samples, planes, bits), 0);
    EXPECT_EQ(bits, 8);
}

// Each case starts from the valid 12 x 5 grey layout, with 12 bytes a line and 60 bytes in all,
// and changes what its name says. A change that alters the line length has to set bytes_per_image
// as well if it is to pass.
TEST(PixelInfo, VerifyDataChecksEachFieldInTurnAndTheBytesPerLineRule) {
    struct verify_case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(pixel_info_class&);
        const char* line;  // null: passes
    };
    const verify_case cases[] = {
        {"valid", [](pixel_info_class&) {}, nullptr},
        {"height", [](pixel_info_class& p) { p.height = 32768; },
         ": incorrect height 32768: is either less than 1 or greater than 32767"},
        {"huge width", [](pixel_info_class& p) { p.width = 0xFFFFFFFFu; },
         ": incorrect width 4294967295: is either less than 1 or greater than 32767"},
        {"pad", [](pixel_info_class& p) { p.bitmap_pad = 24; }, ": incorrect bitmap_pad 24: should be 8, 16, or 32"},
        {"two-byte RGB",
         [](pixel_info_class& p) {
             p.data_type = XDISPLAY_RGB;
             p.planar_type = XDISPLAY_RGB_INTERLEAVED;
             p.bytes_per_plane_per_pixel = 2;
         },
         ": incorrect bytes_per_plane_per_pixel 2: should be 1, or can be 2 when grayscale image"},
        {"two-byte grey",
         [](pixel_info_class& p) {
             p.bytes_per_plane_per_pixel = 2;
             // 12 pixels of 2 bytes make 24 bytes, already a multiple of 4, so no padding is added
             // and the image takes 120 bytes.
             p.bytes_per_image = 2 * 12 * 5;
         },
         nullptr},
        {"no config", [](pixel_info_class& p) { p.data_type = XDISPLAY_NO_CONFIG; },
         ": incorrect data_type XDISPLAY_NO_CONFIG : This field was probably not initialized"},
        {"bad data type", [](pixel_info_class& p) { p.data_type = 4; },
         ": incorrect data_type 4: must be XDISPLAY_GRAYSCALE, XDISPLAY_PSEUDOCOLOR, or XDISPLAY_RGB"},
        {"bytes per image", [](pixel_info_class& p) { p.bytes_per_image = 61; },
         ": incorrect bytes_per_image 61: other data suggests it should be 60"},
        {"planes of RGB separate",
         [](pixel_info_class& p) {
             p.data_type = XDISPLAY_RGB;
             p.planar_type = XDISPLAY_RGB_SEPARATE;
             // Each of the three planes has lines of its own, padded separately: 12 bytes a line,
             // 3 planes, 5 rows, 180 bytes.
             p.bytes_per_image = 12 * 3 * 5;
         },
         nullptr},
        {"interleaved RGB", [](pixel_info_class& p) {
             p.data_type = XDISPLAY_RGB;
             p.planar_type = XDISPLAY_RGB_INTERLEAVED;
             p.bytes_per_image = 36 * 5;  // 12 x 24 bits is 36 bytes, a multiple of 4
         },
         nullptr},
    };
    for (const verify_case& c : cases) {
        // A fresh layout for each case, so that changes do not add up.
        pixel_info_class p = grey(12, 5);
        c.change(p);
        rq_log_capture log;
        if (!c.line) {
            EXPECT_EQ(p.verify_data(), 0) << c.what << "\n" << log.text();
            // A passing case has no message to look for, and c.line is null here.
            continue;
        }
        EXPECT_EQ(p.verify_data(), -1) << c.what;
        EXPECT_TRUE(rq_logged(log, 'I', std::string("pixel_info_class::verify_data") + c.line)) << log.text();
    }

    // Width 33 at 8 bits padded to 32: 36 bytes a line.
    struct line_case {
        uint32_t width;
        int32_t bytes, pad, expected;
    };
    // The bytes of a line are rounded up to the pad: 33 pixels of 2 bytes are 66, which becomes 68
    // at 32 bits, and 33 of 1 byte become 34 at 16 bits. A pad of 8 adds nothing to whole bytes,
    // and 32 is a multiple of 4 already.
    const line_case lines[] = {{33, 1, 32, 36}, {33, 1, 8, 33}, {33, 1, 16, 34}, {32, 1, 32, 32}, {33, 2, 32, 68}};
    for (const line_case& l : lines) {
        pixel_info_class p = grey(l.width, 3);
        p.bytes_per_plane_per_pixel = l.bytes;
        p.bitmap_pad = l.pad;
        // grey() worked out its size for 1 byte and a pad of 32, so it has to be set again after
        // those fields change.
        p.bytes_per_image = l.expected * 3;
        EXPECT_EQ(p.verify_data(), 0) << l.width << "/" << l.pad;
        // One byte less must fail. Together with the 61 refused above, this shows that the size
        // has to match exactly and is not just a lower limit.
        p.bytes_per_image = l.expected * 3 - 1;
        EXPECT_EQ(p.verify_data(), -1) << l.width << "/" << l.pad;
    }
}

// The need is counted without row padding: 33 * 10 = 330 bytes a frame, although bytes_per_image
// is 360. Ten frames need 3300, and one byte less is refused.
TEST(PixelInfo, BufferSizeMustHoldEveryFrameWithoutPadding) {
    pixel_info_class p = grey(33, 10);
    EXPECT_EQ(p.verify_buffer_size(330, 1), 0);
    EXPECT_EQ(p.verify_buffer_size(329, 1), -1);
    EXPECT_EQ(p.verify_buffer_size(3300, 10), 0);
    EXPECT_EQ(p.verify_buffer_size(3299, 10), -1);
    // A layout too large for 32 bits is never satisfied by a wrapped size.
    p.width = 65536;
    p.height = 65536;
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits and would then fit any buffer. The
    // largest size that can be passed is still one byte short.
    EXPECT_EQ(p.verify_buffer_size(0xFFFFFFFFu, 1), -1);
    p.data_type = XDISPLAY_RGB;
    // Planar type 9 makes get_planes fail for colour data, and verify_buffer_size must turn that
    // into a refusal of its own.
    p.planar_type = 9;
    rq_log_capture log;
    EXPECT_EQ(p.verify_buffer_size(0xFFFFFFFFu, 1), -1);
    EXPECT_TRUE(rq_logged(log, 'E',
                          "pixel_info_class::verify_buffer_size: unsuccessful in getting the number of planes.  Bad "
                          "data in this class"));
}

// equal() returns 1 for a match and 0 otherwise. Two layouts can therefore be equal and still
// differ in their unrotated size or square-up factors.
TEST(PixelInfo, EqualComparesTheLayoutButNotTheUnrotatedSizeOrSquareUpFactors) {
    const pixel_info_class a = grey(12, 5);
    pixel_info_class b(a);
    EXPECT_EQ(a.equal(b), 1);
    b.set_unrotated_unscaled_size(100, 200);
    ASSERT_EQ(b.set_scaling_factors_to_square_up_pixels(2.0f, 0.5f), 0);
    EXPECT_EQ(a.equal(b), 1);

    struct change {
        void (*apply)(pixel_info_class&);
        const char* line;
    };
    // The messages give this object's value first and the other's second, so the left-hand numbers
    // are those of grey(12, 5) and the defaults. The two scale factor lines stop before the
    // numbers.
    const change changes[] = {
        {[](pixel_info_class& p) { p.width = 13; }, ": widths not equal, 12 != 13"},
        {[](pixel_info_class& p) { p.height = 6; }, ": heights not equal, 5 != 6"},
        {[](pixel_info_class& p) { p.bitmap_pad = 8; }, ": bitmap_pad not equal, 32 != 8"},
        {[](pixel_info_class& p) { p.bytes_per_plane_per_pixel = 2; }, ": bytes_per_plane_per_pixel not equal, 1 != 2"},
        {[](pixel_info_class& p) { p.data_type = 1; }, ": data_type not equal, 0 != 1"},
        {[](pixel_info_class& p) { p.planar_type = 2; }, ": planar_type not equal, 9 != 2"},
        {[](pixel_info_class& p) { p.bytes_per_image = 1; }, ": bytes_per_image not equal, 60 != 1"},
        {[](pixel_info_class& p) { p.byte_order_inverted = 1; }, ": byte_order_inverted not equal, 0 != 1"},
        {[](pixel_info_class& p) { p.x_scale_factor = 2; }, ": x_scale_factor not equal, "},
        {[](pixel_info_class& p) { p.y_scale_factor = 2; }, ": y_scale_factor not equal, "},
        {[](pixel_info_class& p) { p.actual_x_origin = 3; }, ": actual_x_origin not equal, 0 != 3"},
        {[](pixel_info_class& p) { p.actual_y_origin = -3; }, ": actual_y_origin not equal, 0 != -3"},
        {[](pixel_info_class& p) { p.rotation = 7; }, ": rotation not equal, 0 != 7"},
    };
    for (const change& c : changes) {
        // Copied from a each time, so exactly one field differs and the message must name that
        // field.
        pixel_info_class other(a);
        c.apply(other);
        rq_log_capture log;
        EXPECT_EQ(a.equal(other), 0) << c.line;
        EXPECT_TRUE(rq_logged(log, 'D', std::string("pixel_info_class::equal") + c.line)) << log.text();
    }
    // copy_layout takes every field.
    pixel_info_class c;
    c.copy_layout(b);
    // equal() skips the unrotated size and the square-up factors, so these need the separate
    // checks below.
    EXPECT_EQ(c.equal(b), 1);
    EXPECT_EQ(c.unrotated_unscaled_height, 200);
    EXPECT_EQ(c.square_y_scale_factor, 0.5f);
    EXPECT_EQ(c.ref_count(), 0);
}

// An output position is the stored position times the scale plus the origin, with the rotation
// applied on top. The steps share one descriptor, so the order matters: later checks rely on the
// size, origin and scale set before them.
TEST(PixelInfo, PositionsConvertThroughScaleOriginAndRotation) {
    pixel_info_class p = grey(512, 300);
    p.x_scale_factor = 2.0;
    p.y_scale_factor = 1.0;
    p.rotation = 3;
    int32_t w = 0, h = 0;
    // No size was passed in, so it is worked out from the output: 512 / 2 = 256 and 300 / 1 = 300.
    // Rotation 3 swaps the axes, which gives 300 x 256.
    EXPECT_EQ(p.get_unrotated_unscaled_size(w, h), 0);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 256);
    p.actual_x_origin = 4;
    rq_log_capture log;
    // Cleared to show that the failing call still writes its computed size. Callers have to look
    // at the return value, not at the numbers.
    w = h = 0;
    EXPECT_EQ(p.get_unrotated_unscaled_size(w, h), -1);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 256);
    EXPECT_TRUE(rq_logged(log, 'E',
                          "pixel_info_class::get_unrotated_unscaled_size: Cannot guarantee correct size values when "
                          "size not passed in and actual_x_origin or actual_y_origin not 0"));
    // Once a size has been passed in nothing has to be derived, so the origin of 4 no longer
    // matters.
    p.set_unrotated_unscaled_size(300, 256);
    EXPECT_EQ(p.get_unrotated_unscaled_size(w, h), 0);

    // Output (x, y) back to the stored image and forward again.
    p.actual_x_origin = 10;
    p.actual_y_origin = -2;
    p.x_scale_factor = 2.0;
    p.y_scale_factor = 0.5;
    // Going back and then forward must return to the starting point for all eight rotation codes,
    // using the 300 x 256 size set above.
    for (uint32_t rotation = 0; rotation < 8; ++rotation) {
        p.rotation = rotation;
        double sx = 0, sy = 0, ox = 0, oy = 0;
        EXPECT_EQ(p.get_unrotated_original_pixel(50.0, 40.0, sx, sy), 0) << rotation;
        EXPECT_EQ(p.unrotated_to_output_position(sx, sy, ox, oy), 0) << rotation;
        EXPECT_DOUBLE_EQ(ox, 50.0) << rotation;
        EXPECT_DOUBLE_EQ(oy, 40.0) << rotation;
        int32_t ix = 0, iy = 0;
        // Rounding the stored position loses up to half a pixel, which is one output pixel at the
        // scale of 2, and the integer result is rounded once more. That is why a difference of 2
        // is allowed.
        EXPECT_EQ(p.unrotated_to_output_position(static_cast<int32_t>(std::lround(sx)), static_cast<int32_t>(std::lround(sy)), ix, iy), 0);
        EXPECT_NEAR(ix, 50, 2) << rotation;
    }
    p.rotation = 0;
    double x = 0, y = 0;
    // The origin comes off first, then the scale is divided out: (50 - 10) / 2 = 20 and (40 + 2) /
    // 0.5 = 84.
    ASSERT_EQ(p.get_original_pixel(50.0, 40.0, x, y), 0);
    EXPECT_DOUBLE_EQ(x, 20.0);
    EXPECT_DOUBLE_EQ(y, 84.0);
    float fx = 0, fy = 0;
    ASSERT_EQ(p.get_unrotated_original_pixel(50.0f, 40.0f, fx, fy), 0);
    EXPECT_FLOAT_EQ(fx, 20.0f);
    int32_t ix = 0, iy = 0;
    // The same point forward: 20 * 2 + 10 = 50 and 84 * 0.5 - 2 = 40.
    ASSERT_EQ(p.stored_to_output_position(20, 84, ix, iy), 0);
    EXPECT_EQ(ix, 50);
    EXPECT_EQ(iy, 40);
    // The integer form adds 0.5 and truncates: 1 x 2 + 10 + 0.5 gives 12.
    ASSERT_EQ(p.stored_to_output_position(1, 3, ix, iy), 0);
    EXPECT_EQ(ix, 12);
    EXPECT_EQ(iy, 0);  // 1.5 - 2 + 0.5 = 0

    p.x_scale_factor = 0;
    // Earlier messages are dropped, so the next ones must come from the zero scale.
    log.clear();
    // Cleared so that the 50 and 40 found afterwards prove that a refused call hands the input
    // position back in its outputs.
    x = y = 0;
    EXPECT_EQ(p.get_original_pixel(50.0, 40.0, x, y), -1);
    EXPECT_EQ(x, 50.0);
    EXPECT_EQ(y, 40.0);
    EXPECT_TRUE(rq_logged(log, 'E', "pixel_info_class::get_original_pixel: class scale factor of zero illegal"));
    // Negative sizes withdraw the passed-in size, so the call must divide by the scale again. It
    // names the zero scale as the reason, even though the origin is also non-zero by now.
    p.set_unrotated_unscaled_size(-1, -1);
    EXPECT_EQ(p.get_unrotated_unscaled_size(w, h), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "pixel_info_class::get_unrotated_unscaled_size: illegal scale factor of 0"));

    // Sizes and positions that do not fit an integer are refused, not converted.
    p.x_scale_factor = 1e-300;
    EXPECT_EQ(p.get_unrotated_unscaled_size(w, h), -1);
    p.x_scale_factor = NAN;
    EXPECT_EQ(p.get_unrotated_unscaled_size(w, h), -1);
    // A NaN scale makes the position NaN, and converting that to an integer is undefined in C++,
    // so it has to be caught before the cast.
    EXPECT_EQ(p.stored_to_output_position(1, 1, ix, iy), -1);
    p.x_scale_factor = 1e12;
    // 1 * 1e12 lies far beyond 2147483647, the largest int32_t.
    EXPECT_EQ(p.stored_to_output_position(1, 1, ix, iy), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "pixel_info_class::stored_to_output_position: "));
}

// NaN needs its own case: each ordered comparison with it is false, so a check for "zero or less"
// alone would let it through.
TEST(PixelInfo, SquareUpFactorsMustBePositive) {
    pixel_info_class p;
    rq_log_capture log;
    EXPECT_EQ(p.set_scaling_factors_to_square_up_pixels(0.0f, 1.0f), -1);
    EXPECT_EQ(p.set_scaling_factors_to_square_up_pixels(1.0f, NAN), -1);
    EXPECT_TRUE(rq_logged(log, 'I',
                          "pixel_info_class::set_scaling_factors_to_square_up_pixels: attempt to set illegal scaling "
                          "factors for square pixels of 0 and 1"));
    float x = 0, y = 0;
    p.get_scaling_factors_to_square_up_pixels(x, y);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(p.set_scaling_factors_to_square_up_pixels(1.5f, 1.0f), 0);
    p.get_scaling_factors_to_square_up_pixels(x, y);
    EXPECT_EQ(x, 1.5f);
}

}  // namespace
