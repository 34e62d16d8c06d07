// The rectangles of a screen's layout areas in pixels, and the list that
// opens or closes all of one layout tree's rectangles at once in a screen
// layout record. Opening a rectangle reserves its study slot, series slot
// or image cell in the record again; closing one gives its image cells back
// to the images (a whole reserved slot stays). GUI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_refable.h"
#include "display/layout/screen_format.h"
#include "imaging/planes/region_rect.h"

enum { DOCKABLE_LEVEL_NOT_SET = 0, DOCKABLE_LEVEL_STUDY = 1, DOCKABLE_LEVEL_SERIES = 2, DOCKABLE_LEVEL_IMAGE = 3 };

// One rectangle of a layout area; the positions below its level are 0.
class open_rectangle_class {
public:
    // "dockable level not set" for a level other than 1 to 3.
    void open(const norva_ref_ptr<screen_format_record_class>& record) const;
    void close(const norva_ref_ptr<screen_format_record_class>& record) const;

    region_rect rect;
    int32_t dockable_level = DOCKABLE_LEVEL_NOT_SET;
    int32_t flag = 1;
    int32_t study_row = 0;
    int32_t study_column = 0;
    int32_t series_row = 0;
    int32_t series_column = 0;
    int32_t image_row = 0;
    int32_t image_column = 0;
};

// One layout tree's rectangles in the order found, their union and whether
// they are open (1 at first); a copy is independent of its source.
class dockable_rectangle_list : public norva_refable_class {
public:
    dockable_rectangle_list() = default;
    dockable_rectangle_list(const dockable_rectangle_list& other);
    dockable_rectangle_list& operator=(const dockable_rectangle_list& other);
    virtual ~dockable_rectangle_list() = default;

    void add(const open_rectangle_class& entry);
    // Only a closed list opens, only an open one closes, each entry in order.
    void open(const norva_ref_ptr<screen_format_record_class>& record);
    void close(const norva_ref_ptr<screen_format_record_class>& record);

    const std::vector<open_rectangle_class>& get_entries() const { return entries; }
    const region_rect& get_bounds() const { return bounds; }
    int32_t is_open() const { return open_flag; }

private:
    void recompute_bounds();

    std::vector<open_rectangle_class> entries;
    region_rect bounds;
    int32_t open_flag = 1;
};
