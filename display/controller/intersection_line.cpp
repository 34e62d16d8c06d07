/*
 * Turns the crossing of two image planes into temporary caption drawings.
 * create_intersection_lines goes from the cell to its image and that image's plane, has the plane
 * work out three clipped lines against the other plane, and passes them with the cell's canvas to
 * draw_intersection_lines, which wraps them as polylines and merges them into the overlay. Nothing
 * is kept between calls.
 */
#include "display/controller/intersection_line.h"

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "markup/captions/caption_list.h"
#include "markup/captions/caption_polyline.h"

cursor_line_ref make_intersection_lines() { return cursor_line_ref(new intersection_line_class); }

intersection_line_class::~intersection_line_class() {
    norva_log_debug() << "intersection_line_class::~intersection_line_class: destructing" << norva_log_eol;
}

int intersection_line_class::create_intersection_lines(const norva_ref_ptr<image_plane_class>& other,
                                                       const widget_image_ref& cell, int32_t screen_format,
                                                       int32_t centre_only, int32_t alt_colour, int32_t& drawn) {
    static const char name[] = "intersection_line_class::create_intersection_lines";
    // Cleared before the first check, so each early return, with 0 or -1, reports that nothing was
    // drawn.
    drawn = 0;
    if (!cell) {
        norva_log_error() << name << ": could not get display widget" << norva_log_eol;
        return -1;
    }
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_info() << name << ": could not get associated image" << norva_log_eol;
        // A cell without an image shows no displayable either: nothing to
        // draw on, and no plane is read.
        return 0;
    }
    norva_ref_ptr<image_plane_class> plane;
    if (image->get_image_plane_class(plane) != 0 || !plane) {
        norva_log_error() << name << ": could not get image plane " << norva_log_eol;
        return -1;
    }
    // A plane that exists but holds no geometry yet is an ordinary case and gives 0; a missing
    // plane above is an error.
    if (!plane->is_initialized()) {
        norva_log_info() << name << ": image plane not initialized" << norva_log_eol;
        return 0;
    }
    norva_ref_ptr<clipped_line_class> first, second, third;
    // A null other plane, a failed computation and a missing line all count as no crossing. The
    // three lines are dereferenced below, so none may be null past this point.
    if (!other || plane->intersection_lines(*other, first, second, third) != 0 || !first || !second || !third)
        return 0;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (cell->get_image_display_widget(canvas) != 0 || !canvas) {
        norva_log_error() << name << ": could not get display widget" << norva_log_eol;
        return -1;
    }
    draw_intersection_lines(canvas.get(), cell, screen_format, *first, *second, *third, centre_only, alt_colour);
    drawn = 1;
    return 0;
}

void intersection_line_class::draw_intersection_lines(NTnorvaImageCanvas* canvas, const widget_image_ref&, int32_t,
                                                      const clipped_line_class& first,
                                                      const clipped_line_class& second,
                                                      const clipped_line_class& third, int32_t centre_only,
                                                      int32_t alt_colour) {
    static const char name[] = "intersection_line_class::draw_intersection_lines";
    norva_ref_ptr<caption_class> list(new caption_class);
    // Builds one caption per line. The point count is set first, because the two set_point calls
    // fill places 0 and 1; the ends are narrowed to float.
    auto add = [&](const clipped_line_class& line) {
        norva_ref_ptr<caption_polyline_class> polyline(new caption_polyline_class);
        polyline->set_num_points(2, 1);
        polyline->set_point(0, static_cast<float>(line.x0), static_cast<float>(line.y0));
        polyline->set_point(1, static_cast<float>(line.x1), static_cast<float>(line.y1));
        polyline->set_alt_colour(alt_colour);
        list->add_a_caption(norva_ref_ptr<base_caption_item_class>(polyline.get()), -1);
    };
    // Non-zero gives one polyline, the second line; zero gives two, the first and the third, with
    // the second left out.
    if (centre_only) {
        add(second);
    } else {
        add(first);
        add(third);
    }
    if (merge_widget_caption(canvas, list, 2, 1, 1, 1, norva_ref_ptr<base_font_chooser_class>(), 0) != 0)
        norva_log_error() << name << ": error setting intersection caption in widget" << norva_log_eol;
}

// Null entries and planes not yet initialized are skipped. With out holding X and planes A
// (initialized), B (not) and C (initialized), out ends as X, A, C.
int intersection_line_class::select_initialized_planes(norva_list_class& planes, norva_list_class& out) {
    norva_iterator_class it(planes);
    while (it.next()) {
        image_plane_class* plane = norva_ref_list_element<image_plane_class>(it.node());
        if (plane && plane->is_initialized()) norva_ref_list_push_back(out, plane);
    }
    return 0;
}
