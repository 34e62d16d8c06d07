// Marker icons by index (each index once) and the bottom row of the canvas.
#include <gtest/gtest.h>

#include "display/canvas/canvas_icons.h"
#include "tests/support/log_capture.h"

namespace {

using namespace port::win;

// Turns a plain number into a handle. These tests compare handles and never draw them, so no real
// icon is needed; 0 is the null handle.
HICON icon(uint32_t id) { return HICON(id); }

// The rows build on one another: the second icon 4 is refused because the row before it added one.
// A duplicate and an index outside 0 to 12 both return -1, but the first is logged as 'I' and the
// second as 'E'.
TEST(default_image_canvas_icons, each_index_once) {
    rq_log_capture log;
    default_image_canvas_icons_class icons;
    struct row {
        int32_t index, w, h;
        uint32_t handle;
        int result;
        char level;
        const char* logged;
    } rows[] = {
        {0, 32, 32, 11, 0, 0, nullptr},
        {12, 16, 48, 12, 0, 0, nullptr},
        {4, 40, 20, 13, 0, 0, nullptr},
        {4, 64, 64, 14, -1, 'I', "default_image_canvas_icons_class::add_icon icon 4 is already in the default icon list "},
        {13, 32, 32, 15, -1, 'E', "default_image_canvas_icons_class::add_icon: icon 13 not valid"},
        {-1, 32, 32, 16, -1, 'E', "default_image_canvas_icons_class::add_icon: icon -1 not valid"},
        {10, 32, 32, 0, 0, 0, nullptr},  // the geometry marker: an entry without a picture yet
    };
    for (const row& r : rows) {
        // Cleared for each row, so a message from an earlier row cannot satisfy this one.
        log.clear();
        EXPECT_EQ(icons.add_icon(r.index, r.w, r.h, icon(r.handle)), r.result) << r.index;
        if (r.logged) EXPECT_TRUE(rq_logged(log, r.level, r.logged)) << log.text();
    }
    struct lookup {
        int32_t index;
        uint32_t handle;
    } lookups[] = {{0, 11}, {12, 12}, {4, 13}, {10, 0}, {13, 0}, {-1, 0}, {5, 0}};
    // Index 4 must still give 13, not the refused 14. A null handle does not tell an entry without
    // a picture (10) from an index never added (5) or not valid (13, -1).
    for (const lookup& l : lookups) EXPECT_EQ(icons.get_icon_by_index(l.index), icon(l.handle)) << l.index;
    int32_t w, h;
    // Width and height are separate maxima: 40 comes from icon 4 and 48 from icon 12. The refused
    // 64 by 64 icon must not count.
    icons.get_marker_icon_size(&w, &h);
    EXPECT_EQ(w, 40) << "the largest of the icons added";
    EXPECT_EQ(h, 48);
}

TEST(default_image_canvas_icons, icon_list_into_an_empty_list_only) {
    rq_log_capture log;
    default_image_canvas_icons_class icons;
    icons.add_icon(3, 32, 32, icon(30));
    icons.add_icon(1, 32, 32, icon(10));
    norva_list_class list;
    ASSERT_EQ(icons.get_icon_list(list), 0);
    ASSERT_EQ(list.count(), 2);
    auto* first = static_cast<canvas_icon_entry*>(list.first());
    auto* last = static_cast<canvas_icon_entry*>(list.last());
    // The list keeps the order of adding, 3 before 1, and is not sorted by index.
    EXPECT_EQ(first->index, 3);
    EXPECT_EQ(first->icon, icon(30));
    EXPECT_EQ(last->index, 1);
    // The list still holds two entries, so the call is refused and must leave them as they are,
    // neither adding to them nor replacing them.
    EXPECT_EQ(icons.get_icon_list(list), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "default_image_canvas_icons_class::get_icon_list: requested icon list was not empty"));
    EXPECT_EQ(list.count(), 2);
    // The copies are the caller's: the icon set keeps its own.
    list.delete_all();
    EXPECT_EQ(icons.get_icon_by_index(3), icon(30));
}

TEST(default_image_canvas_icons, bottom_row) {
    default_image_canvas_icons_class icons;
    // Starts with a stray icon to show that the getter replaces what the vector holds, even when
    // there is nothing to put in.
    std::vector<HICON> out{icon(99)};
    icons.get_bottom_icon_list(out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(icons.get_bottom_icon_count(), 0);
    icons.set_bottom_icon_list(24, 16, {icon(1), icon(2), icon(3)});
    icons.get_bottom_icon_list(out);
    EXPECT_EQ(out, (std::vector<HICON>{icon(1), icon(2), icon(3)}));
    int32_t w, h;
    icons.get_bottom_icon_size(&w, &h);
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 16);
    icons.clear_bottom_icon_list();
    EXPECT_EQ(icons.get_bottom_icon_count(), 0);
    // The vector still holds the three icons of the earlier call, so an empty result has to be
    // written and not merely skipped.
    icons.get_bottom_icon_list(out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
