/*
 * Measures and draws the angle between two arms, each given by two image points, with a label for
 * the angle and one for its supplement. Setters store values; setup_object first has
 * compute_drawing_position bring the points to the screen, find where the arms' lines cross and
 * turn both arms away from that crossing, then builds two polylines with tick marks and places
 * both labels at the tick of arm 2. The screen points may thus be in another order than the image
 * points. The flag is_set_up marks a finished layout, and without it the move and the getters for
 * texts, primitives and the control point return -1.
 */
#include "markup/captions/caption_angle.h"

#include <strings.h>

#include <cmath>
#include <utility>

#include "base/norva_log.h"

using port::win::HDC;
using port::win::POINT;
using port::win::TEXTMETRIC;

namespace {

// The position in this table is the point's index in image_points: 0 and 1 belong to arm 1, 2 and
// 3 to arm 2. Writing and reading attributes both rely on it.
const char* const k_point_names[4] = {"arm1_start", "arm1_end", "arm2_start", "arm2_end"};

// By the dodecant of arm 2: the labels' justification on the anticlockwise
// (first) and clockwise (second) side.
const int32_t k_label_justification[4][2] = {{6, 2}, {8, 0}, {2, 6}, {0, 8}};

// Below this the arms count as parallel (the sine of the angle between them):
// the crossing of nearly parallel lines is too far off to mean anything, and
// the crossing formulas divide by the difference of the slopes.
const double k_parallel_sine = 1e-10;

// Points are stored as floats, but the crossing subtracts numbers that can be close together, so
// the calculations run in doubles.
struct vec {
    double x;
    double y;
};

vec of(const caption_point_f& p) { return vec{p.x, p.y}; }

// The unit vector along d, or (1, 0) for a vector of no length.
vec unit_or_x(vec d) {
    // Dividing by a length of 0 would put NaN into the tick and the angle. With the fallback an
    // arm of no length is treated as pointing right.
    if (std::fabs(d.x) < 1e-8 && std::fabs(d.y) < 1e-8) return vec{1.0, 0.0};
    const double length = std::sqrt(d.x * d.x + d.y * d.y);
    return vec{d.x / length, d.y / length};
}

int32_t angle_dodecant(double dx, double dy) {
    // Level and upright directions are settled before the slope is formed, so dx is not 0 in the
    // division below. A vector of no length ends here too, with 0.
    if (std::fabs(dy) < 1e-5) return dx >= 0 ? 0 : 6;
    if (std::fabs(dx) < 1e-5) return dy >= 0 ? 9 : 3;
    const double r = dy / dx;
    if (dx > 0 && dy > 0) return r < 0.4142 ? 11 : r < 2.4142 ? 10 : 9;
    if (dx < 0 && dy > 0) return r < -2.4142 ? 8 : r < -0.4142 ? 7 : 6;
    if (dx < 0 && dy < 0) return r < 0.4142 ? 5 : r < 2.4142 ? 4 : 3;
    return r < -2.4142 ? 2 : r < -0.4142 ? 1 : 0;
}

}  // namespace

caption_angle_class::caption_angle_class()
    : is_set_up(0),
      image_points{{0, 0}, {0, 0}, {0, 0}, {0, 0}},
      screen_points{{0, 0}, {0, 0}, {0, 0}, {0, 0}},
      arms_meet(0),
      vertex{0, 0},
      arms_clockwise(1),
      precision(3),
      maximum_decimals(1),
      displayed_value(0.0f),
      show_displayed_value(0) {}

caption_angle_class::~caption_angle_class() = default;

// Clearing is_set_up makes the getters refuse the old layout until setup_object has run with the
// new point. An index outside 0 to 3 changes nothing.
int caption_angle_class::set_point(int32_t index, float x, float y) {
    if (index < 0 || index > 3) return -1;
    image_points[index] = caption_point_f{x, y};
    is_set_up = 0;
    return 0;
}

void caption_angle_class::set_points(float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                                     float y3) {
    image_points[0] = caption_point_f{x0, y0};
    image_points[1] = caption_point_f{x1, y1};
    image_points[2] = caption_point_f{x2, y2};
    image_points[3] = caption_point_f{x3, y3};
    is_set_up = 0;
}

// Returns the point as it was given, in image pixels and in the original order, even after the
// layout has swapped the ends of an arm. On a wrong index x and y are left untouched.
int caption_angle_class::get_point(int32_t index, float& x, float& y) const {
    if (index < 0 || index > 3) return -1;
    x = image_points[index].x;
    y = image_points[index].y;
    return 0;
}

// Affects the labels at the next setup_object; an existing layout stays valid with its old texts.
void caption_angle_class::set_scale(int32_t precision_value, int32_t maximum_decimals_value) {
    static const char name[] = "caption_angle_class::set_scale";
    precision = caption_checked_precision(name, precision_value);
    if (maximum_decimals_value < 0) {
        norva_log_info() << name << ": attempt to set maximum_decimals to " << maximum_decimals_value
                         << ".  Setting to 0 instead" << norva_log_eol;
        maximum_decimals_value = 0;
    }
    maximum_decimals = maximum_decimals_value;
}

// With show other than 0 the next layout prints this value in place of the measured angle and
// leaves the supplement empty.
int caption_angle_class::set_displayed_value(float value, int32_t show) {
    displayed_value = value;
    show_displayed_value = show;
    return 0;
}

int caption_angle_class::get_displayed_value(float& value, int32_t& show) const {
    value = displayed_value;
    show = show_displayed_value;
    return 0;
}

// Works on screen_points, so the answer is meaningful only after compute_drawing_position. Choice
// 2 averages the two arms without bringing them to equal length, so the longer one dominates:
// (100, 0) and (0, -10) average to (50, -5), which gives 0.
int caption_angle_class::get_dodecant(int32_t which_line) const {
    static const char name[] = "caption_angle_class::get_dodecant";
    const vec d1{static_cast<double>(screen_points[1].x) - screen_points[0].x,
                 static_cast<double>(screen_points[1].y) - screen_points[0].y};
    const vec d2{static_cast<double>(screen_points[3].x) - screen_points[2].x,
                 static_cast<double>(screen_points[3].y) - screen_points[2].y};
    switch (which_line) {
        case 0:
            return angle_dodecant(d1.x, d1.y);
        case 1:
            return angle_dodecant(d2.x, d2.y);
        case 2:
            return angle_dodecant((d1.x + d2.x) / 2, (d1.y + d2.y) / 2);
        default:
            norva_log_error() << name << ": unknown which_line_enum: " << which_line << norva_log_eol;
            return -1;
    }
}

// Compares the four image points exactly and in order. The same arms given in reverse count as
// different, while precision and displayed value play no part.
bool caption_angle_class::operator==(const caption_angle_class& other) const {
    for (int i = 0; i < 4; ++i)
        if (image_points[i].x != other.image_points[i].x || image_points[i].y != other.image_points[i].y)
            return false;
    return true;
}

base_caption_item_class* caption_angle_class::clone() const { return new caption_angle_class(*this); }

// Fills screen_points, arms_meet, vertex and arms_clockwise, which the rest of the layout reads.
// The crossing is that of the endless lines through the arms, so the vertex may lie outside both
// of them.
void caption_angle_class::compute_drawing_position(const caption_layout_call& call) {
    for (int i = 0; i < 4; ++i) {
        double x = 0, y = 0;
        call.screen_point(image_points[i], x, y);
        screen_points[i] = caption_point_f{static_cast<float>(x), static_cast<float>(y)};
    }
    arms_meet = 0;
    const vec s1 = of(screen_points[0]), e1 = of(screen_points[1]);
    const vec s2 = of(screen_points[2]), e2 = of(screen_points[3]);
    const vec d1{e1.x - s1.x, e1.y - s1.y};
    const vec d2{e2.x - s2.x, e2.y - s2.y};
    const double l1 = std::sqrt(d1.x * d1.x + d1.y * d1.y);
    const double l2 = std::sqrt(d2.x * d2.x + d2.y * d2.y);
    // An arm of no length has no direction to intersect. In that case arms_meet stays 0, vertex is
    // not updated and the points keep their order.
    if (l1 > 1e-10 && l2 > 1e-10) {
        const vec u1{d1.x / l1, d1.y / l1};
        const vec u2{d2.x / l2, d2.y / l2};
        // The cross product of two unit vectors is the sine of the angle between them, so the
        // limit does not depend on how long the arms are.
        if (std::fabs(u1.x * u2.y - u1.y * u2.x) > k_parallel_sine) {
            const double e = 1e-12;
            vec v{0, 0};
            // An upright arm 1 has no finite slope. Its x is the vertex's x, and arm 2 is
            // evaluated there; u2.x cannot be 0, because two upright arms would have failed the
            // parallel test.
            if (std::fabs(u1.x) < e) {
                v.x = s1.x;
                v.y = s2.y + (s1.x - s2.x) * u2.y / u2.x;
            } else if (std::fabs(u1.y) < e) {
                // A level arm 1 has slope 0, and the general formula divides by k1. Its y is the
                // vertex's y, and the parallel test has ruled out u2.y being 0.
                v.y = s1.y;
                v.x = s2.x + (s1.y - s2.y) * u2.x / u2.y;
            } else {
                const double k1 = u1.y / u1.x;
                // Not finite if arm 2 is exactly upright, but the value is read only in the last
                // branch, which such an arm does not reach.
                const double k2 = u2.y / u2.x;
                if (std::fabs(u2.x) < e) {
                    v.x = s2.x;
                    v.y = s1.y + (s2.x - s1.x) * k1;
                } else if (std::fabs(u2.y) < e) {
                    v.y = s2.y;
                    v.x = s1.x + (s2.y - s1.y) * u1.x / u1.y;
                } else {
                    // Both coordinates come from setting the two line equations equal, once solved
                    // for x and once for y. With arm 1 from (0, 0) to (10, 10) and arm 2 from (0,
                    // 10) to (10, 0) the slopes are 1 and -1, and the formulas give x = 10 / 2 = 5
                    // and y = 10 / 2 = 5.
                    v.x = (k1 * s1.x - k2 * s2.x + s2.y - s1.y) / (k1 - k2);
                    v.y = (s2.x + s1.y / k1 - s2.y / k2 - s1.x) / (1 / k1 - 1 / k2);
                }
            }
            arms_meet = 1;
            vertex = caption_point_f{static_cast<float>(v.x), static_cast<float>(v.y)};
        }
    }
    arms_clockwise = 1;
    if (!arms_meet) return;
    const vec v = of(vertex);
    const vec m1{(s1.x + e1.x) / 2 - v.x, (s1.y + e1.y) / 2 - v.y};
    const vec m2{(s2.x + e2.x) / 2 - v.x, (s2.y + e2.y) / 2 - v.y};
    // Makes each arm run away from the vertex; otherwise the angle would depend on the order in
    // which the ends were given and could come out as its supplement. With the vertex at (0, 0)
    // and an arm from (10, 0) to (4, 0), the direction (-6, 0) times the middle (7, 0) is -42, so
    // the ends are swapped. The image points are not touched.
    if (d1.x * m1.x + d1.y * m1.y < 0) std::swap(screen_points[0], screen_points[1]);
    if (d2.x * m2.x + d2.y * m2.y < 0) std::swap(screen_points[2], screen_points[3]);
    // With y growing downwards a positive cross product means that arm 2 lies clockwise from arm
    // 1. Middles at (10, 0) and (0, 10) from the vertex give 100, hence 1.
    arms_clockwise = (m1.x * m2.y - m2.x * m1.y > 0) ? 1 : 0;
}

void caption_angle_class::setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x, float zoom_y,
                                       const region_rect* image_rect, const region_rect* window_rect,
                                       int32_t line_thickness, HDC device_context, TEXTMETRIC font_struct,
                                       int32_t min_char, int32_t max_char, const caption_char_extents* font_extents,
                                       int32_t rotation_kind, int32_t image_width, int32_t image_height) {
    static const char name[] = "caption_angle_class::setup_object";
    const caption_layout_call call{image_origin_x, image_origin_y, zoom_x,       zoom_y,       image_rect,
                                   window_rect,    line_thickness, device_context, font_struct, min_char,
                                   max_char,       font_extents,   rotation_kind, image_width, image_height};
    // Must come first: the loop and get_dodecant below read the screen points in the order and
    // sense set here.
    compute_drawing_position(call);
    // The tick's length follows the image's extent on screen and not the arm's length: an extent
    // of 1000 gives 6.5 pixels.
    const double tick = 0.0065 * call.image_rect_extent();

    vec units[2]{};
    vec ticks[2]{};
    vec middles[2]{};
    caption_polyline_class* arms[2] = {&arm1_item, &arm2_item};
    for (int a = 0; a < 2; ++a) {
        const vec s = of(screen_points[2 * a]);
        const vec e = of(screen_points[2 * a + 1]);
        const vec u = unit_or_x(vec{e.x - s.x, e.y - s.y});
        // Chooses the normal that points into the angle for both arms. If arm 2 lies clockwise
        // from arm 1, arm 1 takes its clockwise normal and arm 2 the opposite one: directions (1,
        // 0) and (0, 1) give ticks (0, tick) and (tick, 0).
        const bool side = a == 0 ? arms_clockwise != 0 : arms_clockwise == 0;
        const vec t = side ? vec{-tick * u.y, tick * u.x} : vec{tick * u.y, -tick * u.x};
        const vec m{(s.x + e.x) / 2, (s.y + e.y) / 2};
        units[a] = u;
        ticks[a] = t;
        middles[a] = m;
        const vec plus{m.x + t.x, m.y + t.y};
        const vec minus{m.x - t.x, m.y - t.y};
        const vec arm1[5] = {s, m, plus, m, e};
        // Each arm is one unbroken line, so the path runs out along the tick and back to the
        // middle before it goes on. Arm 1 has its tick on the inner side only; that of arm 2
        // crosses the arm and ends at a label on either side.
        const vec arm2[7] = {s, m, plus, minus, m, m, e};
        const vec* points = a == 0 ? arm1 : arm2;
        const int32_t n = a == 0 ? 5 : 7;
        arms[a]->set_num_points(n, 1);
        for (int32_t i = 0; i < n; ++i)
            arms[a]->set_point(i, static_cast<float>(points[i].x), static_cast<float>(points[i].y));
        call.lay_out_on_screen(*arms[a]);
    }

    norva_string_class angle_text, supplement_text;
    if (show_displayed_value) {
        format_measurement_value(displayed_value, angle_text, precision, maximum_decimals);
    } else {
        // Rounding can carry the product of two unit vectors slightly past 1 or -1, where acos
        // returns NaN, hence the clamp below. Directions (1, 0) and (0.5, 0.866) give 0.5, and so
        // labels of 60 and 120 degrees.
        double c = units[0].x * units[1].x + units[0].y * units[1].y;
        c = c > 1.0 ? 1.0 : c < -1.0 ? -1.0 : c;
        // The product of pi and the factor lies just above 180: a supplement
        // of opposite arms would read "-0.0".
        const double degrees = std::fmin(std::acos(c) * 57.29577951308239, 180.0);
        format_measurement_value(static_cast<float>(degrees), angle_text, precision, maximum_decimals);
        format_measurement_value(static_cast<float>(180.0 - degrees), supplement_text, precision, maximum_decimals);
    }

    // Arm 2 is the one that carries the labels, so its direction decides their justification.
    const int32_t dodecant = get_dodecant(1);
    norva_log_debug() << name << ": dodecant= " << dodecant << norva_log_eol;
    norva_log_debug() << name << ": labels \"" << angle_text << "\" and \"" << supplement_text << "\" of arms "
                      << image_points[0].x << ", " << image_points[0].y << " to " << image_points[1].x << ", "
                      << image_points[1].y << " and " << image_points[2].x << ", " << image_points[2].y << " to "
                      << image_points[3].x << ", " << image_points[3].y << norva_log_eol;
    // The same choice of side as for arm 2 in the loop above: true if its tick points to the
    // clockwise side. The two must agree, or the angle label would be justified for the wrong side
    // of the arm.
    const bool arm2_side = arms_clockwise == 0;
    struct label_place {
        caption_text_class* label;
        const norva_string_class* text;
        vec t;
        bool side;
    };
    // The angle goes to the inner end of arm 2's tick and the supplement to the mirrored end, with
    // the opposite side flag.
    const label_place places[2] = {{&angle_label, &angle_text, ticks[1], arm2_side},
                                   {&supplement_label, &supplement_text, vec{-ticks[1].x, -ticks[1].y}, !arm2_side}};
    for (const label_place& p : places) {
        // The row is the quadrant of arm 2: dodecant 10 gives row 3, and the clockwise side then
        // gives 8. The index stays within 0 to 3 because get_dodecant(1) returns 0 to 11.
        const int32_t justification = k_label_justification[dodecant / 3][p.side ? 1 : 0];
        // One more pixel sideways keeps the label off the end of the tick: a middle at 200 with a
        // tick of -4 gives 195. A tick with no sideways part moves the label to the right.
        const double x = middles[1].x + p.t.x + (p.t.x >= 0 ? 1 : -1);
        const double y = middles[1].y + p.t.y;
        p.label->set_text_and_position(*p.text, static_cast<float>(x), static_cast<float>(y),
                                       CAPTION_POS_IMAGE_PIXELS, justification);
        p.label->set_keep_inside(1, 0, 0, 0);
        call.lay_out_on_screen(*p.label);
    }

    const base_caption_item_class* parts[4] = {&angle_label, &supplement_label, &arm1_item, &arm2_item};
    // The box is built up by uniting the parts, so it has to start empty or the area of the
    // previous layout would remain in it.
    bounding_box.clear();
    for (const base_caption_item_class* part : parts) {
        region_rect box;
        part->get_bounding_box(box);
        bounding_box.unite(box);
    }
    is_set_up = 1;
}

// Labels and arms are moved by the same amount to stay together; before a layout nothing is moved
// and -1 is returned.
int caption_angle_class::do_final_move(int32_t dx, int32_t dy) {
    static const char name[] = "caption_angle_class::do_final_move";
    if (!is_set_up) {
        norva_log_error() << name << ": the angle object has not been set up yet" << norva_log_eol;
        return -1;
    }
    angle_label.do_final_move(dx, dy);
    supplement_label.do_final_move(dx, dy);
    arm1_item.do_final_move(dx, dy);
    arm2_item.do_final_move(dx, dy);
    return 0;
}

int caption_angle_class::get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) {
    static const char name[] = "caption_angle_class::get_text";
    text.clear();
    x = 0;
    y = 0;
    if (!is_set_up) {
        norva_log_error() << name << ": the setup_object() has not been run for this angle." << norva_log_eol;
        return -1;
    }
    // Index 0 is the angle and 1 the supplement, whose text is empty while a given value is
    // displayed.
    caption_text_class* label = i == 0 ? &angle_label : i == 1 ? &supplement_label : nullptr;
    if (!label || label->get_text(0, text, x, y) != 0) {
        norva_log_error() << name << ": unable to get text object #" << i << ".  only #0-1 are valid numbers"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

int caption_angle_class::get_primitive(int32_t i, int32_t kind, const POINT*& points, int32_t& count) {
    static const char name[] = "get_primitive";
    // Cleared before the checks, so a wrong kind or an angle that is not set up hands back a null
    // pointer and a count of 0.
    points = nullptr;
    count = 0;
    if (kind != CAPTION_PRIMITIVE_POLYLINE) {
        norva_log_error() << name << ": object is a angle.  There are no primitive types: " << kind << norva_log_eol;
        return -1;
    }
    if (!is_set_up) {
        norva_log_error() << name << ": the setup_object() has not been run for this angle." << norva_log_eol;
        return -1;
    }
    caption_polyline_class* arm = i == 0 ? &arm1_item : i == 1 ? &arm2_item : nullptr;
    if (!arm || arm->get_primitive(0, kind, points, count) != 0) {
        norva_log_error() << name << ": unable to get polyline object #" << i << ".  only #0-1 are valid numbers"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

int caption_angle_class::get_control_point(int32_t& x, int32_t& y) {
    static const char name[] = "caption_angle_class::get_control_point";
    if (!is_set_up) {
        norva_log_error() << name << ": the angle object has not been set up yet" << norva_log_eol;
        return -1;
    }
    // This is the start of arm 1 after any swap: if the arms meet, its end nearer to the vertex,
    // which need not be the first image point.
    x = caption_round(screen_points[0].x);
    y = caption_round(screen_points[0].y);
    return 0;
}

int caption_angle_class::calculate_caption(caption_pixel_source source) {
    if (needs_calculation == 1) {
        base_caption_item_class::calculate_caption(source);
        // Writes the point back unchanged; the effect is that is_set_up is cleared, so the
        // recalculated caption has to be laid out again.
        set_point(3, image_points[3].x, image_points[3].y);
    }
    // The pixel source is released whether or not a calculation was needed.
    source.release();
    return 0;
}

// Saves the image points in the order given, unaffected by swaps during layout, so that reading
// them back restores an equal angle within the precision of the written numbers.
int caption_angle_class::write_xml_attributes(caption_attribute_list& list) {
    for (int i = 0; i < 4; ++i)
        add_xml_attribute(list, k_point_names[i], caption_format_pair(image_points[i].x, image_points[i].y));
    return base_caption_item_class::write_xml_attributes(list);
}

int caption_angle_class::update_with_xml_attribute(const norva_name_value_class& attribute) {
    for (int i = 0; i < 4; ++i) {
        if (strcasecmp(attribute.name.c_str(), k_point_names[i]) == 0) {
            float x = 0, y = 0;
            caption_read_pair(attribute.value.c_str(), x, y);
            // Each attribute sets one point by itself, so the four may arrive in any order, and
            // each invalidates the layout.
            set_point(i, x, y);
            return 0;
        }
    }
    return base_caption_item_class::update_with_xml_attribute(attribute);
}
