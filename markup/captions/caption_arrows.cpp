/*
 * Turns a pair of image points into a screen polyline for two caption shapes, a closed block arrow
 * and a shaft with an open head. Both classes lean on the same file-local helpers for checking
 * indices, comparing ends, handing out the polyline and reading or writing the two ends as
 * attributes. Setting an end clears is_set_up; setup_object maps the ends to the screen, fills
 * line_item and sets the flag again. Until then do_final_move, get_primitive and get_control_point
 * log an error and return -1. So the working order is ends first, then setup_object, then moving
 * and reading.
 */
#include "markup/captions/caption_arrows.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/norva_log.h"
#include "markup/captions/caption_caliper.h"

using port::win::HDC;
using port::win::POINT;
using port::win::TEXTMETRIC;

namespace {

// The block arrow in its own frame, in nineteenths of its length: the tip at
// the origin, the tail along +x.
const double k_arrow_outline[8][2] = {{0, 0}, {7, -7}, {7, -3}, {19, -3}, {19, 3}, {7, 3}, {7, 7}, {0, 0}};

// Compares exactly and in order: two shapes with start and end swapped are unequal, and so are two
// whose coordinates differ by the smallest float step.
bool same_points(const caption_point_f (&a)[2], const caption_point_f (&b)[2]) {
    return a[0].x == b[0].x && a[0].y == b[0].y && a[1].x == b[1].x && a[1].y == b[1].y;
}

// Sets an image point of a two-point shape; name is the caller's, for the log.
int set_end_point(const char* name, caption_point_f (&points)[2], uint8_t& is_set_up, int32_t num, float x, float y) {
    if (num < 0 || num > 1) {
        norva_log_error() << name << ": num must be 0 or 1" << norva_log_eol;
        return -1;
    }
    points[num] = caption_point_f{x, y};
    // The polyline in line_item still follows the old end, so the getters must refuse it until the
    // next setup_object. A refused index returns before this and leaves both the points and the
    // flag as they were.
    is_set_up = 0;
    return 0;
}

// On a bad index x and y are left untouched, so a caller must look at the result before using
// them.
int get_end_point(const char* name, const caption_point_f (&points)[2], int32_t num, float& x, float& y) {
    if (num < 0 || num > 1) {
        norva_log_error() << name << ": num must be 0 or 1" << norva_log_eol;
        return -1;
    }
    x = points[num].x;
    y = points[num].y;
    return 0;
}

// The laid-out line of an arrow as its one primitive; name is the caller's.
int arrow_primitive(const char* name, caption_polyline_class& line, uint8_t is_set_up, int32_t i, int32_t kind,
                    const POINT*& points, int32_t& count) {
    // Cleared before any check, so that a wrong kind, an arrow not yet laid out or an i other than
    // 0 leaves the caller with a null pointer and a count of 0, not with stale values.
    points = nullptr;
    count = 0;
    if (kind != CAPTION_PRIMITIVE_POLYLINE) {
        norva_log_error() << name << ": object is a arrow.  There are no primitive types: " << kind << norva_log_eol;
        return -1;
    }
    if (!is_set_up) {
        norva_log_error() << name << ": the setup_object() has not been run for this arrow." << norva_log_eol;
        return -1;
    }
    // The test on i comes first and short-circuits, so line is asked only for its primitive 0.
    if (i != 0 || line.get_primitive(0, kind, points, count) != 0) {
        norva_log_error() << name << ": unable to get polyline object #" << i << ".  only #0 is a valid number"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// The tip (or start) on the screen; name is the caller's, for the log.
int arrow_control_point(const char* name, uint8_t is_set_up, const caption_point_f& start, int32_t& x, int32_t& y) {
    if (!is_set_up) {
        norva_log_error() << name << ": the arrow object has not been set up yet" << norva_log_eol;
        return -1;
    }
    // The screen point is held in floats while callers want whole pixels. When the arrow is not
    // set up, x and y keep whatever the caller had in them.
    x = caption_round(start.x);
    y = caption_round(start.y);
    return 0;
}

// "start" and "end" of a two-point shape; 1 when the name was one of them.
int read_end_attribute(const norva_name_value_class& attribute, float& x, float& y, int32_t& num) {
    // Names match without regard to case. A return of 0 means the attribute is not an end, and x,
    // y and num are then unchanged, so the caller can go on to try its own names.
    const char* key = attribute.name.c_str();
    if (strcasecmp(key, "start") != 0 && strcasecmp(key, "end") != 0) return 0;
    caption_read_pair(attribute.value.c_str(), x, y);
    num = strcasecmp(key, "start") == 0 ? 0 : 1;
    return 1;
}

// The two names must stay the ones read_end_attribute accepts, or the ends would be written but
// not read back.
void write_end_attributes(caption_attribute_list& list, const caption_point_f (&points)[2]) {
    base_caption_item_class::add_xml_attribute(list, "start", caption_format_pair(points[0].x, points[0].y));
    base_caption_item_class::add_xml_attribute(list, "end", caption_format_pair(points[1].x, points[1].y));
}

// Keeps six significant digits, so 12.3456789 becomes 12.3457 and a value read back can differ
// slightly from the one stored. The longest %g result is far shorter than 64 characters.
norva_string_class format_g(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return norva_string_class(text);
}

}  // namespace

// Works along the unit vector (ex, ey) from s to e: it steps back head_length from the tip, then
// out by head_length along the perpendicular (-ey, ex) and its opposite. With s (0, 0), e (80, 0)
// and head_length 10, the step back lands on (70, 0) and the barbs are (70, 10) and (70, -10).
// Each barb thus leaves the tip at 45 degrees to the shaft.
int32_t caption_open_arrow_points(const caption_point_f& s, const caption_point_f& e, double head_length,
                                  caption_point_f out[6]) {
    const double dx = static_cast<double>(e.x) - s.x;
    const double dy = static_cast<double>(e.y) - s.y;
    // Without a length there is no direction, and the division below would be by zero. Only out[0]
    // and out[1] are written here, so callers must go by the returned count.
    if (std::fabs(dx) < 1e-8 && std::fabs(dy) < 1e-8) {
        out[0] = s;
        out[1] = e;
        return 2;
    }
    const double length = std::sqrt(dx * dx + dy * dy);
    const double ex = dx / length, ey = dy / length;
    const double bx = s.x + ex * (length - head_length);
    const double by = s.y + ey * (length - head_length);
    const caption_point_f barb1{static_cast<float>(bx - ey * head_length), static_cast<float>(by + ex * head_length)};
    const caption_point_f barb2{static_cast<float>(bx + ey * head_length), static_cast<float>(by - ex * head_length)};
    // One unbroken stroke draws the whole arrow: after the first barb it runs down the shaft and
    // back, because the second barb can only be reached from the tip.
    out[0] = barb1;
    out[1] = e;
    out[2] = s;
    out[3] = e;
    out[4] = barb2;
    out[5] = e;
    return 6;
}

// ---------------------------------------------------------------- block arrow

caption_arrow_class::caption_arrow_class()
    : is_set_up(0), image_points{{0, 0}, {0, 0}}, screen_points{{0, 0}, {0, 0}}, magnitude(0.0f), rotation(0.0f) {}

caption_arrow_class::~caption_arrow_class() = default;

int caption_arrow_class::set_point(int32_t num, float x, float y) {
    return set_end_point("caption_arrow_class::set_point", image_points, is_set_up, num, x, y);
}

int caption_arrow_class::get_point(int32_t num, float& x, float& y) const {
    return get_end_point("caption_arrow_class::get_point", image_points, num, x, y);
}

int caption_arrow_class::set_magnitude(float m) {
    static const char name[] = "caption_arrow_class::set_magnitude";
    // Also refuses NaN, which is no length.
    if (!(m >= 0)) {
        norva_log_error() << name << ": magnitude less than 0" << norva_log_eol;
        return -1;
    }
    // Zero is accepted. The value is kept for the attributes; setup_object takes the drawn length
    // from the two points instead.
    magnitude = m;
    return 0;
}

int caption_arrow_class::set_rotation(float degrees) {
    // Any angle is taken as it is, without folding it into 0 to 360, since it only goes through
    // sine and cosine. It takes effect at the next setup_object.
    rotation = degrees;
    return 0;
}

bool caption_arrow_class::operator==(const caption_arrow_class& other) const {
    return same_points(image_points, other.image_points);
}

// The copy takes is_set_up and the screen points along with the image points, so a clone of a
// laid-out arrow counts as laid out. The caller owns the new object.
base_caption_item_class* caption_arrow_class::clone() const { return new caption_arrow_class(*this); }

// Scales the fixed outline to the screen distance between the two points, turns it by rotation and
// moves its tip onto the first point. The second point gives only the length, not the direction.
void caption_arrow_class::setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x, float zoom_y,
                                       const region_rect* image_rect, const region_rect* window_rect,
                                       int32_t line_thickness, HDC device_context, TEXTMETRIC font_struct,
                                       int32_t min_char, int32_t max_char, const caption_char_extents* font_extents,
                                       int32_t rotation_kind, int32_t image_width, int32_t image_height) {
    static const char name[] = "caption_arrow_class::setup_object";
    // Filled by position, so the arguments must stay in the order caption_layout_call expects.
    const caption_layout_call call{image_origin_x, image_origin_y, zoom_x,       zoom_y,       image_rect,
                                   window_rect,    line_thickness, device_context, font_struct, min_char,
                                   max_char,       font_extents,   rotation_kind, image_width, image_height};
    for (int i = 0; i < 2; ++i) screen_points[i] = call.rounded_screen_point(image_points[i]);
    const caption_point_f& s = screen_points[0];
    // The outline is 19 units long, so dividing by 19 makes the arrow exactly as long as the two
    // points are apart: 38 pixels give a unit of 2. Coinciding points give 0, and all eight
    // corners fall on the tip.
    const double unit = std::hypot(static_cast<double>(s.x) - screen_points[1].x,
                                   static_cast<double>(s.y) - screen_points[1].y) /
                        19.0;
    const double theta = static_cast<double>(rotation) * M_PI / 180.0;
    norva_log_debug() << name << ": theta " << theta << norva_log_eol;
    const double cs = std::cos(theta), sn = std::sin(theta);
    line_item.set_num_points(8, 1);
    for (int i = 0; i < 8; ++i) {
        const double x = k_arrow_outline[i][0], y = k_arrow_outline[i][1];
        // The signs turn the shape anticlockwise as seen on a screen whose y grows downward. With
        // the tip at (100, 100), unit 2 and rotation 90, the tail corner (19, 3) goes to (106,
        // 62), above the tip; with rotation 0 it goes to (138, 106).
        line_item.set_point(i, static_cast<float>(s.x + unit * (x * cs + y * sn)),
                            static_cast<float>(s.y + unit * (y * cs - x * sn)));
    }
    call.lay_out_on_screen(line_item);
    line_item.get_bounding_box(bounding_box);
    is_set_up = 1;
}

int caption_arrow_class::do_final_move(int32_t dx, int32_t dy) {
    static const char name[] = "caption_arrow_class::do_final_move";
    if (!is_set_up) {
        norva_log_error() << name << ": the arrow object has not been set up yet" << norva_log_eol;
        return -1;
    }
    line_item.do_final_move(dx, dy);
    return 0;
}

// A block arrow carries no text, so each call clears the outputs and returns -1, in keeping with a
// text count of 0.
int caption_arrow_class::get_text(int32_t, norva_string_class& text, int32_t& x, int32_t& y) {
    text.clear();
    x = 0;
    y = 0;
    return -1;
}

int caption_arrow_class::get_primitive(int32_t i, int32_t kind, const POINT*& points, int32_t& count) {
    return arrow_primitive("get_primitive", line_item, is_set_up, i, kind, points, count);
}

int caption_arrow_class::get_control_point(int32_t& x, int32_t& y) {
    return arrow_control_point("caption_arrow_class::get_control_point", is_set_up, screen_points[0], x, y);
}

int caption_arrow_class::write_xml_attributes(caption_attribute_list& list) {
    write_end_attributes(list, image_points);
    add_xml_attribute(list, "magnitude", format_g(get_magnitude()));
    add_xml_attribute(list, "rotation", format_g(rotation));
    return base_caption_item_class::write_xml_attributes(list);
}

// Own names are tried first and the rest go to the base class. A recognised name returns 0 even if
// set_magnitude refuses the value, in which case the old magnitude stays.
int caption_arrow_class::update_with_xml_attribute(const norva_name_value_class& attribute) {
    float x = 0, y = 0;
    int32_t num = 0;
    if (read_end_attribute(attribute, x, y, num)) {
        set_point(num, x, y);
        return 0;
    }
    const char* key = attribute.name.c_str();
    if (strcasecmp(key, "magnitude") == 0) {
        set_magnitude(std::strtof(attribute.value.c_str(), nullptr));
        return 0;
    }
    if (strcasecmp(key, "rotation") == 0) {
        set_rotation(std::strtof(attribute.value.c_str(), nullptr));
        return 0;
    }
    return base_caption_item_class::update_with_xml_attribute(attribute);
}

// ---------------------------------------------------------------- line arrow

caption_line_arrow_class::caption_line_arrow_class()
    : is_set_up(0), image_points{{0, 0}, {0, 0}}, screen_points{{0, 0}, {0, 0}}, weight(0) {}

caption_line_arrow_class::~caption_line_arrow_class() = default;

int caption_line_arrow_class::set_point(int32_t index, float x, float y) {
    return set_end_point("caption_line_arrow_class::set_point", image_points, is_set_up, index, x, y);
}

void caption_line_arrow_class::set_points(float x0, float y0, float x1, float y1) {
    image_points[0] = caption_point_f{x0, y0};
    image_points[1] = caption_point_f{x1, y1};
    is_set_up = 0;
}

int caption_line_arrow_class::get_point(int32_t index, float& x, float& y) const {
    return get_end_point("caption_line_arrow_class::get_point", image_points, index, x, y);
}

// A refused weight leaves the stored one unchanged. The constructor's 0 can therefore not be set
// again through here, and it marks a weight that was never given.
int caption_line_arrow_class::set_weight(int32_t w) {
    static const char name[] = "caption_arrow_class::set_weight";
    if (w <= 0) {
        norva_log_error() << name << ": weight less than or equal to 0" << norva_log_eol;
        return -1;
    }
    weight = w;
    return 0;
}

int32_t caption_line_arrow_class::get_weight() const {
    static const char name[] = "caption_line_arrow_class::get_weight";
    if (weight > 0) return weight;
    norva_log_error() << name << ": weight less than or equal to 0" << norva_log_eol;
    return 1;
}

bool caption_line_arrow_class::operator==(const caption_line_arrow_class& other) const {
    return same_points(image_points, other.image_points);
}

base_caption_item_class* caption_line_arrow_class::clone() const { return new caption_line_arrow_class(*this); }

// Lays out shaft and head as one polyline, then the label if there is one. The label text has to
// be set beforehand, as this is where label_item receives it.
void caption_line_arrow_class::setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x,
                                            float zoom_y, const region_rect* image_rect,
                                            const region_rect* window_rect, int32_t line_thickness,
                                            HDC device_context, TEXTMETRIC font_struct, int32_t min_char,
                                            int32_t max_char, const caption_char_extents* font_extents,
                                            int32_t rotation_kind, int32_t image_width, int32_t image_height) {
    const caption_layout_call call{image_origin_x, image_origin_y, zoom_x,       zoom_y,       image_rect,
                                   window_rect,    line_thickness, device_context, font_struct, min_char,
                                   max_char,       font_extents,   rotation_kind, image_width, image_height};
    for (int i = 0; i < 2; ++i) screen_points[i] = call.rounded_screen_point(image_points[i]);
    const caption_point_f& s = screen_points[0];
    const caption_point_f& e = screen_points[1];
    // The head is an eighth of the shaft's screen length, so it grows and shrinks with zoom: an 80
    // pixel shaft gets a 10 pixel head.
    const float head = static_cast<float>(
        std::hypot(static_cast<double>(e.x) - s.x, static_cast<double>(e.y) - s.y) / 8.0);
    caption_point_f points[6];
    // n is 2 instead of 6 when both ends round to the same pixel, so the polyline is sized from it
    // and not from the array.
    const int32_t n = caption_open_arrow_points(s, e, head, points);
    line_item.set_num_points(n, 1);
    for (int32_t i = 0; i < n; ++i) line_item.set_point(i, points[i].x, points[i].y);
    // The weight as stored: get_weight would log on every repaint while none
    // is set.
    call.lay_out_on_screen(line_item, weight);
    // Taken from the line before the label's box is united into it; in the other order the label
    // would be lost from the bounds.
    line_item.get_bounding_box(bounding_box);
    if (!label_text.empty()) {
        // Off the shaft's tail, away from the line, as a caliper's label is
        // placed: across the shaft it would cover what the arrow points at.
        caption_place_line_label(label_item, label_text, s, e, 0.006 * call.image_rect_extent(), false, call, 1);
        region_rect box;
        label_item.get_bounding_box(box);
        bounding_box.unite(box);
    }
    is_set_up = 1;
}

int caption_line_arrow_class::do_final_move(int32_t dx, int32_t dy) {
    static const char name[] = "caption_line_arrow_class::do_final_move";
    if (!is_set_up) {
        norva_log_error() << name << ": the arrow object has not been set up yet" << norva_log_eol;
        return -1;
    }
    line_item.do_final_move(dx, dy);
    // With an empty text setup_object skips label_item, so there is no placed label to shift.
    if (!label_text.empty()) label_item.do_final_move(dx, dy);
    return 0;
}

int caption_line_arrow_class::get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) {
    static const char name[] = "caption_line_arrow_class::get_text";
    text.clear();
    x = 0;
    y = 0;
    // Having no label is a normal state, so this returns 0 with an empty text even though
    // get_number_of_texts reports 1. It is tested before is_set_up, so an unlabelled arrow gives
    // no error here before its layout.
    if (label_text.empty()) {
        norva_log_debug() << name << ": text caption is null, this is a normal line arrow class." << norva_log_eol;
        return 0;
    }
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

int caption_line_arrow_class::get_primitive(int32_t i, int32_t kind, const POINT*& points, int32_t& count) {
    return arrow_primitive("caption_line_arrow_class::get_primitive", line_item, is_set_up, i, kind, points, count);
}

int caption_line_arrow_class::get_control_point(int32_t& x, int32_t& y) {
    return arrow_control_point("caption_line_arrow_class::get_control_point", is_set_up, screen_points[0], x, y);
}

int caption_line_arrow_class::write_xml_attributes(caption_attribute_list& list) {
    write_end_attributes(list, image_points);
    // Goes through get_weight, so an arrow whose weight was never set is written with weight 1,
    // and that is logged.
    add_xml_attribute(list, "weight", norva_string_class(get_weight()));
    return base_caption_item_class::write_xml_attributes(list);
}

int caption_line_arrow_class::update_with_xml_attribute(const norva_name_value_class& attribute) {
    float x = 0, y = 0;
    int32_t num = 0;
    if (read_end_attribute(attribute, x, y, num)) {
        set_point(num, x, y);
        return 0;
    }
    if (strcasecmp(attribute.name.c_str(), "weight") == 0) {
        // A value of 0 or less is logged and dropped by set_weight, yet the attribute still counts
        // as handled and does not reach the base class.
        set_weight(caption_read_int(attribute.value.c_str()));
        return 0;
    }
    return base_caption_item_class::update_with_xml_attribute(attribute);
}
