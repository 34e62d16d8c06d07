// Image files from outside through the image server's original reading: the
// header parsed by a request, then the first and another frame read as grey
// and as colour with the overlays burnt in.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_file.h"
#include "imaging/server/ip_image_server_request.h"
#include "imaging/server/original_pixels.h"

// Writes the input to a scratch file, then for each of two output types builds a fresh request,
// parses the header and reads two frames through it. The memory count, frame cache and image
// number are static, so they carry over from one input to the next. A header that fails to parse
// or claims too large a frame ends the whole input, not just the current type.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    static norva_ref_ptr<is_memory_count_class> count(new is_memory_count_class());
    static norva_ref_ptr<is_encapsulated_frame_cache_class> cache(new is_encapsulated_frame_cache_class(50));
    static int32_t image_ref = 0;
    if (size > 200000) return 0;
    static const rq_fuzz_file file(rq_fuzz_path("original_pixels_fuzz_", ".dcm"));
    if (!file.write(data, size)) return 0;
    const is_allocation_context memory(0, count.get());
    for (int32_t data_type : {XDISPLAY_GRAYSCALE, XDISPLAY_RGB}) {
        norva_ref_ptr<ip_image_server_request_class> request(new ip_image_server_request_class(
            file.path(), file.path(), 0, ++image_ref, data_type, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 1, nullptr, -1,
            -1, -1, -1, -1, 2.0f, 0, 0, 0, 0, 3, 0, nullptr, "", 0, 0));
        norva_ref_ptr<norva_file_class> header_file;
        int32_t local = 0;
        if (request->read_and_parse_header(nullptr, nullptr, 1.02f, 1.02f, 0.85f, 0.85f, &header_file, &local) != 0)
            return 0;
        ip_returned_data_class* header = request->parsed_header.get();
        // Sizes the header may claim are refused elsewhere; keep each run small.
        int32_t frame_size = 0;
        // A size of exactly 4194304, such as 2048 by 2048 at one byte a pixel, still passes; a
        // larger one stops before a frame is read.
        if (header->get_expected_frame_buffer_size(frame_size) != 0 || frame_size > (1 << 22)) return 0;
        const int32_t frames = header->multiframe ? header->multiframe->total_frames() : 1;
        // Ten frames give 0 and 9; a single-frame image reads frame 0 twice.
        for (int32_t frame : {0, frames - 1}) {
            norva_ref_ptr<ip_returned_data_class> out;
            norva_ref_ptr<norva_file_class> kept;
            int64_t position = 0;
            read_dicm_image(file.path(), &request->dicom_data, file.path(), nullptr, &header_file, cache.get(), header,
                            &out, data_type, memory, frame, 2, 1, 0, nullptr, nullptr, &kept, &position, &local);
            // Only the first read is handed the file the header parse opened; the second starts
            // without it.
            header_file = nullptr;
            if (out && out->pixel_memory && out->pixel_memory->size() > 0) {
                // The volatile read of the last byte must be carried out, so a sanitizer can catch
                // a buffer shorter than its stated size.
                volatile uint8_t last =
                    static_cast<const uint8_t*>(out->pixel_memory->data())[out->pixel_memory->size() - 1];
                (void)last;
            }
        }
    }
    return 0;
}
