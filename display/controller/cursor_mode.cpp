// The cross-reference cursor: the other series paged to the clicked point
// and the clicked plane's lines drawn on them, and those lines removed.
#include "display/controller/cursor_mode.h"

#include "shell/seam/display_station.h"

#include <algorithm>
#include <set>
#include <vector>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/controller/image_controller.h"
#include "display/controller/intersection_line.h"
#include "display/controller/navigate_controller.h"
#include "display/widgets/widget_series.h"

// The factory is handed out by reference so that a caller can replace it. It is read when a cursor
// object is constructed, so a replacement leaves the objects already made with the lines they
// have.
std::function<cursor_line_ref()>& cursor_line_factory() {
    static std::function<cursor_line_ref()> factory = make_intersection_lines;
    return factory;
}

cursor_mode_base_class::cursor_mode_base_class(image_controller_class& controller) : controller_(controller) {
    // Calling an empty std::function throws, so it is tested first. A constructor has no result to
    // return: a missing line object is logged here and makes each later select return -1.
    if (cursor_line_factory()) lines_ = cursor_line_factory()();
    if (!lines_) norva_log_error() << "cursor_mode_base_class: no intersection line object" << norva_log_eol;
}

int cursor_mode_base_class::perform_cursor_select(int32_t screen, const triplet_class& point,
                                                  const widget_image_ref& cell) {
    // The controller borrows the line object for the length of the call; lines_ keeps the
    // ownership.
    return controller_.perform_cursor_select(screen, point, cell, lines_.get());
}

int cursor_mode_base_class::remove_line_intersection_captions(int32_t screen) {
    return controller_.remove_line_intersection_captions(screen);
}

int cursor_mode_base_class::remove_line_intersection_captions(const widget_image_ref& cell) {
    return controller_.remove_line_intersection_captions(cell);
}

namespace {

// The image a cell shows and its plane, when initialized.
bool cell_plane(const widget_base_ref& cell, image_tree_ref& image, norva_ref_ptr<image_plane_class>& plane) {
    // A null cell, or one of another widget type, casts to null and gives false. The tests run
    // left to right, so the image is known to be there before its plane is asked for.
    auto* c = dynamic_cast<widget_image_class*>(cell.get());
    return c && c->get_associated_image(image) == 0 && image && image->get_image_plane_class(plane) == 0 && plane &&
           plane->is_initialized();
}

}  // namespace

int cursor_mode_class::remove_line_intersection_captions(const widget_list& cells) {
    static const char name[] = "cursor_mode_class::remove_line_intersection_captions";
    for (const widget_base_ref& w : cells) {
        auto* cell = dynamic_cast<widget_image_class*>(w.get());
        norva_ref_ptr<NTnorvaImageCanvas> canvas;
        if (!cell || cell->get_image_display_widget(canvas) != 0 || !canvas) {
            norva_log_error() << name << ": could not get image display widget" << norva_log_eol;
            return -1;
        }
        set_widget_caption_cleared(canvas.get(), 2);
    }
    return 0;
}

int image_controller_class::perform_cursor_select(int32_t screen, const triplet_class& point,
                                                  const widget_image_ref& cell, cursor_line_base_class* lines) {
    // Works in three passes: every other series is paged to its slice nearest the point, the
    // screens concerned are redisplayed, and the lines are drawn last. Failures before the first
    // pass return -1 at once; a failed redisplay or line only sets the result to -1, and the rest
    // of the work goes on.
    static const char name[] = "image_controller_class::perform_cursor_select";
    image_tree_ref clicked;
    norva_ref_ptr<image_plane_class> clicked_plane;
    series_tree_ref clicked_series;
    if (!lines) {
        norva_log_error() << name << ": no intersection line object" << norva_log_eol;
        return -1;
    }
    if (!cell_plane(cell, clicked, clicked_plane) || get_series_parent(clicked, clicked_series) != 0) {
        norva_log_error() << name << ": the clicked cell shows no image with an image plane" << norva_log_eol;
        return -1;
    }
    norva_string_class frame;
    clicked_plane->get_frame_of_reference_uid(frame);
    widget_list all;
    if (gather_widget_series_for_all_studies(all, 0, 0) != 0) {
        norva_log_error() << name << ": could not gather the shown series" << norva_log_eol;
        return -1;
    }
    // A set, so that a screen holding several paged series is redisplayed once. The clicked screen
    // is in it from the start and is redisplayed even when no series pages.
    std::set<int32_t> screens = {screen};
    int result = 0;
    // Every series pages first; the cells are set up again with their new
    // images (which empties their caption overlay 2) before the lines go
    // on the cells that show the nearest slices.
    // (A cell's image may read its header as it is set up, which makes its
    // plane again: cells are matched by their image.)
    std::vector<std::pair<widget_series_class*, image_tree_class*>> paged_series;
    for (const widget_base_ref& w : all) {
        auto* series_widget = static_cast<widget_series_class*>(w.get());
        series_tree_ref series;
        const series_view_ref& view = series_widget->get_series_view();
        if (!view || series_widget->get_associated_series(series) != 0 || series == clicked_series) continue;
        // Its images' planes in view order; the nearest one's position pages.
        norva_list_class planes, usable;
        // Both vectors run parallel to the view: an entry without an image or plane still adds a
        // null, so that an index is a view position. If view 0 has no plane and view 1 holds the
        // nearest, the search below gives 1, whereas the planes list would give 0.
        std::vector<image_plane_class*> order;
        std::vector<image_tree_class*> images;
        for (const auto& image_view : view->get_image_views()) {
            auto* image = image_view ? dynamic_cast<image_tree_class*>(image_view->get_model().get()) : nullptr;
            norva_ref_ptr<image_plane_class> plane;
            if (image) image->get_image_plane_class(plane);
            order.push_back(plane.get());
            images.push_back(image);
            if (plane) norva_ref_list_push_back(planes, plane.get());
        }
        norva_ref_ptr<image_plane_class> nearest;
        lines->select_initialized_planes(planes, usable);
        const int found = get_closest_slice(point, frame, usable, nearest);
        // The lists are emptied before the tests that may skip this series, so that no way out of
        // the iteration passes them by. The reference in nearest keeps the chosen plane for the
        // search.
        planes.delete_all();
        usable.delete_all();
        if (found != 0 || !nearest) continue;
        const auto at = std::find(order.begin(), order.end(), nearest.get());
        if (at == order.end()) continue;
        const int32_t position = static_cast<int32_t>(at - order.begin());
        widget_list paged;
        // The cross-reference cursor pages as the scout does, through the
        // navigation (linked series follow); without it, the cell alone.
        if (navigate_controller_interface* navigator = the_navigate_controller().get())
            navigator->page_series(widget_series_ref(series_widget), position, navigate_flag::scout);
        else
            series_widget->set_first_image_position(position, paged, 1);
        for (const widget_base_ref& c : series_widget->get_children()) {
            int32_t cell_screen = 0;
            if (auto* image_cell = dynamic_cast<widget_image_class*>(c.get()))
                if (image_cell->get_image_widget_screen(cell_screen) == 0) screens.insert(cell_screen);
        }
        // The bare widget pointer stays good because the list of all series holds a reference
        // until the method returns. The image pointer is only ever compared, never followed.
        paged_series.emplace_back(series_widget, images[static_cast<size_t>(position)]);
    }
    for (int32_t s : screens) {
        widget_list cells;
        gather_all_widget_images(s, cells, 0);
        if (redisplay_screen_image_list(s, cells) != 0) {
            norva_log_error() << name << ": redisplay_screen_image_list" << norva_log_eol;
            result = -1;
        }
    }
    // The multiline cursor draws the centre line and then the slab's edges.
    const bool multiline = get_current_mode() == 8;
    for (const auto& entry : paged_series) {
        for (const widget_base_ref& c : entry.first->get_children()) {
            image_tree_ref shown;
            norva_ref_ptr<image_plane_class> plane;
            // A cell that shows another slice of the paged series gets no lines; only the slice
            // chosen in the first pass does.
            if (!cell_plane(c, shown, plane) || shown.get() != entry.second) continue;
            auto* image_cell = static_cast<widget_image_class*>(c.get());
            int32_t format = 0, drawn = 0, any = 0;
            image_cell->get_image_widget_screen_format(format);
            // The centre line comes first and the edges second; outside the multiline mode the
            // loop ends before the edges. If the centre line gives 1 and the edges 0, any stays 1
            // and the cell is still redrawn.
            for (int32_t centre_only : {1, 0}) {
                if (centre_only == 0 && !multiline) break;
                if (lines->create_intersection_lines(clicked_plane, widget_image_ref(image_cell), format,
                                                     centre_only, 1, drawn) != 0) {
                    norva_log_error() << name << ": could not create intersection lines" << norva_log_eol;
                    result = -1;
                    // Leaves only the passes of this cell: the other cells are still tried, and a
                    // centre line already drawn is still shown.
                    break;
                }
                any |= drawn;
            }
            norva_log_debug() << name << ": lines on cell " << image_cell->get_uid() << ": drawn " << any
                              << norva_log_eol;
            // The lines went on after the screens were redisplayed, so the canvas needs a redraw
            // of its own to show them.
            if (any) force_widget_redraw(image_cell->canvas_of());
        }
    }
    return result;
}

int image_controller_class::remove_line_intersection_captions(int32_t screen) {
    static const char name[] = "image_controller_class::remove_line_intersection_captions";
    widget_list cells;
    // The removal runs only when the gather succeeded. It changes the overlays alone, so the
    // redisplay below is what takes the lines off the screen.
    if (gather_all_widget_images(screen, cells, 0) != 0 || cursor_mode_class::remove_line_intersection_captions(cells) != 0) {
        norva_log_error() << name << ": could not remove line intersection captions" << norva_log_eol;
        return -1;
    }
    if (redisplay_screen_image_list(screen, cells) != 0) {
        norva_log_error() << name << ": redisplay_screen_image_list" << norva_log_eol;
        return -1;
    }
    return 0;
}

int image_controller_class::remove_line_intersection_captions(const widget_image_ref& cell) {
    static const char name[] = "image_controller_class::remove_line_intersection_captions";
    widget_list cells;
    if (gather_all_screen_images_in_study(cell, cells) != 0 || cursor_mode_class::remove_line_intersection_captions(cells) != 0) {
        norva_log_error() << name << ": could not remove line intersection captions" << norva_log_eol;
        return -1;
    }
    // The cells were gathered by study and not by a screen number, so all the screens are
    // redisplayed, and that call's result is the method's.
    return redisplay_all_screens(name);
}
