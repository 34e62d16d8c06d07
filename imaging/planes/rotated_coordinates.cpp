/*
 * Maps pixel positions and image sizes between stored and displayed orientation by reading three
 * flags, swaps_axes, flips_x and flips_y, from the code's table entry. The forward point mapping
 * swaps the axes and then mirrors; the backward one mirrors and then swaps, so each undoes the
 * other. Inputs are taken by value, so a caller may pass the same variables as outputs.
 */
#include "imaging/planes/rotated_coordinates.h"

#include "base/norva_log.h"
#include "imaging/planes/orientation_codes.h"

namespace {

// The code's table entry; null, logged under the caller's name, for a code
// outside 0..7.
const orientation_code_entry* entry_of(const char* name, int32_t code) {
    if (orientation_code_is_valid(code)) return &k_orientation_codes[code];
    norva_log_error() << name << ": HEY, there isn't supposed to be a default " << "case used for rotation"
                      << norva_log_eol;
    return nullptr;
}

template <class T>
void rotated_dimensions(T width, T height, int32_t code, T& width_out, T& height_out) {
    static const char name[] = "get_rotated_dimensions";
    const orientation_code_entry* e = entry_of(name, code);
    if (!e) return;
    width_out = e->swaps_axes ? height : width;
    height_out = e->swaps_axes ? width : height;
}

}  // namespace

void get_rotated_pixel(double x, double y, double w, double h, int32_t code, double& x_out, double& y_out) {
    static const char name[] = "get_rotated_pixel";
    const orientation_code_entry* e = entry_of(name, code);
    if (!e) return;
    // Mirroring follows the swap, so it measures against the displayed size. With w 4, h 3,
    // swaps_axes and flips_x set, (1, 2) becomes u 2, v 1, then x 3 - 1 - 2 = 0, y 1.
    const double out_w = e->swaps_axes ? h : w;
    const double out_h = e->swaps_axes ? w : h;
    const double u = e->swaps_axes ? y : x;
    const double v = e->swaps_axes ? x : y;
    x_out = e->flips_x ? out_w - 1 - u : u;
    y_out = e->flips_y ? out_h - 1 - v : v;
}

void get_pixel_on_unrotated_image(double x, double y, double w, double h, int32_t code, double& x_out, double& y_out) {
    static const char name[] = "get_pixel_on_unrotated_image";
    const orientation_code_entry* e = entry_of(name, code);
    if (!e) return;
    const double out_w = e->swaps_axes ? h : w;
    const double out_h = e->swaps_axes ? w : h;
    // Mirroring comes off first, while the point is still in displayed axes: (0, 1) in that 4 x 3
    // case gives u 2, v 1, and the swap restores (1, 2).
    const double u = e->flips_x ? out_w - 1 - x : x;
    const double v = e->flips_y ? out_h - 1 - y : y;
    x_out = e->swaps_axes ? v : u;
    y_out = e->swaps_axes ? u : v;
}

void get_rotated_dimensions(int32_t width, int32_t height, int32_t code, int32_t& width_out, int32_t& height_out) {
    rotated_dimensions(width, height, code, width_out, height_out);
}

void get_rotated_dimensions(float width, float height, int32_t code, float& width_out, float& height_out) {
    rotated_dimensions(width, height, code, width_out, height_out);
}
