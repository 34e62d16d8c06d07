/*
 * Checks which magnification a displayable image shows and what a copy of it takes over. A stored
 * level above zero is shown as it is; a stored zero means automatic and shows the minimum, which
 * is looked for in the fixed level, the stored minimum and the planned request's factor, in that
 * order, and is zero if none of them gives one. The objects are built directly, without a
 * database, and a hand-made server request is attached where a factor is needed. The last test
 * checks that copying keeps settings and shares attachments but leaves the target without
 * requests.
 */
#include <gtest/gtest.h>

#include "study/displayable_image.h"
#include "tests/support/log_capture.h"

namespace {

// A server request as planned for a factor; status 1 leaves it unplanned, so
// it has no factor to give.
norva_ref_ptr<ip_image_server_request_class> planned_request(int status, float factor = 0.0f) {
    norva_ref_ptr<ip_image_server_request_class> r(new ip_image_server_request_class(
        "a.dcm", "a.dcm", 0, 1, XDISPLAY_GRAYSCALE, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, 256, 256, -1,
        -1, -1, 8.0f, 0, 0, 0, 0, 3, 0, nullptr, "", 0, 0));
    if (status == 0) {
        // Both axes get the same size and zoom, so the expected level does not depend on which
        // axis the factor is read from.
        r->scaled_info.output_width = r->scaled_info.output_height = 256;
        r->scaled_info.x_zoom = r->scaled_info.y_zoom = factor;
    }
    return r;
}

TEST(displayable_image, new_one_shows_at_its_minimum) {
    rq_log_capture cap;
    norva_ref_ptr<displayable_image_class> d(new displayable_image_class(3));
    // Starts at a value that cannot be the answer, so the zero below must have been written by the
    // call.
    float level = 9.0f;
    ASSERT_EQ(d->get_current_magnification_level(level), 0);
    EXPECT_EQ(level, 0.0f);
    EXPECT_TRUE(rq_logged(cap, 'D',
                          "displayable_image_class::get_minimum_magnification_level: null is_request, returning zero"));
    float step = 0.0f;
    d->get_magnification_step(step);
    // 1.0905077 is the eighth root of two, so multiplying a level by the step eight times doubles
    // it.
    EXPECT_FLOAT_EQ(step, 1.0905077f);
    EXPECT_EQ(d->get_view_center_x(), -1.0f);
    EXPECT_EQ(d->get_screen_format(), 3);
}

TEST(displayable_image, minimum_comes_from_fixed_stored_request_or_zero) {
    // Each row takes away the source that won in the row before. 1.5 is the fixed level; without
    // it the stored 0.7 wins; 0.0005 is above zero but too small to count, so the request's 2.0 is
    // used; an unplanned request leaves zero.
    struct row {
        float fixed, minimum;
        int request_status;
        float factor, expect;
        const char* line;
    } rows[] = {
        {1.5f, 0.7f, 0, 2.0f, 1.5f, nullptr},
        {0.0f, 0.7f, 0, 2.0f, 0.7f, nullptr},
        {0.0f, 0.0005f, 0, 2.0f, 2.0f, nullptr},
        {0.0f, 0.0f, 1, 2.0f, 0.0f, ": could not get scaling factor, returning zero"},
    };
    for (const row& r : rows) {
        rq_log_capture cap;
        norva_ref_ptr<displayable_image_class> d(new displayable_image_class(0));
        d->set_fixed_magnification_level(r.fixed);
        ASSERT_EQ(d->set_minimum_magnification_level(r.minimum), 0);
        d->request = planned_request(r.request_status, r.factor);
        float level = -1.0f, current = -1.0f;
        // Finding no source is not an error: the call still returns 0, with a level of zero and a
        // debug line.
        EXPECT_EQ(d->get_minimum_magnification_level(level), 0);
        EXPECT_FLOAT_EQ(level, r.expect);
        // While the stored level is automatic the minimum is what shows.
        EXPECT_EQ(d->get_current_magnification_level(current), 0);
        EXPECT_FLOAT_EQ(current, r.expect);
        if (r.line) {
            EXPECT_TRUE(rq_logged(cap, 'D', r.line));
        }
    }
}

TEST(displayable_image, level_changes_and_dropped_to_automatic) {
    rq_log_capture cap;
    norva_ref_ptr<displayable_image_class> d(new displayable_image_class(0));
    // The flag describes the latest change only. It is 1 after going from 2 to 0, and 0 again
    // after a second zero, because the level was already automatic then.
    ASSERT_EQ(d->set_magnification_level(2.0f), 0);
    EXPECT_EQ(d->get_dropped_to_automatic(), 0);
    ASSERT_EQ(d->set_magnification_level(0.0f), 0);
    EXPECT_EQ(d->get_dropped_to_automatic(), 1);
    ASSERT_EQ(d->set_magnification_level(0.0f), 0);
    EXPECT_EQ(d->get_dropped_to_automatic(), 0);
    ASSERT_EQ(d->set_magnification_level(2.0f), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "displayable_image_class::set_magnification_level: set mag level 2"));
    // A negative level is refused and changes nothing: the level read back below is still the 2
    // set before it.
    EXPECT_EQ(d->set_magnification_level(-1.0f), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "displayable_image_class::set_magnification_level: Incorrect magnification level."));
    EXPECT_EQ(d->set_minimum_magnification_level(-1.0f), -1);
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "displayable_image_class::set_minimum_magnification_level: Incorrect minimum magnification level."));
    float level = 0.0f;
    ASSERT_EQ(d->get_magnification_level(level), 0);
    EXPECT_EQ(level, 2.0f);
    ASSERT_EQ(d->get_current_magnification_level(level), 0);
    EXPECT_EQ(level, 2.0f);
    // A fixed level stands in only while the stored one is automatic.
    d->set_fixed_magnification_level(1.5f);
    ASSERT_EQ(d->get_current_magnification_level(level), 0);
    EXPECT_EQ(level, 2.0f);
    ASSERT_EQ(d->set_magnification_level(0.0f), 0);
    ASSERT_EQ(d->get_current_magnification_level(level), 0);
    EXPECT_EQ(level, 1.5f);
}

TEST(displayable_image, copy_from_shares_attachments_never_requests) {
    norva_ref_ptr<displayable_image_class> a(new displayable_image_class(2));
    norva_ref_ptr<displayable_image_class> b(new displayable_image_class(5));
    // Going from 3 to 0 raises the dropped-to-automatic flag on the source, so the copy has a
    // value other than the initial one to take over.
    a->set_magnification_level(3.0f);
    a->set_magnification_level(0.0f);
    a->set_minimum_magnification_level(0.25f);
    a->set_fixed_magnification_level(0.5f);
    a->set_view_center_x(10.0f);
    a->set_view_center_y(20.0f);
    a->display_value_a = 7;
    a->display_value_b = 8;
    a->set_display_flag(0);
    a->display_pair[0] = 11;
    a->request = planned_request(0, 2.0f);
    a->attachment_a = new study_counted_class;
    // The target starts with requests of its own, which shows that copying clears them instead of
    // merely not bringing over the source's.
    b->request = planned_request(0, 4.0f);
    b->second_request = planned_request(0, 4.0f);
    ASSERT_EQ(b->copy_from(*a), 0);
    EXPECT_FALSE(b->request);
    EXPECT_FALSE(b->second_request);
    // The same pointer on both sides: the attachment is shared, not cloned, so a change made
    // through one image shows in the other.
    EXPECT_EQ(b->attachment_a.get(), a->attachment_a.get());
    EXPECT_EQ(b->get_screen_format(), 2);
    EXPECT_EQ(b->display_value_a, 7);
    // Not everything is carried over: the source holds 8 here and the copy ends with -1.
    EXPECT_EQ(b->display_value_b, -1);
    EXPECT_EQ(b->get_display_flag(), 0);
    EXPECT_EQ(b->get_dropped_to_automatic(), 1);
    EXPECT_EQ(b->get_view_center_y(), 20.0f);
    EXPECT_EQ(b->display_pair[0], 11);
    float level = 0.0f;
    b->get_minimum_magnification_level(level);
    // Both the fixed 0.5 and the minimum 0.25 were set on the source. The fixed one comes first,
    // so 0.5 shows that it was copied.
    EXPECT_EQ(level, 0.5f);
}

}  // namespace
