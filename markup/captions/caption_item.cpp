/*
 * Holds the groundwork the caption classes share: mapping image points to the screen, reading and
 * writing attribute text, measuring text, formatting measurements and moving a box into a region.
 * The base item supplies plain defaults and the end of the attribute chain, and its setters keep
 * the text orientation at 0, 900, 1800 or 2700 tenths of a degree. A placed item records origin
 * and zoom in start_layout; once its bounding box is known, keep_inside works out the shift and
 * applies it through do_final_move.
 */
#include "markup/captions/caption_item.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "base/norva_log.h"
#include "imaging/planes/rotated_coordinates.h"
#include "markup/captions/clipped_line.h"

using port::win::DWORD;
using port::win::HDC;
using port::win::POINT;
using port::win::SIZE;
using port::win::TEXTMETRIC;

namespace {

// Saturates instead of wrapping: a text 40000 wide is reported as 32767, where a plain cast would
// give -25536.
int16_t clamp16(int64_t v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(v);
}

}  // namespace

void caption_image_to_screen(double x, double y, int32_t origin_x, int32_t origin_y, float zoom_x, float zoom_y,
                             int32_t rotation_kind, int32_t image_width, int32_t image_height, double& screen_x,
                             double& screen_y) {
    double rx = x, ry = y;
    // Rotation comes first, so zoom_x and zoom_y apply to the screen's axes, not the image's.
    // Without rotation, x 10 at zoom 2 and origin 5 lands on 25.
    get_rotated_pixel(x, y, image_width, image_height, rotation_kind, rx, ry);
    screen_x = static_cast<double>(zoom_x) * rx + origin_x;
    screen_y = static_cast<double>(zoom_y) * ry + origin_y;
}

void caption_layout_call::screen_point(const caption_point_f& p, double& x, double& y) const {
    caption_image_to_screen(p.x, p.y, image_origin_x, image_origin_y, zoom_x, zoom_y, rotation_kind, image_width,
                            image_height, x, y);
}

caption_point_f caption_layout_call::rounded_screen_point(const caption_point_f& p) const {
    double x = 0, y = 0;
    screen_point(p, x, y);
    // The result stays in float because that is what caption_point_f holds, but the coordinates
    // are whole pixels.
    return caption_point_f{static_cast<float>(caption_round(x)), static_cast<float>(caption_round(y))};
}

void caption_layout_call::lay_out_on_screen(base_caption_item_class& item) const {
    lay_out_on_screen(item, line_thickness);
}

void caption_layout_call::lay_out_on_screen(base_caption_item_class& item, int32_t thickness) const {
    // The item's points are expected in screen coordinates already; origin 0, zoom 1 and rotation
    // kind 0 keep the mapping from being applied twice.
    item.setup_object(0, 0, 1.0f, 1.0f, image_rect, window_rect, thickness, device_context, font_struct, min_char,
                      max_char, font_extents, 0, -1, -1);
}

int32_t caption_layout_call::image_rect_extent() const {
    if (!image_rect) return 0;
    return image_rect->width > image_rect->height ? image_rect->width : image_rect->height;
}

norva_string_class caption_format_pair(float x, float y) {
    char text[96];
    // %g keeps six significant digits, so 1234.5678 is written as 1234.57 and does not read back
    // exactly.
    std::snprintf(text, sizeof text, "%g,%g", static_cast<double>(x), static_cast<double>(y));
    return norva_string_class(text);
}

void caption_read_pair(const char* value, float& x, float& y) {
    x = std::strtof(value, nullptr);
    const char* comma = std::strchr(value, ',');
    // A value without a comma gives y 0, and a part that is not a number also reads as 0. The
    // value itself must not be null.
    y = comma ? std::strtof(comma + 1, nullptr) : 0.0f;
}

norva_string_class caption_format_calibration(float x_scale, float y_scale, int32_t units) {
    char text[128];
    std::snprintf(text, sizeof text, "%g,%g,%s", static_cast<double>(x_scale), static_cast<double>(y_scale),
                  length_units_word(units));
    return norva_string_class(text);
}

void caption_read_calibration(const char* value, float& x_scale, float& y_scale, int32_t& units) {
    caption_read_pair(value, x_scale, y_scale);
    // The units are reset before the word is looked for, so a text with only the two scales yields
    // LENGTH_UNITS_NONE and not the caller's old value.
    units = LENGTH_UNITS_NONE;
    const char* first = std::strchr(value, ',');
    const char* second = first ? std::strchr(first + 1, ',') : nullptr;
    if (!second) return;
    const char* word = second + 1;
    // The word ends at the next comma or at the end of the text, so further fields are ignored.
    units = length_units_of(std::string_view(word, std::strcspn(word, ",")));
}

void caption_format_length(const char* name, float value, int32_t precision, int32_t units,
                           const norva_string_class& prefix, int32_t plus_sign, const norva_string_class& suffix,
                           norva_string_class& out) {
    norva_string_class number;
    // The two zeros fill parameters the formatter ignores; the units decide how many decimals may
    // appear.
    base_caption_item_class::format_measurement_value_capped(value, number, precision, 0, 0, units);
    out = prefix;
    // Only a positive value gets the plus; zero stays bare and a negative number brings its own
    // sign.
    if (plus_sign && value > 0) out += '+';
    out += number;
    // An unknown unit is logged and the number goes out without a label; the suffix is still
    // added.
    const char* unit = length_units_label(units);
    if (unit)
        out += unit;
    else
        norva_log_error() << name << ": unknown unit enum : " << units << norva_log_eol;
    if (!suffix.empty()) {
        out += ' ';
        out += suffix;
    }
}

int32_t caption_read_int(const char* value) {
    // strtoll itself stops at the long long limits, so digits of any length end up clamped:
    // 3000000000 becomes 2147483647. Text that is not a number gives 0.
    const long long v = std::strtoll(value, nullptr, 10);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int32_t caption_checked_precision(const char* name, int32_t precision) {
    if (precision >= 1) return precision;
    norva_log_info() << name << ": attempt to set precision to " << precision << ".  Setting to 1 instead"
                     << norva_log_eol;
    return 1;
}

base_caption_item_class::base_caption_item_class()
    : highlighted(0),
      dotted(0),
      show_pixel_count(1),
      show_perimeter(1),
      show_area(1),
      show_average(1),
      show_deviation(1),
      show_volume(1),
      colour_index(0),
      font_orientation(0),
      needs_calculation(0) {}

base_caption_item_class::~base_caption_item_class() = default;

// The base item has no copy to offer, so callers must be ready for a null result.
base_caption_item_class* base_caption_item_class::clone() const { return nullptr; }

int base_caption_item_class::get_poly_polyline(int32_t, int32_t, const POINT*& points, const DWORD*& counts,
                                               int32_t& n) {
    // The outputs are cleared although the call fails, so a caller never goes on with stale
    // pointers or counts.
    points = nullptr;
    counts = nullptr;
    n = 0;
    return -1;
}

const char* base_caption_item_class::get_xml_type_name() const { return "BASE"; }

int base_caption_item_class::calculate_caption(caption_pixel_source) {
    // There is nothing to compute here, but the request must be cleared or the item would stay
    // marked as needing calculation.
    needs_calculation = 0;
    return 0;
}

void base_caption_item_class::set_suffix(const norva_string_class&) {}

void base_caption_item_class::set_scale(float, float, int32_t, int32_t) {}

void base_caption_item_class::set_measurement_show_flags(int32_t mask) {
    // Each call sets all six flags, so bits left out switch their value off: 0x05 shows the pixel
    // count and the area and hides the other four.
    show_pixel_count = (mask & 0x01) ? 1 : 0;
    show_perimeter = (mask & 0x02) ? 1 : 0;
    show_area = (mask & 0x04) ? 1 : 0;
    show_average = (mask & 0x08) ? 1 : 0;
    show_deviation = (mask & 0x10) ? 1 : 0;
    show_volume = (mask & 0x20) ? 1 : 0;
}

// The range is 0 to 16 inclusive; an index outside it falls back to 0 and is not clamped, so 17
// gives 0.
void base_caption_item_class::set_colour_index(int32_t index) { colour_index = (index >= 0 && index <= 16) ? index : 0; }

int32_t base_caption_item_class::get_text_rotation_quarters() const {
    switch (font_orientation) {
        case 900:
            return 1;
        case 1800:
            return 2;
        case 2700:
            return 3;
        default:
            return 0;
    }
}

int base_caption_item_class::set_text_rotation(int32_t tenths) {
    static const char name[] = "base_caption_item_class::set_text_rotation(int) ";
    // The remainder keeps the sign of its left side, so -900 stays -900 until 3600 is added,
    // giving 2700.
    int32_t r = tenths % 3600;
    if (r < 0) r += 3600;
    if (r != 0 && r != 900 && r != 1800 && r != 2700)
        norva_log_info() << name << "Unsupported text rotation of " << r
                         << ".  Snapping to closest to supported rotation value" << norva_log_eol;
    // The range around 0 wraps past the full turn and so needs two tests. Halfway angles go up:
    // 449 gives 0, 450 gives 900 and 3150 gives 0.
    if (r >= 3150 || r < 450)
        font_orientation = 0;
    else if (r < 1350)
        font_orientation = 900;
    else if (r < 2250)
        font_orientation = 1800;
    else
        font_orientation = 2700;
    return 0;
}

int base_caption_item_class::set_text_rotation_quarters(uint32_t quarters) {
    static const char name[] = "base_caption_item_class::set_text_rotation(int) ";
    // A negative count converted to unsigned is huge and is refused here too; the orientation then
    // keeps its old value.
    if (quarters > 3) {
        norva_log_error() << name << "We do not support horizontal flip for text " << quarters << norva_log_eol;
        return -1;
    }
    font_orientation = static_cast<int32_t>(quarters) * 900;
    return 0;
}

void base_caption_item_class::set_font_orientation(uint8_t flag_1, uint8_t flag_2, float dx, float dy) {
    // The raw values are stored before any check, so get_font_orientation returns what was given
    // even when the orientation does not change.
    direction_flag_1 = flag_1;
    direction_flag_2 = flag_2;
    direction_x = dx;
    direction_y = dy;
    // A zero vector has no angle and a non-finite one cannot be rounded, so the present
    // orientation is kept.
    if (!flag_1 || !(dx != 0 || dy != 0) || !std::isfinite(dx) || !std::isfinite(dy)) return;
    // Screen y runs down, the orientation counter-clockwise.
    const double degrees = std::atan2(-static_cast<double>(dy), static_cast<double>(dx)) * 180.0 / M_PI;
    // The nearest quarter is taken: direction (0,-1), up on the screen, is 90 degrees and gives 1,
    // while (0,1) is -90 and gives -1.
    const long quarters = std::lround(degrees / 90.0);
    // The double remainder brings negative quarters into 0 to 3, so -1 becomes 3, which is 2700
    // tenths.
    set_text_rotation_quarters(static_cast<uint32_t>(((quarters % 4) + 4) % 4));
}

void base_caption_item_class::get_font_orientation(uint8_t& flag_1, uint8_t& flag_2, float& dx, float& dy) const {
    flag_1 = direction_flag_1;
    flag_2 = direction_flag_2;
    dx = direction_x;
    dy = direction_y;
}

void base_caption_item_class::set_units_suffix(int32_t kind) {
    if (kind == 2)
        set_suffix("(u)");
    else if (kind == 3)
        set_suffix("(ui)");
    else
        set_suffix("");
}

void base_caption_item_class::add_xml_attribute(caption_attribute_list& list, const char* attribute_name,
                                                const norva_string_class& value) {
    // An empty value is not written at all, so a reader never sees that attribute.
    if (value.empty()) return;
    list.push_back(new norva_ref_node<norva_name_value_class>(
        new norva_name_value_class(attribute_name, value.c_str())));
}

int base_caption_item_class::write_xml_attributes(caption_attribute_list& list) {
    add_xml_attribute(list, "owner", owner);
    add_xml_attribute(list, "font_orientation", norva_string_class(font_orientation));
    return 0;
}

int base_caption_item_class::update_with_xml_attribute(const norva_name_value_class& attribute) {
    static const char name[] = "base_caption_item_class::update_with_xml_attribute";
    if (strcasecmp(attribute.name.c_str(), "owner") == 0) {
        owner = attribute.value;
        return 0;
    }
    if (strcasecmp(attribute.name.c_str(), "font_orientation") == 0) {
        const long v = std::strtol(attribute.value.c_str(), nullptr, 10);
        // Any angle is snapped to a quarter, so an out-of-range number only
        // needs to stay an int.
        const int32_t tenths = v > 360000 ? 360000 : v < -360000 ? -360000 : static_cast<int32_t>(v);
        set_text_rotation(tenths);
        return 0;
    }
    // Derived classes try their own names before calling this one, so a name that gets here is
    // unknown to the whole chain.
    norva_log_error() << name << ": unrecognized XML attribute: " << attribute.name << norva_log_eol;
    return -1;
}

// Measures a text from a table with one record for each code from min_char to max_char, both
// included. Ascent and descent describe the whole font and extents the text. The outputs are
// zeroed before the checks, so a failing call leaves no old values behind.
int get_text_extents(const norva_string_class& text, int32_t min_char, int32_t max_char,
                     const caption_char_extents* font_extents, int32_t& ascent, int32_t& descent,
                     caption_char_extents& extents) {
    static const char name[] = "get_text_extents";
    extents = caption_char_extents{0, 0, 0, 0, 0, 0};
    ascent = 0;
    descent = 0;
    const uint32_t low = static_cast<uint16_t>(min_char);
    const uint32_t high = static_cast<uint16_t>(max_char);
    if (high < low) {
        norva_log_error() << name << ": invalid min and max_char values: " << low << ", " << high << norva_log_eol;
        return -1;
    }
    if (!font_extents) {
        norva_log_error() << name << ": the font_extents pointer is NULL" << norva_log_eol;
        return -1;
    }
    const uint32_t h_code = 'H';
    // 'H' must be present with a width because its record replaces characters the table lacks, and
    // get_extents reports its width as the character width.
    if (h_code < low || h_code > high || font_extents[h_code - low].width <= 0) {
        norva_log_error() << name << "Error - the 'H' character is not present or has no width" << norva_log_eol;
        return -1;
    }
    const caption_char_extents& h_record = font_extents[h_code - low];
    // The maxima run over the whole table and not just the text, so every text in one font gets
    // the same line height.
    for (uint32_t i = 0; i <= high - low; ++i) {
        if (font_extents[i].ascent > ascent) ascent = font_extents[i].ascent;
        if (font_extents[i].descent > descent) descent = font_extents[i].descent;
    }
    // Empty text is not an error: the font's ascent and descent are set and the extents stay zero.
    if (text.empty()) {
        norva_log_debug() << name << ": null string entered." << norva_log_eol;
        return 0;
    }
    int32_t lbearing = 0, rbearing = 0, width = 0, asc = 0, desc = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        // Bytes of UTF-8 texts index the table as unsigned codes.
        const uint32_t code = static_cast<unsigned char>(text[i]);
        const caption_char_extents* r = &h_record;
        if (code >= low && code <= high) {
            const caption_char_extents& c = font_extents[code - low];
            // A record of nothing but zeros marks a character the font does not have, and 'H' is
            // used for it. A blank with only a width is kept.
            if (c.lbearing || c.rbearing || c.width || c.ascent || c.descent) r = &c;
        }
        // While nothing has advanced yet the record is copied, not merged; comparing with the zero
        // start would pull a positive lbearing down to 0.
        if (width == 0) {
            lbearing = r->lbearing;
            rbearing = r->rbearing;
            width = r->width;
            asc = r->ascent;
            desc = r->descent;
            continue;
        }
        // Bearings count from the character's own origin, so they are shifted by the width so far.
        // After a first record with rbearing 9 and width 10, one with rbearing 11 and width 12
        // gives rbearing 21 and width 22.
        const int32_t w = width;
        if (w + r->lbearing < lbearing) lbearing = w + r->lbearing;
        if (w + r->rbearing > rbearing) rbearing = w + r->rbearing;
        width = w + r->width;
        if (r->ascent > asc) asc = r->ascent;
        if (r->descent > desc) desc = r->descent;
    }
    // The sums are kept in 32 bits and narrowed only here, so a long text saturates once at the
    // end.
    extents = caption_char_extents{clamp16(lbearing), clamp16(rbearing), clamp16(width), clamp16(asc), clamp16(desc), 0};
    return 0;
}

int base_caption_item_class::get_extents(const norva_string_class& text, int32_t min_char, int32_t max_char,
                                         const caption_char_extents* font_extents, int32_t& char_width,
                                         int32_t& ascent, int32_t& descent, caption_char_extents& extents) {
    static const char name[] = "base_caption_item_class::get_extents";
    if (get_text_extents(text, min_char, max_char, font_extents, ascent, descent, extents) != 0) {
        norva_log_error() << name << ": unable to get text extents" << norva_log_eol;
        return -1;
    }
    // The index needs no check: the call above succeeds only if the table exists and covers 'H'.
    // The cut to 16 bits must match the one made there.
    char_width = font_extents['H' - static_cast<uint16_t>(min_char)].width;
    return 0;
}

int base_caption_item_class::get_extents(const norva_string_class& text, HDC device_context,
                                         const TEXTMETRIC& font_struct, int32_t& char_width, int32_t& ascent,
                                         int32_t& descent, caption_char_extents& extents) {
    static const char name[] = "base_caption_item_class::get_extents";
    extents = caption_char_extents{0, 0, 0, 0, 0, 0};
    char_width = 0;
    descent = 0;
    if (!device_context) {
        norva_log_error() << name << ": the font_struct pointer is NULL" << norva_log_eol;
        return -1;
    }
    SIZE size{0, 0};
    if (!port::win::GetTextExtentPoint32(device_context, text.c_str(), text.length(), &size)) {
        norva_log_error() << name << ": unable to measure the text on the device" << norva_log_eol;
        return -1;
    }
    char_width = font_struct.tmAveCharWidth;
    ascent = font_struct.tmAscent;
    descent = font_struct.tmDescent;
    // The device reports only a size, so the left bearing is taken as 0 and the right one as the
    // full width. The height comes from the font metrics, not from this text.
    extents = caption_char_extents{0, clamp16(size.cx), clamp16(size.cx), clamp16(ascent), clamp16(descent), 0};
    return 0;
}

// Finds the shift that brings box into region. With a direction the box slides along that line;
// without one each axis is corrected on its own.
void base_caption_item_class::compute_move_into_region(const region_rect& box, const region_rect& region,
                                                       float direction_x, float direction_y, int32_t& dx,
                                                       int32_t& dy) {
    dx = 0;
    dy = 0;
    double dir_x = direction_x;
    double dir_y = direction_y;
    const double length = std::sqrt(dir_x * dir_x + dir_y * dir_y);
    // A vector this short counts as no direction; dividing by its length could divide by zero.
    if (length > 1e-10) {
        dir_x /= length;
        dir_y /= length;
    }
    // One axis: the shift that brings [pos, pos + size) inside the region's
    // range, and the box edge that leads the move.
    auto axis = [](int64_t pos, int64_t size, int64_t region_pos, int64_t region_size, int64_t& shift,
                   int64_t& anchor) {
        // Positions are 64-bit so the sums cannot overflow. At 100 with size 20 in a region from 0
        // to 110 the shift is -10 and the leading edge 120. The near side is tested first, so a
        // box sticking out at both ends is aligned with the region's start.
        if (region_pos - pos > 0) {
            shift = region_pos - pos;
            anchor = pos;
        } else if (pos + size - region_pos - region_size > 0) {
            shift = -(pos + size - region_pos - region_size);
            anchor = pos + size;
        } else {
            shift = 0;
            anchor = pos;
        }
    };
    int64_t shift_x = 0, shift_y = 0, anchor_x = 0, anchor_y = 0;
    axis(box.x, box.width, region.x, region.width, shift_x, anchor_x);
    axis(box.y, box.height, region.y, region.height, shift_y, anchor_y);
    // A box already inside stays put, whatever the direction.
    if (shift_x == 0 && shift_y == 0) return;
    if (std::fabs(dir_x) < 1e-10 && std::fabs(dir_y) < 1e-10) {
        dx = caption_trunc(static_cast<double>(shift_x));
        dy = caption_trunc(static_cast<double>(shift_y));
        return;
    }
    // The line runs through the leading corner, the one made of the two anchors, and is cut to the
    // region; its ends are the candidates for where that corner goes.
    const clipped_line_class line(dir_x, dir_y, static_cast<double>(anchor_x), static_cast<double>(anchor_y),
                                  region);
    const double d0 = std::hypot(line.x0 - anchor_x, line.y0 - anchor_y);
    const double d1 = std::hypot(line.x1 - anchor_x, line.y1 - anchor_y);
    // The end nearer to the corner is taken, which gives the shorter slide.
    const double px = d0 < d1 ? line.x0 : line.x1;
    const double py = d0 < d1 ? line.y0 : line.y1;
    // On a negative shift the leading edge is the right or bottom one, so the size is taken off to
    // get the box's corner. With width 20 and the chosen end at 110 the box goes to 90, and from
    // 100 that is a move of -10.
    const double new_x = shift_x < 0 ? px - box.width : px;
    const double new_y = shift_y < 0 ? py - box.height : py;
    // The new corner is cut to a whole pixel before the old position is subtracted, so the box
    // lands on the pixel grid.
    dx = caption_trunc(std::trunc(new_x) - box.x);
    dy = caption_trunc(std::trunc(new_y) - box.y);
}

void base_caption_item_class::format_measurement_value(float value, norva_string_class& out, int32_t digits,
                                                       int32_t maximum_decimals) {
    if (digits < 1) digits = 1;
    // Wider than a float can show; keeps the printed text bounded.
    if (digits > 64) digits = 64;
    // Ample room: with 64 digits the smallest float needs 107 decimals, about 110 characters in
    // all.
    char buffer[512];
    // Infinity, NaN and zero are handled apart because the logarithm below would not give a finite
    // number to convert.
    if (!std::isfinite(value)) {
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    } else if (value == 0.0f) {
        std::snprintf(buffer, sizeof buffer, "0");
    } else {
        // The exponent is cut towards zero, so 0.5 counts as 0 and 0.05 as -1. With 3 digits,
        // 12.3456 has exponent 1 and 1 decimal, giving 12.3, while 0.05 gets 3 decimals, giving
        // 0.050.
        const int64_t magnitude = static_cast<int64_t>(std::trunc(std::log10(std::fabs(static_cast<double>(value)))));
        int64_t d = digits - magnitude - 1;
        if (d > 0) {
            // A maximum of -1 means no limit. With 3 digits and a maximum of 1, 1.234 drops from 2
            // decimals to 1 and shows as 1.2.
            if (maximum_decimals != -1 && maximum_decimals < d) d = maximum_decimals;
            if (d < 0) d = 0;
            char format[32];
            // For 3 digits and 1 decimal this builds %4.1f. The field width can pad with blanks on
            // the left, which the trimming at the end removes.
            std::snprintf(format, sizeof format, "%%%d%c%df", digits + 1, '.', static_cast<int>(d));
            std::snprintf(buffer, sizeof buffer, format, static_cast<double>(value));
        } else {
            // Rounding first sends halves away from zero; %.0f alone would normally go to the even
            // neighbour and print 2.5 as 2, not 3.
            std::snprintf(buffer, sizeof buffer, "%.0f", std::round(static_cast<double>(value)));
        }
    }
    out = buffer;
    out.trim_leading_blanks();
    out.trim_trailing_blanks();
}

void base_caption_item_class::format_measurement_value_capped(float value, norva_string_class& out, int32_t digits,
                                                              int32_t, int32_t, int32_t units) {
    // Unit numbers 1 to 3 serve directly as the largest number of decimals, so 1.23456 with 5
    // digits and units 2 shows as 1.23. Other units set no limit.
    format_measurement_value(value, out, digits, (units >= 1 && units <= 3) ? units : -1);
}

placed_caption_item_class::placed_caption_item_class()
    : is_set_up(0),
      keep_in_image_rect(0),
      keep_in_window_rect(0),
      slide_x(0),
      slide_y(0),
      origin_x(0),
      origin_y(0),
      zoom_x(1.0f),
      zoom_y(1.0f),
      moved_x(0),
      moved_y(0) {}

placed_caption_item_class::~placed_caption_item_class() = default;

void placed_caption_item_class::set_keep_inside(int32_t in_image_rect, int32_t in_window_rect, float slide_x_value,
                                                float slide_y_value) {
    keep_in_image_rect = in_image_rect ? 1 : 0;
    keep_in_window_rect = in_window_rect ? 1 : 0;
    slide_x = slide_x_value;
    slide_y = slide_y_value;
    // The placement depends on these limits, so the item counts as not laid out until its next
    // setup.
    is_set_up = 0;
}

void placed_caption_item_class::start_layout(int32_t image_origin_x, int32_t image_origin_y, float zoom_x_value,
                                             float zoom_y_value) {
    origin_x = image_origin_x;
    origin_y = image_origin_y;
    zoom_x = zoom_x_value;
    zoom_y = zoom_y_value;
    // A new layout starts from the unmoved position, so shifts from the previous one must not
    // carry over.
    moved_x = 0;
    moved_y = 0;
}

// Expects bounding_box to be set for the current layout, since the shift is worked out from it.
void placed_caption_item_class::keep_inside(const char* name, const region_rect* image_rect,
                                            const region_rect* window_rect) {
    // A missing rectangle is replaced by a default one, so the branches below can use references
    // without null checks.
    const region_rect none;
    const region_rect& image = image_rect ? *image_rect : none;
    const region_rect& window = window_rect ? *window_rect : none;
    region_rect region;
    // With both limits on, the box has to fit the overlap of the two rectangles; with neither,
    // nothing is moved.
    if (keep_in_image_rect && keep_in_window_rect)
        region.intersect(image, window);
    else if (keep_in_image_rect)
        region = image;
    else if (keep_in_window_rect)
        region = window;
    else
        return;
    int32_t dx = 0, dy = 0;
    compute_move_into_region(bounding_box, region, slide_x, slide_y, dx, dy);
    // The move is requested even for a zero shift. A failure is only logged, and the caller is not
    // told.
    if (do_final_move(dx, dy) != 0) norva_log_error() << name << ": error doing move" << norva_log_eol;
}
