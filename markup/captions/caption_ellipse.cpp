/*
 * Keeps an ellipse as a centre and two axis end points, draws it as a polyline and measures its
 * area, perimeter and pixel statistics. Setting a point only records which end point may be
 * adjusted and how; fix_point_consistency later makes the two half axes perpendicular in
 * calibrated lengths. Both setup_object, through set_drawing_position, and calculate_caption run
 * that step before they use the points. The scale must be settled first, and when none was given
 * the first drawing derives it from the zoom. A circle is the special case in which the second end
 * point is ignored.
 */
#include "markup/captions/caption_ellipse.h"

#include <strings.h>

#include <cmath>
#include <cstring>

#include "base/norva_log.h"
#include "imaging/planes/rotated_coordinates.h"
#include "markup/captions/caption_caliper.h"
#include "markup/captions/roi_statistics.h"

using port::win::HDC;
using port::win::POINT;
using port::win::TEXTMETRIC;

namespace {

const double k_pi = 3.14159265358979;
const double k_two_pi = 6.28318530717958;
// Half axes shorter than this have no usable direction and are left unadjusted.
const double k_eps = 1e-20;

// An offset from the centre, in calibrated lengths in fix_point_consistency and in screen pixels
// in setup_object.
struct vec {
    double x;
    double y;
};

double length(const vec& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// A scale the geometry can divide by: one that is not above 0 counts as 1.
double usable_scale(float s) { return s > 0 && std::isfinite(s) ? s : 1.0; }

}  // namespace

// Starts with the same constraint as set_points leaves: end point 2 is the one to be projected.
// With scale_set at 0, the first drawing may choose the scale.
caption_ellipse_class::caption_ellipse_class()
    : caption_region_item_class(2, 0, 0),
      is_set_up(0),
      points_consistent(0),
      scale_set(0),
      image_points{{0, 0}, {0, 0}, {0, 0}},
      screen_points{{0, 0}, {0, 0}, {0, 0}},
      constraint_mode(ELLIPSE_CONSTRAINT_PROJECT),
      previous_moved_point{0, 0},
      moved_point_index(2),
      filled(0),
      display_units(0),
      is_circle(0) {}

caption_ellipse_class::~caption_ellipse_class() = default;

int caption_ellipse_class::set_point(int32_t index, float x, float y, int32_t constraint) {
    if (index < 0 || index > 2) return -1;
    // Moving the centre carries both end points and the remembered point along, so size and tilt
    // stay the same and the constraint argument is not used. The shift must be computed before the
    // old centre is overwritten below.
    if (index == 0) {
        const float dx = x - image_points[0].x, dy = y - image_points[0].y;
        for (int32_t i = 1; i < 3; ++i) {
            image_points[i].x += dx;
            image_points[i].y += dy;
        }
        previous_moved_point.x += dx;
        previous_moved_point.y += dy;
    } else if (constraint == ELLIPSE_CONSTRAINT_OVERRIDE) {
        // Override keeps the given point exactly where it was put and makes the other end point
        // the one that gives way.
        constraint_mode = ELLIPSE_CONSTRAINT_FOLLOW;
        moved_point_index = index == 1 ? 2 : 1;
    } else {
        constraint_mode = constraint;
        moved_point_index = index;
    }
    // Must be saved before the assignment below, because a rotation takes the axis length from the
    // old position.
    if (index != 0) previous_moved_point = image_points[moved_point_index];
    image_points[index] = caption_point_f{x, y};
    points_changed();
    return 0;
}

void caption_ellipse_class::set_points(float x0, float y0, float x1, float y1, float x2, float y2) {
    previous_moved_point = image_points[2];
    image_points[0] = caption_point_f{x0, y0};
    image_points[1] = caption_point_f{x1, y1};
    image_points[2] = caption_point_f{x2, y2};
    // Point 1 fixes the first axis; point 2 then counts only by its distance from that axis.
    constraint_mode = ELLIPSE_CONSTRAINT_PROJECT;
    moved_point_index = 2;
    points_changed();
}

void caption_ellipse_class::set_circle(float centre_x, float centre_y, float x, float y) {
    // Point 2 keeps its old coordinates. While is_circle is set, the axis lengths and the screen
    // points are worked out from point 1 alone.
    image_points[0] = caption_point_f{centre_x, centre_y};
    image_points[1] = caption_point_f{x, y};
    constraint_mode = ELLIPSE_CONSTRAINT_PROJECT;
    moved_point_index = 2;
    points_changed();
    is_circle = 1;
}

int caption_ellipse_class::get_point(int32_t index, float& x, float& y, uint8_t& finalized) const {
    if (index < 0 || index > 2) return -1;
    x = image_points[index].x;
    y = image_points[index].y;
    // Tells whether the point can still be adjusted. The centre never is, and the end point that
    // was not moved is affected only by a rotation, which turns both axes.
    finalized =
        points_consistent || index == 0 || (index != moved_point_index && constraint_mode != ELLIPSE_CONSTRAINT_ROTATE);
    return 0;
}

void caption_ellipse_class::fix_point_consistency() {
    static const char name[] = "caption_ellipse_class::fix_point_consistency";
    if (moved_point_index != 1 && moved_point_index != 2) {
        moved_point_index = 2;
        constraint_mode = ELLIPSE_CONSTRAINT_ROTATE;
    }
    // Only logged: such a mode then takes the else branch below and keeps the full length.
    if (constraint_mode == ELLIPSE_CONSTRAINT_OVERRIDE)
        norva_log_error() << name << ": ELLIPSE_CONSTRAINT_OVERRIDE is not valid in this "
                          << "routine.  It should have been changed in set_point()." << norva_log_eol;
    if (!scale_set)
        norva_log_error() << name << ": WARNING -- the scale has not been set yet.  "
                          << "Assuming square pixels" << norva_log_eol;
    const double sx = usable_scale(x_scale), sy = usable_scale(y_scale);
    const caption_point_f& centre = image_points[0];
    // The right angle must hold in calibrated lengths; on pixels that are not square, axes at
    // right angles in pixel coordinates would be skewed.
    auto calibrated = [&](const caption_point_f& p) {
        return vec{(static_cast<double>(p.x) - centre.x) * sx, (static_cast<double>(p.y) - centre.y) * sy};
    };
    const int32_t c = moved_point_index, o = c == 1 ? 2 : 1;
    vec f = calibrated(image_points[c]);
    vec g = calibrated(image_points[o]);
    // Rotation takes only the direction from the moved point and restores the old length, then
    // turns the other axis with it. With the old point at (10, 0), the other at (0, 5) and a move
    // to (0, 20), the results are (0, 10) and (-5, 0). A point moved onto the centre gives no
    // direction, so both axes stay.
    if (constraint_mode == ELLIPSE_CONSTRAINT_ROTATE) {
        const double m = length(f);
        if (m >= k_eps) {
            const vec previous = calibrated(previous_moved_point);
            const double r = length(previous);
            f = vec{r * f.x / m, r * f.y / m};
            const double u_length = length(f);
            const double w = length(g);
            if (u_length >= k_eps && w >= k_eps) {
                // The sign records on which side of the old axis the other one lay, so that the
                // turn does not mirror the ellipse.
                const double s = previous.x * g.y - previous.y * g.x >= 0 ? 1.0 : -1.0;
                g = vec{s * w * -f.y / u_length, s * w * f.x / u_length};
            }
        }
    } else {
        const double m = length(f), w = length(g);
        if (m >= k_eps && w >= k_eps) {
            // The moved axis is set at right angles to the fixed one, on the side it already was.
            // With g = (10, 0) and f = (3, 4), the cross product is 40: projecting gives (0, 4),
            // the distance from the axis, while the other modes keep the length 5 and give (0, 5).
            const double cross = g.x * f.y - g.y * f.x;
            const double d = constraint_mode == ELLIPSE_CONSTRAINT_PROJECT ? std::fabs(cross) / w : m;
            const double s = cross >= 0 ? 1.0 : -1.0;
            f = vec{s * d * -g.y / w, s * d * g.x / w};
        }
    }
    image_points[c] = caption_point_f{static_cast<float>(centre.x + f.x / sx), static_cast<float>(centre.y + f.y / sy)};
    image_points[o] = caption_point_f{static_cast<float>(centre.x + g.x / sx), static_cast<float>(centre.y + g.y / sy)};
    // The next rotation compares this point with the other axis to find its side, so both must
    // come from the same settled state.
    previous_moved_point = image_points[c];
    points_consistent = 1;
}

void caption_ellipse_class::set_drawing_position(int32_t image_origin_x, int32_t image_origin_y, float zoom_x,
                                                 float zoom_y, int32_t rotation_kind, int32_t image_width,
                                                 int32_t image_height, const region_rect* window_rect) {
    static const char name[] = "caption_ellipse_class::set_drawing_position";
    if (!scale_set) {
        norva_log_debug() << name << ": Using scaling factors to set scale" << norva_log_eol;
        if (zoom_x > 0 && zoom_y > 0) {
            float a = zoom_x, b = zoom_y;
            get_rotated_dimensions(zoom_x, zoom_y, rotation_kind, a, b);
            // Only the ratio of the zooms matters here: if a is 2 and b is 1, x_scale becomes 2,
            // as a pixel drawn twice as wide counts twice as long. Setting scale_set keeps later
            // zoom changes from altering the shape.
            y_scale = 1.0f;
            x_scale = a / b;
            scale_set = 1;
        } else {
            norva_log_error() << name << ": scaling factors less than or equal to zero" << norva_log_eol;
        }
    }
    // Needs the scale from above, and has to finish before the points are mapped.
    fix_point_consistency();
    const region_rect none;
    const region_rect& window = window_rect ? *window_rect : none;
    double mapped[3][2];
    for (int32_t i = 0; i < 3; ++i) {
        const caption_point_f& p = image_points[i];
        if (display_units) {
            // Here the points are fractions of the window: (0.5, 0.5) in a window of 800 by 600
            // becomes (400, 300).
            mapped[i][0] = static_cast<double>(p.x) * window.width;
            mapped[i][1] = static_cast<double>(p.y) * window.height;
        } else {
            caption_image_to_screen(p.x, p.y, image_origin_x, image_origin_y, zoom_x, zoom_y, rotation_kind,
                                    image_width, image_height, mapped[i][0], mapped[i][1]);
        }
    }
    if (is_circle) {
        // The radius is taken on the screen, so the circle is drawn round whatever the pixel
        // shape. Centre (100, 100) and point (130, 140) give 50, and the ends become (150, 100)
        // and (100, 150).
        const double r = std::hypot(mapped[1][0] - mapped[0][0], mapped[1][1] - mapped[0][1]);
        mapped[1][0] = mapped[0][0] + r;
        mapped[1][1] = mapped[0][1];
        mapped[2][0] = mapped[0][0];
        mapped[2][1] = mapped[0][1] + r;
    }
    // Rounding comes last so that the circle's radius is taken from exact positions.
    for (int32_t i = 0; i < 3; ++i)
        screen_points[i] = caption_point_f{static_cast<float>(caption_round(mapped[i][0])),
                                           static_cast<float>(caption_round(mapped[i][1]))};
}

void caption_ellipse_class::get_semi_axes(double& a, double& b) const {
    const caption_point_f& c = image_points[0];
    auto calibrated_length = [&](const caption_point_f& p) {
        const double dx = (static_cast<double>(p.x) - c.x) * x_scale, dy = (static_cast<double>(p.y) - c.y) * y_scale;
        return std::sqrt(dx * dx + dy * dy);
    };
    // Measures the image points as they stand and does not make the axes perpendicular itself. A
    // circle uses its one radius for both.
    a = calibrated_length(image_points[1]);
    b = is_circle ? a : calibrated_length(image_points[2]);
}

int caption_ellipse_class::get_area(float& area) const {
    double a = 0, b = 0;
    get_semi_axes(a, b);
    area = static_cast<float>(k_pi * a * b);
    return 0;
}

int caption_ellipse_class::get_perimeter(float& perimeter) const {
    double a = 0, b = 0;
    get_semi_axes(a, b);
    // An approximation from the root mean square of the half axes. It is exact for a circle and
    // slightly high otherwise: 3 and 2 give about 16.02, where the true value is about 15.87.
    perimeter = static_cast<float>(k_two_pi * std::sqrt((a * a + b * b) / 2));
    return 0;
}

bool caption_ellipse_class::operator==(const caption_ellipse_class& other) const {
    for (int i = 0; i < 3; ++i)
        if (image_points[i].x != other.image_points[i].x || image_points[i].y != other.image_points[i].y) return false;
    // Coordinates are compared exactly; scale, suffix and is_circle play no part.
    return statistics_valid == other.statistics_valid;
}

base_caption_item_class* caption_ellipse_class::clone() const { return new caption_ellipse_class(*this); }

void caption_ellipse_class::set_scale(float x_scale_value, float y_scale_value, int32_t units_value,
                                      int32_t precision_value) {
    store_scale("caption_ellipse_class::set_scale", x_scale_value, y_scale_value, units_value, precision_value);
    // Keeps set_drawing_position from replacing this scale with one taken from the zoom.
    scale_set = 1;
}

void caption_ellipse_class::setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x, float zoom_y,
                                         const region_rect* image_rect, const region_rect* window_rect,
                                         int32_t line_thickness, HDC device_context, TEXTMETRIC font_struct,
                                         int32_t min_char, int32_t max_char, const caption_char_extents* font_extents,
                                         int32_t rotation_kind, int32_t image_width, int32_t image_height) {
    static const char name[] = "caption_ellipse_class::setup_object";
    const caption_layout_call call{image_origin_x, image_origin_y, zoom_x,         zoom_y,      image_rect,
                                   window_rect,    line_thickness, device_context, font_struct, min_char,
                                   max_char,       font_extents,   rotation_kind,  image_width, image_height};
    // Comes first because it fills screen_points and may set the scales that the area and
    // perimeter below depend on.
    set_drawing_position(image_origin_x, image_origin_y, zoom_x, zoom_y, rotation_kind, image_width, image_height,
                         window_rect);
    const double margin = 0.005 * call.image_rect_extent();
    const caption_point_f& s0 = screen_points[0];
    const vec d1{static_cast<double>(screen_points[1].x) - s0.x, static_cast<double>(screen_points[1].y) - s0.y};
    const vec d2{static_cast<double>(screen_points[2].x) - s0.x, static_cast<double>(screen_points[2].y) - s0.y};
    const double mean_radius = std::sqrt(length(d1) * length(d2));
    // Larger outlines get more segments so that they still look smooth: a mean radius of 40 gives
    // 48 segments of about 5 pixels each. Each count is a multiple of 4, so the outline passes
    // through the ends of both axes.
    const int32_t n = mean_radius < 6     ? 12
                      : mean_radius < 12  ? 16
                      : mean_radius < 18  ? 24
                      : mean_radius < 30  ? 36
                      : mean_radius < 50  ? 48
                      : mean_radius < 100 ? 64
                                          : 96;
    // One point more than there are segments, since the first and last coincide. Both are copied
    // from the end point, not computed, so the outline closes exactly.
    line_item.set_num_points(n + 1, 1);
    line_item.set_point(0, screen_points[1].x, screen_points[1].y);
    line_item.set_point(n, screen_points[1].x, screen_points[1].y);
    for (int32_t k = 1; k < n; ++k) {
        // Combining the two half axes by cosine and sine draws a tilted ellipse without needing
        // its angle. A quarter of the way round, the point is the end of the second axis.
        const double t = k_two_pi * k / n;
        line_item.set_point(k, static_cast<float>(s0.x + std::cos(t) * d1.x + std::sin(t) * d2.x),
                            static_cast<float>(s0.y + std::cos(t) * d1.y + std::sin(t) * d2.y));
    }
    call.lay_out_on_screen(line_item);
    region_rect outline;
    line_item.get_bounding_box(outline);

    float area = 0, perimeter = 0;
    get_area(area);
    get_perimeter(perimeter);
    const int32_t dodecant = caption_caliper_dodecant(d1.x, d1.y);
    norva_log_debug() << name << ": dodecant= " << dodecant << norva_log_eol;
    double l = length(d1);
    // Prevents a division by zero when the ellipse has shrunk to a point.
    if (l < 1) l = 1.0;
    // Dividing by both scales turns the calibrated area back into pixels: 50 at scales of 0.5 is
    // 200 pixels. The labels are anchored just beyond end point 1, along its axis: centre (100,
    // 100), end (140, 100) and margin 5 give (145, 100).
    lay_out_region_labels(name, area / x_scale / y_scale, perimeter, area, screen_points[1].x + margin * d1.x / l,
                          screen_points[1].y + margin * d1.y / l, dodecant, call, outline);
    is_set_up = 1;
}

int caption_ellipse_class::do_final_move(int32_t dx, int32_t dy) {
    static const char name[] = "caption_ellipse_class::do_final_move";
    if (!is_set_up) {
        norva_log_error() << name << ": the ellipse object has not been set up yet" << norva_log_eol;
        return -1;
    }
    line_item.do_final_move(dx, dy);
    move_region_labels(dx, dy);
    return 0;
}

int caption_ellipse_class::get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) {
    return region_label_text("caption_ellipse_class::get_text", "ellipse", is_set_up, i, text, x, y);
}

int caption_ellipse_class::get_primitive(int32_t i, int32_t kind, const POINT*& points, int32_t& count) {
    return caption_line_primitive("caption_ellipse_class::get_primitive", "ellipse", is_set_up, line_item, i, kind,
                                  points, count);
}

int caption_ellipse_class::get_control_point(int32_t& x, int32_t& y) {
    // The centre serves as the control point.
    return caption_point_control("caption_ellipse_class::get_control_point", "ellipse", is_set_up, &screen_points[0], x,
                                 y);
}

int caption_ellipse_class::write_xml_attributes(caption_attribute_list& list) {
    // Reading these back goes through set_points, which projects point 2; under the same scale,
    // axes already at right angles come through unchanged apart from rounding.
    const std::vector<caption_point_f> points(image_points, image_points + 3);
    add_xml_attribute(list, "points", caption_format_points(points));
    add_xml_attribute(list, "suffix", suffix);
    write_statistics_attributes(list);
    add_xml_attribute(list, "roi", show_region_lines == 1 ? "true" : "false");
    add_xml_attribute(list, "average_units", average_units);
    return base_caption_item_class::write_xml_attributes(list);
}

int caption_ellipse_class::update_with_xml_attribute(const norva_name_value_class& attribute) {
    const char* key = attribute.name.c_str();
    if (strcasecmp(key, "points") == 0) {
        // Three pairs; a missing number reads as 0.
        float v[6] = {0, 0, 0, 0, 0, 0};
        const char* p = attribute.value.c_str();
        // p becomes null when no further ';' follows, which ends the loop early: two pairs leave
        // point 2 at 0, 0.
        for (int32_t i = 0; i < 3 && p; ++i) {
            caption_read_pair(p, v[2 * i], v[2 * i + 1]);
            p = std::strchr(p, ';');
            if (p) ++p;
        }
        set_points(v[0], v[1], v[2], v[3], v[4], v[5]);
        return 0;
    }
    if (strcasecmp(key, "roi") == 0) {
        // Any value but "true", in upper or lower case, switches both flags off.
        const int32_t on = strcasecmp(attribute.value.c_str(), "true") == 0 ? 1 : 0;
        show_region_lines = on;
        statistics_valid = on;
        return 0;
    }
    if (read_region_attribute(key, attribute)) return 0;
    return base_caption_item_class::update_with_xml_attribute(attribute);
}

int caption_ellipse_class::calculate_caption(caption_pixel_source source) {
    static const char name[] = "caption_ellipse_class::calculate_caption";
    // Having nothing to calculate is not an error, so this returns 0 as well.
    if (!begin_calculation(source)) return 0;
    // The region is built from this object's points, so they must be settled first.
    fix_point_consistency();
    norva_ref_ptr<roi_info_class> roi(new roi_info_class(*this, x_scale, y_scale));
    const caption_pixels pixels(source.get());
    if (roi->calculate_roi(pixels.ct_flag, pixels.presentation.get(), pixels.layout.get(), pixels.buffer.get(), 1,
                           pixels.image_number) != 0)
        norva_log_error() << name << ": cannot calculate region of interest information" << norva_log_eol;
    take_statistics(name, roi->value_kind, roi->pixels_left_out, roi->average, roi->deviation, roi->pixel_count);
    return 0;
}
