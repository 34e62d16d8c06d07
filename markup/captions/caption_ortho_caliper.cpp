/*
 * Measures how far two points lie from a baseline, and shows both distances with the signed
 * difference between them. Points 0 and 1 fix the baseline, and points 2 and 3 each get a
 * perpendicular dropped onto it. Setting a point recomputes the feet and line ends in image
 * coordinates and marks the layout as out of date. setup_object then converts this geometry to the
 * screen, lays out three polylines and up to four labels, and unites their boxes. Moving the parts
 * or asking for texts, polylines or the control point fails until that has happened. Reading the
 * points from XML takes the same path as setting them by hand.
 */
#include "markup/captions/caption_ortho_caliper.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/norva_log.h"

using port::win::HDC;
using port::win::POINT;
using port::win::TEXTMETRIC;

namespace {

// Compares the floats exactly, without a tolerance, so points that differ only by rounding count
// as different.
bool same(const caption_point_f& a, const caption_point_f& b) { return a.x == b.x && a.y == b.y; }

// Scales the two axes separately before taking the root, so pixels needn't be square. A difference
// of 6 by 4 pixels with scales 0.5 and 1 becomes 3 by 4 and gives 5.
float length_of(const caption_point_f& p, const caption_point_f& f, float x_scale, float y_scale) {
    const double dx = (static_cast<double>(p.x) - f.x) * x_scale;
    const double dy = (static_cast<double>(p.y) - f.y) * y_scale;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// A point of the line y = c + m x at a given x, or, for a steep line, at a
// given y.
caption_point_f on_line(double m, double c, bool steep, double along) {
    // Callers pass steep only when |m| is at least 1, so the division can't be by zero. Going from
    // y to x there also keeps the near-vertical slope of 1000000 from magnifying a small error in
    // x.
    if (steep) return caption_point_f{static_cast<float>((along - c) / m), static_cast<float>(along)};
    return caption_point_f{static_cast<float>(along), static_cast<float>(c + m * along)};
}

}  // namespace

// With every coordinate at zero, a perpendicular whose point hasn't been set has length 0, and
// setup_object gives it no labels.
caption_ortho_caliper_class::caption_ortho_caliper_class()
    : caption_calibrated_item_class(4),
      is_set_up(0),
      line_points{{0, 0}, {0, 0}},
      line_ends{{0, 0}, {0, 0}},
      screen_line_ends{{0, 0}, {0, 0}},
      foot1{0, 0},
      point2{0, 0},
      screen_foot1{0, 0},
      screen_point2{0, 0},
      foot2{0, 0},
      point3{0, 0},
      screen_foot2{0, 0},
      screen_point3{0, 0},
      highest_point_index(0) {}

caption_ortho_caliper_class::~caption_ortho_caliper_class() = default;

void caption_ortho_caliper_class::line_slope(double& m, double& c) const {
    const double dx = static_cast<double>(line_points[1].x) - line_points[0].x;
    // A vertical baseline has no finite slope, so 1000000 stands in for it. Two equal points also
    // end up here and are treated as a vertical line through that point.
    m = std::fabs(dx) > 1e-5 ? (static_cast<double>(line_points[1].y) - line_points[0].y) / dx : 1000000.0;
    c = line_points[0].y - m * line_points[0].x;
}

// Accepts indexes 0 to 3 and returns -1 for others, changing nothing. Set the points in ascending
// order: the highest index so far decides which feet and ends are computed, and setting a later
// point first makes the skipped ones count as set at 0,0.
int caption_ortho_caliper_class::set_point(int32_t index, float x, float y) {
    if (index < 0 || index > 3) return -1;
    const caption_point_f p{x, y};
    if (index <= 1)
        line_points[index] = p;
    else if (index == 2)
        point2 = p;
    else
        point3 = p;
    // Must be raised before the calls below, as they check it to see which points exist. Both feet
    // are redone because moving point 0 or 1 shifts the line under both, and the line ends come
    // last because they start from the feet.
    if (index > highest_point_index) highest_point_index = index;
    calculate_perpendicular_line_start_points(0);
    calculate_perpendicular_line_start_points(1);
    calculate_line_ends();
    is_set_up = 0;
    return 0;
}

int caption_ortho_caliper_class::get_point(int32_t index, float& x, float& y) const {
    if (index < 0 || index > 3) return -1;
    const caption_point_f& p = index <= 1 ? line_points[index] : index == 2 ? point2 : point3;
    x = p.x;
    y = p.y;
    return 0;
}

int caption_ortho_caliper_class::get_points(float& x0, float& y0, float& x1, float& y1, float& x2, float& y2,
                                            float& x3, float& y3) const {
    get_point(0, x0, y0);
    get_point(1, x1, y1);
    get_point(2, x2, y2);
    get_point(3, x3, y3);
    return 0;
}

void caption_ortho_caliper_class::calculate_perpendicular_line_start_points(int32_t which) {
    static const char name[] = "caption_ortho_caliper_class::calculate_perpendicular_line_start_points";
    norva_log_debug() << name << ": calculating" << norva_log_eol;
    // Foot 0 needs point 2 and foot 1 needs point 3. Until that point exists, or for another value
    // of which, the stored feet stay as they are.
    if (which == 0 ? highest_point_index < 2 : which != 1 || highest_point_index < 3) return;
    const caption_point_f& point = which == 0 ? point2 : point3;
    double m = 0, c = 0;
    line_slope(m, c);
    norva_log_debug() << name << ": slope " << m << " intercept " << c << norva_log_eol;
    const double p = std::fabs(m) > 1e-5 ? -1.0 / m : 1000000.0;
    const double q = point.y - p * point.x;
    norva_log_debug() << name << ": perp slope " << p << " perp intercept " << q << norva_log_eol;
    double a = m - p;
    if (std::fabs(a) < 1e-7) a = 1e-7;
    // Solves y = m x + c together with y = p x + q. For a baseline from 0,0 to 10,10 and the point
    // 10,0, m is 1, c is 0, p is -1, q is 10 and a is 2, which puts the foot at 5,5.
    const caption_point_f foot{static_cast<float>((q - c) / a), static_cast<float>((m * q - p * c) / a)};
    norva_log_debug() << name << ": int x " << foot.x << " int y " << foot.y << norva_log_eol;
    (which == 0 ? foot1 : foot2) = foot;
}

void caption_ortho_caliper_class::calculate_line_ends() {
    const int32_t n = highest_point_index;
    if (n == 0) return;
    // With just the baseline set there are no feet to extend from, so it is drawn between its own
    // two points.
    if (n == 1) {
        line_ends[0] = line_points[0];
        line_ends[1] = line_points[1];
        return;
    }
    double m = 0, c = 0;
    line_slope(m, c);
    const bool steep = std::fabs(m) >= 1;
    // With three points, g stays 0: the first end sits exactly at foot1 and the second end keeps
    // its earlier value.
    double g = 0;
    if (n == 3) {
        // The line runs 100 image pixels past both feet, counted along y when steep and along x
        // otherwise. The sign of g pushes the ends away from each other whichever foot comes
        // first. On a flat line, feet at x 40 and 120 give ends at -60 and 220, while 40 and 10
        // give 140 and -90.
        const bool beyond = steep ? foot2.y >= foot1.y : foot2.x >= foot1.x;
        g = beyond ? 100.0 : -100.0;
        line_ends[1] = on_line(m, c, steep, (steep ? foot2.y : foot2.x) + g);
    }
    line_ends[0] = on_line(m, c, steep, (steep ? foot1.y : foot1.x) - g);
}

// Gives a baseline point in whole pixels. It truncates the coordinate along the line's main
// direction and derives the other from the truncated value, so the result stays close to the line.
// With m 0.5 and c 0, the point 5.8,2.9 becomes 5,2.
int caption_ortho_caliper_class::get_line_point(int32_t which, int32_t& x, int32_t& y) const {
    if (which != 0 && which != 1) return 0;
    const caption_point_f& p = line_points[which];
    double m = 0, c = 0;
    line_slope(m, c);
    if (std::fabs(m) >= 1) {
        y = caption_trunc(p.y);
        x = caption_trunc((y - c) / m);
    } else {
        x = caption_trunc(p.x);
        y = caption_trunc(c + m * x);
    }
    return 0;
}

void caption_ortho_caliper_class::set_scale(float x_scale_value, float y_scale_value, int32_t units_value,
                                            int32_t precision_value) {
    store_scale("caption_ortho_caliper_class::set_scale", x_scale_value, y_scale_value, units_value, precision_value);
}

// Works from image coordinates and the current scale, so it needs no layout first. The foot
// doesn't depend on the scale either, and a changed scale needs no new foot.
int caption_ortho_caliper_class::get_perpendicular1_length(float& length, int32_t& units_out) const {
    length = length_of(point2, foot1, x_scale, y_scale);
    units_out = units;
    return 0;
}

int caption_ortho_caliper_class::get_perpendicular2_length(float& length, int32_t& units_out) const {
    length = length_of(point3, foot2, x_scale, y_scale);
    units_out = units;
    return 0;
}

// Compares geometry only. Items that differ just in scale, units, prefix or suffix are equal, and
// so are a laid out item and one that isn't.
bool caption_ortho_caliper_class::operator==(const caption_ortho_caliper_class& other) const {
    return same(line_points[0], other.line_points[0]) && same(line_points[1], other.line_points[1]) &&
           same(foot1, other.foot1) && same(point2, other.point2) && same(foot2, other.foot2) &&
           same(point3, other.point3);
}

base_caption_item_class* caption_ortho_caliper_class::clone() const {
    return new caption_ortho_caliper_class(*this);
}

// Places the two labels of one perpendicular beyond its outer point, on the side away from the
// foot. Both foot_y and point are already in screen pixels, where y grows downwards, so a larger
// foot_y means the point lies above the baseline.
void caption_ortho_caliper_class::setup_perp_line_label(float foot_y, const caption_point_f& point,
                                                        caption_text_class& length_label,
                                                        caption_text_class& difference_label, float length,
                                                        float difference, const caption_layout_call& call) {
    static const char name[] = "caption_ortho_caliper_class::setup_perp_line_label";
    const int32_t justification = foot_y > point.y ? CAPTION_BOTTOM_MIDDLE : CAPTION_TOP_MIDDLE;
    norva_string_class length_text;
    caption_format_length(name, length, precision, units, prefix, 0, suffix, length_text);

    int32_t char_width = 0, ascent = 0, descent = 0;
    caption_char_extents extents{};
    // Measures with the device's font if there is a device, and otherwise with the character
    // extents the caller supplied, so a layout is possible without one.
    if (call.device_context)
        get_extents(length_text, call.device_context, call.font_struct, char_width, ascent, descent, extents);
    else
        get_extents(length_text, call.min_char, call.max_char, call.font_extents, char_width, ascent, descent,
                    extents);
    const double h = static_cast<double>(extents.ascent) + extents.descent;
    const bool above = justification == CAPTION_BOTTOM_MIDDLE;

    // The length goes above the difference on either side. With h 12 and the point at y 100,
    // labels above it are anchored by their bottoms at 76 and 88, and labels below it by their
    // tops at 112 and 124.
    length_label.set_text_and_position(length_text, point.x, static_cast<float>(point.y + (above ? -2 * h : h)),
                                       CAPTION_POS_IMAGE_PIXELS, justification);
    call.lay_out_on_screen(length_label);

    norva_string_class difference_text("(");
    norva_string_class number;
    caption_format_length(name, difference, precision, units, prefix, 1, suffix, number);
    difference_text += number;
    difference_text += ')';
    difference_label.set_text_and_position(difference_text, point.x,
                                           static_cast<float>(point.y + (above ? -h : 2 * h)),
                                           CAPTION_POS_IMAGE_PIXELS, justification);
    call.lay_out_on_screen(difference_label);

    region_rect both, box;
    length_label.get_bounding_box(both);
    difference_label.get_bounding_box(box);
    // The move is worked out from the united box and applied to both labels alike. Moving them one
    // by one could push one onto the other at the image's edge.
    both.unite(box);
    const region_rect none;
    int32_t dx = 0, dy = 0;
    compute_move_into_region(both, call.image_rect ? *call.image_rect : none, 0, 0, dx, dy);
    length_label.do_final_move(dx, dy);
    difference_label.do_final_move(dx, dy);
}

void caption_ortho_caliper_class::setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x,
                                               float zoom_y, const region_rect* image_rect,
                                               const region_rect* window_rect, int32_t line_thickness,
                                               HDC device_context, TEXTMETRIC font_struct, int32_t min_char,
                                               int32_t max_char, const caption_char_extents* font_extents,
                                               int32_t rotation_kind, int32_t image_width, int32_t image_height) {
    const caption_layout_call call{image_origin_x, image_origin_y, zoom_x,       zoom_y,       image_rect,
                                   window_rect,    line_thickness, device_context, font_struct, min_char,
                                   max_char,       font_extents,   rotation_kind, image_width, image_height};
    // Image coordinates are converted once here. The polylines and labels below start from these
    // screen points, so origin and zoom mustn't be applied to them again.
    for (int i = 0; i < 2; ++i) screen_line_ends[i] = call.rounded_screen_point(line_ends[i]);
    screen_foot1 = call.rounded_screen_point(foot1);
    screen_point2 = call.rounded_screen_point(point2);
    screen_foot2 = call.rounded_screen_point(foot2);
    screen_point3 = call.rounded_screen_point(point3);

    struct segment {
        caption_polyline_class* line;
        const caption_point_f* from;
        const caption_point_f* to;
    };
    const segment segments[3] = {{&line_item, &screen_line_ends[0], &screen_line_ends[1]},
                                 {&perpendicular1_item, &screen_foot1, &screen_point2},
                                 {&perpendicular2_item, &screen_foot2, &screen_point3}};
    for (const segment& s : segments) {
        s.line->set_num_points(2, 1);
        s.line->set_point(0, s.from->x, s.from->y);
        s.line->set_point(1, s.to->x, s.to->y);
        call.lay_out_on_screen(*s.line);
    }

    // A perpendicular of no length has no labels, also none left from an
    // earlier layout.
    length1_label = caption_text_class();
    difference1_label = caption_text_class();
    length2_label = caption_text_class();
    difference2_label = caption_text_class();
    float l1 = 0, l2 = 0;
    int32_t unit = 0;
    get_perpendicular1_length(l1, unit);
    get_perpendicular2_length(l2, unit);
    // A length counts as negative when its point lies above the foot on the screen, so points on
    // opposite sides of the baseline differ by the sum of their lengths. Lengths of 30 and 50 that
    // both go up give -30 and -50, and the labels show differences of 20 and -20. With the second
    // going down they show -80 and 80.
    const float s1 = screen_foot1.y > screen_point2.y ? -l1 : l1;
    const float s2 = screen_foot2.y > screen_point3.y ? -l2 : l2;
    if (l1 > 0)
        setup_perp_line_label(screen_foot1.y, screen_point2, length1_label, difference1_label, l1, s1 - s2, call);
    if (l2 > 0)
        setup_perp_line_label(screen_foot2.y, screen_point3, length2_label, difference2_label, l2, s2 - s1, call);

    const base_caption_item_class* parts[7] = {&length1_label,     &difference1_label, &length2_label,
                                               &difference2_label, &line_item,         &perpendicular1_item,
                                               &perpendicular2_item};
    // Cleared first, because uniting only makes a box larger and the box of an earlier layout
    // would remain in it.
    bounding_box.clear();
    for (const base_caption_item_class* part : parts) {
        region_rect box;
        part->get_bounding_box(box);
        bounding_box.unite(box);
    }
    is_set_up = 1;
}

// Shifts the laid out parts by one common offset. The image coordinates stay untouched, so the
// next setup_object starts from them again and moves don't add up across layouts.
int caption_ortho_caliper_class::do_final_move(int32_t dx, int32_t dy) {
    static const char name[] = "caption_ortho_caliper_class::do_final_move";
    if (!is_set_up) {
        norva_log_error() << name << ": the ortho caliper object has not been set up yet" << norva_log_eol;
        return -1;
    }
    placed_caption_item_class* parts[7] = {&line_item,     &perpendicular1_item, &perpendicular2_item,
                                           &length1_label, &difference1_label,   &length2_label,
                                           &difference2_label};
    // Labels of a perpendicular of no length were not laid out.
    for (placed_caption_item_class* part : parts)
        if (part->is_set_up) part->do_final_move(dx, dy);
    return 0;
}

// Labels are numbered 0 for the first length, 1 for its difference, 2 for the second length and 3
// for its difference. The outputs are reset before the checks, so a call on an item not laid out,
// or with a bad number, leaves an empty text at 0,0.
int caption_ortho_caliper_class::get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) {
    static const char name[] = "caption_ortho_caliper_class::get_text";
    text.clear();
    x = 0;
    y = 0;
    if (!is_set_up) {
        norva_log_error() << name << ": the setup_object() has not been run for this orthocaliper."
                          << norva_log_eol;
        return -1;
    }
    caption_text_class* labels[4] = {&length1_label, &difference1_label, &length2_label, &difference2_label};
    if (i < 0 || i > 3) {
        norva_log_error() << name << ": invalid object number object #" << i << norva_log_eol;
        return -1;
    }
    if (labels[i]->get_text(0, text, x, y) != 0) {
        norva_log_error() << name << ": unable to get text object #" << i << norva_log_eol;
        return -1;
    }
    return 0;
}

int caption_ortho_caliper_class::get_primitive(int32_t i, int32_t kind, const POINT*& points, int32_t& count) {
    static const char name[] = "get_primitive";
    points = nullptr;
    count = 0;
    if (kind != CAPTION_PRIMITIVE_POLYLINE) {
        norva_log_error() << name << ": object is a transline.  There are no primitive types: " << kind
                          << norva_log_eol;
        return -1;
    }
    if (!is_set_up) {
        norva_log_error() << name << ": the setup_object() has not been run for this transline." << norva_log_eol;
        return -1;
    }
    caption_polyline_class* lines[3] = {&line_item, &perpendicular1_item, &perpendicular2_item};
    // i picks the part: 0 is the baseline, 1 and 2 are the perpendiculars. Each part is a single
    // polyline, hence the inner number 0. The range test has to come first, since it keeps
    // lines[i] within the array.
    if (i < 0 || i > 2 || lines[i]->get_primitive(0, kind, points, count) != 0) {
        norva_log_error() << name << ": unable to get polyline object #" << i << ".  only #0 is a valid number"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

int caption_ortho_caliper_class::get_control_point(int32_t& x, int32_t& y) {
    static const char name[] = "caption_ortho_caliper_class::get_control_point";
    if (!is_set_up) {
        norva_log_error() << name << ": the transline object has not been set up yet" << norva_log_eol;
        return -1;
    }
    // This is the start of the drawn baseline. Once point 3 is set, that is the end 100 pixels
    // past foot1, not the point set as number 0.
    x = caption_round(screen_line_ends[0].x);
    y = caption_round(screen_line_ends[0].y);
    return 0;
}

int caption_ortho_caliper_class::write_xml_attributes(caption_attribute_list& list) {
    norva_string_class points;
    // Only the four set points are written. Feet and line ends are left out because set_point
    // computes them again on reading.
    const caption_point_f* all[4] = {&line_points[0], &line_points[1], &point2, &point3};
    for (int i = 0; i < 4; ++i) {
        if (i) points += ';';
        points += caption_format_pair(all[i]->x, all[i]->y);
    }
    add_xml_attribute(list, "points", points);
    write_calibration(list);
    add_xml_attribute(list, "suffix", suffix);
    add_xml_attribute(list, "prefix", prefix);
    return base_caption_item_class::write_xml_attributes(list);
}

// Names match without regard to case. Attributes not handled here or by read_calibration go on to
// the base class.
int caption_ortho_caliper_class::update_with_xml_attribute(const norva_name_value_class& attribute) {
    const char* key = attribute.name.c_str();
    const char* value = attribute.value.c_str();
    if (strcasecmp(key, "points") == 0) {
        const char* at = value;
        for (int32_t i = 0; i < 4 && at; ++i) {
            // A pair is x "," y up to the next ";"; an x without its y ends the list.
            const size_t pair_length = std::strcspn(at, ";");
            const char* comma = std::strchr(at, ',');
            // strchr may find the comma of a later pair, so the comma must lie within this one. In
            // "10,20;30,40" the first pair is 5 long with its comma at 2, which sets point 0 to
            // 10,20. strtof stops at the comma or semicolon by itself, so the text needn't be cut.
            if (!comma || static_cast<size_t>(comma - at) >= pair_length) break;
            set_point(i, std::strtof(at, nullptr), std::strtof(comma + 1, nullptr));
            // A trailing ";" leaves an empty pair, which has no comma and ends the loop. Points
            // read before that keep their values.
            at = at[pair_length] ? at + pair_length + 1 : nullptr;
        }
        return 0;
    }
    if (read_calibration(attribute, 4)) return 0;
    if (strcasecmp(key, "suffix") == 0) {
        set_suffix(attribute.value);
        return 0;
    }
    if (strcasecmp(key, "prefix") == 0) {
        set_prefix(attribute.value);
        return 0;
    }
    return base_caption_item_class::update_with_xml_attribute(attribute);
}
