/*
 * Turns a zoom record into numbers for one canvas: a scale factor and a centre on the output for
 * software zooming, or a source area, a destination area and a changed pixel layout for hardware
 * magnification. Both calculations reduce the image's square-up factors to one stretched axis and
 * take the raw factor from mode_factor; then the software path limits it, while the hardware path
 * refuses factors below 1. The mode has to be in place before a magnification is stored, because
 * set_magnification may change it. Both calculations write their outputs after the last check, so
 * a -1 leaves the outputs as they were.
 */
#include "imaging/pixels/canvas_zoom_info.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/norva_log.h"

namespace {

// Half away from zero, as a whole number that fits 32 bits; false when it does not.
bool round_to_int(double v, int32_t& out) {
    // The range is tested after rounding and before the cast, since casting an out-of-range double
    // is undefined: 2147483647.4 passes as 2147483647, while 2147483647.5 becomes 2147483648 and
    // is refused. On false the output keeps its old value.
    const double r = std::round(v);
    if (!std::isfinite(r) || r < -2147483648.0 || r > 2147483647.0) return false;
    out = static_cast<int32_t>(r);
    return true;
}

// Modes 3 and 4 take a magnification as mode 2.
const double k_smallest_magnification = 0.01;
// Both limits are used twice: set_magnification holds the stored value to them, and
// find_pixel_scaling_factor the computed factor, which a fit can push out of range.
const double k_largest_magnification = 100;

}  // namespace

void get_unity_scaling_factors(double x, double y, double& ax_out, double& ay_out) {
    static const char name[] = "get_unity_scaling_factors";
    // Unity is written first, so the near-square return and the refusal at the end both leave a
    // usable pair.
    ax_out = 1.0;
    ay_out = 1.0;
    if (x > 0 && y > 0) {
        const double r = x / y;
        if (std::fabs(r) >= 0.999 && std::fabs(r) <= 1.001) return;
        // One axis is stretched and the other stays at 1: factors 3 and 2 give (1.5, 1), factors 2
        // and 3 give (1, 1.5).
        if (x >= y)
            ax_out = r;
        else
            ay_out = y / x;
        return;
    }
    norva_log_info() << name << ": incorrect factors for square: " << x << ", " << y
                     << " -- using unity aspect ratio instead" << norva_log_eol;
}

// The constructors that take settings delegate here, so whatever they do not set keeps these
// values.
canvas_zoom_info_class::canvas_zoom_info_class()
    : mode(CANVAS_ZOOM_NONE),
      magnify_algorithm(2),
      minify_algorithm(2),
      pan_mode(0),
      magnification(1.0),
      centre_x(0),
      centre_y(0),
      centre_on_rotated_image(0),
      has_pixel_spacing(0),
      pixel_spacing_1(1.0),
      pixel_spacing_2(1.0) {}

canvas_zoom_info_class::canvas_zoom_info_class(int32_t magnify_algorithm_value, int32_t minify_algorithm_value,
                                               int32_t mode_value, double magnification_value, double centre_x_value,
                                               double centre_y_value, int32_t centre_on_rotated_image_value,
                                               int32_t pan_mode_value, double spacing_1, double spacing_2)
    : canvas_zoom_info_class() {
    magnify_algorithm = magnify_algorithm_value;
    minify_algorithm = minify_algorithm_value;
    mode = mode_value;
    centre_x = centre_x_value;
    centre_y = centre_y_value;
    centre_on_rotated_image = centre_on_rotated_image_value;
    pan_mode = pan_mode_value;
    // The mode is assigned before this call because set_magnification reads it. With mode none the
    // given value is ignored and the magnification stays 1.0.
    if (mode != CANVAS_ZOOM_NONE) set_magnification(magnification_value);
    // A single -1.0 is enough to drop the pair.
    if (spacing_1 != -1.0 && spacing_2 != -1.0) {
        pixel_spacing_1 = spacing_1;
        pixel_spacing_2 = spacing_2;
        has_pixel_spacing = 1;
    }
}

canvas_zoom_info_class::canvas_zoom_info_class(int32_t presentation_size_mode, const int32_t top_left[2],
                                               const int32_t bottom_right[2], const double* spacing,
                                               double magnification_value, int32_t magnify_algorithm_value,
                                               int32_t minify_algorithm_value)
    : canvas_zoom_info_class() {
    static const char name[] = "canvas_zoom_info_class constructor";
    magnify_algorithm = magnify_algorithm_value;
    minify_algorithm = minify_algorithm_value;
    // The magnification is stored for the magnify case alone, since set_magnification would turn
    // the other two modes into magnify. An unknown value leaves the mode at none, while the area,
    // centre and spacing are still filled in.
    switch (presentation_size_mode) {
    case PRESENTATION_SIZE_SCALE_TO_FIT:
        mode = CANVAS_ZOOM_SCALE_TO_FIT;
        break;
    case PRESENTATION_SIZE_TRUE_SIZE:
        mode = CANVAS_ZOOM_TRUE_SIZE;
        break;
    case PRESENTATION_SIZE_MAGNIFY:
        mode = CANVAS_ZOOM_MAGNIFY;
        set_magnification(magnification_value);
        break;
    default:
        norva_log_info() << name << ": invalid presentation_size_mode " << presentation_size_mode << norva_log_eol;
        break;
    }
    // One-based corners in either order; the sums are made in 64 bits and held to the rectangle's range.
    const int64_t x0 = std::min<int64_t>(top_left[0], bottom_right[0]) - 1;
    const int64_t y0 = std::min<int64_t>(top_left[1], bottom_right[1]) - 1;
    // Both corners belong to the area, hence the added 1: corners (1, 1) and (512, 256) give a
    // start of (0, 0), a size of 512 x 256 and a centre of (256, 128).
    const int64_t w = std::llabs(static_cast<int64_t>(bottom_right[0]) - top_left[0]) + 1;
    const int64_t h = std::llabs(static_cast<int64_t>(bottom_right[1]) - top_left[1]) + 1;
    auto held = [](int64_t v) { return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v))); };
    displayed_area.set(held(w), held(h), held(x0), held(y0));
    centre_x = displayed_area.x + displayed_area.width / 2.0;
    centre_y = displayed_area.y + displayed_area.height / 2.0;
    centre_on_rotated_image = 0;
    pan_mode = 0;
    if (spacing) {
        pixel_spacing_1 = spacing[0];
        pixel_spacing_2 = spacing[1];
        has_pixel_spacing = 1;
    }
}

// The base is default-constructed, so the new object does not take over the other's reference
// count. The plain members have no value yet, so copy has to assign each of them.
canvas_zoom_info_class::canvas_zoom_info_class(const canvas_zoom_info_class& other) : norva_refable_class() {
    copy(other);
}

// A field added to the class has to be added here and in equal too.
void canvas_zoom_info_class::copy(const canvas_zoom_info_class& source) {
    mode = source.mode;
    magnify_algorithm = source.magnify_algorithm;
    minify_algorithm = source.minify_algorithm;
    pan_mode = source.pan_mode;
    magnification = source.magnification;
    centre_x = source.centre_x;
    centre_y = source.centre_y;
    centre_on_rotated_image = source.centre_on_rotated_image;
    displayed_area.assign(source.displayed_area);
    has_pixel_spacing = source.has_pixel_spacing;
    pixel_spacing_1 = source.pixel_spacing_1;
    pixel_spacing_2 = source.pixel_spacing_2;
}

int canvas_zoom_info_class::equal(const canvas_zoom_info_class& o) const {
    // Doubles are compared exactly, so values that differ by a rounding error make the records
    // unequal.
    const bool same = mode == o.mode && magnify_algorithm == o.magnify_algorithm &&
                      minify_algorithm == o.minify_algorithm && pan_mode == o.pan_mode &&
                      magnification == o.magnification && centre_x == o.centre_x && centre_y == o.centre_y &&
                      centre_on_rotated_image == o.centre_on_rotated_image && displayed_area.x == o.displayed_area.x &&
                      displayed_area.y == o.displayed_area.y && displayed_area.width == o.displayed_area.width &&
                      displayed_area.height == o.displayed_area.height && has_pixel_spacing == o.has_pixel_spacing;
    if (!same) return 0;
    if (has_pixel_spacing && (pixel_spacing_1 != o.pixel_spacing_1 || pixel_spacing_2 != o.pixel_spacing_2)) return 0;
    return 1;
}

void canvas_zoom_info_class::set_centre(double x, double y, int32_t on_rotated_image) {
    centre_x = x;
    centre_y = y;
    centre_on_rotated_image = on_rotated_image;
}

int canvas_zoom_info_class::set_magnification(double value) {
    int result = 0;
    // Modes none and fit image are kept; fit image multiplies its fitted factor by the stored
    // value.
    if (mode == CANVAS_ZOOM_SCALE_TO_FIT || mode == CANVAS_ZOOM_TRUE_SIZE) mode = CANVAS_ZOOM_MAGNIFY;
    // The negated comparison also catches a NaN, which is then held at 0.01. A value of 250 is
    // stored as 100 and returns -1.
    if (!(value >= k_smallest_magnification)) {
        value = k_smallest_magnification;
        result = -1;
    } else if (value > k_largest_magnification) {
        value = k_largest_magnification;
        result = -1;
    }
    magnification = value;
    return result;
}

// Works out the raw factor for both calculations, without the limits that
// find_pixel_scaling_factor adds. ax and ay come from get_unity_scaling_factors and widen the
// image on its stretched axis, so the fits divide by them. name is the caller's, for the log
// lines.
int canvas_zoom_info_class::mode_factor(const char* name, const pixel_info_class& d, double screen_pixel_size,
                                        int32_t canvas_width, int32_t canvas_height, double ax, double ay,
                                        double& s) const {
    // Zero sizes would divide by zero below (and in the callers).
    if (d.width == 0 || d.height == 0) {
        norva_log_info() << name << ": image size " << d.width << " x " << d.height << " cannot be zoomed"
                         << norva_log_eol;
        return -1;
    }
    if (canvas_width <= 0 || canvas_height <= 0) {
        norva_log_info() << name << ": canvas size " << canvas_width << " x " << canvas_height
                         << " cannot take an image" << norva_log_eol;
        return -1;
    }
    switch (mode) {
    case CANVAS_ZOOM_FIT_IMAGE:
        // The tighter axis decides, so that the whole image fits: 512 x 512 in a canvas of 1024 x
        // 768 gives min(2, 1.5) = 1.5 with ax, ay and magnification at 1.
        s = std::min(canvas_width / (d.width * ax), canvas_height / (d.height * ay)) * magnification;
        break;
    case CANVAS_ZOOM_MAGNIFY:
        s = magnification;
        break;
    case CANVAS_ZOOM_SCALE_TO_FIT:
        // The negated tests refuse NaN along with zero and negative factors, before they become
        // divisors.
        if (!(d.x_scale_factor > 0) || !(d.y_scale_factor > 0)) {
            norva_log_info() << name << ": scale factors of " << d.x_scale_factor << " and " << d.y_scale_factor
                             << " cannot fit an area" << norva_log_eol;
            return -1;
        }
        if (displayed_area.width <= 0 || displayed_area.height <= 0) {
            norva_log_info() << name << ": displayed area of " << displayed_area.width << " x "
                             << displayed_area.height << " cannot be fitted" << norva_log_eol;
            return -1;
        }
        // The scale factors convert the area to pixels of the present picture: an area 200 wide
        // with an x_scale_factor of 0.5 counts as 100, so a canvas 400 wide allows a factor of 4
        // on that axis when ax is 1.
        s = std::min(canvas_width / (displayed_area.width * d.x_scale_factor * ax),
                     canvas_height / (displayed_area.height * d.y_scale_factor * ay)) *
            magnification;
        break;
    case CANVAS_ZOOM_TRUE_SIZE:
        // A missing screen pixel size or image spacing falls back to the plain magnification and
        // still succeeds; an unusable scale factor fails.
        if (!(screen_pixel_size > 0)) {
            norva_log_error() << name << ": True size requested, but hardware pixel spacing not set" << norva_log_eol;
            s = magnification;
        } else if (!has_pixel_spacing) {
            norva_log_info() << name << ": No image pixel spacing info for doing true-size" << norva_log_eol;
            s = magnification;
        } else if (!(d.x_scale_factor > 0)) {
            norva_log_info() << name << ": scale factor of " << d.x_scale_factor << " cannot give true size"
                             << norva_log_eol;
            return -1;
        } else {
            // An odd rotation takes the second spacing. A spacing of 0.5 with a screen pixel of
            // 0.25, and x_scale_factor and ax at 1, gives 2. The magnification plays no part in
            // this branch.
            const double spacing = (d.rotation & 1) ? pixel_spacing_2 : pixel_spacing_1;
            s = spacing / d.x_scale_factor / screen_pixel_size / ax;
        }
        break;
    default:
        norva_log_info() << name << ": zoom mode " << mode << " gives no scale factor" << norva_log_eol;
        return -1;
    }
    // Catches what the tests above let through, such as an overflow to infinity or a non-finite
    // magnification written straight to the public field.
    if (!std::isfinite(s)) {
        norva_log_info() << name << ": scale factor " << s << " is not a number" << norva_log_eol;
        return -1;
    }
    return 0;
}

void canvas_zoom_info_class::centre_on_output(const pixel_info_class& d, double& x, double& y) const {
    if (centre_on_rotated_image)
        d.stored_to_output_position(centre_x, centre_y, x, y);
    else
        d.unrotated_to_output_position(centre_x, centre_y, x, y);
}

int canvas_zoom_info_class::find_pixel_scaling_factor(const pixel_info_class* descriptor, double screen_pixel_size,
                                                      int32_t canvas_width, int32_t canvas_height, float& factor,
                                                      double& centre_x_out, double& centre_y_out) const {
    static const char name[] = "canvas_zoom_info_class::find_pixel_scaling_factor";
    if (mode == CANVAS_ZOOM_NONE || !descriptor) return -1;
    double ax = 1, ay = 1;
    get_unity_scaling_factors(descriptor->square_x_scale_factor, descriptor->square_y_scale_factor, ax, ay);
    double s = 0;
    if (mode_factor(name, *descriptor, screen_pixel_size, canvas_width, canvas_height, ax, ay, s) != 0) return -1;
    // A factor that is 1 but for rounding becomes exactly 1. This comes before old is taken, so
    // the change is not logged.
    if (s > 0.9999 && s < 1.0001) s = 1.0;
    const double old = s;
    s = std::max(k_smallest_magnification, std::min(k_largest_magnification, s));
    // The zoomed image stays at least 4 pixels each way.
    const double floor = std::max(4.0 / descriptor->width, 4.0 / descriptor->height);
    // Applied after the limits, so it can override them: a 200 x 100 image has a floor of
    // max(0.02, 0.04) = 0.04, above the lower limit of 0.01.
    if (s < floor) s = floor;
    if (s != old)
        norva_log_info() << name << ": Had to change scale factor from " << old << " to " << s << norva_log_eol;
    centre_on_output(*descriptor, centre_x_out, centre_y_out);
    factor = static_cast<float>(s);
    return 0;
}

void canvas_zoom_info_class::keep_source_in_image(int32_t j, int32_t k, int32_t image_width, int32_t image_height,
                                                  int32_t& x, int32_t& y) {
    // With an extent of 1000, a size of 100 at 950 ends 50 too far and moves to 900, and the same
    // size at -30 moves to 0. The min stops the move at the opposite edge: a size of 1200 at 10
    // goes to 0, not to -200. An area that overhangs both edges stays where it is.
    auto axis = [](int64_t size, int64_t extent, int32_t& start) {
        const int64_t at = start;
        const int64_t end = at + size;
        if (at >= 0 && end > extent)
            start = static_cast<int32_t>(at - std::min(at, end - extent));
        else if (at < 0 && end < extent)
            start = static_cast<int32_t>(at + std::min(-at, extent - end));
    };
    axis(j, image_width, x);
    axis(k, image_height, y);
}

namespace {

// A UYVY source starts on an even column: odd columns go to the next even one
// above them, negative ones toward zero.
int32_t even_column(int32_t x) {
    // Adding 1.01 rounds odd columns up and leaves even ones: 4 gives trunc(2.505) = 2 and stays
    // 4, 5 gives trunc(3.005) = 3 and becomes 6. Likewise -3 gives trunc(-1.99) = -1 and becomes
    // -2. The cap keeps the cast in range for 2147483647, which would otherwise go to 2147483648.
    const double v = x > 0 ? 2 * std::trunc((x + 1.01) / 2) : 2 * std::trunc((x - 0.98) / 2);
    return static_cast<int32_t>(std::min(v, 2147483646.0));
}

}  // namespace

int canvas_zoom_info_class::hardware_scale_info(int32_t uyvy, const pixel_info_class* descriptor,
                                                double screen_pixel_size, int32_t canvas_width, int32_t canvas_height,
                                                region_rect& source, region_rect& destination,
                                                norva_ref_ptr<pixel_info_class>& hardware_descriptor) const {
    static const char name[] = "canvas_zoom_info_class::hardware_scale_info";
    if (mode == CANVAS_ZOOM_NONE || (magnify_algorithm != 2 && magnify_algorithm != 7) || !descriptor) return -1;
    const pixel_info_class& d = *descriptor;
    double ax = 1, ay = 1;
    get_unity_scaling_factors(d.square_x_scale_factor, d.square_y_scale_factor, ax, ay);
    double s = 0;
    if (mode_factor(name, d, screen_pixel_size, canvas_width, canvas_height, ax, ay, s) != 0) return -1;
    // Hardware scaling only magnifies.
    if (s < 0.99999999) return -1;
    const int64_t image_width = d.width;
    const int64_t image_height = d.height;
    int32_t w = 0, h = 0, j = 0, k = 0, x = 0, y = 0;
    double cx = 0, cy = 0;
    centre_on_output(d, cx, cy);
    // The destination is the zoomed image cut to the canvas, and the source is that size divided
    // back. A 512 x 512 image at factor 4 in 1024 x 768, centred at (256, 256) with ax and ay at
    // 1, gives w x h = 1024 x 768, j x k = 256 x 192 and a start of (128, 160).
    const bool sizes = round_to_int(std::min<double>(s * d.width * ax, canvas_width), w) &&
                       round_to_int(std::min<double>(s * d.height * ay, canvas_height), h);
    if (sizes) {
        w = std::min(w, canvas_width);
        h = std::min(h, canvas_height);
    }
    // A j or k of 0 means less than half a source pixel would show, as with 1 canvas pixel at
    // factor 4. Refusing it also keeps fx and fy from dividing by zero.
    if (!sizes || !round_to_int(std::min<double>(w / s / ax, static_cast<double>(image_width)), j) ||
        !round_to_int(std::min<double>(h / s / ay, static_cast<double>(image_height)), k) || j < 1 || k < 1 ||
        !round_to_int(cx - j / 2.0, x) || !round_to_int(cy - k / 2.0, y)) {
        norva_log_info() << name << ": no source area for a factor of " << s << " in " << canvas_width << " x "
                         << canvas_height << norva_log_eol;
        return -1;
    }
    if (uyvy) x = even_column(x);
    // j and k are no larger than the image, so after this call the area lies wholly inside it. The
    // shift can land on an odd column, which is why the even start is taken again below.
    keep_source_in_image(j, k, static_cast<int32_t>(std::min<int64_t>(image_width, INT32_MAX)),
                         static_cast<int32_t>(std::min<int64_t>(image_height, INT32_MAX)), x, y);
    if (uyvy) {
        x = even_column(x);
        // The even start lies at most one column further right, so giving up one column of width
        // is enough: image width 101, j = 100 and x = 1 become x = 2 and j = 99, ending at 101.
        if (static_cast<int64_t>(x) + j > image_width) --j;
        if (j < 1) {
            norva_log_info() << name << ": no even source column for a width of 1" << norva_log_eol;
            return -1;
        }
    }
    // w and h do not exceed the canvas, so these offsets fit 32 bits and the results need no
    // check.
    int32_t dx = 0, dy = 0;
    round_to_int(canvas_width / 2.0 - w / 2.0, dx);
    round_to_int(canvas_height / 2.0 - h / 2.0, dy);
    destination.set(w, h, dx, dy);
    source.set(j, k, x, y);
    // Taken from the rounded areas rather than from s, so that the new layout matches the pixels
    // drawn.
    const double fx = static_cast<double>(w) / j;
    const double fy = static_cast<double>(h) / k;
    norva_ref_ptr<pixel_info_class> made(new pixel_info_class(d));
    made->x_scale_factor = d.x_scale_factor * fx;
    made->y_scale_factor = d.y_scale_factor * fy;
    // The origin is moved by the cut and then scaled: an origin of 0 with x = 128 and fx = 4
    // becomes -512.
    int32_t ox = 0, oy = 0;
    round_to_int(fx * (static_cast<double>(d.actual_x_origin) - x), ox);
    round_to_int(fy * (static_cast<double>(d.actual_y_origin) - y), oy);
    made->actual_x_origin = ox;
    made->actual_y_origin = oy;
    made->width = static_cast<uint32_t>(w);
    made->height = static_cast<uint32_t>(h);
    // w and h already contain ax and ay, so a square-up factor left here would stretch the picture
    // a second time.
    made->square_x_scale_factor = 1.0f;
    made->square_y_scale_factor = 1.0f;
    hardware_descriptor = made;
    return 0;
}
