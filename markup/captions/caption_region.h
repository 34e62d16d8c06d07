// What the region shapes (freeform, rectangle, ellipse, spline) share: the
// measurement label block beside the outline, with its pixel count,
// perimeter and area lines and the mean and deviation of the pixels inside;
// the calibration, suffix and statistics behind those lines; and the
// points, attributes and statistics results they all read and write.
#pragma once
#include <cstdint>
#include <vector>

#include "markup/captions/caption_calibrated.h"
#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_text.h"

// One line of a label block: its label, its text, whether it is shown, and
// the raised unit ("2", "3") after it, if it has one.
struct caption_label_line {
    caption_text_class* label;
    norva_string_class text;
    int32_t shown;
    caption_text_class* exponent;
    const char* exponent_text;
};

// Lays the lines out from the anchor (x, y) on the screen, top to bottom in
// the order given, on the side the dodecant's second justification names:
// hanging from the anchor, or standing on it with the last line at it. The
// suffix follows the line area_line after two blanks when it is shown. With
// double_half the lines below the anchor start a whole number of half text
// heights lower, twice. The block is then moved into the image; out is the
// union of the shown lines' boxes.
void caption_lay_out_label_block(caption_label_line* lines, int32_t count, int32_t area_line, double x, double y,
                                 int32_t dodecant, const norva_string_class& suffix, bool double_half,
                                 const caption_layout_call& call, region_rect& out);

// The text of a calibrated measure: prefix, the value with precision digits
// capped by the unit, and the unit text (none for an unknown unit).
norva_string_class caption_measure_text(const char* prefix, float value, int32_t precision, int32_t units);

// The "points" value of the contours: x "," y pairs joined by ";"; reading
// stops at the first x without a y.
norva_string_class caption_format_points(const std::vector<caption_point_f>& points);
void caption_read_points(const char* value, std::vector<caption_point_f>& out);

// The points mapped to the screen, each coordinate rounded half away from
// zero; with display_units as fractions of the window instead.
void caption_screen_points(const std::vector<caption_point_f>& points, int32_t display_units,
                           const caption_layout_call& call, std::vector<caption_point_f>& out);
// The area (shoelace over consecutive points, no closing term) and the
// length of a point list, calibrated.
float caption_contour_area(const std::vector<caption_point_f>& points, float x_scale, float y_scale);
float caption_contour_perimeter(const std::vector<caption_point_f>& points, float x_scale, float y_scale);
// The dodecant from the mean of the points after the first to the first.
int32_t caption_contour_dodecant(const std::vector<caption_point_f>& points);

// Primitive i of kind 1 of a shape drawn as one polyline: the line's screen
// points for i 0, refusals logged under name with shape naming the item.
int caption_line_primitive(const char* name, const char* shape, int32_t set_up, caption_polyline_class& line, int32_t i,
                           int32_t kind, const port::win::POINT*& points, int32_t& count);
// A screen point, rounded half away from zero, as a shape's control point;
// -1 with a line under name when the shape is not set up (or has no point).
int caption_point_control(const char* name, const char* shape, int32_t set_up, const caption_point_f* point, int32_t& x,
                          int32_t& y);

// What a pixel source gives a statistics run; all empty without a source.
struct caption_pixels {
    explicit caption_pixels(const caption_pixel_source_class* source);
    ~caption_pixels();
    norva_ref_ptr<presentation_lut_class> presentation;
    norva_ref_ptr<pixel_info_class> layout;
    norva_ref_ptr<base_memory_class> buffer;
    int32_t ct_flag = 0;
    int32_t image_number = 0;
};

class caption_region_item_class : public caption_calibrated_item_class {
public:
    caption_region_item_class(int32_t texts, int32_t statistics, int32_t region_lines);
    caption_region_item_class(const caption_region_item_class& other) = default;
    caption_region_item_class& operator=(const caption_region_item_class& other) = default;
    ~caption_region_item_class() override;

    int get_number_of_texts() override { return number_of_texts; }
    int get_number_of_primitives(int32_t kind) override { return kind == CAPTION_PRIMITIVE_POLYLINE ? 1 : 0; }
    void set_suffix(const norva_string_class& text) override { suffix = text; }
    void get_suffix(norva_string_class& out) const { out = suffix; }
    void set_statistics(float average_value, float deviation_value, int32_t valid);
    void get_statistics(float& average_out, float& deviation_out, int32_t& valid_out) const;
    void set_statistics_valid(int32_t valid) { statistics_valid = valid; }
    int32_t get_statistics_valid() const { return statistics_valid; }
    void set_show_region_lines(int32_t on) { show_region_lines = on; }
    // The names the markup engine knows these by.
    void set_region_flag(int32_t on) { set_show_region_lines(on); }
    void set_statistics_flag(int32_t valid) { set_statistics_valid(valid); }
    void set_units(const norva_string_class& text) { set_average_units(text); }
    void set_uncalculated(int32_t on) { set_needs_calculation(on); }
    // The mean and deviation lines shown or not.
    void set_show_statistics(int32_t on) { show_average = show_deviation = on; }
    int32_t get_show_region_lines() const { return show_region_lines; }
    int32_t get_region_flag() const { return show_region_lines; }
    int32_t get_statistics_flag() const { return statistics_valid; }
    void set_average_units(const norva_string_class& text) { average_units = text; }
    void get_average_units(norva_string_class& out) const { out = average_units; }

    caption_text_class pixel_count_label;
    caption_text_class perimeter_label;
    caption_text_class area_label;
    caption_text_class area_exponent_label;
    caption_text_class average_label;
    caption_text_class deviation_label;
    int32_t number_of_texts;
    norva_string_class suffix;
    norva_string_class average_units;
    float average;
    float deviation;
    int32_t statistics_valid;
    int32_t show_region_lines;

protected:
    // The five lines of the block (pixel count, perimeter, area with its
    // exponent, mean, deviation) and number_of_texts, by the switches.
    void make_region_lines(float pixel_count, float perimeter, float area, caption_label_line lines[5]);
    // Lays the region lines out (see caption_lay_out_label_block) and puts
    // their union with the outline's box in bounding_box; an unknown unit is
    // logged under name.
    void lay_out_region_labels(const char* name, float pixel_count, float perimeter, float area, double x, double y,
                               int32_t dodecant, const caption_layout_call& call, const region_rect& outline_box);
    void move_region_labels(int32_t dx, int32_t dy);
    // Moves the outline, the labels, the screen points and the box: 0, or
    // -1 with a line under name when the shape is not set up.
    int move_region(const char* name, const char* shape, int32_t set_up, caption_polyline_class& line,
                    caption_point_f* points, size_t count, int32_t dx, int32_t dy);
    // Label i of the block (pixel count, perimeter, area, exponent, mean,
    // deviation) as get_text answers it, logged under name; shape names the
    // item in the lines.
    int region_label_text(const char* name, const char* shape, int32_t set_up, int32_t i, norva_string_class& text,
                          int32_t& x, int32_t& y);
    // Whether a calculation is to run: the item waits for one (which the
    // base then clears) and wants statistics.
    bool begin_calculation(caption_pixel_source& source);
    // A statistics run's result: the unit text of the value kind ("*" after
    // it when pixels were left out; optical densities in thousandths), the
    // mean and deviation taken with valid 1, the region lines shown. A run
    // that counted no pixel only drops the statistics.
    void take_statistics(const char* name, int32_t value_kind, int32_t left_out, float mean, float dev, int32_t count);
    // "calibration", "avg" and "std_dev".
    void write_statistics_attributes(caption_attribute_list& list);
    // "calibration" (precision 6), "suffix", "avg", "std_dev" and
    // "average_units"; false for any other name.
    bool read_region_attribute(const char* key, const norva_name_value_class& attribute);
};
