// Returned data: defaults, frame and plane geometry, frame presence and the
// full and header-only copies that share pixels, palette and overlays.
#include <gtest/gtest.h>

#include <string>

#include "imaging/pixels/ip_returned_data.h"
#include "imaging/pixels/is_counted_buffers.h"
#include "tests/support/log_capture.h"

namespace {

// Makes a block of n bytes, owned by the returned pointer. The block lives for as long as some
// reference to it is held.
norva_ref_ptr<base_memory_class> block(uint32_t n) {
    auto* b = new malloc_memory_class();
    b->malloc(n);
    return norva_ref_ptr<base_memory_class>(b);
}

// The sizes start at -1, which get_expected_frame_buffer_size refuses as not set. Bytes per sample
// and planes start at a usable 1, so a plain 8-bit grey image needs only its width and height.
TEST(ReturnedData, DefaultsDescribeNothingYet) {
    ip_returned_data_class d;
    EXPECT_EQ(d.transfer_syntax, "");
    EXPECT_EQ(d.image_ref, -1);
    EXPECT_EQ(d.width, -1);
    EXPECT_EQ(d.unscaled_unrotated_height, -1);
    EXPECT_EQ(d.bytes_per_plane_per_pixel, 1);
    EXPECT_EQ(d.num_planes, 1);
    EXPECT_EQ(d.byte_order, 1);
    EXPECT_EQ(d.data_type, XDISPLAY_GRAYSCALE);
    EXPECT_EQ(d.planar_type, XDISPLAY_NO_PLANAR_TYPE);
    EXPECT_EQ(d.overlay_burn_state, 2);
    EXPECT_EQ(d.scale_method, 3);
    EXPECT_EQ(d.scale_mode, 9);
    EXPECT_EQ(d.bits_stored, 8);
    EXPECT_FLOAT_EQ(d.x_aspect_factor, 1.0f);
    EXPECT_EQ(d.get_overlay_count(), 0);
    EXPECT_FALSE(d.multiframe);
    EXPECT_FALSE(d.pixel_memory);
}

// The size is width * height * bytes * planes. The 4:2:2 forms are still described with three
// planes but store only two samples per pixel, hence the two thirds.
TEST(ReturnedData, FrameSizeIsTheProductAndTwoThirdsForTheFourTwoTwoForms) {
    struct frame {
        int32_t width, height, bytes, planes, data, planar;
        int result;
        int32_t size;
        const char* line;
    };
    // 512 * 512 * 3 is 786432, and two thirds of that is 524288. At the upper limit 32768 * 32768
    // * 2 is 2^31, one too many, while one row less gives 2147418112 and still fits.
    const frame cases[] = {
        {512, 512, 1, 3, XDISPLAY_RGB, XDISPLAY_YBR_FULL_422_INTERLEAVED, 0, 524288, nullptr},
        {512, 512, 1, 3, XDISPLAY_RGB, XDISPLAY_YBR_PARTIAL_422_SEPARATE, 0, 524288, nullptr},
        {512, 512, 1, 3, XDISPLAY_RGB, XDISPLAY_RGB_INTERLEAVED, 0, 786432, nullptr},
        // The planar type counts only for colour data.
        {512, 512, 1, 3, XDISPLAY_GRAYSCALE, XDISPLAY_YBR_FULL_422_INTERLEAVED, 0, 786432, nullptr},
        {100, 30, 2, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE, 0, 6000, nullptr},
        {0, 30, 2, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE, -1, 0, ": buffer height or width not set"},
        {10, -1, 2, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE, -1, 0, ": buffer height or width not set"},
        {10, 10, 0, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE, -1, 0,
         ": bytes_per_plane_per_pixel or num_planes less than 1"},
        {10, 10, 1, 0, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE, -1, 0,
         ": bytes_per_plane_per_pixel or num_planes less than 1"},
        // Past 2^31 - 1 the size is refused rather than wrapped.
        {32768, 32768, 2, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE, -1, 0, ": frame size of 2147483648 bytes is too large"},
        {65536, 65536, 2, 3, XDISPLAY_RGB, XDISPLAY_YBR_FULL_422_INTERLEAVED, -1, 0, " bytes is too large"},
        {32768, 32767, 2, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE, 0, 2147418112, nullptr},
    };
    for (const frame& c : cases) {
        ip_returned_data_class d;
        d.width = c.width;
        d.height = c.height;
        d.bytes_per_plane_per_pixel = c.bytes;
        d.num_planes = c.planes;
        d.data_type = c.data;
        d.planar_type = c.planar;
        rq_log_capture log;
        int32_t size = -7;
        EXPECT_EQ(d.get_expected_frame_buffer_size(size), c.result) << c.width << " x " << c.height;
        // On failure the content of size is left open here; only the return value and the message
        // count.
        if (c.result == 0) {
            EXPECT_EQ(size, c.size) << c.width << " x " << c.height;
        }
        if (c.line) {
            // The first check looks for the reason, the second for the error level and the name of
            // the function.
            EXPECT_TRUE(log.contains(c.line)) << log.text();
            EXPECT_TRUE(rq_logged(log, 'E', "ip_returned_data_class::get_expected_frame_buffer_size: ")) << log.text();
        }
    }
}

// Bytes per sample stays at its default of 1, so a full plane of the 100 x 100 image takes 10000
// bytes.
TEST(ReturnedData, PlanesOfSeparateFormsAndRefusalsForInterleavedAndOutOfRange) {
    ip_returned_data_class d;
    d.width = 100;
    d.height = 100;
    d.num_planes = 3;
    d.data_type = XDISPLAY_RGB;
    struct plane {
        int32_t planar, plane;
        int result;
        int32_t size, offset;
        const char* line;
    };
    // In the separate 4:2:2 forms the two colour planes are half size: plane 1 starts at 10000,
    // plane 2 at 15000, and the frame ends at 20000, two thirds of 30000. Plane 0 of an
    // interleaved image is allowed, as its offset is 0 in any case, but its size is that of one
    // sample plane and not of the whole frame.
    const plane cases[] = {
        {XDISPLAY_YBR_FULL_422_SEPARATE, 0, 0, 10000, 0, nullptr},
        {XDISPLAY_YBR_FULL_422_SEPARATE, 1, 0, 5000, 10000, nullptr},
        {XDISPLAY_YBR_PARTIAL_422_SEPARATE, 2, 0, 5000, 15000, nullptr},
        {XDISPLAY_RGB_SEPARATE, 2, 0, 10000, 20000, nullptr},
        {XDISPLAY_RGB_INTERLEAVED, 0, 0, 10000, 0, nullptr},
        {XDISPLAY_RGB_INTERLEAVED, 1, -1, 0, 0, ": can't get plane offset for an INTERLEAVED image"},
        {XDISPLAY_YBR_FULL_422_INTERLEAVED, 2, -1, 0, 0, ": can't get plane offset for an INTERLEAVED image"},
        {XDISPLAY_RGB_SEPARATE, 3, -1, 0, 0, ": asked for size of plane 3 when valid values are from 0 to 2"},
        {XDISPLAY_RGB_SEPARATE, -1, -1, 0, 0, ": asked for size of plane -1 when valid values are from 0 to 2"},
    };
    for (const plane& c : cases) {
        d.planar_type = c.planar;
        rq_log_capture log;
        // Both outputs are checked for refusals as well: they must be set to 0 there and not keep
        // the -7.
        int32_t size = -7, offset = -7;
        EXPECT_EQ(d.get_plane_size_and_offset_in_frame(c.plane, size, offset), c.result) << c.planar << "/" << c.plane;
        EXPECT_EQ(size, c.size) << c.planar << "/" << c.plane;
        EXPECT_EQ(offset, c.offset) << c.planar << "/" << c.plane;
        if (c.line) {
            EXPECT_TRUE(rq_logged(log, 'E', std::string("ip_returned_data_class::get_plane_size_and_offset_in_frame") +
                                                c.line))
                << log.text();
        }
    }
    for (int32_t planar = 0; planar <= 13; ++planar) {
        d.planar_type = planar;
        // These are the types for which get_planes reports a single plane. Types 9 and 13, which
        // describe no actual layout, count as not interleaved.
        const bool interleaved = planar == 2 || planar == 3 || planar == 4 || planar == 5 || planar == 7 ||
                                 planar == 8 || planar == 10;
        EXPECT_EQ(d.is_interleaved(), interleaved ? 1 : 0) << planar;
    }
}

// Without a multi-frame object only frame 0 can be present, and only once there is pixel memory.
// With one, the answer depends on whether the portion that holds the frame has a buffer.
TEST(ReturnedData, FramePresenceAsksTheMultiFrameObjectOrThePixelMemory) {
    ip_returned_data_class single;
    EXPECT_EQ(single.desired_frame_is_in_image(0), 0);
    // Width and height are still unset, so the answer rests on the memory being there and not on
    // its size.
    single.pixel_memory = block(16);
    // The message checked below is logged at debug level, so that level has to be switched on
    // first.
    norva_log_parse_level("is_log.debug");
    rq_log_capture log;
    norva_log_parse_level("is_log.debug");
    EXPECT_EQ(single.desired_frame_is_in_image(0), 1);
    EXPECT_TRUE(rq_logged(log, 'D', "ip_returned_data_class::desired_frame_is_in_image: Yup frame is in image, sir"));
    EXPECT_EQ(single.desired_frame_is_in_image(1), 0);

    ip_returned_data_class multi;
    // Ten frames of 1000 bytes with at most 3500 bytes a portion: three whole frames fit in each,
    // which makes portions of 3, 3, 3 and 1 frames.
    multi.multiframe = new multiframe_pixel_data_class(10, 1000, 3500);
    // Portion 1 holds frames 3 to 5, so frame 4 is present and frame 0 is not. Frame 10 lies past
    // the last frame, 9, and is answered with 0 as well.
    ASSERT_EQ(multi.multiframe->set_buffer_data(1, block(3000).get(), 1), 0);
    EXPECT_EQ(multi.desired_frame_is_in_image(4), 1);
    EXPECT_EQ(multi.desired_frame_is_in_image(0), 0);
    EXPECT_EQ(multi.desired_frame_is_in_image(10), 0);
    // Ends the debug output that the message check above asked for.
    norva_log_parse_level("is_log.error");
}

// The second constructor argument chooses the copy: 1 shares the pixels, 0 leaves them out. Both
// kinds carry the header fields and share the palette and the overlays.
TEST(ReturnedData, FullCopiesSharePixelsAndHeaderOnlyCopiesCarryEmptyPortions) {
    // The test keeps one reference of its own to each overlay.
    norva_ref_ptr<overlay_holder_class> overlay_a(new overlay_holder_class());
    norva_ref_ptr<overlay_holder_class> overlay_b(new overlay_holder_class());
    // Keeps the number of bytes in use for each context, here context 1, and so shows when the
    // pixel buffer is really freed.
    norva_ref_ptr<is_memory_count_class> count(new is_memory_count_class());
    {
        // Held by a pointer so that the source can be destroyed before its copies. The inner block
        // ends before the last checks, which need all copies gone.
        norva_ref_ptr<ip_returned_data_class> source(new ip_returned_data_class());
        source->transfer_syntax = "1.2.840.10008.1.2.1";
        source->width = 64;
        source->height = 32;
        source->rotation = 5;
        source->x_scale_factor = 2.5f;
        source->bits_stored = 12;
        source->image_ref = 44;
        source->palette = new is_raw_dicom_palette_class();
        source->add_overlay(overlay_a.get());
        source->add_overlay(overlay_b.get());
        norva_ref_ptr<is_memory_buffer_class> counted;
        ASSERT_EQ(is_allocate_memory_buffer(3000, is_allocation_context(1, count.get()), 0, counted), 0);
        source->multiframe = new multiframe_pixel_data_class(10, 1000, 3500);
        // The same buffer serves as portion 0 and as pixel_memory, so the copies can be checked
        // for sharing in both places.
        ASSERT_EQ(source->multiframe->set_buffer_data(0, counted.get(), 1), 0);
        source->pixel_memory = counted;
        // The test gives up its own reference; from here on only the source and its copies keep
        // the buffer alive.
        counted.release();

        ip_returned_data_class full(*source, 1);
        ip_returned_data_class header(*source, 0);
        for (const ip_returned_data_class* copy : {&full, &header}) {
            EXPECT_EQ(copy->transfer_syntax, "1.2.840.10008.1.2.1");
            EXPECT_EQ(copy->width, 64);
            EXPECT_EQ(copy->height, 32);
            EXPECT_EQ(copy->rotation, 5);
            EXPECT_FLOAT_EQ(copy->x_scale_factor, 2.5f);
            EXPECT_EQ(copy->bits_stored, 12);
            EXPECT_EQ(copy->image_ref, 44);
            EXPECT_EQ(copy->palette.get(), source->palette.get());
            ASSERT_EQ(copy->get_overlay_count(), 2);
            EXPECT_EQ(copy->get_overlay(1), source->get_overlay(1));
            ASSERT_TRUE(copy->multiframe);
            // Each copy gets a multi-frame object of its own with the same geometry: 10 frames in
            // 4 portions. What a full copy shares is the buffers inside the portions, not the
            // object around them.
            EXPECT_NE(copy->multiframe.get(), source->multiframe.get());
            EXPECT_EQ(copy->multiframe->portion_count(), 4);
            EXPECT_EQ(copy->multiframe->bytes_per_frame(), 1000);
        }
        EXPECT_EQ(full.pixel_memory.get(), source->pixel_memory.get());
        EXPECT_EQ(full.multiframe->get_buffer_portion(0)->buffer.get(), source->pixel_memory.get());
        EXPECT_FALSE(header.pixel_memory);
        // The header copy has a multi-frame object, but its portions are empty, so even frame 0
        // counts as absent.
        EXPECT_EQ(header.desired_frame_is_in_image(0), 0);
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_FALSE(header.multiframe->get_buffer_portion_by_index(i)->buffer) << i;
            // An empty portion keeps its place in the frame order, so buffers can still be matched
            // to the right frames.
            EXPECT_EQ(header.multiframe->get_buffer_portion_by_index(i)->first_frame,
                      source->multiframe->get_buffer_portion_by_index(i)->first_frame);
        }
        // This was the last reference to the source, so the copies must now stand on their own.
        source.release();
        // One reference is the test's own, and the two copies hold one each.
        EXPECT_EQ(overlay_a->ref_count(), 3);  // the copies still hold the overlays
        EXPECT_EQ(overlay_b->ref_count(), 3);
        // Still 3000: the full copy keeps the buffer alive, and the two references it holds do not
        // count the bytes twice.
        EXPECT_EQ(count->get_usage(1), 3000);

        // Without a multi-frame object neither copy has one.
        ip_returned_data_class plain;
        // Pixel memory alone, as a single-frame image has it: the full copy shares it, the header
        // copy drops it, and neither invents a multi-frame object.
        plain.pixel_memory = block(10);
        ip_returned_data_class plain_header(plain, 0);
        ip_returned_data_class plain_full(plain, 1);
        EXPECT_FALSE(plain_header.multiframe);
        EXPECT_FALSE(plain_header.pixel_memory);
        EXPECT_FALSE(plain_full.multiframe);
        EXPECT_EQ(plain_full.pixel_memory.get(), plain.pixel_memory.get());
    }
    // With the copies gone only the test's own references remain, so each copy gave back just what
    // it took.
    EXPECT_EQ(overlay_a->ref_count(), 1);
    EXPECT_EQ(overlay_b->ref_count(), 1);
    // The last holder of the pixel buffer is gone, and its 3000 bytes have been taken off the
    // count.
    EXPECT_EQ(count->get_usage(1), 0);
}

}  // namespace
