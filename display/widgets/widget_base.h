// The widget tree that mirrors the monitors: a top node, screen widgets
// (one per pair of screen and screen format), study, series and image-cell
// widgets, each class in a header of its own (widget_screen.h,
// widget_study.h, widget_series.h, widget_image.h). Parents hold counted
// references to their children in the order added; a child points back to
// its parent without one. Each child has a value by which its parent finds
// it: the parent's child count when it was added (row-major grid
// positions, since the builders fill empty parents), or screen x 200 +
// format for a screen widget. Values are not renumbered after a removal,
// and look-ups and removals go by value, first match wins. GUI thread only.
#pragma once
#include <cstdint>
#include <list>

#include "base/norva_refable.h"
#include "display/layout/screen_format.h"
#include "study/series_tree.h"
#include "study/study_tree.h"

class widget_base_class;
typedef norva_ref_ptr<widget_base_class> widget_base_ref;
// A widget list: the caller creates, owns and empties it; each entry holds
// one reference. Gather operations append to one.
typedef std::list<widget_base_ref> widget_list;

// The layout of one screen under one format, shared by a screen widget and
// everything below it.
typedef norva_ref_ptr<screen_format_record_class> screen_layout_ref;

enum widget_kind { WIDGET_TOPNODE = 0, WIDGET_SCREEN = 1, WIDGET_STUDY = 2, WIDGET_SERIES = 3, WIDGET_IMAGE = 4 };
// Screen format numbers from 50 up are the extended formats (magnifier,
// scout navigation); below are the station's.
enum { SCREEN_WIDGET_VALUE_STRIDE = 200, WIDGET_EXTENDED_FORMAT_FIRST = 50 };

class widget_base_class : public norva_refable_class {
public:
    virtual ~widget_base_class();
    widget_base_class(const widget_base_class&) = delete;
    widget_base_class& operator=(const widget_base_class&) = delete;

    // The child gets the child count as its value and this widget as parent.
    int add_widget(const widget_base_ref& child);
    // Removes the first child with the child's value; 0 also when there are
    // no children at all.
    int remove_widget(const widget_base_ref& child);
    // The first child with the value; -1 when none.
    int get_widget_by_val(widget_base_ref& out, int32_t val);

    int32_t get_val() const { return val; }
    void set_val(int32_t v) { val = v; }
    widget_base_class* get_parent() const { return parent; }
    void set_parent(widget_base_class* p) { parent = p; }
    int32_t get_child_count() const { return static_cast<int32_t>(children.size()); }
    int32_t get_kind() const { return kind; }
    const std::list<widget_base_ref>& get_children() const { return children; }

protected:
    explicit widget_base_class(int32_t widget_kind) : kind(widget_kind) {}

    // The child of the value as the derived kind; -1 when none or another kind.
    template <class T>
    int typed_widget_by_val(norva_ref_ptr<T>& out, int32_t v) {
        widget_base_ref found;
        if (get_widget_by_val(found, v) != 0) return -1;
        T* typed = dynamic_cast<T*>(found.get());
        if (!typed) return -1;
        out = typed;
        return 0;
    }

private:
    widget_base_class* parent = nullptr;
    std::list<widget_base_ref> children;
    int32_t val = -1;
    int32_t child_count = 0;
    int32_t kind;
};

class widget_image_class;
class widget_series_class;
class widget_study_class;
class widget_screen_class;
class widget_topnode_class;
typedef norva_ref_ptr<widget_image_class> widget_image_ref;
typedef norva_ref_ptr<widget_series_class> widget_series_ref;
typedef norva_ref_ptr<widget_study_class> widget_study_ref;
typedef norva_ref_ptr<widget_screen_class> widget_screen_ref;
typedef norva_ref_ptr<widget_topnode_class> widget_topnode_ref;

// Parent look-ups: 0 with the parent, or an error line under the function's
// own name and -1.
int get_widget_series_parent(const widget_image_ref& image, widget_series_ref& out);
int get_widget_study_parent(const widget_series_ref& series, widget_study_ref& out);
int get_widget_screen_parent(const widget_study_ref& study, widget_screen_ref& out);
int get_widget_topnode_parent(const widget_screen_ref& screen, widget_topnode_ref& out);
int get_widget_study_grandparent(const widget_image_ref& image, widget_study_ref& out);
// The tree objects shown above a cell or a series widget.
int get_associated_series_parent(const widget_image_ref& image, series_tree_ref& out);
int get_associated_study_grandparent(const widget_image_ref& image, study_tree_ref& out);
int get_associated_study_parent(const widget_series_ref& series, study_tree_ref& out);

// Appends the cell's series widget, or in the linked case (linked 1) the
// series widget at the same study and series place on every screen of the
// study view from the base screen (mode 0 one screen, 1 two, 2 all), in
// screen order, stopping quietly at a screen without that format.
int gather_widget_series(const widget_image_ref& image, int32_t base_screen, int32_t screen_format,
                         int32_t study_view_mode, int32_t linked, widget_list& out);
