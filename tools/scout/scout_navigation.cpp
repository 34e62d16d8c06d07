// Navigation by handles on the scout: each slice's pixel (0, 0) projected
// onto the scout; a click or a wheel step picks a slice, pages the main
// display to it and selects its cell.
#include <cmath>
#include <cstring>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/controller/navigate_controller.h"
#include "display/views/view_controllers.h"
#include "markup/captions/caption_list.h"
#include "markup/geometry/image_plane.h"
#include "tools/scout/scout_controller.h"

namespace {

// Gives a null reference for a null image, for a parent that cannot be got and for a parent that
// is not a series, so one test in the caller covers all three.
series_tree_ref series_of(const image_tree_ref& image) {
    base_tree_ref parent;
    if (!image || image->get_parent(parent) != 0) return series_tree_ref();
    return series_tree_ref(dynamic_cast<series_tree_class*>(parent.get()));
}

// The handle square, 6 pixels wide about (x, y).
int add_handle_square(caption_class& captions, int32_t x, int32_t y) {
    caption_polyline_record square;
    // Five points draw four sides because the last repeats the first and closes the outline. About
    // (100, 50) the corners are (97, 47), (103, 47), (103, 53) and (97, 53).
    if (square.set_num_points(5, 1) != 0) return -1;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    square.set_point(0, fx - 3, fy - 3);
    square.set_point(1, fx + 3, fy - 3);
    square.set_point(2, fx + 3, fy + 3);
    square.set_point(3, fx - 3, fy + 3);
    square.set_point(4, fx - 3, fy - 3);
    return captions.add_polyline(square) < 0 ? -1 : 0;
}

// Images are matched by their SOP instance UID, so two tree nodes for the same instance count as
// equal. A null on either side is no match, not even two nulls.
bool same_uid(const image_tree_ref& a, const image_tree_ref& b) {
    return a && b && std::strcmp(a->get_image_sop_instance_uid(), b->get_image_sop_instance_uid()) == 0;
}

}  // namespace

// Handles are appended, so their order is the order in which setup_navigation walks the series and
// their images. Wheel steps and select_first_navigation_image depend on that order.
void scout_controller_class::add_handle(int32_t x, int32_t y, const image_tree_ref& image) {
    scout_handle_record record;
    record.x = x;
    record.y = y;
    record.image = image;
    handles.push_back(record);
}

int scout_controller_class::remove_head_handle() {
    if (handles.empty()) return -1;
    // Erasing the front moves the remaining handles down by one, so an index taken before the call
    // no longer names the same handle.
    handles.erase(handles.begin());
    return 0;
}

// Goes through patient space: the slice's plane turns its pixel (0, 0) into a patient position,
// and the scout's plane turns that position into a column and row of the scout image. The results
// are therefore scout pixels, not canvas coordinates. x and y are written only on success.
int scout_controller_class::draw_handle(const norva_ref_ptr<image_plane_class>& slice,
                                        const norva_ref_ptr<image_plane_class>& scout, caption_class& captions,
                                        int32_t& x, int32_t& y, NTnorvaImageCanvas*) {
    static const char name[] = "scout_controller_class::draw_handle";
    triplet_class corner;
    if (!slice || slice->patient_position_from_pixel(0, 0, corner) != 0) {
        norva_log_error() << name << ": can't get the patient position for pixel (0,0)" << norva_log_eol;
        return -1;
    }
    int column = 0, row = 0;
    if (!scout || scout->pixel_from_patient_position(corner, column, row) != 0) {
        norva_log_error() << name << ": can't get position in scout given position wrt. patient" << norva_log_eol;
        return -1;
    }
    if (add_handle_square(captions, column, row) != 0) {
        norva_log_error() << name << ": could not add the handle" << norva_log_eol;
        return -1;
    }
    x = column;
    y = row;
    return 0;
}

int scout_controller_class::setup_navigation(int32_t screen, int32_t draw_lines) {
    static const char name[] = "scout_controller_class::setup_navigation";
    // The handles are rebuilt from nothing, so a second setup does not double them. After a -1
    // further down, the list may be empty or hold just the images reached so far.
    clear_handles();
    if (draw_lines == 1 && draw_multiple_scout_lines(screen, 1) != 0) {
        norva_log_error() << name << ": could not get selected series" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (scout_canvas(name, 1, ": could not get image display widget", canvas) != 0) return -1;
    std::vector<series_tree_ref> all;
    if (screen_series(name, screen, ": could not get selected series", ": could not gather all series ", all) != 0)
        return -1;
    // A series found here also proves that current_scout is not null, which the image loop needs
    // when it asks the scout for its plane.
    const series_tree_ref scout_series = series_of(current_scout);
    if (!scout_series) {
        norva_log_error() << name << ": could not get series parent" << norva_log_eol;
        return -1;
    }
    const norva_string_class frame(scout_series->get_frame_of_reference_uid());
    caption_class captions;
    for (const series_tree_ref& series : all) {
        // Patient positions can be compared only within one frame of reference, so a series with
        // another UID is left out before its images are read.
        if (!series || frame != series->get_frame_of_reference_uid()) continue;
        image_tree_ref image;
        if (series->get_first_image(image) != 0) {
            norva_log_error() << name << ": could not get first image" << norva_log_eol;
            return -1;
        }
        for (; image;) {
            norva_ref_ptr<image_plane_class> plane, scout_plane;
            // An image that yields no plane ends the whole setup with -1, whereas the tests that
            // follow skip a single image and go on with the next.
            if (image->get_image_plane_class(plane) != 0 || !plane) {
                norva_log_error() << name << ": could not get image plane class" << norva_log_eol;
                return -1;
            }
            if (!plane->is_initialized()) {
                norva_log_debug() << name << " : image plane not initialized for image. Skipping..." << norva_log_eol;
            } else if (current_scout->get_image_plane_class(scout_plane) != 0 || !scout_plane) {
                norva_log_error() << name << ": could not get image plane class.  Skipping..." << norva_log_eol;
            } else if (plane->frame_of_references_equal(*scout_plane) != 1) {
                norva_log_info() << name << ": frame of reference uid's don't match" << norva_log_eol;
            } else {
                int32_t x = 0, y = 0;
                if (draw_handle(plane, scout_plane, captions, x, y, canvas.get()) != 0) {
                    norva_log_error() << name << ": could not draw_handle" << norva_log_eol;
                    return -1;
                }
                // No test for scouts is made here, so a scout image among the displayed series can
                // get a handle too. That is why the wheel and select_first_navigation_image ask
                // is_scout_image themselves.
                add_handle(x, y, image);
            }
            image_tree_ref next;
            if (series->get_next_image(image, next) != 0) break;
            image = next;
        }
    }
    return 0;
}

int scout_controller_class::find_closest_handle(int32_t, int32_t canvas_x, int32_t canvas_y, image_tree_ref& out) {
    static const char name[] = "scout_controller_class::find_closest_handle";
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (scout_canvas(name, 1, ": could not get image display widget", canvas) != 0) return -1;
    float px = 0, py = 0;
    // The handles are stored in scout image pixels, so the canvas point has to be converted to the
    // same pixels before distances mean anything.
    if (get_widget_original_pixel(canvas.get(), canvas_x, canvas_y, px, py) != 0) {
        norva_log_error() << name << ": could not get original pixel" << norva_log_eol;
        return -1;
    }
    // Emptied first, so that a null after the loop can only mean that no handle qualified, as with
    // an empty list.
    out.release();
    // Single precision, as the handles were always compared; no maximum
    // distance: a click anywhere picks a slice.
    float best = 9999999.0f;
    for (const scout_handle_record& handle : handles) {
        const float dx = static_cast<float>(handle.x) - px;
        const float dy = static_cast<float>(handle.y) - py;
        const float distance = std::sqrt(dx * dx + dy * dy);
        // The strict comparison lets the earlier handle win a tie. For a click at pixel (13, 20),
        // handles at (10, 20) and (13, 24) lie 3 and 4 away and the first is taken; one at (16,
        // 20), also 3 away, would not replace it.
        if (std::isfinite(distance) && distance < best) {
            best = distance;
            out = handle.image;
        }
    }
    if (!out) {
        norva_log_error() << name << ": closest image not found" << norva_log_eol;
        return -1;
    }
    return 0;
}

int scout_controller_class::perform_scout_navigation(int32_t screen, int32_t canvas_x, int32_t canvas_y) {
    static const char name[] = "scout_controller_class::perform_scout_navigation";
    image_tree_ref image;
    if (find_closest_handle(screen, canvas_x, canvas_y, image) != 0) {
        norva_log_error() << name << ": can't find_closest_handle " << norva_log_eol;
        return -1;
    }
    // A successful search always gives an image, so the other overload's fallback for a null image
    // is not used on this path.
    return perform_scout_navigation(screen, image);
}

// Works in a fixed order: mark the slice on the scout, find the cell showing its series, page that
// cell, then move the selection box. A failure returns at once and does not undo the steps already
// taken.
int scout_controller_class::perform_scout_navigation(int32_t screen, image_tree_ref image) {
    static const char name[] = "scout_controller_class::perform_scout_navigation";
    if (!image) {
        norva_log_debug() << name << ": current image is null, draw a line on the first image " << norva_log_eol;
        if (select_first_navigation_image() != 0) {
            norva_log_error() << name << ": could not set first image" << norva_log_eol;
            return -1;
        }
        // select_first_navigation_image leaves its choice in navigation_image rather than
        // returning it.
        image = navigation_image;
    }
    // Recorded before the display work, so the next wheel step starts from this image even if
    // paging fails below.
    navigation_image = image;
    // Without setting 1 just the intersection lines are drawn, and a failure ends the call. With
    // setting 1 the handles are drawn as well, and a failure is logged while the navigation goes
    // on.
    if (navigation_setting != 1) {
        norva_ref_ptr<NTnorvaImageCanvas> canvas;
        if (scout_canvas(name, 1, ": could not get image display widget", canvas) != 0) return -1;
        if (draw_scout_intersection_line(screen, image, current_scout, canvas.get(), 1, multiple_lines_setting) != 0) {
            norva_log_error() << name << ": could not draw scout intersection lines" << norva_log_eol;
            return -1;
        }
        force_widget_redraw(canvas.get());
    } else if (draw_highlighted_line_and_handle(screen, image) != 0) {
        norva_log_error() << name << ": can't highlight selected line " << norva_log_eol;
    }
    const series_tree_ref series = series_of(image);
    if (!series) {
        norva_log_error() << name << ": could not get parent series " << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = the_image_controller();
    widget_list series_cells;
    if (!controller || controller->gather_all_widget_series(screen, series_cells) != 0) {
        norva_log_error() << name << ": could not gather_all_widget_series " << norva_log_eol;
        return -1;
    }
    widget_series_ref shown;
    for (const widget_base_ref& node : series_cells) {
        widget_series_ref candidate(dynamic_cast<widget_series_class*>(node.get()));
        series_tree_ref s;
        // Series are compared by address, so the cell must hold the very tree node that is the
        // image's parent; a second node for the same series would not match.
        if (candidate && candidate->get_associated_series(s) == 0 && s.get() == series.get()) {
            shown = candidate;
            break;
        }
    }
    if (!shown) {
        norva_log_error() << name << ": could not find valid series" << norva_log_eol;
        return -1;
    }
    // The position counts from 0, so the third image of the view gives 2. The -1 survives both
    // when there is no view and when the image is not in it, and one test below handles both.
    int32_t position = -1;
    const series_view_ref view = shown->get_series_view();
    if (view) {
        const view_vector& images = view->get_image_views();
        for (size_t i = 0; i < images.size(); ++i)
            if (images[i] && images[i]->get_model().get() == image.get()) {
                position = static_cast<int32_t>(i);
                break;
            }
    }
    if (position < 0) {
        norva_log_error() << name << ": could not find_image_in_series_view" << norva_log_eol;
        return -1;
    }
    navigate_controller_ref& navigator = the_navigate_controller();
    if (!navigator || navigator->page_series(shown, position, navigate_flag::scout) != 0) {
        norva_log_error() << name << ": could not display series " << shown->get_val() << norva_log_eol;
        return -1;
    }
    // The previous cell loses its box before a new one is marked. The reference is dropped only
    // after that succeeded, so a failure leaves it for clean_up_highlighting to try again.
    if (navigated_cell) {
        if (navigated_cell->select_box(0, 1) != 0) {
            norva_log_error() << name << ": could select series widget" << norva_log_eol;
            return -1;
        }
        navigated_cell.release();
    }
    widget_list cells;
    // Gathered after page_series, because the search below needs the images the cells show once
    // the series has been paged.
    shown->gather_widget_images(cells, 1);
    for (const widget_base_ref& node : cells) {
        widget_image_ref cell(dynamic_cast<widget_image_class*>(node.get()));
        if (!cell) continue;
        image_tree_ref shown_image;
        if (cell->get_associated_image(shown_image) != 0) {
            norva_log_error() << name << ": could not get associated image " << norva_log_eol;
            return -1;
        }
        // When no cell matches, the loop runs out, navigated_cell stays null and the call still
        // returns 0.
        if (!same_uid(shown_image, image)) continue;
        // Stored before the box is set, so clean_up_highlighting knows the cell even when
        // select_box fails.
        navigated_cell = cell;
        if (cell->select_box(1, 1) != 0) {
            norva_log_error() << name << ": could not select series widget" << norva_log_eol;
            return -1;
        }
        break;
    }
    return 0;
}

// Draws the line of one slice first and then sets the squares of all handles under
// SCOUT_LINE_CAPTION, the caption that clean_up_navigation clears.
int scout_controller_class::draw_highlighted_line_and_handle(int32_t screen, const image_tree_ref& image) {
    static const char name[] = "scout_controller_class::draw_highlighted_line_and_handle";
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (scout_canvas(name, 1, ": could not get image display widget", canvas) != 0) return -1;
    if (draw_scout_intersection_line(screen, image, current_scout, canvas.get(), 1, 1) != 0) {
        norva_log_error() << name << ": could not draw scout intersection lines" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<caption_class> squares(new caption_class);
    // The squares are made afresh from the stored positions, without projecting again. One that
    // cannot be added is left out and the rest are still drawn.
    for (const scout_handle_record& handle : handles) add_handle_square(*squares, handle.x, handle.y);
    if (set_widget_caption_from_list(canvas.get(), squares, SCOUT_LINE_CAPTION, 1, 1, 1, 1) != 0) {
        norva_log_error() << name << ": can't merge with caption " << norva_log_eol;
        return -1;
    }
    force_widget_redraw(canvas.get());
    return 0;
}

// A delta of 0 or more goes to the next handle, a negative one to the previous, one handle per
// call whatever its size. The ends do not wrap: with handles A, B and C and the image at B, 120
// gives C, another 120 stays at C, and -120 returns to B.
int scout_controller_class::perform_mouse_wheel_navigation(int32_t screen, int32_t delta) {
    static const char name[] = "scout_controller_class::perform_mouse_wheel_navigation";
    for (size_t i = 0; i < handles.size(); ++i) {
        if (!same_uid(handles[i].image, navigation_image)) continue;
        if (delta >= 0 && i + 1 < handles.size())
            navigation_image = handles[i + 1].image;
        else if (delta < 0 && i > 0)
            navigation_image = handles[i - 1].image;
        // The break is essential: navigation_image has just changed, and without it the next turn
        // could match the new image and run on to the last handle.
        break;
    }
    // navigation_image already stands on the scout when this returns, so the display stays as it
    // is and the next wheel step moves on from there.
    if (navigation_image && is_scout_image(navigation_image)) {
        norva_log_debug() << name << ": this is a scout, don't navigate " << norva_log_eol;
        return 0;
    }
    // With no image chosen yet, the loop matched nothing and a null goes in here, which makes the
    // call start from the first handle that is not a scout.
    return perform_scout_navigation(screen, navigation_image);
}

int scout_controller_class::select_first_navigation_image() {
    for (const scout_handle_record& handle : handles)
        if (handle.image && !is_scout_image(handle.image)) {
            navigation_image = handle.image;
            return 0;
        }
    // navigation_image keeps its former value when there are no handles or all belong to scouts.
    return -1;
}

int scout_controller_class::clean_up_navigation(int32_t screen) {
    static const char name[] = "scout_controller_class::clean_up_navigation";
    // The 0 is the counterpart of the 1 that setup_navigation passes to draw the lines.
    if (draw_multiple_scout_lines(screen, 0) != 0) {
        norva_log_error() << name << ": could not get selected series" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (scout_canvas(name, 1, ": could not get image display widget", canvas) != 0) return -1;
    set_widget_caption_cleared(canvas.get(), SCOUT_LINE_CAPTION, 1);
    force_widget_redraw(canvas.get());
    // The selection box goes last, so an earlier failure returns with navigated_cell still set and
    // its box still shown.
    return clean_up_highlighting();
}

int scout_controller_class::clean_up_highlighting() {
    static const char name[] = "scout_controller_class::clean_up_highlighting";
    // No selected cell counts as success, so a repeated call does no harm.
    if (!navigated_cell) return 0;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (navigated_cell->get_image_display_widget(canvas) != 0 || !canvas) {
        norva_log_error() << name << ": could not get image display widget" << norva_log_eol;
        return -1;
    }
    if (navigated_cell->select_box(0, 1) != 0) {
        norva_log_error() << name << ": could select series widget" << norva_log_eol;
        return -1;
    }
    // Released only once the box is off; after either failure above the cell is kept and a later
    // call can try again.
    navigated_cell.release();
    return 0;
}
