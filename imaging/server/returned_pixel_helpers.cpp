/*
 * Turns an image request and its returned data into a pixel layout, a derived request or a
 * histogram. Results come back through an output reference and an int status. A histogram takes
 * two steps: a grey request is derived from the source through is_create_image_request, and once
 * its data is there, is_get_histogram clips the box, checks the buffer and runs the generator over
 * one frame. For the layout, the returned data wins wherever it disagrees with the request.
 */
#include "imaging/server/returned_pixel_helpers.h"

#include "base/norva_log.h"

int returned_data_to_pixel_info(const ip_image_server_request_class* request, const ip_returned_data_class* data,
                                norva_ref_ptr<pixel_info_class>& out) {
    static const char name[] = "returned_data_to_pixel_info";
    if (!request || !data) {
        norva_log_error() << name << ": request or returned data is NULL" << norva_log_eol;
        return -1;
    }
    // A request that left the planar type to the display has no fixed type to compare, so only an
    // explicit choice is checked. The layout below takes the data's type either way.
    if (data->data_type == XDISPLAY_RGB && request->planar_type != data->planar_type &&
        request->planar_type != XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY)
        norva_log_error() << name << ": BUG: request and returned rgb planar types are " << "not the same"
                          << norva_log_eol;
    int32_t bytes = 0;
    // An unknown size is not fatal: the layout is still built, with a byte count of 0.
    if (data->get_expected_frame_buffer_size(bytes) != 0) {
        norva_log_error() << name << ": can't get image bytes" << norva_log_eol;
        bytes = 0;
    }
    // Only multi-byte samples have an order, and the canvas reads them as
    // little-endian words.
    const int32_t swap = data->bytes_per_plane_per_pixel != 1 && data->byte_order != 2 ? 1 : 0;
    // Geometry, types and rotation come from the data, because they must describe the pixels held,
    // not those asked for.
    out = new pixel_info_class(static_cast<uint32_t>(data->width), static_cast<uint32_t>(data->height), 8,
                               data->bytes_per_plane_per_pixel, data->data_type, data->planar_type, bytes, swap,
                               data->x_scale_factor, data->y_scale_factor, data->actual_x_origin,
                               data->actual_y_origin, static_cast<uint32_t>(data->rotation), -1, -1, 1.0f, 1.0f);
    if (request->requested_final_rotation != data->rotation)
        norva_log_error() << name << ": BUG: returned data rotation and the stored rotation"
                          << " value in the request object are not the same" << norva_log_eol;
    if (data->unscaled_unrotated_width > 0 && data->unscaled_unrotated_height > 0)
        out->set_unrotated_unscaled_size(data->unscaled_unrotated_width, data->unscaled_unrotated_height);
    else
        norva_log_error() << name << ": BUG: the unscaled unrotated dimensions are "
                          << "not set.  This could cause problems to markup overlays, "
                          << "or other things when an image is rotated" << norva_log_eol;
    return out->set_scaling_factors_to_square_up_pixels(data->x_aspect_factor, data->y_aspect_factor);
}

int is_create_image_request(const ip_image_server_request_class* source, int32_t keep_data_type,
                            int32_t keep_planar_type, norva_ref_ptr<ip_image_server_request_class>& out,
                            int32_t data_type, int32_t planar_type, int32_t priority, int32_t no_scale_ever) {
    static const char name[] = "is_create_image_request";
    if (!source) {
        norva_log_error() << name << ": source request is NULL" << norva_log_eol;
        return -1;
    }
    // The copy is built before out lets go of what it held, so source may be the very request that
    // out holds. Source must not be read after this line.
    out = new ip_image_server_request_class(*source, 1);
    ip_image_server_request_class& r = *out;
    r.requested_width = -1;
    r.requested_height = -1;
    // A passed type is ignored while its keep flag is nonzero, since the copy already holds the
    // source's type.
    if (!keep_data_type) r.data_type = data_type;
    if (!keep_planar_type) r.planar_type = planar_type;
    r.priority = priority;
    r.no_scale_ever = no_scale_ever ? 1 : 0;
    return 0;
}

int is_get_histogram_image_request(const ip_image_server_request_class* source,
                                   norva_ref_ptr<ip_image_server_request_class>& out) {
    static const char name[] = "is_get_histogram_image_request";
    // Both keep flags are 0, so grey and planar type 0 replace the source's types. If this fails,
    // out is untouched.
    if (is_create_image_request(source, 0, 0, out, XDISPLAY_GRAYSCALE, 0, 4, 0) != 0) {
        norva_log_error() << name << ": failed to generate request for original image" << norva_log_eol;
        return -1;
    }
    // The copy's plan is reset, so no client is needed to plan it again.
    out->set_requested_final_rotation(0, nullptr);
    // Sharpening changes pixel values, so the counts would describe the filtered image.
    out->sharpen_strength = 0;
    return 0;
}

int is_get_histogram(const ip_returned_data_class* data, int32_t frame, const region_rect& box,
                     norva_ref_ptr<histogram_class>& out) {
    static const char name[] = ":is_get_histogram";
    if (!data) {
        norva_log_error() << name << ": returned data is NULL" << norva_log_eol;
        return -1;
    }
    if (data->num_planes != 1) {
        norva_log_error() << name << ": Can only find histogram of single plane image" << norva_log_eol;
        return -1;
    }
    histogram_generate_class generator;
    out = new histogram_class();
    region_rect whole, rect;
    whole.set(data->width, data->height, 0, 0);
    // Clipping keeps the generator inside the frame: a 100 by 100 box at (480, 480) on a 512 by
    // 512 image shrinks to 32 by 32.
    rect.intersect(whole, box);
    if (rect.width == 0 || rect.height == 0) {
        norva_log_error() << name << ": subimage box does not intersect the image.  "
                          << "Cannot find the histogram." << norva_log_eol;
        return -1;
    }
    int32_t frame_bytes = 0;
    if (data->get_expected_frame_buffer_size(frame_bytes) != 0) return -1;
    const base_memory_class* memory = data->pixel_memory.get();
    int64_t offset = 0;
    // Declared outside the block below so that the reference keeps the frame's memory alive until
    // the generator has read it.
    norva_ref_ptr<base_memory_class> portion;
    if (data->multiframe) {
        int32_t index = 0, count = 0;
        if (data->multiframe->get_frame_buffer(frame, index, count, portion) == 0 && portion) {
            memory = portion.get();
            // The portion may hold several frames and index picks one inside it: index 2 with
            // 524288-byte frames starts at byte 1048576. The widening comes before the product,
            // which can pass the int32_t range.
            offset = static_cast<int64_t>(index) * frame_bytes;
        } else {
            norva_log_error() << name << ": Can't get frame " << frame << " from returned data." << norva_log_eol;
        }
    }
    // The generator reads a whole frame: the buffer must hold it.
    if (!memory || !memory->data() || offset < 0 || offset + frame_bytes > memory->size()) {
        norva_log_error() << name << ": the pixel buffer does not hold frame " << frame << norva_log_eol;
        return -1;
    }
    const uint8_t* pixels = static_cast<const uint8_t*>(memory->data()) + offset;
    const int result = generator.get_histogram(pixels, data->height, data->width, rect,
                                               data->bytes_per_plane_per_pixel * 8, data->pixel_representation);
    if (result == -1) norva_log_error() << name << ": could not generate histogram." << norva_log_eol;
    generator.get_histogram_object(out);
    return result;
}
