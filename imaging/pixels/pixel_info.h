// The layout of one frame of pixels on its way from the image server to the
// canvas: size, colour form, sample arrangement, row padding, and how output
// pixels relate to stored ones through scale factors, origins and rotation.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "imaging/pixels/xdisplay_types.h"

class pixel_info_class : public norva_refable_class {
public:
    pixel_info_class();
    pixel_info_class(uint32_t width, uint32_t height, int32_t bitmap_pad, int32_t bytes_per_plane_per_pixel,
                     int32_t data_type, int32_t planar_type, int32_t bytes_per_image, int32_t byte_order_inverted,
                     double x_scale_factor, double y_scale_factor, int32_t actual_x_origin, int32_t actual_y_origin,
                     uint32_t rotation, int32_t unrotated_unscaled_width, int32_t unrotated_unscaled_height,
                     float square_x_scale_factor, float square_y_scale_factor);
    // Copies the layout; the count starts afresh.
    pixel_info_class(const pixel_info_class& other);
    pixel_info_class& operator=(const pixel_info_class&) = delete;
    virtual ~pixel_info_class() = default;

    void copy_layout(const pixel_info_class& other);
    int get_planes(int32_t& samples, int32_t& planes, int32_t& bits) const;
    int verify_buffer_size(uint32_t buffer_size, int32_t frame_count) const;
    int verify_data() const;
    // 1 when the layouts match (the unrotated size and square-up factors aside).
    int equal(const pixel_info_class& other) const;

    int get_original_pixel(float x, float y, float& x_out, float& y_out) const;
    int get_original_pixel(double x, double y, double& x_out, double& y_out) const;
    // -1 with a log line when a result does not fit an integer.
    int stored_to_output_position(int32_t x, int32_t y, int32_t& x_out, int32_t& y_out) const;
    int stored_to_output_position(double x, double y, double& x_out, double& y_out) const;
    int get_unrotated_unscaled_size(int32_t& width_out, int32_t& height_out) const;
    void set_unrotated_unscaled_size(int32_t width_value, int32_t height_value);
    int get_unrotated_original_pixel(float x, float y, float& x_out, float& y_out) const;
    int get_unrotated_original_pixel(double x, double y, double& x_out, double& y_out) const;
    int unrotated_to_output_position(double x, double y, double& x_out, double& y_out) const;
    int unrotated_to_output_position(int32_t x, int32_t y, int32_t& x_out, int32_t& y_out) const;
    int set_scaling_factors_to_square_up_pixels(float x, float y);
    void get_scaling_factors_to_square_up_pixels(float& x_out, float& y_out) const;

    uint32_t width;
    uint32_t height;
    int32_t bitmap_pad;
    int32_t bytes_per_plane_per_pixel;
    int32_t data_type;
    int32_t planar_type;
    int32_t bytes_per_image;
    int32_t byte_order_inverted;
    double x_scale_factor;
    double y_scale_factor;
    int32_t actual_x_origin;
    int32_t actual_y_origin;
    uint32_t rotation;
    int32_t unrotated_unscaled_width;
    int32_t unrotated_unscaled_height;
    float square_x_scale_factor;
    float square_y_scale_factor;
};
