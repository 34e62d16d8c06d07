/*
 * Converts the pixel data of one image into a newly built image. convert checks the input, derives
 * the output's description, finds the frames to process, allocates their memory and passes both
 * buffers to convert_frames, which calls convert_frame for each frame. input_type_okay,
 * update_output_image_info, convert_frame and post_conversion supply what is particular to a
 * conversion. The description must be updated before the output frame size is taken, as that size
 * decides both the partition and the allocation.
 */
#include "imaging/conversion/ip_base_image_convert.h"


#include "base/norva_log.h"

namespace {
const int32_t k_portion_limit = 2097152;
}  // namespace

// The mode set here is what convert passes to repartition for multiframe input.
ip_base_image_convert_class::ip_base_image_convert_class(const is_allocation_context& context)
    : context_(context), multiframe_constructor_mode_(MULTIFRAME_KEEP_PORTIONS_NEW_BYTES) {}

ip_base_image_convert_class::~ip_base_image_convert_class() = default;

int ip_base_image_convert_class::check_input(const char* name, const ip_returned_data_ref& input,
                                             ip_returned_data_ref& output) {
    // Released before any check, so a rejected input also leaves the caller with an empty output.
    output.release();
    if (!input) {
        norva_log_error() << name << ": input image was NULL" << norva_log_eol;
        return -1;
    }
    if (!input_type_okay(*input)) {
        norva_log_error() << name << ": input image information not correct for this "
                          << "conversion method" << norva_log_eol;
        return -1;
    }
    return 0;
}

// For multiframe input this converts the whole output portion that holds frame, not just that
// frame; otherwise frame is not used. input is taken by value, so it stays valid when the caller
// passes the same variable as output, which check_input releases.
int ip_base_image_convert_class::convert(ip_returned_data_ref input, ip_returned_data_ref& output, int32_t frame,
                                         int32_t buffer_type) {
    static const char name[] = "ip_base_image_convert_class::convert";
    if (check_input(name, input, output) != 0) return -1;
    // Built aside and handed over only when whole: a failed conversion leaves
    // the output empty.
    ip_returned_data_ref made(new ip_returned_data_class(*input, 1));
    // The copy is wanted for its description only; any pixel references it took from the input are
    // dropped so that the output gets its own.
    made->multiframe.release();
    made->pixel_memory.release();
    update_output_image_info(*made);

    int32_t in_frame_size = 0, out_frame_size = 0;
    if (input->get_expected_frame_buffer_size(in_frame_size) != 0) {
        norva_log_error() << name << ": couldn't calculate input frame buffer size for image " << norva_log_eol;
        return -1;
    }
    if (made->get_expected_frame_buffer_size(out_frame_size) != 0) {
        norva_log_error() << name << ": couldn't calculate output frame buffer size for image " << norva_log_eol;
        return -1;
    }

    // Defaults for an image without a multiframe object: one frame, at the start of its pixel
    // memory.
    norva_ref_ptr<base_memory_class> source = input->pixel_memory;
    int32_t frames = 1;
    int32_t offset_in_portion = 0;
    if (input->multiframe) {
        // Portions are laid out by the output frame size, so they need not match those of the
        // input.
        made->multiframe = multiframe_pixel_data_class::repartition(*input->multiframe, out_frame_size,
                                                                      multiframe_constructor_mode_, k_portion_limit);
        int32_t index = 0, first = 0, count = 0;
        if (!made->multiframe ||
            made->multiframe->get_multiframe_buffer_info_by_frame(frame, index, first, count) != 0) {
            norva_log_error() << name << ": can't get buffer information from the "
                              << "output multiframe object for frame " << frame << norva_log_eol;
            return -1;
        }
        frames = count;
        if (input->multiframe->get_buffer_exists_for_frame(frame) != 1) {
            norva_log_error() << name << ": input pixel data does not exist in multiframe object" << norva_log_eol;
            return -1;
        }
        int32_t input_count = 0;
        // Looks up the input by the first frame of the output portion. That frame may lie inside
        // an input portion, and offset_in_portion then counts the frames before it.
        if (input->multiframe->get_multiframe_buffer(first, offset_in_portion, input_count, source) != 0) {
            norva_log_error() << name << ": can't get pixel data from the "
                              << "input multiframe object" << norva_log_eol;
            return -1;
        }
    }
    const uint8_t* in = source ? static_cast<const uint8_t*>(source->data()) : nullptr;
    // The frames read must lie inside the input memory, whatever its header says.
    if (in) {
        // Taken in 64 bits so that the product cannot wrap. With an offset of 3, 4 frames and 1000
        // bytes per frame, the memory must hold 7000 bytes.
        const int64_t needed = (static_cast<int64_t>(offset_in_portion) + frames) * in_frame_size;
        if (needed > static_cast<int64_t>(source->size())) {
            norva_log_error() << name << ": input pixel memory holds " << source->size() << " bytes, fewer than the "
                              << static_cast<long long>(needed) << " its frames need" << norva_log_eol;
            return -1;
        }
    }

    const int64_t out_bytes = static_cast<int64_t>(frames) * out_frame_size;
    norva_ref_ptr<is_memory_buffer_class> target;
    // The range is tested before the cast and the allocation: 3000 frames of 1048576 bytes make
    // 3145728000, above INT32_MAX, and are refused.
    if (out_bytes <= 0 || out_bytes > INT32_MAX ||
        is_allocate_memory_buffer(static_cast<uint32_t>(out_bytes), context_, buffer_type, target) != 0) {
        norva_log_error() << name << ": unable to allocate target image space" << norva_log_eol;
        return -1;
    }
    // The image and, if present, its multiframe object are given the same buffer, so frames
    // written through out appear in both.
    made->pixel_memory = target.get();
    uint8_t* out = static_cast<uint8_t*>(target->data());
    if (made->multiframe && made->multiframe->set_buffer_data_by_frame(frame, target.get(), 1) != 0) {
        norva_log_error() << name << ": cannot set output buffer of multiframe object" << norva_log_eol;
        return -1;
    }
    // A missing source gets this far on purpose: missing_input_allowed decides whether the
    // conversion can work without input, in which case convert_frames receives a null pointer and
    // size 0.
    if (!in && !missing_input_allowed()) {
        norva_log_error() << name << ": the input_buffer_pointer is NULL." << norva_log_eol;
        return -1;
    }
    if (!out) {
        norva_log_error() << name << ": the output_buffer_pointer is NULL." << norva_log_eol;
        return -1;
    }
    if (convert_frames(*input, in, in ? static_cast<int64_t>(source->size()) : 0, offset_in_portion, frames,
                       in_frame_size, out, out_frame_size) != 0)
        return -1;
    // Runs only after every frame has converted, and before the caller can see the result.
    post_conversion(*made);
    output = made;
    return 0;
}

// Reading starts offset frames into the input, while writing starts at 0 because the output buffer
// holds just this portion: with offset 3, input frame 3 becomes output frame 0. in_size is not
// needed here, as convert has already checked the range.
int ip_base_image_convert_class::convert_frames(const ip_returned_data_class& input, const uint8_t* in,
                                                int64_t in_size, int32_t offset, int32_t frames,
                                                int32_t in_frame_size, uint8_t* out, int32_t out_frame_size) {
    static const char name[] = "ip_base_image_convert_class::convert";
    (void)in_size;
    for (int32_t i = 0; i < frames; ++i) {
        const uint8_t* in_frame = in ? in + (static_cast<int64_t>(offset) + i) * in_frame_size : nullptr;
        // The first failure ends the loop. The logged number counts from the start of this buffer,
        // not of the image.
        if (convert_frame(input, in_frame, out + static_cast<int64_t>(i) * out_frame_size) != 0) {
            norva_log_error() << name << ": error converting frame " << i << " from current buffer "
                              << norva_log_eol;
            return -1;
        }
    }
    return 0;
}
