/*
 * Converts colour frames of one-byte samples between luma-chroma (YBR) and RGB forms, and takes
 * grey from YBR by keeping luma alone. Each converter has the same three parts: input_type_okay
 * screens the form, update_output_image_info describes the result, and convert_frame does the work
 * on raw bytes, returning 0 or -1. The colour arithmetic is left to row kernels that write
 * separate planes, so other layouts are unpacked before a kernel or repacked after it through a
 * scratch block. convert_frame does not repeat the whole input screening, so it depends on
 * input_type_okay having accepted the same input.
 */
#include "imaging/conversion/ip_ybr_convert.h"

#include <cstring>
#include <new>

#include "base/norva_log.h"
#include "imaging/conversion/ip_rgb_convert.h"
#include "imaging/kernels/colour_rows.h"

namespace {

// Shared screening for the converters that read YBR; returns 1 to accept and 0 to refuse, with the
// caller's name put in the log. Three planes are required of the 4:2:2 forms too, although their
// chroma is stored at half the width.
int ybr_input_okay(const char* name, const ip_returned_data_class& input) {
    if (input.data_type != XDISPLAY_RGB || !ip_planar_type_is_ybr(input.planar_type)) {
        norva_log_error() << name << ": called for the wrong input color type: " << input.data_type << norva_log_eol;
        return 0;
    }
    if (input.num_planes != 3) {
        norva_log_error() << name << ": incorrect number of planes for YBR image: " << input.num_planes
                          << norva_log_eol;
        return 0;
    }
    return 1;
}

// Pixels in one frame of one-byte YBR samples.
int64_t ybr_pixels(const ip_returned_data_class& input) {
    // The frame size is in bytes, so it equals a sample count only when samples are one byte;
    // callers check that first. A 4:2:2 pair takes four bytes, two per pixel, and the other forms
    // take three: four pixels are 8 / 2 or 12 / 3. A failed size query gives -1, which callers
    // test before using the count.
    int32_t size = 0;
    if (input.get_expected_frame_buffer_size(size) != 0) return -1;
    return xdisplay_planar_type_is_422(input.planar_type) ? size / 2 : size / 3;
}

// A scratch block of three planes; released with the object.
struct scratch_planes {
    // Owns the memory behind the pointers from get, so the object has to outlive every use of the
    // planes; convert_frame keeps it as a local for that reason.
    malloc_memory_class block;
    uint8_t* get(const char* name, int64_t n) {
        auto* p = static_cast<uint8_t*>(block.malloc(static_cast<uint32_t>(3 * n + 30)));
        if (!p) norva_log_error() << name << ": unable to allocate " << static_cast<long long>(3 * n + 30)
                                  << " bytes of scratch planes" << norva_log_eol;
        return p;
    }
};

}  // namespace

// Decides which forms pass ybr_input_okay, and so which ones the convert_frame switches must
// handle. A form added here without its own case would be read as three bytes per pixel by the
// grey converter, through its default branch, and refused with -1 by the RGB converter.
int ip_planar_type_is_ybr(int32_t planar) {
    switch (planar) {
        case XDISPLAY_YBR_FULL_SEPARATE:
        case XDISPLAY_YBR_FULL_422_INTERLEAVED:
        case XDISPLAY_YBR_PARTIAL_422_INTERLEAVED:
        case XDISPLAY_YBR_FULL_INTERLEAVED:
        case XDISPLAY_YBR_FULL_422_SEPARATE:
        case XDISPLAY_YBR_PARTIAL_422_SEPARATE:
            return 1;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------- YBR to grey

ip_convert_ybr_to_grey_class::ip_convert_ybr_to_grey_class(const is_allocation_context& context)
    : ip_base_image_convert_class(context) {}

// Uses the same output description as the RGB-to-grey converter, so grey made from either kind of
// colour is described alike.
void ip_convert_ybr_to_grey_class::update_output_image_info(ip_returned_data_class& output) {
    ip_rgb_to_grey_output_info(output);
}

int ip_convert_ybr_to_grey_class::input_type_okay(const ip_returned_data_class& input) {
    return ybr_input_okay("ip_convert_ybr_to_grey_class::input_type_okay", input);
}

int ip_convert_ybr_to_grey_class::convert_frame(const ip_returned_data_class& input, const uint8_t* in,
                                                uint8_t* out) {
    static const char name[] = "ip_convert_ybr_to_grey_class::convert_frame";
    // Has to come before ybr_pixels, whose divisors hold only for one-byte samples.
    if (input.bytes_per_plane_per_pixel != 1) {
        norva_log_error() << name << ": bytes_per_plane_per_pixel > 1, Don't support" << norva_log_eol;
        return -1;
    }
    const int64_t n = ybr_pixels(input);
    if (n < 0) return -1;
    switch (input.planar_type) {
        case XDISPLAY_YBR_FULL_SEPARATE:
        case XDISPLAY_YBR_FULL_422_SEPARATE:
        case XDISPLAY_YBR_PARTIAL_422_SEPARATE: {
            // Plane 0 is luma, which has one sample per pixel even when chroma is halved, so one
            // copy serves the full-width and 4:2:2 forms. Its size and offset come from the
            // input's own description, and partial-range luma is copied as stored.
            int32_t size = 0, offset = 0;
            if (input.get_plane_size_and_offset_in_frame(0, size, offset) != 0) return -1;
            std::memcpy(out, in + offset, static_cast<size_t>(size));
            break;
        }
        case XDISPLAY_YBR_FULL_422_INTERLEAVED:
        case XDISPLAY_YBR_PARTIAL_422_INTERLEAVED: {
            // Each pair is stored as two lumas followed by two chroma bytes. Pixels 2 and 3
            // therefore take in[4] and in[5], while in[6] and in[7] are skipped.
            int64_t k = 0;
            for (; k + 1 < n; k += 2) {
                out[k] = in[2 * k];
                out[k + 1] = in[2 * k + 1];
            }
            // With an odd count the loop stops one pixel short; for n = 5 the last luma is in[8].
            if (k < n) out[k] = in[2 * k];
            break;
        }
        default:  // YBR_FULL interleaved
            for (int64_t k = 0; k < n; ++k) out[k] = in[3 * k];
            break;
    }
    return 0;
}

// ---------------------------------------------------------------- YBR to RGB

ip_convert_ybr_to_rgb_class::ip_convert_ybr_to_rgb_class(const is_allocation_context& context,
                                                         int32_t target_planar_type)
    : ip_base_image_convert_class(context), target_(target_planar_type) {
    // Settled in the constructor because update_output_image_info and convert_frame both read
    // target_ and must agree on one concrete layout.
    if (target_ == XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY) {
        norva_log_debug() << "ip_convert_ybr_to_rgb_class contructor"
                          << ": ALERT: Converting YBR to best for display, which is RGB" << norva_log_eol;
        target_ = XDISPLAY_RGB_SEPARATE;
    }
}

void ip_convert_ybr_to_rgb_class::update_output_image_info(ip_returned_data_class& output) {
    output.planar_type = target_;
    // The four-sample forms carry a filler byte beside the three colours, so the plane count rises
    // to 4; for other targets the count already in output is left alone.
    if (target_ == XDISPLAY_ARGB_INTERLEAVED || target_ == XDISPLAY_ABGR_INTERLEAVED) output.num_planes = 4;
}

int ip_convert_ybr_to_rgb_class::input_type_okay(const ip_returned_data_class& input) {
    return ybr_input_okay("ip_convert_ybr_to_rgb_class::input_type_okay", input);
}

int ip_convert_ybr_to_rgb_class::convert_frame(const ip_returned_data_class& input, const uint8_t* in,
                                               uint8_t* out) {
    static const char name[] = "ip_convert_ybr_to_rgb_class::convert_frame";
    if (input.bytes_per_plane_per_pixel != 1) {
        norva_log_error() << name << ": bytes_per_plane_per_pixel > 1, Don't support" << norva_log_eol;
        return -1;
    }
    // Refuses targets that the final switch has no packing for, before anything is allocated or
    // written.
    if (target_ != XDISPLAY_RGB_SEPARATE && target_ != XDISPLAY_BGR_SEPARATE && target_ != XDISPLAY_ARGB_INTERLEAVED &&
        target_ != XDISPLAY_ABGR_INTERLEAVED) {
        norva_log_error() << name << ": Don't support converting YBR to RGB interleaved" << norva_log_eol;
        return -1;
    }
    const int64_t n = ybr_pixels(input);
    if (n < 0) return -1;
    // RGB separate is written straight into the output; the rest go through scratch planes.
    scratch_planes scratch;
    // Every kernel writes three consecutive planes of n bytes. That is already the RGB separate
    // layout, so this target needs no scratch block and no final copy.
    uint8_t* planes = target_ == XDISPLAY_RGB_SEPARATE ? out : scratch.get(name, n);
    if (!planes) return -1;
    uint8_t* r = planes;
    uint8_t* g = planes + n;
    uint8_t* b = planes + 2 * n;
    // n was divided down from an int32_t size, so the narrowing loses nothing.
    const int32_t count = static_cast<int32_t>(n);
    switch (input.planar_type) {
        case XDISPLAY_YBR_FULL_SEPARATE:
            ybr_full_separate_to_rgb_separate_row(in, in + n, in + 2 * n, r, g, b, count);
            break;
        case XDISPLAY_YBR_FULL_INTERLEAVED:
            ybr_full_interleaved_to_rgb_separate_row(in, r, g, b, count);
            break;
        case XDISPLAY_YBR_FULL_422_INTERLEAVED:
            ybr_full_422_interleaved_to_rgb_separate_row(in, r, g, b, count);
            break;
        case XDISPLAY_YBR_PARTIAL_422_INTERLEAVED:
            ybr_partial_422_interleaved_to_rgb_separate_row(in, r, g, b, count);
            break;
        case XDISPLAY_YBR_FULL_422_SEPARATE:
            // Halved chroma planes follow the luma plane: for n = 6, luma fills bytes 0 to 5, the
            // first chroma plane starts at 6 and the second at 9.
            ybr_full_422_separate_to_rgb_separate_row(in, in + n, in + n + n / 2, r, g, b, count);
            break;
        case XDISPLAY_YBR_PARTIAL_422_SEPARATE:
            ybr_partial_422_separate_to_rgb_separate_row(in, in + n, in + n + n / 2, r, g, b, count);
            break;
        default:
            return -1;
    }
    // The 4:2:2 kernels work on pairs; an odd last pixel has no chroma of its
    // own in the frame and takes that of the pair before it (neutral alone).
    if ((n & 1) && xdisplay_planar_type_is_422(input.planar_type)) {
        // Runs after the row kernel, to set the last pixel, and before the target switch, which
        // copies the finished planes into out.
        const bool interleaved = xdisplay_planar_type_is_interleaved(input.planar_type);
        const int64_t half = n / 2;
        // One made-up pair in interleaved order, luma, luma, chroma, chroma, so the interleaved
        // kernels serve the separate forms as well. The 128s stay only when n is 1 and there is no
        // earlier pair to borrow from.
        uint8_t group[4] = {0, 0, 128, 128};
        group[0] = group[1] = interleaved ? in[2 * (n - 1)] : in[n - 1];
        if (half > 0) {
            // For n = 5, half is 2. Interleaved chroma comes from in[6] and in[7], the end of the
            // second pair; separate chroma comes from in[6] and in[8], the last byte of each
            // two-byte chroma plane.
            group[2] = interleaved ? in[2 * (n - 1) - 2] : in[n + half - 1];
            group[3] = interleaved ? in[2 * (n - 1) - 1] : in[n + 2 * half - 1];
        }
        uint8_t pr[2], pg[2], pb[2];
        const bool partial = input.planar_type == XDISPLAY_YBR_PARTIAL_422_INTERLEAVED ||
                             input.planar_type == XDISPLAY_YBR_PARTIAL_422_SEPARATE;
        (partial ? ybr_partial_422_interleaved_to_rgb_separate_row : ybr_full_422_interleaved_to_rgb_separate_row)(
            group, pr, pg, pb, 2);
        // Both lumas in the group are the same, so the first result is enough and the second is
        // dropped.
        r[n - 1] = pr[0];
        g[n - 1] = pg[0];
        b[n - 1] = pb[0];
    }
    switch (target_) {
        case XDISPLAY_BGR_SEPARATE:
            // Blue goes first and red last. Source and destination cannot overlap, since r, g and
            // b point into scratch for this target.
            std::memcpy(out, b, static_cast<size_t>(n));
            std::memcpy(out + n, g, static_cast<size_t>(n));
            std::memcpy(out + 2 * n, r, static_cast<size_t>(n));
            break;
        case XDISPLAY_ARGB_INTERLEAVED:
        case XDISPLAY_ABGR_INTERLEAVED: {
            // One four-sample layout everywhere: ARGB holds red in byte 1, ABGR blue.
            const uint8_t* first = target_ == XDISPLAY_ARGB_INTERLEAVED ? r : b;
            const uint8_t* third = target_ == XDISPLAY_ARGB_INTERLEAVED ? b : r;
            for (int64_t k = 0; k < n; ++k) {
                // Byte 0 of each pixel is the fourth sample, set to 255 throughout because YBR
                // input has nothing to supply it.
                out[4 * k] = 255;
                out[4 * k + 1] = first[k];
                out[4 * k + 2] = g[k];
                out[4 * k + 3] = third[k];
            }
            break;
        }
        // RGB separate lands here with its planes already in out.
        default:
            break;
    }
    return 0;
}

// ---------------------------------------------------------------- RGB to YBR_FULL

ip_convert_rgb_to_ybr_full_class::ip_convert_rgb_to_ybr_full_class(const is_allocation_context& context)
    : ip_base_image_convert_class(context), target_(XDISPLAY_YBR_FULL_SEPARATE) {}

// Only the planar type changes: the input is required to have three planes and the result has
// three as well.
void ip_convert_rgb_to_ybr_full_class::update_output_image_info(ip_returned_data_class& output) {
    output.planar_type = target_;
}

int ip_convert_rgb_to_ybr_full_class::input_type_okay(const ip_returned_data_class& input) {
    static const char name[] = "ip_convert_rgb_to_ybr_full_class::input_type_okay";
    // A range test, so it depends on the order of the planar type constants: a constant placed
    // between these two would be accepted here and then has to be handled by convert_frame.
    if (input.data_type != XDISPLAY_RGB || input.planar_type < XDISPLAY_RGB_SEPARATE ||
        input.planar_type > XDISPLAY_ABGR_INTERLEAVED) {
        norva_log_error() << name << ": called for the wrong input color type: " << input.data_type << norva_log_eol;
        return 0;
    }
    if (input.num_planes != 3) {
        norva_log_error() << name << ": incorrect number of planes for RGB image: " << input.num_planes
                          << norva_log_eol;
        return 0;
    }
    return 1;
}

int ip_convert_rgb_to_ybr_full_class::convert_frame(const ip_returned_data_class& input, const uint8_t* in,
                                                    uint8_t* out) {
    static const char name[] = "ip_convert_rgb_to_ybr_full_class::convert_frame";
    if (input.bytes_per_plane_per_pixel != 1) {
        norva_log_error() << name << ": bytes_per_plane_per_pixel > 1, Don't support" << norva_log_eol;
        return -1;
    }
    int32_t size = 0;
    if (input.get_expected_frame_buffer_size(size) != 0) return -1;
    // The accepted RGB forms have three full-width samples per pixel, so a third of the byte size
    // is both the pixel count and the length of one plane.
    const int64_t n = size / 3;
    const uint8_t* planes = in;
    scratch_planes scratch;
    // The kernel reads only separate planes in red, green, blue order. Input already laid out that
    // way is passed straight through, and other forms are first sorted into scratch.
    if (input.planar_type != XDISPLAY_RGB_SEPARATE) {
        uint8_t* s = scratch.get(name, n);
        if (!s) return -1;
        uint8_t* r = s;
        uint8_t* g = s + n;
        uint8_t* b = s + 2 * n;
        switch (input.planar_type) {
            case XDISPLAY_BGR_SEPARATE:
                std::memcpy(r, in + 2 * n, static_cast<size_t>(n));
                std::memcpy(g, in + n, static_cast<size_t>(n));
                std::memcpy(b, in, static_cast<size_t>(n));
                break;
            case XDISPLAY_RGB_INTERLEAVED:
            case XDISPLAY_BGR_INTERLEAVED: {
                // red is the offset of the red sample within a pixel, and 2 - red gives blue: 0
                // and 2 for RGB, 2 and 0 for BGR. Green is in the middle either way.
                const int red = input.planar_type == XDISPLAY_RGB_INTERLEAVED ? 0 : 2;
                for (int64_t k = 0; k < n; ++k) {
                    r[k] = in[3 * k + red];
                    g[k] = in[3 * k + 1];
                    b[k] = in[3 * k + 2 - red];
                }
                break;
            }
            // Reached by forms that pass the range test in input_type_okay but have no unpacking
            // here; out has not been touched at this point.
            default:
                norva_log_error() << name << ": cannot read planar type " << input.planar_type << norva_log_eol;
                return -1;
        }
        planes = s;
    }
    // The kernel writes the finished frame directly into out, and any nonzero result from it is
    // reported as -1, like the other failures.
    return rgb_separate_to_ybr_full_separate_row(planes, out, static_cast<int32_t>(n)) == 0 ? 0 : -1;
}
