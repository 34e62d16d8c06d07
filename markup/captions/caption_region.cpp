/*
 * Composes, places, moves and answers for the label block that region shapes show beside their
 * outline, along with the point list helpers and attribute handling they share. A layout goes from
 * lay_out_region_labels through make_region_lines, which writes the texts and number_of_texts, to
 * caption_lay_out_label_block, which positions them and returns their box. region_label_text later
 * checks its index against that number_of_texts. A statistics run is framed by begin_calculation
 * and take_statistics, whose mean, deviation and flags the next layout reads.
 */
#include "markup/captions/caption_region.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/norva_log.h"
#include "imaging/pixels/pixel_info.h"
#include "imaging/presentation/presentation_record.h"
#include "markup/captions/caption_caliper.h"
#include "markup/captions/roi_statistics.h"

namespace {

// A label justified by its top hangs below the anchor; one justified by its bottom stands on it.
// The middle justifications satisfy neither test and are stacked downwards like the hanging ones.
bool below_anchor(int32_t j) { return j == CAPTION_TOP_LEFT || j == CAPTION_TOP_MIDDLE || j == CAPTION_TOP_RIGHT; }
bool on_anchor(int32_t j) {
    return j == CAPTION_BOTTOM_LEFT || j == CAPTION_BOTTOM_MIDDLE || j == CAPTION_BOTTOM_RIGHT;
}

// A device context takes precedence; the table of character extents, with its min_char and
// max_char, is used only without one.
int measure(const norva_string_class& text, const caption_layout_call& call, int32_t& char_width, int32_t& ascent,
            int32_t& descent, caption_char_extents& extents) {
    if (call.device_context)
        return base_caption_item_class::get_extents(text, call.device_context, call.font_struct, char_width, ascent,
                                                    descent, extents);
    return base_caption_item_class::get_extents(text, call.min_char, call.max_char, call.font_extents, char_width,
                                                ascent, descent, extents);
}

// The exponent is a label of its own, so it has to take every move of its line or it would drift
// away from the unit it belongs to.
void move_line(caption_label_line& line, int32_t dx, int32_t dy) {
    line.label->do_final_move(dx, dy);
    if (line.exponent) line.exponent->do_final_move(dx, dy);
}

// The line's box with its exponent's; empty when the line is not shown.
region_rect shown_box(const caption_label_line& line) {
    region_rect box;
    if (!line.shown) return box;
    line.label->get_bounding_box(box);
    if (line.exponent) {
        region_rect raised;
        line.exponent->get_bounding_box(raised);
        box.unite(raised);
    }
    return box;
}

}  // namespace

// Places every line at the same anchor first, then spreads the lines by their measured heights,
// and last shifts the whole block into the image. The texts in lines are changed when a suffix is
// added, so the same array should not be laid out twice. area_line must be a valid index, as its
// text is measured even when the line is hidden.
void caption_lay_out_label_block(caption_label_line* lines, int32_t count, int32_t area_line, double x, double y,
                                 int32_t dodecant, const norva_string_class& suffix, bool double_half,
                                 const caption_layout_call& call, region_rect& out) {
    out = region_rect();
    if (count <= 0) return;
    const int32_t j = caption_caliper_label_justification(dodecant, true);
    int32_t char_width = 0, ascent = 0, descent = 0;
    caption_char_extents extents{};
    measure(lines[area_line].text, call, char_width, ascent, descent, extents);
    std::vector<int32_t> widths(static_cast<size_t>(count), 0);
    // These widths are taken before the suffix is added below. The raised unit must sit right
    // behind the unit text, and a width that included the suffix would push it past the end of the
    // line.
    for (int32_t i = 0; i < count; ++i) {
        if (!lines[i].exponent) continue;
        int32_t c = 0, a = 0, d = 0;
        caption_char_extents e{};
        measure(lines[i].text, call, c, a, d, e);
        widths[static_cast<size_t>(i)] = e.width;
    }
    // The integer division comes before the doubling: ascent 12 and descent 3 give 7 for a half,
    // and 14 rather than 15 for double_half.
    if (below_anchor(j)) y += double_half ? 2 * ((ascent + descent) / 2) : (ascent + descent) / 2;
    if (!suffix.empty() && lines[area_line].shown) {
        lines[area_line].text += "  ";
        lines[area_line].text += suffix;
    } else if (suffix.empty() && (j == CAPTION_MIDDLE_RIGHT || j == CAPTION_TOP_RIGHT)) {
        // Without a suffix, a label justified to the right at its middle or top is set one
        // char_width further left. A suffix on a hidden area line brings neither the blanks nor
        // this shift.
        x -= char_width;
    }

    std::vector<int32_t> heights(static_cast<size_t>(count), 1);
    for (int32_t i = 0; i < count; ++i) {
        caption_label_line& line = lines[i];
        line.label->set_text_and_position(line.text, static_cast<float>(x), static_cast<float>(y),
                                          CAPTION_POS_IMAGE_PIXELS, j);
        line.label->set_keep_inside(0, 0, 0, 0);
        call.lay_out_on_screen(*line.label);
        region_rect box;
        if (line.shown) line.label->get_bounding_box(box);
        // The extra 1 leaves a pixel between neighbours. A hidden line keeps the default box, and
        // its height plus 1 still enters the stack.
        heights[static_cast<size_t>(i)] = box.height + 1;
        if (!line.exponent) continue;
        // The raised unit stands only beside a shown line.
        line.exponent->set_text_and_position(line.shown && !line.text.empty() ? line.exponent_text : "",
                                             static_cast<float>(static_cast<double>(box.x) + widths[i] + 1),
                                             static_cast<float>(box.y + box.height / 2), CAPTION_POS_IMAGE_PIXELS,
                                             CAPTION_BOTTOM_LEFT);
        line.exponent->set_keep_inside(0, 0, 0, 0);
        call.lay_out_on_screen(*line.exponent);
    }
    // Each shown line clears the ones above it: hanging from the anchor it
    // moves down past them, standing on it the ones above move up past it.
    const bool standing = on_anchor(j);
    int32_t above = 0;
    // Every line is still at the anchor here, so each needs the summed heights of all lines before
    // it: heights of 15, 15 and 15 move the three lines by 0, 15 and 30. Hidden lines are not
    // moved but are counted.
    for (int32_t i = 0; i < count; ++i) {
        if (!standing && lines[i].shown) move_line(lines[i], 0, above);
        above += heights[static_cast<size_t>(i)];
    }
    if (standing) {
        int32_t below = 0;
        for (int32_t i = count - 2; i >= 0; --i) {
            below += heights[static_cast<size_t>(i)];
            if (lines[i].shown) move_line(lines[i], 0, -below);
        }
    }
    for (int32_t i = 0; i < count; ++i) out.unite(shown_box(lines[i]));
    // Without an image rectangle, or with no line shown, there is nothing to fit and the block
    // stays where it is.
    if (!call.image_rect || out.is_empty()) return;
    int32_t dx = 0, dy = 0;
    base_caption_item_class::compute_move_into_region(out, *call.image_rect, 0, 0, dx, dy);
    if (dx == 0 && dy == 0) return;
    // One common shift keeps the spacing of the lines; fitting each line separately could pile
    // them on top of each other at the image's edge. out gets the same shift so that it still
    // matches the labels.
    for (int32_t i = 0; i < count; ++i)
        if (lines[i].shown) move_line(lines[i], dx, dy);
    out.offset(dx, dy);
}

// The outputs are cleared before any test, so a refusal for the kind or for a missing setup leaves
// a null pointer and a count of 0.
int caption_line_primitive(const char* name, const char* shape, int32_t set_up, caption_polyline_class& line, int32_t i,
                           int32_t kind, const port::win::POINT*& points, int32_t& count) {
    points = nullptr;
    count = 0;
    if (kind != CAPTION_PRIMITIVE_POLYLINE) {
        norva_log_error() << name << ": object is a " << shape << ".  There are no primitive types: " << kind
                          << norva_log_eol;
        return -1;
    }
    if (!set_up) {
        norva_log_error() << name << ": the setup_object() has not been run for this " << shape << "." << norva_log_eol;
        return -1;
    }
    // The index is tested first, so the line is asked for its points only when i is 0.
    if (i != 0 || line.get_primitive(0, kind, points, count) != 0) {
        norva_log_error() << name << ": unable to get polyline object #" << i << ".  only #0 is a valid number"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

int caption_point_control(const char* name, const char* shape, int32_t set_up, const caption_point_f* point, int32_t& x,
                          int32_t& y) {
    if (!set_up || !point) {
        norva_log_error() << name << ": the " << shape << " object has not been set up yet" << norva_log_eol;
        return -1;
    }
    x = caption_round(point->x);
    y = caption_round(point->y);
    return 0;
}

// Without a source the pointers stay empty and both numbers keep their initial 0, so callers must
// be ready to pass on null pointers.
caption_pixels::caption_pixels(const caption_pixel_source_class* source) {
    if (!source) return;
    presentation = source->get_presentation();
    layout = source->get_pixel_info();
    buffer = source->get_frame_buffer();
    ct_flag = source->get_ct_flag();
    image_number = source->get_image_number();
}

caption_pixels::~caption_pixels() = default;

norva_string_class caption_measure_text(const char* prefix, float value, int32_t precision, int32_t units) {
    norva_string_class number;
    base_caption_item_class::format_measurement_value_capped(value, number, precision, 0, 0, units);
    norva_string_class text(prefix);
    text += number;
    // An unknown unit has no label and the text then ends with the number; lay_out_region_labels
    // is where that case is logged.
    const char* unit = length_units_label(units);
    if (unit) text += unit;
    return text;
}

norva_string_class caption_format_points(const std::vector<caption_point_f>& points) {
    norva_string_class out;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i) out += ';';
        out += caption_format_pair(points[i].x, points[i].y);
    }
    return out;
}

// Appends to out without clearing it, and value must not be null. "1,2;3,4;" gives two points, the
// last semicolon leading straight to the end of the string; "1,2;3" gives only (1,2). A number
// that cannot be read counts as 0.
void caption_read_points(const char* value, std::vector<caption_point_f>& out) {
    const char* p = value;
    while (*p) {
        const char* comma = std::strchr(p, ',');
        if (!comma) return;
        const float x = std::strtof(p, nullptr);
        const float y = std::strtof(comma + 1, nullptr);
        out.push_back(caption_point_f{x, y});
        const char* semicolon = std::strchr(comma + 1, ';');
        if (!semicolon) return;
        p = semicolon + 1;
    }
}

void caption_screen_points(const std::vector<caption_point_f>& points, int32_t display_units,
                           const caption_layout_call& call, std::vector<caption_point_f>& out) {
    const region_rect none;
    const region_rect& window = call.window_rect ? *call.window_rect : none;
    // out is emptied before points is read, so the two must not be the same vector.
    out.clear();
    out.reserve(points.size());
    for (const caption_point_f& p : points) {
        // As fractions, (0.25, 0.5) in a window of 800 by 600 becomes (200, 300); the window's own
        // position is not added.
        if (display_units)
            out.push_back(caption_point_f{static_cast<float>(caption_round(static_cast<double>(p.x) * window.width)),
                                          static_cast<float>(caption_round(static_cast<double>(p.y) * window.height))});
        else
            out.push_back(call.rounded_screen_point(p));
    }
}

// The list must end with a repeat of its first point for the area of the closed shape. (1,1),
// (5,1), (5,4), (1,4), (1,1) sums to -4 + 15 + 16 - 3 = 24 and gives 12; without the last point it
// would be 13.5. fabs makes the direction of travel irrelevant, and fewer than two points give 0.
float caption_contour_area(const std::vector<caption_point_f>& points, float x_scale, float y_scale) {
    double s = 0;
    for (size_t i = 1; i < points.size(); ++i)
        s += static_cast<double>(points[i - 1].x) * points[i].y - static_cast<double>(points[i].x) * points[i - 1].y;
    return static_cast<float>(std::fabs(s * x_scale * y_scale) / 2);
}

float caption_contour_perimeter(const std::vector<caption_point_f>& points, float x_scale, float y_scale) {
    double length = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        // Each component is scaled before the root is taken, since the two axes may have different
        // scales and a finished length could not be corrected afterwards.
        const double dx = (static_cast<double>(points[i].x) - points[i - 1].x) * x_scale;
        const double dy = (static_cast<double>(points[i].y) - points[i - 1].y) * y_scale;
        length += std::sqrt(dx * dx + dy * dy);
    }
    return static_cast<float>(length);
}

int32_t caption_contour_dodecant(const std::vector<caption_point_f>& points) {
    // With fewer than two points there is no mean to take, and n below would be 0 for a single
    // point.
    if (points.size() < 2) return 0;
    double sx = 0, sy = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        sx += points[i].x;
        sy += points[i].y;
    }
    const double n = static_cast<double>(points.size() - 1);
    // Points (10,0), (4,2) and (6,4) have the mean (5,3) after the first, so the direction passed
    // on is (5,-3).
    return caption_caliper_dodecant(points[0].x - sx / n, points[0].y - sy / n);
}

// The deviation starts at -1 because make_region_lines prints only values from 0 up, so no "Dev"
// line appears before a real value is stored.
caption_region_item_class::caption_region_item_class(int32_t texts, int32_t statistics, int32_t region_lines)
    : number_of_texts(texts),
      average(0.0f),
      deviation(-1.0f),
      statistics_valid(statistics),
      show_region_lines(region_lines) {}

caption_region_item_class::~caption_region_item_class() = default;

void caption_region_item_class::set_statistics(float average_value, float deviation_value, int32_t valid) {
    average = average_value;
    deviation = deviation_value;
    statistics_valid = valid;
}

void caption_region_item_class::get_statistics(float& average_out, float& deviation_out, int32_t& valid_out) const {
    average_out = average;
    deviation_out = deviation;
    valid_out = statistics_valid;
}

// Rebuilds number_of_texts from nothing on each call: 4 for the region lines (the exponent counts
// as one), 1 for the mean and 1 for the deviation, 6 at most. A switch such as show_area leaves
// the text empty but does not lower the count, which keeps the label indices steady.
void caption_region_item_class::make_region_lines(float pixel_count, float perimeter, float area,
                                                  caption_label_line lines[5]) {
    caption_text_class* labels[5] = {&pixel_count_label, &perimeter_label, &area_label, &average_label,
                                     &deviation_label};
    for (int32_t i = 0; i < 5; ++i) lines[i] = caption_label_line{labels[i], norva_string_class(), 0, nullptr, nullptr};
    lines[2].exponent = &area_exponent_label;
    lines[2].exponent_text = "2";
    number_of_texts = 0;
    if (show_region_lines) {
        number_of_texts += 4;
        if (show_pixel_count) {
            norva_string_class number;
            format_measurement_value(pixel_count, number, precision, -1);
            lines[0].text = norva_string_class("# Pix ") + number;
        }
        if (show_perimeter) {
            lines[1].text = caption_measure_text("Perim ", perimeter, precision, units);
            // Two blanks end the perimeter line when there is no suffix, and they are part of its
            // measured width.
            if (suffix.empty()) lines[1].text += "  ";
        }
        if (show_area) lines[2].text = caption_measure_text("Area ", area, precision, units);
    }
    if (statistics_valid) {
        number_of_texts += 1;
        if (show_average) {
            norva_string_class number;
            format_measurement_value(average, number, precision, -1);
            lines[3].text = norva_string_class("Avg ") + number;
            if (!average_units.empty()) {
                lines[3].text += ' ';
                lines[3].text += average_units;
            }
        }
        // A deviation that is not a number fails the test and shows nothing.
        if (show_deviation == 1 && deviation >= 0) {
            number_of_texts += 1;
            norva_string_class number;
            format_measurement_value(deviation, number, precision, -1);
            lines[4].text = norva_string_class("Dev ") + number;
            // The star in average_units marks left out pixels, as set by take_statistics; it is
            // carried over to the deviation, which prints no unit.
            if (std::strchr(average_units.c_str(), '*')) lines[4].text += '*';
        }
    }
    lines[0].shown = show_pixel_count;
    lines[1].shown = show_perimeter;
    lines[2].shown = show_area;
    // The limits assume the 4 region texts: 4 + 1 is over 4 and shows the mean, 4 + 1 + 1 is over
    // 5 and shows the deviation. Statistics without region lines count 2 at most, so neither is
    // shown.
    lines[3].shown = number_of_texts > 4 && show_average;
    lines[4].shown = number_of_texts > 5 && show_deviation;
}

// The 2 passed below is the area line's index in lines, which must agree with make_region_lines,
// as the suffix follows that line. bounding_box ends up covering outline and labels together, and
// an unknown unit is logged but does not stop the layout.
void caption_region_item_class::lay_out_region_labels(const char* name, float pixel_count, float perimeter, float area,
                                                      double x, double y, int32_t dodecant,
                                                      const caption_layout_call& call, const region_rect& outline_box) {
    caption_label_line lines[5];
    make_region_lines(pixel_count, perimeter, area, lines);
    if (show_region_lines && !length_units_label(units))
        norva_log_error() << name << ": unknown unit enum : " << units << norva_log_eol;
    region_rect labels;
    caption_lay_out_label_block(lines, 5, 2, x, y, dodecant, suffix, false, call, labels);
    bounding_box = outline_box;
    bounding_box.unite(labels);
}

// Hidden labels are moved too, so all six keep their places relative to each other.
void caption_region_item_class::move_region_labels(int32_t dx, int32_t dy) {
    for (caption_text_class* label :
         {&pixel_count_label, &perimeter_label, &area_label, &area_exponent_label, &average_label, &deviation_label})
        label->do_final_move(dx, dy);
}

// points must hold at least count entries. Outline, labels, points and box take the same shift, so
// text positions and control points handed out later agree with what is drawn; without a setup
// nothing is moved.
int caption_region_item_class::move_region(const char* name, const char* shape, int32_t set_up,
                                           caption_polyline_class& line, caption_point_f* points, size_t count,
                                           int32_t dx, int32_t dy) {
    if (!set_up) {
        norva_log_error() << name << ": the " << shape << " object has not been set up yet" << norva_log_eol;
        return -1;
    }
    line.do_final_move(dx, dy);
    move_region_labels(dx, dy);
    for (size_t i = 0; i < count; ++i) {
        points[i].x = static_cast<float>(static_cast<double>(points[i].x) + dx);
        points[i].y = static_cast<float>(static_cast<double>(points[i].y) + dy);
    }
    bounding_box.offset(dx, dy);
    return 0;
}

int caption_region_item_class::region_label_text(const char* name, const char* shape, int32_t set_up, int32_t i,
                                                 norva_string_class& text, int32_t& x, int32_t& y) {
    text.clear();
    x = 0;
    y = 0;
    if (!set_up) {
        norva_log_error() << name << ": the setup_object() has not been run for this " << shape << "." << norva_log_eol;
        return -1;
    }
    // Only the upper end is tested here; a negative index passes and is caught by the table check
    // below.
    if (i >= number_of_texts) {
        norva_log_error() << name << ": asked for text object #" << i << " when only " << number_of_texts
                          << " are set up" << norva_log_eol;
        return -1;
    }
    // The exponent sits at index 3 here, so the mean is label 4 and the deviation label 5, whereas
    // in the lines of make_region_lines they are 3 and 4.
    caption_text_class* labels[6] = {&pixel_count_label,   &perimeter_label, &area_label,
                                     &area_exponent_label, &average_label,   &deviation_label};
    if (i < 0 || i > 5) {
        norva_log_error() << name << ": illegal object number " << i << norva_log_eol;
        return -1;
    }
    const int r = labels[i]->get_text(0, text, x, y);
    if (r != 0) norva_log_info() << name << ": unable to get text object" << norva_log_eol;
    return r;
}

// The base call comes before the statistics test, so an item that wants no statistics also stops
// waiting and is not asked again.
bool caption_region_item_class::begin_calculation(caption_pixel_source& source) {
    if (needs_calculation != 1) return false;
    base_caption_item_class::calculate_caption(source);
    return statistics_valid != 0;
}

void caption_region_item_class::take_statistics(const char* name, int32_t value_kind, int32_t left_out, float mean,
                                                float dev, int32_t count) {
    // Set before the count is looked at, so a run without pixels shows the region lines too. Such
    // a run leaves the old mean, deviation and unit text stored but no longer valid.
    show_region_lines = 1;
    if (count < 1) {
        statistics_valid = 0;
        return;
    }
    norva_string_class unit(roi_value_kind_text(value_kind));
    // Optical densities arrive in thousandths: a mean of 1500 is stored as 1.5. The deviation
    // needs the same factor to stay comparable.
    if (value_kind == ROI_VALUE_OPTICAL_DENSITY) {
        mean *= 0.001f;
        dev *= 0.001f;
    }
    if (left_out) unit += '*';
    average_units = unit;
    set_statistics(mean, dev, 1);
    norva_log_debug() << name << ": average " << mean << " stddev " << dev << norva_log_eol;
}

void caption_region_item_class::write_statistics_attributes(caption_attribute_list& list) {
    write_calibration(list);
    add_xml_attribute(list, "avg", norva_string_class(average));
    add_xml_attribute(list, "std_dev", norva_string_class(deviation));
}

// Names are matched without regard to case, and true means the attribute is used up. Reading "avg"
// or "std_dev" does not touch statistics_valid, so the values stay hidden until something else
// switches the statistics on, as "collimation" does for the rectangle.
bool caption_region_item_class::read_region_attribute(const char* key, const norva_name_value_class& attribute) {
    const char* value = attribute.value.c_str();
    if (read_calibration(attribute, 6)) return true;
    if (strcasecmp(key, "suffix") == 0) {
        set_suffix(attribute.value);
        return true;
    }
    if (strcasecmp(key, "avg") == 0) {
        average = std::strtof(value, nullptr);
        return true;
    }
    if (strcasecmp(key, "std_dev") == 0) {
        deviation = std::strtof(value, nullptr);
        return true;
    }
    if (strcasecmp(key, "average_units") == 0) {
        average_units = attribute.value;
        return true;
    }
    return false;
}
