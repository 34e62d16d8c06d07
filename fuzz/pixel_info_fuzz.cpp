// Layout fields and photometric texts from outside through the checks and
// conversions of the pixel layout descriptor.
#include "fuzz/fuzz_quiet.h"
#include "fuzz/fuzz_take.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/pixels/pixel_info.h"

// Builds a descriptor from raw input bytes, runs its checks and coordinate conversions in turn,
// then hands the bytes left over to the photometric text parser. What the checks and conversions
// return is not looked at, so there only a crash or a sanitizer report counts. A copy that differs
// from its source, or a parsed type out of range, traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 4096) return 0;
    const uint8_t* p = data;
    size_t left = size;
    pixel_info_class info(rq_fuzz_take<uint32_t>(p, left), rq_fuzz_take<uint32_t>(p, left),
                          rq_fuzz_take<int32_t>(p, left), rq_fuzz_take<int32_t>(p, left),
                          rq_fuzz_take<int32_t>(p, left), rq_fuzz_take<int32_t>(p, left),
                          rq_fuzz_take<int32_t>(p, left), rq_fuzz_take<int32_t>(p, left), rq_fuzz_take<double>(p, left),
                          rq_fuzz_take<double>(p, left), rq_fuzz_take<int32_t>(p, left), rq_fuzz_take<int32_t>(p, left),
                          rq_fuzz_take<uint32_t>(p, left), rq_fuzz_take<int32_t>(p, left),
                          rq_fuzz_take<int32_t>(p, left), rq_fuzz_take<float>(p, left), rq_fuzz_take<float>(p, left));
    int32_t samples = 0, planes = 0, bits = 0, w = 0, h = 0, ix = 0, iy = 0;
    info.get_planes(samples, planes, bits);
    info.verify_data();
    info.verify_buffer_size(rq_fuzz_take<uint32_t>(p, left), rq_fuzz_take<int32_t>(p, left));
    pixel_info_class copy(info);
    // NaN is unequal to itself, so a descriptor with a NaN scale factor may differ from its own
    // copy; the self-comparisons let that case through. When neither factor is NaN, a difference
    // traps.
    if (!copy.equal(info) && info.x_scale_factor == info.x_scale_factor && info.y_scale_factor == info.y_scale_factor)
        __builtin_trap();
    info.get_unrotated_unscaled_size(w, h);
    const double x = rq_fuzz_take<double>(p, left), y = rq_fuzz_take<double>(p, left);
    double dx = 0, dy = 0;
    float fx = 0, fy = 0;
    info.get_unrotated_original_pixel(x, y, dx, dy);
    info.get_unrotated_original_pixel(static_cast<float>(x), static_cast<float>(y), fx, fy);
    info.unrotated_to_output_position(x, y, dx, dy);
    info.unrotated_to_output_position(rq_fuzz_take<int32_t>(p, left), rq_fuzz_take<int32_t>(p, left), ix, iy);
    info.stored_to_output_position(rq_fuzz_take<int32_t>(p, left), rq_fuzz_take<int32_t>(p, left), ix, iy);
    // Comes after the conversions, so the scaling set here cannot affect them.
    info.set_scaling_factors_to_square_up_pixels(rq_fuzz_take<float>(p, left), rq_fuzz_take<float>(p, left));
    const int32_t configuration = rq_fuzz_take<int32_t>(p, left);
    // The input bytes carry no terminating zero, so the string copy supplies one for c_str(); a
    // zero byte inside the text ends it early.
    const std::string text(reinterpret_cast<const char*>(p), left);
    int32_t data_type = 0, planar_type = 0;
    // The types are checked only after a return of 0: data type 2 with planar type 12 passes,
    // while 3 or 13 traps.
    if (xdisplay_types_from_photometric_interpretation(text.c_str(), configuration, data_type, planar_type) == 0 &&
        (data_type < 0 || data_type > 2 || planar_type < 0 || planar_type > 12))
        __builtin_trap();
    return 0;
}
