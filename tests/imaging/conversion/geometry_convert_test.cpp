// Rotation, scaling and sharpening of returned data: orientation bookkeeping,
// the pixels each plane lands on, the overlays turned with the frame, and the
// layouts each converter refuses or fails.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/conversion/ip_geometry_convert.h"
#include "imaging/kernels/resample_plane.h"
#include "imaging/pixels/overlay_planes.h"
#include "imaging/planes/orientation_codes.h"
#include "tests/imaging/support/converter_fixtures.h"
#include "tests/support/log_capture.h"

namespace {

// Runs the rotation, scaling and sharpening converters on small images and compares the results
// with values worked out apart from them. Inputs come from rq_returned_data, go through run with a
// converter, and are read back as bytes or words. Rotation is checked against lands_at, scaling
// against direct calls of the resampling kernel, and sharpening by which planes differ from the
// input. The refusal tests want a non-zero result together with a log line naming the step that
// gave up, so the capture has to exist before the conversion starts. The orientation arithmetic
// that the rotation test uses has a test of its own without the fixture.
struct GeometryConvert : ::testing::Test {
    GeometryConvert() : count(new is_memory_count_class()), context(1, count.get()) {}
    // Passes back the converter's own result, where 0 is success. The conversions in this fixture
    // all go through here, so a change to the arguments 0 and 3 reaches them all.
    int run(ip_base_image_convert_class& c, const norva_ref_ptr<ip_returned_data_class>& in,
            norva_ref_ptr<ip_returned_data_class>& out) {
        return c.convert(in, out, 0, 3);
    }
    // Must stay declared before context: members are built in declaration order, and context is
    // built from count.get().
    norva_ref_ptr<is_memory_count_class> count;
    is_allocation_context context;
};

// Where the source pixel (x, y) of a W x H plane lands under each code.
void lands_at(int32_t code, int32_t W, int32_t H, int32_t x, int32_t y, int32_t* column, int32_t* row) {
    // Codes 0 to 3 are clockwise quarter turns; 4 to 7 mirror left to right first and then make
    // the turn of the code minus 4. W and H belong to the source, so under odd codes the column
    // runs up to H - 1 and the row up to W - 1. With W = 3 and H = 2, pixel (2, 0) under code 1
    // goes to column 2 - 1 - 0 = 1, row 2.
    switch (code) {
        case 0: *column = x, *row = y; break;
        case 1: *column = H - 1 - y, *row = x; break;
        case 2: *column = W - 1 - x, *row = H - 1 - y; break;
        case 3: *column = y, *row = W - 1 - x; break;
        case 4: *column = W - 1 - x, *row = y; break;
        case 5: *column = H - 1 - y, *row = W - 1 - x; break;
        case 6: *column = x, *row = H - 1 - y; break;
        default: *column = y, *row = x; break;
    }
}

TEST(OrientationCodes, CompositionAndTheCodeThatReachesAWantedOrientation) {
    struct compose_case {
        int32_t orientation, mode, result;
    };
    // The mode is applied after the orientation, and the order counts: a clockwise turn and then a
    // mirror (1, 4) is the transpose 7, while the mirror first and then the turn would be 5.
    const compose_case cases[] = {{1, 1, 2}, {1, 4, 7}, {5, 4, 3}, {7, 5, 2}, {4, 4, 0}, {3, 0, 3}};
    for (const auto& c : cases) EXPECT_EQ(orientation_compose(c.orientation, c.mode), c.result) << c.orientation;
    // The server's table of the code to apply: rows the wanted code, columns
    // the data's code.
    const int32_t table[8][8] = {
        {0, 3, 2, 1, 4, 5, 6, 7}, {1, 0, 3, 2, 5, 6, 7, 4}, {2, 1, 0, 3, 6, 7, 4, 5}, {3, 2, 1, 0, 7, 4, 5, 6},
        {4, 5, 6, 7, 0, 3, 2, 1}, {5, 6, 7, 4, 1, 0, 3, 2}, {6, 7, 4, 5, 2, 1, 0, 3}, {7, 4, 5, 6, 3, 2, 1, 0},
    };
    for (int32_t wanted = 0; wanted < 8; ++wanted)
        for (int32_t current = 0; current < 8; ++current) {
            // The code is the step from the current orientation to the wanted one. From 1 to 0 it
            // is 3, three more turns to complete the circle; from 4 to 1 it is 5, whose mirror
            // cancels the one already there and leaves the turn.
            const int32_t code = orientation_code_to_apply(current, wanted);
            EXPECT_EQ(code, table[wanted][current]) << wanted << " " << current;
            EXPECT_EQ(orientation_compose(current, code), wanted) << wanted << " " << current;
        }
}

TEST_F(GeometryConvert, RotationMovesEveryPixelAndSwapsTheAxesOfOddCodes) {
    const int32_t W = 3, H = 2;
    std::vector<uint16_t> words;
    // Six different values, so a pixel in the wrong place cannot pass for the right one; being
    // above 255, they need both bytes of the sample.
    for (int32_t k = 0; k < W * H; ++k) words.push_back(static_cast<uint16_t>(1000 + k));
    for (int32_t mode = 0; mode < 8; ++mode) {
        auto in = rq_returned_data({W, H, 2, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE}, rq_words(words, 2),
                                   context);
        // Starting from a rotation other than 0 shows that the mode is composed with the code
        // already there and does not replace it. The scale factors differ so that their swap under
        // odd codes can be seen.
        in->rotation = 1;
        in->x_scale_factor = 2.0f;
        in->y_scale_factor = 3.0f;
        ip_convert_using_rotation_class rotate(context, mode);
        norva_ref_ptr<ip_returned_data_class> out;
        ASSERT_EQ(run(rotate, in, out), 0) << mode;
        const bool odd = mode & 1;
        const int32_t OW = odd ? H : W, OH = odd ? W : H;
        EXPECT_EQ(out->width, OW);
        EXPECT_EQ(out->height, OH);
        EXPECT_EQ(out->unrotated_width, OW);
        EXPECT_EQ(out->x_scale_factor, odd ? 3.0f : 2.0f);
        EXPECT_EQ(out->rotation, orientation_compose(1, mode));
        const std::vector<uint16_t> got = rq_host_words(*out);
        ASSERT_EQ(got.size(), words.size());
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                int32_t column = 0, row = 0;
                lands_at(mode, W, H, x, y, &column, &row);
                // The output is indexed with its own width: under code 1, source (2, 0) with value
                // 1002 is looked for at 2 * 2 + 1 = 5.
                EXPECT_EQ(got[row * OW + column], words[y * W + x]) << "mode " << mode << " at " << x << "," << y;
            }
    }
}

TEST_F(GeometryConvert, RotationTurnsEachColourPlaneAndRefusesOtherLayouts) {
    // RGB separate, 2 x 1: every plane turned on its own.
    auto in = rq_returned_data({2, 1, 1, 3, XDISPLAY_RGB, XDISPLAY_RGB_SEPARATE}, {1, 2, 3, 4, 5, 6}, context);
    // Code 2 is a half turn, which reverses each plane of one row. If the six bytes were turned as
    // a single plane, the output would begin with 6 instead of 2.
    ip_convert_using_rotation_class turn(context, 2);
    norva_ref_ptr<ip_returned_data_class> out;
    ASSERT_EQ(run(turn, in, out), 0);
    EXPECT_EQ(rq_bytes_of(*out), (std::vector<uint8_t>{2, 1, 4, 3, 6, 5}));

    for (int32_t planar : {XDISPLAY_RGB_INTERLEAVED, XDISPLAY_BGR_INTERLEAVED, XDISPLAY_ARGB_INTERLEAVED,
                           XDISPLAY_ABGR_INTERLEAVED, XDISPLAY_YBR_FULL_422_INTERLEAVED,
                           XDISPLAY_YBR_PARTIAL_422_INTERLEAVED, XDISPLAY_NO_PLANAR_TYPE, XDISPLAY_YBR_FULL_INTERLEAVED,
                           XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY}) {
        rq_log_capture log;
        auto d = rq_returned_data({2, 1, 1, 3, XDISPLAY_RGB, planar}, {1, 2, 3, 4, 5, 6}, context);
        norva_ref_ptr<ip_returned_data_class> o;
        EXPECT_NE(run(turn, d, o), 0) << planar;
        EXPECT_TRUE(log.contains("ip_convert_using_rotation_class::input_type_okay: rotation of RGB interleaved "
                                 "images not supported."))
            << planar;
    }
    // 4:2:2 in separate planes passes the check but no frame can be turned.
    rq_log_capture log;
    // Four bytes make the whole frame: two luminance samples and one for each half-width chroma
    // plane. The check is then called by itself, which places the failure of run in the later
    // step.
    auto half = rq_returned_data({2, 1, 1, 3, XDISPLAY_RGB, XDISPLAY_YBR_FULL_422_SEPARATE}, {1, 2, 3, 4}, context);
    EXPECT_EQ(turn.input_type_okay(*half), 1);
    norva_ref_ptr<ip_returned_data_class> o;
    EXPECT_NE(run(turn, half, o), 0);
    EXPECT_TRUE(
        rq_logged(log, 'E', "ip_convert_using_rotation_class::convert_frame: unable to rotate -- format not supported"));
}

norva_ref_ptr<overlay_holder_class> overlay_plane(int32_t rows, int32_t columns, int32_t index, bool with_bits) {
    norva_ref_ptr<overlay_holder_class> h(new overlay_holder_class());
    h->rows = rows;
    h->columns = columns;
    h->bits_allocated = 1;
    h->plane_index = index;
    if (with_bits) {
        auto* m = new malloc_memory_class();
        const size_t bytes = static_cast<size_t>(overlay_holder_class::packed_bytes(rows, columns));
        // Clearing the whole packed size leaves the bit set below as the only one in the plane.
        // Packing starts at the lowest bit of the first byte, so the value 1 is row 0, column 0.
        std::memset(m->malloc(static_cast<uint32_t>(bytes)), 0, bytes);
        static_cast<uint8_t*>(m->data())[0] = 1;  // the top-left bit
        h->bits = m;
    }
    return h;
}

TEST_F(GeometryConvert, OverlaysTurnWithTheFrameAndAnUnturnableOneIsDropped) {
    rq_log_capture log;
    auto in = rq_returned_data({3, 2, 1, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE}, {1, 2, 3, 4, 5, 6}, context);
    in->add_overlay(overlay_plane(2, 3, 0, true).get());
    in->add_overlay(overlay_plane(2, 3, 1, false).get());
    in->add_overlay(overlay_plane(2, 3, 2, true).get());
    ip_convert_using_rotation_class rotate(context, 1);
    norva_ref_ptr<ip_returned_data_class> out;
    // An overlay without bits costs that overlay alone: the conversion still returns 0, and the
    // other two reach the output.
    ASSERT_EQ(run(rotate, in, out), 0);
    ASSERT_EQ(out->get_overlay_count(), 2);
    std::vector<int32_t> indices;
    for (norva_listable_class* n = out->overlays.first(); n && n != out->overlays.sentinel(); n = n->next()) {
        auto* plane = norva_ref_list_element<overlay_holder_class>(n);
        indices.push_back(plane->plane_index);
        // Two rows of three become three rows of two. The marked bit moves from column 0 to column
        // 2 - 1 - 0 = 1 of row 0, which is the second lowest bit of the first byte, hence the
        // value 2 below.
        EXPECT_EQ(plane->rows, 3);
        EXPECT_EQ(plane->columns, 2);
        // Clockwise, the top-left bit lands in the top-right corner.
        EXPECT_EQ(static_cast<const uint8_t*>(plane->bits->data())[0], 2);
    }
    // The planes that remain keep their plane_index, so the dropped one leaves a gap and nothing
    // is renumbered to 0 and 1.
    EXPECT_EQ(indices, (std::vector<int32_t>{0, 2}));
    EXPECT_TRUE(rq_logged(log, 'E', "ip_convert_using_rotation_class::update_output_image_info: unable to rotate "
                                    "overlay # 1"));
    // The input keeps its own planes.
    EXPECT_EQ(in->get_overlay_count(), 3);
}

TEST_F(GeometryConvert, ScaleResamplesEachPlaneAndHalvesTheChromaOf422) {
    // Grey 2 x 2 doubled, against the kernel itself.
    const std::vector<uint8_t> grey = {10, 20, 30, 40};
    scaled_info info;
    info.mode = 17;
    info.method = 0;
    info.output_width = 4;
    info.output_height = 4;
    info.x_zoom = info.y_zoom = 2.0f;
    std::vector<uint8_t> expected(16, 0);
    int r = 0, c = 0;
    // The kernel takes rows before columns. It has to get the same 17 and 0 that info carries and
    // the same last 0 as the converter below, or the two results could not be compared.
    ASSERT_EQ(resample_plane_into_centred_buffer(grey.data(), 2, 2, expected.data(), 4, 4, 4, 4, 8, 0, &r, &c, 17, 0, 0),
              0);
    ip_convert_scale_class scale(context, info, 0);
    norva_ref_ptr<ip_returned_data_class> out;
    auto in = rq_returned_data({2, 2, 1, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE}, grey, context);
    // Set away from 1 to show that the output's aspect factor goes back to 1 once the image has
    // been scaled.
    in->x_aspect_factor = 2.0f;
    ASSERT_EQ(run(scale, in, out), 0);
    EXPECT_EQ(rq_bytes_of(*out), expected);
    EXPECT_EQ(out->width, 4);
    EXPECT_EQ(out->x_scale_factor, 2.0f);
    EXPECT_EQ(out->x_aspect_factor, 1.0f);
    EXPECT_EQ(out->scale_mode, 17);

    // 4:2:2 separate, copied one to one into a frame two columns wider: the
    // chroma planes are half as wide in and out, each centred on its own.
    scaled_info copy;
    // The mode and method stay at the defaults of scaled_info, and the direct kernel calls below
    // pass 9 and 3 for them. If those defaults change, the numbers here must follow.
    copy.output_width = 6;
    copy.output_height = 1;
    const std::vector<uint8_t> ybr = {1, 2, 3, 4, 50, 51, 60, 61};
    for (int32_t planar : {XDISPLAY_YBR_FULL_422_SEPARATE, XDISPLAY_YBR_PARTIAL_422_SEPARATE}) {
        ip_convert_scale_class widen(context, copy, 1);
        norva_ref_ptr<ip_returned_data_class> o;
        ASSERT_EQ(run(widen, rq_returned_data({4, 1, 1, 3, XDISPLAY_RGB, planar}, ybr, context), o), 0) << planar;
        // An output width of 6 gives planes of 6, 3 and 3 bytes, starting at 0, 6 and 9; in the
        // input they start at 0, 4 and 6. A byte that the kernel leaves alone keeps 0xFF.
        std::vector<uint8_t> want(6 + 3 + 3, 0xFF);
        int rr = 0, cc = 0;
        resample_plane_into_centred_buffer(ybr.data(), 1, 4, want.data(), 1, 6, 1, 6, 8, 0, &rr, &cc, 9, 3, 1);
        resample_plane_into_centred_buffer(ybr.data() + 4, 1, 2, want.data() + 6, 1, 3, 1, 3, 8, 0, &rr, &cc, 9, 3, 1);
        resample_plane_into_centred_buffer(ybr.data() + 6, 1, 2, want.data() + 9, 1, 3, 1, 3, 8, 0, &rr, &cc, 9, 3, 1);
        EXPECT_EQ(rq_bytes_of(*o), want) << planar;
    }
}

TEST_F(GeometryConvert, ScaleRefusesWhatItCannotResampleAndFailsWhenTheKernelDoes) {
    scaled_info ok;
    ok.output_width = ok.output_height = 2;
    scaled_info zero = ok;
    // The height stays 2, so the width alone is wrong and the log line reads 0x2.
    zero.output_width = 0;
    struct refusal {
        rq_image_form form;
        scaled_info info;
        const char* line;
    };
    const refusal cases[] = {
        {{2, 1, 1, 3, XDISPLAY_RGB, XDISPLAY_RGB_INTERLEAVED}, ok,
         "ip_convert_scale_class::input_type_okay: can only scale RGB separate plane images, not interleaved"},
        {{2, 1, 1, 1, XDISPLAY_PSEUDOCOLOR, XDISPLAY_NO_PLANAR_TYPE}, ok,
         "ip_convert_scale_class::input_type_okay: can only scale RGB separate plane and grayscale images, not 1"},
        {{2, 1, 1, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE}, zero,
         "ip_convert_scale_class::input_type_okay: scale params must have positive width and height, not 0x2"},
        // Three-byte grey samples: no kernel for them.
        {{2, 1, 3, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE}, ok,
         "ip_convert_scale_class::convert_frame: error scaling plane # 0"},
    };
    for (const auto& c : cases) {
        rq_log_capture log;
        ip_convert_scale_class scale(context, c.info, 0);
        norva_ref_ptr<ip_returned_data_class> out;
        // The size includes the bytes per sample: the three-byte grey case needs 2 * 1 * 3 * 1 =
        // 6.
        const std::vector<uint8_t> bytes(static_cast<size_t>(c.form.width * c.form.height * c.form.bytes * c.form.planes), 7);
        EXPECT_NE(run(scale, rq_returned_data(c.form, bytes, context), out), 0) << c.line;
        EXPECT_TRUE(rq_logged(log, 'E', c.line)) << c.line;
    }
}

TEST_F(GeometryConvert, SharpeningOfYbrTouchesTheLuminanceOnly) {
    const int32_t W = 8, H = 8;
    std::vector<uint8_t> bytes(static_cast<size_t>(W * H * 3));
    // 37 and 251 have no common factor, so the 192 bytes are all different and no area is flat.
    // Sharpening could leave an even image as it was, and the checks for a change would then fail.
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>((k * 37) % 251);
    ip_convert_sharpen_class sharpen(context, 6);
    norva_ref_ptr<ip_returned_data_class> out;
    ASSERT_EQ(run(sharpen, rq_returned_data({W, H, 1, 3, XDISPLAY_RGB, XDISPLAY_YBR_FULL_SEPARATE}, bytes, context), out),
              0);
    const std::vector<uint8_t> got = rq_bytes_of(*out);
    ASSERT_EQ(got.size(), bytes.size());
    // Bytes 0 to 63 are the luminance and must change somewhere; bytes 64 to 191 are the two
    // chroma planes and must match the input exactly.
    const size_t plane = static_cast<size_t>(W * H);
    EXPECT_NE(std::vector<uint8_t>(got.begin(), got.begin() + plane),
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + plane));
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + plane, got.end()), std::vector<uint8_t>(bytes.begin() + plane, bytes.end()));
    EXPECT_EQ(out->sharpen_strength, 6);

    // RGB separate: every plane changes.
    norva_ref_ptr<ip_returned_data_class> rgb;
    ASSERT_EQ(run(sharpen, rq_returned_data({W, H, 1, 3, XDISPLAY_RGB, XDISPLAY_RGB_SEPARATE}, bytes, context), rgb), 0);
    const std::vector<uint8_t> all = rq_bytes_of(*rgb);
    // The planes are compared one at a time, so a plane left unchanged cannot hide behind the
    // change in another.
    for (size_t p = 0; p < 3; ++p)
        EXPECT_NE(std::vector<uint8_t>(all.begin() + p * plane, all.begin() + (p + 1) * plane),
                  std::vector<uint8_t>(bytes.begin() + p * plane, bytes.begin() + (p + 1) * plane))
            << p;
}

TEST_F(GeometryConvert, SharpeningFailsForLayoutsItCannotWalk) {
    struct refusal {
        rq_image_form form;
        const char* line;
    };
    // The first case is stopped by the input check; the second gets past it and fails while the
    // frame is being converted.
    const refusal cases[] = {
        {{4, 4, 1, 3, XDISPLAY_RGB, XDISPLAY_RGB_INTERLEAVED},
         "ip_convert_sharpen_class::input_type_okay: sharpening of interleaved images not supported."},
        // Two grey planes: no plane layout it knows; the frame is not left unwritten.
        {{4, 4, 1, 2, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE},
         "ip_convert_sharpen_class::convert_frame: unable to sharpen -- format not supported"},
    };
    for (const auto& c : cases) {
        rq_log_capture log;
        ip_convert_sharpen_class sharpen(context, 3);
        norva_ref_ptr<ip_returned_data_class> out;
        const std::vector<uint8_t> bytes(static_cast<size_t>(c.form.width * c.form.height * c.form.planes), 9);
        EXPECT_NE(run(sharpen, rq_returned_data(c.form, bytes, context), out), 0) << c.line;
        EXPECT_TRUE(rq_logged(log, 'E', c.line)) << c.line;
    }
}

}  // namespace
