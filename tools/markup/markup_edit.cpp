// Editing a caption by dragging one of its handles: the first move starts
// the edit (hit test, cursor onto the handle, undo entry), each further move
// changes the caption in the image's own list, the release finishes the
// region statistics.
#include <cmath>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "markup/captions/caption_polyline.h"
#include "markup/captions/roi_statistics.h"
#include "study/image_undo.h"
#include "tools/markup/display_markup.h"

namespace {
// Turns a stream of mouse moves into changes of one caption. The first move runs the hit test and
// leaves its result in markup_edit_caption and markup_edit_handle; while either is negative, no
// caption is held. Later moves read that pair and write the mouse position into the held item
// according to its kind, and some region kinds recompute their statistics on the way. The release
// fetches the pixels again for the final statistics and puts the item into the markup overlay.
// Handle numbers follow the order in which the handle code collects them, so the two must change
// together.
const double k_pi = 3.14159265358979323846;
const char k_this_draw[] = "this draw";

const char* edit_kind_line(int32_t kind) {
    switch (kind) {
    case CAPTION_TYPE_TEXT: return ": text item found";
    case CAPTION_TYPE_CALIPER: return ": caliper item found";
    case CAPTION_TYPE_ANGLE: return ": angle item found";
    case CAPTION_TYPE_ELLIPSE: return ": ellipse item found";
    case CAPTION_TYPE_ARROW: return ": arrow item found";
    case CAPTION_TYPE_RECTANGLE: return ": rectangle item found";
    case CAPTION_TYPE_FREEFORM: return ": freeform item found";
    case CAPTION_TYPE_LINE_ARROW: return ": line arrow item found";
    case CAPTION_TYPE_PROFILE: return ": profile item found";
    case CAPTION_TYPE_GRAPH: return ": graph item found";
    case CAPTION_TYPE_SPLINE: return ": spline item found";
    case CAPTION_TYPE_ORTHO_CALIPER: return ": Ortho_caliper item found";
    default: return nullptr;
    }
}

// Decides whether edit_caption_is_region is raised. An ellipse counts with any nonzero flag, a
// rectangle or spline only with exactly 1, a freeform without condition. The release consults the
// flag for ellipses and rectangles; it computes freeforms and splines regardless.
bool carries_region_statistics(base_caption_item_class& item) {
    switch (item.get_caption_type()) {
    case CAPTION_TYPE_ELLIPSE: return static_cast<caption_ellipse_class&>(item).get_statistics_flag() != 0;
    case CAPTION_TYPE_RECTANGLE: return static_cast<caption_rectangle_class&>(item).get_region_flag() == 1;
    case CAPTION_TYPE_FREEFORM: return true;
    case CAPTION_TYPE_SPLINE: return static_cast<caption_spline_class&>(item).get_show_measure() == 1;
    default: return false;
    }
}
}  // namespace

// Snaps the rotation to one of four diagonals by the quadrant in which the end lies; y grows
// downward, so a smaller my is above. From (100, 100), an end at (140, 60) gives 45 and one at
// (60, 140) gives -135. An end exactly level with the start, or straight above or below it,
// reaches the last return.
int32_t arrow_rotation_for_end(float x0, float y0, float mx, float my) {
    if (mx < x0 && my < y0) return 135;
    if (mx < x0 && my > y0) return -135;
    if (mx > x0 && my < y0) return 45;
    return -45;
}

// Takes hold of a handle without changing any coordinate. It returns 0 for another cell or a
// missing list, and -1 for an empty list, no hit or a failed undo entry, so a 0 alone does not
// mean that a handle is held.
int display_markup_class::start_markup_edit(int32_t x, int32_t y, widget_image_ref cell, int32_t last_only,
                                            norva_string_class owner) {
    static const char name[] = "display_markup_class::start_markup_edit";
    if (refs_differ(cell, selected_widget_image)) {
        if (selected_image && canvas) draw_all_squares(0, norva_string_class(), 0);
        norva_log_info() << name << ": clicked image was not the correct one for " << k_this_draw << norva_log_eol;
        return 0;
    }
    const norva_ref_ptr<caption_class> list = selected_image ? selected_image->get_markup_list()
                                                             : norva_ref_ptr<caption_class>();
    if (!list) {
        norva_log_debug() << name << ": markup caption list is NULL" << norva_log_eol;
        return 0;
    }
    if (list->get_number_of_captions() < 1) {
        norva_log_debug() << name << ": No items in markup caption list" << norva_log_eol;
        return -1;
    }
    // Both start at -1 because the search leaves them unwritten when it fails; the caption index
    // then still says that nothing was found, which is why the return value is not looked at.
    int32_t handle = -1, caption = -1;
    find_and_warp_to_closest_handle(x, y, handle, caption, last_only, owner);
    // The search reports handle 0 even when no caption qualified, so the handle is forced to -1 to
    // keep both fields negative together.
    markup_edit_handle = caption >= 0 ? handle : -1;
    markup_edit_caption = caption;
    norva_ref_ptr<base_caption_item_class> item;
    if (caption < 0 || list->get_caption(caption, item) != 0 || !item) {
        norva_log_error() << name << ": could not get caption " << norva_log_eol;
        return -1;
    }
    if (carries_region_statistics(*item)) edit_caption_is_region = 1;
    // The undo entry is made now, while the item still has its coordinates from before the drag;
    // the next move writes into the item.
    if (replace_markup_list(*selected_image, caption, item, 1, 0) != 0) {
        norva_log_error() << name << ": could not store caption item for undo " << norva_log_eol;
        return -1;
    }
    return 0;
}

// Runs the calculation that fits the region's kind and hands its values to take_region_result. A
// nonzero completion fetches the image data anew and makes a failed fetch an error; during a drag,
// loaded pixels are reused and a failed fetch is tolerated. A return of 0 does not promise values:
// missing pixels, another kind or a region without pixels end in 0 too.
int display_markup_class::region_statistics(const char* name, caption_region_item_class& item, int32_t completion) {
    if (completion || !have_pixel_data()) {
        if (get_image_data(get_controller_image_server()) != 0) {
            norva_log_error() << name << ": could not get image data" << norva_log_eol;
            if (completion) return -1;
        }
    }
    if (!have_pixel_data()) {
        norva_log_info() << name << ": pixel info, presentation, or image data NULL" << norva_log_eol;
        return 0;
    }
    float xs = 1, ys = 1;
    item.get_pixel_size(xs, ys);
    const int32_t ct = ct_flag();
    int rc = 0, count = 0, kind = 0, excluded = 0;
    float mean = 0, deviation = 0;
    // The records are of different classes, so a generic lambda reads their common fields; the
    // excluded count is passed in because the ellipse record names it differently.
    auto take = [&](auto& record, int32_t left_out) {
        count = record.pixel_count;
        kind = record.value_kind;
        excluded = left_out;
        mean = record.average;
        deviation = record.deviation;
    };
    switch (item.get_caption_type()) {
    case CAPTION_TYPE_ELLIPSE: {
        caption_ellipse_class copy(static_cast<caption_ellipse_class&>(item));
        norva_ref_ptr<roi_info_class> record(new roi_info_class(copy, xs, ys));
        rc = record->calculate_roi(ct, presentation_copy.get(), pixel_layout.get(), pixel_data.get(), 1, data_mode);
        take(*record, record->pixels_left_out);
        break;
    }
    case CAPTION_TYPE_RECTANGLE: {
        auto& r = static_cast<caption_rectangle_class&>(item);
        float x0 = 0, y0 = 0, rotation = 0;
        if (r.get_point(0, x0, y0) != 0) {
            norva_log_error() << name << ": error getting points for rectangle roi" << norva_log_eol;
            return -1;
        }
        if (r.get_rotation(rotation) != 0) {
            norva_log_error() << name << ": error getting angle for rectangle roi" << norva_log_eol;
            return -1;
        }
        norva_ref_ptr<rectangle_roi_info_class> record(new rectangle_roi_info_class(r, xs, ys, pixel_layout.get()));
        rc = record->calculate_rectangle_roi(ct, presentation_copy.get(), pixel_layout.get(), pixel_data.get(),
                                             data_mode);
        take(*record, record->excluded);
        break;
    }
    case CAPTION_TYPE_FREEFORM:
    case CAPTION_TYPE_SPLINE: {
        std::vector<caption_point_f> points;
        if (item.get_caption_type() == CAPTION_TYPE_FREEFORM)
            static_cast<caption_freeform_class&>(item).get_all_points(points);
        else
            static_cast<caption_spline_class&>(item).copy_end_points(points);
        if (points.empty()) {
            norva_log_error() << name
                              << (item.get_caption_type() == CAPTION_TYPE_FREEFORM
                                      ? ": error getting all points for freeform roi"
                                      : ": error getting all points for spline roi")
                              << norva_log_eol;
            return -1;
        }
        norva_ref_ptr<freeform_roi_info_class> record(new freeform_roi_info_class(xs, ys));
        record->set_points(points);
        rc = record->calculate_freeform_roi(ct, presentation_copy.get(), pixel_layout.get(), pixel_data.get(),
                                            data_mode);
        take(*record, record->excluded);
        break;
    }
    default:
        return 0;
    }
    // A calculation that reports failure but still counted pixels is accepted below. With no
    // pixels counted, the item keeps the valid flag its caller gave it.
    if (rc != 0 && count < 1) {
        norva_log_error() << name << ": cannot calculate region of interest information" << norva_log_eol;
        return 0;
    }
    // Here the calculation went through but covered no pixel, so the values are marked invalid;
    // the ellipse drag hides its lines on that sign.
    if (count < 1) {
        item.set_statistics_valid(0);
        return 0;
    }
    take_region_result(item, kind, excluded, mean, deviation);
    return 0;
}

// One drag step on the held item. Returns 0 without a change when the caption belongs to another
// owner. The error returns inside the switch skip the caption refresh and the repaint request at
// the end.
int display_markup_class::perform_edit_motion(int32_t x, int32_t y, widget_image_ref cell, int32_t last_only,
                                              norva_string_class owner) {
    static const char name[] = "display_markup_class::perform_edit_motion";
    const norva_ref_ptr<caption_class> list = selected_image ? selected_image->get_markup_list()
                                                             : norva_ref_ptr<caption_class>();
    if (!list) {
        norva_log_error() << name << ": markup caption list is NULL" << norva_log_eol;
        return -1;
    }
    if (list->get_number_of_captions() < 1) {
        norva_log_error() << name << ": Hey, we should have at least 1 item at this point" << norva_log_eol;
        return -1;
    }
    if (markup_edit_handle < 0 || markup_edit_caption < 0) {
        // The first move only takes hold of the handle.
        const int rc = start_markup_edit(x, y, cell, last_only, owner);
        selected_image->set_markup_changed(1);
        return rc;
    }
    int32_t ix = 0, iy = 0;
    canvas_pixel(x, y, ix, iy);
    const float mx = static_cast<float>(ix), my = static_cast<float>(iy);
    norva_ref_ptr<base_caption_item_class> item;
    if (list->get_caption(markup_edit_caption, item) != 0 || !item) {
        norva_log_error() << name << ": could not get caption " << norva_log_eol;
        return -1;
    }
    if (!owner_passes(*item, owner)) return 0;
    const int32_t h = markup_edit_handle;
    const int32_t kind = item->get_caption_type();
    if (const char* line = edit_kind_line(kind)) norva_log_debug() << name << line << norva_log_eol;
    switch (kind) {
    case CAPTION_TYPE_TEXT: {
        auto& t = static_cast<caption_text_class&>(*item);
        if (h == 0) {
            t.x = mx;
            t.y = my;
        }
        break;
    }
    case CAPTION_TYPE_CALIPER: static_cast<caption_caliper_class&>(*item).set_point(h, mx, my); break;
    case CAPTION_TYPE_ANGLE: static_cast<caption_angle_class&>(*item).set_point(h, mx, my); break;
    case CAPTION_TYPE_LINE_ARROW: static_cast<caption_line_arrow_class&>(*item).set_point(h, mx, my); break;
    case CAPTION_TYPE_ORTHO_CALIPER: static_cast<caption_ortho_caliper_class&>(*item).set_point(h, mx, my); break;
    case CAPTION_TYPE_ELLIPSE: {
        auto& e = static_cast<caption_ellipse_class&>(*item);
        // Handle 0 is the centre and carries the other two points along. With points (50, 50),
        // (70, 50), (50, 60) and the mouse at (55, 48), the shift is (5, -2) and the others become
        // (75, 48) and (55, 58).
        if (h == 0) {
            float p[3][2];
            uint8_t fin = 1;
            for (int i = 0; i < 3; ++i) e.get_point(i, p[i][0], p[i][1], fin);
            const float dx = mx - p[0][0], dy = my - p[0][1];
            e.set_points(mx, my, p[1][0] + dx, p[1][1] + dy, p[2][0] + dx, p[2][1] + dy);
        } else {
            e.set_point(h, mx, my, 2);
        }
        e.fix_point_consistency();
        // Variant A: the shown lines stay as they are; the values follow.
        const int32_t shown = e.show_average;
        // Wipes the old values but passes the valid flag back unchanged. The lines are hidden only
        // if the calculation returns 0 and the flag is down afterwards; otherwise the earlier
        // setting is restored.
        e.set_statistics(0, -1.0f, e.get_statistics_valid());
        if (region_statistics(name, e, 0) == 0 && !e.get_statistics_valid()) e.set_show_statistics(0);
        else e.set_show_statistics(shown);
        break;
    }
    case CAPTION_TYPE_ARROW: {
        auto& a = static_cast<caption_arrow_class&>(*item);
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        a.get_point(0, x0, y0);
        a.get_point(1, x1, y1);
        // Handle 0 moves the whole arrow, so its length and rotation stay. Handle 1 moves only the
        // end and picks the rotation anew from its quadrant.
        if (h == 0) {
            a.set_point(0, mx, my);
            a.set_point(1, x1 + (mx - x0), y1 + (my - y0));
        } else {
            a.set_point(1, mx, my);
            a.set_rotation(static_cast<float>(arrow_rotation_for_end(x0, y0, mx, my)));
        }
        break;
    }
    case CAPTION_TYPE_RECTANGLE: {
        auto& r = static_cast<caption_rectangle_class&>(*item);
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0, theta = 0;
        r.get_point(0, x0, y0);
        r.get_point(1, x1, y1);
        r.get_rotation(theta);
        const double t = theta * k_pi / 180.0, c = std::cos(t), s = std::sin(t);
        if (h == 0) {
            // The stored far corner whose shown place is the mouse.
            const double u = mx - x0, v = my - y0;
            // Turns the mouse offset back by the rotation, the inverse of how the handle is
            // placed. With corner 0 at (100, 100), a rotation of 90 and the mouse at (120, 60), u
            // is 20 and v is -40, so the stored corner becomes (140, 120).
            r.set_point(1, static_cast<float>(x0 + u * c - v * s), static_cast<float>(y0 + u * s + v * c));
        } else if (h == 1) {
            // Finds where the centre is shown, then shifts both stored corners by its distance to
            // the mouse. Corners (100, 100) and (140, 120) at 90 degrees show their centre at
            // (110, 80); a mouse at (115, 85) moves both by (5, 5).
            const double u = (x1 - x0) / 2.0, v = (y1 - y0) / 2.0;
            const double cx = x0 + u * c + v * s, cy = y0 - u * s + v * c;
            const float dx = static_cast<float>(mx - cx), dy = static_cast<float>(my - cy);
            r.set_points(x0 + dx, y0 + dy, x1 + dx, y1 + dy);
        } else if (h == 2) {
            // The y difference is reversed because y grows downward while the angle counts
            // counterclockwise on screen: from corner 0 at (100, 100), a mouse at (100, 60) gives
            // 90.
            double degrees = std::atan2(static_cast<double>(y0 - my), static_cast<double>(mx - x0)) * 180.0 / k_pi;
            // With the second corner left of corner 0, the handle lies on the far side of the
            // pivot and the mouse direction is half a turn off. A mouse at (100, 140) gives -90,
            // then -270, the same turn as 90.
            if (x1 < x0) degrees -= 180.0;
            r.set_rotation(static_cast<float>(degrees));
        }
        // Variant B.
        r.set_statistics(0, -1.0f, 1);
        // With measurement off no pixels are asked for; the break still leads to the refresh and
        // repaint below.
        if (rectangle_measurement == 0) {
            norva_log_info() << name << ": display rectangle without data " << norva_log_eol;
            break;
        }
        region_statistics(name, r, 0);
        break;
    }
    case CAPTION_TYPE_FREEFORM: {
        auto& f = static_cast<caption_freeform_class&>(*item);
        std::vector<caption_point_f> points;
        f.get_all_points(points);
        const int32_t n = static_cast<int32_t>(points.size());
        // Indexes below n are the outline points and n is the centre handle, as the handle
        // collection numbers them.
        if (h < n) {
            points[static_cast<size_t>(h)] = caption_point_f{mx, my};
            // The last point closes the outline on the first, so both must move together or the
            // shape would open.
            if (h == 0 && n > 1) points.back() = caption_point_f{mx, my};
        } else if (n >= 2) {
            double sx = 0, sy = 0;
            // The closing point is left out so that the start is not counted twice. For (0, 0),
            // (10, 0), (10, 10), (0, 10), (0, 0) the centre is (20 / 4, 20 / 4) = (5, 5); a mouse
            // at (8, 9) shifts the points by (3, 4).
            for (size_t i = 0; i + 1 < points.size(); ++i) sx += points[i].x, sy += points[i].y;
            const float dx = static_cast<float>(mx - sx / (n - 1)), dy = static_cast<float>(my - sy / (n - 1));
            for (caption_point_f& p : points) p.x += dx, p.y += dy;
        }
        f.set_all_points(points);
        // Variant C: no pixels during the drag.
        f.set_statistics(0, -1.0f, 0);
        f.set_show_statistics(freeform_measurement);
        break;
    }
    case CAPTION_TYPE_PROFILE: {
        auto& p = static_cast<caption_profile_class&>(*item);
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        p.get_point(0, x0, y0);
        p.get_point(1, x1, y1);
        if (h == 0 || h == 1) {
            p.set_point(h, mx, my);
        } else if (h == 2) {
            const float dx = mx - (x0 + x1) / 2, dy = my - (y0 + y1) / 2;
            p.set_points(x0 + dx, y0 + dy, x1 + dx, y1 + dy);
        }
        // The profile's graph is drawn from pixels, so a failed fetch ends the step here, unlike
        // for an ellipse or rectangle.
        if (!have_pixel_data() && get_image_data(get_controller_image_server()) != 0) {
            norva_log_error() << name << ": could not get image data" << norva_log_eol;
            return -1;
        }
        if (profile_graph(name, p, magnification_level > 0 ? magnification_level : 1.0f) != 0) return -1;
        break;
    }
    case CAPTION_TYPE_GRAPH: {
        auto& g = static_cast<caption_graph_class&>(*item);
        float ax = 0, ay = 0;
        g.get_point(0, ax, ay);
        if (h == 0) {
            g.set_point(0, mx, my);
        } else if (h == 1) {
            // The anchor is the lower left corner and the size runs right and up: with the anchor
            // at (100, 200), a mouse at (150, 160) gives 50 by 40.
            const float width = std::fabs(mx - ax), height = std::fabs(ay - my);
            if (ax > mx || ay < my) g.set_point(0, std::min(ax, mx), std::max(ay, my));
            g.set_size(width, height);
        }
        break;
    }
    case CAPTION_TYPE_SPLINE: {
        norva_ref_ptr<caption_spline_class> s(static_cast<caption_spline_class*>(item.get()));
        if (s->set_control_point(h, mx, my) != 0) {
            norva_log_error() << name << ": could not set_control_point" << norva_log_eol;
            return -1;
        }
        if (set_spline_volumes(selected_image, s, 0) != 0) {
            norva_log_error() << name << ": could not set_spline_volume" << norva_log_eol;
            return -1;
        }
        break;
    }
    default:
        norva_log_error() << name << ": error changing the caption item: "
                          << "could be unsupported type?" << norva_log_eol;
        return -1;
    }
    refresh_image_captions(0);
    // The paint is left to the next paint message: moves come faster than
    // paints, and each would otherwise paint the whole cell.
    if (canvas) canvas->canvas_invalidate();
    return 0;
}

// Having no list, no captions or no held handle is no error on release and returns 0. The two
// markup_edit fields are left as they are; a later move runs the hit test again only when one of
// them is negative.
int display_markup_class::perform_edit_completed(widget_image_ref) {
    static const char name[] = "display_markup_class::perform_edit_completed";
    const norva_ref_ptr<caption_class> list = selected_image ? selected_image->get_markup_list()
                                                             : norva_ref_ptr<caption_class>();
    if (!list) {
        norva_log_debug() << name << ": markup caption list is NULL" << norva_log_eol;
        return 0;
    }
    if (list->get_number_of_captions() < 1) {
        norva_log_debug() << name << ": Hey, we should have at least 1 item at this point" << norva_log_eol;
        return 0;
    }
    if (markup_edit_handle < 0 || markup_edit_caption < 0) {
        norva_log_debug() << name << ": markup edit handle not set" << norva_log_eol;
        return 0;
    }
    norva_ref_ptr<base_caption_item_class> item;
    if (list->get_caption(markup_edit_caption, item) != 0 || !item) {
        norva_log_error() << name << ": could not get caption " << norva_log_eol;
        return -1;
    }
    const int32_t kind = item->get_caption_type();
    if (const char* line = edit_kind_line(kind)) norva_log_debug() << name << line << norva_log_eol;
    // The values are wiped and marked invalid first, so a failed calculation cannot leave the
    // numbers of an earlier shape. The branches below ignore the result and go on to the overlay.
    auto completion = [&](caption_region_item_class& region) {
        region.set_statistics(0, -1.0f, 0);
        return region_statistics(name, region, 1);
    };
    switch (kind) {
    case CAPTION_TYPE_ELLIPSE:
        if (edit_caption_is_region) {
            static_cast<caption_ellipse_class&>(*item).fix_point_consistency();
            completion(static_cast<caption_region_item_class&>(*item));
        }
        break;
    case CAPTION_TYPE_RECTANGLE:
        if (edit_caption_is_region == 1) completion(static_cast<caption_region_item_class&>(*item));
        break;
    case CAPTION_TYPE_FREEFORM: completion(static_cast<caption_region_item_class&>(*item)); break;
    case CAPTION_TYPE_SPLINE: {
        completion(static_cast<caption_region_item_class&>(*item));
        norva_ref_ptr<caption_spline_class> s(static_cast<caption_spline_class*>(item.get()));
        if (set_spline_volumes(selected_image, s, 0) != 0) {
            norva_log_error() << name << ": could not set_spline_volume" << norva_log_eol;
            return -1;
        }
        break;
    }
    default:
        return 0;
    }
    // One index addresses both the image's list and the overlay, so the overlay has to keep its
    // items in list order. A missing canvas counts as a failure.
    if (!canvas || replace_widget_caption_item(canvas.get(), markup_overlay, markup_edit_caption, item, 0) != 0) {
        norva_log_error() << name << ": can't replace caption, item #" << markup_edit_caption << norva_log_eol;
        return -1;
    }
    force_widget_redraw(canvas.get());
    return 0;
}
