// An image cell under a presentation state made in memory: the state's
// rotation, its text annotations as copies in slot 3 (its own lists stay as
// they are), the image's own presentation when the state has no lookup
// table, a window computed from the frame when it has no VOI, and the state
// that is missing.
#include <gtest/gtest.h>

#include "markup/captions/caption_text.h"
#include "tests/display/widgets/cell_setup_fixture.h"

namespace cell_test {
namespace {

using cell_gspss_test = cell_setup_test;

// A state applying to every image: its rotation, and a text annotation
// when asked for.
norva_ref_ptr<gspss_class> make_state(int32_t rotation, const char* text) {
    gspss_header_class header;
    header.sop_instance_uid = "1.2.826.0.1.3680043.2.1143.88.9";
    header.label = "STATE";
    norva_ref_ptr<gspss_class> state(new gspss_class(header));
    state->rotation = rotation;
    if (text) {
        norva_ref_ptr<caption_text_class> item(new caption_text_class);
        item->set_text_and_position(norva_string_class(text), 10.0f, 10.0f, 2, 0);
        norva_ref_ptr<caption_class> list(new caption_class);
        list->add_a_caption(item.get(), -1);
        state->display_caption_lists = new gspss_caption_lists;
        state->display_caption_lists->items.push_back(list);
        state->annotation_applicability = new gspss_reference_list;
        state->annotation_applicability->items.push_back(new gspss_series_reference_class);
    }
    return state;
}

TEST_P(cell_gspss_test, the_state_turns_the_image_and_puts_copies_of_its_texts_on_the_image_s_own_window) {
    image_values s;
    model m(write_image(dir_.path(), "state", s), s, 8901);
    make_cell(m);
    norva_ref_ptr<gspss_class> state = make_state(1, "state text");
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(widget().setup_widget_with_gspss(*params(m), state), 0);
        EXPECT_EQ(m.image->get_rotation(), 1);
        EXPECT_EQ(slot_text(3), "state text");
        EXPECT_EQ(state->display_caption_lists->items[0]->get_number_of_captions(), 1);
        // No lookup table in the state: the header's window.
        EXPECT_EQ(slot_text(5), "W 400 : L 40");
    }
    norva_ref_ptr<base_caption_item_class> shown, own;
    get_widget_caption_item(cell_->canvas_of(), 3, 0, shown);
    state->display_caption_lists->items[0]->get_caption(0, own);
    EXPECT_NE(shown.get(), own.get());
    // No value range from a full-size histogram under a state.
    EXPECT_EQ(m.image->get_min_max_set(), 0);
}

// A state's window: its VOI stage; the attributes keep the stored range
// of the image's values. Its geometry drops the cell's own magnification.
TEST_P(cell_gspss_test, a_state_s_voi_window_is_shown_with_the_stored_range_and_its_geometry) {
    image_values s;
    model m(write_image(dir_.path(), "voi", s), s, 8904);
    make_cell(m);
    m.displayable->set_magnification_level(2.0f);
    norva_ref_ptr<gspss_class> state = make_state(5, nullptr);
    state->presentation_lut = new dicom_pres_lut_class;
    norva_ref_ptr<gspss_voi_stage> voi(new gspss_voi_stage);
    voi->set_linear(-600, 1500);
    state->voi_stages = new gspss_voi_list;
    state->voi_stages->items.push_back(voi);
    state->voi_applicability = new gspss_reference_list;
    state->voi_applicability->items.push_back(new gspss_series_reference_class);
    ASSERT_EQ(widget().setup_widget_with_gspss(*params(m), state), 0);
    EXPECT_EQ(slot_text(5), "W 1500 : L -600");
    EXPECT_EQ(m.image->get_rotation(), 5);
    float level = -1.0f;
    m.displayable->get_magnification_level(level);
    EXPECT_FLOAT_EQ(level, 0.0f);
    int32_t lowest = -1, highest = -1;
    ASSERT_EQ(m.image->get_displayable_image_attributes()->get_value_range(lowest, highest), 0);
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 4095);
    // The state's presentation values reach every screen through a display
    // response of its own.
    const norva_ref_ptr<presentation_lut_class>& record = m.image->get_presentation_lut();
    ASSERT_TRUE(record);
    for (int32_t i = 0; i < PRESENTATION_SCREEN_COUNT; ++i) EXPECT_TRUE(record->display_response[i]) << i;
}

TEST_P(cell_gspss_test, a_state_without_voi_computes_the_window_from_the_frame) {
    image_values s;
    model m(write_image(dir_.path(), "computed", s), s, 8902);
    make_cell(m);
    norva_ref_ptr<gspss_class> state = make_state(0, nullptr);
    state->presentation_lut = new dicom_pres_lut_class;
    ASSERT_EQ(widget().setup_widget_with_gspss(*params(m), state), 0);
    const norva_ref_ptr<presentation_lut_class>& record = m.image->get_presentation_lut();
    ASSERT_TRUE(record);
    EXPECT_GT(record->window_width, 2);
    EXPECT_NE(record->window_width, 400);
    const norva_ref_ptr<displayable_image_attributes>& attributes = m.image->get_displayable_image_attributes();
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->get_window_width(), record->window_width);
    EXPECT_EQ(attributes->get_window_center(), record->window_center);
    EXPECT_EQ(slot_text(3), "");
}

TEST_P(cell_gspss_test, a_missing_state_ends_the_set_up) {
    image_values s;
    model m(write_image(dir_.path(), "none", s), s, 8903);
    make_cell(m);
    rq_log_capture cap;
    EXPECT_EQ(widget().setup_widget_with_gspss(*params(m), norva_ref_ptr<gspss_class>()), -1);
    EXPECT_TRUE(cap.contains("display_image_widget_class::setup_widget_with_gspss : the GSPSS is null, should not occur"));
    EXPECT_FALSE(m.displayable->request);
}

INSTANTIATE_TEST_SUITE_P(Databases, cell_gspss_test, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace cell_test
