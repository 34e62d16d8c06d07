// The program's one set of canvas resources, from the graphics library.
#include <gtest/gtest.h>

#include "display/canvas/canvas_resources.h"
#include "resources/zeltog32/zeltog32.h"

namespace {

using namespace port::win;

// Checks the icons and font choosers that canvas_resources_class hands out. Each test builds its
// own resources object and compares handles or pointers, not pictures: an icon must be the very
// handle that get_icon gives at 32 by 32 for the expected resource number, and a chooser must be
// the same object for each monitor type of its group.
HICON library_icon(int id) { return get_icon(id, 32, 32); }

TEST(canvas_resources, icons_from_the_graphics_library) {
    norva_ref_ptr<canvas_resources_class> resources(new canvas_resources_class);
    const default_image_canvas_icons_class& icons = *resources->icons();
    // Position is the icon index. The 0 at index 10 means no icon, so a null handle is wanted
    // there, and the numbers don't run in order.
    const int by_index[] = {20010, 20012, 20015, 20013, 20016, 20014, 20017, 20011, 20032, 20034, 0, 20042, 20043};
    for (int index = 0; index < 13; ++index) {
        HICON want = by_index[index] ? library_icon(by_index[index]) : HICON();
        EXPECT_EQ(icons.get_icon_by_index(index), want) << index;
        // Without this, two null handles would compare equal and a missing resource would pass.
        if (by_index[index]) EXPECT_TRUE(want) << index;
    }
    int32_t w, h;
    icons.get_marker_icon_size(&w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    std::vector<HICON> bottom;
    icons.get_bottom_icon_list(bottom);
    ASSERT_EQ(bottom.size(), 14u);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(bottom[static_cast<size_t>(i)], library_icon(20018 + i)) << i;
    // Geometry icons by rotation and flip code.
    const int by_code[] = {0, 20036, 20037, 20035, 20039, 20041, 20038, 20040, 0};
    for (int code = 0; code <= 8; ++code)
        EXPECT_EQ(resources->get_geometry_icon(code), by_code[code] ? library_icon(by_code[code]) : HICON()) << code;
    EXPECT_EQ(resources->lookup_cache()->capacity(), 20);
}

TEST(canvas_resources, font_chooser_by_monitor_type) {
    norva_ref_ptr<canvas_resources_class> resources(new canvas_resources_class);
    norva_ref_ptr<base_font_chooser_class> large, small;
    resources->get_font_chooser(5, large);
    resources->get_font_chooser(2, small);
    ASSERT_TRUE(large && small);
    EXPECT_NE(large.get(), small.get());
    // Types 1 and 5 share the large chooser; the others, -1 included, fall to the small one.
    struct row {
        int32_t monitor_type;
        bool large;
        int32_t font_h;  // of a 2400 x 1200 client area
    } rows[] = {{1, true, 40}, {5, true, 40}, {0, false, 25}, {2, false, 25}, {3, false, 25}, {-1, false, 25}};
    for (const row& r : rows) {
        norva_ref_ptr<base_font_chooser_class> chooser;
        EXPECT_EQ(resources->get_font_chooser(r.monitor_type, chooser), 0);
        EXPECT_EQ(chooser.get(), r.large ? large.get() : small.get()) << r.monitor_type;
        int32_t w = 0, h = 0;
        EXPECT_EQ(resources->get_font_by_size(2400, 1200, r.monitor_type, &w, &h), 0);
        EXPECT_EQ(h, r.font_h) << r.monitor_type;
    }
}

}  // namespace
