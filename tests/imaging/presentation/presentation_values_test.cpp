/*
 * Checks two value holders used when images are shown: the window, palette and region attributes
 * of an image, and the record of a subtraction with its pixel shift and mask images. The first
 * test sets state on one object, copies it, and compares what the copy keeps with what it resets.
 * The second drives the shifts through steps that binary fractions cannot cancel exactly, then
 * follows reference counts and a destructor counter. Its order matters, because each count depends
 * on the handles alive at that point.
 */
#include <gtest/gtest.h>

#include "imaging/presentation/presentation_values.h"

namespace {

TEST(PresentationValuesTest, attributes_keep_their_values_and_a_copy_drops_region_mode_and_range) {
    displayable_image_attributes a(400, 40, 350, 30, 0.1f, 0.26f, 1, 0);
    EXPECT_EQ(a.get_window_width(), 400);
    EXPECT_EQ(a.get_window_center(), 40);
    EXPECT_EQ(a.get_initial_window_width(), 350);
    EXPECT_EQ(a.get_initial_window_center(), 30);
    EXPECT_EQ(a.get_width_fraction(), 0.1f);
    EXPECT_EQ(a.get_centre_fraction(), 0.26f);
    EXPECT_EQ(a.get_window_mode(), 0);
    EXPECT_EQ(a.get_palette(), 0);
    EXPECT_EQ(a.get_apply_fractions(), 0);

    int32_t lo = 7, hi = 7;
    EXPECT_EQ(a.get_value_range(lo, hi), -1);
    // The call reports success, yet equal bounds leave the object without a range: the getter
    // still returns -1 and does not touch its outputs, so lo stays 7.
    EXPECT_EQ(a.set_value_range(100, 100), 0);
    EXPECT_EQ(a.get_value_range(lo, hi), -1);
    EXPECT_EQ(lo, 7);
    a.set_value_range(0, 4095);
    ASSERT_EQ(a.get_value_range(lo, hi), 0);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 4095);

    a.toggle_inverted();
    EXPECT_EQ(a.get_inverted(), 0);
    a.toggle_inverted();
    EXPECT_EQ(a.get_inverted(), 1);

    // The first argument is the width, as the check for r.width == 10 at the end shows.
    a.set_region(region_rect(10, 20, 3, 4));
    a.set_window_mode(1);
    a.set_palette(12);
    a.set_apply_fractions(1);
    displayable_image_attributes copy(a);
    region_rect r(1, 1, 1, 1);
    copy.get_region(r);
    EXPECT_EQ(r.x + r.y + r.width + r.height, 0);
    EXPECT_EQ(copy.get_window_mode(), 0);
    EXPECT_EQ(copy.get_value_range(lo, hi), -1);
    EXPECT_EQ(copy.get_palette(), 12);
    EXPECT_EQ(copy.get_apply_fractions(), 1);
    EXPECT_EQ(copy.get_inverted(), 1);
    EXPECT_EQ(copy.get_stored_inverted(), 0);
    EXPECT_EQ(copy.get_initial_window_width(), 350);
    a.get_region(r);
    EXPECT_EQ(r.width, 10);
}

// Objects of a class this library does not know, released as what they are.
struct counted_thing : norva_refable_class {
    // The counter lives in the test, so it can still be read after the object is gone.
    explicit counted_thing(int* gone) : gone_(gone) {}
    ~counted_thing() { ++*gone_; }
    int* gone_;
};
struct other_thing : norva_refable_class {};

TEST(PresentationValuesTest, subtraction_record_steps_back_to_zero_and_releases_what_it_holds) {
    dsa_info_class d;
    EXPECT_EQ(d.get_weight(), 100);
    double second = 1, first = 1;
    d.get_pixel_shift(second, first);
    EXPECT_EQ(second, 0.0);
    EXPECT_EQ(first, 0.0);
    // With plain doubles, three additions and three subtractions of 0.1 leave about 2.8e-17, so an
    // exact zero needs more than a running sum.
    for (int i = 0; i < 3; ++i) d.add_to_first_shift(0.1);
    for (int i = 0; i < 3; ++i) d.subtract_from_first_shift(0.1);
    d.get_pixel_shift(second, first);
    EXPECT_EQ(first, 0.0);  // the plain sum of the six steps is not
    d.subtract_from_second_shift(0.1);
    d.subtract_from_second_shift(0.2);
    d.add_to_second_shift(0.3);
    d.get_pixel_shift(second, first);
    EXPECT_EQ(second, 0.0);
    d.set_pixel_shift(1.5, -2.5);
    d.get_pixel_shift(second, first);
    EXPECT_EQ(second, 1.5);
    EXPECT_EQ(first, -2.5);

    int gone = 0;
    norva_ref_ptr<counted_thing> mask(new counted_thing(&gone));
    {
        norva_ref_ptr<dsa_info_class> record(new dsa_info_class);
        for (int i = 0; i < 6; ++i) record->subtraction_settings[i] = i + 1;
        record->set_mask_image(mask);
        record->add_mask_item(norva_ref_ptr<counted_thing>(new counted_thing(&gone)));
        record->add_mask_item(norva_ref_ptr<counted_thing>(new counted_thing(&gone)));
        EXPECT_EQ(record->get_mask_item_count(), 2);
        EXPECT_EQ(record->get_mask_image<counted_thing>().get(), mask.get());
        EXPECT_FALSE(record->get_mask_image<other_thing>());

        // The copy shares the mask image but takes no mask items, and setting 1 becomes 0 while
        // its neighbours are kept.
        dsa_info_class copy(*record);
        EXPECT_EQ(copy.get_mask_item_count(), 0);
        EXPECT_EQ(copy.get_mask_image<counted_thing>().get(), mask.get());
        const int32_t expected[6] = {1, 0, 3, 4, 5, 6};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(copy.subtraction_settings[i], expected[i]);
        // Three holders: the local handle, the record and the copy.
        EXPECT_EQ(mask->ref_count(), 3);
        record->clear_mask_items();
        EXPECT_EQ(gone, 2);
    }
    EXPECT_EQ(mask->ref_count(), 1);
    EXPECT_EQ(gone, 2);
    // Drops the last reference, so the third counted object is destroyed here.
    mask.release();
    EXPECT_EQ(gone, 3);
}

}  // namespace
