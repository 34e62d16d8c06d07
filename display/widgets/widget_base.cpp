/*
 * Keeps the links of the widget tree and answers questions that span several levels of it. A
 * parent's list holds its children by counted reference while the pointer back up is raw, so
 * adding, removing and destroying must keep both sides in step. The free functions climb that
 * pointer, checking the kind at each step, and some cross to the study tree from the widget they
 * reach. The linked gathering climbs to the top node, then comes down again by value on the
 * screens in range.
 */
#include "display/widgets/widget_base.h"

#include "base/norva_log.h"
#include "display/widgets/widget_screen.h"
#include "shell/seam/display_station.h"

// The back pointer of a child is raw, so it has to be nulled here; a child that outlives this
// widget would otherwise climb into freed memory through get_parent.
widget_base_class::~widget_base_class() {
    norva_log_debug() << "widget_base_class::~widget_base_class: destructing " << norva_log_eol;
    // Children still held elsewhere survive without a parent.
    for (widget_base_ref& child : children)
        if (child) child->parent = nullptr;
    children.clear();
}

// The value is assigned here and overwrites an earlier one, so a caller that needs its own
// numbering must call set_val after adding. The first child of an empty parent gets 0.
int widget_base_class::add_widget(const widget_base_ref& child) {
    static const char name[] = "widget_base_class::add_widget";
    if (!child) {
        norva_log_error() << name << ": widget not initialized" << norva_log_eol;
        return -1;
    }
    children.push_back(child);
    child->val = child_count++;
    child->parent = this;
    return 0;
}

int widget_base_class::remove_widget(const widget_base_ref& child) {
    static const char name[] = "widget_base_class::remove_widget";
    if (!child) {
        norva_log_debug() << name << ": widget not initialized" << norva_log_eol;
        return -1;
    }
    if (children.empty()) {
        norva_log_debug() << name << ": widget_list empty" << norva_log_eol;
        return 0;
    }
    // The match is on the value alone, so the entry taken out can be a different object from the
    // one passed in when both carry the same value.
    const int32_t wanted = child->val;
    for (auto it = children.begin(); it != children.end(); ++it) {
        if ((*it)->val != wanted) continue;
        (*it)->parent = nullptr;
        // The parent is cleared before this because the erase may drop the last reference to the
        // widget. The erase also invalidates the iterator, so the loop is left at once.
        children.erase(it);
        --child_count;
        return 0;
    }
    norva_log_error() << name << ": widget not found on list" << norva_log_eol;
    return -1;
}

int widget_base_class::get_widget_by_val(widget_base_ref& out, int32_t v) {
    static const char name[] = "widget_base_class::get_widget_by_val";
    if (v < 0) norva_log_error() << name << "val (passed parameter) is not valid" << norva_log_eol;
    if (children.empty()) {
        norva_log_debug() << name << ": widget_list empty" << norva_log_eol;
        return -1;
    }
    for (const widget_base_ref& child : children)
        if (child->val == v) {
            out = child;
            return 0;
        }
    norva_log_debug() << name << ": widget not found on list" << norva_log_eol;
    return -1;
}

namespace {
// A null child, a child without a parent and a parent of another kind all give the same log line
// and -1, and out then keeps what it held.
template <class Parent, class Child>
int typed_parent(const char* name, const Child& child, norva_ref_ptr<Parent>& out) {
    Parent* parent = child ? dynamic_cast<Parent*>(child->get_parent()) : nullptr;
    if (!parent) {
        norva_log_error() << name << ": parent was NULL" << norva_log_eol;
        return -1;
    }
    out = parent;
    return 0;
}
}  // namespace

int get_widget_series_parent(const widget_image_ref& image, widget_series_ref& out) {
    return typed_parent("get_widget_series_parent", image, out);
}

int get_widget_study_parent(const widget_series_ref& series, widget_study_ref& out) {
    return typed_parent("get_widget_study_parent", series, out);
}

int get_widget_screen_parent(const widget_study_ref& study, widget_screen_ref& out) {
    return typed_parent("get_widget_screen_parent", study, out);
}

int get_widget_topnode_parent(const widget_screen_ref& screen, widget_topnode_ref& out) {
    return typed_parent("get_widget_topnode_parent", screen, out);
}

int get_widget_study_grandparent(const widget_image_ref& image, widget_study_ref& out) {
    static const char name[] = "get_widget_study_grandparent";
    widget_series_ref series;
    if (get_widget_series_parent(image, series) != 0) {
        norva_log_error() << name << ": could not get series parent" << norva_log_eol;
        return -1;
    }
    if (get_widget_study_parent(series, out) != 0) {
        norva_log_error() << name << ": could not get study parent" << norva_log_eol;
        return -1;
    }
    return 0;
}

int get_associated_series_parent(const widget_image_ref& image, series_tree_ref& out) {
    widget_series_ref series;
    if (typed_parent("get_associated_series_parent", image, series) != 0) return -1;
    return series->get_associated_series(out);
}

// The study is reached through the parent of the series tree object, not through a study widget,
// so the cell needs only a series widget above it.
int get_associated_study_grandparent(const widget_image_ref& image, study_tree_ref& out) {
    static const char name[] = "get_associated_study_grandparent";
    series_tree_ref series;
    study_tree_class* study = nullptr;
    if (get_associated_series_parent(image, series) == 0) study = dynamic_cast<study_tree_class*>(series->parent());
    if (!study) {
        norva_log_error() << name << ": parent was NULL" << norva_log_eol;
        return -1;
    }
    out = study;
    return 0;
}

int get_associated_study_parent(const widget_series_ref& series, study_tree_ref& out) {
    widget_study_ref study;
    if (typed_parent("get_associated_study_parent", series, study) != 0) return -1;
    return study->get_associated_study(out);
}

int gather_widget_series(const widget_image_ref& image, int32_t base_screen, int32_t screen_format,
                         int32_t study_view_mode, int32_t linked, widget_list& out) {
    static const char name[] = "gather_widget_series";
    const int32_t screens = get_display_station().screen_count();
    if (base_screen > screens) {
        norva_log_error() << name << ": invalid calculated base screen number" << norva_log_eol;
        return -1;
    }
    int32_t end = 0;
    // The range is half open, end being one past the last screen. With 3 screens and base 2, mode
    // 1 gives end 4, which is cut to 3 below, so only screen 2 is visited. A bad mode also fails
    // an unlinked call, though that call never uses the range.
    switch (study_view_mode) {
        case 0: end = base_screen + 1; break;
        case 1: end = base_screen + 2; break;
        case 2: end = screens; break;
        default:
            norva_log_error() << name << ": invalid study view mode" << norva_log_eol;
            return -1;
    }
    if (end > screens) end = screens;
    if (end < base_screen) {
        norva_log_error() << name << ": max screen number < base screen number" << norva_log_eol;
        return -1;
    }
    widget_series_ref series;
    if (get_widget_series_parent(image, series) != 0) {
        norva_log_error() << name << ": could not get series widget parent" << norva_log_eol;
        return -1;
    }
    if (linked != 1) {
        out.push_back(series);
        return 0;
    }
    const int32_t series_val = series->get_val();
    widget_study_ref study;
    widget_screen_ref screen;
    widget_topnode_ref top;
    if (get_widget_study_parent(series, study) != 0) {
        norva_log_error() << name << ": could not get the parent widget study" << norva_log_eol;
        return -1;
    }
    if (get_widget_screen_parent(study, screen) != 0) {
        norva_log_error() << name << ": could not get widget screen parent" << norva_log_eol;
        return -1;
    }
    if (get_widget_topnode_parent(screen, top) != 0) {
        norva_log_error() << name << ": could not get widget topnode parent" << norva_log_eol;
        return -1;
    }
    // The look-ups use the format passed in and the study and series values of the cell's own
    // branch. The cell's own series is appended only if the range and the format lead back to it.
    for (int32_t s = base_screen; s < end; ++s) {
        widget_screen_ref on_screen;
        if (top->get_screen_widget_by_val(on_screen, s, screen_format) != 0) {
            norva_log_debug() << name << ": could not get screen widget by val" << norva_log_eol;
            return 0;
        }
        widget_study_ref same_study;
        // A screen without the format ends the walk with success, but one that has the format and
        // lacks the study or the series is an error. Series appended before that stay in out, so
        // -1 does not mean an unchanged list.
        if (on_screen->get_study_widget_by_val(same_study, study->get_val()) != 0) {
            norva_log_error() << name << ": could not get the widget study" << norva_log_eol;
            return -1;
        }
        widget_series_ref same_series;
        if (same_study->get_series_widget_by_val(same_series, series_val) != 0) {
            norva_log_error() << name << ": could not get widget series by val" << norva_log_eol;
            return -1;
        }
        out.push_back(same_series);
    }
    return 0;
}
