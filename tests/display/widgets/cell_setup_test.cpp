// An image cell's set-up on files of synthetic pixels: the frame, window
// text and value range of a plain set-up, the request's size and scaling
// by modality and monitor, the magnification that follows the cell again,
// true size from the calibration, and the failures that end a set-up.
#include <gtest/gtest.h>

#include "tests/display/widgets/cell_setup_fixture.h"

namespace cell_test {
namespace {

TEST_P(cell_setup_test, a_plain_ct_cell_shows_its_frame_window_and_text_block) {
    image_spec s;
    const std::string path = write_image(dir_.path(), "ct", s);
    model m(path, s, 8801);
    make_cell(m);
    auto p = params(m);
    ASSERT_EQ(widget().setup_widget(*p), 0);

    norva_ref_ptr<base_memory_class> buffer;
    norva_ref_ptr<pixel_info_class> layout;
    norva_ref_ptr<presentation_lut_class> presentation;
    int32_t frame = -1;
    ASSERT_EQ(cell_->canvas_of()->canvas_get_pixel_data(buffer, layout, presentation, frame), 0);
    ASSERT_TRUE(buffer && layout && presentation);
    EXPECT_EQ(slot_text(5), "W 400 : L 40");
    int minimum = -1, maximum = -1;
    m.image->get_min_max_pixel_value(minimum, maximum);
    EXPECT_EQ(m.image->get_min_max_set(), 1);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, s.value(s.columns - 1, s.rows - 1, 0));
    EXPECT_TRUE(m.displayable->text_block);
    int32_t flags = -1;
    norva_string_class label;
    EXPECT_EQ(widget().get_status(flags, label), 0);
    EXPECT_EQ(flags, 0);
}

INSTANTIATE_TEST_SUITE_P(Databases, cell_setup_test, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace cell_test
