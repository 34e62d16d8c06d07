// The intersection lines of the slices on the scout, in caption slot 2.
#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "markup/captions/caption_list.h"
#include "markup/geometry/image_plane.h"
#include "study/study_tree.h"
#include "tools/scout/scout_controller.h"

namespace {

// Gives a null reference for a null image, a failed parent lookup, or a parent that is not a
// series, so callers test the one result instead of three cases.
series_tree_ref series_of(const image_tree_ref& image) {
    base_tree_ref parent;
    if (!image || image->get_parent(parent) != 0) return series_tree_ref();
    return series_tree_ref(dynamic_cast<series_tree_class*>(parent.get()));
}

// Null text becomes an empty string, so image and series numbers can be passed straight in; only
// the ends are trimmed, so " 12 " gives "12".
norva_string_class trimmed(const char* text) {
    norva_string_class out(text ? text : "");
    out.trim_leading_blanks();
    out.trim_trailing_blanks();
    return out;
}

// Steps 1 to 3 shared by both line operations: 1 to go on with both
// planes, else the result to return.
int line_planes(const char* name, const image_tree_ref& slice, const image_tree_ref& scout,
                norva_ref_ptr<image_plane_class>& slice_plane, norva_ref_ptr<image_plane_class>& scout_plane,
                int& result) {
    // The default of 0 is what the line operations return when a plane cannot be had or the frames
    // differ. A 0 from them therefore does not prove that a line was drawn; only an uninitialised
    // slice plane changes the result.
    result = 0;
    if (!slice || slice->get_image_plane_class(slice_plane) != 0 || !slice_plane) {
        norva_log_error() << name << ": could not get image plane class from image" << norva_log_eol;
        return 0;
    }
    // Tested apart from a missing plane so that the loops over a series can tell this case by its
    // own code, log it at debug level and go on to the next slice.
    if (!slice_plane->is_initialized()) {
        norva_log_debug() << name << " : image plane not initialized for image" << norva_log_eol;
        result = SCOUT_LINE_INVALID_PLANE;
        return 0;
    }
    if (!scout || scout->get_image_plane_class(scout_plane) != 0 || !scout_plane) {
        norva_log_error() << name << ": could not get image plane class from image" << norva_log_eol;
        return 0;
    }
    // Positions in two planes can be compared only within one frame of reference, so this must
    // pass before any intersection is computed. Any answer other than 1 counts as a mismatch,
    // which is logged as information and not as an error.
    if (slice_plane->frame_of_references_equal(*scout_plane) != 1) {
        norva_log_info() << name << ": frame of reference uid's don't match" << norva_log_eol;
        return 0;
    }
    return 1;
}

}  // namespace

// Empties only the list of slices; lines already in the caption slot stay until the slot itself is
// cleared, for instance by clear_scout_lines.
int scout_controller_class::clear_intersected_scout_images() {
    intersected.clear();
    return 0;
}

// The range test comes first because cell_index subscripts the two-element cells array. A bad
// index, an empty cell or a cell without a canvas gives -1 with no log entry, and the list of
// intersected slices is left as it was.
int scout_controller_class::clear_scout_lines(int32_t cell_index) {
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (cell_index < 0 || cell_index > 1 || !cells[cell_index] ||
        cells[cell_index]->get_image_display_widget(canvas) != 0 || !canvas)
        return -1;
    return set_widget_caption_cleared(canvas.get(), SCOUT_LINE_CAPTION, 1);
}

// Computes one slice's line into a fresh caption list and puts it in the scout slot.
// intersect_scout uses this for the first slice it meets and merge_scout_intersection_line for
// those after it. The label here is the image number alone, without a series number, and the last
// two parameters play no part.
int scout_controller_class::inscribe_scout_intersection_line(const image_tree_ref& slice, const image_tree_ref& scout,
                                                             NTnorvaImageCanvas* canvas, int32_t with_label,
                                                             int32_t caption_flag, int32_t, int32_t) {
    static const char name[] = "scout_controller_class::inscribe_scout_intersection_line";
    norva_ref_ptr<image_plane_class> slice_plane, scout_plane;
    int result = 0;
    if (!line_planes(name, slice, scout, slice_plane, scout_plane, result)) return result;
    const norva_string_class label = with_label ? trimmed(slice->get_image_number()) : norva_string_class();
    // A new list for each call, so it holds only what this one intersection adds.
    norva_ref_ptr<caption_class> list(new caption_class);
    if (intersect_with_scout(slice_plane, scout_plane, *list, label, norva_string_class(), with_label, 0) != 0) {
        norva_log_error() << name << ": error finding intersection of plane with scout" << norva_log_eol;
        return -1;
    }
    // A failed hand-over to the canvas is logged but still returns 0; only a failed intersection
    // gives -1.
    if (set_widget_caption_typed(canvas, list, SCOUT_LINE_CAPTION, 1, 0, caption_flag, 1) != 0)
        norva_log_error() << name << ": error sending demographics to widget. Proceed." << norva_log_eol;
    return 0;
}

// Works like the inscribe operation but hands its list over through set_widget_caption_from_list
// and takes the owner value from the caller. It also needs the slice's series, so a slice without
// one fails with -1 even when no label is wanted.
int scout_controller_class::merge_scout_intersection_line(const image_tree_ref& slice, const image_tree_ref& scout,
                                                          NTnorvaImageCanvas* canvas, int32_t with_label,
                                                          int32_t caption_flag, int32_t owner, int32_t, int32_t) {
    static const char name[] = "scout_controller_class::merge_scout_intersection_line";
    norva_ref_ptr<image_plane_class> slice_plane, scout_plane;
    int result = 0;
    if (!line_planes(name, slice, scout, slice_plane, scout_plane, result)) return result;
    const series_tree_ref series = series_of(slice);
    if (!series) {
        norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
        return -1;
    }
    norva_string_class label;
    if (with_label) {
        // The series number goes in front because slices of several series can share one scout and
        // their image numbers may repeat: series 3, image 12 is labelled "3-12".
        label = trimmed(series->get_series_number());
        label += "-";
        label += trimmed(slice->get_image_number());
    }
    norva_ref_ptr<caption_class> list(new caption_class);
    // The owner value is what sets the chosen slice apart: draw_scout_intersection_line passes 0
    // for it and 1 for the other slices.
    if (intersect_with_scout(slice_plane, scout_plane, *list, label, norva_string_class(), with_label, owner) != 0) {
        norva_log_error() << name << ": error finding intersection of plane with scout" << norva_log_eol;
        return -1;
    }
    int32_t w = 0, h = 0;
    get_widget_dimensions(canvas, w, h);
    if (set_widget_caption_from_list(canvas, list, SCOUT_LINE_CAPTION, 1, 0, caption_flag, 1) != 0)
        norva_log_error() << name << ": error sending demographics to widget. Proceed." << norva_log_eol;
    return 0;
}

// Walks the screen's series, keeps those in the scout's frame of reference and draws a line for
// each of their slices, rebuilding the intersected list on the way. If no series matches, the
// result is 0 and the list is empty.
int scout_controller_class::intersect_scout(int32_t screen, const image_tree_ref& scout, NTnorvaImageCanvas* canvas,
                                            int32_t extra) {
    static const char name[] = "scout_controller_class::intersect_scout";
    image_controller_class* controller = the_image_controller();
    int32_t base = 0, offset = 0;
    if (!controller || controller->get_base_screen_for_screen(screen, base, offset) != 0) {
        norva_log_error() << name << ": could not get study screen position" << norva_log_eol;
        return -1;
    }
    if (!scout) {
        norva_log_error() << name << ": scout series was NULL" << norva_log_eol;
        return -1;
    }
    const series_tree_ref scout_series = series_of(scout);
    if (!scout_series) {
        norva_log_error() << name << ": could not get parent of scout image" << norva_log_eol;
        return -1;
    }
    const norva_string_class frame(scout_series->get_frame_of_reference_uid());
    std::vector<series_tree_ref> all;
    if (screen_series(name, screen, ": could not get selected series ", ": could not gather all series ", all) != 0)
        return -1;
    // Cleared only after the screen, the scout and the series list have been obtained, so an
    // earlier -1 leaves the previous list intact.
    clear_intersected_scout_images();
    // Shared by the whole walk, not reset per series, so at most one slice goes through inscribe
    // and later series add to the lines of earlier ones.
    bool first = true;
    for (const series_tree_ref& series : all) {
        if (!series || frame != series->get_frame_of_reference_uid()) continue;
        image_tree_ref image;
        // A failure here ends the whole walk, with earlier series already drawn and listed. A call
        // that succeeds but leaves the image null just skips the loop below.
        if (series->get_first_image(image) != 0) {
            norva_log_error() << name << ": could not get first image" << norva_log_eol;
            return -1;
        }
        for (int32_t n = 1; image; ++n) {
            // n counts the position in the series, starting again at 1 for each, and is not the
            // image number. Labelling every fifth slice keeps the text readable: a series of 12
            // slices gets labels at the 5th and 10th.
            const int32_t label = n % 5 == 0 ? 1 : 0;
            const int status = first ? inscribe_scout_intersection_line(image, scout, canvas, label, 1, screen, extra)
                                     : merge_scout_intersection_line(image, scout, canvas, label, 1, 1, screen, extra);
            first = false;
            // Neither code stops the walk; one slice that cannot be drawn must not cost the others
            // their lines.
            if (status == SCOUT_LINE_INVALID_PLANE)
                norva_log_debug() << name << ": image's image plane class not initialize skipping..." << norva_log_eol;
            else if (status == -1)
                norva_log_error() << name << ": inscribe_scout_intersection_line failed for image :"
                                  << image->get_image_sop_instance_uid() << ", skipping..." << norva_log_eol;
            // Added whatever the status was, so the list holds the slices visited and not only
            // those with a visible line.
            intersected.push_back(image);
            image_tree_ref next;
            if (series->get_next_image(image, next) != 0) break;
            image = next;
        }
    }
    return 0;
}

// Draws the other slices first, when asked for, and the given slice last. The work on other slices
// needs both a nonzero multiple and cell_index 1; cell 0 gets the single line even when multiple
// is set.
int scout_controller_class::draw_scout_intersection_line(int32_t screen, const image_tree_ref& slice,
                                                         const image_tree_ref& scout, NTnorvaImageCanvas* canvas,
                                                         int32_t cell_index, int32_t multiple) {
    static const char name[] = "scout_controller_class::draw_scout_intersection_line";
    clear_intersected_scout_images();
    // The given slice goes in before the walk, so it is at the head of the list and the other
    // slices follow it.
    intersected.push_back(slice);
    // The result is ignored on purpose of the flow: a missing cell 1 gives -1 here, and drawing on
    // the canvas passed in still goes ahead.
    clear_scout_lines(1);
    if (multiple && cell_index == 1) {
        std::vector<series_tree_ref> all;
        if (screen_series(name, screen, ": could not get selected series", ": could not gather all series ", all) != 0)
            return -1;
        const series_tree_ref scout_series = series_of(scout);
        if (!scout_series) {
            norva_log_error() << name << ": could not get series parent" << norva_log_eol;
            return -1;
        }
        const norva_string_class frame(scout_series->get_frame_of_reference_uid());
        const norva_string_class slice_number(slice ? slice->get_image_number() : "");
        for (const series_tree_ref& series : all) {
            if (!series || frame != series->get_frame_of_reference_uid()) continue;
            image_tree_ref image;
            if (series->get_first_image(image) != 0) {
                norva_log_error() << name << ": could not get first image" << norva_log_eol;
                return -1;
            }
            for (int32_t n = 1; image; ++n) {
                norva_log_debug() << name << ": image " << n << norva_log_eol;
                // Compares the objects themselves, not their numbers. The slice is left out here
                // because it is drawn after the loop with its own owner value; drawing it here too
                // would give it two lines.
                if (image.get() != slice.get()) {
                    const int status =
                        merge_scout_intersection_line(image, scout, canvas, n % 5 == 0 ? 1 : 0, 1, 1, screen, 0);
                    if (status == SCOUT_LINE_INVALID_PLANE)
                        norva_log_debug() << name << ": image's image plane class not initialize skipping..."
                                          << norva_log_eol;
                    else if (status == -1)
                        norva_log_error() << name << ": merge_scout_intersection_line failed for image :"
                                          << image->get_image_sop_instance_uid() << ", skipping..." << norva_log_eol;
                }
                if (slice_number != image->get_image_number()) intersected.push_back(image);
                image_tree_ref next;
                if (series->get_next_image(image, next) != 0) break;
                image = next;
            }
        }
    }
    // The label is always on for this slice, whatever its position in the series, and owner 0
    // marks it off from the lines merged above. Failures are logged and the method still returns
    // 0.
    const int status = merge_scout_intersection_line(slice, scout, canvas, 1, 1, 0, screen, 0);
    if (status == SCOUT_LINE_INVALID_PLANE)
        norva_log_debug() << name << ": image's image plane class not initialize skipping..." << norva_log_eol;
    else if (status == -1)
        norva_log_error() << name << ": inscribe_scout_intersection_line failed for image :"
                          << (slice ? slice->get_image_sop_instance_uid() : "") << ", skipping..." << norva_log_eol;
    return 0;
}

// Switches cell 1 between the lines of the whole set and the line of the navigation image alone.
// Failed drawing steps are logged and the redraw still follows, so -1 means only that the canvas
// could not be had.
int scout_controller_class::draw_multiple_scout_lines(int32_t screen, int32_t multiple) {
    static const char name[] = "scout_controller_class::draw_multiple_scout_lines";
    // No scout cell means there is nothing to draw on; this is logged but returned as 0, unlike a
    // cell whose canvas is missing.
    if (!cells[1]) {
        norva_log_error() << name << ": current_scout_widget_image is null" << norva_log_eol;
        return 0;
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (scout_canvas(name, 1, ": could not get scout image widget, although it should exist", canvas) != 0) return -1;
    if (multiple) {
        norva_log_debug() << name << ": draw multiple lines" << norva_log_eol;
        // Only logs: intersect_scout rejects a null scout itself with -1, and the redraw at the
        // end still takes place.
        if (!current_scout) norva_log_error() << name << ": current scout image is NULL" << norva_log_eol;
        if (intersect_scout(screen, current_scout, canvas.get(), 1) != 0)
            norva_log_error() << name << ": could not intersect scout images" << norva_log_eol;
    } else {
        norva_log_debug() << name << ": clearing multiple lines" << norva_log_eol;
        if (set_widget_caption_cleared(canvas.get(), SCOUT_LINE_CAPTION, 1) != 0)
            norva_log_error() << name << ": set widget caption cleared" << norva_log_eol;
        // Without a navigation image the slot simply stays cleared. perform_scout_select is one of
        // the places that set it.
        if (navigation_image) {
            // The six-argument form is called with multiple 0, so the window half's own
            // multiple-lines setting cannot bring the other lines back just after they were
            // switched off.
            if (draw_scout_intersection_line(screen, navigation_image, current_scout, canvas.get(), 1, 0) != 0)
                norva_log_error() << name << ": could not draw scout intersection lines" << norva_log_eol;
        } else {
            norva_log_info() << name << ": current image is null, don't draw line" << norva_log_eol;
        }
    }
    force_widget_redraw(canvas.get());
    return 0;
}

// Goes from the clicked cell to its image, to that image's series, to the series holding its
// scouts, then steps along that scout list and draws the image's line on the scout it reaches.
int scout_controller_class::perform_scout_select(int32_t screen, const widget_image_ref& clicked, int32_t steps,
                                                 int32_t cell_index) {
    static const char name[] = "scout_controller_class::perform_scout_select";
    image_controller_class* controller = the_image_controller();
    int32_t base = 0, offset = 0;
    if (!controller || controller->get_base_screen_for_screen(screen, base, offset) != 0) {
        norva_log_error() << name << ": could not get study screen position" << norva_log_eol;
        return -1;
    }
    image_tree_ref image;
    if (!clicked || clicked->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    // Set before the remaining checks, so it keeps the clicked image even when a later step
    // returns -1, and draw_multiple_scout_lines will use it from then on.
    navigation_image = image;
    const series_tree_ref series = series_of(image);
    if (!series) {
        norva_log_error() << name << ": could not get series parent" << norva_log_eol;
        return -1;
    }
    image_tree_ref first;
    // This image serves only to find the series the scouts belong to; the stepping starts from
    // that series' own first scout image.
    if (series->get_first_scout_image(first) != 0 || !first) {
        norva_log_error() << name << ": could not get_first_scout_image" << norva_log_eol;
        return -1;
    }
    const series_tree_ref scout_series = series_of(first);
    if (!scout_series) {
        norva_log_error() << name << ": could not get series parent" << norva_log_eol;
        return -1;
    }
    image_tree_ref chosen;
    if (scout_series->get_first_scout_image(chosen) != 0 || !chosen) {
        norva_log_error() << name << ": could not get first scout image" << norva_log_eol;
        return -1;
    }
    // Steps count from the first scout, not from the one on show. Running out is not a failure:
    // with two scouts and steps 3, the second pass finds no next one and the second scout is kept.
    // Zero or a negative count keeps the first.
    for (int32_t i = 0; i < steps; ++i) {
        image_tree_ref next;
        if (scout_series->get_next_scout_image(chosen, next) != 0 || !next) {
            norva_log_debug() << name << ": could not get next scout " << norva_log_eol;
            break;
        }
        chosen = next;
    }
    // Stands before the set-up so that a scout from another frame of reference never replaces the
    // one on show; the -1 is not logged here.
    if (scout_series->get_frame_of_reference_uid() != series->get_frame_of_reference_uid()) return -1;
    // A scout already on show is not set up again; only its lines are redrawn. The test is on the
    // object, not on its identifier.
    if (chosen.get() != current_scout.get() && setup_scout_image(screen, chosen) != 0) {
        norva_log_error() << name << ": could not setup scout image" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (scout_canvas(name, cell_index, ": could not get image display widget", canvas) != 0) return -1;
    // The five-argument form is the virtual one, so the window half decides whether the other
    // slices' lines are drawn as well.
    if (draw_scout_intersection_line(screen, image, chosen, canvas.get(), cell_index) != 0) {
        norva_log_error() << name << ": could not draw scout intersection lines" << norva_log_eol;
        return -1;
    }
    if (cell_index != 0) {
        norva_ref_ptr<NTnorvaImageCanvas> zoom;
        if (scout_canvas(name, 1, ": could not get image display widget", zoom) != 0) return -1;
        // A failed clear is only logged and the drawing below still runs, while a failed draw ends
        // with -1.
        if (set_widget_caption_cleared(zoom.get(), SCOUT_LINE_CAPTION, 1) != 0)
            norva_log_error() << name << ": set widget caption cleared" << norva_log_eol;
        norva_log_debug() << name << ": clearing multiple lines" << norva_log_eol;
        if (draw_scout_intersection_line(screen, image, chosen, zoom.get(), 1) != 0) {
            norva_log_error() << name << ": could not draw scout intersection lines" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}
