/*
 * Turns the nested study, series and image grids of a layout record into pixel rectangles for its
 * layout areas. The constructor stores the record first, because create_dockable_rectangle_list
 * reads it from the member and fills rectangle_lists from it. Each list keeps the union of its own
 * rectangles as entries are added, so get_largest_area only has to compare those finished unions.
 */
#include "display/layout/dockable_area.h"

#include "base/norva_list.h"
#include "base/norva_log.h"
#include "display/layout/layout_area.h"

dockable_area_class::dockable_area_class(const region_rect& image_area,
                                         const norva_ref_ptr<screen_format_record_class>& layout)
    : record(layout) {
    // A result of 0 means there was no record or it had no layout areas; a grid count below 1
    // returns 1 and so logs nothing here.
    if (create_dockable_rectangle_list(image_area) == 0)
        norva_log_error() << "dockable_area_class::dockable_area_class" << ": could not create dockable rectangle list"
                          << norva_log_eol;
}

int dockable_area_class::create_dockable_rectangle_list(const region_rect& image_area) {
    if (!record || !record->has_layout_areas()) {
        norva_log_error() << "dockable_area_class::create_dockable_rectangle_list"
                          << ": nothing is open, this should not be called if there are no open spaces. Setting "
                             "left=top=bottom=right=0."
                          << norva_log_eol;
        return 0;
    }
    const screen_format_record_class& r = *record;
    // The format table refuses grid counts below 1; a record made otherwise
    // gets no rectangles rather than a division by zero.
    if (r.study_rows < 1 || r.study_columns < 1 || r.series_rows < 1 || r.series_columns < 1 || r.image_rows < 1 ||
        r.image_columns < 1)
        return 1;
    // Each size is divided from the already rounded one above it. A width of 1000 with 3 study, 2
    // series and 2 image columns gives sw 333, rw 166 and iw 83, and the pixel left over at the
    // right belongs to no cell.
    const int32_t sw = image_area.width / r.study_columns, sh = image_area.height / r.study_rows;
    const int32_t rw = sw / r.series_columns, rh = sh / r.series_rows;
    const int32_t iw = rw / r.image_columns, ih = rh / r.image_rows;
    norva_iterator_class it(record->layout_areas);
    while (it.next()) {
        const layout_tree& tree = *norva_ref_list_element<layout_tree>(it.node());
        // A skipped tree gets no list, so an index in rectangle_lists need not match the tree's
        // place in layout_areas.
        if (!tree.has_areas()) continue;
        dockable_rectangle_list list;
        open_rectangle_class entry;
        for (int32_t i = 0; i < r.study_rows; ++i)
            for (int32_t j = 0; j < r.study_columns; ++j) {
                entry.study_row = i;
                entry.study_column = j;
                // The one entry is reused for every cell, so positions left by the previous slot
                // must be zeroed before a coarser rectangle is added.
                entry.series_row = entry.series_column = entry.image_row = entry.image_column = 0;
                const int32_t x0 = image_area.x + j * sw, y0 = image_area.y + i * sh;
                // A whole slot gives one rectangle and ends its turn here, so its series and image
                // cells are not listed again.
                if (tree.is_study_whole({i, j})) {
                    entry.rect.set(sw, sh, x0, y0);
                    entry.dockable_level = DOCKABLE_LEVEL_STUDY;
                    list.add(entry);
                    continue;
                }
                for (int32_t k = 0; k < r.series_rows; ++k)
                    for (int32_t l = 0; l < r.series_columns; ++l) {
                        entry.series_row = k;
                        entry.series_column = l;
                        entry.image_row = entry.image_column = 0;
                        const int32_t x1 = x0 + l * rw, y1 = y0 + k * rh;
                        if (tree.is_series_whole({i, j}, {k, l})) {
                            entry.rect.set(rw, rh, x1, y1);
                            entry.dockable_level = DOCKABLE_LEVEL_SERIES;
                            list.add(entry);
                            continue;
                        }
                        for (int32_t m = 0; m < r.image_rows; ++m)
                            for (int32_t n = 0; n < r.image_columns; ++n)
                                if (tree.is_image_whole({i, j}, {k, l}, {m, n})) {
                                    entry.image_row = m;
                                    entry.image_column = n;
                                    // With the widths above, column 1 at all three levels starts
                                    // 333 + 166 + 83 = 582 pixels right of the area's edge.
                                    entry.rect.set(iw, ih, x1 + n * iw, y1 + m * ih);
                                    entry.dockable_level = DOCKABLE_LEVEL_IMAGE;
                                    list.add(entry);
                                }
                    }
            }
        rectangle_lists.push_back(list);
    }
    return 1;
}

int dockable_area_class::get_largest_area(region_rect& out) const {
    if (rectangle_lists.empty()) return -1;
    // Starting below 0 lets a list with bounds of area 0 still be chosen and written to out.
    int64_t best = -1;
    for (const dockable_rectangle_list& list : rectangle_lists) {
        const region_rect& b = list.get_bounds();
        // Widened before multiplying, so a large product does not overflow 32 bits.
        const int64_t area = static_cast<int64_t>(b.width) * b.height;
        if (area > best) {
            best = area;
            out = b;
        }
    }
    return 0;
}
