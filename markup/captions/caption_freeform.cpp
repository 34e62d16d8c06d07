/*
 * Keeps a freehand contour as image points and turns it into a drawn outline with labels. While
 * the contour grows, its last point follows the pointer, and each new position can be tested
 * against the earlier edges in exact integer arithmetic. Layout maps the image points to screen
 * points, loads them into the line item and, for a closed contour, places the labels. It then sets
 * the flag that the move, text, primitive and control point calls hand to the shared region
 * helpers. The pixel statistics are worked out separately from the image points.
 */
#include "markup/captions/caption_freeform.h"

#include <strings.h>

#include <cmath>

#include "base/norva_log.h"
#include "markup/captions/roi_statistics.h"

using port::win::HDC;
using port::win::POINT;
using port::win::TEXTMETRIC;

namespace {

// Coordinates are widened to 64 bits so that the difference of two 32-bit values cannot overflow.
struct whole_point {
    int64_t x;
    int64_t y;
};

whole_point whole(caption_point_f p) { return whole_point{caption_trunc(p.x), caption_trunc(p.y)}; }

// The side of p from the line through a and b: the cross product, exact.
__int128 side(const whole_point& a, const whole_point& b, const whole_point& p) {
    // The products need 128 bits, as each factor can take more than 32. For a (0,0) and b (4,0), p
    // (2,3) gives 4*3 - 0*2 = 12 and p (2,-3) gives -12; zero means p is on the line.
    return static_cast<__int128>(b.x - a.x) * (p.y - a.y) - static_cast<__int128>(b.y - a.y) * (p.x - a.x);
}

int sign(__int128 v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Within the edge's box and on its line.
bool on_edge(const whole_point& a, const whole_point& b, const whole_point& p) {
    // A zero cross product alone would also accept points beyond the ends: with a (0,0) and b
    // (4,0), the point (9,0) is on the line but outside the box.
    if (p.x < std::min(a.x, b.x) || p.x > std::max(a.x, b.x) || p.y < std::min(a.y, b.y) || p.y > std::max(a.y, b.y))
        return false;
    // For an edge of zero length the cross product is zero for every p, and the box test above
    // leaves only the shared point itself.
    return side(a, b, p) == 0;
}

}  // namespace

int caption_edges_meet(caption_point_f a_point, caption_point_f p_point, caption_point_f b_point,
                       caption_point_f c_point) {
    const whole_point a = whole(a_point), p = whole(p_point), b = whole(b_point), c = whole(c_point);
    // Touching is tested before the sides, since a touching point has side 0 and would blur the
    // test below. When p coincides with b or c, 4 wins over 3.
    if (on_edge(b, c, p)) return 4;
    if (on_edge(a, p, b) || on_edge(a, p, c)) return 3;
    const int b_side = sign(side(a, p, b)), c_side = sign(side(a, p, c));
    const int a_side = sign(side(b, c, a)), p_side = sign(side(b, c, p));
    // The edges are apart when both ends of one are strictly on the same side of the other. A zero
    // side does not count, so a starting on the earlier edge gets through: a (2,0), p (2,3), b
    // (0,0), c (4,0) ends as 1.
    if ((b_side != 0 && b_side == c_side) || (a_side != 0 && a_side == p_side)) return 0;
    // This is the cross product of the two directions. Parallel edges on different lines have
    // already returned 0, so zero here means one shared line without contact, such as (0,0)-(2,0)
    // and (5,0)-(8,0).
    const __int128 parallel =
        static_cast<__int128>(p.x - a.x) * (c.y - b.y) - static_cast<__int128>(p.y - a.y) * (c.x - b.x);
    return parallel == 0 ? 2 : 1;
}

caption_freeform_class::caption_freeform_class() : caption_region_item_class(2, 1, 1), is_set_up(0) {}

caption_freeform_class::~caption_freeform_class() = default;

void caption_freeform_class::remove_last_point() {
    // Calling pop_back on an empty vector is undefined, so an empty contour is left as it is.
    if (!image_points.empty()) image_points.pop_back();
}

int caption_freeform_class::get_first_point(float& x, float& y) const { return get_image_point(0, x, y); }

int caption_freeform_class::get_last_point(float& x, float& y) const {
    // An empty contour asks for index -1, which get_image_point refuses with -1, leaving x and y
    // untouched.
    return get_image_point(get_number_of_points() - 1, x, y);
}

int caption_freeform_class::get_segment_start(float& x, float& y) const {
    return get_image_point(get_number_of_points() - 2, x, y);
}

void caption_freeform_class::close_contour() {
    if (image_points.empty()) return;
    // The last point is overwritten, not followed by another, so A, B, C, D becomes A, B, C, A and
    // the count stays the same.
    image_points.back() = image_points.front();
}

int caption_freeform_class::get_image_point(int32_t index, float& x, float& y) const {
    if (index < 0 || index >= get_number_of_points()) return -1;
    x = image_points[static_cast<size_t>(index)].x;
    y = image_points[static_cast<size_t>(index)].y;
    return 0;
}

int caption_freeform_class::get_screen_point(int32_t index, float& x, float& y) const {
    if (index < 0 || index >= static_cast<int32_t>(screen_points.size())) return -1;
    x = screen_points[static_cast<size_t>(index)].x;
    y = screen_points[static_cast<size_t>(index)].y;
    return 0;
}

void caption_freeform_class::copy_points(std::vector<caption_point_f>& list) const {
    // The points go after whatever the list already holds; a caller wanting only this contour must
    // pass an empty list.
    list.insert(list.end(), image_points.begin(), image_points.end());
}

void caption_freeform_class::append_points(const std::vector<caption_point_f>& list) {
    image_points.insert(image_points.end(), list.begin(), list.end());
}

void caption_freeform_class::append_points_and_point(const std::vector<caption_point_f>& list, float x, float y) {
    append_points(list);
    add_point(x, y);
}

int caption_freeform_class::is_closed() const {
    if (image_points.size() <= 2) return 0;
    const caption_point_f& first = image_points.front();
    const caption_point_f& last = image_points.back();
    // Exact comparison is enough because close_contour copies the first point into the last.
    return first.x == last.x && first.y == last.y ? 1 : 0;
}

int caption_freeform_class::determine_acceptable_end_point(float x, float y, int32_t& acceptable, int32_t keep_last) {
    static const char name[] = "caption_freeform_class::determine_acceptable_end_point";
    acceptable = 1;
    // The replacement happens before the test and stays even when the point turns out
    // unacceptable.
    if (keep_last == 0 && !image_points.empty()) image_points.back() = caption_point_f{x, y};
    const size_t n = image_points.size();
    // With three points the only earlier edge is the one ending where the new edge starts, so
    // there is nothing to cross.
    if (n <= 3) {
        norva_log_debug() << name << ": less than 4 points.  point acceptable " << norva_log_eol;
        return 0;
    }
    // The new edge runs from the point before the last; the edge that ends
    // there touches it and is not tested, nor, when closing, the first edge.
    const caption_point_f a = image_points[n - 2];
    const caption_point_f p{x, y};
    // With six points a is point 4 and the edges 0-1, 1-2 and 2-3 are tested, while 3-4 is
    // skipped; with keep_last the test starts at 1-2.
    for (size_t i = keep_last ? 1 : 0; i + 3 < n; ++i) {
        const int meet = caption_edges_meet(a, p, image_points[i], image_points[i + 1]);
        // Result 2 is let through, since edges on one line that do not touch do not cross.
        if (meet == 1 || meet == 3 || meet == 4) {
            acceptable = 0;
            return 0;
        }
    }
    return 0;
}

int caption_freeform_class::get_area(float& area) const {
    area = caption_contour_area(image_points, x_scale, y_scale);
    return 0;
}

int caption_freeform_class::get_perimeter(float& perimeter) const {
    perimeter = caption_contour_perimeter(image_points, x_scale, y_scale);
    return 0;
}

bool caption_freeform_class::operator==(const caption_freeform_class& other) const {
    if (image_points.size() != other.image_points.size()) return false;
    for (size_t i = 0; i < image_points.size(); ++i)
        if (image_points[i].x != other.image_points[i].x || image_points[i].y != other.image_points[i].y) return false;
    return true;
}

base_caption_item_class* caption_freeform_class::clone() const { return new caption_freeform_class(*this); }

void caption_freeform_class::set_scale(float x_scale_value, float y_scale_value, int32_t units_value,
                                       int32_t precision_value) {
    store_scale("caption_freeform_class::set_scale", x_scale_value, y_scale_value, units_value, precision_value);
}

void caption_freeform_class::setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x, float zoom_y,
                                          const region_rect* image_rect, const region_rect* window_rect,
                                          int32_t line_thickness, HDC device_context, TEXTMETRIC font_struct,
                                          int32_t min_char, int32_t max_char, const caption_char_extents* font_extents,
                                          int32_t rotation_kind, int32_t image_width, int32_t image_height) {
    const caption_layout_call call{image_origin_x, image_origin_y, zoom_x,         zoom_y,      image_rect,
                                   window_rect,    line_thickness, device_context, font_struct, min_char,
                                   max_char,       font_extents,   rotation_kind,  image_width, image_height};
    caption_screen_points(image_points, 0, call, screen_points);
    line_item.set_num_points(static_cast<int32_t>(screen_points.size()), 1);
    for (size_t i = 0; i < screen_points.size(); ++i)
        line_item.set_point(static_cast<int32_t>(i), screen_points[i].x, screen_points[i].y);
    // The points are already in screen coordinates, so the line must be laid out without a second
    // origin, zoom or rotation.
    call.lay_out_on_screen(line_item);
    region_rect outline;
    line_item.get_bounding_box(outline);
    // An open contour has no area to report, so only its outline is laid out and the bounding box
    // is that of the line.
    if (!is_closed()) {
        bounding_box = outline;
        is_set_up = 1;
        return;
    }
    float area = 0, perimeter = 0;
    get_area(area);
    get_perimeter(perimeter);
    // Dividing by both scales turns the calibrated area back into pixels: 12 at a scale of 0.5 by
    // 0.5 is 48 pixels. Neither scale may be zero.
    const float pixels = area / x_scale / y_scale;
    // The first screen point is read without a check because a closed contour has at least three
    // points.
    lay_out_region_labels("caption_freeform_class::setup_object", pixels, perimeter, area, screen_points[0].x,
                          screen_points[0].y, caption_contour_dodecant(screen_points), call, outline);
    is_set_up = 1;
}

int caption_freeform_class::do_final_move(int32_t dx, int32_t dy) {
    // The image points are not passed on, so the next setup_object computes the screen points from
    // the contour's own position again.
    return move_region("caption_freeform_class::do_final_move", "freeform", is_set_up, line_item, screen_points.data(),
                       screen_points.size(), dx, dy);
}

int caption_freeform_class::get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) {
    return region_label_text("caption_freeform_class::get_text", "freeform", is_set_up, i, text, x, y);
}

int caption_freeform_class::get_primitive(int32_t i, int32_t kind, const POINT*& points, int32_t& count) {
    return caption_line_primitive("caption_freeform_class::get_primitive", "freeform", is_set_up, line_item, i, kind,
                                  points, count);
}

int caption_freeform_class::get_control_point(int32_t& x, int32_t& y) {
    // An empty vector has no element to point at, so the helper gets a null pointer instead.
    return caption_point_control("caption_freeform_class::get_control_point", "freeform", is_set_up,
                                 screen_points.empty() ? nullptr : &screen_points[0], x, y);
}

int caption_freeform_class::write_xml_attributes(caption_attribute_list& list) {
    add_xml_attribute(list, "points", caption_format_points(image_points));
    add_xml_attribute(list, "suffix", suffix);
    write_statistics_attributes(list);
    add_xml_attribute(list, "average_units", average_units);
    return base_caption_item_class::write_xml_attributes(list);
}

int caption_freeform_class::update_with_xml_attribute(const norva_name_value_class& attribute) {
    const char* key = attribute.name.c_str();
    if (strcasecmp(key, "points") == 0) {
        caption_read_points(attribute.value.c_str(), image_points);
        return 0;
    }
    // Names are tried from the most specific class down; the base class logs a name nobody took
    // and returns -1.
    if (read_region_attribute(key, attribute)) return 0;
    return base_caption_item_class::update_with_xml_attribute(attribute);
}

int caption_freeform_class::calculate_caption(caption_pixel_source source) {
    static const char name[] = "caption_freeform_class::calculate_caption";
    if (!begin_calculation(source)) return 0;
    norva_ref_ptr<freeform_roi_info_class> roi(new freeform_roi_info_class(x_scale, y_scale));
    roi->set_points(image_points);
    // This object must outlive the calculation, which works on raw pointers taken from its
    // members.
    const caption_pixels pixels(source.get());
    // A failure is logged but not returned; the statistics are still handed over from the roi
    // afterwards.
    if (roi->calculate_freeform_roi(pixels.ct_flag, pixels.presentation.get(), pixels.layout.get(), pixels.buffer.get(),
                                    pixels.image_number) != 0)
        norva_log_error() << name << ": cannot calculate region of interest information" << norva_log_eol;
    take_statistics(name, roi->value_kind, roi->excluded, roi->average, roi->deviation, roi->pixel_count);
    return 0;
}
