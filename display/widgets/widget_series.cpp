/*
 * Lays out one series as a grid of image cells and fills them with consecutive images of a series
 * view. create_widget_tree makes the cells once; display_series then stores the placement and the
 * view, fills or clears the cells and records the positions shown. Those positions are kept in the
 * view, one entry per screen, so widgets on neighbouring screens can continue one another's run of
 * images. Paging changes the first position and displays again through the stored placement, after
 * which the paging flags are worked out afresh. The gathering, edge and lookup methods read the
 * state the last display left.
 */
#include "display/widgets/widget_series.h"

#include <cmath>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/widgets/widget_study.h"
#include "shell/seam/display_station.h"
#include "study/displayable_image.h"

namespace {

// The image view at a position; null when there is none.
view_controller_class* image_view_at(series_view_controller_class& view, int32_t position) {
    // The sign is tested before the cast, since a negative position would turn into a huge
    // unsigned index. The pointer returned is borrowed from the view's list and must not be kept
    // beyond it.
    view_vector& views = view.get_image_views();
    if (position < 0 || static_cast<size_t>(position) >= views.size()) return nullptr;
    return views[static_cast<size_t>(position)].get();
}

int32_t image_view_count(series_view_controller_class& view) {
    return static_cast<int32_t>(view.get_image_views().size());
}

}  // namespace

widget_series_class::widget_series_class(const screen_layout_ref& layout, int32_t left_value, int32_t top_value,
                                         int32_t width_value, int32_t height_value)
    : widget_base_class(WIDGET_SERIES),
      screen_layout(layout),
      cells_per_page(layout ? layout->image_slots : 0),
      left(left_value),
      top(top_value),
      width(width_value),
      height(height_value) {}

// Works once per widget: cells already present make it fail instead of being replaced. A failure
// partway leaves the cells added so far, so a second call is then refused too.
int widget_series_class::create_widget_tree(port::afx::CWnd* window) {
    static const char name[] = "widget_series_class::create_widget_tree";
    if (get_child_count() > 0) {
        norva_log_error() << name << ": there are already image widgets added here" << norva_log_eol;
        return -1;
    }
    const int32_t rows = get_image_rows(), columns = get_image_columns();
    if (rows < 1 || columns < 1) {
        norva_log_error() << name << ": image rows and/or columns per series less than 1" << norva_log_eol;
        return -1;
    }
    // Integer division leaves a remainder unused at the right and bottom: a width of 100 over
    // three columns gives cells of 33 and one spare pixel.
    const int32_t w = width / columns, h = height / rows;
    // The cells are added row by row because the rest of the class reads value v as row v /
    // columns and column v % columns.
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            widget_image_ref cell(new widget_image_class(screen_layout, left + c * w, top + r * h, w, h));
            if (add_image_widget(cell) != 0) {
                norva_log_error() << name << ": could not add image widget at " << r << "rows and " << c
                                  << "columns " << norva_log_eol;
                return -1;
            }
            if (cell->create_image_widget(window, 1) != 0) {
                norva_log_error() << name << ": could not create image widget" << norva_log_eol;
                return -1;
            }
        }
    return 0;
}

// Gives the index into the view's per-screen arrays, or -1 when there is no layout or the screen
// lies outside them. A result of 0 or more also proves that screen_layout is set, which the
// callers rely on when they go on to use it.
int32_t widget_series_class::view_screen(const char* name) const {
    const int32_t s = screen_layout ? screen_layout->screen : -1;
    if (s >= 0 && s < VIEW_SCREENS) return s;
    norva_log_error() << name << ": screen number outside the views' screens: " << s << norva_log_eol;
    return -1;
}

// Mode 1 pairs an even screen with the odd one after it: screens 2 and 3 both give 3. Mode 2 takes
// in all of the station's screens, and any other mode leaves the screen on its own. The layout
// must be set.
int32_t widget_series_class::group_last_screen() const {
    const int32_t s = screen_layout->screen;
    switch (screen_layout->study_mode) {
        case 1: return s - s % 2 + 1;
        case 2: return get_display_station().screen_count() - 1;
        default: return s;
    }
}

// Empties a cell's canvas and puts a message in it when one is to be had. Null sources are
// skipped, and the first that answers 1 wins: the image's view before the series view, and
// text_source last.
void widget_series_class::clear_displayed_image(const widget_image_ref& cell, const view_controller_class* text_source,
                                                const view_controller_class* view,
                                                const view_controller_class* image_view) {
    static const char name[] = "widget_series_class::clear_displayed_image";
    NTnorvaImageCanvas* canvas = cell ? cell->canvas_of() : nullptr;
    if (!canvas) {
        norva_log_error() << name << ": image_display_widget NULL " << norva_log_eol;
        return;
    }
    norva_string_class text;
    for (const view_controller_class* source : {image_view, view, text_source})
        if (source && source->get_message_text(text) == 1) break;
    // Set even when no source gave a text, because a message from an earlier display would
    // otherwise stay on the canvas.
    set_cell_message(canvas, text);
    canvas->canvas_clear_markers();
    set_widget_clear(canvas, 1);
    set_widget_selection_dot(canvas, 0, 1);
}

// Each cell found is appended to cells, whether filled or cleared, so the caller learns which
// canvases changed. The placement and view are stored first, which lets redisplay_series repeat
// the call without them. When images run on from one screen to the next, the screens must be
// displayed in ascending order, as each reads the last position of those before it.
int widget_series_class::display_series(int32_t study_row_value, int32_t study_column_value,
                                        int32_t series_row_value, int32_t series_column_value,
                                        const series_view_ref& view, int32_t clear, int32_t blank,
                                        widget_list& cells) {
    static const char name[] = "widget_series_class::display_series";
    // Zero rows or columns pass this test: count is then 0, the loops do not run and nothing is
    // divided by columns.
    if (get_image_rows() < 0 || get_image_columns() < 0) {
        norva_log_error() << name << ": image rows and/or columns per series less than 0" << norva_log_eol;
        return -1;
    }
    const int32_t s = view_screen(name);
    if (s < 0) return -1;
    study_row = study_row_value;
    study_column = study_column_value;
    series_row = series_row_value;
    series_column = series_column_value;
    series_view = view;
    const int32_t columns = get_image_columns(), count = get_image_rows() * columns;

    // Clearing keeps series_view but drops the associated series and the positions. A later
    // redisplay can therefore show the series again, though from its first image and not from
    // where it was paged to.
    if (clear == 1 || blank == 1 || !view) {
        for (int32_t v = 0; v < count; ++v) {
            widget_image_ref cell;
            if (get_image_widget_by_val(cell, v) != 0) {
                norva_log_debug() << "Can't get widget by widget_val" << v << norva_log_eol;
                continue;
            }
            // Each cleared cell gets the series view's message, if it has one.
            clear_displayed_image(cell, nullptr, view.get(), nullptr);
            cells.push_back(cell);
            cell->set_image_shown(0);
            cell->set_associated_image(image_tree_ref());
        }
        associated_series.release();
        if (view) {
            view->first_image_position[s] = view->last_image_position[s] = VIEW_POSITION_NONE;
            view->positions_shown[s] = view->cells_used[s] = 0;
        }
        return 0;
    }

    associated_series = dynamic_cast<series_tree_class*>(view->get_model().get());
    // A view whose model is not a series ends the call here with 0, the cells unchanged and
    // nothing appended.
    if (!associated_series) return 0;
    // A negative first position means nothing was shown on this screen, so the display starts at
    // the first image.
    if (view->first_image_position[s] < 0) {
        view->first_image_position[s] = 0;
        view->last_image_position[s] = VIEW_POSITION_NONE;
        view->positions_shown[s] = 0;
    }
    const int32_t base = screen_layout->base_screen();
    if (screen_layout->study_mode != 0 && screen_layout->overflow == 1)
        for (int32_t t = s - 1; t >= base && t >= 0; --t)
            if (view->last_image_position[t] >= 0) {
                view->first_image_position[s] = view->last_image_position[t] + 1;
                view->last_image_position[s] = VIEW_POSITION_NONE;
                view->positions_shown[s] = 0;
                break;
            }

    int32_t p = view->first_image_position[s];
    view->cells_used[s] = 0;
    for (int32_t v = 0; v < count; ++v) {
        widget_image_ref cell;
        if (get_image_widget_by_val(cell, v) != 0) {
            norva_log_debug() << "Can't get widget by widget_val" << v << norva_log_eol;
            continue;
        }
        view_controller_class* image_view = nullptr;
        const layout_position image{v / columns, v % columns};
        // A cell for which the layout answers true gets no image: it is not counted in cells_used
        // and p does not move, so the next image goes to the next cell.
        if (!screen_layout->is_image_cell_in_layout_area({study_row, study_column}, {series_row, series_column},
                                                         image)) {
            // Counts cells that could hold an image, even past the end of the series. Three images
            // in a grid of four give cells_used 4 but positions_shown 3.
            ++view->cells_used[s];
            image_view = image_view_at(*view, p);
            if (image_view) ++p;
        }
        image_tree_class* image_node =
            image_view ? dynamic_cast<image_tree_class*>(image_view->get_model().get()) : nullptr;
        // Reached by cells without a view and also by a view whose model is not an image. The
        // latter has already advanced p, so it keeps its place in the grid and may show its own
        // message there.
        if (!image_node) {
            clear_displayed_image(cell, nullptr, nullptr, image_view);
            cells.push_back(cell);
            cell->set_image_shown(0);
            cell->set_associated_image(image_tree_ref());
            continue;
        }
        const int32_t format = screen_layout->format_index;
        norva_ref_ptr<displayable_image_class> displayable;
        // An image holds a displayable per screen format. The first display in a format adds it,
        // and later ones find it again.
        if (image_node->get_displayable_by_screen_format(displayable, format) != 0) {
            norva_log_debug() << name << ": new displayable image added for screen mode " << format << norva_log_eol;
            image_node->add_displayable(new displayable_image_class(format));
        }
        cell->set_associated_image(image_node);
        NTnorvaImageCanvas* canvas = cell->canvas_of();
        if (!canvas)
            norva_log_error() << name << ": image_display_widget NULL " << norva_log_eol;
        else
            set_widget_selection_dot(canvas, image_node->get_selected(), 1);
        cells.push_back(cell);
        cell->set_image_shown(1);
        set_widget_clear(canvas, 0);
    }
    const int32_t first = view->first_image_position[s];
    // No view was placed, so the positions are reset to none. This happens on a following screen
    // when the earlier ones already reach the end of the series. Otherwise p is one past the last:
    // starting at 4 with four views placed, p is 8, the last position 7 and the number shown 4.
    if (p == first) {
        view->first_image_position[s] = view->last_image_position[s] = VIEW_POSITION_NONE;
        view->positions_shown[s] = 0;
    } else {
        view->last_image_position[s] = p - 1;
        view->positions_shown[s] = p - first;
    }
    // Has to come after the positions are stored, since the flags are computed from them.
    update_paging_flags();
    return 0;
}

// Works from the positions of the last display. Without a view or a usable screen the flags keep
// their former values and the result is still 0.
int widget_series_class::update_paging_flags() {
    if (!series_view) return 0;
    const int32_t s = view_screen("widget_series_class::update_paging_flags");
    if (s < 0) return 0;
    series_view_controller_class& view = *series_view;
    const int32_t n = image_view_count(view), f = view.first_image_position[s], l = view.last_image_position[s];
    can_page_back = f != 0 ? 1 : 0;
    can_page_forward = l >= n - 1 ? 0 : 1;
    const int32_t base = screen_layout->base_screen();
    const int32_t overflow = screen_layout->overflow;
    if (s == base) {
        // The base screen speaks for its whole group, so the cells on the screens after it are
        // added to its last position. With four cells per page, two screens and eight images, base
        // position 3 plus 4 reaches 7, the last image, and paging forward is off; with ten images
        // it stays on.
        const int32_t span =
            overflow == 1 && screen_layout->study_mode != 0 ? (group_last_screen() - base) * cells_per_page : 0;
        if (l + span >= n - 1) can_page_forward = 0;
    } else if (overflow == 1 && base >= 0 && base < VIEW_SCREENS && view.first_image_position[base] == 0) {
        can_page_back = 0;
    }
    if (n == 1) can_page_back = can_page_forward = 0;
    return 0;
}

// Repeats the last display_series with the same placement and view. The view passed is the member
// itself, so display_series assigns it to itself.
int widget_series_class::redisplay_series(int32_t clear, int32_t blank, widget_list& cells) {
    return display_series(study_row, study_column, series_row, series_column, series_view, clear, blank, cells);
}

// Moves the series to a new first image and displays it again. A call that changes nothing returns
// 0 and leaves cells as it was.
int widget_series_class::set_first_image_position(int32_t position, widget_list& cells, int32_t clamp) {
    if (!series_view) return 0;
    const int32_t s = view_screen("widget_series_class::set_first_image_position");
    if (s < 0) return 0;
    series_view_controller_class& view = *series_view;
    const int32_t f = view.first_image_position[s];
    // The base screen, or any screen without overflow, chooses its own position: it must have an
    // image view there, and current_image_position follows it.
    if (s == screen_layout->base_screen() || screen_layout->overflow != 1) {
        if (clamp == 1) position = clamp_image_position(position);
        if (position == f || !image_view_at(view, position)) return 0;
        view.first_image_position[s] = view.current_image_position = position;
    } else {
        // A following screen may be given a position past the end, because it has to be displayed
        // once more to become empty. Only when it shows nothing already is that skipped.
        if (position == f || (f < 0 && position >= image_view_count(view))) return 0;
        view.first_image_position[s] = position;
    }
    // Signed step of this paging: from 4 to 8 gives 4, from 8 to 4 gives -4. It is 0 when nothing
    // was shown before, as there is no position to measure from.
    paged_by = f >= 0 ? position - f : 0;
    redisplay_series(0, 0, cells);
    update_paging_flags();
    return 0;
}

// Foretells which images would newly appear, and in which cells, if the first position moved by
// the given step; nothing is displayed or changed. With positions 0 to 3 shown in four cells and a
// step of 2, positions 2 and 3 are already on screen, so only 4 and 5 are appended, paired with
// cells 2 and 3.
void widget_series_class::gather_images_ahead(int32_t by, int32_t max,
                                              std::vector<std::pair<widget_image_ref, image_tree_ref>>& out) {
    if (!series_view || !screen_layout || by == 0 || max <= 0) return;
    const int32_t s = view_screen("widget_series_class::gather_images_ahead");
    if (s < 0) return;
    series_view_controller_class& view = *series_view;
    const int32_t f = view.first_image_position[s], l = view.last_image_position[s];
    if (f < 0 || l < f) return;
    const int32_t columns = get_image_columns(), count = get_image_rows() * columns;
    int32_t p = f + by;
    // The limit applies to what this call adds, so entries the caller already had in out do not
    // count towards max.
    const size_t before = out.size();
    for (int32_t v = 0; v < count && p < image_view_count(view) && out.size() - before < static_cast<size_t>(max);
         ++v) {
        const layout_position place{v / columns, v % columns};
        // The same test as in display_series, needed to keep cells and positions paired as a real
        // display would pair them.
        if (screen_layout->is_image_cell_in_layout_area({study_row, study_column}, {series_row, series_column},
                                                        place))
            continue;
        // Advances before the checks, so a position that is skipped still uses up its cell.
        // Positions below 0 arise when stepping back near the start.
        const int32_t position = p++;
        if (position < 0 || (position >= f && position <= l)) continue;
        view_controller_class* image_view = image_view_at(view, position);
        image_tree_class* image = image_view ? dynamic_cast<image_tree_class*>(image_view->get_model().get()) : nullptr;
        widget_image_ref cell;
        if (!image || get_image_widget_by_val(cell, v) != 0 || !cell) continue;
        out.emplace_back(cell, image_tree_ref(image));
    }
}

// Maps 0 to the first image and 1 to the last: with 11 images 0.5 gives 5 and 0.99 gives 9, since
// the fraction is cut off. No clamping is asked for, so at 1 the last image stands in the first
// cell. Without a view the computed position is meaningless, but set_first_image_position returns
// before using it.
int widget_series_class::set_first_image_position_by_fraction(float fraction, widget_list& cells) {
    const int32_t n = series_view ? image_view_count(*series_view) : 0;
    return set_first_image_position(static_cast<int32_t>(std::trunc((n - 1) * fraction)), cells, 0);
}

// Holds the position so that the last page stays full: with ten images and four cells, 8 becomes
// 6. With three images and four cells the difference is -1, and the final test turns it into 0.
int32_t widget_series_class::clamp_image_position(int32_t position) {
    const int32_t n = series_view ? image_view_count(*series_view) : 0;
    const int32_t shown = get_images_shown();
    if (position + shown > n) position = n - shown;
    return position < 0 ? 0 : position;
}

// Counts the cells open to images, not the images in them, and under overflow adds up those of the
// whole group. The figures come from each screen's last display. The loop's limits keep t inside
// the view's arrays.
int32_t widget_series_class::get_images_shown() {
    if (!series_view) return 0;
    const int32_t s = view_screen("widget_series_class::get_images_shown");
    if (s < 0) return 0;
    if (screen_layout->overflow != 1) return series_view->cells_used[s];
    int32_t sum = 0;
    for (int32_t t = screen_layout->base_screen(); t <= group_last_screen() && t < VIEW_SCREENS; ++t)
        if (t >= 0) sum += series_view->cells_used[t];
    return sum;
}

// Under overflow a position counts as shown when any screen of the group has it. A screen showing
// nothing holds negative positions, so no position from 0 up falls within its range.
int widget_series_class::is_image_position_shown(int32_t position) {
    if (!series_view) return 0;
    const int32_t s = view_screen("widget_series_class::is_image_position_shown");
    if (s < 0) return 0;
    const series_view_controller_class& view = *series_view;
    if (screen_layout->overflow != 1)
        return view.first_image_position[s] <= position && position <= view.last_image_position[s] ? 1 : 0;
    for (int32_t t = screen_layout->base_screen(); t <= group_last_screen() && t < VIEW_SCREENS; ++t)
        if (t >= 0 && view.first_image_position[t] <= position && position <= view.last_image_position[t]) return 1;
    return 0;
}

// Needs a series from an earlier display. After a clear the associated series is gone, so this
// fails even though the view is still stored.
int widget_series_class::redisplay_shown_series(const char* name, widget_list& cells) {
    if (!associated_series) {
        norva_log_error() << name << ": associated_series is NULL" << norva_log_eol;
        return -1;
    }
    if (redisplay_series(0, 0, cells) != 0) {
        norva_log_error() << name << ": could not display series " << get_val() << norva_log_eol;
        return -1;
    }
    return 0;
}

int widget_series_class::set_image_position_in_series(float fraction, widget_list& cells, int32_t& position) {
    static const char name[] = "widget_series_class::set_image_position_in_series";
    norva_log_info() << name << ": slider percent is " << fraction << norva_log_eol;
    position = 0;
    return redisplay_shown_series(name, cells);
}

int widget_series_class::page_next_image(widget_list& cells) {
    return redisplay_shown_series("widget_series_class::page_next_image", cells);
}

// A widget without cells is an error here, unlike in gather_selected_widget_images, where it just
// adds nothing.
int widget_series_class::gather_widget_images(widget_list& out, int32_t all) {
    static const char name[] = "widget_series_class::gather_widget_images";
    const int32_t n = get_child_count();
    if (n == 0) {
        norva_log_error() << name << ": no children in this class for id " << get_val() << norva_log_eol;
        return -1;
    }
    for (int32_t v = 0; v < n; ++v) {
        widget_image_ref cell;
        if (get_image_widget_by_val(cell, v) != 0) {
            norva_log_error() << name << ": could not get image widget by val " << v << norva_log_eol;
            return -1;
        }
        // Cells never displayed carry the flag -1 and are taken as well; only those cleared to 0
        // are left out, unless all is 1.
        if (all == 1 || cell->get_image_shown() != 0) out.push_back(cell);
    }
    return 0;
}

int widget_series_class::gather_selected_widget_images(widget_list& out) {
    static const char name[] = "widget_series_class::gather_selected_widget_images";
    for (int32_t v = 0; v < get_child_count(); ++v) {
        widget_image_ref cell;
        if (get_image_widget_by_val(cell, v) != 0) {
            norva_log_error() << name << ": could not get image widget by val " << v << norva_log_eol;
            return -1;
        }
        image_tree_ref image;
        // The flag alone is not enough, since a cell not yet displayed passes it without having an
        // image; the image must exist before its selection can be read.
        if (cell->get_image_shown() != 0 && !cell->has_no_image() && cell->get_associated_image(image) == 0 &&
            image->get_selected())
            out.push_back(cell);
    }
    return 0;
}

// Collects all images of the series in its own order, not just those on screen. Without a series
// it adds nothing and returns 0, but a series that cannot give a first image is an error.
int widget_series_class::gather_images(series_image_list& out) {
    static const char name[] = "widget_series_class::gather_images";
    if (!associated_series) {
        norva_log_debug() << name << ": associated series NULL" << norva_log_eol;
        return 0;
    }
    image_tree_ref image;
    if (associated_series->get_first_image(image) != 0) {
        norva_log_error() << name << ": could not get first image" << norva_log_eol;
        return -1;
    }
    while (image) {
        out.push_back(image);
        image_tree_ref next;
        // A failure to get the next image is taken as the end of the list, so what was gathered is
        // returned with 0.
        if (associated_series->get_next_image(image, next) != 0) break;
        image = next;
    }
    return 0;
}

// Goes by the cells' images and not by their shown flags. A widget with no cells counts as empty.
int widget_series_class::series_empty() {
    for (const widget_base_ref& child : get_children()) {
        const widget_image_class* cell = dynamic_cast<const widget_image_class*>(child.get());
        if (cell && !cell->has_no_image()) return 0;
    }
    return 1;
}

// Pass a real identifier: a cell without a window reports -1, so searching for -1 would find the
// first such cell.
int widget_series_class::get_widget_image_by_uid(int32_t uid, widget_image_ref& out) {
    for (const widget_base_ref& child : get_children()) {
        widget_image_class* cell = dynamic_cast<widget_image_class*>(child.get());
        if (cell && cell->get_uid() == uid) {
            out = cell;
            return 0;
        }
    }
    return -1;
}

// Returns the first cell whose flag is not 0, which includes cells never displayed. If all were
// cleared it falls back to the first cell, so a result of 0 does not promise that the cell has an
// image. Callers should test for one.
int widget_series_class::try_and_get_first_widget_image_with_valid_associated_image(widget_image_ref& out) {
    static const char name[] = "widget_series_class::try_and_get_first_widget_image_with_valid_associated_image";
    if (!associated_series) return -1;
    widget_image_ref first;
    for (int32_t v = 0; v < get_child_count(); ++v) {
        widget_image_ref cell;
        if (get_image_widget_by_val(cell, v) != 0) {
            norva_log_error() << name << ": could not get image widget by val " << v << norva_log_eol;
            return -1;
        }
        if (v == 0) first = cell;
        if (cell->get_image_shown() != 0) {
            out = cell;
            return 0;
        }
    }
    out = first;
    return first ? 0 : -1;
}

// Applies one edge method to the cells first, first + step and so on, painting each at once. The
// four methods below differ only in the run of cells they pass. A failure partway leaves the edges
// already set.
int widget_series_class::set_edges(const char* name, int (widget_image_class::*edge)(int16_t, int32_t),
                                   int32_t first, int32_t step, int32_t count, int16_t colour) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = first + i * step;
        widget_image_ref cell;
        if (get_image_widget_by_val(cell, v) != 0) {
            norva_log_error() << name << ": could not get widget image widget by val: " << v << norva_log_eol;
            return -1;
        }
        if ((cell.get()->*edge)(colour, 1) != 0) {
            norva_log_error() << name << ": could not set top selection " << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

int widget_series_class::insert_top(int16_t colour) {
    return set_edges("widget_series_class::insert_top", &widget_image_class::insert_top, 0, 1, get_image_columns(),
                     colour);
}

// The run starts at the first cell of the last row: for three rows of four columns that is (3 - 1)
// * 4 = 8, giving cells 8 to 11.
int widget_series_class::insert_bottom(int16_t colour) {
    const int32_t columns = get_image_columns();
    return set_edges("widget_series_class::insert_bottom", &widget_image_class::insert_bottom,
                     (get_image_rows() - 1) * columns, 1, columns, colour);
}

// A step of one row's length walks down the first column: cells 0, 4 and 8 in a grid of three rows
// by four columns.
int widget_series_class::insert_left(int16_t colour) {
    return set_edges("widget_series_class::insert_left", &widget_image_class::insert_left, 0, get_image_columns(),
                     get_image_rows(), colour);
}

// Starts at the end of the first row, so the same three by four grid gives cells 3, 7 and 11.
int widget_series_class::insert_right(int16_t colour) {
    const int32_t columns = get_image_columns();
    return set_edges("widget_series_class::insert_right", &widget_image_class::insert_right, columns - 1, columns,
                     get_image_rows(), colour);
}

int widget_series_class::select_box(int16_t colour) {
    static const char name[] = "widget_series_class::select_box";
    const int32_t rows = get_image_rows(), columns = get_image_columns();
    // Each outer cell takes all of its edges, then is drawn once: a box
    // over a one-cell series costs one paint, not four.
    for (int32_t v = 0; v < rows * columns; ++v) {
        const int32_t row = v / columns, column = v % columns;
        // Inner cells have no side on the box; in three rows of four columns these are cells 5 and
        // 6.
        if (row != 0 && row != rows - 1 && column != 0 && column != columns - 1) continue;
        widget_image_ref cell;
        if (get_image_widget_by_val(cell, v) != 0 || !cell) {
            norva_log_error() << name << ": could not get widget image widget by val: " << v << norva_log_eol;
            return -1;
        }
        // A corner cell takes two edges and the only cell of a one-cell series takes all four. The
        // redraw argument is 0 so that none of them paints by itself.
        if ((row == 0 && cell->insert_top(colour, 0) != 0) ||
            (row == rows - 1 && cell->insert_bottom(colour, 0) != 0) ||
            (column == 0 && cell->insert_left(colour, 0) != 0) ||
            (column == columns - 1 && cell->insert_right(colour, 0) != 0)) {
            norva_log_error() << name << ": could not set the box's edges" << norva_log_eol;
            return -1;
        }
        if (cell->canvas_of()) force_widget_redraw(cell->canvas_of());
    }
    return 0;
}

// Turns a point within the cell of the given value into a point within the whole series, then
// finds its third. With two columns and a width of 200, x 50 in cell 3 lies at 100 + 50 = 150, in
// the last third, so side is 1. The cell size is computed as in create_widget_tree, so the offsets
// match the real cells. Without a grid side is 0.
int widget_series_class::get_insert_position(int32_t value, int32_t x, int32_t y, int32_t& side,
                                             int32_t vertical) const {
    const int32_t rows = get_image_rows(), columns = get_image_columns();
    if (rows < 1 || columns < 1) {
        side = 0;
        return 0;
    }
    if (vertical)
        side = widget_insert_side(y + height / rows * (value / columns), height);
    else
        side = widget_insert_side(x + width / columns * (value % columns), width);
    return 0;
}

// Only tells the view to rebuild; the cells are not displayed again from here.
int widget_series_class::refresh_images() {
    if (!series_view) {
        norva_log_error() << "widget_series_class::refresh_images: no series view" << norva_log_eol;
        return -1;
    }
    series_view->force_rebuild();
    return 0;
}

// On -1 out has been set to null. That is the state before the first display, after a clear and
// when the view's model was not a series.
int widget_series_class::get_associated_series(series_tree_ref& out) const {
    out = associated_series;
    if (out) return 0;
    norva_log_info() << "widget_series_class::get_associated_series: associated_series NULL" << norva_log_eol;
    return -1;
}

int widget_series_class::get_widget_study_parent(widget_study_ref& out) {
    // The leading :: is needed to reach the free function, because the member of the same name
    // would hide it.
    return ::get_widget_study_parent(widget_series_ref(this), out);
}

// Refuses anything but 0 and 1 and keeps the old state then, which toggle_selected depends on for
// its flip by 1 - selected.
int widget_series_class::set_selected(int32_t value) {
    if (value != 0 && value != 1) return -1;
    selected = value;
    return 0;
}

int widget_series_class::toggle_selected() {
    if (selected != 0 && selected != 1) return -1;
    selected = 1 - selected;
    return 0;
}
