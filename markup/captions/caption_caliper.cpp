/*
 * Measures the distance between two image points and draws it as a ticked line with a length
 * label. The length comes from the image points and the scales, the drawing from rounded screen
 * points, so zooming changes the picture but not the number. setup_object maps the points, builds
 * the line, formats and places the label, then joins the two bounding boxes; do_final_move and
 * get_text return -1 until it has run. The free functions for direction, ticks and label placement
 * keep no state, so another line caption can call them with its own points.
 */
#include "markup/captions/caption_caliper.h"

#include <strings.h>

#include <cmath>

#include "base/norva_log.h"
#include "markup/captions/caption_region.h"

using port::win::HDC;
using port::win::POINT;
using port::win::TEXTMETRIC;

namespace {

// Rows d and d + 6 describe the same line drawn the opposite way, so they swap first and second
// and share the slide: row 0 has 7 and 1, row 6 has 1 and 7. Keep that symmetry when changing a
// row.
struct placement_row {
    int32_t first;
    int32_t second;
    float slide_x;
    float slide_y;
};

// By dodecant: the label's justification beyond the start, beyond the end,
// and the direction it slides in to stay inside the image.
const placement_row k_placements[12] = {
    {7, 1, 0, 1}, {8, 0, 0, 1}, {8, 0, 1, 0}, {5, 3, 1, 0}, {2, 6, 1, 0}, {2, 6, 0, 1},
    {1, 7, 0, 1}, {0, 8, 0, 1}, {0, 8, 1, 0}, {3, 5, 1, 0}, {6, 2, 1, 0}, {6, 2, 0, 1},
};

// The label's box lies wholly inside the image's screen rectangle.
bool label_fits(const caption_text_class& label, const region_rect* image_rect) {
    const region_rect none;
    region_rect box;
    label.get_bounding_box(box);
    region_rect inside;
    // The intersection cannot be larger than the box, so a matching width and height mean that
    // nothing was cut off. A null image_rect is replaced by a default rectangle.
    inside.intersect(box, image_rect ? *image_rect : none);
    return inside.width >= box.width && inside.height >= box.height;
}

// The unit vector of (dx, dy); (1, 0) when the points coincide.
void unit_direction(double dx, double dy, double& ux, double& uy) {
    ux = 1.0;
    uy = 0.0;
    // Both parts must be tiny: a horizontal or vertical line has one zero part and still has a
    // direction. Returning here also avoids dividing by a zero length.
    if (std::fabs(dx) < 1e-8 && std::fabs(dy) < 1e-8) return;
    const double length = std::sqrt(dx * dx + dy * dy);
    ux = dx / length;
    uy = dy / length;
}

}  // namespace

int32_t caption_caliper_dodecant(double dx, double dy) {
    // The axis tests come first so that dx is never near zero in the division below. A zero vector
    // ends here too, as dodecant 0.
    if (std::fabs(dy) < 1e-5) return dx >= 0 ? 0 : 6;
    if (std::fabs(dx) < 1e-5) return dy >= 0 ? 9 : 3;
    const double r = dy / dx;
    // The limits on the slope are the tangents of 22.5, 45 and 67.5 degrees. Opposite vectors have
    // the same slope, so the signs must pick the half: (10, 5) and (-10, -5) both give 0.5, but
    // the first is dodecant 11 and the second 5.
    if (dx > 0 && dy > 0) return r < 0.4142 ? 0 : r < 1 ? 11 : r < 2.4142 ? 10 : 9;
    if (dx < 0 && dy > 0) return r < -2.4142 ? 9 : r < -1 ? 8 : r < -0.4142 ? 7 : 6;
    if (dx < 0 && dy < 0) return r < 0.4142 ? 6 : r < 1 ? 5 : r < 2.4142 ? 4 : 3;
    return r < -2.4142 ? 3 : r < -1 ? 2 : r < -0.4142 ? 1 : 0;
}

int32_t caption_caliper_label_justification(int32_t dodecant, bool beyond_end) {
    // A dodecant outside 0 to 11 falls back to row 0 instead of reading past the table.
    const placement_row& row = k_placements[(dodecant >= 0 && dodecant < 12) ? dodecant : 0];
    return beyond_end ? row.second : row.first;
}

void caption_set_ticked_line(caption_polyline_class& line, caption_point_f s, caption_point_f e, double tick) {
    double ux, uy;
    unit_direction(static_cast<double>(e.x) - s.x, static_cast<double>(e.y) - s.y, ux, uy);
    // The tick is the line's direction turned by a right angle. From (0, 0) to (10, 0) with tick 2
    // it is (0, 2), and the points run (0, 2), (0, -2), (0, 0), (10, 0), (10, 2), (10, -2). Going
    // back over half of the first tick lets one polyline draw all three strokes.
    const double tx = -tick * uy;
    const double ty = tick * ux;
    const double points[6][2] = {{s.x + tx, s.y + ty}, {s.x - tx, s.y - ty}, {s.x, s.y},
                                 {e.x, e.y},           {e.x + tx, e.y + ty}, {e.x - tx, e.y - ty}};
    line.set_num_points(6, 1);
    for (int i = 0; i < 6; ++i) line.set_point(i, static_cast<float>(points[i][0]), static_cast<float>(points[i][1]));
}

void caption_place_line_label(caption_text_class& label, const norva_string_class& text, caption_point_f s,
                              caption_point_f e, double gap, bool beyond_end, const caption_layout_call& call,
                              int32_t thickness) {
    const double dx = static_cast<double>(e.x) - s.x;
    const double dy = static_cast<double>(e.y) - s.y;
    double ux, uy;
    unit_direction(dx, dy, ux, uy);
    const placement_row& row = k_placements[caption_caliper_dodecant(dx, dy)];
    // First try, before the start. For a line from (100, 50) to (200, 50) with gap 6 the label is
    // anchored at (94, 50); the second try below would anchor it at (206, 50).
    label.set_text_and_position(text, static_cast<float>(s.x - gap * ux), static_cast<float>(s.y - gap * uy),
                                CAPTION_POS_IMAGE_PIXELS, row.first);
    // Set once for both tries, since the two ends share the slide direction. It has to be in place
    // before the label is laid out.
    label.set_keep_inside(1, 0, row.slide_x, row.slide_y);
    call.lay_out_on_screen(label, thickness);
    // label_fits reads the bounding box, so each change of position needs a new layout before the
    // next test.
    if (beyond_end && !label_fits(label, call.image_rect)) {
        label.set_text_and_position(text, static_cast<float>(e.x + gap * ux), static_cast<float>(e.y + gap * uy),
                                    CAPTION_POS_IMAGE_PIXELS, row.second);
        call.lay_out_on_screen(label, thickness);
    }
    // Reached after either try, so it also covers a failed start when beyond_end is false. The
    // midpoint is the last resort and is not tested again; sliding is switched off for it.
    if (!label_fits(label, call.image_rect)) {
        label.set_text_and_position(text, static_cast<float>((static_cast<double>(s.x) + e.x) / 2),
                                    static_cast<float>((static_cast<double>(s.y) + e.y) / 2), CAPTION_POS_IMAGE_PIXELS,
                                    CAPTION_BOTTOM_MIDDLE);
        label.set_keep_inside(1, 0, 0, 0);
        call.lay_out_on_screen(label, thickness);
    }
}

caption_caliper_class::caption_caliper_class() = default;

caption_caliper_class::~caption_caliper_class() = default;

void caption_caliper_class::set_scale(float x_scale_value, float y_scale_value, int32_t units_value,
                                      int32_t precision_value) {
    store_scale("caption_caliper_class::set_scale", x_scale_value, y_scale_value, units_value, precision_value);
}

int caption_caliper_class::get_distance(float& distance, int32_t& units_out) const {
    // Each axis is scaled before the lengths are combined, which keeps the result right for pixels
    // that are not square. With scales 1 and 2, points (0, 0) and (3, 2) give 3 and 4, so a
    // distance of 5.
    const double dx = (static_cast<double>(image_points[1].x) - image_points[0].x) * x_scale;
    const double dy = (static_cast<double>(image_points[1].y) - image_points[0].y) * y_scale;
    distance = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    units_out = units;
    return 0;
}

// The copy includes the layout state, and the caller owns it.
base_caption_item_class* caption_caliper_class::clone() const { return new caption_caliper_class(*this); }

void caption_caliper_class::setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x,
                                         float zoom_y, const region_rect* image_rect, const region_rect* window_rect,
                                         int32_t line_thickness, HDC device_context, TEXTMETRIC font_struct,
                                         int32_t min_char, int32_t max_char, const caption_char_extents* font_extents,
                                         int32_t rotation_kind, int32_t image_width, int32_t image_height) {
    static const char name[] = "caption_caliper_class::setup_object";
    const caption_layout_call call{image_origin_x, image_origin_y, zoom_x,       zoom_y,       image_rect,
                                   window_rect,    line_thickness, device_context, font_struct, min_char,
                                   max_char,       font_extents,   rotation_kind, image_width, image_height};
    for (int i = 0; i < 2; ++i) screen_points[i] = call.rounded_screen_point(image_points[i]);
    const caption_point_f& s = screen_points[0];
    const caption_point_f& e = screen_points[1];

    // One size drives both tick and gap: an extent of 500 gives q = 5, so ticks 10 long and a
    // label 3 beyond the end.
    const double q = 0.01 * call.image_rect_extent();
    caption_set_ticked_line(line_item, s, e, q);
    call.lay_out_on_screen(line_item);

    float distance = 0;
    int32_t distance_units = 0;
    get_distance(distance, distance_units);
    norva_string_class label;
    caption_format_length(name, distance, precision, units, norva_string_class(), 0, suffix, label);
    // The text as drawn, for whoever checks a measurement against its points.
    norva_log_debug() << name << ": label \"" << label << "\" from " << image_points[0].x << ", " << image_points[0].y
                      << " to " << image_points[1].x << ", " << image_points[1].y << norva_log_eol;

    caption_place_line_label(label_item, label, s, e, 0.6 * q, true, call, line_thickness);

    region_rect box;
    // Starting from the label's box drops whatever an earlier layout left in bounding_box.
    label_item.get_bounding_box(bounding_box);
    line_item.get_bounding_box(box);
    bounding_box.unite(box);
    is_set_up = 1;
}

int caption_caliper_class::do_final_move(int32_t dx, int32_t dy) {
    static const char name[] = "caption_caliper_class::do_final_move";
    if (!is_set_up) {
        norva_log_error() << name << ": the caliper object has not been set up yet" << norva_log_eol;
        return -1;
    }
    label_item.do_final_move(dx, dy);
    line_item.do_final_move(dx, dy);
    // Only the laid-out positions move. The image points stay, so the next setup_object starts
    // again from them without this shift.
    for (caption_point_f& p : screen_points) {
        p.x = static_cast<float>(static_cast<double>(p.x) + dx);
        p.y = static_cast<float>(static_cast<double>(p.y) + dy);
    }
    bounding_box.offset(dx, dy);
    return 0;
}

int caption_caliper_class::get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) {
    static const char name[] = "caption_caliper_class::get_text";
    // Cleared first, so a call before setup leaves an empty text at 0, 0.
    text.clear();
    x = 0;
    y = 0;
    if (!is_set_up) {
        norva_log_error() << name << ": the setup_object() has not been run for this caliper." << norva_log_eol;
        return -1;
    }
    if (label_item.get_text(i, text, x, y) != 0) {
        norva_log_error() << name << ": unable to get text object #" << i << ".  only #0 is a valid number"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

int caption_caliper_class::get_primitive(int32_t i, int32_t kind, const POINT*& points, int32_t& count) {
    return caption_line_primitive("get_primitive", "caliper", is_set_up, line_item, i, kind, points, count);
}

int caption_caliper_class::get_control_point(int32_t& x, int32_t& y) {
    // The control point is the start of the line, in screen coordinates.
    return caption_point_control("caption_caliper_class::get_control_point", "caliper", is_set_up, &screen_points[0], x,
                                 y);
}

int caption_caliper_class::write_xml_attributes(caption_attribute_list& list) {
    write_end_points(list);
    add_xml_attribute(list, "suffix", suffix);
    write_calibration(list);
    return base_caption_item_class::write_xml_attributes(list);
}

int caption_caliper_class::update_with_xml_attribute(const norva_name_value_class& attribute) {
    // A return of 0 means the attribute was taken; what neither test here recognises goes to the
    // base class.
    if (read_two_point_attribute(attribute)) return 0;
    if (strcasecmp(attribute.name.c_str(), "suffix") == 0) {
        set_suffix(attribute.value);
        return 0;
    }
    return base_caption_item_class::update_with_xml_attribute(attribute);
}
