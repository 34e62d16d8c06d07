/*
 * Builds, searches and tears down the upper levels of the widget tree: a top node holding screen
 * widgets, each holding the study widgets of one layout. build_tree_for_screen finds or adds a
 * screen widget and build_tree_for_format fills it with studies valued 0, 1, 2 and on; the loops
 * that look studies up by value rely on that gapless numbering. Searches by identifier go from the
 * top node over screens and formats down to the studies. Teardown destroys a study's windows
 * before the study leaves the tree. The highest extended format is shared by the whole process,
 * while each top node keeps its own highest screen.
 */
#include "display/widgets/widget_screen.h"

#include <cmath>
#include <vector>

#include "base/norva_log.h"
#include "shell/seam/display_station.h"

namespace {

// The highest extended format number of the process.
int32_t highest_extended_format = WIDGET_EXTENDED_FORMAT_FIRST;

// A screen number outside the station's table reserves nothing; the range test keeps it from
// indexing past the array.
int32_t study_row_reserve_of(int32_t screen) {
    return screen >= 0 && screen < STATION_MAX_SCREENS ? get_display_station().study_row_reserve[screen] : 0;
}

}  // namespace

// ------------------------------------------------------------ screen widget

widget_screen_class::widget_screen_class(int32_t screen, int32_t format, port::afx::CWnd* window)
    : widget_base_class(WIDGET_SCREEN), screen_number(screen), screen_format(format), layout_window(window) {}

// The value is set only once the child is in the tree, so a refused child keeps the value it had.
int widget_screen_class::add_study_widget(const widget_study_ref& child, int32_t v) {
    if (add_widget(child) != 0) return -1;
    child->set_val(v);
    return 0;
}

// Validates the layout before touching anything, so a null layout or an empty grid leaves the
// present studies in place. A failure further on leaves the studies added so far in the tree; the
// next build finds a child count above 0 and clears them first.
int widget_screen_class::build_tree_for_format(const screen_layout_ref& layout, int32_t x, int32_t y, int32_t w,
                                               int32_t h, port::afx::CWnd* window) {
    static const char name[] = "widget_screen_class::build_tree_for_format";
    if (!layout) {
        norva_log_error() << name << ": screen layout was NULL" << norva_log_eol;
        return -1;
    }
    const int32_t rows = layout->study_rows, columns = layout->study_columns;
    if (rows < 1 || columns < 1) {
        norva_log_error() << name << ": study rows and/or columns less than 1" << norva_log_eol;
        return -1;
    }
    // A second set of studies with the same values would never be found.
    if (get_child_count() > 0 && destroy_tree() != 0) return -1;
    // Stored only after the old studies are gone, so a failed teardown keeps the layout that the
    // remaining studies belong to.
    screen_layout = layout;
    const int32_t cell_w = w / columns - 1;
    const int32_t reserve = layout->extended ? 0 : study_row_reserve_of(layout->screen);
    // The reserve comes out of each row's height and is added back in the row step below. With h
    // 1000, two rows and a reserve of 20 a cell is 500 - 1 - 20 = 479 high, the rows start at y
    // and y + 499, and 20 pixels stay free under each.
    const int32_t cell_h = h / rows - 1 - reserve;
    // Counts row by row across the grid, so in a layout of two columns the study at row 1, column
    // 0 has value 2.
    int32_t number = 0;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            widget_study_ref study(
                new widget_study_class(layout, x + c * cell_w, y + r * (cell_h + reserve), cell_w, cell_h));
            // The study joins the tree before its windows are made, so destroy_tree can still
            // reach it when create_widget_tree fails halfway.
            if (add_study_widget(study, number++) != 0) {
                norva_log_error() << name << ": could not add study widget" << norva_log_eol;
                return -1;
            }
            norva_log_debug() << name << ": creating widget tree" << norva_log_eol;
            if (study->create_widget_tree(window) != 0) {
                norva_log_error() << name << ": could not build tree for format " << layout->format_index
                                  << norva_log_eol;
                return -1;
            }
            norva_log_debug() << name << ": done - creating widget tree" << norva_log_eol;
        }
    return 0;
}

int widget_screen_class::destroy_tree() {
    static const char name[] = "widget_screen_class::destroy_tree";
    // Works on a copy of the child list because remove_study_widget takes entries out of the real
    // one during the loop.
    const std::vector<widget_base_ref> studies(get_children().begin(), get_children().end());
    for (const widget_base_ref& child : studies) {
        widget_study_ref study(dynamic_cast<widget_study_class*>(child.get()));
        // Windows go first: once a study is removed from the tree, this class has no way left to
        // reach its cells. A failure stops the loop, with the studies before it already gone and
        // the rest untouched.
        if (!study || study->destroy_study_widgets() != 0) {
            norva_log_error() << name << ": could not destroy study widgets for format " << child->get_val()
                              << norva_log_eol;
            return -1;
        }
        if (remove_study_widget(study) != 0) {
            norva_log_error() << name << ": could not remove study widget" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

namespace {

// Each study widget by value into visit; the texts of a missing study and
// a failed visit.
template <class Visit>
int each_study(widget_screen_class& screen, const char* name, const char* failed, Visit visit) {
    // Visits values 0 to the child count less one, so a gap in the numbering counts as an error.
    // The first failure ends the walk, and whatever earlier visits appended to a caller's list
    // stays there.
    for (int32_t v = 0; v < screen.get_child_count(); ++v) {
        widget_study_ref study;
        if (screen.get_study_widget_by_val(study, v) != 0) {
            norva_log_error() << name << ": could not get study widget for format " << v << norva_log_eol;
            return -1;
        }
        if (visit(*study) != 0) {
            norva_log_error() << name << failed << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

}  // namespace

// The study decides which cells qualify; all is handed down unchanged to the series widgets' own
// test.
int widget_screen_class::gather_widget_images(widget_list& out, int32_t all) {
    return each_study(*this, "widget_screen_class::gather_widget_images", ": could not gather widget image list",
                      [&](widget_study_class& s) { return s.gather_widget_images(out, all); });
}

// Despite its name this overload collects series widgets, so a caller must not treat the entries
// as image cells.
int widget_screen_class::gather_widget_images(widget_list& out) {
    return each_study(*this, "widget_screen_class::gather_widget_images", ": could not gather widget series list",
                      [&](widget_study_class& s) { return s.gather_widget_series(out); });
}

int widget_screen_class::gather_selected_widget_images(widget_list& out) {
    return each_study(*this, "widget_screen_class::gather_selected_widget_images",
                      ": could not gather widget image list",
                      [&](widget_study_class& s) { return s.gather_selected_widget_images(out); });
}

// A study that is missing or lacks the cell is passed over rather than reported. The study number
// is written only on a hit, and a null pointer means the caller doesn't want it. A miss is logged
// at debug level only, since the top node asks many screen widgets in turn and most searches miss
// in some of them.
int widget_screen_class::get_widget_image_by_uid(int32_t uid, int32_t* study, widget_image_ref& out) {
    for (int32_t v = 0; v < get_child_count(); ++v) {
        widget_study_ref s;
        if (get_study_widget_by_val(s, v) != 0 || s->find_widget_image_by_uid(uid, out) != 0) continue;
        if (study) *study = v;
        return 0;
    }
    norva_log_debug() << "widget_screen_class::get_widget_image_by_uid: could not get find widget image, UID: " << uid
                      << norva_log_eol;
    return -1;
}

// Looks only at each study's scout cell, which the ordinary search is not asked for here. The
// scout is held in a local until its identifier matches, so out is unchanged on a miss. Pass a
// real identifier: a scout without a window reports -1.
int widget_screen_class::get_scout_widget_image_by_uid(int32_t uid, int32_t* study, widget_image_ref& out) {
    for (int32_t v = 0; v < get_child_count(); ++v) {
        widget_study_ref s;
        widget_image_ref scout;
        if (get_study_widget_by_val(s, v) != 0 || s->get_scout_widget_image(scout) != 0 || scout->get_uid() != uid)
            continue;
        if (study) *study = v;
        out = scout;
        return 0;
    }
    norva_log_debug() << "widget_screen_class::get_scout_widget_image_by_uid: could not get find widget image, UID: "
                      << uid << norva_log_eol;
    return -1;
}

// Deselects the old study before selecting the new one, so two studies are not marked at once.
// selected_study moves only after both steps succeed. If the new value has no study, the old one
// is already unmarked while selected_study still names it, and the next call deselects it again.
int widget_screen_class::select_study(int32_t value) {
    static const char name[] = "widget_screen_class::select_study";
    widget_study_ref study;
    // Selecting the study already selected skips the deselection and just applies the mark again.
    if (value != selected_study) {
        if (get_study_widget_by_val(study, selected_study) != 0) {
            norva_log_error() << name << ": could not get study widget by val " << selected_study << norva_log_eol;
            return -1;
        }
        if (study->select_study(0) != 0) {
            norva_log_error() << name << ": could not deselect study " << selected_study << norva_log_eol;
            return -1;
        }
    }
    if (get_study_widget_by_val(study, value) != 0) {
        norva_log_error() << name << ": could not get study widget by val " << value << norva_log_eol;
        return -1;
    }
    if (study->select_study(1) != 0) {
        norva_log_error() << name << ": could not select study " << value << norva_log_eol;
        return -1;
    }
    selected_study = value;
    return 0;
}

// Clears the marks but leaves selected_study as it is, so a later select_study of another value
// deselects that study once more.
int widget_screen_class::unselect_all_studies() {
    static const char name[] = "widget_screen_class::unselect_all_studies";
    for (int32_t v = 0; v < get_child_count(); ++v) {
        widget_study_ref study;
        if (get_study_widget_by_val(study, v) != 0) {
            norva_log_error() << name << ": could not get study widget by val " << v << norva_log_eol;
            return -1;
        }
        if (study->select_study(0) != 0) {
            norva_log_error() << name << ": could not deselect study " << v << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

int widget_screen_class::get_widget_topnode_parent(widget_topnode_ref& out) {
    // The cast gives null both for a missing parent and for a parent of another type, so one test
    // covers the two cases.
    widget_topnode_class* top = dynamic_cast<widget_topnode_class*>(get_parent());
    if (!top) {
        norva_log_error() << "widget_study_class::get_widget_topnode_parent: parent was NULL" << norva_log_eol;
        return -1;
    }
    out = top;
    return 0;
}

// The four outputs are filled before the checks, so they hold 0, 0, 1024, 1024 even when the
// result is -1. The parent and the layout window are tested for presence only; their sizes play no
// part.
int widget_screen_class::get_screen_form_widget_dimensions(int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
    static const char name[] = "widget_screen_class::get_screen_form_widget_dimensions";
    x = 0;
    y = 0;
    w = h = WIDGET_FORM_SIZE;
    if (!get_parent()) {
        norva_log_error() << name << ": parent NULL" << norva_log_eol;
        return -1;
    }
    if (!layout_window) {
        norva_log_error() << name << ": could not get screen layout widget" << norva_log_eol;
        return -1;
    }
    // The form is the whole square: from 0.0 to 1.0 of it.
    y = static_cast<int32_t>(std::lround(WIDGET_FORM_SIZE * 0.0));
    h = static_cast<int32_t>(std::lround(WIDGET_FORM_SIZE * 1.0)) - y;
    return 0;
}

// Gives -1 and a null out until the first build has stored a layout.
int widget_screen_class::get_screen_layout(screen_layout_ref& out) const {
    out = screen_layout;
    return out ? 0 : -1;
}

// ------------------------------------------------------------ top node

widget_topnode_class::widget_topnode_class(int32_t screens)
    : widget_base_class(WIDGET_TOPNODE),
      screen_count(screens),
      highest_screen(get_display_station().screen_count() - 1) {}

// The value packs screen and format into one number, the same formula get_screen_widget_by_val
// uses, so the format must stay below the stride for values to be unique. A widget not yet built
// has no layout and leaves both maxima alone; that is the case when build_tree_for_screen calls
// this, since it adds first and builds afterwards.
int widget_topnode_class::add_screen_widget(const widget_screen_ref& child) {
    if (add_widget(child) != 0) return -1;
    child->set_val(child->get_screen_number() * SCREEN_WIDGET_VALUE_STRIDE + child->get_screen_format());
    screen_layout_ref layout;
    if (child->get_screen_layout(layout) == 0 && layout->extended == 1) {
        highest_screen = std::max(highest_screen, child->get_screen_number());
        highest_extended_format = std::max(highest_extended_format, child->get_screen_format());
    }
    return 0;
}

// Raises the search limits without asking for a layout, so it also works for a widget that has not
// been built. The maxima only grow; a lower candidate changes nothing.
int widget_topnode_class::add_screen_widget(int32_t highest_screen_candidate, int32_t highest_format_candidate,
                                            const widget_screen_ref& child) {
    if (add_widget(child) != 0) return -1;
    child->set_val(child->get_screen_number() * SCREEN_WIDGET_VALUE_STRIDE + child->get_screen_format());
    highest_screen = std::max(highest_screen, highest_screen_candidate);
    highest_extended_format = std::max(highest_extended_format, highest_format_candidate);
    return 0;
}

// Increments before returning, so each call gives a number above every one given or registered
// before. Nothing in this file lowers the counter, so numbers of closed formats are not handed out
// again.
int32_t widget_topnode_class::allocate_extended_format_number() { return ++highest_extended_format; }

int32_t widget_topnode_class::get_highest_extended_format() const { return highest_extended_format; }

// Serves both the first layout of a screen format and a later one: an existing screen widget is
// kept and its studies are replaced. If the build fails, a newly added screen widget stays in the
// tree and the next call finds and rebuilds it.
int widget_topnode_class::build_tree_for_screen(const screen_layout_ref& layout, int32_t x, int32_t y, int32_t w,
                                                int32_t h, port::afx::CWnd* window) {
    static const char name[] = "widget_topnode_class::build_tree_for_screen";
    if (!layout) {
        norva_log_error() << name << ": screen layout was NULL" << norva_log_eol;
        return -1;
    }
    widget_screen_ref screen;
    if (get_screen_widget_by_val(screen, layout->screen, layout->format_index) == 0) {
        norva_log_debug() << name << ": widget screen already found" << norva_log_eol;
    } else {
        norva_log_debug() << name << ": adding new widget screen" << norva_log_eol;
        // The window is required only here, where the new screen widget stores it; an existing
        // widget keeps the window it was made with.
        if (!window) {
            norva_log_error() << name << ": screenLayout widget was NULL" << norva_log_eol;
            return -1;
        }
        screen = new widget_screen_class(layout->screen, layout->format_index, window);
        if (add_screen_widget(screen) != 0) {
            norva_log_error() << name << ": could not add screen widget for " << layout->screen << norva_log_eol;
            return -1;
        }
    }
    if (screen->build_tree_for_format(layout, x, y, w, h, window) != 0) {
        norva_log_error() << name << ": could not build tree for format " << layout->format_index << norva_log_eol;
        return -1;
    }
    // Recorded only after a complete build, so a failed one leaves the previous area for built_in
    // to compare with.
    screen->set_built_area(x, y, w, h);
    norva_log_debug() << name << ": built tree for format " << layout->format_index << norva_log_eol;
    return 0;
}

// A missing screen widget is logged as an error, but a missing study only at debug level, since a
// caller may ask for a study number the layout does not have.
int widget_topnode_class::get_widget_study(int32_t screen, int32_t format, int32_t study, widget_study_ref& out) {
    static const char name[] = "widget_topnode_class::get_widget_study";
    widget_screen_ref on;
    if (get_screen_widget_by_val(on, screen, format) != 0) {
        norva_log_error() << name << ": could not get screen widget by screen= " << screen
                          << ", Format number= " << format << norva_log_eol;
        return -1;
    }
    if (on->get_study_widget_by_val(out, study) != 0) {
        norva_log_debug() << name << ": could not get study widget by number " << study << norva_log_eol;
        return -1;
    }
    return 0;
}

int widget_topnode_class::get_series_widget(int32_t screen, int32_t format, int32_t series, widget_series_ref& out) {
    static const char name[] = "widget_topnode_class::get_series_widget";
    widget_screen_ref on;
    if (get_screen_widget_by_val(on, screen, format) != 0) {
        norva_log_error() << name << ": could not get screen widget by screen= " << screen
                          << ", Format number= " << format << norva_log_eol;
        return -1;
    }
    // Studies are tried in value order and the first that has the series value wins.
    for (int32_t v = 0; v < on->get_child_count(); ++v) {
        widget_study_ref study;
        if (on->get_study_widget_by_val(study, v) != 0) {
            norva_log_error() << name << ": could not get widget study, number: " << v << norva_log_eol;
            return -1;
        }
        if (study->get_series_widget_by_val(out, series) == 0) return 0;
    }
    norva_log_error() << name << ": could not get find widget series, number: " << series << norva_log_eol;
    return -1;
}

int widget_topnode_class::destroy_tree() {
    // The live child list can be walked directly because only the screens' own children are
    // removed; the screens stay.
    for (const widget_base_ref& child : get_children()) {
        widget_screen_class* screen = dynamic_cast<widget_screen_class*>(child.get());
        if (screen && screen->destroy_tree() == 0) continue;
        norva_log_error() << "widget_topnode_class::destroy_tree: could not destroy tree for scr " << child->get_val()
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

int widget_topnode_class::destroy_standard_trees() {
    // A copy again, since the screens themselves are removed from the list here.
    const std::vector<widget_base_ref> screens(get_children().begin(), get_children().end());
    for (const widget_base_ref& child : screens) {
        widget_screen_ref screen(dynamic_cast<widget_screen_class*>(child.get()));
        // Extended formats keep their trees. A child that is not a screen widget gets past this
        // test as null and fails at the next one.
        if (screen && screen->get_screen_format() >= WIDGET_EXTENDED_FORMAT_FIRST) continue;
        if (!screen || screen->destroy_tree() != 0) {
            norva_log_error() << "widget_topnode_class::destroy_tree: could not destroy tree for scr "
                              << child->get_val() << norva_log_eol;
            return -1;
        }
        remove_screen_widget(screen);
    }
    return 0;
}

int widget_topnode_class::find_cell(int32_t uid, int32_t first, int32_t last, int32_t* screen, int32_t* study,
                                    widget_image_ref& out) {
    // Tries every pair of screen and format and passes over those with no screen widget. When
    // first is above last nothing is searched and the result is -1.
    for (int32_t s = 0; s <= highest_screen; ++s)
        for (int32_t f = first; f <= last; ++f) {
            widget_screen_ref on;
            if (get_screen_widget_by_val(on, s, f) != 0 || on->get_widget_image_by_uid(uid, study, out) != 0)
                continue;
            if (screen) *screen = s;
            return 0;
        }
    return -1;
}

int widget_topnode_class::get_widget_image_by_uid(int32_t uid, int32_t* screen, int32_t* study,
                                                  widget_image_ref& out) {
    static const char name[] = "widget_topnode_class::get_widget_image_by_uid";
    // Both ranges have to be searched before the cell counts as unknown. With 50 station formats
    // and two screens, the first pass makes up to 100 screen lookups, so this costs more for an
    // unknown identifier than for a cell on the first screen.
    if (find_cell(uid, 0, WIDGET_EXTENDED_FORMAT_FIRST - 1, screen, study, out) == 0) return 0;
    if (find_cell(uid, WIDGET_EXTENDED_FORMAT_FIRST, highest_extended_format, screen, study, out) == 0) return 0;
    norva_log_debug() << name << ": could not get find widget image, UID (probably a mag glass image): " << uid
                      << norva_log_eol;
    norva_log_debug() << name
                      << ": could not get find widget image, UID (probably a mag glass image, but we did search "
                         "extended formats): "
                      << uid << norva_log_eol;
    return -1;
}
