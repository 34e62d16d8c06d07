// The paths of a cell's frame other than the plain one, on frames made in
// memory: the stored-size CT clamp on a copy of the frame at its offset,
// the free turn whose square outgrows the buffer, a turn of 0 that only
// scales; the ECG graph's window of samples; the frame a presentation state
// is asked about.
#include <gtest/gtest.h>

#include <cstring>

#include "base/norva_memory.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/widgets/display_image_widget.h"
#include "display/widgets/widget_image.h"
#include "tests/display/widgets/widget_tree_fixture.h"
#include "tests/support/log_capture.h"

namespace widget_test {
namespace {

namespace wk = qdz_well_known;

// A frame is 8 samples, or 16 bytes, small enough to write out by hand in the tables below.
const int32_t k_w = 4, k_h = 2;

// The cell gets a real canvas window in the constructor, and widget_ is the display widget taken
// from that cell. The tests call widget_ directly and read the result back from the cell's canvas.
class cell_pixels_test : public widget_tree_test {
protected:
    cell_pixels_test() : cell_(new widget_image_class(layout({1, 1, 1, 1, 1, 1}), 0, 0, 120, 90)) {
        // A constructor cannot use the ASSERT macros, which return from the function. A failure
        // here is recorded, but the test body still runs.
        EXPECT_EQ(cell_->create_image_widget(window(), 1), 0);
        EXPECT_EQ(cell_->get_display_image_widget(widget_), 0);
    }

    // Two frames of k_w x k_h signed samples, frame f holding base + 100 f.
    static norva_ref_ptr<base_memory_class> frames(const int16_t base[k_w * k_h]) {
        norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class);
        // Two frames lie one after the other: 2 x 8 samples of 2 bytes are 32 bytes.
        int16_t* p = static_cast<int16_t*>(m->malloc(2 * k_w * k_h * 2));
        for (int32_t f = 0; f < 2; ++f)
            for (int32_t i = 0; i < k_w * k_h; ++i) p[f * k_w * k_h + i] = static_cast<int16_t>(base[i] + 100 * f);
        // The returned pointer takes its own hold on the object before m lets go of it, so the
        // samples outlive this function.
        return norva_ref_ptr<base_memory_class>(m.get());
    }
    static norva_ref_ptr<pixel_info_class> layout_of(int32_t w, int32_t h) {
        // The byte size covers one frame, w * h * 2, even where the buffer behind it holds two: 16
        // for 4 x 2.
        return new pixel_info_class(w, h, 8, 2, XDISPLAY_GRAYSCALE, 0, w * h * 2, 0, 1.0, 1.0, 0, 0, 0, w, h, 1.0f,
                                    1.0f);
    }
    static image_tree_ref ct_image() {
        // The dictionary is loaded before the row is filled, as the attribute numbers in wk depend
        // on it.
        load_dictionary();
        qdz_object_class row;
        row.set_attribute(wk::object.sop_class_uid, "1.2.840.10008.5.1.4.1.1.2");
        image_tree_ref image(new image_tree_class(row));
        norva_ref_ptr<presentation_lut_class> record(new presentation_lut_class(16));
        // With slope 1 a stored value v stands for v - 1024 units, so -2048 units are stored as
        // -2048 + 1024 = -1024.
        record->rescale_intercept = -1024.0f;
        record->rescale_slope = 1.0f;
        record->is_signed = 1;
        image->set_presentation_lut(record);
        return image;
    }

    widget_image_ref cell_;
    norva_ref_ptr<display_image_widget_class> widget_;
};

// Below -2048 units (stored -1024 here) a stored-size CT frame shows the
// floor: on a copy of the frame the offset names, the server's frames
// untouched; other size modes hand over the frames as they are.
TEST_F(cell_pixels_test, a_stored_size_ct_frame_is_clamped_on_a_copy_of_its_own_frame) {
    const int16_t base[k_w * k_h] = {-2000, -1300, -1124, -1000, 0, 500, -1500, 1000};
    norva_ref_ptr<base_memory_class> buffer = frames(base);
    norva_ref_ptr<pixel_info_class> layout = layout_of(k_w, k_h);
    image_tree_ref image = ct_image();
    // The 1 after the buffer picks the second frame, and the 2.0 comes back as the canvas's
    // magnification below.
    ASSERT_EQ(widget_->scale_pixel_data_on_request(cell_->canvas_of(), *image, 2.0f, 120, 90, -1.0f, -1.0f, layout,
                                                   buffer, 1, 0, SCREEN_FORMAT_KIND_PIXEL),
              0);
    norva_ref_ptr<base_memory_class> shown;
    norva_ref_ptr<pixel_info_class> shown_layout;
    norva_ref_ptr<presentation_lut_class> presentation;
    int32_t frame = -1;
    ASSERT_EQ(cell_->canvas_of()->canvas_get_pixel_data(shown, shown_layout, presentation, frame), 0);
    ASSERT_TRUE(shown);
    EXPECT_NE(shown.get(), buffer.get());
    // The copy holds the one frame, so its index is 0 although frame 1 was asked for.
    EXPECT_EQ(frame, 0);
    const int16_t* out = static_cast<const int16_t*>(shown->data());
    // Frame 1 holds base + 100. The first sample, -2000, becomes -1900 and is raised to -1024;
    // -1124 lands exactly on the floor; -1000 becomes -900 and stays. Clamping frame 0 by mistake
    // would show -1000 and 500 in place of -900 and 600.
    const int16_t expected[k_w * k_h] = {-1024, -1024, -1024, -900, 100, 600, -1024, 1100};
    for (int32_t i = 0; i < k_w * k_h; ++i) EXPECT_EQ(out[i], expected[i]) << i;
    const int16_t* original = static_cast<const int16_t*>(buffer->data());
    // Both frames are compared, since a clamp done in place would turn the second frame's first
    // sample from -1900 into -1024.
    for (int32_t i = 0; i < k_w * k_h; ++i) {
        EXPECT_EQ(original[i], base[i]) << i;
        EXPECT_EQ(original[k_w * k_h + i], base[i] + 100) << i;
    }
    canvas_zoom_info_class zoom;
    cell_->canvas_of()->canvas_get_zoom_info(zoom);
    // The samples keep their stored size; the enlargement is left to the canvas.
    EXPECT_EQ(zoom.mode, CANVAS_ZOOM_MAGNIFY);
    EXPECT_DOUBLE_EQ(zoom.magnification, 2.0);

    // Image, frame and level are the same as before, so the layout kind alone decides that the
    // buffer is handed over, with its frame index still 1.
    ASSERT_EQ(widget_->scale_pixel_data_on_request(cell_->canvas_of(), *image, 2.0f, 120, 90, -1.0f, -1.0f, layout,
                                                   buffer, 1, 0, SCREEN_FORMAT_KIND_NORMAL),
              0);
    ASSERT_EQ(cell_->canvas_of()->canvas_get_pixel_data(shown, shown_layout, presentation, frame), 0);
    EXPECT_EQ(shown.get(), buffer.get());
    EXPECT_EQ(frame, 1);
}

// The square a free turn needs: sqrt(3000^2 + 2000^2) x 1.25 = 4506 > 4096.
TEST_F(cell_pixels_test, a_free_turn_whose_square_outgrows_the_buffer_fails_and_a_turn_of_0_scales) {
    // The buffer takes frames of 4 x 4 and more.
    const int32_t side = 8;
    // The frames above have only 2 rows, too few for this buffer, so the test fills an 8 x 8 frame
    // of its own with 0 to 630.
    norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class);
    int16_t* samples = static_cast<int16_t*>(memory->malloc(side * side * 2));
    for (int32_t i = 0; i < side * side; ++i) samples[i] = static_cast<int16_t>(i * 10);
    norva_ref_ptr<base_memory_class> buffer(memory.get());
    norva_ref_ptr<pixel_info_class> layout = layout_of(side, side);
    image_tree_ref image = ct_image();
    int32_t offset = 0;
    float scale = 0.0f;
    rq_log_capture cap;
    EXPECT_EQ(widget_->scale_and_rotate_pixel_data_on_request(cell_->canvas_of(), image->get_presentation_lut(), 1.5f,
                                                              30.0f, 0, 3000, 2000, 10.0f, 10.0f, layout, buffer,
                                                              offset, scale, 2),
              -1);
    EXPECT_TRUE(cap.contains(
        "display_image_widget_class::scale_and_rotate_pixel_data_on_request: could not set output dimensions"));
    // The failed call must leave the layout as it was, because the next call takes the same one as
    // its input.
    EXPECT_EQ(layout->width, static_cast<uint32_t>(side));

    // An angle of 0 still goes through the buffer, which only scales.
    EXPECT_EQ(widget_->scale_and_rotate_pixel_data_on_request(cell_->canvas_of(), image->get_presentation_lut(), 2.0f,
                                                              0.0f, 0, 40, 30, 0.0f, 0.0f, layout, buffer, offset,
                                                              scale, 0),
              0);
    EXPECT_FLOAT_EQ(scale, 2.0f);
    EXPECT_EQ(offset, 0);
    // The layout is updated in place: 8 columns at 2.0 are 16, which fit the 40 x 30 asked for.
    EXPECT_EQ(layout->width, static_cast<uint32_t>(2 * side));
    EXPECT_EQ(layout->actual_x_origin, 0);
}

// 5,000 samples over 100 frames of 50 ms: 3 seconds are 3,000 samples
// around the frame's sample, the time axis spans 3,300.
TEST(cell_ecg_window, three_seconds_around_the_frame_s_sample) {
    // One sample lasts 1 ms, so frame 50 is centred on 50 x 5000 / 100 = 2500 and reaches 1500 to
    // either side. At the ends the window is cut, not shifted: frame 0 starts at 0 instead of
    // -1500, and frame 99 stops at 4999, the last index, instead of 6450. The span stays 3300 even
    // then. Zero frames or a zero frame time gives no rate to work from, hence -1.
    const struct {
        int32_t samples, frames;
        float frame_time;
        int32_t frame, result, centre, first, last, span;
    } cases[] = {{5000, 100, 50.0f, 50, 0, 2500, 1000, 4000, 3300},
                 {5000, 100, 50.0f, 0, 0, 0, 0, 1500, 3300},
                 {5000, 100, 50.0f, 99, 0, 4950, 3450, 4999, 3300},
                 {5000, 0, 50.0f, 0, -1, 0, 0, 0, 0},
                 {5000, 100, 0.0f, 0, -1, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        ecg_window w;
        ASSERT_EQ(ecg_sample_window(c.samples, c.frames, c.frame_time, c.frame, w), c.result) << c.frame;
        // After a failure the window's fields are not compared.
        if (c.result != 0) continue;
        EXPECT_EQ(w.centre, c.centre) << c.frame;
        EXPECT_EQ(w.first, c.first) << c.frame;
        EXPECT_EQ(w.last, c.last) << c.frame;
        EXPECT_EQ(w.span, c.span) << c.frame;
    }
    shared_curve_list_class curves;
    for (int32_t c = 0; c < 3; ++c) {
        curves.curves.emplace_back(new shared_curve_class);
        ASSERT_EQ(curves.curves.back()->allocate(5000), 0);
    }
    for (int32_t i = 0; i < 5000; ++i) {
        curves.curves[0]->data()[i] = static_cast<float>(i);
        curves.curves[1]->data()[i] = static_cast<float>(i % 100);
        curves.curves[2]->data()[i] = -static_cast<float>(i % 50);
    }
    norva_ref_ptr<base_caption_item_class> graph;
    // The same numbers as the first case above: frame 50 of 100 at 50 ms.
    ASSERT_EQ(build_ecg_graph(curves, 50.0f, 100, 50, 512, 512, graph), 0);
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->get_caption_type(), CAPTION_TYPE_GRAPH);
    // One curve now has 10 samples against 5000 in the others, and the graph is refused.
    ASSERT_EQ(curves.curves[2]->allocate(10), 0);
    EXPECT_EQ(build_ecg_graph(curves, 50.0f, 100, 50, 512, 512, graph), -1);
}

TEST(cell_gspss_frame, frames_count_from_1) {
    load_dictionary();
    qdz_object_class row;
    image_tree_class image(row);
    // The image's own number counts from 0, so 4 is asked for as 5; -1 gives the first frame, just
    // as 0 does.
    const struct {
        int32_t frame_number, asked;
    } cases[] = {{-1, 1}, {0, 1}, {4, 5}};
    for (const auto& c : cases) {
        image.set_frame_number(c.frame_number);
        EXPECT_EQ(gspss_frame_of(image), c.asked) << c.frame_number;
    }
}

}  // namespace
}  // namespace widget_test
