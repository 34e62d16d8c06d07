/*
 * Keeps a smooth contour in three stages: the control points in the curve object, evenly spaced
 * samples of the curve in end_points, and those samples mapped to the window in screen_points.
 * Moving a control point or reading a "points" attribute resamples the curve, but screen_points
 * and the labels follow only at the next setup_object, which has to run before texts can be
 * fetched. Area and perimeter are computed from the samples, while volume, thickness and
 * vol_contrib are just stored, a negative value meaning not set.
 */
#include "markup/captions/caption_spline.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "base/array_storage.h"
#include "base/norva_log.h"
#include "markup/captions/caption_caliper.h"
#include "markup/captions/roi_statistics.h"

using port::win::HDC;
using port::win::POINT;
using port::win::TEXTMETRIC;

namespace {

// Pixels of control polygon a document may give a curve: twice around the
// largest image there is.
const double k_longest_curve = 8 * 32768.0;

// One counter for all splines of the program, returned by reference so that set_group_num and
// next_group_num move the same number.
int32_t& group_counter() {
    static int32_t counter = 0;
    return counter;
}

// A control-point call on a spline without a curve, logged under name.
bool has_curve(const char* name, const caption_spline_class& spline) {
    if (spline.spline) return true;
    norva_log_error() << name << ": the spline has no control points" << norva_log_eol;
    return false;
}

// The value is written even when the result is -1, so a caller that ignores the result sees the
// negative mark. Zero counts as set; NaN fails the comparison and counts as not set.
int copy_if_set(float value, float& out) {
    out = value;
    return value >= 0 ? 0 : -1;
}

}  // namespace

// The three stored measures start at -1 because 0 would pass for a real value. The group number
// also starts at -1, below any number next_group_num gives out, as its counter starts at 0 and
// only rises.
caption_spline_class::caption_spline_class()
    : caption_region_item_class(0, 1, 1),
      is_set_up(0),
      scale_set(0),
      origin_x(0),
      origin_y(0),
      zoom_x(1.0f),
      zoom_y(1.0f),
      perimeter(0.0f),
      area(0.0f),
      volume(-1.0f),
      thickness(-1.0f),
      vol_contrib(-1.0f),
      show_measure(1),
      closed(0),
      filled(0),
      group_num(-1),
      display_units(0) {}

caption_spline_class::~caption_spline_class() = default;

int caption_spline_class::initialize_end_points_list(const norva_ref_ptr<shifted_catmull_rom_spline_class>& curve,
                                                     int32_t is_closed) {
    static const char name[] = "caption_spline_class::initialize_end_points_list";
    // The curve is shared with the caller, not copied. The closed flag has to be stored before the
    // update, which reads it to decide whether to repeat the first point.
    spline = curve;
    closed = is_closed ? 1 : 0;
    if (update_endpoints_list_from_spline() != 0) {
        norva_log_error() << name << ": could not update_endpoints_list_from_spline" << norva_log_eol;
        return -1;
    }
    return 0;
}

int caption_spline_class::update_endpoints_list_from_spline() {
    static const char name[] = "caption_spline_class::update_endpoints_list_from_spline";
    // Emptied before anything can fail, so samples of an earlier curve never remain beside a new
    // one.
    end_points.clear();
    if (!has_curve(name, *this)) return -1;
    // Doubled in 64 bits so that a huge control point count cannot overflow; a result too large
    // for the 32-bit length then takes the failure branch below.
    const int64_t m = 2 * static_cast<int64_t>(spline->get_number_of_control_points());
    array_storage_class<norva_float_point> spaced;
    norva_float_point* out =
        m <= std::numeric_limits<int32_t>::max() ? spaced.set_array_length(static_cast<int32_t>(m)) : nullptr;
    if (!out || spline->get_new_spaced_points(static_cast<int32_t>(m), out, 0) != 0) {
        norva_log_debug() << name << ": could not get_new_spaced_points, possibly only 1 control point"
                          << norva_log_eol;
        // Too few control points to sample is a normal state while a contour is being drawn, so
        // this is success with an empty end_points. Callers must be ready for an empty list after
        // a 0.
        return 0;
    }
    end_points.reserve(static_cast<size_t>(m) + 1);
    for (int64_t i = 0; i < m; ++i) end_points.push_back(caption_point_f{out[i].x, out[i].y});
    // Repeating the first sample makes the last segment run back to the start: 4 control points
    // give 8 samples when open and 9 when closed. The extra place was reserved above.
    if (closed) end_points.push_back(end_points.front());
    return 0;
}

int32_t caption_spline_class::get_number_of_control_points() const {
    if (!has_curve("caption_spline_class::get_number_of_control_points", *this)) return -1;
    return spline->get_number_of_control_points();
}

int caption_spline_class::get_control_point(int32_t i, float& x, float& y) const {
    static const char name[] = "caption_spline_class::get_control_point";
    if (!has_curve(name, *this)) return -1;
    if (spline->get_control_point(i, &x, &y) != 0) {
        norva_log_error() << name << ": could not get_control_point" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The curve object is shared with plain copies of this item, so their control points move too,
// while their end_points stay as they were until they resample. Only this item's samples are
// renewed here.
int caption_spline_class::set_control_point(int32_t i, float x, float y) {
    static const char name[] = "caption_spline_class::set_control_point";
    if (!has_curve(name, *this)) return -1;
    if (spline->set_control_point(i, x, y) != 0) {
        norva_log_error() << name << ": could not set_control_point" << norva_log_eol;
        return -1;
    }
    if (update_endpoints_list_from_spline() != 0) {
        norva_log_error() << name << ": could not update_endpoints_list_from_spline" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Appends behind whatever the list already holds, so contours can be gathered in one list; pass an
// empty list to get this one alone.
int caption_spline_class::copy_end_points(std::vector<caption_point_f>& list) const {
    list.insert(list.end(), end_points.begin(), end_points.end());
    return 0;
}

int caption_spline_class::get_end_point(int32_t i, caption_point_f& point) const {
    if (i < 0 || i >= static_cast<int32_t>(end_points.size())) return -1;
    point = end_points[static_cast<size_t>(i)];
    return 0;
}

int caption_spline_class::get_screen_point(int32_t i, caption_point_f& point) const {
    if (i < 0 || i >= static_cast<int32_t>(screen_points.size())) return -1;
    point = screen_points[static_cast<size_t>(i)];
    return 0;
}

// Computed afresh from the samples and the current scale at each call. The area member is not
// touched unless it is passed in as the output, as setup_object does.
int caption_spline_class::get_area(float& out) const {
    out = caption_contour_area(end_points, x_scale, y_scale);
    return 0;
}

int caption_spline_class::get_perimeter(float& out) const {
    out = caption_contour_perimeter(end_points, x_scale, y_scale);
    return 0;
}

int caption_spline_class::get_volume(float& out) const { return copy_if_set(volume, out); }
int caption_spline_class::get_thickness(float& out) const { return copy_if_set(thickness, out); }
int caption_spline_class::get_vol_contrib(float& out) const { return copy_if_set(vol_contrib, out); }

int caption_spline_class::set_group_num(int32_t g) {
    group_num = g;
    int32_t& counter = group_counter();
    // Keeps the counter above every number set: with the counter at 3, setting 7 moves it to 8,
    // while setting 2 or -1 leaves it at 3. The largest int32_t is stored without the increment,
    // which would overflow.
    if (g >= counter) counter = g < std::numeric_limits<int32_t>::max() ? g + 1 : g;
    return 0;
}

// Uses up a number without assigning it to any spline. Once the counter reaches the largest
// int32_t it stays there, and further calls return that same number.
int32_t caption_spline_class::next_group_num() {
    int32_t& counter = group_counter();
    const int32_t g = counter;
    if (counter < std::numeric_limits<int32_t>::max()) ++counter;
    return g;
}

base_caption_item_class* caption_spline_class::clone() const { return new caption_spline_class(*this); }

// The caller owns the returned object. Its end_points are plain copies and need no resampling,
// since the new curve gets the same step, shift and control points.
caption_spline_class* caption_spline_class::clone_with_own_curve() const {
    caption_spline_class* copy = new caption_spline_class(*this);
    if (spline) {
        norva_ref_ptr<shifted_catmull_rom_spline_class> curve(new shifted_catmull_rom_spline_class(spline->step()));
        curve->set_shift(spline->shift());
        std::vector<norva_float_point> controls(static_cast<size_t>(spline->get_number_of_control_points()));
        // Skipped for a curve without control points, where the empty vector may have no storage
        // to write to.
        if (!controls.empty()) spline->get_control_points(controls.data());
        curve->set_control_points(static_cast<int32_t>(controls.size()), controls.data());
        copy->spline = curve;
    }
    return copy;
}

void caption_spline_class::set_scale(float x_scale_value, float y_scale_value, int32_t units_value,
                                     int32_t precision_value) {
    // Labels already laid out keep their old text; the new scale, units and precision reach them
    // at the next setup_object, where the measures are formatted.
    store_scale("caption_spline_class::set_scale", x_scale_value, y_scale_value, units_value, precision_value);
    scale_set = 1;
}

void caption_spline_class::setup_object(int32_t image_origin_x, int32_t image_origin_y, float zoom_x_value,
                                        float zoom_y_value, const region_rect* image_rect,
                                        const region_rect* window_rect, int32_t line_thickness, HDC device_context,
                                        TEXTMETRIC font_struct, int32_t min_char, int32_t max_char,
                                        const caption_char_extents* font_extents, int32_t rotation_kind,
                                        int32_t image_width, int32_t image_height) {
    static const char name[] = "caption_spline_class::setup_object";
    const caption_layout_call call{image_origin_x, image_origin_y, zoom_x_value,   zoom_y_value, image_rect,
                                   window_rect,    line_thickness, device_context, font_struct,  min_char,
                                   max_char,       font_extents,   rotation_kind,  image_width,  image_height};
    // Everything below works from this mapping: the polyline, the label anchor and the dodecant
    // are taken from screen_points, while the measures come from end_points and so do not change
    // with the zoom.
    caption_screen_points(end_points, display_units, call, screen_points);
    origin_x = image_origin_x;
    origin_y = image_origin_y;
    zoom_x = zoom_x_value;
    zoom_y = zoom_y_value;
    line_item.set_num_points(static_cast<int32_t>(screen_points.size()), 1);
    for (size_t i = 0; i < screen_points.size(); ++i)
        line_item.set_point(static_cast<int32_t>(i), screen_points[i].x, screen_points[i].y);
    call.lay_out_on_screen(line_item);

    // The texts are filled in below by row number, so the row order must match those indexes. The
    // area and volume rows carry a separate exponent label. A volume that is not set hides its
    // row, and average and deviation need valid statistics.
    caption_label_line lines[6] = {
        {&pixel_count_label, norva_string_class(), show_pixel_count, nullptr, nullptr},
        {&perimeter_label, norva_string_class(), show_perimeter, nullptr, nullptr},
        {&area_label, norva_string_class(), show_area, &area_exponent_label, "2"},
        {&volume_label, norva_string_class(), show_volume && volume >= 0, &volume_exponent_label, "3"},
        {&average_label, norva_string_class(), statistics_valid == 1 && show_average, nullptr, nullptr},
        {&deviation_label, norva_string_class(), statistics_valid == 1 && show_deviation, nullptr, nullptr}};
    number_of_texts = 0;
    if (show_measure) {
        // These fill the members and must come first: the area text, the perimeter text and the
        // pixel count all read them.
        get_area(area);
        get_perimeter(perimeter);
        if (!length_units_label(units)) norva_log_error() << name << ": unknown unit enum : " << units << norva_log_eol;
        if (show_area) lines[2].text = caption_measure_text("Area ", area, precision, units);
        if (show_volume && volume >= 0) lines[3].text = caption_measure_text("Volume ", volume, precision, units);
        if (show_perimeter) {
            lines[1].text = caption_measure_text("Perim ", perimeter, precision, units);
            if (suffix.empty()) lines[1].text += "  ";
        }
        if (show_pixel_count) {
            norva_string_class number;
            // Dividing by both scales turns the contour's area back into pixels: an area of 50 at
            // 0.5 by 0.5 gives 200. It is derived from the outline, so it need not be whole or
            // equal the count found by calculate_caption.
            format_measurement_value(area / x_scale / y_scale, number, precision, -1);
            lines[0].text = norva_string_class("# Pix ") + number;
        }
        // Six stands for pixel count, perimeter, area and volume with their two exponents; average
        // and deviation make it eight. Labels switched off are counted too, so the numbers
        // get_text takes do not shift.
        number_of_texts = 6;
        if (statistics_valid == 1) {
            number_of_texts = 8;
            if (show_average) {
                norva_string_class number;
                format_measurement_value(average, number, precision, -1);
                lines[4].text = norva_string_class("Avg ") + number;
                if (!average_units.empty()) {
                    lines[4].text += ' ';
                    lines[4].text += average_units;
                }
            }
            if (show_deviation && deviation >= 0) {
                norva_string_class number;
                format_measurement_value(deviation, number, precision, -1);
                lines[5].text = norva_string_class("Dev ") + number;
                // The deviation text leaves out the units, but an asterisk in them is carried over
                // so that both values bear the same mark.
                if (std::strchr(average_units.c_str(), '*')) lines[5].text += '*';
            }
        }
    }
    // The labels hang on the first contour point, or on the window origin when there are no
    // samples.
    const caption_point_f anchor = screen_points.empty() ? caption_point_f{0, 0} : screen_points[0];
    region_rect labels, outline;
    caption_lay_out_label_block(lines, 6, 2, anchor.x, anchor.y, caption_contour_dodecant(screen_points), suffix, true,
                                call, labels);
    line_item.get_bounding_box(outline);
    // Uniting the two makes the box cover the labels as well as the line; it can be taken only
    // after both have been laid out.
    bounding_box = outline;
    bounding_box.unite(labels);
    // Set last, once line and labels are in place. A later control point change does not clear it,
    // so the getters go on giving the previous layout until this method runs again.
    is_set_up = 1;
}

int caption_spline_class::get_text(int32_t i, norva_string_class& text, int32_t& x, int32_t& y) {
    static const char name[] = "caption_spline_class::get_text";
    // Cleared before the checks, so a refused call leaves an empty text at 0,0 and not the
    // caller's old values.
    text.clear();
    x = 0;
    y = 0;
    if (!is_set_up) {
        norva_log_error() << name << ": the setup_object() has not been run for this spline." << norva_log_eol;
        return -1;
    }
    // The order is fixed, each exponent right after its measure: 2 is the area, 3 its exponent, 6
    // the average. Any index from 0 to 7 is accepted even when number_of_texts is smaller; the
    // label itself then decides the result.
    caption_text_class* labels[8] = {&pixel_count_label, &perimeter_label,       &area_label,    &area_exponent_label,
                                     &volume_label,      &volume_exponent_label, &average_label, &deviation_label};
    if (i < 0 || i > 7) {
        norva_log_error() << name << ": illegal object number " << i << norva_log_eol;
        return -1;
    }
    const int r = labels[i]->get_text(0, text, x, y);
    if (r != 0) norva_log_info() << name << ": unable to get text object" << norva_log_eol;
    return r;
}

int caption_spline_class::get_primitive(int32_t i, int32_t kind, const POINT*& points, int32_t& count) {
    return caption_line_primitive("caption_spline_class::get_primitive", "spline", is_set_up, line_item, i, kind,
                                  points, count);
}

// Unlike the overload with an index, this gives the first contour point on the screen, not a
// control point of the curve. An empty contour is passed on as a null pointer.
int caption_spline_class::get_control_point(int32_t& x, int32_t& y) {
    return caption_point_control("caption_spline_class::get_control_point", "spline", is_set_up,
                                 screen_points.empty() ? nullptr : &screen_points[0], x, y);
}

int caption_spline_class::write_xml_attributes(caption_attribute_list& list) {
    if (!spline) return -1;
    const int32_t n = spline->get_number_of_control_points();
    // With fewer than two control points there is no contour to store, so "points" is left out but
    // the other attributes are still written.
    if (n > 1) {
        norva_string_class points;
        for (int32_t i = 0; i < n; ++i) {
            float x = 0, y = 0;
            spline->get_control_point(i, &x, &y);
            points += caption_format_pair(x, y);
            points += ';';
        }
        // The flag follows the last semicolon without a comma, which is how the reader tells it
        // from a pair: three points of a closed contour are written in the form x,y;x,y;x,y;1.
        points += norva_string_class(closed);
        add_xml_attribute(list, "points", points);
    }
    add_xml_attribute(list, "suffix", suffix);
    write_statistics_attributes(list);
    add_xml_attribute(list, "average_units", average_units);
    // The stored measures are written even when not set, since a negative value reads back as not
    // set.
    add_xml_attribute(list, "volume", norva_string_class(volume));
    add_xml_attribute(list, "vol_contrib", norva_string_class(vol_contrib));
    add_xml_attribute(list, "thickness", norva_string_class(thickness));
    add_xml_attribute(list, "group_num", norva_string_class(group_num));
    add_xml_attribute(list, "show_measure", norva_string_class(show_measure));
    return base_caption_item_class::write_xml_attributes(list);
}

int caption_spline_class::update_with_xml_attribute(const norva_name_value_class& attribute) {
    const char* key = attribute.name.c_str();
    const char* value = attribute.value.c_str();
    if (strcasecmp(key, "points") == 0) {
        // "x,y" pairs joined by ";", then the closed flag alone.
        std::vector<norva_float_point> controls;
        int32_t is_closed = 0;
        for (const char* p = value; *p;) {
            const char* semicolon = std::strchr(p, ';');
            const char* comma = std::strchr(p, ',');
            // The comma search runs to the end of the text, so a comma beyond the next semicolon
            // belongs to a later pair. In "1,2;3,4;1" the first two pieces become points and the
            // last, with no comma, becomes the closed flag.
            if (comma && (!semicolon || comma < semicolon))
                controls.push_back(norva_float_point{std::strtof(p, nullptr), std::strtof(comma + 1, nullptr)});
            else
                is_closed = caption_read_int(p) ? 1 : 0;
            if (!semicolon) break;
            p = semicolon + 1;
        }
        // The curve is measured in steps of a pixel: a control polygon far
        // longer than any image would take minutes to sample.
        double length = 0;
        for (size_t i = 1; i < controls.size(); ++i)
            length += std::hypot(static_cast<double>(controls[i].x) - controls[i - 1].x,
                                 static_cast<double>(controls[i].y) - controls[i - 1].y);
        // Written as a negation so that a NaN length, for which every comparison is false, is
        // refused as well. The return comes before any member changes, so the item keeps its
        // former curve.
        if (!(length <= k_longest_curve)) {
            norva_log_error() << "caption_spline_class::update_with_xml_attribute"
                              << ": control points beyond any image" << norva_log_eol;
            return -1;
        }
        norva_ref_ptr<shifted_catmull_rom_spline_class> curve(new shifted_catmull_rom_spline_class(1.0));
        curve->set_control_points(static_cast<int32_t>(controls.size()), controls.data());
        initialize_end_points_list(curve, is_closed);
        return 0;
    }
    if (read_region_attribute(key, attribute)) return 0;
    // Picks the member to fill, or null for another key. Text without a number reads as 0, which
    // then counts as a set value.
    float* number = strcasecmp(key, "volume") == 0        ? &volume
                    : strcasecmp(key, "vol_contrib") == 0 ? &vol_contrib
                    : strcasecmp(key, "thickness") == 0   ? &thickness
                                                          : nullptr;
    if (number) {
        *number = std::strtof(value, nullptr);
        return 0;
    }
    // Goes through the setter so that the counter moves past group numbers read from a document
    // and next_group_num does not give them out again.
    if (strcasecmp(key, "group_num") == 0) return set_group_num(caption_read_int(value));
    if (strcasecmp(key, "show_measure") == 0) {
        show_measure = caption_read_int(value);
        return 0;
    }
    return base_caption_item_class::update_with_xml_attribute(attribute);
}

int caption_spline_class::calculate_caption(caption_pixel_source source) {
    static const char name[] = "caption_spline_class::calculate_caption";
    // A refusal here is not reported as an error. The result is 0 on every path, and a calculation
    // that fails further down shows only in the log.
    if (!begin_calculation(source)) return 0;
    norva_ref_ptr<freeform_roi_info_class> roi(new freeform_roi_info_class(x_scale, y_scale));
    // The region is the sampled contour in image coordinates, so the result depends on end_points
    // being current but not on setup_object having run.
    roi->set_points(end_points);
    const caption_pixels pixels(source.get());
    if (roi->calculate_freeform_roi(pixels.ct_flag, pixels.presentation.get(), pixels.layout.get(), pixels.buffer.get(),
                                    pixels.image_number) != 0)
        norva_log_error() << name << ": cannot calculate region of interest information" << norva_log_eol;
    take_statistics(name, roi->value_kind, roi->excluded, roi->average, roi->deviation, roi->pixel_count);
    // Without this a spline whose measures were hidden would get statistics that setup_object
    // never turns into text.
    show_measure = 1;
    return 0;
}
