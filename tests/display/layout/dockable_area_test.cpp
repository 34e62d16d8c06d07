// The rectangles of a record's layout areas over an image area: one list a
// tree with areas, each area at its level, divisions rounding down; the
// largest bounds; a record without trees.
#include <gtest/gtest.h>

#include <string>

#include "base/norva_list.h"
#include "display/layout/dockable_area.h"
#include "display/layout/layout_area.h"
#include "tests/support/log_capture.h"

namespace {

// Checks how a format record's layout areas become pixel rectangles inside an image area. record()
// builds the record from two texts: the six grid numbers, as rows and columns of studies, series
// and images, and the areas, where ";" parts the trees and ":" the areas within one. The
// constructor of dockable_area_class fills rectangle_lists, which describe() flattens into one
// line for comparison, and get_largest_area picks from the same lists.
norva_ref_ptr<screen_format_record_class> record(const char* grids, const char* areas) {
    norva_ref_ptr<screen_format_record_class> r(new screen_format_record_class);
    sscanf(grids, "%d:%d:%d:%d:%d:%d", &r->study_rows, &r->study_columns, &r->series_rows, &r->series_columns,
           &r->image_rows, &r->image_columns);
    // The slots are computed after the six grid numbers are read, so this must not move above the
    // sscanf.
    r->compute_slots();
    parse_layout_areas(areas, r->layout_areas);
    return r;
}

// "level@x,y,w,h st r,c se r,c im r,c" of each rectangle, lists apart by "|".
std::string describe(const dockable_area_class& area) {
    std::string out;
    for (const dockable_rectangle_list& list : area.rectangle_lists) {
        // The bar is written only when text already stands before it. An empty first list would
        // leave no trace, while a later empty one would show as a bare bar.
        if (!out.empty()) out += " | ";
        std::string entries;
        for (const open_rectangle_class& e : list.get_entries()) {
            char line[160];
            snprintf(line, sizeof line, "%d@%d,%d,%d,%d st%d,%d se%d,%d im%d,%d", e.dockable_level, e.rect.x, e.rect.y,
                     e.rect.width, e.rect.height, e.study_row, e.study_column, e.series_row, e.series_column,
                     e.image_row, e.image_column);
            entries += (entries.empty() ? "" : "; ") + std::string(line);
        }
        out += entries;
    }
    return out;
}

// The level is 1 for a study, 2 for a series and 3 for an image area, and indices below an area's
// level read 0. In the second row 1001 x 801 halves to 500 x 400, and series row 1 starts at y =
// 20 + 400 = 420. Two series of one tree share a list, and the blank tree in the last row gives
// none.
TEST(dockable_area, each_tree_with_areas_gives_a_list_of_its_rectangles_by_level) {
    struct row {
        const char* grids;
        const char* areas;
        region_rect image_area;
        const char* expected;
    } rows[] = {
        {"1:2:1:1:1:1", "ST0-1", region_rect(1000, 800, 0, 0), "1@500,0,500,800 st0,1 se0,0 im0,0"},
        {"1:1:2:2:1:1", "ST0-0:SE1-0", region_rect(1001, 801, 10, 20), "2@10,420,500,400 st0,0 se1,0 im0,0"},
        {"1:1:1:1:2:2", "ST0-0:SE0-0:IM0-1", region_rect(1000, 800, 0, 0), "3@500,0,500,400 st0,0 se0,0 im0,1"},
        {"2:1:1:2:1:1", "ST1-0:SE0-0:SE0-1", region_rect(1000, 800, 0, 0),
         "2@0,400,500,400 st1,0 se0,0 im0,0; 2@500,400,500,400 st1,0 se0,1 im0,0"},
        {"1:2:1:1:1:1", "ST0-0; ;ST0-1", region_rect(1000, 800, 0, 0),
         "1@0,0,500,800 st0,0 se0,0 im0,0 | 1@500,0,500,800 st0,1 se0,0 im0,0"},
    };
    for (const row& r : rows) {
        dockable_area_ref area(new dockable_area_class(r.image_area, record(r.grids, r.areas)));
        EXPECT_EQ(describe(*area), r.expected) << r.areas;
    }
}

TEST(dockable_area, the_largest_bounds_win_and_the_first_on_a_tie) {
    region_rect largest;
    // Both halves measure 500 x 800. The tree named first, ST0-1, lies at x = 500, so that x shows
    // an equal later area does not replace the one already held.
    dockable_area_class tie(region_rect(1000, 800, 0, 0), record("1:2:1:1:1:1", "ST0-1;ST0-0"));
    ASSERT_EQ(tie.get_largest_area(largest), 0);
    EXPECT_EQ(largest.x, 500);
    // The first tree is half a study, 500 x 400, and the second a whole one, 500 x 800, so the
    // second must win although it comes later.
    dockable_area_class later(region_rect(1000, 800, 0, 0), record("1:2:2:1:1:1", "ST0-0:SE0-0;ST0-1"));
    ASSERT_EQ(later.get_largest_area(largest), 0);
    EXPECT_EQ(std::vector<int32_t>({largest.x, largest.y, largest.width, largest.height}),
              std::vector<int32_t>({500, 0, 500, 800}));
}

TEST(dockable_area, a_record_without_layout_trees_gives_a_line_and_no_list) {
    // The capture has to exist before the area does, because both lines are logged while the
    // constructor runs.
    rq_log_capture cap;
    dockable_area_class area(region_rect(1000, 800, 0, 0), record("1:2:1:1:1:1", ""));
    EXPECT_TRUE(area.rectangle_lists.empty());
    EXPECT_TRUE(cap.contains("dockable_area_class::create_dockable_rectangle_list: nothing is open, this should not be "
                             "called if there are no open spaces. Setting left=top=bottom=right=0."));
    EXPECT_TRUE(cap.contains("dockable_area_class::dockable_area_class: could not create dockable rectangle list"));
    region_rect largest;
    // The object stays usable after the failed build: its lists are empty, and asking for the
    // largest area answers -1.
    EXPECT_EQ(area.get_largest_area(largest), -1);
}

}  // namespace
