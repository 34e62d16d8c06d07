/*
 * Describes how an image lies in its buffer (size, planes, line padding) and how it was scaled,
 * shifted and rotated, and carries points between the output and the original image. From output
 * to original, the origin is subtracted, the scale divided out, and then the rotation undone; the
 * opposite direction runs the same steps backwards. Undoing a rotation needs the size of the
 * unrotated image, which is either set beforehand or derived from the current size, scale and
 * rotation. The buffer checks build on get_planes, which turns the data and planar types into
 * plane and bit counts.
 */
#include "imaging/pixels/pixel_info.h"

#include <cmath>

#include "base/norva_log.h"
#include "imaging/planes/rotated_coordinates.h"

namespace {

// A floating value becomes an integer only when it is finite and fits.
int to_int32(double v, int32_t& out) {
    // The test must come first, as casting a double that does not fit is undefined. The cast cuts
    // toward zero, 2.9 to 2, so callers round beforehand. On failure out keeps its value.
    if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0) return -1;
    out = static_cast<int32_t>(v);
    return 0;
}

void log_not_integer(const char* name, double v) {
    norva_log_error() << name << ": value " << v << " cannot be taken as an integer" << norva_log_eol;
}

// T is deduced from both values, so they must have the same type.
template <class T>
void log_unequal(const char* what, T a, T b) {
    norva_log_debug() << "pixel_info_class::equal" << what << a << " != " << b << norva_log_eol;
}

}  // namespace

// With scales of 1 and no origin or rotation, such an object maps points onto themselves, but
// verify_data refuses it until size and types are set. The unrotated size of -1 x -1 means not
// known.
pixel_info_class::pixel_info_class()
    : pixel_info_class(0, 0, -1, -1, XDISPLAY_NO_CONFIG, XDISPLAY_NO_PLANAR_TYPE, 0, 0, 1.0, 1.0, 0, 0, 0, -1, -1, 1.0f,
                       1.0f) {}

pixel_info_class::pixel_info_class(uint32_t width_value, uint32_t height_value, int32_t bitmap_pad_value,
                                   int32_t bytes_per_plane_per_pixel_value, int32_t data_type_value,
                                   int32_t planar_type_value, int32_t bytes_per_image_value,
                                   int32_t byte_order_inverted_value, double x_scale_factor_value,
                                   double y_scale_factor_value, int32_t actual_x_origin_value,
                                   int32_t actual_y_origin_value, uint32_t rotation_value,
                                   int32_t unrotated_unscaled_width_value, int32_t unrotated_unscaled_height_value,
                                   float square_x_scale_factor_value, float square_y_scale_factor_value)
    : width(width_value),
      height(height_value),
      bitmap_pad(bitmap_pad_value),
      bytes_per_plane_per_pixel(bytes_per_plane_per_pixel_value),
      data_type(data_type_value),
      planar_type(planar_type_value),
      bytes_per_image(bytes_per_image_value),
      byte_order_inverted(byte_order_inverted_value),
      x_scale_factor(x_scale_factor_value),
      y_scale_factor(y_scale_factor_value),
      actual_x_origin(actual_x_origin_value),
      actual_y_origin(actual_y_origin_value),
      rotation(rotation_value),
      unrotated_unscaled_width(unrotated_unscaled_width_value),
      unrotated_unscaled_height(unrotated_unscaled_height_value),
      square_x_scale_factor(square_x_scale_factor_value),
      square_y_scale_factor(square_y_scale_factor_value) {}

// The base is built afresh, so nothing but the layout is taken from other.
pixel_info_class::pixel_info_class(const pixel_info_class& other) : norva_refable_class() { copy_layout(other); }

// Both the copy constructor and callers of this method rely on the list being complete: a field
// added to the class must be added here too, or copies will lack it.
void pixel_info_class::copy_layout(const pixel_info_class& other) {
    width = other.width;
    height = other.height;
    bitmap_pad = other.bitmap_pad;
    bytes_per_plane_per_pixel = other.bytes_per_plane_per_pixel;
    data_type = other.data_type;
    planar_type = other.planar_type;
    bytes_per_image = other.bytes_per_image;
    byte_order_inverted = other.byte_order_inverted;
    x_scale_factor = other.x_scale_factor;
    y_scale_factor = other.y_scale_factor;
    actual_x_origin = other.actual_x_origin;
    actual_y_origin = other.actual_y_origin;
    rotation = other.rotation;
    unrotated_unscaled_width = other.unrotated_unscaled_width;
    unrotated_unscaled_height = other.unrotated_unscaled_height;
    square_x_scale_factor = other.square_x_scale_factor;
    square_y_scale_factor = other.square_y_scale_factor;
}

// On success samples equals planes times the samples side by side in one plane, and bits is the
// size of a pixel within one plane. At one byte a sample, interleaved RGB gives 3 samples, 1
// plane, 24 bits; separate RGB gives 3, 3 and 8. On failure bits is not written, though samples
// and planes are already set to 1.
int pixel_info_class::get_planes(int32_t& samples, int32_t& planes, int32_t& bits) const {
    static const char name[] = "pixel_info_class::get_planes";
    samples = 1;
    planes = 1;
    int32_t per_plane = 1;  // samples side by side in one plane
    // For the other data types planar_type is not looked at: they have one sample in one plane.
    if (data_type == XDISPLAY_RGB) {
        switch (planar_type) {
            case XDISPLAY_RGB_SEPARATE:
            case XDISPLAY_BGR_SEPARATE:
            case XDISPLAY_YBR_FULL_SEPARATE:
                samples = 3;
                planes = 3;
                break;
            case XDISPLAY_RGB_INTERLEAVED:
            case XDISPLAY_BGR_INTERLEAVED:
            case XDISPLAY_YBR_FULL_INTERLEAVED:
                samples = 3;
                per_plane = 3;
                break;
            case XDISPLAY_ARGB_INTERLEAVED:
            case XDISPLAY_ABGR_INTERLEAVED:
                samples = 4;
                per_plane = 4;
                break;
            // In 4:2:2 two neighbouring pixels share one pair of colour samples, which comes to
            // two samples a pixel instead of three.
            case XDISPLAY_YBR_FULL_422_INTERLEAVED:
            case XDISPLAY_YBR_PARTIAL_422_INTERLEAVED:
                samples = 2;
                per_plane = 2;
                break;
            case XDISPLAY_YBR_FULL_422_SEPARATE:
            case XDISPLAY_YBR_PARTIAL_422_SEPARATE:
                samples = 2;
                planes = 2;
                break;
            case XDISPLAY_NO_PLANAR_TYPE:
                norva_log_info() << name << ": incorrect planar_type XDISPLAY_NO_PLANAR_TYPE "
                                 << " This field was probably not initialized" << norva_log_eol;
                return -1;
            case XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY:
                norva_log_info() << name << ": incorrect planar_type " << "XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY. "
                                 << " This is an input value for image-server.  This "
                                 << "field was probably not reset to proper output data type." << norva_log_eol;
                return -1;
            default:
                norva_log_info() << name << ": incorrect planar_type " << planar_type << norva_log_eol;
                return -1;
        }
    }
    // A sample size this large would overflow the bit count.
    const int64_t wide = static_cast<int64_t>(per_plane) * 8 * bytes_per_plane_per_pixel;
    if (wide < INT32_MIN || wide > INT32_MAX) {
        norva_log_error() << name << ": bytes_per_plane_per_pixel of " << bytes_per_plane_per_pixel
                          << " is out of range" << norva_log_eol;
        return -1;
    }
    bits = static_cast<int32_t>(wide);
    return 0;
}

// Needs a layout that get_planes accepts. Two frames of 512 x 512 in separate RGB at one byte need
// 512 * 512 * 1 * 3 * 2 = 1572864 bytes. The need counts pixels alone, without the line padding
// that verify_data works with.
int pixel_info_class::verify_buffer_size(uint32_t buffer_size, int32_t frame_count) const {
    static const char name[] = "pixel_info_class::verify_buffer_size";
    int32_t samples = 0, planes = 0, bits = 0;
    if (get_planes(samples, planes, bits) != 0) {
        norva_log_error() << name << ": unsuccessful in getting the number of planes.  " << "Bad data in this class"
                          << norva_log_eol;
        return -1;
    }
    // In 64 bits, so that a large layout cannot wrap to a small need.
    const long double need = static_cast<long double>(width) * height * (bits / 8) * planes * frame_count;
    if (static_cast<long double>(buffer_size) < need) {
        norva_log_debug() << name << ": buffer size is too small" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The checks stop at the first bad field, and their order matters: bitmap_pad is known to be 8, 16
// or 32 before it is used as a divisor, and the bounded width and height keep the size computed at
// the end within 64 bits.
int pixel_info_class::verify_data() const {
    static const char name[] = "pixel_info_class::verify_data";
    if (width < 1 || width > 32767) {
        norva_log_info() << name << ": incorrect width " << width << ": is either less than 1 or greater than 32767"
                         << norva_log_eol;
        return -1;
    }
    if (height < 1 || height > 32767) {
        norva_log_info() << name << ": incorrect height " << height << ": is either less than 1 or greater than 32767"
                         << norva_log_eol;
        return -1;
    }
    if (bitmap_pad != 8 && bitmap_pad != 16 && bitmap_pad != 32) {
        norva_log_info() << name << ": incorrect bitmap_pad " << bitmap_pad << ": should be 8, 16, or 32"
                         << norva_log_eol;
        return -1;
    }
    if (bytes_per_plane_per_pixel != 1 && !(bytes_per_plane_per_pixel == 2 && data_type == XDISPLAY_GRAYSCALE)) {
        norva_log_info() << name << ": incorrect bytes_per_plane_per_pixel " << bytes_per_plane_per_pixel
                         << ": should be 1, or can be 2 when grayscale image" << norva_log_eol;
        return -1;
    }
    // Tested ahead of the range so that a field never filled in gets a message of its own.
    if (data_type == XDISPLAY_NO_CONFIG) {
        norva_log_info() << name << ": incorrect data_type XDISPLAY_NO_CONFIG :"
                         << " This field was probably not initialized" << norva_log_eol;
        return -1;
    }
    if (data_type < 0 || data_type > 3) {
        norva_log_info() << name << ": incorrect data_type " << data_type
                         << ": must be XDISPLAY_GRAYSCALE, XDISPLAY_PSEUDOCOLOR, " << "or XDISPLAY_RGB" << norva_log_eol;
        return -1;
    }
    int32_t samples = 0, planes = 0, bits = 0;
    if (get_planes(samples, planes, bits) != 0) {
        norva_log_error() << name << ": unsuccessful in getting the number of planes.  " << "Bad data in this class"
                          << norva_log_eol;
        return -1;
    }
    const int64_t row_bits = static_cast<int64_t>(bits) * width;
    const int64_t pad_bytes = bitmap_pad / 8;
    // Counts the full pad units in a line. The 0.001 guards against a quotient landing just under
    // a whole number; it cannot round up a real remainder, since the largest fraction is 31/32,
    // about 0.969.
    const int64_t q = static_cast<int64_t>(static_cast<double>(row_bits) / bitmap_pad + 0.001);
    // A started unit is stored whole. Five pixels of 24 bits are 120 bits; with a pad of 32 that
    // is 3 units and 24 bits over, so 3 * 4 + 4 = 16 bytes.
    const int64_t line = q * pad_bytes + (row_bits % bitmap_pad != 0 ? pad_bytes : 0);
    // Each plane has its own padded lines. Separate RGB of 5 x 10 at one byte and a pad of 32 has
    // lines of 8 bytes, so 8 * 3 * 10 = 240, and bytes_per_image must match exactly.
    const int64_t expected = line * planes * height;
    if (bytes_per_image != expected) {
        norva_log_info() << name << ": incorrect bytes_per_image " << bytes_per_image
                         << ": other data suggests it should be " << static_cast<long long>(expected) << norva_log_eol;
        return -1;
    }
    return 0;
}

// Gives 1 when equal and 0 at the first difference, which is logged; the comma operator lets one
// statement do both. The unrotated size and the square pixel factors are not compared, so two
// objects can be equal here and still differ in those.
int pixel_info_class::equal(const pixel_info_class& o) const {
    if (width != o.width) return log_unequal(": widths not equal, ", width, o.width), 0;
    if (height != o.height) return log_unequal(": heights not equal, ", height, o.height), 0;
    if (bitmap_pad != o.bitmap_pad) return log_unequal(": bitmap_pad not equal, ", bitmap_pad, o.bitmap_pad), 0;
    if (bytes_per_plane_per_pixel != o.bytes_per_plane_per_pixel)
        return log_unequal(": bytes_per_plane_per_pixel not equal, ", bytes_per_plane_per_pixel,
                           o.bytes_per_plane_per_pixel),
               0;
    if (data_type != o.data_type) return log_unequal(": data_type not equal, ", data_type, o.data_type), 0;
    if (planar_type != o.planar_type) return log_unequal(": planar_type not equal, ", planar_type, o.planar_type), 0;
    if (bytes_per_image != o.bytes_per_image)
        return log_unequal(": bytes_per_image not equal, ", bytes_per_image, o.bytes_per_image), 0;
    if (byte_order_inverted != o.byte_order_inverted)
        return log_unequal(": byte_order_inverted not equal, ", byte_order_inverted, o.byte_order_inverted), 0;
    // The scales are compared exactly, without a tolerance.
    if (x_scale_factor != o.x_scale_factor)
        return log_unequal(": x_scale_factor not equal, ", x_scale_factor, o.x_scale_factor), 0;
    if (y_scale_factor != o.y_scale_factor)
        return log_unequal(": y_scale_factor not equal, ", y_scale_factor, o.y_scale_factor), 0;
    if (actual_x_origin != o.actual_x_origin)
        return log_unequal(": actual_x_origin not equal, ", actual_x_origin, o.actual_x_origin), 0;
    if (actual_y_origin != o.actual_y_origin)
        return log_unequal(": actual_y_origin not equal, ", actual_y_origin, o.actual_y_origin), 0;
    if (rotation != o.rotation) return log_unequal(": rotation not equal, ", rotation, o.rotation), 0;
    return 1;
}

// Undoes stored_to_output_position: with an origin of 10 and a scale of 2, output 110 gives (110 -
// 10) / 2 = 50. A scale of zero has no inverse, so the point is handed back unchanged with -1.
int pixel_info_class::get_original_pixel(double x, double y, double& x_out, double& y_out) const {
    static const char name[] = "pixel_info_class::get_original_pixel";
    if (x_scale_factor == 0 || y_scale_factor == 0) {
        x_out = x;
        y_out = y;
        norva_log_error() << name << ": class scale factor of zero illegal" << norva_log_eol;
        return -1;
    }
    x_out = (x - actual_x_origin) / x_scale_factor;
    y_out = (y - actual_y_origin) / y_scale_factor;
    return 0;
}

// The outputs are written on failure too, since the double form fills them either way.
int pixel_info_class::get_original_pixel(float x, float y, float& x_out, float& y_out) const {
    double xd = 0, yd = 0;
    const int r = get_original_pixel(static_cast<double>(x), static_cast<double>(y), xd, yd);
    x_out = static_cast<float>(xd);
    y_out = static_cast<float>(yd);
    return r;
}

// The scale comes before the origin, which is therefore counted in output pixels. This form
// neither rounds nor fails.
int pixel_info_class::stored_to_output_position(double x, double y, double& x_out, double& y_out) const {
    x_out = x * x_scale_factor + actual_x_origin;
    y_out = y * y_scale_factor + actual_y_origin;
    return 0;
}

int pixel_info_class::stored_to_output_position(int32_t x, int32_t y, int32_t& x_out, int32_t& y_out) const {
    static const char name[] = "pixel_info_class::stored_to_output_position";
    // Adding 0.5 and cutting rounds a positive position to the nearest pixel: 7.4 becomes 7.9 and
    // then 7, while 7.5 becomes 8.
    const double xd = std::trunc(x * x_scale_factor + actual_x_origin + 0.5);
    const double yd = std::trunc(y * y_scale_factor + actual_y_origin + 0.5);
    int32_t xi = 0, yi = 0;
    // Both outputs are written or neither is. The repeated conversion only picks which value to
    // log.
    if (to_int32(xd, xi) != 0 || to_int32(yd, yi) != 0) {
        log_not_integer(name, to_int32(xd, xi) != 0 ? xd : yd);
        return -1;
    }
    x_out = xi;
    y_out = yi;
    return 0;
}

// A size set beforehand is taken as it is when both parts are positive. Otherwise it is worked out
// from the current size, and the caller must look at the outputs as well as the result, because
// one of the failures still writes them.
int pixel_info_class::get_unrotated_unscaled_size(int32_t& width_out, int32_t& height_out) const {
    static const char name[] = "pixel_info_class::get_unrotated_unscaled_size";
    if (unrotated_unscaled_width > 0 && unrotated_unscaled_height > 0) {
        width_out = unrotated_unscaled_width;
        height_out = unrotated_unscaled_height;
        return 0;
    }
    if (x_scale_factor == 0 || y_scale_factor == 0) {
        norva_log_error() << name << ": illegal scale factor of 0" << norva_log_eol;
        return -1;
    }
    // Rounding absorbs what scaling lost to whole pixels: a width of 33 at a scale of 0.33 gives
    // back 100.
    const double wd = std::round(width / x_scale_factor);
    const double hd = std::round(height / y_scale_factor);
    int32_t w = 0, h = 0;
    if (to_int32(wd, w) != 0 || to_int32(hd, h) != 0) {
        log_not_integer(name, to_int32(wd, w) != 0 ? wd : hd);
        return -1;
    }
    if (rotation > 7) {
        norva_log_error() << name << ": HEY, there isn't supposed to be a default " << "case used for rotation"
                          << norva_log_eol;
        return -1;
    }
    // Odd rotations exchange the axes. An image of 200 x 100 at a scale of 0.5 with rotation 1 was
    // 400 x 200 before scaling, so 200 x 400 before rotation.
    const bool swap = (rotation & 1) != 0;
    width_out = swap ? h : w;
    height_out = swap ? w : h;
    // The outputs are already filled in at this point, and get_unrotated_original_pixel uses them
    // in spite of the -1. Moving this test above the assignments would stop it from undoing the
    // rotation.
    if (actual_x_origin != 0 || actual_y_origin != 0) {
        norva_log_error() << name << ": Cannot guarantee correct size values when size "
                          << "not passed in and actual_x_origin or actual_y_origin not 0" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The values are not checked. Zero or less in either makes get_unrotated_unscaled_size derive the
// size again.
void pixel_info_class::set_unrotated_unscaled_size(int32_t width_value, int32_t height_value) {
    unrotated_unscaled_width = width_value;
    unrotated_unscaled_height = height_value;
}

// Undoes scale and origin first, then the rotation. A result of -1 can come with three kinds of
// output: the input itself when a scale is zero, the stored position when no size could be had, or
// a fully mapped point when the size is only uncertain.
int pixel_info_class::get_unrotated_original_pixel(double x, double y, double& x_out, double& y_out) const {
    if (get_original_pixel(x, y, x_out, y_out) != 0) return -1;
    if (rotation == 0) return 0;
    // Starting from zero is what shows below whether a size was written at all.
    int32_t w = 0, h = 0;
    const int r = get_unrotated_unscaled_size(w, h);
    // The size is written also when it cannot be vouched for.
    if (w > 0 || h > 0) get_pixel_on_unrotated_image(x_out, y_out, w, h, static_cast<int32_t>(rotation), x_out, y_out);
    return r;
}

int pixel_info_class::get_unrotated_original_pixel(float x, float y, float& x_out, float& y_out) const {
    double xd = 0, yd = 0;
    const int r = get_unrotated_original_pixel(static_cast<double>(x), static_cast<double>(y), xd, yd);
    x_out = static_cast<float>(xd);
    y_out = static_cast<float>(yd);
    return r;
}

// The rotation goes first, because scale and origin apply to the image as it lies after rotation.
// Without rotation the point goes straight to the scaling step and no size is needed.
int pixel_info_class::unrotated_to_output_position(double x, double y, double& x_out, double& y_out) const {
    double sx = x, sy = y;
    if (rotation != 0) {
        int32_t w = 0, h = 0;
        get_unrotated_unscaled_size(w, h);
        get_rotated_pixel(x, y, w, h, static_cast<int32_t>(rotation), sx, sy);
    }
    return stored_to_output_position(sx, sy, x_out, y_out);
}

// The double form gives 0 in each case, so its result is not looked at; what can fail is the
// conversion. std::round takes halves away from zero, 2.5 to 3 and -2.5 to -3. On failure the
// outputs keep their values.
int pixel_info_class::unrotated_to_output_position(int32_t x, int32_t y, int32_t& x_out, int32_t& y_out) const {
    static const char name[] = "pixel_info_class::unrotated_to_output_position";
    double xd = 0, yd = 0;
    unrotated_to_output_position(static_cast<double>(x), static_cast<double>(y), xd, yd);
    int32_t xi = 0, yi = 0;
    if (to_int32(std::round(xd), xi) != 0 || to_int32(std::round(yd), yi) != 0) {
        log_not_integer(name, to_int32(std::round(xd), xi) != 0 ? xd : yd);
        return -1;
    }
    x_out = xi;
    y_out = yi;
    return 0;
}

// The tests are written as !(x > 0) so that NaN is refused along with zero and negative factors.
// Both are checked before either is stored, so a refused call leaves the old pair whole.
int pixel_info_class::set_scaling_factors_to_square_up_pixels(float x, float y) {
    static const char name[] = "pixel_info_class::set_scaling_factors_to_square_up_pixels";
    if (!(x > 0) || !(y > 0)) {
        norva_log_info() << name << ": attempt to set illegal scaling factors for square pixels of " << x << " and "
                         << y << norva_log_eol;
        return -1;
    }
    square_x_scale_factor = x;
    square_y_scale_factor = y;
    return 0;
}

// Gives 1 and 1 unless other factors were passed in or set. The point mappings above do not apply
// these factors, so a caller that wants square pixels has to do so itself.
void pixel_info_class::get_scaling_factors_to_square_up_pixels(float& x_out, float& y_out) const {
    x_out = square_x_scale_factor;
    y_out = square_y_scale_factor;
}
