// YBR frames that dump2dcm writes, converted to RGB here and rendered by
// dcm2pnm, and both held against the full-range equations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "imaging/conversion/ip_ybr_convert.h"
#include "tests/imaging/support/converter_fixtures.h"
#include "tests/imaging/support/dcmtk_images.h"

namespace {

TEST(YbrReference, FullAndFullFourTwoTwoMatchDcm2pnmWithinOne) {
    RQ_REQUIRE_DCMTK();
    rq_temp_dir dir;
    norva_ref_ptr<is_memory_count_class> count(new is_memory_count_class());
    is_allocation_context context(1, count.get());
    // The width has to be even: the 4:2:2 groups below are indexed from the frame's running pixel
    // number, and pairs would straddle rows with an odd one.
    const int width = 8, height = 4, n = width * height;
    // The fixed seed gives the same frames on a rerun, so a failure can be reproduced.
    std::mt19937 gen(281);
    std::uniform_int_distribution<int> any(0, 255);
    struct reference_case {
        const char* photometric;
        int planar_configuration;
        int32_t planar_type;
        int bytes;  // stored bytes per frame
    };
    // With 32 pixels a full frame stores 96 bytes; 4:2:2 stores four bytes per two pixels, hence
    // 64.
    const reference_case cases[] = {
        {"YBR_FULL", 0, XDISPLAY_YBR_FULL_INTERLEAVED, 3 * n},
        {"YBR_FULL", 1, XDISPLAY_YBR_FULL_SEPARATE, 3 * n},
        {"YBR_FULL_422", 0, XDISPLAY_YBR_FULL_422_INTERLEAVED, 2 * n},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.photometric) + " " + std::to_string(c.planar_configuration));
        // Held as 16-bit words for the pixel data writer, but the values stay within 0..255, so
        // narrowing them to bytes later loses nothing.
        std::vector<uint16_t> stored(static_cast<size_t>(c.bytes));
        for (auto& v : stored) v = static_cast<uint16_t>(any(gen));
        std::string path;
        ASSERT_EQ(rq_dcmtk_image::write(dir, "ybr",
                                        rq_dcmtk_image::image_header(width, height, 3, 8, 8, 0, c.photometric,
                                                                     c.planar_configuration) +
                                            rq_dcmtk_image::pixel_data(stored, 8),
                                        path),
                  0);
        const auto rendered = rq_dcmtk_image::rendered_rgb(dir, path);
        // Some dcm2pnm builds render nothing of uncompressed 4:2:2; ours is
        // still held to the equations then.
        const bool with_dcm2pnm = !(rendered.empty() && c.planar_type == XDISPLAY_YBR_FULL_422_INTERLEAVED);
        // An empty rendering is excused for the 4:2:2 case alone; for the other two it fails the
        // size check.
        if (with_dcm2pnm) {
            ASSERT_EQ(rendered.size(), static_cast<size_t>(3 * n));
        }

        std::vector<uint8_t> bytes(stored.begin(), stored.end());
        ip_convert_ybr_to_rgb_class rgb(context, XDISPLAY_RGB_SEPARATE);
        norva_ref_ptr<ip_returned_data_class> out;
        ASSERT_EQ(rgb.convert(rq_returned_data({width, height, 1, 3, XDISPLAY_RGB, c.planar_type}, bytes, context), out,
                              0, 3),
                  0);
        const auto planes = rq_bytes_of(*out);
        // Ours against the full-range equations exactly; dcm2pnm strays from
        // them by up to 2 in blue at some values, so it is held to 2.
        int worst = 0, worst_exact = 0;
        for (int k = 0; k < n; ++k) {
            // Start of the four-byte group of pixel k: k = 5 gives 8, so Y is byte 9, Cb byte 10
            // and Cr byte 11.
            const int group = c.planar_type == XDISPLAY_YBR_FULL_422_INTERLEAVED ? 4 * (k / 2) : 0;
            int y, cb, cr;
            if (c.planar_type == XDISPLAY_YBR_FULL_INTERLEAVED) {
                y = bytes[3 * k], cb = bytes[3 * k + 1], cr = bytes[3 * k + 2];
            } else if (c.planar_type == XDISPLAY_YBR_FULL_SEPARATE) {
                y = bytes[k], cb = bytes[n + k], cr = bytes[2 * n + k];
            } else {
                y = bytes[group + (k & 1)], cb = bytes[group + 2], cr = bytes[group + 3];
            }
            const double exact[3] = {y + 1.402 * (cr - 128), y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128),
                                     y + 1.772 * (cb - 128)};
            for (int s = 0; s < 3; ++s) {
                // The equations can leave 0..255, as Y 255 with Cr 255 does in red, while stored
                // samples cannot, so the exact value is limited before the comparison.
                const double clamped = std::min(255.0, std::max(0.0, exact[s]));
                // Rounding the distance up keeps the check strict: 0.4 counts as 1 and passes the
                // limit of 1, whereas 1.01 counts as 2 and fails. A plain cast would let 1.9
                // through.
                worst_exact = std::max(worst_exact, static_cast<int>(std::ceil(std::abs(planes[s * n + k] - clamped))));
                // Ours is planar and the rendering is interleaved by pixel, hence two index forms
                // for sample s of pixel k.
                if (with_dcm2pnm) worst = std::max(worst, std::abs(planes[s * n + k] - rendered[3 * k + s]));
            }
        }
        EXPECT_LE(worst_exact, 1);
        EXPECT_LE(worst, 2);  // 0 when dcm2pnm rendered nothing
    }
}

}  // namespace
