// Frames of any size, sample kind and layout from outside numbers through
// the mask shift and subtraction and both display buffers: shifts, corners,
// angles, scales, centres and output sizes as they come. Every buffer is
// exactly as long as its frames, so that a read or write past one is caught.
#include "fuzz/fuzz_quiet.h"
#include "fuzz/fuzz_take.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/conversion/zelto_display_buffers.h"
#include "imaging/server/is_subtract_frame.h"

namespace {

// Spreads the bytes still unread over the whole buffer without consuming them, so p and left are
// unchanged and the next take reads the same bytes. With three bytes left, d[3] is p[0] again.
// Once the input is used up, a ramp fills in: 0, 37, 74, and at i = 7 the cast wraps 259 to 3.
// Null when the allocation fails.
norva_ref_ptr<base_memory_class> frames(const uint8_t*& p, size_t& left, uint32_t bytes) {
    norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class());
    if (!m->malloc(bytes)) return nullptr;
    uint8_t* d = static_cast<uint8_t*>(m->data());
    for (uint32_t i = 0; i < bytes; ++i) d[i] = left ? p[i % left] : static_cast<uint8_t>(i * 37);
    return m.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 4096) return 0;
    const uint8_t* p = data;
    size_t left = size;
    // The 1 + keeps both sides from 1 to 96, so no frame is empty; a byte of 200 gives 200 % 96 +
    // 1 = 9.
    const int32_t width = 1 + rq_fuzz_take<uint8_t>(p, left) % 96;
    const int32_t height = 1 + rq_fuzz_take<uint8_t>(p, left) % 96;
    // One byte sets the whole shape, and its bits overlap: the frame count comes from all bits
    // above the second, including the three LUT flags. For 0x17: two bytes per sample, three
    // planes, 5 % 3 + 1 = 3 frames, and inverted input.
    const uint8_t kind = rq_fuzz_take<uint8_t>(p, left);
    const int32_t bytes = 1 + (kind & 1);
    const int32_t planes = kind & 2 ? 3 : 1;
    const int32_t frame_count = 1 + (kind >> 2) % 3;
    // At most 96 * 96 * 2 * 3 = 55296 bytes, and three such frames are 165888, so none of the size
    // products overflow.
    const int32_t frame_bytes = width * height * bytes * planes;
    norva_ref_ptr<pixel_info_class> info(new pixel_info_class(
        static_cast<uint32_t>(width), static_cast<uint32_t>(height), 8, bytes,
        planes == 3 ? XDISPLAY_RGB : XDISPLAY_GRAYSCALE, planes == 3 ? XDISPLAY_RGB_SEPARATE : XDISPLAY_NO_PLANAR_TYPE,
        frame_bytes, 0, rq_fuzz_take<float>(p, left), rq_fuzz_take<float>(p, left), rq_fuzz_take<int16_t>(p, left),
        rq_fuzz_take<int16_t>(p, left), rq_fuzz_take<uint8_t>(p, left) % 9, rq_fuzz_take<int16_t>(p, left),
        rq_fuzz_take<int16_t>(p, left), 1.0f, 1.0f));
    presentation_lut_class lut(12);
    lut.invert_on_input = kind & 0x10;
    lut.invert_on_output = kind & 0x20;
    lut.is_signed = kind & 0x40;
    // The remainder keeps the sign of the byte, so the index runs from -3 to 3. There are at most
    // three frames, so negative values and 3 name no frame, and the code under test has to cope.
    const int32_t index = rq_fuzz_take<int8_t>(p, left) % 4;

    // Mask shift and subtraction over one plane's worth of frames.
    {
        // At the tables' own percentage: a new one rebuilds them, and every
        // percentage indexes them alike.
        is_subtract_frame_class dsa(rq_fuzz_take<double>(p, left), rq_fuzz_take<double>(p, left));
        // A copy, because the layout in info must keep its own data type for the two display
        // buffers below.
        norva_ref_ptr<pixel_info_class> grey(new pixel_info_class(*info));
        grey->data_type = XDISPLAY_GRAYSCALE;
        norva_ref_ptr<base_memory_class> mask = frames(p, left, static_cast<uint32_t>(frame_count * width * height * bytes));
        norva_ref_ptr<base_memory_class> contrast = frames(p, left, static_cast<uint32_t>(width * height * bytes));
        // The shift gets this copy and the subtraction reads it afterwards, while index itself
        // stays as drawn for the display buffers.
        int32_t mask_index = index;
        if (mask && contrast) {
            dsa.create_pixel_shifted_mask(*grey, mask, mask_index);
            norva_ref_ptr<base_memory_class> out;
            dsa.subtract_frames(*grey, mask.get(), mask_index, contrast.get(), 0, out, rq_fuzz_take<int8_t>(p, left));
        }
    }

    norva_ref_ptr<base_memory_class> memory = frames(p, left, static_cast<uint32_t>(frame_count * frame_bytes));
    // Declared outside both blocks, so the results outlive the object that made them, and the
    // second buffer is handed the first one's results to replace.
    norva_ref_ptr<presentation_lut_class> lut_out;
    norva_ref_ptr<pixel_info_class> layout_out;
    norva_ref_ptr<base_memory_class> memory_out;
    {
        zelto_collimate_buffer_class collimate;
        collimate.set_original_data(&lut, info.get(), memory.get(), index);
        // An odd byte asks for the frame's own size and then takes no input for it, which keeps
        // the unscaled case frequent.
        const bool own_size = rq_fuzz_take<uint8_t>(p, left) & 1;
        collimate.set_output_dimensions(own_size ? width : rq_fuzz_take<int16_t>(p, left),
                                        own_size ? height : rq_fuzz_take<int16_t>(p, left),
                                        rq_fuzz_take<int32_t>(p, left), rq_fuzz_take<int32_t>(p, left),
                                        rq_fuzz_take<int32_t>(p, left), rq_fuzz_take<int32_t>(p, left),
                                        rq_fuzz_take<float>(p, left));
        // Success has to bring at least one full input frame of memory, whatever output size was
        // requested. A refusal is accepted.
        if (collimate.get_buffer(lut_out, layout_out, memory_out) == 0 &&
            (!memory_out || memory_out->size() < static_cast<uint32_t>(frame_bytes)))
            __builtin_trap();
    }
    {
        zelto_scale_and_rotate_buffer_class scale;
        scale.set_original_data(&lut, info.get(), memory.get(), index);
        scale.set_output_dimensions(rq_fuzz_take<float>(p, left), rq_fuzz_take<float>(p, left),
                                    rq_fuzz_take<int16_t>(p, left), rq_fuzz_take<int16_t>(p, left));
        int32_t ox = 0, oy = 0;
        // Here the size is measured against the returned layout, since scaling and rotation make
        // the output differ from the input frame.
        if (scale.get_buffer(rq_fuzz_take<int32_t>(p, left), rq_fuzz_take<int32_t>(p, left), lut_out, layout_out,
                             memory_out, ox, oy) == 0 &&
            (!memory_out || memory_out->size() < static_cast<uint32_t>(layout_out->bytes_per_image)))
            __builtin_trap();
    }
    return 0;
}
