/*
 * Runs one study cell of a screen: a grid of series cells, each of which holds its own image
 * cells. setup_new_study is the main path: it finds the parent screen, builds the grid on first
 * use, then walks the grid row by row and hands consecutive series views to the cells. Series
 * cells are looked up by value, row * columns + column, so the grid shape in screen_layout and the
 * children have to agree. Commands for the whole study go down through each_series, which visits
 * the series cells, and each_cell, which gathers their image cells and runs one operation on them.
 * The study view's per-screen first and last positions carry the state between paging and the next
 * set-up.
 */
#include "display/widgets/widget_study.h"

#include <algorithm>
#include <vector>

#include "base/norva_log.h"
#include "display/widgets/widget_screen.h"

widget_study_class::widget_study_class(const screen_layout_ref& layout, int32_t left_value, int32_t top_value,
                                       int32_t width_value, int32_t height_value)
    : widget_base_class(WIDGET_STUDY),
      screen_layout(layout),
      left(left_value),
      top(top_value),
      width(width_value),
      height(height_value) {
    // Without a layout the value is left as the base class set it, and create_widget_tree later
    // fails because it reads the grid as 0 by 0.
    if (layout) set_val(layout->format_index);
}

void widget_study_class::get_rectangle(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const {
    x = left;
    y = top;
    w = width;
    h = height;
}

int widget_study_class::create_widget_tree(port::afx::CWnd* window) {
    static const char name[] = "widget_study_class::create_widget_tree";
    // A finished grid makes a repeat call succeed at once, which lets setup_new_study call this
    // every time it runs.
    if (children_added) {
        norva_log_debug() << name << ": children have already been added" << norva_log_eol;
        return 0;
    }
    if (get_child_count() > 0) {
        norva_log_error() << name << ": there are already series widgets added here" << norva_log_eol;
        return -1;
    }
    const int32_t rows = screen_layout ? screen_layout->series_rows : 0;
    const int32_t columns = screen_layout ? screen_layout->series_columns : 0;
    // This also guards the divisions below against a zero row or column count.
    if (rows < 1 || columns < 1) {
        norva_log_error() << name << ": series rows and/or columns per study less than 1" << norva_log_eol;
        return -1;
    }
    // Each cell gives up one pixel after the integer division and the cells are set edge to edge,
    // so the spare pixels gather at the right and bottom. With width 1000 and 3 columns, w is 332,
    // the cells start at left + 0, 332 and 664, and 4 pixels remain on the right.
    const int32_t w = width / columns - 1, h = height / rows - 1;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            widget_series_ref series(new widget_series_class(screen_layout, left + c * w, top + r * h, w, h));
            if (add_series_widget(series) != 0) {
                norva_log_error() << name << ": could not add series widget at" << r << "rows and " << c
                                  << "columns " << norva_log_eol;
                return -1;
            }
            if (series->create_widget_tree(window) != 0) {
                norva_log_error() << name << ": could not create widget tree" << norva_log_eol;
                return -1;
            }
        }
    // Set only once every series cell and its own tree exist; an early return above leaves it
    // unset.
    children_added = 1;
    return 0;
}

// Returns 0 or -1. The position and view are recorded before anything can fail, so they hold the
// new values even after -1. The image cells handled by each display_series are collected in cells
// for the caller, and after a failure part way through the list holds those of the series cells
// done so far.
int widget_study_class::setup_new_study(int32_t row, int32_t column, const study_view_ref& view, int32_t clear,
                                        widget_list& cells, int32_t image_position) {
    static const char name[] = "widget_study_class::setup_new_study";
    study_row = row;
    study_column = column;
    study_view = view;
    widget_screen_ref screen;
    if (get_widget_screen_parent(screen) != 0) {
        norva_log_error() << name << ": could not get widget screen parent" << norva_log_eol;
        return -1;
    }
    port::afx::CWnd* window = screen->get_screen_layout_window();
    if (!window) {
        norva_log_error() << name << ": could not get screen layout widget" << norva_log_eol;
        return -1;
    }
    if (create_widget_tree(window) != 0) {
        norva_log_error() << name << ": could not create widget tree" << norva_log_eol;
        return -1;
    }
    // The layout is read without a null check because create_widget_tree succeeds only after it
    // has found at least one row and one column in it.
    const int32_t rows = screen_layout->series_rows, columns = screen_layout->series_columns;

    // With no view or a clear request, every series cell gets an empty view and blank 1, and the
    // associated study is dropped. This path comes before the screen number check because it
    // doesn't touch the per-screen positions.
    if (!view || clear == 1) {
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c) {
                widget_series_ref series;
                if (get_series_widget_by_val(series, r * columns + c) != 0) {
                    norva_log_error() << name << ": could not get series widget by val " << series.get()
                                      << norva_log_eol;
                    return -1;
                }
                series->set_series_row_of_study(r);
                if (series->display_series(row, column, r, c, series_view_ref(), clear, 1, cells) != 0) {
                    norva_log_error() << name << ": could not display series" << norva_log_eol;
                    return -1;
                }
            }
        associated_study.release();
        return 0;
    }

    // A view whose model is not a study leaves associated_study null, and the call ends with 0
    // without displaying or blanking a cell.
    associated_study = dynamic_cast<study_tree_class*>(view->get_model().get());
    if (!associated_study) return 0;
    const int32_t s = screen->get_screen_number();
    // s indexes the per-screen arrays of the study view and the series views, so it has to be
    // checked before the first read below.
    if (s < 0 || s >= VIEW_SCREENS) {
        norva_log_error() << name << ": screen number outside the views' screens: " << s << norva_log_eol;
        return -1;
    }
    // p is the next series to place. It moves on only when a cell takes a series, so a cell inside
    // the layout area is blanked without losing one: in a 2 by 2 grid starting at 2 with the
    // second cell covered, the other three show 2, 3 and 4, and last_position ends at 4. Once p
    // runs past the series, the remaining cells are blank.
    int32_t p = view->first_position[s];
    view_vector& series_views = view->get_children();
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            series_view_ref series_view;
            if (!screen_layout->is_series_in_layout_area({row, column}, {r, c}) && p != VIEW_POSITION_NONE &&
                p >= 0 && static_cast<size_t>(p) < series_views.size())
                series_view = dynamic_cast<series_view_controller_class*>(series_views[static_cast<size_t>(p)].get());
            if (series_view) {
                // Only a position above 0 overrides where the series stands; 0 or less keeps its
                // current image.
                if (image_position > 0)
                    series_view->first_image_position[s] = series_view->current_image_position = image_position;
                view->last_position[s] = p++;
            }
            widget_series_ref series;
            if (get_series_widget_by_val(series, r * columns + c) != 0) {
                norva_log_error() << name << ": could not get series widget by val " << norva_log_eol;
                return -1;
            }
            series->set_series_row_of_study(r);
            if (series_view) {
                // The first image on this screen follows the series' current image if a view
                // exists there, else it falls back to 0. With 25 images, a current position of 12
                // gives 12 and one of 40 gives 0. It has to be set before display_series, which
                // starts its layout from it.
                const int32_t current = series_view->current_image_position;
                const view_vector& images = series_view->get_image_views();
                const bool has = current >= 0 && static_cast<size_t>(current) < images.size() &&
                                 images[static_cast<size_t>(current)];
                series_view->first_image_position[s] = has ? current : 0;
            }
            if (series->display_series(row, column, r, c, series_view, clear, series_view ? 0 : 1, cells) != 0) {
                norva_log_error() << name << ": could not display series" << norva_log_eol;
                return -1;
            }
        }
    return 0;
}

// Only records the position and view; no cell is built or redrawn, and the associated study stays
// as it was.
int widget_study_class::set_study_position(int32_t row, int32_t column, const study_view_ref& view) {
    study_row = row;
    study_column = column;
    study_view = view;
    return 0;
}

// row and column are filled in even when the result is -1, so the caller has to check the result.
// Both ends of the range, 0 and WIDGET_STUDY_POSITION_MAX, are accepted.
int widget_study_class::get_study_widget_position(int32_t& row, int32_t& column) const {
    row = study_row;
    column = study_column;
    if (row >= 0 && row <= WIDGET_STUDY_POSITION_MAX && column >= 0 && column <= WIDGET_STUDY_POSITION_MAX) return 0;
    norva_log_error() << "get_study_widget_position: found bad study row/column row " << row << " column " << column
                      << norva_log_eol;
    return -1;
}

// Outlines the study by drawing only the outward sides of its border series. The first failure
// ends the call, and edges already drawn stay drawn.
int widget_study_class::select_study(int16_t colour) {
    static const char name[] = "widget_study_class::select_study";
    if (!screen_layout) return -1;
    const int32_t rows = screen_layout->series_rows, columns = screen_layout->series_columns;
    struct edge {
        int32_t value;
        int (widget_series_class::*insert)(int16_t);
    };
    std::vector<edge> edges;
    // For 2 rows and 3 columns this gives left edges on values 0 and 3 and right edges on 2 and 5;
    // the next loop gives top edges on 0, 1, 2 and bottom edges on 3, 4, 5. Corner cells appear
    // twice, and in a single-column grid the same cell takes both left and right.
    for (int32_t j = 0; j < rows; ++j) {
        edges.push_back({j * columns, &widget_series_class::insert_left});
        edges.push_back({j * columns + columns - 1, &widget_series_class::insert_right});
    }
    for (int32_t i = 0; i < columns; ++i) {
        edges.push_back({i, &widget_series_class::insert_top});
        edges.push_back({(rows - 1) * columns + i, &widget_series_class::insert_bottom});
    }
    for (const edge& e : edges) {
        widget_series_ref series;
        if (get_series_widget_by_val(series, e.value) != 0) {
            norva_log_error() << name << ": could not get left series widget" << norva_log_eol;
            return -1;
        }
        if ((series.get()->*e.insert)(colour) != 0) {
            norva_log_error() << name << ": could not get left image widget " << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// Runs op on every image cell of the study, blank ones included. A failing cell doesn't stop the
// rest; it only turns the final result into -1. A null cell_failed keeps such failures out of the
// log. A study with no series cells yet gives -1, since the gathering fails.
int widget_study_class::each_cell(const char* name, const char* gather_failed, const char* cell_failed,
                                  int (widget_image_class::*op)()) {
    widget_list cells;
    if (gather_widget_images(cells, 1) != 0) {
        norva_log_error() << name << gather_failed << norva_log_eol;
        return -1;
    }
    int result = 0;
    for (const widget_base_ref& w : cells)
        if ((static_cast<widget_image_class*>(w.get())->*op)() != 0) {
            if (cell_failed) norva_log_error() << name << cell_failed << norva_log_eol;
            result = -1;
        }
    return result;
}

int widget_study_class::show_widget_study() {
    return each_cell("widget_study_class::show_widget_study", ": could not get all the widget study", nullptr,
                     &widget_image_class::show_image_widget);
}

int widget_study_class::hide_widget_study() {
    return each_cell("widget_study_class::hide_widget_study", ": could not get all the widget study", nullptr,
                     &widget_image_class::close_image_widget);
}

int widget_study_class::manage_study_form_widget() {
    static const char name[] = "widget_study_class::manage_study_form_widget";
    // The study's value is added to the message, so the text is built in a local string that
    // outlives the each_cell call using its characters.
    norva_string_class gather(": could not gather all widgets for this study format ");
    gather += get_val();
    return each_cell(name, gather.c_str(), ": could not close image widget", &widget_image_class::show_image_widget);
}

int widget_study_class::unmanage_study_form_widget() {
    static const char name[] = "widget_study_class::unmanage_study_form_widget";
    norva_string_class gather(": could not gather all widgets for this study format ");
    gather += get_val();
    return each_cell(name, gather.c_str(), ": could not close image widget", &widget_image_class::close_image_widget);
}

int widget_study_class::destroy_study_widgets() {
    static const char name[] = "widget_study_class::destroy_study_widgets";
    // A failed hide is logged but doesn't prevent the destruction, and the result reports the
    // destruction alone.
    if (hide_widget_study() != 0) norva_log_error() << name << ": could not hide widget study" << norva_log_eol;
    return each_cell(name, ": could not get all the widget study", nullptr, &widget_image_class::destroy_image_widget);
}

int widget_study_class::clear_selection_dots() {
    return each_cell("widget_study_class::clear_selection_dots", ": could not gather widget images",
                     ": could not clear additive selection dot", &widget_image_class::clear_additive_selection_dot);
}

// Visits the series cells in value order, 0 to the child count less one, so the children's values
// have to run without gaps. It stops at the first failure, and whatever visit has already appended
// to a caller's list stays there. Having no children counts as an error here.
template <class Visit>
int widget_study_class::each_series(const char* name, Visit visit) {
    const int32_t n = get_child_count();
    if (n == 0) {
        norva_log_error() << name << ": no children in this class for id " << get_val() << norva_log_eol;
        return -1;
    }
    for (int32_t v = 0; v < n; ++v) {
        widget_series_ref series;
        if (get_series_widget_by_val(series, v) != 0) {
            norva_log_error() << name << ": could not get series widget by val " << v << norva_log_eol;
            return -1;
        }
        if (visit(*series) != 0) {
            norva_log_error() << name << ": could not get widget image list for val " << v << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

int widget_study_class::gather_widget_images(widget_list& out, int32_t all) {
    return each_series("widget_series_class::gather_widget_images",
                       [&](widget_series_class& s) { return s.gather_widget_images(out, all); });
}

int widget_study_class::gather_widget_series(widget_list& out) {
    return each_series("widget_series_class::gather_widget_series", [&](widget_series_class& s) {
        out.push_back(widget_base_ref(&s));
        return 0;
    });
}

int widget_study_class::gather_selected_widget_series(widget_list& out) {
    return each_series("widget_series_class::gather_selected_widget_series", [&](widget_series_class& s) {
        // With nothing selected the list is left as it was and the result is still 0.
        if (s.get_selected() == 1) out.push_back(widget_base_ref(&s));
        return 0;
    });
}

int widget_study_class::gather_selected_widget_images(widget_list& out) {
    return each_series("widget_study_class::gather_selected_widget_images",
                       [&](widget_series_class& s) { return s.gather_selected_widget_images(out); });
}

// The first match in series order wins. A series cell that can't be fetched is passed over, and
// not finding the uid is a plain -1 with no log entry here.
int widget_study_class::find_widget_image_by_uid(int32_t uid, widget_image_ref& out) {
    for (int32_t v = 0; v < get_child_count(); ++v) {
        widget_series_ref series;
        if (get_series_widget_by_val(series, v) == 0 && series->get_widget_image_by_uid(uid, out) == 0) return 0;
    }
    return -1;
}

// Moves the state only; nothing is redrawn, and the result is 0 in every case. A later
// setup_new_study on the base screen starts from the first position stored here.
int widget_study_class::set_series_position(int32_t position) {
    if (!screen_layout || !study_view) return 0;
    const int32_t n = static_cast<int32_t>(study_view->get_children().size());
    // The outer max comes last, so an empty study gives 0 rather than -1. With 5 series, 9 becomes
    // 4 and -3 becomes 0.
    position = std::max(0, std::min(position, n - 1));
    const int32_t base = screen_layout->base_screen();
    study_view->current_position = position;
    // The current position is kept even when the base screen lies outside the per-screen arrays;
    // only the first and last are skipped.
    if (base < 0 || base >= VIEW_SCREENS) return 0;
    study_view->first_position[base] = position;
    // The last position assumes every slot is filled, capped at the last series: with 5 series and
    // 3 slots, position 1 gives 3 and position 4 gives 4. An empty study gets -1.
    study_view->last_position[base] = std::min(position + screen_layout->series_slots - 1, n - 1);
    return 0;
}

// Gives 1 for a study without children too, and children that are not series cells are ignored.
int widget_study_class::all_series_empty() {
    for (const widget_base_ref& child : get_children()) {
        widget_series_class* series = dynamic_cast<widget_series_class*>(child.get());
        if (series && !series->series_empty()) return 0;
    }
    return 1;
}

// out is overwritten even on failure, when it becomes null. That happens after a cleared set-up or
// one whose view had no study as its model.
int widget_study_class::get_associated_study(study_tree_ref& out) const {
    out = associated_study;
    if (out) return 0;
    norva_log_debug() << "widget_study_class::get_associated_study: associated study was NULL" << norva_log_eol;
    return -1;
}

int widget_study_class::get_caption_layout(norva_ref_ptr<caption_layout_class>& out) const {
    out = caption_layout;
    if (out) return 0;
    norva_log_debug() << "widget_study_class::get_caption_layout: caption layout was NULL" << norva_log_eol;
    return -1;
}

int widget_study_class::get_scout_widget_image(widget_image_ref& out) const {
    out = scout_cell;
    return out ? 0 : -1;
}

int widget_study_class::get_widget_screen_parent(widget_screen_ref& out) {
    // The leading :: picks the free function; without it the name would resolve to this
    // one-argument member.
    return ::get_widget_screen_parent(widget_study_ref(this), out);
}

int widget_study_class::get_study_form_widget_dimensions(int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
    // The defaults are written first, so a caller that gets -1 for want of a parent screen still
    // has a square of WIDGET_FORM_SIZE at the origin.
    x = 0;
    y = 0;
    w = h = WIDGET_FORM_SIZE;
    widget_screen_class* screen = dynamic_cast<widget_screen_class*>(get_parent());
    if (!screen) {
        norva_log_error() << "widget_study_class::get_study_form_widget_dimensions: parent NULL" << norva_log_eol;
        return -1;
    }
    return screen->get_screen_form_widget_dimensions(x, y, w, h);
}
