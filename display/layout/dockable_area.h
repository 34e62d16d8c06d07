// The rectangles, in pixels, of every layout area of one screen layout
// record over an image area: one rectangle list per layout tree that has
// areas, each area at its own level (a whole study slot, a whole series
// slot, or an image cell). The screen-format pictures fill them to show
// where tool windows dock. GUI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_refable.h"
#include "display/layout/dockable_rectangle_list.h"
#include "display/layout/screen_format.h"
#include "imaging/planes/region_rect.h"

class dockable_area_class : public norva_refable_class {
public:
    // The lists are made at once; a record without layout trees leaves a line
    // and none.
    dockable_area_class(const region_rect& image_area, const norva_ref_ptr<screen_format_record_class>& layout);
    virtual ~dockable_area_class() = default;
    dockable_area_class(const dockable_area_class&) = delete;
    dockable_area_class& operator=(const dockable_area_class&) = delete;

    // 1, or 0 after a line when the record has no layout areas. Cells are
    // the area's size divided down by the grids, rounding down.
    int create_dockable_rectangle_list(const region_rect& image_area);
    // The bounds of greatest area among the lists, the first on a tie: 0, or
    // -1 without lists.
    int get_largest_area(region_rect& out) const;

    norva_ref_ptr<screen_format_record_class> record;
    std::vector<dockable_rectangle_list> rectangle_lists;
};
typedef norva_ref_ptr<dockable_area_class> dockable_area_ref;
