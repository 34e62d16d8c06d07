// Layout areas: the parts of a monitor a screen format leaves free for docked
// tool windows, as small trees whose levels follow the screen's grid (study
// slots, their series slots, the series slots' image cells).
//
// Text form of one monitor (a "dockable_info"): area texts separated by ";",
// each a run of parts separated by ":"; a part containing "ST" names a study
// slot, else one containing "SE" a series slot, else one containing "IM" an
// image cell, as the letters followed by row "-" column ("ST0-1"). A study
// part reserves its slot whole when it is the area text's last part or the next
// part names a study too; a series part when it is the last or the next part
// names no image; an image part always.
#pragma once
#include <cstdint>

#include "base/norva_list.h"
#include "base/norva_refable.h"

// A slot of one level: row and column in that level's grid, from 0.
struct layout_position {
    int32_t row;
    int32_t column;
};

class layout_area_class : public norva_refable_class {
public:
    layout_area_class(int32_t row, int32_t column, int32_t whole) : row(row), column(column), whole(whole) {}
    virtual ~layout_area_class();
    layout_area_class(const layout_area_class&) = delete;
    layout_area_class& operator=(const layout_area_class&) = delete;

    // The first child at this position, or null.
    layout_area_class* find_child(layout_position at) const;
    // The first child at this position, appended (not whole) when there is none.
    layout_area_class* find_or_add_child(layout_position at);
    void add_child(layout_area_class* child);
    int has_children() const { return !children.is_empty(); }

    int32_t row;
    int32_t column;
    // 1 when the node's whole area is reserved, 0 when only some children are.
    int32_t whole;
    // References to the nodes of the next level, in the order added.
    norva_list_class children;

protected:
    // Each kind makes the nodes of the level below it.
    virtual layout_area_class* make_child(layout_position at, int32_t whole) const;
};

class layout_image_area_class : public layout_area_class {
public:
    layout_image_area_class(int32_t row, int32_t column, int32_t whole) : layout_area_class(row, column, whole) {}
};

class layout_series_area_class : public layout_area_class {
public:
    layout_series_area_class(int32_t row, int32_t column, int32_t whole) : layout_area_class(row, column, whole) {}

protected:
    layout_area_class* make_child(layout_position at, int32_t whole) const override;
};

class layout_study_area_class : public layout_area_class {
public:
    layout_study_area_class(int32_t row, int32_t column, int32_t whole) : layout_area_class(row, column, whole) {}

protected:
    layout_area_class* make_child(layout_position at, int32_t whole) const override;
};

// One area text. Its row and column are not used; nothing here sets its
// whole flag.
class layout_tree : public layout_area_class {
public:
    layout_tree() : layout_area_class(-1, -1, 0) {}
    // Parses one area text (text between ";").
    explicit layout_tree(const char* area);

    void add_study_area(layout_position study);
    void add_series_area(layout_position study, layout_position series);
    void add_image_area(layout_position study, layout_position series, layout_position image);
    void remove_image_area(layout_position study, layout_position series, layout_position image);

    int is_study_whole(layout_position study) const;
    int is_series_whole(layout_position study, layout_position series) const;
    int is_image_whole(layout_position study, layout_position series, layout_position image) const;
    int has_areas() const { return has_children(); }

protected:
    layout_area_class* make_child(layout_position at, int32_t whole) const override;
};

// Parses a monitor's whole dockable text into trees appended to `trees` (a
// list of references to layout_tree): nothing for texts of two characters
// or fewer, else one tree per ";"-separated area text, even one that adds no node.
void parse_layout_areas(const char* dockable_info, norva_list_class& trees);
