/*
 * Applies dockable rectangles to a screen layout record, opening or closing the area each one
 * stands for at its own level. A list passes the call to its entries in order and uses open_flag
 * to ignore a repeated open or close. It stores no record: the flag belongs to the list, whichever
 * record a call is given.
 */
#include "display/layout/dockable_rectangle_list.h"

#include "base/norva_log.h"

namespace {

// The common gate of open and close: on false a line has been logged under the caller's name and
// the record is left untouched.
bool have_level(const char* name, const open_rectangle_class& r,
                const norva_ref_ptr<screen_format_record_class>& record) {
    if (!record) {
        norva_log_error() << name << ": no screen layout" << norva_log_eol;
        return false;
    }
    if (r.dockable_level >= DOCKABLE_LEVEL_STUDY && r.dockable_level <= DOCKABLE_LEVEL_IMAGE) return true;
    norva_log_error() << name << "dockable level not set" << norva_log_eol;
    return false;
}

}  // namespace

void open_rectangle_class::open(const norva_ref_ptr<screen_format_record_class>& record) const {
    if (!have_level("open_rectangle_class::open", *this, record)) return;
    const layout_position study{study_row, study_column}, series{series_row, series_column};
    // The gate has limited the level to 1 to 3, so the last branch can only be an image cell.
    if (dockable_level == DOCKABLE_LEVEL_STUDY)
        record->open_study_area(study);
    else if (dockable_level == DOCKABLE_LEVEL_SERIES)
        record->open_series_area(study, series);
    else
        record->open_image_area(study, series, {image_row, image_column});
}

void open_rectangle_class::close(const norva_ref_ptr<screen_format_record_class>& record) const {
    if (!have_level("open_rectangle_class::close", *this, record)) return;
    const layout_position study{study_row, study_column};
    if (dockable_level == DOCKABLE_LEVEL_IMAGE) {
        record->close_image_area(study, {series_row, series_column}, {image_row, image_column});
        return;
    }
    // Every image cell of the series slot, or of every series slot of the study slot.
    const bool whole_study = dockable_level == DOCKABLE_LEVEL_STUDY;
    // One pair of loops serves both levels. A series entry at row 1 runs sr from 1 to below 2, a
    // single pass, while a study entry runs through all series rows. With 2 by 2 series and 2 by 2
    // images, a study closes 16 cells and a series 4.
    for (int32_t sr = whole_study ? 0 : series_row; sr < (whole_study ? record->series_rows : series_row + 1); ++sr)
        for (int32_t sc = whole_study ? 0 : series_column;
             sc < (whole_study ? record->series_columns : series_column + 1); ++sc)
            for (int32_t ir = 0; ir < record->image_rows; ++ir)
                for (int32_t ic = 0; ic < record->image_columns; ++ic)
                    record->close_image_area(study, {sr, sc}, {ir, ic});
}

// The base is default constructed, so a copy takes the entries, bounds and flag but none of the
// base's state; assignment leaves the base alone too.
dockable_rectangle_list::dockable_rectangle_list(const dockable_rectangle_list& other)
    : norva_refable_class(), entries(other.entries), bounds(other.bounds), open_flag(other.open_flag) {}

dockable_rectangle_list& dockable_rectangle_list::operator=(const dockable_rectangle_list& other) {
    open_flag = other.open_flag;
    bounds = other.bounds;
    entries = other.entries;
    return *this;
}

// The bounds are brought up to date on each add, so get_bounds needs no separate step.
void dockable_rectangle_list::add(const open_rectangle_class& entry) {
    entries.push_back(entry);
    recompute_bounds();
}

void dockable_rectangle_list::recompute_bounds() {
    bounds.clear();
    if (entries.empty()) return;
    // The union starts from the first rectangle, so the cleared bounds do not take part in it.
    bounds.assign(entries.front().rect);
    for (size_t i = 1; i < entries.size(); ++i) bounds.unite(entries[i].rect);
}

// A new list counts as open, so this does nothing until close has run once.
void dockable_rectangle_list::open(const norva_ref_ptr<screen_format_record_class>& record) {
    if (open_flag != 0) return;
    for (const open_rectangle_class& entry : entries) entry.open(record);
    open_flag = 1;
}

void dockable_rectangle_list::close(const norva_ref_ptr<screen_format_record_class>& record) {
    if (open_flag != 1) return;
    for (const open_rectangle_class& entry : entries) entry.close(record);
    open_flag = 0;
}
