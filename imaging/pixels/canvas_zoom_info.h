// The zoom record of a canvas: how the image is sized in it (not at all,
// fitted, magnified, fitted to a displayed area, at true size), with which
// scale algorithms, around which centre and with which pan rule; and the two
// operations that turn it into numbers for a canvas of a given size.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "imaging/pixels/pixel_info.h"
#include "imaging/planes/region_rect.h"

// Presentation size modes.
enum {
    CANVAS_ZOOM_NONE = 0,
    CANVAS_ZOOM_FIT_IMAGE = 1,
    CANVAS_ZOOM_MAGNIFY = 2,
    CANVAS_ZOOM_SCALE_TO_FIT = 3,
    CANVAS_ZOOM_TRUE_SIZE = 4,
};

// Presentation size modes of a presentation state.
enum {
    PRESENTATION_SIZE_SCALE_TO_FIT = 0,
    PRESENTATION_SIZE_TRUE_SIZE = 1,
    PRESENTATION_SIZE_MAGNIFY = 2,
};

// The unity factors of a pair of square-up factors: (1, 1) for a square
// pair (within a thousandth), else the larger axis over the smaller on that
// axis. Factors not both above 0 give (1, 1) with an info line.
void get_unity_scaling_factors(double x, double y, double& ax_out, double& ay_out);

class canvas_zoom_info_class : public norva_refable_class {
public:
    canvas_zoom_info_class();
    // Modes 3 and 4 become 2 through set_magnification; spacings of -1.0
    // mean none.
    canvas_zoom_info_class(int32_t magnify_algorithm, int32_t minify_algorithm, int32_t mode, double magnification,
                           double centre_x, double centre_y, int32_t centre_on_rotated_image, int32_t pan_mode,
                           double spacing_1, double spacing_2);
    // From a presentation state: its size mode, the one-based corners of its
    // displayed area and its pixel spacing pair (null: none).
    canvas_zoom_info_class(int32_t presentation_size_mode, const int32_t top_left[2], const int32_t bottom_right[2],
                           const double* spacing, double magnification, int32_t magnify_algorithm,
                           int32_t minify_algorithm);
    canvas_zoom_info_class(const canvas_zoom_info_class& other);
    canvas_zoom_info_class& operator=(const canvas_zoom_info_class&) = delete;
    ~canvas_zoom_info_class() = default;

    // Every field but the reference count.
    void copy(const canvas_zoom_info_class& source);
    // 1 when all fields are equal (spacings only with has_pixel_spacing).
    int equal(const canvas_zoom_info_class& other) const;
    void set_centre(double x, double y, int32_t on_rotated_image);
    // The glass's names for set_centre and set_magnification.
    void set_displayed_centre(double x, double y, int32_t on_rotated_image) { set_centre(x, y, on_rotated_image); }
    int set_magnify_factor(double value) { return set_magnification(value); }
    // Stores the value within 0.01..100 (-1 when it had to be held there);
    // modes 3 and 4 become 2.
    int set_magnification(double value);

    // The software zoom of the image in a canvas: the factor (at least 4
    // pixels each way) and the centre on the output. 0 or -1.
    int find_pixel_scaling_factor(const pixel_info_class* descriptor, double screen_pixel_size, int32_t canvas_width,
                                  int32_t canvas_height, float& factor, double& centre_x_out,
                                  double& centre_y_out) const;
    // Hardware magnification: the source area of the image, the destination
    // area of the canvas and the layout of the scaled picture. 0, or -1 when
    // the record cannot scale up in hardware.
    int hardware_scale_info(int32_t uyvy, const pixel_info_class* descriptor, double screen_pixel_size,
                            int32_t canvas_width, int32_t canvas_height, region_rect& source,
                            region_rect& destination, norva_ref_ptr<pixel_info_class>& hardware_descriptor) const;
    // Moves a source area of j x k at (x, y) so that it overhangs neither edge
    // of the image where the image has room for it.
    static void keep_source_in_image(int32_t j, int32_t k, int32_t image_width, int32_t image_height, int32_t& x,
                                     int32_t& y);

    int32_t mode;
    int32_t magnify_algorithm;
    int32_t minify_algorithm;
    int32_t pan_mode;
    double magnification;
    double centre_x;
    double centre_y;
    int32_t centre_on_rotated_image;
    region_rect displayed_area;
    int32_t has_pixel_spacing;
    double pixel_spacing_1;
    double pixel_spacing_2;

private:
    // The factor of the mode before any limit (modes 1 to 4); -1 when the
    // mode or the sizes give none.
    int mode_factor(const char* name, const pixel_info_class& descriptor, double screen_pixel_size,
                    int32_t canvas_width, int32_t canvas_height, double ax, double ay, double& s) const;
    void centre_on_output(const pixel_info_class& descriptor, double& x, double& y) const;
};
