/*
 * Rotates, rescales and sharpens image frames whose samples lie in planes. Each converter gives
 * the base class the same three steps: a check of the input, an edit of the output's description,
 * and the pixel work for a frame, which hands planes one at a time to a kernel. The checks answer
 * 1 to accept and 0 to refuse, while the pixel step returns 0 for success and -1 for failure.
 * Description and pixels are worked out separately from the same constructor arguments, so a
 * change to how one treats size or orientation has to be matched in the other.
 */
#include "imaging/conversion/ip_geometry_convert.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "base/norva_log.h"
#include "imaging/kernels/resample_plane.h"
#include "imaging/kernels/sharpen_plane.h"
#include "imaging/planes/orientation_codes.h"
#include "imaging/planes/rotate_plane.h"

namespace {

// Colour layouts the plane kernels cannot walk: the interleaved forms, and
// the two values that are no layout of colour data.
bool colour_not_in_planes(const ip_returned_data_class& data) {
    // Other data types pass whatever their planar_type says, since the layout matters here only
    // for XDISPLAY_RGB.
    return data.data_type == XDISPLAY_RGB &&
           (data.is_interleaved() || data.planar_type == XDISPLAY_NO_PLANAR_TYPE ||
            data.planar_type == XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY);
}

// Refuses colour that is not in planes, naming the converter's work.
int planes_only(const char* name, const char* work, const ip_returned_data_class& input) {
    // The answer follows the sense of input_type_okay, whose callers of this helper return it
    // unchanged: 1 accepts, 0 refuses.
    if (!colour_not_in_planes(input)) return 1;
    // The first letter of work only picks the wording: "rotation" gives "RGB interleaved",
    // "sharpening" gives plain "interleaved".
    norva_log_error() << name << ": " << work << " of " << (work[0] == 'r' ? "RGB " : "")
                      << "interleaved images not supported." << "  The image should have been converted to separate "
                      << "planes first!" << norva_log_eol;
    return 0;
}

// Looks at planar_type alone, so callers test data_type for colour themselves.
bool planar_type_is_one_of(const ip_returned_data_class& data, std::initializer_list<int32_t> types) {
    for (int32_t t : types)
        if (data.planar_type == t) return true;
    return false;
}

// Storage width of a sample, not its count of meaningful bits: 12-bit data kept in two bytes gives
// 16.
int bits_of(const ip_returned_data_class& data) { return 8 * data.bytes_per_plane_per_pixel; }

}  // namespace

// ---------------------------------------------------------------- rotation

ip_convert_using_rotation_class::ip_convert_using_rotation_class(const is_allocation_context& context, int32_t mode)
    : ip_base_image_convert_class(context), mode_(mode) {
    // A quarter turn swaps width and height but keeps their product, so a rotated frame needs as
    // many bytes as its source: 512x256 and 256x512 both hold 131072 samples.
    multiframe_constructor_mode_ = MULTIFRAME_KEEP_PORTIONS_NEW_BYTES;
}

void ip_convert_using_rotation_class::update_output_image_info(ip_returned_data_class& output) {
    static const char name[] = "ip_convert_using_rotation_class::update_output_image_info";
    // The data may already carry an orientation, so the new code is composed with the recorded one
    // instead of replacing it.
    output.rotation = orientation_compose(output.rotation, mode_);
    // Odd codes exchange rows and columns, so these three pairs must swap together: 512x256 with
    // scale factors 2 and 1 becomes 256x512 with 1 and 2.
    if (mode_ & 1) {
        std::swap(output.width, output.height);
        std::swap(output.unrotated_width, output.unrotated_height);
        std::swap(output.x_scale_factor, output.y_scale_factor);
    }
    // Each plane once, in list order: off the front, its rotated copy onto
    // the back. The input shares the planes, so each keeps its own bits.
    const int32_t planes = output.get_overlay_count();
    // The count is taken before the loop because the rotated copies go back into the same list.
    // With two overlays, two passes take off the two originals and stop before reaching a copy.
    for (int32_t i = 0; i < planes; ++i) {
        norva_ref_ptr<overlay_holder_class> plane;
        if (!norva_ref_list_pop_front(output.overlays, plane)) break;
        const norva_ref_ptr<base_memory_class> bits = plane->bits;
        norva_ref_ptr<overlay_holder_class> rotated(new overlay_holder_class());
        const int result = rotated->rotate_overlay(*plane, mode_);
        // Put back before the result is looked at, so that a failed rotation also leaves the
        // shared plane with its own bits.
        plane->bits = bits;
        // The plane is already off the list, so a failure leaves the output one overlay short, and
        // the remaining overlays are still rotated.
        if (result != 0) {
            norva_log_error() << name << ": unable to rotate overlay # " << i << norva_log_eol;
            continue;
        }
        output.add_overlay(rotated.get());
    }
}

int ip_convert_using_rotation_class::input_type_okay(const ip_returned_data_class& input) {
    static const char name[] = "ip_convert_using_rotation_class::input_type_okay";
    // This check is wider than the pixel step: convert_frame applies its own, shorter list of
    // colour layouts.
    return planes_only(name, "rotation", input);
}

int ip_convert_using_rotation_class::convert_frame(const ip_returned_data_class& input, const uint8_t* in,
                                                   uint8_t* out) {
    static const char name[] = "ip_convert_using_rotation_class::convert_frame";
    int rows = 0, columns = 0;
    // A single plane starts at the beginning of the frame, so neither an offset nor planar_type is
    // needed.
    if (input.num_planes == 1) {
        if (rotate_plane(in, input.height, input.width, out, &rows, &columns, bits_of(input), mode_) != 0) {
            norva_log_error() << name << ": error rotating single plane " << "buffer of size " << input.width << "x"
                              << input.height << norva_log_eol;
            return -1;
        }
        return 0;
    }
    // The loop below rotates each plane at the full input width and height, so only layouts with
    // equal planes qualify. The 422 layouts have chroma of half the width and are refused.
    if (input.data_type != XDISPLAY_RGB ||
        !planar_type_is_one_of(input, {XDISPLAY_RGB_SEPARATE, XDISPLAY_BGR_SEPARATE, XDISPLAY_YBR_FULL_SEPARATE})) {
        norva_log_error() << name << ": unable to rotate -- format not supported" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < input.num_planes; ++i) {
        int32_t size = 0, offset = 0;
        if (input.get_plane_size_and_offset_in_frame(i, size, offset) != 0) {
            norva_log_error() << name << ": can't get size of plane for plane # " << i << norva_log_eol;
            return -1;
        }
        // Rotation keeps a plane's byte count, so the input offset serves for the output too. With
        // packed 8-bit planes of 512x256, the second plane starts at byte 131072 before and after
        // the turn.
        if (rotate_plane(in + offset, input.height, input.width, out + offset, &rows, &columns, bits_of(input),
                         mode_) != 0) {
            norva_log_error() << name << ": error rotating single plane " << "buffer of size " << input.width << "x"
                              << input.height << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- scale

ip_convert_scale_class::ip_convert_scale_class(const is_allocation_context& context, const ::scaled_info& info,
                                               int32_t fill_flag)
    : ip_base_image_convert_class(context), info_(info), fill_flag_(fill_flag) {
    multiframe_constructor_mode_ = MULTIFRAME_ONE_FRAME_PER_PORTION;
}

void ip_convert_scale_class::update_output_image_info(ip_returned_data_class& output) {
    // The planned size goes into both the current and the unrotated dimensions, with no swap for a
    // recorded rotation.
    output.width = output.unrotated_width = info_.output_width;
    output.height = output.unrotated_height = info_.output_height;
    // Zoom accumulates: an input recorded at 2.0 and zoomed by 1.5 comes out as 3.0. The aspect
    // factors below are instead reset, whatever the input carried.
    output.x_scale_factor *= info_.x_zoom;
    output.y_scale_factor *= info_.y_zoom;
    output.x_aspect_factor = 1.0f;
    output.y_aspect_factor = 1.0f;
    output.scale_method = info_.method;
    output.scale_mode = info_.mode;
}

int ip_convert_scale_class::input_type_okay(const ip_returned_data_class& input) {
    static const char name[] = "ip_convert_scale_class::input_type_okay";
    // The two 422 layouts are accepted, unlike in rotation, because convert_frame resamples their
    // chroma at its own width.
    if (input.data_type == XDISPLAY_RGB &&
        !planar_type_is_one_of(input, {XDISPLAY_RGB_SEPARATE, XDISPLAY_BGR_SEPARATE, XDISPLAY_YBR_FULL_SEPARATE,
                                       XDISPLAY_YBR_FULL_422_SEPARATE, XDISPLAY_YBR_PARTIAL_422_SEPARATE})) {
        norva_log_error() << name << ": can only scale RGB separate plane " << "images, not interleaved"
                          << norva_log_eol;
        return 0;
    }
    if (input.data_type != XDISPLAY_GRAYSCALE && input.data_type != XDISPLAY_RGB) {
        norva_log_error() << name << ": can only scale RGB separate plane and " << "grayscale images, not "
                          << input.data_type << norva_log_eol;
        return 0;
    }
    // The planned size fixes where each output plane starts, so a zero or negative value has to be
    // refused before any pixel work.
    if (info_.output_width <= 0 || info_.output_height <= 0) {
        norva_log_error() << name << ": scale params must have positive width and height, not "
                          << info_.output_width << "x" << info_.output_height << norva_log_eol;
        return 0;
    }
    return 1;
}

int ip_convert_scale_class::convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) {
    static const char name[] = "ip_convert_scale_class::convert_frame";
    const int32_t W = info_.output_width, H = info_.output_height;
    const int32_t w = input.width, h = input.height;
    // Any flag other than 1 becomes 0, so the kernel sees just two values.
    const int fill = fill_flag_ == 1 ? 1 : 0;
    int row_offset = 0, column_offset = 0;
    auto failed = [&](int32_t plane, int32_t from_width, int32_t to_width) {
        norva_log_error() << name << ": error scaling plane # " << plane << " of " << from_width << "x" << h
                          << " to " << to_width << "x" << H << norva_log_eol;
        return -1;
    };
    // Plane 0 is full width in all the accepted layouts, 422 included, and begins both buffers.
    // For grayscale it is the whole job.
    if (resample_plane_into_centred_buffer(in, h, w, out, H, W, H, W, bits_of(input), input.pixel_representation,
                                           &row_offset, &column_offset, info_.mode, info_.method, fill) != 0)
        return failed(0, w, W);
    if (input.data_type != XDISPLAY_RGB) return 0;
    const bool half = planar_type_is_one_of(input, {XDISPLAY_YBR_FULL_422_SEPARATE, XDISPLAY_YBR_PARTIAL_422_SEPARATE});
    // 422 halves the chroma columns but not the rows. The division drops an odd column: a planned
    // width of 301 gives chroma 150 wide.
    const int32_t in_width = half ? w / 2 : w;
    const int32_t out_width = half ? W / 2 : W;
    const int64_t sample = input.bytes_per_plane_per_pixel;
    for (int32_t plane = 1; plane <= 2; ++plane) {
        int32_t size = 0, offset = 0;
        if (input.get_plane_size_and_offset_in_frame(plane, size, offset) != 0) return failed(plane, in_width, out_width);
        // The offset from get_plane_size_and_offset_in_frame describes the input, so the output's
        // is computed here from the planned size. For one-byte 422 data at 300x200, plane 1 starts
        // at 300 * 200 = 60000 and plane 2 at (300 + 150) * 200 = 90000. The products are taken in
        // 64 bits.
        const int64_t out_at = (plane == 1 ? static_cast<int64_t>(W) : static_cast<int64_t>(W) + out_width) * H * sample;
        if (resample_plane_into_centred_buffer(in + offset, h, in_width, out + out_at, H, out_width, H, out_width,
                                               bits_of(input), input.pixel_representation, &row_offset,
                                               &column_offset, info_.mode, info_.method, fill) != 0)
            return failed(plane, in_width, out_width);
    }
    return 0;
}

// ---------------------------------------------------------------- sharpen

ip_convert_sharpen_class::ip_convert_sharpen_class(const is_allocation_context& context, int32_t strength)
    : ip_base_image_convert_class(context), strength_(strength) {
    multiframe_constructor_mode_ = MULTIFRAME_ONE_FRAME_PER_PORTION;
}

void ip_convert_sharpen_class::update_output_image_info(ip_returned_data_class& output) {
    // Only the strength is recorded, as size and layout stay those of the input.
    output.sharpen_strength = strength_;
}

int ip_convert_sharpen_class::input_type_okay(const ip_returned_data_class& input) {
    static const char name[] = "ip_convert_sharpen_class::input_type_okay";
    return planes_only(name, "sharpening", input);
}

int ip_convert_sharpen_class::convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) {
    static const char name[] = "ip_convert_sharpen_class::convert_frame";
    // The kernel leaves a plane it cannot work on (too small, a strength
    // outside its tables) unwritten: copied first, such a plane comes out as
    // it went in.
    auto sharpen = [&](int32_t size, int32_t offset) {
        // The two buffers must not overlap: memcpy forbids it, and the kernel takes its samples
        // from the input while writing the output.
        std::memcpy(out + offset, in + offset, static_cast<size_t>(size));
        if (sharpen_plane(in + offset, out + offset, input.height, input.width, bits_of(input),
                          input.pixel_representation, strength_) != 0) {
            norva_log_error() << name << ": error sharpening image " << "buffer of size " << input.width << "x"
                              << input.height << norva_log_eol;
            return -1;
        }
        return 0;
    };
    // With one plane the expected frame size is also the plane size, so the whole frame is copied
    // and sharpened in one go.
    if (input.num_planes == 1) {
        int32_t size = 0;
        if (input.get_expected_frame_buffer_size(size) != 0) return -1;
        return sharpen(size, 0);
    }
    // These two flags decide how many planes are sharpened: all of them for RGB or BGR, plane 0
    // alone for the YBR layouts.
    const bool separate = planar_type_is_one_of(input, {XDISPLAY_RGB_SEPARATE, XDISPLAY_BGR_SEPARATE});
    const bool luminance = planar_type_is_one_of(
        input, {XDISPLAY_YBR_FULL_SEPARATE, XDISPLAY_YBR_FULL_422_SEPARATE, XDISPLAY_YBR_PARTIAL_422_SEPARATE});
    if (input.data_type != XDISPLAY_RGB || (!separate && !luminance)) {
        // Reporting success here would hand on an unwritten frame.
        norva_log_error() << name << ": unable to sharpen -- format not supported" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < input.num_planes; ++i) {
        int32_t size = 0, offset = 0;
        if (input.get_plane_size_and_offset_in_frame(i, size, offset) != 0) {
            norva_log_error() << name << ": can't get size of plane for plane # " << i << norva_log_eol;
            return -1;
        }
        // Of YBR only the luminance is sharpened; the chroma goes through.
        if (separate || i == 0) {
            // The kernel is given the full input width. Only RGB or BGR planes and the YBR
            // luminance arrive here, so the narrower 422 chroma does not meet a wrong width.
            if (sharpen(size, offset) != 0) return -1;
        } else {
            // Without this copy the chroma part of the output frame would stay unwritten.
            std::memcpy(out + offset, in + offset, static_cast<size_t>(size));
        }
    }
    return 0;
}
