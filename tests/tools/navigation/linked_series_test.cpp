// Linked series: by position with pending offsets at the ends and after a
// move alone, the offsets' normalising, the link markers, and linking by
// location in patient space against numpy's nearest image.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "markup/geometry/image_plane.h"
#include "study/shared_info.h"
#include "tests/support/require_tool.h"
#include "tests/tools/navigation/navigation_fixture.h"

namespace navigation_test {
namespace {

using Links = navigation_test;

TEST_P(Links, ByPositionTheOthersFollowAndWaitAtTheirEnds) {
    scene(1, 1, {100, 100}, 1, 2);
    put(series_cell(0), 10);
    put(series_cell(1), 20);
    link(0);
    link(1);
    link(1);  // twice: still one item
    EXPECT_EQ(nav_->get_tracking_items().size(), 2u);
    EXPECT_EQ(nav_->page_series(series_cell(0), 15, 0), 0);
    EXPECT_EQ(at(series_cell(1)), 25);

    // The second at its last image while the first goes on by 3.
    put(series_cell(1), 99);
    EXPECT_EQ(nav_->page_series(series_cell(0), 18, 0), 0);
    EXPECT_EQ(at(series_cell(0)), 18);
    EXPECT_EQ(at(series_cell(1)), 99);
    EXPECT_EQ(pending(1), 3);
    EXPECT_EQ(marker(1, 7), 1);
    EXPECT_EQ(marker(1, 1), 1);
    EXPECT_EQ(marker(0, 7), 0);
    // Back by 2 uses the offset up; back by 2 more moves it.
    EXPECT_EQ(nav_->page_series(series_cell(0), 16, 0), 0);
    EXPECT_EQ(at(series_cell(1)), 99);
    EXPECT_EQ(pending(1), 1);
    EXPECT_EQ(nav_->page_series(series_cell(0), 14, 0), 0);
    EXPECT_EQ(at(series_cell(1)), 98);
    EXPECT_EQ(pending(1), 0);
    EXPECT_EQ(marker(1, 7), 0);

    // Alone by 4: the first is 4 ahead; a linked page of 1 of the second
    // leaves the first in place, 3 ahead.
    EXPECT_EQ(nav_->page_series(series_cell(0), 18, navigate_flag::move_alone), 0);
    EXPECT_EQ(at(series_cell(0)), 18);
    EXPECT_EQ(at(series_cell(1)), 98);
    EXPECT_EQ(pending(0), -4);
    EXPECT_EQ(nav_->page_series(series_cell(1), 99, 0), 0);
    EXPECT_EQ(at(series_cell(1)), 99);
    EXPECT_EQ(at(series_cell(0)), 18);
    EXPECT_EQ(pending(0), -3);

    // Unlinked, the series pages alone and its item goes.
    ASSERT_EQ(series_cell(1)->set_selected(0), 0);
    shell_word words[2] = {uid(1), 0};
    get_message_router()->send_message(series_link_changed_message, words, 2);
    EXPECT_EQ(nav_->get_tracking_items().size(), 1u);
    EXPECT_EQ(nav_->page_series(series_cell(1), 50, 0), 0);
    EXPECT_EQ(at(series_cell(0)), 18);
}

// Without bit 2 of state 2157 a linked series pages alone.
TEST_P(Links, TheLinkStateGatesLinkedPaging) {
    scene(1, 1, {50, 50}, 1, 2);
    link(0);
    link(1);
    ASSERT_EQ(c_->set_state(STATE_LINK_SERIES_MASK, 1), 0);
    EXPECT_EQ(nav_->page_series(series_cell(0), 5, 0), 0);
    EXPECT_EQ(at(series_cell(1)), 0);
    ASSERT_EQ(c_->set_state(STATE_LINK_SERIES_MASK, 2), 0);
    EXPECT_EQ(nav_->page_series(series_cell(0), 7, 0), 0);
    EXPECT_EQ(at(series_cell(1)), 2);
}

TEST_P(Links, PendingOffsetsAreNormalisedTowardsZero) {
    struct row {
        std::vector<int32_t> before, after;
        int changed;
    } rows[] = {
        {{2, 5, -3}, {0, 3, -5}, 1},
        {{-2, 5, 3}, {0, 7, 5}, 1},
        {{0, 5, -3}, {0, 5, -3}, 0},
        {{4, 6, 9}, {0, 2, 5}, 1},
    };
    scene(1, 1, {10, 10, 10}, 1, 3);
    for (int s = 0; s < 3; ++s) link(s);
    for (const row& r : rows) {
        for (int s = 0; s < 3; ++s) nav_->get_tracking_items()[s]->pending_offset = r.before[s];
        EXPECT_EQ(nav_->normalise_pending_offsets(), r.changed);
        for (int s = 0; s < 3; ++s) EXPECT_EQ(nav_->get_tracking_items()[s]->pending_offset, r.after[s]);
    }
}

// Planes of an axial stack: slices at z0 + step * i, rows and columns of
// the given spacing, the frame of reference given.
void give_planes(const series_tree_ref& series, double z0, double step, double spacing, const char* frame) {
    for (int32_t i = 0; i < series->get_number_of_children(); ++i) {
        image_tree_ref image;
        ASSERT_EQ(series->get_image_by_position(image, i), 0);
        norva_ref_ptr<shared_info_class> info(new shared_info_class(2000 + i));
        image_plane_texts t;
        char position[64], pixel[32];
        std::snprintf(position, sizeof position, "-100\\-90\\%g", z0 + step * i);
        std::snprintf(pixel, sizeof pixel, "%g\\%g", spacing, spacing);
        t.slice_thickness = "1";
        t.slice_spacing = "1";
        t.sop_instance_uid = "1";
        t.image_position = position;
        t.image_orientation = "1\\0\\0\\0\\1\\0";
        t.frame_of_reference_uid = frame;
        t.rows = "128";
        t.columns = "128";
        t.pixel_spacing = pixel;
        ASSERT_EQ(info->initialize_image_plane(t), 0);
        image->set_shared_info(info);
    }
    series->set_frame_of_reference_uid(frame);
}

// numpy's index of the slice whose far corner is nearest the target.
int numpy_nearest(double z0, double step, int n, double spacing, double target[3]) {
    std::ostringstream script;
    script << "/usr/bin/python3 -c 'import numpy as np\n"
           << "z = " << z0 << " + " << step << " * np.arange(" << n << ")\n"
           << "c = np.stack([np.full(" << n << ", -100 + 128 * " << spacing << "), np.full(" << n
           << ", -90 + 128 * " << spacing << "), z], axis=1)\n"
           << "t = np.array([" << target[0] << ", " << target[1] << ", " << target[2] << "])\n"
           << "print(int(np.argmin(np.linalg.norm(c - t, axis=1))))'";
    FILE* p = popen(script.str().c_str(), "r");
    if (!p) return -1;
    int index = -1;
    if (std::fscanf(p, "%d", &index) != 1) index = -1;
    pclose(p);
    return index;
}

// A second series of another frame of reference, spacing and slice step
// linked by attribute keeps the offset of what both showed when linked and
// follows the first to the slice numpy finds nearest; a third of the
// second's frame of reference copies the second's offset.
TEST_P(Links, ByAttributeTheNearestSliceFollows) {
    RQ_REQUIRE_TOOL(std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") == 0, "python3 with numpy (python3-numpy)");
    scene(1, 1, {60, 45, 30}, 1, 3);
    series_tree_ref s0, s1, s2;
    a_->get_series_by_position(s0, 0);
    a_->get_series_by_position(s1, 1);
    a_->get_series_by_position(s2, 2);
    give_planes(s0, 0, 2.5, 0.7, "1.2.3");
    give_planes(s1, -7, 3.3, 0.9, "1.2.4");
    give_planes(s2, 40, 5, 0.8, "1.2.4");
    put(series_cell(0), 20);
    link(0, 1);
    link(1, 1);
    EXPECT_EQ(at(series_cell(1)), 0);
    const std::vector<tracking_item_ref>& items = nav_->get_tracking_items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NEAR(items[1]->attribute_offset.z, -7 - 20 * 2.5, 1e-9);
    EXPECT_NEAR(items[1]->attribute_offset.x, 128 * (0.9 - 0.7), 1e-9);
    // The second's far corner as it was, moved as far as the first moved.
    for (int32_t to : {26, 31, 50, 3}) {
        ASSERT_EQ(nav_->page_series(series_cell(0), to, 0), 0);
        EXPECT_EQ(at(series_cell(0)), to);
        double target[3] = {-100 + 128 * 0.9, -90 + 128 * 0.9, -7 + (to - 20) * 2.5};
        EXPECT_EQ(at(series_cell(1)), numpy_nearest(-7, 3.3, 45, 0.9, target)) << "first at " << to;
    }
    ASSERT_EQ(nav_->page_series(series_cell(0), 50, 0), 0);
    link(2, 1);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2]->attribute_offset.x, items[1]->attribute_offset.x);
    EXPECT_EQ(items[2]->attribute_offset.z, items[1]->attribute_offset.z);
    double target[3] = {-100 + 128 * 0.9, -90 + 128 * 0.9, -7 + (50 - 20) * 2.5};
    EXPECT_EQ(at(series_cell(2)), numpy_nearest(40, 5, 30, 0.8, target));
}

INSTANTIATE_TEST_SUITE_P(Sqlite, Links, ::testing::Values("sqlite"));

}  // namespace
}  // namespace navigation_test
