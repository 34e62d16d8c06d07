// Pixel statistics of the region shapes: the count, mean and deviation of
// the stored values inside a freehand contour, a turned rectangle or an
// ellipse, in the image's modality units. The frame is one image of a
// buffer laid out by a pixel_info_class (grey, 1 or 2 bytes, rows one after
// the other); shape points are image pixels of the unrotated, unscaled image
// and are mapped into the buffer by the layout.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_memory.h"
#include "base/norva_refable.h"
#include "markup/captions/caption_item.h"
#include "markup/captions/roi_line_segment.h"

class caption_ellipse_class;
class caption_rectangle_class;

// Value kinds of a result.
enum roi_value_kind { ROI_VALUE_GREY = 0, ROI_VALUE_HOUNSFIELD = 1, ROI_VALUE_OPTICAL_DENSITY = 2 };

// The kind of an image's values: optical density by its rescale, else
// Hounsfield for a CT (ct_flag 1), else grey.
int32_t roi_value_kind(const presentation_lut_class* rescale, int32_t ct_flag);
// "GY", "HU" or "OD".
const char* roi_value_kind_text(int32_t value_kind);

// The pixels of one span of a row of 16-bit unsigned values, whose centres
// lie in [x_from, x_to] (within 0.00001 at both ends), clamped to the row; a
// span wholly outside the row, or a row outside the buffer, adds nothing.
// With swap_bytes each value is read high byte first. 0, or -1 without
// pixels.
int sum_for_line(const uint16_t* pixels, int32_t width, int32_t height, int32_t line, int32_t with_squares,
                 double x_from, double x_to, int32_t swap_bytes, int32_t& count, int64_t& sum, double& sum_of_squares);

// Sums of the pixels a region takes.
struct roi_totals {
    int64_t count = 0;
    int64_t sum = 0;
    double sum_of_squares = 0;
    // Low Hounsfield values were left out.
    int32_t left_out = 0;
};

// The pixels of one image of a buffer as the statistics read them.
class roi_pixel_reader {
public:
    // The checks every region makes before it reads, logged under name: grey
    // data, a buffer that holds the image, a layout that verifies and an
    // unrotated size. 0, or -1 (the reader then reads nothing).
    int open(const char* name, int32_t value_kind, const presentation_lut_class* rescale,
             const pixel_info_class* layout, const base_memory_class* pixel_data, int32_t image_number);

    // Adds the pixels of row line between the columns (both included, inside
    // the row) to the totals.
    void add_columns(int32_t line, int32_t first, int32_t last, roi_totals& totals) const;
    // The first pixel of the image opened; null before.
    const uint8_t* image_pixels() const { return pixels_; }

    int32_t width = 0;
    int32_t height = 0;
    int32_t unrotated_width = 0;
    int32_t unrotated_height = 0;

private:
    const uint8_t* pixels_ = nullptr;
    int32_t bytes_per_pixel_ = 0;
    int32_t is_signed_ = 0;
    int32_t swap_ = 0;
    int32_t low_rule_ = 0;
};

// The buffer columns of the pixel centres in [a, b] (0.00001 of tolerance at
// both ends), clamped to 0..width-1: false for a span wholly outside or empty.
bool roi_span_columns(double a, double b, int32_t width, int32_t& first, int32_t& last);

// A contour point in the buffer: rotated, truncated and taken to the nearest
// output position; false when it falls outside the int range.
bool roi_map_point(const pixel_info_class& layout, int32_t unrotated_width, int32_t unrotated_height, float x, float y,
                   int32_t& out_x, int32_t& out_y);

// What every region's statistics give: the mean and deviation (-1 for
// none) in modality units, the pixels counted and the kind of value.
class roi_result_class : public norva_refable_class {
public:
    roi_result_class() : average(0.0f), deviation(0.0f), pixel_count(0), value_kind(ROI_VALUE_GREY) {}
    virtual ~roi_result_class() = default;

    float get_average() const { return average; }
    float get_deviation() const { return deviation; }
    int32_t get_pixel_count() const { return pixel_count; }
    int32_t get_value_kind() const { return value_kind; }

    float average;
    float deviation;
    int32_t pixel_count;
    int32_t value_kind;

protected:
    // No statistics yet, the value kind of the image, and the reader open on
    // the image (its refusal logged under name): 0 or -1.
    int begin(const char* name, int32_t ct_flag, const presentation_lut_class* rescale, const pixel_info_class* layout,
              const base_memory_class* pixel_data, int32_t image_number, roi_pixel_reader& reader);
};

class freeform_roi_info_class : public roi_result_class {
public:
    freeform_roi_info_class(float x_scale_value, float y_scale_value);
    virtual ~freeform_roi_info_class() = default;

    void set_points(const std::vector<caption_point_f>& list);
    // The region's pixels, even-odd inside the contour or on it. 0, or -1
    // with average 0 and deviation -1 when the inputs are refused or no
    // pixel was counted.
    int calculate_freeform_roi(int32_t ct_flag, const presentation_lut_class* rescale, const pixel_info_class* layout,
                               const base_memory_class* pixel_data, int32_t image_number);
    int determine_end_point_extremes(const pixel_info_class& layout, double& min_x, double& max_x, double& min_y,
                                     double& max_y) const;

    int32_t get_excluded() const { return excluded; }

    std::vector<caption_point_f> points;
    int32_t excluded;
    float x_scale;
    float y_scale;
};

class rectangle_roi_info_class : public roi_result_class {
public:
    rectangle_roi_info_class(float x_scale_value, float y_scale_value);
    // The corners from the caption's two image points and its rotation; on
    // a mirrored layout the rotation turns the other way in the image.
    rectangle_roi_info_class(const caption_rectangle_class& caption, float x_scale_value, float y_scale_value,
                             const pixel_info_class* layout);
    virtual ~rectangle_roi_info_class() = default;

    void set_corners(float x0, float y0, float x1, float y1, float rotation_degrees);
    // The pixels whose rows the rectangle covers over their whole height. 0
    // (also without pixels), or -1 when the inputs are refused.
    int calculate_rectangle_roi(int32_t ct_flag, const presentation_lut_class* rescale, const pixel_info_class* layout,
                                const base_memory_class* pixel_data, int32_t image_number);
    // The inner ends at height y of the usable edges at the leftmost corner
    // and at the opposite one: 0, or -1 when a side has none there.
    int get_span_ends(double y, double& x_left, double& x_right);

    int32_t get_excluded() const { return excluded; }

    caption_point_f corners[4];
    float x_scale;
    float y_scale;
    int32_t excluded;
    roi_line_segment_class left_edges[2];
    roi_line_segment_class right_edges[2];
};

class roi_info_class : public roi_result_class {
public:
    // The ellipse's three points (centre, first and second semi-axis end).
    roi_info_class(const caption_ellipse_class& ellipse, float x_scale_value, float y_scale_value);
    virtual ~roi_info_class() = default;

    // The pixels whose rows the ellipse covers over their whole height. 0
    // (also for a degenerate ellipse), or -1 when the inputs are refused.
    int calculate_roi(int32_t is_ct, const presentation_lut_class* rescale, const pixel_info_class* layout,
                      const base_memory_class* pixel_data, int32_t want_deviation, int32_t image_number);

    int32_t get_pixels_left_out() const { return pixels_left_out; }

    caption_point_f image_points[3];
    caption_point_f rotated_points[3];
    caption_point_f axis_vectors[2];
    float x_scale;
    float y_scale;
    float rotated_x_scale;
    float rotated_y_scale;
    int32_t pixels_left_out;
};
