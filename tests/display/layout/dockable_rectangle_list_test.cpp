// The rectangles of a layout tree: each opens and closes its area in a
// screen's layout record by its level, the list opens and closes them all
// only on a change, keeps their union, and a copy of it is independent.
#include <gtest/gtest.h>

#include "display/layout/dockable_rectangle_list.h"
#include "tests/support/log_capture.h"

namespace {

// A screen of 1 x 2 study slots, 2 x 1 series slots, 1 x 2 image cells.
norva_ref_ptr<screen_format_record_class> record() {
    norva_ref_ptr<screen_format_record_class> r(new screen_format_record_class);
    r->study_rows = 1;
    r->study_columns = 2;
    r->series_rows = 2;
    r->series_columns = 1;
    r->image_rows = 1;
    r->image_columns = 2;
    r->compute_slots();
    return r;
}

open_rectangle_class rectangle(int32_t level, int32_t x, int32_t y, int32_t w, int32_t h, int32_t study_column,
                               int32_t series_row = 0, int32_t image_column = 0) {
    open_rectangle_class r;
    r.rect.set(w, h, x, y);
    r.dockable_level = level;
    r.study_column = study_column;
    r.series_row = series_row;
    r.image_column = image_column;
    return r;
}

// Which image cells of study slot 1 the record reserves, series rows first.
std::string reserved(const screen_format_record_class& r, int32_t study_column = 1) {
    std::string out;
    for (int32_t sr = 0; sr < 2; ++sr)
        for (int32_t ic = 0; ic < 2; ++ic)
            out += r.is_image_cell_in_layout_area({0, study_column}, {sr, 0}, {0, ic}) ? '1' : '0';
    return out;
}

TEST(dockable_rectangle_list, entries_open_and_close_their_areas_by_level) {
    struct row {
        open_rectangle_class entry;
        const char* opened;
        const char* closed;
    } rows[] = {
        // A whole study slot stays reserved: closing only gives back cells.
        {rectangle(DOCKABLE_LEVEL_STUDY, 500, 0, 500, 800, 1), "1111", "1111"},
        {rectangle(DOCKABLE_LEVEL_SERIES, 500, 400, 500, 400, 1, 1), "0011", "0011"},
        {rectangle(DOCKABLE_LEVEL_IMAGE, 750, 400, 250, 400, 1, 1, 1), "0001", "0000"},
    };
    for (const row& r : rows) {
        norva_ref_ptr<screen_format_record_class> screen = record();
        r.entry.open(screen);
        EXPECT_EQ(reserved(*screen), r.opened) << r.entry.dockable_level;
        EXPECT_EQ(reserved(*screen, 0), "0000");
        r.entry.close(screen);
        EXPECT_EQ(reserved(*screen), r.closed) << r.entry.dockable_level;
    }
    // A series slot's cells reserved one by one close with it.
    norva_ref_ptr<screen_format_record_class> screen = record();
    screen->open_image_area({0, 1}, {1, 0}, {0, 0});
    screen->open_image_area({0, 1}, {1, 0}, {0, 1});
    rectangle(DOCKABLE_LEVEL_SERIES, 500, 400, 500, 400, 1, 1).close(screen);
    EXPECT_EQ(reserved(*screen), "0000");

    rq_log_capture cap;
    rectangle(DOCKABLE_LEVEL_NOT_SET, 0, 0, 1, 1, 0).open(screen);
    rectangle(7, 0, 0, 1, 1, 0).close(screen);
    EXPECT_TRUE(cap.contains("open_rectangle_class::opendockable level not set"));
    EXPECT_TRUE(cap.contains("open_rectangle_class::closedockable level not set"));
}

TEST(dockable_rectangle_list, the_list_changes_state_once_and_copies_stand_alone) {
    norva_ref_ptr<screen_format_record_class> screen = record();
    norva_ref_ptr<dockable_rectangle_list> list(new dockable_rectangle_list);
    EXPECT_EQ(list->is_open(), 1);
    list->add(rectangle(DOCKABLE_LEVEL_IMAGE, 750, 400, 250, 400, 1, 1, 1));
    EXPECT_EQ(std::vector<int32_t>({list->get_bounds().x, list->get_bounds().y, list->get_bounds().width,
                                    list->get_bounds().height}),
              std::vector<int32_t>({750, 400, 250, 400}));
    list->add(rectangle(DOCKABLE_LEVEL_IMAGE, 500, 0, 250, 400, 1, 0, 0));
    EXPECT_EQ(std::vector<int32_t>({list->get_bounds().x, list->get_bounds().y, list->get_bounds().width,
                                    list->get_bounds().height}),
              std::vector<int32_t>({500, 0, 500, 800}));

    // Open before any close does nothing.
    list->open(screen);
    EXPECT_EQ(reserved(*screen), "0000");
    screen->open_image_area({0, 1}, {1, 0}, {0, 1});
    screen->open_image_area({0, 1}, {0, 0}, {0, 0});
    list->close(screen);
    EXPECT_EQ(list->is_open(), 0);
    EXPECT_EQ(reserved(*screen), "0000");
    // A second close closes nothing again.
    screen->open_image_area({0, 1}, {1, 0}, {0, 1});
    list->close(screen);
    EXPECT_EQ(reserved(*screen), "0001");
    list->open(screen);
    EXPECT_EQ(reserved(*screen), "1001");
    EXPECT_EQ(list->is_open(), 1);

    dockable_rectangle_list copy(*list);
    copy.add(rectangle(DOCKABLE_LEVEL_SERIES, 0, 0, 2000, 10, 0));
    EXPECT_EQ(copy.get_entries().size(), 3u);
    EXPECT_EQ(list->get_entries().size(), 2u);
    EXPECT_EQ(list->get_bounds().width, 500);
    EXPECT_EQ(copy.get_bounds().width, 2000);
    dockable_rectangle_list assigned;
    assigned.close(screen);
    assigned = *list;
    EXPECT_EQ(assigned.get_entries().size(), 2u);
    EXPECT_EQ(assigned.is_open(), 1);
}

}  // namespace
