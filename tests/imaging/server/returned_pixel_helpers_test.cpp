// The helpers beside the server: the pixel layout of returned data (fetched
// and made by hand), the derived requests fetched through the server, and
// histograms of a box, of a frame in a later portion, and of bad input.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "imaging/server/returned_pixel_helpers.h"
#include "tests/imaging/server/helper_fixture.h"
#include "tests/imaging/support/converter_fixtures.h"

namespace {

struct Helpers : HelperFixture {};

// The counts of a rectangle of a frame of w columns, by value.
std::map<int32_t, int32_t> brute_force(const std::vector<uint16_t>& frame, int32_t w, int32_t x, int32_t y,
                                       int32_t width, int32_t height) {
    // The box is half-open, from x up to but not including x + width, and column c of row r lies
    // at r * w + c. Nothing is clipped here: the caller passes only the part of a box inside the
    // frame, or the index would leave the vector.
    std::map<int32_t, int32_t> counts;
    for (int32_t r = y; r < y + height; ++r)
        for (int32_t c = x; c < x + width; ++c) ++counts[frame[static_cast<size_t>(r * w + c)]];
    return counts;
}

// The histogram's non-empty bins by value.
std::map<int32_t, int32_t> bins(const histogram_class& h) {
    // Bin i counts the value get_minimum_value() + i, so with a minimum of 900 bin 3 counts 903.
    // Empty bins are left out because brute_force has no entry for a value that does not occur.
    std::map<int32_t, int32_t> counts;
    for (int32_t i = 0; i < h.get_number_of_entries(); ++i)
        if (h.get_addr_hist()[i]) counts[h.get_minimum_value() + i] = h.get_addr_hist()[i];
    return counts;
}

TEST_F(Helpers, LayoutOfAFetchedCtTurnedAQuarter) {
    const std::string ct = make_image("CT", 512, 512, 0, 16, 12, [](int32_t x, int32_t y, int32_t) {
        return static_cast<uint16_t>((x * 3 + y * 5) & 0xFFF);
    });
    norva_ref_ptr<ip_image_server_request_class> r = fetched(ct, 0, 1);
    ASSERT_TRUE(r);
    norva_ref_ptr<pixel_info_class> info;
    rq_log_capture cap;
    ASSERT_EQ(returned_data_to_pixel_info(r.get(), r->returned_data.get(), info), 0);
    EXPECT_EQ(cap.text().find("BUG"), std::string::npos) << cap.text();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 512u);
    EXPECT_EQ(info->height, 512u);
    EXPECT_EQ(info->bitmap_pad, 8);
    EXPECT_EQ(info->bytes_per_plane_per_pixel, 2);
    EXPECT_EQ(info->data_type, XDISPLAY_GRAYSCALE);
    EXPECT_EQ(info->bytes_per_image, 512 * 512 * 2);
    EXPECT_EQ(info->byte_order_inverted, 0);
    EXPECT_EQ(info->rotation, 1u);
    EXPECT_EQ(info->unrotated_unscaled_width, 512);
    EXPECT_EQ(info->unrotated_unscaled_height, 512);
    EXPECT_EQ(info->verify_data(), 0);
    // The canvas maps a stored point through it as the server turned it.
    int32_t x = 0, y = 0;
    // The quarter turn carries stored (x, y) to (511 - y, x), so a point of the top row ends in
    // the last column. A turn the other way would give (0, 501), so this also fixes the direction.
    ASSERT_EQ(info->unrotated_to_output_position(10, 0, x, y), 0);
    EXPECT_EQ(x, 511);
    EXPECT_EQ(y, 10);
}

// Data that disagrees with its request is only logged and still gives 0; among these cases just
// the zero aspect factor gives -1.
TEST(HelperLayout, HandMadeDataAndItsInconsistencies) {
    norva_ref_ptr<is_memory_count_class> count(new is_memory_count_class());
    const is_allocation_context context(0, count.get());
    struct layout_case {
        const char* what;
        int32_t bytes, byte_order, data_type, data_planar, request_planar, data_rotation, unscaled;
        float aspect;
        int result;
        // Expected byte_order_inverted. It is 1 just for two-byte samples with byte_order 1; a
        // single byte has no order to turn round, so the 8-bit case with the same byte_order
        // expects 0.
        int32_t swap;
        const char* line;  // logged, or "" for no BUG line
    };
    const layout_case cases[] = {
        {"16-bit little-endian", 2, 2, XDISPLAY_GRAYSCALE, 9, 9, 0, 64, 1.0f, 0, 0, ""},
        {"16-bit big-endian", 2, 1, XDISPLAY_GRAYSCALE, 9, 9, 0, 64, 1.0f, 0, 1, ""},
        {"8-bit big-endian", 1, 1, XDISPLAY_GRAYSCALE, 9, 9, 0, 64, 1.0f, 0, 0, ""},
        {"stored size unset", 1, 2, XDISPLAY_GRAYSCALE, 9, 9, 0, -1, 1.0f, 0, 0,
         ": BUG: the unscaled unrotated dimensions are not set.  This could cause problems to markup overlays, "
         "or other things when an image is rotated"},
        {"colour in any planar type", 1, 2, XDISPLAY_RGB, 0, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, 64, 1.0f, 0,
         0, ""},
        {"colour in another planar type", 1, 2, XDISPLAY_RGB, 0, 2, 0, 64, 1.0f, 0, 0,
         ": BUG: request and returned rgb planar types are not the same"},
        {"turned other than asked", 1, 2, XDISPLAY_GRAYSCALE, 9, 9, 3, 64, 1.0f, 0, 0,
         ": BUG: returned data rotation and the stored rotation value in the request object are not the same"},
        {"no aspect", 1, 2, XDISPLAY_GRAYSCALE, 9, 9, 0, 64, 0.0f, -1, 0, ""},
    };
    for (const layout_case& c : cases) {
        // Three planes make the colour buffer 64 * 32 * 1 * 3 = 6144 bytes, which bytes_per_image
        // must equal below.
        const int32_t planes = c.data_type == XDISPLAY_RGB ? 3 : 1;
        norva_ref_ptr<ip_returned_data_class> d = rq_returned_data(
            {64, 32, c.bytes, planes, c.data_type, c.data_planar, c.byte_order},
            std::vector<uint8_t>(static_cast<size_t>(64 * 32 * c.bytes * planes)), context);
        d->rotation = c.data_rotation;
        d->unscaled_unrotated_width = c.unscaled;
        d->unscaled_unrotated_height = 32;
        d->x_aspect_factor = c.aspect;
        d->y_aspect_factor = 1.0f;
        ip_image_server_request_class r("f", "f", 7, 1, c.data_type, c.request_planar, 0, nullptr, -1, -1, -1, -1, -1,
                                        8.0f, 0, 0, 0, 0, 3, 0, nullptr, "", 0, 0);
        // The layout object exists before the call. Even when the result is -1 it stays set with
        // byte order, image size and stored width filled in, so these checks run for the failing
        // case too.
        norva_ref_ptr<pixel_info_class> info(new pixel_info_class());
        rq_log_capture cap;
        EXPECT_EQ(returned_data_to_pixel_info(&r, d.get(), info), c.result) << c.what;
        ASSERT_TRUE(info) << c.what;
        EXPECT_EQ(info->byte_order_inverted, c.swap) << c.what;
        EXPECT_EQ(info->bytes_per_image, 64 * 32 * c.bytes * planes) << c.what;
        EXPECT_EQ(info->unrotated_unscaled_width, c.unscaled) << c.what;
        if (*c.line)
            EXPECT_TRUE(rq_logged(cap, 'E', std::string("returned_data_to_pixel_info") + c.line)) << c.what;
        else
            EXPECT_EQ(cap.text().find("BUG"), std::string::npos) << c.what << cap.text();
        // The two numbers in the line are the x and y aspect factors, 0 and 1. It is logged at
        // level 'I' without the word BUG, so this case passes the check above with an empty line.
        if (c.result != 0)
            EXPECT_TRUE(rq_logged(cap, 'I', ": attempt to set illegal scaling factors for square pixels of 0 and 1"));
    }
    norva_ref_ptr<pixel_info_class> kept;
    rq_log_capture cap;
    EXPECT_EQ(returned_data_to_pixel_info(nullptr, nullptr, kept), -1);
    EXPECT_FALSE(kept);
}

TEST_F(Helpers, DerivedRequestsAreFetchedInTheirOwnForm) {
    const int32_t W = 64, H = 48;
    // x + 64 * y numbers the pixels of a frame from 0 to 3071, and the step of 4000 keeps
    // neighbouring frames apart. Frame 7 has 7 % 4 = 3 and runs from 12000 to 15071, which frames
    // 4 to 6 cannot produce.
    auto sample = [](int32_t x, int32_t y, int32_t f) { return static_cast<uint16_t>(x + 64 * y + 4000 * (f % 4)); };
    const std::string xa = make_image("XA", W, H, 12, 16, 16, sample);
    // Turned to 5, sharpened and magnified fourfold.
    norva_ref_ptr<ip_image_server_request_class> shown = request(xa, image_ref(xa), 5, 7);
    shown->sharpen_strength = 3;
    // Width and height change places because rotation 5 swaps the axes: the stored 64 x 48 frame
    // is asked for as 192 wide and 256 high.
    shown->requested_width = 4 * H;
    shown->requested_height = 4 * W;
    ASSERT_EQ(server_->fetch_now(shown.get()), 0);
    EXPECT_GT(shown->returned_data->x_scale_factor, 1.0f);

    norva_ref_ptr<ip_image_server_request_class> plain;
    // The derived request drops what alters values or size: rotation and sharpening go to 0, the
    // asked lengths to -1. It keeps frame 7, and shown itself must not change.
    ASSERT_EQ(is_get_histogram_image_request(shown.get(), plain), 0);
    EXPECT_EQ(plain->data_type, XDISPLAY_GRAYSCALE);
    EXPECT_EQ(plain->planar_type, 0);
    EXPECT_EQ(plain->requested_width, -1);
    EXPECT_EQ(plain->requested_height, -1);
    EXPECT_EQ(plain->requested_final_rotation, 0);
    EXPECT_EQ(plain->sharpen_strength, 0);
    EXPECT_EQ(plain->priority, 4);
    EXPECT_EQ(plain->frame, 7);
    EXPECT_EQ(plain->no_scale_ever, 0);
    EXPECT_EQ(shown->sharpen_strength, 3);
    ASSERT_EQ(server_->fetch_now(plain.get()), 0);
    EXPECT_EQ(plain->list_priority, 4);
    const ip_returned_data_class& d = *plain->returned_data;
    EXPECT_EQ(d.x_scale_factor, 1.0f);
    EXPECT_EQ(d.rotation, 0);
    EXPECT_EQ(d.sharpen_strength, 0);
    std::vector<uint16_t> frame7;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) frame7.push_back(sample(x, y, 7));
    EXPECT_EQ(words(*plain), frame7);

    // The source's own form at a chosen priority, never scaled.
    for (int32_t priority : {9, -2}) {
        norva_ref_ptr<ip_image_server_request_class> own;
        // The XDISPLAY_RGB and planar type 2 passed here have no effect: the new request takes
        // both from shown, along with its rotation of 5. Its data comes at scale 1 although shown
        // was magnified.
        ASSERT_EQ(is_create_image_request(shown.get(), 1, 1, own, XDISPLAY_RGB, 2, priority, 1), 0);
        EXPECT_EQ(own->data_type, shown->data_type);
        EXPECT_EQ(own->planar_type, shown->planar_type);
        EXPECT_EQ(own->no_scale_ever, 1);
        EXPECT_EQ(own->requested_final_rotation, 5);
        ASSERT_EQ(server_->fetch_now(own.get()), 0);
        EXPECT_EQ(own->list_priority, priority > 0 ? 7 : 0);
        EXPECT_EQ(own->returned_data->x_scale_factor, 1.0f);
    }

    norva_ref_ptr<ip_image_server_request_class> none;
    rq_log_capture cap;
    EXPECT_EQ(is_get_histogram_image_request(nullptr, none), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "is_get_histogram_image_request: failed to generate request for original image"));
}

TEST_F(Helpers, HistogramOfABoxEqualsTheBruteForceCount) {
    auto sample = [](int32_t x, int32_t y, int32_t) { return static_cast<uint16_t>((x * 7 + y * y) % 3001); };
    const std::string ct = make_image("CT", 512, 512, 0, 16, 12, sample);
    norva_ref_ptr<ip_image_server_request_class> shown = fetched(ct);
    ASSERT_TRUE(shown);
    norva_ref_ptr<ip_image_server_request_class> plain;
    ASSERT_EQ(is_get_histogram_image_request(shown.get(), plain), 0);
    ASSERT_EQ(server_->fetch_now(plain.get()), 0);
    const std::vector<uint16_t> frame = words(*plain);
    struct box_case {
        // region_rect takes width, height, left and top; x, y, w and h give the part inside the
        // frame, in the order brute_force takes them.
        region_rect box;
        int32_t x, y, w, h;
    };
    // A box partly outside counts its part inside.
    const box_case cases[] = {{region_rect(30, 40, 100, 50), 100, 50, 30, 40},
                              {region_rect(600, 600, -10, -20), 0, 0, 512, 512},
                              {region_rect(20, 20, 500, 0), 500, 0, 12, 20}};
    for (const box_case& c : cases) {
        norva_ref_ptr<histogram_class> h;
        ASSERT_EQ(is_get_histogram(plain->returned_data.get(), 0, c.box, h), 0);
        EXPECT_EQ(bins(*h), brute_force(frame, 512, c.x, c.y, c.w, c.h));
        int32_t left = 0, top = 0, height = 0, width = 0;
        // get_region gives the height before the width, and it reports the clipped region: for the
        // box starting at -10, left is 0 and width is 512.
        h->get_region(left, top, height, width);
        EXPECT_EQ(left, c.x);
        EXPECT_EQ(width, c.w);
    }
    // A box that only touches the edge: an empty histogram.
    norva_ref_ptr<histogram_class> edge;
    rq_log_capture cap;
    // The box starts at column 512 and the last column is 511. The call returns -1 yet still sets
    // the pointer, to a histogram whose exists() is false, so a caller has to go by the result and
    // not by the pointer.
    EXPECT_EQ(is_get_histogram(plain->returned_data.get(), 0, region_rect(10, 10, 512, 0), edge), -1);
    ASSERT_TRUE(edge);
    EXPECT_FALSE(edge->exists());
    EXPECT_TRUE(rq_logged(cap, 'E',
                          ":is_get_histogram: subimage box does not intersect the image.  Cannot find the histogram."));
}

TEST(HelperHistogram, FramesOfLaterPortionsAndBadInput) {
    norva_ref_ptr<is_memory_count_class> count(new is_memory_count_class());
    const is_allocation_context context(0, count.get());
    const int32_t W = 8, H = 8;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::vector<uint16_t>> values;
    for (int32_t f = 0; f < 16; ++f) {
        values.emplace_back();
        // Frame f holds the values f * 100 to f * 100 + f + 1, so no two frames share a value and
        // the histogram shows which one was read. Frame 9 has 900 to 910: over 64 pixels the first
        // nine occur six times, the last two five times.
        for (int32_t i = 0; i < W * H; ++i) values.back().push_back(static_cast<uint16_t>(f * 100 + i % (f + 2)));
        frames.push_back(rq_words(values.back(), 2));
    }
    norva_ref_ptr<ip_returned_data_class> d =
        rq_returned_data({W, H, 2, 1, XDISPLAY_GRAYSCALE, 9}, frames[0], context);
    // Eight frames a portion: frame 9 is the second portion's frame 1.
    rq_make_multiframe(*d, frames, 8 * W * H * 2, {1}, context);
    ASSERT_EQ(d->multiframe->portion_count(), 2);
    norva_ref_ptr<histogram_class> h;
    ASSERT_EQ(is_get_histogram(d.get(), 9, region_rect(W, H, 0, 0), h), 0);
    EXPECT_EQ(bins(*h), brute_force(values[9], W, 0, 0, W, H));
    // Signed samples, as many as the type has values and a few: negative
    // values count in their own bins.
    const int32_t S = 257;
    std::vector<uint16_t> signed_words;
    std::map<int32_t, int32_t> signed_counts;
    for (int32_t i = 0; i < S * S; ++i) {
        // 37 and 2001 share no factor, so 2001 successive pixels take each value from -1000 to
        // 1000 once. Stored as a word, -1000 is 64536, and it needs pixel_representation 1 to be
        // counted as negative.
        const int16_t v = static_cast<int16_t>((i * 37) % 2001 - 1000);
        signed_words.push_back(static_cast<uint16_t>(v));
        ++signed_counts[v];
    }
    rq_image_form form{S, S, 2, 1, XDISPLAY_GRAYSCALE, 9};
    form.pixel_representation = 1;
    norva_ref_ptr<ip_returned_data_class> negative = rq_returned_data(form, rq_words(signed_words, 2), context);
    ASSERT_EQ(is_get_histogram(negative.get(), 0, region_rect(S, S, 0, 0), h), 0);
    EXPECT_EQ(bins(*h), signed_counts);
    EXPECT_EQ(h->get_minimum_value(), -1000);

    // A frame whose portion is empty: the held portion's first frame.
    rq_log_capture cap;
    // Frame 2 belongs to portion 0. The call logs the failure but returns 0 with the histogram of
    // frame 8, so the result alone does not tell which frame was counted.
    ASSERT_EQ(is_get_histogram(d.get(), 2, region_rect(W, H, 0, 0), h), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', ":is_get_histogram: Can't get frame 2 from returned data."));
    EXPECT_EQ(bins(*h), brute_force(values[8], W, 0, 0, W, H));

    // Three planes: the output is not touched.
    norva_ref_ptr<histogram_class> untouched = h;
    norva_ref_ptr<ip_returned_data_class> rgb = rq_returned_data(
        {W, H, 1, 3, XDISPLAY_RGB, 0}, std::vector<uint8_t>(static_cast<size_t>(W * H * 3)), context);
    EXPECT_EQ(is_get_histogram(rgb.get(), 0, region_rect(W, H, 0, 0), h), -1);
    EXPECT_EQ(h.get(), untouched.get());
    EXPECT_TRUE(rq_logged(cap, 'E', ":is_get_histogram: Can only find histogram of single plane image"));
    // Pixels shorter than a frame, or none.
    norva_ref_ptr<ip_returned_data_class> short_data = rq_returned_data(
        {W, H, 2, 1, XDISPLAY_GRAYSCALE, 9}, std::vector<uint8_t>(static_cast<size_t>(W * H)), context);
    EXPECT_EQ(is_get_histogram(short_data.get(), 0, region_rect(W, H, 0, 0), h), -1);
    short_data->pixel_memory = nullptr;
    EXPECT_EQ(is_get_histogram(short_data.get(), 0, region_rect(W, H, 0, 0), h), -1);
    EXPECT_EQ(is_get_histogram(nullptr, 0, region_rect(W, H, 0, 0), h), -1);
}

}  // namespace
