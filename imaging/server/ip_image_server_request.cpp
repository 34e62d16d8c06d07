/*
 * Holds one request for one frame of an image, from the caller's wishes to the pixels that answer
 * them. Reading the header fills the DICOM data, the parsed header and the scaling plan, in that
 * order, and skips what is already held. Candidate data is then judged against header and plan,
 * merged into the request, and handed out as a buffer and an index. The plan must exist before
 * returned data can be judged, so the setters that change the wanted geometry discard it and
 * compute it again when data is held. The error flag ends further header reading, and memory can
 * be given back buffer by buffer.
 */
#include "imaging/server/ip_image_server_request.h"


#include "base/norva_log.h"
#include "dicom/data/dicom_tags.h"
#include "imaging/pixels/is_log.h"
#include "imaging/server/is_file_read.h"

namespace {
// An odd rotation code swaps width and height: codes 1 and 3 do, 0 and 2 do not.
bool odd(int32_t rotation) { return (rotation & 1) != 0; }
// The limit is inclusive on both sides: with a tolerance of 2, 512 and 510 match, 513 and 510 do
// not.
bool within(int32_t a, int32_t b, int32_t tolerance) { return a - b <= tolerance && b - a <= tolerance; }
}  // namespace

// Null strings become empty ones, so later code can test with empty() and call c_str() freely. The
// four tolerances set here hold only until read_and_parse_header stores the ones it is given.
ip_image_server_request_class::ip_image_server_request_class(
    const char* file_name_value, const char* pixel_file_name_value, int32_t ae_ref_value, int32_t image_ref_value,
    int32_t data_type_value, int32_t planar_type_value, int32_t burn_in_overlays_value, dicom_data_class* data,
    int32_t requested_width_value, int32_t requested_height_value, int32_t key_word_1_value,
    int32_t key_word_2_value, int32_t reserved_1_value, float max_zoom_value, int32_t reserved_2_value,
    int32_t use_scaling_algorithm_value, int32_t scaling_algorithm_value, int32_t requested_final_rotation_value,
    int32_t priority_value, int32_t frame_value, base_memory_class* transient, const char* transfer_syntax_value,
    int32_t sharpen_strength_value, int32_t single_frame_portions_value)
    : file_name(file_name_value ? file_name_value : ""),
      pixel_file_name(pixel_file_name_value ? pixel_file_name_value : ""),
      ae_ref(ae_ref_value),
      image_ref(image_ref_value),
      data_type(data_type_value),
      planar_type(planar_type_value),
      burn_in_overlays(burn_in_overlays_value),
      sharpen_strength(sharpen_strength_value),
      dicom_data(data),
      requested_width(requested_width_value),
      requested_height(requested_height_value),
      key_word_1(key_word_1_value),
      key_word_2(key_word_2_value),
      reserved_1(reserved_1_value),
      max_zoom(max_zoom_value),
      reserved_2(reserved_2_value),
      use_scaling_algorithm(use_scaling_algorithm_value),
      scaling_algorithm(scaling_algorithm_value),
      transient_source(transient),
      transfer_syntax(transfer_syntax_value ? transfer_syntax_value : ""),
      no_scale_ever(0),
      single_frame_portions(single_frame_portions_value),
      requested_final_rotation(requested_final_rotation_value),
      priority(priority_value),
      frame(frame_value),
      list_kind(5),
      list_priority(0),
      in_error(0),
      fill_flag(0),
      upper_reduce_tolerance(1.02f),
      upper_magnify_tolerance(1.02f),
      lower_reduce_tolerance(0.85f),
      lower_magnify_tolerance(0.85f) {}

// Copies the wishes and the known pixel position; mode decides how much derived state comes along.
// With a mode other than 1 or 2 the copy has no parsed header and no error flag, so it starts over
// from the DICOM data. The returned data is not carried over in any mode, and the list fields
// start as in a new request.
ip_image_server_request_class::ip_image_server_request_class(const ip_image_server_request_class& source,
                                                             int32_t mode)
    : norva_refable_class(),
      file_name(source.file_name),
      pixel_file_name(source.pixel_file_name),
      ae_ref(source.ae_ref),
      image_ref(source.image_ref),
      data_type(source.data_type),
      planar_type(source.planar_type),
      burn_in_overlays(source.burn_in_overlays),
      sharpen_strength(source.sharpen_strength),
      dicom_data(source.dicom_data),
      requested_width(source.requested_width),
      requested_height(source.requested_height),
      key_word_1(source.key_word_1),
      key_word_2(source.key_word_2),
      reserved_1(source.reserved_1),
      max_zoom(source.max_zoom),
      reserved_2(source.reserved_2),
      use_scaling_algorithm(source.use_scaling_algorithm),
      scaling_algorithm(source.scaling_algorithm),
      transient_source(source.transient_source),
      transfer_syntax(source.transfer_syntax),
      no_scale_ever(source.no_scale_ever),
      single_frame_portions(source.single_frame_portions),
      requested_final_rotation(source.requested_final_rotation),
      priority(source.priority),
      frame(source.frame),
      list_kind(5),
      list_priority(0),
      in_error(0),
      fill_flag(0),
      upper_reduce_tolerance(source.upper_reduce_tolerance),
      upper_magnify_tolerance(source.upper_magnify_tolerance),
      lower_reduce_tolerance(source.lower_reduce_tolerance),
      lower_magnify_tolerance(source.lower_magnify_tolerance),
      pixel_data_position(source.pixel_data_position) {
    // Mode 1 shares the source's parsed header object, so a change made through one request shows
    // in the other. The scaling plan is not taken over.
    if (mode == 1) {
        parsed_header = source.parsed_header;
        fill_flag = source.fill_flag;
        in_error = source.in_error;
    } else if (mode == 2) {
        // Mode 2 detaches the copy from the source: it gets its own header object and the finished
        // plan, and lets go of the DICOM data and the transient source. With the pixel position
        // also copied, read_and_parse_header can then open the file straight at the pixels.
        scaled_info = source.scaled_info;
        dicom_data = nullptr;
        transient_source = nullptr;
        if (source.parsed_header)
            parsed_header = new ip_returned_data_class(*source.parsed_header, 1);
        fill_flag = source.fill_flag;
        in_error = source.in_error;
    }
}

// Groups the scaling algorithms into the classes the scale planner takes. 0 means that none is
// forced, either because use_scaling_algorithm is not 1 or because the algorithm is not listed.
// For example, GENERAL_CUBIC_SINC2 gives 4 when forced and 0 otherwise.
int32_t ip_image_server_request_class::forced_algorithm_class() const {
    if (use_scaling_algorithm != 1)
        return 0;
    switch (scaling_algorithm) {
    case GENERAL_REPLICATION:
    case GENERAL_AVERAGING_REPLICATION: return 1;
    case GENERAL_BILINEAR:
    case GENERAL_BELL: return 3;
    case GENERAL_CUBIC_SINC1:
    case GENERAL_CUBIC_SINC2: return 4;
    case GENERAL_CUBIC_BSPLINE:
    case GENERAL_CUBIC_ADAPTIVE: return 5;
    default: return 0;
    }
}

// Returns 0 when header and plan are ready, else -1. The steps run in a fixed order because each
// needs the one before: data, parsed header, transfer syntax and byte order, then the plan. On
// success *file may still be null: it is set only when this call opened a file holding both header
// and pixels.
int ip_image_server_request_class::read_and_parse_header(norva_file_opener_class* client,
                                                         is_reader_control_class* readers, float upper_reduce,
                                                         float upper_magnify, float lower_reduce,
                                                         float lower_magnify, norva_ref_ptr<norva_file_class>* file,
                                                         int32_t* is_local) {
    static const char name[] = "ip_image_server_request_class::read_and_parse_header";
    // Kept in the request so that replan can later compute a plan with the same tolerances.
    upper_reduce_tolerance = upper_reduce;
    upper_magnify_tolerance = upper_magnify;
    lower_reduce_tolerance = lower_reduce;
    lower_magnify_tolerance = lower_magnify;
    if (file)
        *file = nullptr;
    int32_t local_dummy = 0;
    if (!is_local)
        is_local = &local_dummy;
    // An error is final: a request that failed once does not go back to the disk.
    if (in_error) {
        norva_log_debug() << name << ": request for image " << file_name << " was already parsed, and is in error"
                          << norva_log_eol;
        return -1;
    }
    norva_string_class read_syntax;
    int32_t swap_answer = 0;
    bool have_answer = false;
    // Stays -1 unless this call finds the pixel data, which also turns off the seek at the end.
    int64_t pixel_position = -1;
    // Parsed where the request was made: the pixels are read from where the
    // header's read found them, without reading the header again.
    if (!dicom_data && parsed_header && file && !parsed_header->transfer_syntax.empty() &&
        parsed_header->byte_swap_state != 0 && !scaled_info.is_reset() &&
        open_at_pixel_data(client, readers, file, is_local) == 0)
        return 0;
    if (!dicom_data) {
        norva_log_debug() << name << " Reading header" << norva_log_eol;
        int32_t swap = 0;
        norva_ref_ptr<dicom_data_class> data;
        // With header and pixels in one file, a single opening serves both, and the caller gets
        // the handle for reading the pixels. With a separate pixel file only the header is read
        // and no handle is returned. Note that read_header reports success with 1, while the other
        // helpers used here report it with 0.
        if (file_name == pixel_file_name) {
            norva_ref_ptr<norva_file_class> opened;
            if (open_single_file_format_pixel_data(file_name.c_str(), ae_ref, client, readers, &data, &opened,
                                                   &pixel_position, &read_syntax, &swap, is_local) != 0) {
                norva_log_error() << name << ": could not correctly read DICOM header " << file_name
                                  << " and seek to pixel data." << norva_log_eol;
                in_error = 1;
                return -1;
            }
            // Remembered so that a later read, or a copy of this request, can go to the pixels
            // without parsing the header again.
            pixel_data_position = pixel_position;
            if (file)
                *file = opened;
        } else if (read_header(file_name.c_str(), ae_ref, client, readers, &data, 0, &read_syntax, &swap,
                               is_local) != 1) {
            norva_log_error() << name << ": could not correctly read DICOM header " << file_name << norva_log_eol;
            in_error = 1;
            return -1;
        }
        dicom_data = data;
        // In byte_swap_state 1 means swapped, 2 means not swapped, and 0 means not yet known.
        swap_answer = swap ? 1 : 2;
        have_answer = true;
        norva_log_debug() << name << " Done reading header" << norva_log_eol;
    }
    if (!parsed_header) {
        norva_log_debug() << name << " Parsing header" << norva_log_eol;
        norva_ref_ptr<ip_returned_data_class> header(new ip_returned_data_class());
        if (parse_all_header_types(dicom_data.get(), header.get(), &fill_flag,
                                              single_frame_portions ? 1 : 8) != 0) {
            norva_log_error() << name << ": error parsing header" << file_name << ".  Image is incorrect "
                              << "DICOM, or is of an unsupported format" << norva_log_eol;
            in_error = 1;
            return -1;
        }
        // Stored only after parsing succeeded, so a failed parse leaves no half-filled header
        // behind.
        parsed_header = header;
        // The keys come from the request, not from the DICOM data, so they have to be put in by
        // hand.
        parsed_header->image_ref = image_ref;
        parsed_header->key_word_1 = key_word_1;
        parsed_header->key_word_2 = key_word_2;
        norva_log_debug() << name << " Done parsing header" << norva_log_eol;
    }
    bool syntax_from_file = false;
    // The sources are tried from nearest to farthest: the parsed header's own value, the one met
    // while reading the file above, the one the caller supplied, and last a separate trip to the
    // disk.
    if (parsed_header->transfer_syntax.empty()) {
        if (!read_syntax.empty())
            parsed_header->transfer_syntax = read_syntax;
        else if (!transfer_syntax.empty())
            parsed_header->transfer_syntax = transfer_syntax;
        else
            syntax_from_file = true;
    }
    bool read_again = false;
    // If the header was read in this call, the answer is already known. For DICOM data handed in
    // by the caller it must be worked out or read from the file.
    if (parsed_header->byte_swap_state == 0) {
        if (have_answer) {
            parsed_header->byte_swap_state = swap_answer;
        } else {
            // Only 8-bit data whose byte order is 1 needs the file to settle the question. 16-bit
            // data, for example, gets state 2 without any disk access, and so does data without a
            // readable bits-allocated value.
            uint16_t bits = 0;
            if (dicom_data->get_byte_order() == 1 && dicom_data->get_short(DICOM_tag_bits_allocated, bits) == 0 &&
                bits == 8)
                read_again = true;
            else
                parsed_header->byte_swap_state = 2;
        }
    }
    // Reading the whole header again can yield the transfer syntax as well, which is why the
    // separate syntax read is only the alternative branch. The fresh data replaces what the caller
    // handed in.
    if (read_again) {
        norva_ref_ptr<dicom_data_class> data;
        norva_string_class syntax;
        int32_t swap = 0;
        if (read_header(file_name.c_str(), ae_ref, client, readers, &data, 0, &syntax, &swap, is_local) != 1) {
            norva_log_error() << name << ": could not correctly read DICOM header " << file_name << norva_log_eol;
            in_error = 1;
            return -1;
        }
        dicom_data = data;
        parsed_header->byte_swap_state = swap ? 1 : 2;
        if (parsed_header->transfer_syntax.empty() && !syntax.empty())
            parsed_header->transfer_syntax = syntax;
    } else if (syntax_from_file) {
        norva_log_debug() << name << ": We have to go back to disk to read the " << "transfer syntax"
                          << norva_log_eol;
        norva_string_class syntax;
        // This failure does not set the error flag, unlike the others in this method, so a later
        // call tries the read again.
        if (read_transfer_syntax(file_name.c_str(), ae_ref, client, readers, &syntax, is_local) != 0) {
            norva_log_error() << name << ": can't determine transfer syntax" << norva_log_eol;
            return -1;
        }
        if (parsed_header->transfer_syntax.empty())
            parsed_header->transfer_syntax = syntax;
    }
    // An existing plan is kept as it is. Whoever changes the wanted size, or the parity of the
    // rotation, has to reset it first, as replan does.
    if (scaled_info.is_reset()) {
        norva_log_debug() << name << " Calculating scaling info" << norva_log_eol;
        // The wanted size describes the picture after rotation, while the planner is given the
        // unrotated image, so an odd rotation swaps the two. A request 600 wide and 800 high with
        // rotation 1 asks the planner for 800 columns and 600 rows.
        int32_t asked_columns = odd(requested_final_rotation) ? requested_height : requested_width;
        int32_t asked_rows = odd(requested_final_rotation) ? requested_width : requested_height;
        // Without scaling the output is simply the image's own size, and neither the planner nor
        // the wanted width and height are consulted.
        if (no_scale_ever) {
            scaled_info.reset();
            scaled_info.output_width = odd(requested_final_rotation) ? parsed_header->height : parsed_header->width;
            scaled_info.output_height = odd(requested_final_rotation) ? parsed_header->width : parsed_header->height;
        } else if (calculate_scaling_info(parsed_header->unscaled_unrotated_height,
                                          parsed_header->unscaled_unrotated_width, parsed_header->y_aspect_factor,
                                          parsed_header->x_aspect_factor, &asked_rows, &asked_columns, &scaled_info,
                                          max_zoom, upper_reduce_tolerance, upper_magnify_tolerance,
                                          lower_reduce_tolerance, lower_magnify_tolerance,
                                          forced_algorithm_class()) != 0) {
            norva_log_error() << name << ": unable to determine scale factors for image " << file_name
                              << norva_log_eol;
            in_error = 1;
            return -1;
        }
        norva_log_debug() << name << " Done calculating scaling info" << norva_log_eol;
    }
    // Reading the header's values may have moved the file; the caller reads
    // the pixels from it next.
    if (file && *file && pixel_position >= 0) (*file)->lseek(pixel_position, SEEK_SET);
    return 0;
}

// Tells whether the data already held has the planned size and was made with the planned scaling
// method. Returns 0 when there is no data.
int ip_image_server_request_class::returned_scaling_is_correct() {
    static const char name[] = "ip_image_server_request_class::returned_scaling_is_correct";
    if (!returned_data)
        return 0;
    // Data may be held only together with a plan and a parsed header. If either is missing, the
    // data counts as wrong and the break of that rule is logged.
    if (scaled_info.is_reset()) {
        norva_log_error() << name << ": the scaled_info class is reset().  This "
                          << "should not be the case when image is not NULL." << norva_log_eol;
        return 0;
    }
    if (!parsed_header) {
        norva_log_error() << name << ": the parsed_header is NULL.  This "
                          << "should not be the case when image is not NULL." << norva_log_eol;
        return 0;
    }
    const ip_returned_data_class& d = *returned_data;
    const int32_t w = odd(d.rotation) ? d.unrotated_height : d.unrotated_width;
    const int32_t h = odd(d.rotation) ? d.unrotated_width : d.unrotated_height;
    // Single-frame data may differ by 2 pixels each way, multiframe data by none. For a planned
    // width of 510, a single-frame image 512 wide passes but a multiframe one does not.
    const int32_t tolerance = parsed_header->multiframe ? 0 : 2;
    return within(w, scaled_info.output_width, tolerance) && within(h, scaled_info.output_height, tolerance) &&
                   d.scale_method == scaled_info.method
               ? 1
               : 0;
}

// Tells whether the held data has the wanted form and still contains pixels, without asking about
// the current frame. merge_returned_data_into_request uses it to decide whether another frame can
// join the same object.
int ip_image_server_request_class::returned_data_is_reusable() {
    if (!returned_data || returned_data->rotation != requested_final_rotation ||
        returned_data->sharpen_strength != sharpen_strength || !returned_scaling_is_correct())
        return 0;
    // A multiframe object whose buffers have all been freed does not count, even though the object
    // itself is still there.
    if (returned_data->multiframe) {
        int64_t bytes = 0;
        int32_t filled = 0;
        returned_data->multiframe->get_filled_buffer_stats(bytes, filled);
        return filled > 0 ? 1 : 0;
    }
    return returned_data->pixel_memory ? 1 : 0;
}

// Stricter than returned_data_is_reusable, as the wanted frame must be present too. If the form
// fits but frame 7 has not been merged yet, the data is reusable while the request is not
// fulfilled.
int ip_image_server_request_class::is_fulfilled() {
    if (!returned_data || returned_data->rotation != requested_final_rotation ||
        returned_data->sharpen_strength != sharpen_strength || !returned_scaling_is_correct())
        return 0;
    return returned_data->desired_frame_is_in_image(frame) ? 1 : 0;
}

// Opens the file and places it at the remembered pixel data. *file is set only on success; after
// -1, read_and_parse_header goes on to read the header in full.
int ip_image_server_request_class::open_at_pixel_data(norva_file_opener_class* client,
                                                      is_reader_control_class* readers,
                                                      norva_ref_ptr<norva_file_class>* file, int32_t* is_local) {
    static const char name[] = "ip_image_server_request_class::open_at_pixel_data";
    // The position was recorded for a file that holds header and pixels together, so it says
    // nothing about a separate pixel file.
    if (pixel_data_position < 0 || file_name != pixel_file_name) return -1;
    int32_t local_dummy = 0;
    norva_ref_ptr<norva_file_class> opened;
    if (open_image_file(name, file_name.c_str(), ae_ref, client, readers, 0, &opened, is_local ? is_local : &local_dummy,
                        "image") != 0 ||
        opened->lseek(pixel_data_position, SEEK_SET) != pixel_data_position) {
        norva_log_info() << name << ": image " << file_name << " could not be opened at its pixel data; its header "
                         << "is read again" << norva_log_eol;
        // Forgetting the position keeps later calls from trying the same shortcut again until a
        // full read has found the pixels anew.
        pixel_data_position = -1;
        return -1;
    }
    *file = opened;
    return 0;
}

// Returns 1 if the data has the wanted form or can be converted to it, and the needs_ flags then
// say which conversions are left. After 0 the flags may be unset or half set and must not be used.
// A different rotation is not a reason for refusal, as it only sets its flag. The scaling plan
// must have been made before.
int ip_image_server_request_class::data_fulfulls_request(const ip_returned_data_class* data, int32_t tolerance,
                                                         int32_t* needs_rotation, int32_t* needs_scaling,
                                                         int32_t* needs_sharpening, int32_t* needs_colour_change) {
    static const char name[] = "ip_image_server_request_class::data_fulfulls_request";
    if (data == nullptr || !parsed_header || data->image_ref != image_ref || !data->desired_frame_is_in_image(frame))
        return 0;
    if (parsed_header->multiframe)
        tolerance = 0;
    // Only unscaled pixels are accepted as the starting point for scaling or sharpening, as the
    // tests below show.
    const bool unscaled = data->x_scale_factor == 1.0f && data->y_scale_factor == 1.0f;
    *needs_scaling = 1;
    const int32_t w = odd(data->rotation) ? data->unrotated_height : data->unrotated_width;
    const int32_t h = odd(data->rotation) ? data->unrotated_width : data->unrotated_height;
    if (data->scale_mode == scaled_info.mode && within(w, scaled_info.output_width, tolerance) &&
        within(h, scaled_info.output_height, tolerance)) {
        *needs_scaling = 0;
        // Data of the right size and mode but made with another method is refused outright rather
        // than marked for scaling.
        if (data->scale_method != scaled_info.method) {
            is_log.debug() << name << ": No - scaling too poor" << norva_log_eol;
            return 0;
        }
    }
    // Pixels are not scaled twice. For a width of 512, a copy already reduced from 2048 to 1024 is
    // refused, while the unscaled 2048 image passes with needs_scaling set.
    if (*needs_scaling && !unscaled) {
        is_log.debug() << name << ": No - has been scaled columnwise" << norva_log_eol;
        return 0;
    }
    *needs_sharpening = 1;
    // Sharpening cannot be undone or topped up. Data sharpened with 3 is refused for a request of
    // 5 and also for one of 0; unsharpened data is accepted for either, but for 5 only if it is
    // unscaled.
    if (data->sharpen_strength == sharpen_strength)
        *needs_sharpening = 0;
    else if (!unscaled || data->sharpen_strength != 0)
        return 0;
    // Colour images, RGB or pseudocolour, are expected as RGB if the request wants RGB and as
    // grayscale otherwise. Other types must match the header's type unchanged.
    int32_t expected = parsed_header->data_type;
    if (expected == XDISPLAY_RGB || expected == XDISPLAY_PSEUDOCOLOR)
        expected = data_type == XDISPLAY_RGB ? XDISPLAY_RGB : XDISPLAY_GRAYSCALE;
    if (data->data_type != expected) {
        is_log.debug() << name << ": No - here forty-ween" << norva_log_eol;
        return 0;
    }
    *needs_colour_change = 0;
    // The planar layout matters only for RGB data. A request for the best display layout accepts
    // several layouts as they are; any other request needs exactly its own, and a mismatch calls
    // for a colour change instead of a refusal.
    if (data->data_type == XDISPLAY_RGB) {
        const int32_t p = data->planar_type;
        const bool any_separate = planar_type == XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY &&
                                  (p == 0 || p == 1 || p == 6 || p == 11 || p == 12);
        const bool same = p == planar_type && data_type == XDISPLAY_RGB;
        if (!any_separate && !same)
            *needs_colour_change = 1;
    }
    // As the tests show, a burn state of 0 stands for overlays already in the pixels. Data without
    // them is refused if they are wanted and there are graphics or ROI overlays; data with them is
    // refused if they are unwanted, since they cannot be taken out again.
    if (data->has_overlays) {
        if (burn_in_overlays == 1 && data->overlay_burn_state != 0 &&
            (data->has_graphics_overlays || data->has_roi_overlays)) {
            is_log.debug() << name << ": No - here forty-warp" << norva_log_eol;
            return 0;
        }
        if (burn_in_overlays == 0 && data->overlay_burn_state == 0) {
            is_log.debug() << name << ": No - here forty-weft" << norva_log_eol;
            return 0;
        }
    }
    *needs_rotation = data->rotation != requested_final_rotation ? 1 : 0;
    is_log.debug() << name << ": YES!! We have a match !!!!!" << norva_log_eol;
    return 1;
}

// Puts converted or cached data into the request, returning 0 or -1. Single-frame requests get a
// new data object each time, while multiframe requests keep one object and collect the wanted
// frames in it over several calls.
int ip_image_server_request_class::merge_returned_data_into_request(ip_returned_data_class* data) {
    static const char name[] = "ip_image_server_request_class::merge_returned_data_into_request";
    if (data == nullptr) {
        norva_log_error() << name << ": can't put NULL image data into the request" << norva_log_eol;
        return -1;
    }
    if (!parsed_header) {
        norva_log_error() << name << ": request doesn't have a parsed header.  Bad news" << norva_log_eol;
        return -1;
    }
    if (!parsed_header->multiframe) {
        returned_data = new ip_returned_data_class(*data, 1);
        return 0;
    }
    if (!data->multiframe) {
        norva_log_error() << name << ": This is a multiframe request, but you "
                          << "passed in a non-multiframe object to fulfill it" << norva_log_eol;
        return -1;
    }
    // If the held object has the wrong form or no pixels left, the request starts a new one
    // modelled on the data passed in, and drops its reference to the old one with the frames
    // gathered there.
    if (!returned_data_is_reusable() || !returned_data->multiframe) {
        norva_ref_ptr<ip_returned_data_class> copy(new ip_returned_data_class(*data, 0));
        if (!copy->multiframe) {
            norva_log_error() << name << ": unable to copy the returned data" << norva_log_eol;
            return -1;
        }
        returned_data = copy;
    }
    if (!data->multiframe->get_buffer_exists_for_frame(frame)) {
        norva_log_error() << name << ": frame " << frame << "is not in the supposedly matching object"
                          << norva_log_eol;
        return -1;
    }
    int32_t index = 0, count = 0;
    norva_ref_ptr<base_memory_class> buffer;
    // The portion's other frames may still be on their way: they go along.
    norva_ref_ptr<portion_frames_pending_class> pending;
    if (data->multiframe->get_frame_buffer(frame, index, count, buffer, &pending) != 0 || !buffer) {
        norva_log_error() << name << ": error getting frame " << frame << " out of supposedly matching object"
                          << norva_log_eol;
        return -1;
    }
    if (returned_data->multiframe->set_buffer_data_by_frame(frame, buffer.get(), 1, pending.get()) != 0) {
        norva_log_error() << name << ": error putting pixel data for frame " << frame
                          << " into request's returned_data object" << norva_log_eol;
        return -1;
    }
    // A second reference to the buffer merged last, next to the one for the multiframe object.
    // release_returned_memory has to drop it before freeing buffers.
    returned_data->pixel_memory = buffer;
    return 0;
}

// Hands out the data object, the buffer with the wanted frame and the frame's index within that
// buffer. *error starts at 1 and is cleared only at the very end, so each early return reports
// failure with null memory, even where *data is set.
void ip_image_server_request_class::get_returned_buffer_frame(norva_ref_ptr<ip_returned_data_class>* data,
                                                              norva_ref_ptr<base_memory_class>* memory,
                                                              int32_t* index, int32_t* error) {
    static const char name[] = "ip_image_server_request_class::get_returned_buffer_frame";
    *data = returned_data;
    *memory = nullptr;
    *index = 0;
    *error = 1;
    if (in_error) {
        norva_log_debug() << name << ": returning a blank error image buffer" << norva_log_eol;
        return;
    }
    if (!returned_data) {
        norva_log_error() << name << ": image is NULL.  This should not be the case "
                          << "if a valid fetch_now() was performed previous to this." << norva_log_eol;
        return;
    }
    if (returned_data->multiframe) {
        // A frame that was fetched earlier may be gone by now, since release_returned_memory can
        // free single buffers.
        if (!returned_data->multiframe->get_buffer_exists_for_frame(frame)) {
            norva_log_error() << name << ": the particular multiframe buffer does not "
                              << "exist for desired frame " << frame << ".  This should not be the case "
                              << "if a valid fetch_now() was performed previous to this." << norva_log_eol;
            return;
        }
        int32_t count = 0;
        norva_ref_ptr<base_memory_class> buffer;
        if (returned_data->multiframe->get_frame_buffer(frame, *index, count, buffer) != 0 || !buffer) {
            norva_log_error() << name << ": error getting buffer from multiframe returned "
                              << "data.  This may be an internal error" << norva_log_eol;
            *index = 0;
            return;
        }
        *memory = buffer;
    } else {
        // Without a multiframe object there is just frame 0, whose index is 0.
        if (frame != 0) {
            norva_log_error() << name << ": desired frame is " << frame << " instead of 0 for a single-frame object"
                              << norva_log_eol;
            return;
        }
        if (!returned_data->pixel_memory) {
            norva_log_error() << name << ": pixel data is NULL for the returned data."
                              << "  This should not be the case "
                              << "if a valid fetch_now() was performed previous to this." << norva_log_eol;
            return;
        }
        *memory = returned_data->pixel_memory;
    }
    *error = 0;
}

// Drops the pixels and marks the request so that read_and_parse_header fails at once from now on.
// Copies made with mode 1 or 2 inherit the mark, while other copies begin without it.
void ip_image_server_request_class::set_request_in_error() {
    static const char name[] = "ip_image_server_request_class::set_request_in_error";
    in_error = 1;
    returned_data = nullptr;
    if (norva_log_get_level() >= NORVA_LOG_INFO)
        norva_log_info() << name << ": putting image <" << file_name << "> on AE " << ae_ref << " in error state."
                         << norva_log_eol;
}

// Discards the plan and makes a new one at once only if data is held, because
// returned_scaling_is_correct needs a plan to judge that data. Otherwise the next
// read_and_parse_header makes it.
void ip_image_server_request_class::replan(norva_file_opener_class* client) {
    static const char name[] = "ip_image_server_request_class::replan";
    scaled_info.reset();
    if (!returned_data)
        return;
    int32_t local = 0;
    // Normally this works from the header already in memory. A request without DICOM data, such as
    // a mode 2 copy, reads the header from the file again, because the shortcut to the pixels
    // applies only when the caller wants a file handle.
    if (read_and_parse_header(client, nullptr, upper_reduce_tolerance, upper_magnify_tolerance,
                              lower_reduce_tolerance, lower_magnify_tolerance, nullptr, &local) != 0)
        norva_log_error() << name << ": unable to re-calculate scaled_info for image '" << file_name
                          << "'.  Error -- this may cause problems later." << norva_log_eol;
}

void ip_image_server_request_class::set_no_scale_ever(int32_t flag, norva_file_opener_class* client) {
    if (flag == no_scale_ever)
        return;
    no_scale_ever = flag;
    replan(client);
}

// Only a change between odd and even affects the plan, as it swaps width and height. Going from 0
// to 2 keeps the plan, from 0 to 1 replaces it. Data held in the old rotation stops fulfilling the
// request either way.
void ip_image_server_request_class::set_requested_final_rotation(int32_t code, norva_file_opener_class* client) {
    if (code == requested_final_rotation)
        return;
    const bool parity_change = odd(code) != odd(requested_final_rotation);
    requested_final_rotation = code;
    if (parity_change)
        replan(client);
}

// An unchanged size returns early, which spares the existing plan.
void ip_image_server_request_class::change_width_and_height(int32_t width, int32_t height,
                                                            norva_file_opener_class* client) {
    if (width == requested_width && height == requested_height)
        return;
    requested_width = width;
    requested_height = height;
    replan(client);
}

// Gives the larger of the two zooms, so 0.5 across and 0.48 down yield 0.5. Without a plan the
// factor is 1 and the result -1.
int ip_image_server_request_class::get_scale_factor(float* factor) const {
    if (scaled_info.is_reset()) {
        *factor = 1.0f;
        return -1;
    }
    *factor = scaled_info.x_zoom > scaled_info.y_zoom ? scaled_info.x_zoom : scaled_info.y_zoom;
    return 0;
}

// Two requests also count as the same image if their frames differ but lie in the same multiframe
// buffer. If frames 3 and 5 share a buffer, the answer is 1. Size, rotation and sharpening are not
// compared.
int ip_image_server_request_class::is_same_image(const ip_image_server_request_class& other) const {
    if (image_ref != other.image_ref || data_type != other.data_type)
        return 0;
    if (frame == other.frame)
        return 1;
    // Either request's header will do, since both refer to the same image. With no header at all,
    // different frames count as different images.
    const ip_returned_data_class* header = parsed_header ? parsed_header.get() : other.parsed_header.get();
    if (header == nullptr || !header->multiframe)
        return 0;
    int32_t a = -1, b = -1;
    if (header->multiframe->get_buffer_number_for_frame(frame, a) != 0 ||
        header->multiframe->get_buffer_number_for_frame(other.frame, b) != 0)
        return 0;
    return a == b ? 1 : 0;
}

// Gives memory back and returns 1 when the request holds no data any more, 0 when buffers remain.
// Single-frame data is let go whatever the budget says.
int ip_image_server_request_class::release_returned_memory(is_memory_count_class* count, int32_t budget) {
    if (!returned_data)
        return 1;
    if (returned_data->multiframe) {
        // This reference would keep the buffer merged last alive, so that destroying it in the
        // loop would free nothing.
        returned_data->pixel_memory = nullptr;
        int32_t filled = 0;
        int64_t bytes = 0;
        returned_data->multiframe->get_filled_buffer_stats(bytes, filled);
        // Buffers go one at a time, least recently used first, and the excess is asked for anew
        // before each, so no more are given up than the budget demands. Without a memory count
        // none are destroyed here.
        while (filled > 0 && count && count->get_excess(budget) > 0) {
            int32_t index = 0;
            uint32_t freed = 0;
            if (returned_data->multiframe->destroy_least_recently_used_buffer(index, freed, filled, 0) != 0)
                break;
        }
        // Counted again after the loop: as long as one buffer is filled, the object stays and its
        // frames remain usable.
        returned_data->multiframe->get_filled_buffer_stats(bytes, filled);
        if (filled > 0)
            return 0;
    }
    returned_data = nullptr;
    return 1;
}
