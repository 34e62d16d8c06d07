// The handle squares of the image's captions in overlay 2, the hit test that
// moves the pointer onto the nearest handle, the eraser's squares, and the
// undo entries and reset of the engine's markup changes.
#include <strings.h>

#include <cmath>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_spline.h"
#include "port/ui/ui.h"
#include "study/image_undo.h"
#include "tools/markup/display_markup.h"

namespace {
// Translates between captions and the points by which they are grasped. A single collection
// routine lists a caption's handles in a fixed order; drawing turns each into a small square
// caption for the handle overlay, and the hit test measures the distance to each, so a square on
// screen and a handle index agree. The eraser uses one control point per caption instead and
// builds its squares from the markup overlay. Squares go into lists of their own and never into
// the image's markup list. The undo functions at the end store entries through
// replace_markup_list.
const double k_pi = 4.0 * std::atan(1.0);

// An empty owner takes every caption; another only the captions it owns.
bool owner_takes(const norva_string_class& owner, const base_caption_item_class& item) {
    if (owner.empty()) return true;
    // Ignores case, as the eraser's own owner test does; if the two disagreed, squares would be
    // shown for captions that a click cannot erase.
    return strcasecmp(owner.c_str(), item.owner.c_str()) == 0;
}

const char* kind_line(int32_t kind) {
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

// A closed five-point square of half side r around (x, y).
norva_ref_ptr<base_caption_item_class> square_item(float x, float y, float r) {
    // The fifth point repeats the first to close the outline. Around (50, 40) with r = 3 the
    // corners run from (47, 37) to (53, 43).
    norva_ref_ptr<caption_polyline_class> square(new caption_polyline_class);
    square->set_num_points(5, 1);
    square->set_point(0, x - r, y - r);
    square->set_point(1, x + r, y - r);
    square->set_point(2, x + r, y + r);
    square->set_point(3, x - r, y + r);
    square->set_point(4, x - r, y - r);
    return norva_ref_ptr<base_caption_item_class>(square.get());
}

}  // namespace

int32_t markup_square_radius(int32_t width, int32_t height, float magnification) {
    // One percent of the larger side, in whole pixels: 1200 by 800 gives 12, and a side under 100
    // gives 0, which the lower bound below makes up for.
    const int32_t m = (width > height ? width : height) / 100;
    // A level of 0 (none read yet) or not finite takes the least band: the
    // quotient would overflow the radius.
    if (magnification == 0.0f || !std::isfinite(magnification)) return 3;
    // The squares lie in image coordinates and are enlarged with the image, so dividing by the
    // magnification keeps their size on screen about the same: 12 at level 4 gives 3.
    const int32_t r = static_cast<int32_t>(std::trunc(static_cast<double>(m) / magnification));
    int32_t bound = 3;
    if (magnification > 1.0f && magnification <= 2.0f)
        bound = 2;
    else if (magnification > 2.0f && magnification <= 4.0f)
        bound = 1;
    // The bound keeps a square from shrinking to nothing. A 300 pixel side at level 2 gives 3 / 2,
    // cut to 1, and the bound of 2 wins.
    return r > bound ? r : bound;
}

// Stores the radius in square_radius, which the eraser's squares and square_draw read afterwards.
// It is called anew before each set of squares, since the widget size and the magnification can
// change in between.
int display_markup_class::compute_square_radius() {
    int32_t w = 0, h = 0;
    get_widget_dimensions(canvas.get(), w, h);
    square_radius = markup_square_radius(w, h, magnification_level);
    return square_radius;
}

namespace {
// The handles of one caption in handle order, each handed to add(point,
// large) as it is found, large for a rectangle's rotation handle; -1 when
// its points cannot be read. Kinds without handles add nothing.
template <class Add>
int collect_handles(const char* name, base_caption_item_class& item, Add add) {
    // The order of the add calls is a contract: the position of a point here is the handle number
    // that perform_edit_motion later receives. Adding, dropping or swapping a handle needs the
    // same change there.
    switch (item.get_caption_type()) {
    case CAPTION_TYPE_TEXT: {
        auto& t = static_cast<caption_text_class&>(item);
        add(caption_point_f{t.x, t.y}, false);
        break;
    }
    case CAPTION_TYPE_CALIPER: {
        auto& c = static_cast<caption_caliper_class&>(item);
        add(c.image_points[0], false);
        add(c.image_points[1], false);
        break;
    }
    case CAPTION_TYPE_ANGLE:
        for (int32_t i = 0; i < 4; ++i) {
            caption_point_f p{0, 0};
            static_cast<caption_angle_class&>(item).get_point(i, p.x, p.y);
            add(p, false);
        }
        break;
    // Point 0 is the centre, by which the edit moves the whole ellipse; the other two change its
    // shape.
    case CAPTION_TYPE_ELLIPSE: {
        auto& e = static_cast<caption_ellipse_class&>(item);
        for (int32_t i = 0; i < 3; ++i) {
            caption_point_f p{0, 0};
            uint8_t final_flag = 1;
            e.get_point(i, p.x, p.y, final_flag);
            if (!final_flag) norva_log_info() << name << ": HEY, why isn't the ellipse point finalized?" << norva_log_eol;
            add(p, false);
        }
        break;
    }
    case CAPTION_TYPE_ARROW:
        for (int32_t i = 0; i < 2; ++i) {
            caption_point_f p{0, 0};
            static_cast<caption_arrow_class&>(item).get_point(i, p.x, p.y);
            add(p, false);
        }
        break;
    case CAPTION_TYPE_LINE_ARROW:
        for (int32_t i = 0; i < 2; ++i) {
            caption_point_f p{0, 0};
            static_cast<caption_line_arrow_class&>(item).get_point(i, p.x, p.y);
            add(p, false);
        }
        break;
    case CAPTION_TYPE_RECTANGLE: {
        auto& r = static_cast<caption_rectangle_class&>(item);
        const float x0 = r.image_points[0].x, y0 = r.image_points[0].y;
        const float x1 = r.image_points[1].x, y1 = r.image_points[1].y;
        // The stored corners are not turned. The shown ones come from turning about corner 0, and
        // the angle is negated because y grows downward while a positive rotation runs
        // counterclockwise on screen.
        const double a = -r.rotation * k_pi / 180.0, c = std::cos(a), s = std::sin(a);
        auto turned = [&](double u, double v) {
            return caption_point_f{static_cast<float>(x0 + u * c - v * s), static_cast<float>(y0 + u * s + v * c)};
        };
        // Handle 0 is the far corner, 1 the centre and 2 the rotation handle; corner 0 itself has
        // none. For corners (100, 100) and (140, 120) at 90 degrees they are shown at (120, 60),
        // (110, 80) and (100, 60).
        add(turned(x1 - x0, y1 - y0), false);
        add(turned((x0 + x1) / 2.0 - x0, (y0 + y1) / 2.0 - y0), false);
        add(turned(x1 - x0, 0), true);
        break;
    }
    case CAPTION_TYPE_FREEFORM: {
        const std::vector<caption_point_f>& points = static_cast<caption_freeform_class&>(item).image_points;
        // The closing point is added as well, so n points take the numbers 0 to n - 1 and the
        // centre is number n, which is how the edit tells it apart.
        for (const caption_point_f& p : points) add(p, false);
        // The centre of every point but the closing one; under two points it
        // is point 0 (or the origin without any).
        caption_point_f centre{0, 0};
        if (points.size() >= 2) {
            double sx = 0, sy = 0;
            for (size_t i = 0; i + 1 < points.size(); ++i) sx += points[i].x, sy += points[i].y;
            const double n = static_cast<double>(points.size() - 1);
            centre = caption_point_f{static_cast<float>(sx / n), static_cast<float>(sy / n)};
        } else if (!points.empty()) {
            centre = points[0];
        }
        add(centre, false);
        break;
    }
    case CAPTION_TYPE_PROFILE: {
        auto& p = static_cast<caption_profile_class&>(item);
        const caption_point_f a = p.image_points[0], b = p.image_points[1];
        add(a, false);
        add(b, false);
        // The midpoint is handle 2 and serves to move the whole line, while 0 and 1 move one end
        // each.
        add(caption_point_f{(a.x + b.x) / 2, (a.y + b.y) / 2}, false);
        break;
    }
    case CAPTION_TYPE_GRAPH: {
        auto& g = static_cast<caption_graph_class&>(item);
        caption_point_f p{0, 0};
        float w = 0, h = 0;
        g.get_point(0, p.x, p.y);
        g.get_size(w, h);
        add(p, false);
        // The size runs right and up from the anchor, hence the minus: anchor (100, 200) with size
        // 50 by 40 puts this handle at (150, 160).
        add(caption_point_f{p.x + w, p.y - h}, false);
        break;
    }
    case CAPTION_TYPE_SPLINE: {
        auto& s = static_cast<caption_spline_class&>(item);
        const int32_t k = s.get_number_of_control_points();
        for (int32_t i = 0; i < k; ++i) {
            caption_point_f p{0, 0};
            // A failed read ends the whole collection, although the points before it have already
            // been handed to add.
            if (s.get_control_point(i, p.x, p.y) != 0) {
                norva_log_error() << name << ": could not get_control_point" << norva_log_eol;
                return -1;
            }
            add(p, false);
        }
        break;
    }
    case CAPTION_TYPE_ORTHO_CALIPER:
        for (int32_t i = 0; i < 4; ++i) {
            caption_point_f p{0, 0};
            static_cast<caption_ortho_caliper_class&>(item).get_point(i, p.x, p.y);
            add(p, false);
        }
        break;
    // An unknown kind is no error: it gets no squares and can never be hit.
    default:
        break;
    }
    return 0;
}
}  // namespace

// Appends to out without clearing it first. If large is given, it grows in step with out, so an
// index is valid in both; get_control_point passes null because it needs no sizes.
int display_markup_class::caption_handles(const char* name, base_caption_item_class& item,
                                          std::vector<caption_point_f>& out, std::vector<uint8_t>* large) {
    return collect_handles(name, item, [&](const caption_point_f& p, bool big) {
        out.push_back(p);
        if (large) large->push_back(big ? 1 : 0);
    });
}

// With draw at 0 it only clears the handle overlay and does not look at the captions, so that list
// may be null. A nonzero no_redraw leaves the repaint to the caller in both directions.
int display_markup_class::square_draw(int32_t draw, norva_ref_ptr<caption_class> captions, norva_string_class owner,
                                      int32_t no_redraw) {
    static const char name[] = "display_markup_class::square_draw";
    if (draw == 0) {
        set_widget_caption_cleared(canvas.get(), handle_overlay);
        if (!no_redraw) force_widget_redraw(canvas.get());
        return 0;
    }
    if (!captions) {
        norva_log_debug() << name << ": markup caption list is NULL" << norva_log_eol;
        return 0;
    }
    const int32_t count = captions->get_number_of_captions();
    if (count < 1) {
        norva_log_debug() << name << ": No captions in list" << norva_log_eol;
        return 0;
    }
    compute_square_radius();
    norva_log_debug() << name << ": square radius " << square_radius << norva_log_eol;
    norva_ref_ptr<caption_class> squares(new caption_class);
    const float r = static_cast<float>(square_radius);
    for (int32_t i = 0; i < count; ++i) {
        norva_ref_ptr<base_caption_item_class> item;
        if (captions->get_caption(i, item) != 0 || !item) {
            norva_log_error() << name << ": could not get caption " << i << norva_log_eol;
            return -1;
        }
        if (!owner_takes(owner, *item)) continue;
        if (const char* line = kind_line(item->get_caption_type())) norva_log_debug() << name << line << norva_log_eol;
        std::vector<caption_point_f> handles;
        std::vector<uint8_t> large;
        // Returning here leaves the overlay as it was, because the new squares are handed over
        // only after the loop.
        if (caption_handles(name, *item, handles, &large) != 0) return -1;
        for (size_t h = 0; h < handles.size(); ++h)
            squares->add_a_caption(square_item(handles[h].x, handles[h].y, large[h] ? 1.5f * r : r), -1);
    }
    // The complete list is handed over in one call, after which the overlay holds one square for
    // each handle of the captions that passed the owner test.
    set_widget_caption_typed(canvas.get(), squares, handle_overlay, 1, 1, 1, 1);
    squares_drawn = 1;
    if (!no_redraw) force_widget_redraw(canvas.get());
    return 0;
}

// Needs an image with a caption list even for clearing; without one it logs, returns 0 and leaves
// the squares on screen.
int display_markup_class::draw_all_squares(int32_t draw, norva_string_class owner, int32_t no_redraw) {
    static const char name[] = "display_markup_class::draw_all_squares";
    if (!selected_image) {
        norva_log_error() << name << ": no selected image, unable to draw squares" << norva_log_eol;
        return 0;
    }
    if (!selected_image->get_markup_list()) {
        norva_log_error() << name << ": markup caption list is NULL" << norva_log_eol;
        return 0;
    }
    return square_draw(draw, selected_image->get_markup_list(), owner, no_redraw);
}

int display_markup_class::draw_last_caption_squares(int32_t draw, norva_string_class owner, int32_t no_redraw) {
    static const char name[] = "display_markup_class::draw_last_caption_squares";
    const norva_ref_ptr<caption_class> list = selected_image ? selected_image->get_markup_list()
                                                             : norva_ref_ptr<caption_class>();
    if (!list) {
        norva_log_error() << name << ": markup caption list is NULL" << norva_log_eol;
        return 0;
    }
    if (list->get_number_of_captions() < 1) {
        norva_log_error() << name << ": no captions to draw!" << norva_log_eol;
        return 0;
    }
    // The last caption is wrapped in a list of its own so that square_draw can be used unchanged.
    // The owner test in there still applies, so a caption of someone else gets no squares.
    norva_ref_ptr<base_caption_item_class> last;
    list->get_caption(list->get_number_of_captions() - 1, last);
    norva_ref_ptr<caption_class> one(new caption_class);
    one->add_a_caption(last, -1);
    return square_draw(draw, one, owner, no_redraw);
}

// Expects x and y in image coordinates and a list that is not empty: with last_only and no
// captions the loop would start at index -1. Finding nothing is not an error; it returns 0 with
// caption_out at -1, handle_out at 0 and point_out untouched.
int display_markup_class::find_closest_handle(const char* name, caption_class& list, int32_t x, int32_t y,
                                              int32_t last_only, const norva_string_class& owner, int32_t& caption_out,
                                              int32_t& handle_out, caption_point_f& point_out) {
    const int32_t count = list.get_number_of_captions();
    // Asked once before the loop, so that with debug logging off the kind's text is not even
    // looked up for each caption.
    const bool debug = norva_log_debug().live();
    float best = 9999999.0f;
    caption_out = -1;
    handle_out = 0;
    for (int32_t i = last_only == 1 ? count - 1 : 0; i < count; ++i) {
        base_caption_item_class* item = list.entries[static_cast<size_t>(i)].item.get();
        if (!item) {
            norva_log_error() << name << ": could not get caption " << i << norva_log_eol;
            return -1;
        }
        if (!owner_takes(owner, *item)) continue;
        if (debug)
            if (const char* line = kind_line(item->get_caption_type())) norva_log_debug() << name << line << norva_log_eol;
        // Each handle is weighed as it is found: the test runs on each
        // pointer move of the edit tool.
        int32_t h = 0;
        const int found = collect_handles(name, *item, [&](const caption_point_f& p, bool) {
            const float dx = p.x - static_cast<float>(x), dy = p.y - static_cast<float>(y);
            const float d = std::sqrt(dx * dx + dy * dy);
            // Strictly smaller, so on a tie the handle found first wins. A closed freeform depends
            // on this: its first and last point coincide, and the edit moves both only when it is
            // given handle 0.
            if (d < best) {
                best = d;
                caption_out = i;
                handle_out = h;
                point_out = p;
            }
            ++h;
        });
        if (found != 0) return -1;
    }
    return 0;
}

// Works in three steps: widget position to image position, search, then the found point back to
// the screen for the pointer. The outputs are written only after a successful search, so a caller
// should preset them to detect the early returns.
int display_markup_class::find_and_warp_to_closest_handle(int32_t x, int32_t y, int32_t& handle_out,
                                                          int32_t& caption_out, int32_t last_only,
                                                          norva_string_class owner) {
    static const char name[] = "display_markup_class::find_and_warp_to_closest_handle";
    const norva_ref_ptr<caption_class> list = selected_image ? selected_image->get_markup_list()
                                                             : norva_ref_ptr<caption_class>();
    if (!list) {
        norva_log_debug() << name << ": markup caption list is NULL" << norva_log_eol;
        return 0;
    }
    const int32_t count = list->get_number_of_captions();
    if (count < 1) {
        norva_log_debug() << name << ": No captions in list" << norva_log_eol;
        return 0;
    }
    int32_t mx = 0, my = 0;
    // The caption points are not scaled or rotated with the widget, so the mouse position has to
    // be brought into their space before distances mean anything.
    get_widget_unrotated_unscaled_pixel(canvas.get(), x, y, mx, my);
    int32_t best_caption = -1, best_handle = 0;
    caption_point_f best_point{0, 0};
    if (find_closest_handle(name, *list, mx, my, last_only, owner, best_caption, best_handle, best_point) != 0)
        return -1;
    handle_out = best_handle;
    caption_out = best_caption;
    // Putting the pointer onto the handle removes the gap between the click and the handle;
    // without it the first real move would make the caption jump by that gap.
    if (best_caption >= 0) {
        double cx = 0, cy = 0;
        if (get_widget_rotated_image_pixel(canvas.get(), static_cast<double>(best_point.x),
                                           static_cast<double>(best_point.y), cx, cy) != 0) {
            norva_log_error() << name << ": error getting widget position for pointer move" << norva_log_eol;
            cx = cy = 0;
        }
        // Adds half a pixel away from zero before the fraction is cut off, so 12.5 becomes 13,
        // -12.5 becomes -13 and 7.4 becomes 7.
        const int32_t rx = caption_trunc(cx >= 0 ? cx + 0.5 : cx - 0.5);
        const int32_t ry = caption_trunc(cy >= 0 ? cy + 0.5 : cy - 0.5);
        // SetCursorPos wants screen coordinates, so the client area's corner is converted and
        // added: a corner at (300, 200) and a handle at (40, 25) give (340, 225).
        port::win::POINT origin{0, 0};
        if (canvas) port::win::ClientToScreen(canvas->GetSafeHwnd(), &origin);
        if (!port::win::SetCursorPos(origin.x + rx, origin.y + ry))
            norva_log_error() << name << ": could not warp cursor to position x " << rx << " y " << ry
                              << norva_log_eol;
    }
    // The squares have served their purpose once the search is over, so they are cleared whether
    // or not a handle was found.
    draw_all_squares(0, norva_string_class(""), 0);
    return 0;
}

// Gives the one point that stands for a caption in the eraser, both for placing its square and for
// measuring the click's distance. The outputs are written only on success.
int display_markup_class::get_control_point(const norva_ref_ptr<base_caption_item_class>& item, int32_t& x_out,
                                            int32_t& y_out) {
    static const char name[] = "display_markup_class::get_control_point";
    if (!item) {
        norva_log_error() << name << "unknown caption" << norva_log_eol;
        return -1;
    }
    caption_point_f p{0, 0};
    switch (item->get_caption_type()) {
    case CAPTION_TYPE_FREEFORM:
        if (static_cast<caption_freeform_class&>(*item).get_first_point(p.x, p.y) != 0) return -1;
        break;
    case CAPTION_TYPE_SPLINE:
        if (static_cast<caption_spline_class&>(*item).get_control_point(0, p.x, p.y) != 0) return -1;
        break;
    case CAPTION_TYPE_TEXT:
    case CAPTION_TYPE_CALIPER:
    case CAPTION_TYPE_ANGLE:
    case CAPTION_TYPE_ELLIPSE:
    case CAPTION_TYPE_ARROW:
    case CAPTION_TYPE_LINE_ARROW:
    case CAPTION_TYPE_PROFILE:
    case CAPTION_TYPE_ORTHO_CALIPER:
    case CAPTION_TYPE_GRAPH: {
        // For these kinds the control point is simply handle 0, so it follows the collection order
        // above.
        std::vector<caption_point_f> handles;
        if (caption_handles(name, *item, handles, nullptr) != 0 || handles.empty()) return -1;
        p = handles[0];
        break;
    }
    // The exception: handle 0 of a rectangle is the far corner, whereas this takes corner 0, the
    // pivot, which stays in place whatever the rotation.
    case CAPTION_TYPE_RECTANGLE:
        static_cast<caption_rectangle_class&>(*item).get_point(0, p.x, p.y);
        break;
    default:
        norva_log_error() << name << "unknown caption" << norva_log_eol;
        return -1;
    }
    x_out = caption_trunc(p.x);
    y_out = caption_trunc(p.y);
    return 0;
}

// Draws the eraser's squares, one per caption rather than one per handle. It fails with -1 when
// the overlay is empty, so callers refresh the overlay first and, after an erase, call this only
// if captions remain.
int display_markup_class::create_caption_squares(norva_string_class owner) {
    static const char name[] = "display_markup_class::create_caption_squares";
    const int32_t n = count_markup_overlay_items(canvas.get());
    if (n < 1) {
        norva_log_info() << name << ": no caption items to make squares for" << norva_log_eol;
        return -1;
    }
    compute_square_radius();
    norva_ref_ptr<caption_class> squares(new caption_class);
    for (int32_t i = 0; i < n; ++i) {
        norva_ref_ptr<base_caption_item_class> item;
        if (get_widget_caption_item(canvas.get(), markup_overlay, i, item) != 0 || !item) {
            norva_log_error() << name << ": problem getting markup caption item " << i << " from widget caption list of "
                              << n << " items" << norva_log_eol;
            return -1;
        }
        if (!owner_takes(owner, *item)) continue;
        int32_t cx = 0, cy = 0;
        if (get_control_point(item, cx, cy) != 0) {
            norva_log_error() << name << ": problem getting caption item control point " << i
                              << " from caption list of " << n << " items" << norva_log_eol;
            return -1;
        }
        // The centre is the control point already cut to whole pixels, the same value the eraser
        // compares with the click.
        squares->add_a_caption(square_item(cx, cy, static_cast<float>(square_radius)), -1);
    }
    set_widget_caption_typed(canvas.get(), squares, handle_overlay, 1, 1, 1, 1);
    force_widget_redraw(canvas.get());
    return 0;
}

// --- undo ----------------------------------------------------------------------------

int display_markup_class::undo_for_new_caption(const image_tree_ref& image) {
    static const char name[] = "display_markup_class::undo_for_new_caption";
    if (!image || !image->get_markup_list()) {
        norva_log_info() << name << ": no caption to delete" << norva_log_eol;
        return -1;
    }
    const int32_t count = image->get_markup_list()->get_number_of_captions();
    if (count < 1) {
        norva_log_info() << name << ": no caption items in list" << norva_log_eol;
        return 0;
    }
    // The null item says that nothing stood at this index before, in contrast to an edit or an
    // erase, which pass the caption itself.
    if (replace_markup_list(*image, count - 1, norva_ref_ptr<base_caption_item_class>(), 1, 0) != 0) {
        norva_log_error() << name << ": could not store caption item for undo " << norva_log_eol;
        return -1;
    }
    return 0;
}

// Looks the caption up by its index, so it has to run while the caption is still in the list. Code
// that has already deleted it uses undo_for_erase_item with the reference it kept.
int display_markup_class::undo_for_erase(const image_tree_ref& image, int32_t index) {
    static const char name[] = "display_markup_class::undo_for_erase";
    norva_ref_ptr<base_caption_item_class> item;
    if (!image || !image->get_markup_list() || image->get_markup_list()->get_caption(index, item) != 0 || !item) {
        norva_log_error() << name << ": could not get caption " << index << norva_log_eol;
        return -1;
    }
    return undo_for_erase_item(image, index, item);
}

// The item must not be null, as it is used without a test. A return of 0 means that the erase may
// stand, not that an undo entry exists.
int display_markup_class::undo_for_erase_item(const image_tree_ref& image, int32_t index,
                                              const norva_ref_ptr<base_caption_item_class>& item) {
    static const char name[] = "display_markup_class::undo_for_erase";
    if (item->get_caption_type() == CAPTION_TYPE_ANGLE) {
        float value = 0;
        int32_t show = 0;
        if (static_cast<caption_angle_class&>(*item).get_smooth_rotation(value, show) != 0) {
            norva_log_error() << name << ": could not get smooth rotation " << norva_log_eol;
            return -1;
        }
        // An angle that shows its smooth rotation is erased without an undo entry.
        if (show == 1) return 0;
    }
    // Likewise for a rectangle whose region lines are not shown: the deletion stands, but nothing
    // is stored to bring it back.
    if (item->get_caption_type() == CAPTION_TYPE_RECTANGLE &&
        static_cast<caption_rectangle_class&>(*item).get_show_region_lines() == 0)
        return 0;
    // The last argument is 1 for an erase, while edits and new captions pass 0.
    if (replace_markup_list(*image, index, item, 1, 1) != 0) {
        norva_log_error() << name << ": could not store caption item for undo " << norva_log_eol;
        return -1;
    }
    image->set_markup_changed(1);
    return 0;
}

// Resets each image's markup list and skips null entries. It stores no undo entries and does not
// redraw, and only an empty vector is an error.
int display_markup_class::perform_markup_reset(const std::vector<image_tree_ref>& images) {
    static const char name[] = "display_markup_class::perform_markup_reset";
    if (images.empty()) {
        norva_log_error() << name << ": trying to reset markup, no images given though." << norva_log_eol;
        return -1;
    }
    for (const image_tree_ref& image : images)
        if (image) image->reset_markup_list();
    return 0;
}
