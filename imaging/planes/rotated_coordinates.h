// Moving points between a stored image and its rotated or mirrored display
// under the eight orientation codes.
#pragma once
#include <cstdint>

// The displayed position of stored pixel (x, y) of a w x h image, and back.
// A code outside 0..7 is logged and leaves the outputs as they were.
void get_rotated_pixel(double x, double y, double w, double h, int32_t code, double& x_out, double& y_out);
void get_pixel_on_unrotated_image(double x, double y, double w, double h, int32_t code, double& x_out, double& y_out);
void get_rotated_dimensions(int32_t width, int32_t height, int32_t code, int32_t& width_out, int32_t& height_out);
void get_rotated_dimensions(float width, float height, int32_t code, float& width_out, float& height_out);
